// Runs the built tovek binary with arguments, environment, working directory and standard input,
// and captures what it writes and how it exits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct RunResult {
  std::string out;
  std::string err;
  int code = -1;
};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;          // added to a clean environment
  std::optional<std::string> stdin_text;           // nothing: /dev/null
  std::optional<std::filesystem::path> cwd;
  bool stdin_closed = false;  // no standard input at all
};

inline RunResult run_tovek(const RunOptions& o) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (o.stdin_closed) {
      close(0);
    } else if (o.stdin_text) {
      dup2(in_pipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    close(out_pipe[0]); close(err_pipe[0]); close(in_pipe[1]);
    if (o.cwd && chdir(o.cwd->c_str()) != 0) _exit(127);
    std::vector<std::string> envs;
    envs.push_back("PATH=/usr/bin:/bin");
    envs.push_back("NO_COLOR=1");
    for (const auto& [k, v] : o.env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{TOVEK_BINARY};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(TOVEK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]); close(err_pipe[1]); close(in_pipe[0]);
  if (o.stdin_text) {
    // A program that exits without reading its input closes the pipe; writing to it then must
    // fail with EPIPE, not end the test process by SIGPIPE. The signal is blocked in this thread
    // for the write (the child, forked before, keeps its own mask) and a pending one is taken.
    sigset_t pipe_signal, old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    const std::string& s = *o.stdin_text;
    std::size_t off = 0;
    bool broken = false;
    while (off < s.size()) {
      ssize_t n = write(in_pipe[1], s.data() + off, s.size() - off);
      if (n <= 0) {
        broken = n < 0 && errno == EPIPE;
        break;
      }
      off += static_cast<std::size_t>(n);
    }
    if (broken && !sigismember(&old_mask, SIGPIPE)) {
      const timespec no_wait{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  close(in_pipe[1]);
  RunResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline RunResult run_tovek(std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  return run_tovek(o);
}

inline std::filesystem::path example_project() {
  return std::filesystem::path(TOVEK_FIXTURES_DIR) / ".." / ".." / "examples" / "shop";
}

// A fresh copy of the example project in a temporary folder, so tests can touch its files and
// caches freely.
inline std::filesystem::path copy_example(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dst = fs::temp_directory_path() / ("tovek_cli_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dst);
  fs::copy(example_project(), dst, fs::copy_options::recursive);
  fs::remove_all(dst / ".tovek_cache");
  return dst;
}

}  // namespace cli_test
