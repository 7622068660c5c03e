// Soak of `tovek mcp`: one server process answers 100,000 mixed requests on the example project's
// manifest; its peak resident memory is printed after 1k, 10k and 100k replies (it should stay
// flat after the first thousand), and it must exit 0 when its input ends.
// Usage: bench_mcp_soak [PROJECT_DIR]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

const char* const kRequests[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_nodes","arguments":{"query":"ord"}}})",
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"find_nodes","arguments":{"names":["orders","x"]}}})",
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_lineage","arguments":{"models":["orders"]}}})",
    R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_impact","arguments":{"model":"stg_orders"}}})",
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_column_lineage","arguments":{"model":"orders","column":"order_id","direction":"upstream"}}})",
    R"({"jsonrpc":"2.0","id":8,"method":"nope"})",
    R"({not json)",
    R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_impact","arguments":{}}})",
};
constexpr std::size_t kTotal = 100000;

long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string project = argc > 1 ? argv[1] : std::string(TOVEK_SOURCE_DIR) + "/examples/shop";
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(TOVEK_BINARY, TOVEK_BINARY, "mcp", "--project-dir", project.c_str(), "--dialect", "postgres",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (std::size_t i = 0; i < kTotal; ++i) {
      std::string line = kRequests[i % (sizeof kRequests / sizeof *kRequests)];
      line += '\n';
      if (write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
    close(in[1]);
  });
  std::size_t replies = 0;
  char buf[1 << 16];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') continue;
      ++replies;
      if (replies == 1000 || replies == 10000 || replies == kTotal)
        std::printf("after %zu replies: peak RSS %ld KiB\n", replies, peak_rss_kib(pid));
    }
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%zu replies, exit code %d\n", replies, code);
  return code == 0 && replies == kTotal ? 0 : 1;
}
