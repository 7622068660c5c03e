// Soak of `tovek mcp`: one server process answers 100,000 mixed requests on the example project's
// manifest; its peak resident memory is printed after 1k, 10k and 100k replies (it should stay
// flat after the first thousand), and it must exit 0 when its input ends.
// Usage: bench_mcp_soak [PROJECT_DIR]
#include <cstdio>
#include <string>
#include <thread>

#include "bench/mcp_process.h"

namespace {

const char* const kRequests[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_nodes","arguments":{"query":"ord"}}})",
    R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"find_nodes","arguments":{"names":["orders","x"]}}})",
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_lineage","arguments":{"models":["orders"]}}})",
    R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_impact","arguments":{"model":"stg_orders"}}})",
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_column_lineage","arguments":{"model":"orders","column":"order_id","direction":"upstream"}}})",
    R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"get_project_summary"}})",
    R"({"jsonrpc":"2.0","id":"d","method":"tools/call","params":{"name":"get_column_lineage","arguments":{"model":"stg_orders","column":"order_id","direction":"downstream"}}})",
    R"({"jsonrpc":"2.0","id":8,"method":"nope"})",
    R"({not json)",
    R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_impact","arguments":{}}})",
};
constexpr std::size_t kTotal = 100000;

}  // namespace

int main(int argc, char** argv) {
  const std::string project = argc > 1 ? argv[1] : std::string(TOVEK_SOURCE_DIR) + "/examples/shop";
  bench::McpProcess server(TOVEK_BINARY, {"--project-dir", project, "--dialect", "postgres"}, false);
  if (!server.running()) return 1;
  std::thread writer([&] {
    for (std::size_t i = 0; i < kTotal; ++i)
      if (!server.send(kRequests[i % (sizeof kRequests / sizeof *kRequests)])) break;
    server.close_input();
  });
  std::size_t replies = 0;
  for (std::string line; server.read_line(line);) {
    ++replies;
    if (replies == 1000 || replies == 10000 || replies == kTotal)
      std::printf("after %zu replies: peak RSS %ld KiB\n", replies, bench::peak_rss_kib(server.pid()));
  }
  writer.join();
  const int code = server.wait();
  std::printf("%zu replies, exit code %d\n", replies, code);
  return code == 0 && replies == kTotal ? 0 : 1;
}
