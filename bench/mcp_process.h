// A `tovek mcp` server process driven over pipes, for the whole-process MCP benchmarks: request
// lines go to its standard input, reply lines come back from its standard output, its standard
// error is passed through or discarded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class McpProcess {
 public:
  // Starts `binary mcp` with `args` after it. Check running() before use.
  McpProcess(const std::string& binary, const std::vector<std::string>& args, bool quiet_stderr = true) {
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (quiet_stderr) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
      }
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("mcp")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;
  ~McpProcess() {
    close_input();
    if (from_ >= 0) close(from_);
    if (pid_ > 0 && !reaped_) waitpid(pid_, nullptr, 0);
  }

  bool running() const { return pid_ > 0 && to_ >= 0; }
  pid_t pid() const { return pid_; }

  // Writes `line` and a line feed. Safe to call from one thread while another reads replies.
  bool send(std::string_view line) {
    std::string buf(line);
    buf += '\n';
    std::size_t off = 0;
    while (off < buf.size()) {
      ssize_t n = write(to_, buf.data() + off, buf.size() - off);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next reply line without its line feed; false at end of output.
  bool read_line(std::string& line) {
    line.clear();
    for (;;) {
      for (std::size_t i = pos_; i < len_; ++i) {
        if (buf_[i] != '\n') continue;
        line.append(buf_.data() + pos_, i - pos_);
        pos_ = i + 1;
        return true;
      }
      line.append(buf_.data() + pos_, len_ - pos_);
      pos_ = len_ = 0;
      ssize_t n = read(from_, buf_.data(), buf_.size());
      if (n <= 0) return false;
      len_ = static_cast<std::size_t>(n);
    }
  }

  void close_input() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }

  // Closes the input, waits for the end; the exit code, or 128 + the signal number.
  int wait() {
    close_input();
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool reaped_ = false;
  std::vector<char> buf_ = std::vector<char>(1 << 16);
  std::size_t pos_ = 0, len_ = 0;
};

// Peak resident memory of a live process so far (VmHWM), in KiB; -1 when unknown.
inline long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace bench
