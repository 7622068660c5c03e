// Latency of the `tovek mcp` tools on the graph of a synthetic ~100 MB manifest.json, and the
// server's start-up time to its first answer for that manifest.
//
// Start-up: a fresh server process is started with a ping already waiting on its input; the time
// runs from just before the fork to the ping's reply line. The server reads the manifest and builds
// its graph itself at each start (it needs the whole manifest for compiled SQL and columns, so it
// does not use the manifest graph cache); the operating system's page cache holds the file after
// the first run, so only the first start is cold.
//
// Tools: one server answers --calls requests per tool, one after another (each request is sent
// only after the previous reply arrived), and the time from sending a request to reading its reply
// line is taken for each call. Arguments vary from call to call over the models of the manifest;
// the column lineage tool cycles over --column-models models, so its first call for each model
// computes the lineage and later calls find it in the server's in-memory column lineage cache.
//
// The column lineage tool is much slower than the others on this manifest (its upstream direction
// follows every model a column passes through, and re-prepares upstream models for columns they do
// not output), so --column-calls may give it a smaller count than --calls.
//
// Usage: bench_mcp_latency [--size-mb=N] [--calls=N] [--starts=N] [--column-models=N]
//                          [--column-calls=N] [--tools=NAME,...] [--keep]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/manifest_synth.h"
#include "bench/mcp_process.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

std::string call_line(std::size_t id, const std::string& tool, const std::string& args) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args + "}}";
}

// The p-th percentile of sorted values, by nearest rank.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

std::string ms(double us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", us / 1000.0);
  return b;
}

struct Tool {
  std::string name;
  std::function<std::string(std::size_t)> args;  // arguments of the i-th call
};

double load_average() {
  std::ifstream f("/proc/loadavg");
  double one = -1;
  f >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size_mb = 100, calls = 10000, starts = 5, column_models = 50, column_calls = 0;
  bool keep = false;
  std::string only;  // comma-separated tool names; empty: all
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto num = [&](const char* prefix, std::size_t& v) {
      std::string p(prefix);
      if (a.rfind(p, 0) != 0) return false;
      v = std::strtoul(a.c_str() + p.size(), nullptr, 10);
      return true;
    };
    if (num("--size-mb=", size_mb) || num("--calls=", calls) || num("--starts=", starts) ||
        num("--column-models=", column_models) ||
        num("--column-calls=", column_calls))
      continue;
    if (a.rfind("--tools=", 0) == 0) {
      only = "," + a.substr(8) + ",";
      continue;
    }
    if (a == "--keep") {
      keep = true;
      continue;
    }
    std::fprintf(stderr, "usage: %s [--size-mb=N] [--calls=N] [--starts=N] [--column-models=N] [--column-calls=N] [--tools=A,B] [--keep]\n", argv[0]);
    return 2;
  }

  const fs::path root = fs::temp_directory_path() / ("tovek_bench_mcp_" + std::to_string(getpid()));
  const fs::path project = root / "project";
  fs::create_directories(project / "target");
  fs::create_directories(project / "models" / "marts");
  bench::SynthManifestCounts counts;
  {
    std::string doc = bench::make_synth_manifest(size_mb << 20, &counts);
    std::ofstream(project / "target" / "manifest.json", std::ios::binary) << doc;
    std::printf("manifest: %.1f MB, %zu models, %zu tests, %zu sources, %zu exposures, %zu edges\n",
                static_cast<double>(doc.size()) / 1e6, counts.models, counts.tests, counts.sources,
                counts.exposures, counts.edges);
  }
  // A project beside the manifest, so that the summary's freshness check has files to look at.
  std::ofstream(project / "dbt_project.yml") << "name: acme_analytics\nversion: '1.0'\nprofile: acme\n";
  for (std::size_t m = 0; m < 20; ++m)
    std::ofstream(project / "models" / "marts" / ("mdl_" + std::to_string(m) + ".sql")) << "select 1 as id\n";
  const std::vector<std::string> server_args = {"--project-dir", project.string(), "--dialect", "snowflake"};
  std::printf("load average at start: %.2f\n\n", load_average());
  std::fflush(stdout);

  // ---- start-up to the first answer
  std::vector<double> start_us;
  for (std::size_t r = 0; r < starts; ++r) {
    const auto t0 = Clock::now();
    bench::McpProcess server(TOVEK_BINARY, server_args);
    if (!server.running() || !server.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")) return 1;
    std::string reply;
    if (!server.read_line(reply)) {
      std::fprintf(stderr, "the server ended without answering\n");
      return 1;
    }
    start_us.push_back(micros_since(t0));
    if (server.wait() != 0) return 1;
  }
  std::printf("start-up to the first reply (%zu starts; the first with the manifest just written):\n", starts);
  for (std::size_t r = 0; r < start_us.size(); ++r) std::printf("  start %zu: %s ms\n", r + 1, ms(start_us[r]).c_str());
  std::vector<double> sorted_starts = start_us;
  std::sort(sorted_starts.begin(), sorted_starts.end());
  std::printf("  median: %s ms\n\n", ms(percentile(sorted_starts, 50)).c_str());
  std::fflush(stdout);

  // ---- per-tool latency
  const std::size_t models = counts.models;
  if (column_calls == 0) column_calls = calls;
  column_models = std::clamp<std::size_t>(column_models, 1, models);
  auto model = [&](std::size_t i) {
    // Spread over the whole graph, early models (with many dependents) and late ones alike.
    return "mdl_" + std::to_string((i * 7919) % models);
  };
  const std::vector<Tool> tools = {
      {"list_nodes", [&](std::size_t i) { return "{\"query\":\"" + model(i) + "\",\"node_types\":[\"model\"]}"; }},
      {"find_nodes", [&](std::size_t i) { return "{\"names\":[\"" + model(i) + "\",\"model.acme_analytics." + model(i + 1) + "\",\"nope\"]}"; }},
      {"get_lineage", [&](std::size_t i) { return "{\"models\":[\"" + model(i) + "\"]}"; }},
      {"get_impact", [&](std::size_t i) { return "{\"model\":\"" + model(i) + "\"}"; }},
      {"get_project_summary", [](std::size_t) { return std::string("{}"); }},
      {"get_column_lineage",
       [&](std::size_t i) {
         // Spread evenly from the first model, which reads only sources, to the last ones.
         const std::size_t m = (i % column_models) * (models / column_models);
         const std::string col = i % 2 ? "upstream" : "downstream";
         return "{\"model\":\"mdl_" + std::to_string(m) + "\",\"column\":\"" +
                bench::synth_detail::column_name(m, 0) + "\",\"direction\":\"" + col + "\"}";
       }},
  };
  bench::McpProcess server(TOVEK_BINARY, server_args);
  if (!server.running()) return 1;
  std::printf("%-20s %8s %10s %10s %10s %12s\n", "tool", "calls", "p50 ms", "p99 ms", "max ms", "reply bytes");
  std::size_t id = 0;
  for (const Tool& tool : tools) {
    if (!only.empty() && only.find("," + tool.name + ",") == std::string::npos) continue;
    std::vector<double> us;
    us.reserve(calls + column_calls);
    std::size_t bytes = 0;
    std::string reply;
    const std::size_t n = tool.name == "get_column_lineage" ? column_calls : calls;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string line = call_line(++id, tool.name, tool.args(i));
      const auto t0 = Clock::now();
      if (!server.send(line) || !server.read_line(reply)) {
        std::fprintf(stderr, "the server ended during %s\n", tool.name.c_str());
        return 1;
      }
      us.push_back(micros_since(t0));
      bytes += reply.size();
      if (reply.find("\"isError\":false") == std::string::npos) {
        std::fprintf(stderr, "%s failed: %.300s\n", tool.name.c_str(), reply.c_str());
        return 1;
      }
    }
    std::sort(us.begin(), us.end());
    std::printf("%-20s %8zu %10s %10s %10s %12zu\n", tool.name.c_str(), n, ms(percentile(us, 50)).c_str(),
                ms(percentile(us, 99)).c_str(), ms(us.back()).c_str(), bytes / std::max<std::size_t>(n, 1));
    std::fflush(stdout);
  }
  std::printf("\npeak RSS of the server: %ld KiB; load average at end: %.2f\n", bench::peak_rss_kib(server.pid()),
              load_average());
  const int code = server.wait();
  if (keep) std::printf("kept %s\n", root.c_str());
  else fs::remove_all(root);
  return code == 0 ? 0 : 1;
}
