// Throughput of the JSON reader on a ~100 MB manifest-shaped document, against RapidJSON's SAX
// reader on the same bytes in the same run:
//   - tovek_pull: every token pulled through the cursor (keys and strings decoded and validated)
//   - tovek_typed: the manifest's nodes read into records, everything else skipped
//   - tovek_skip: the whole document skipped as one value
//   - rapidjson_sax / rapidjson_sax_utf8: a SAX pass with a handler that accepts everything,
//     without and with UTF-8 validation
// Each runs five times, interleaved with the others (the median of CPU time counts, as the machine
// may be shared); the ratios (RapidJSON time / our time, above 1 means faster than RapidJSON) are
// printed last.
#include <benchmark/benchmark.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/manifest_gen.h"
#include "json/reader.h"

namespace {

const std::string& document() {
  static const std::string doc = bench::make_manifest(100u << 20);
  return doc;
}

// Pulls every token of one value, iteratively.
bool pull_all(json::Reader& r, size_t& tokens) {
  std::vector<bool> is_array;  // open containers
  for (;;) {
    // One value at the cursor.
    switch (r.peek()) {
      case json::Peek::Null:
        if (!r.read_null()) return false;
        break;
      case json::Peek::Bool: {
        bool b;
        if (!r.read_bool(b)) return false;
        break;
      }
      case json::Peek::Number: {
        json::Number n;
        if (!r.read_number(n)) return false;
        break;
      }
      case json::Peek::String: {
        std::string_view s;
        if (!r.read_string_view(s)) return false;
        break;
      }
      case json::Peek::Array:
        if (!r.begin_array()) return false;
        is_array.push_back(true);
        break;
      case json::Peek::Object:
        if (!r.begin_object()) return false;
        is_array.push_back(false);
        break;
      default: return r.read_null();  // reports the error
    }
    ++tokens;
    // Move to the next value, closing finished containers.
    for (;;) {
      if (is_array.empty()) return true;
      if (is_array.back()) {
        if (r.next_element()) break;
      } else {
        std::string_view key;
        if (r.next_key(key)) {
          ++tokens;
          break;
        }
      }
      if (r.failed()) return false;
      is_array.pop_back();
    }
  }
}

struct Node {
  std::string unique_id, name, resource_type;
  std::vector<std::string> depends_on;
  std::optional<std::string> materialized, description, path, compiled_code;
  std::vector<std::string> tags, columns;
};

constexpr json::Field kDependsOnFields[] = {{"nodes", json::Presence::Defaulted}};
const json::RecordSpec kDependsOn{"struct DependsOn", kDependsOnFields};
constexpr json::Field kConfigFields[] = {{"materialized", json::Presence::Optional},
                                         {"tags", json::Presence::Defaulted}};
const json::RecordSpec kConfig{"struct ManifestConfig", kConfigFields};
constexpr json::Field kColumnFields[] = {{"name", json::Presence::Required}};
const json::RecordSpec kColumn{"struct ManifestColumn", kColumnFields};
constexpr json::Field kNodeFields[] = {
    {"unique_id", json::Presence::Required},    {"name", json::Presence::Required},
    {"resource_type", json::Presence::Required}, {"depends_on", json::Presence::Defaulted},
    {"config", json::Presence::Defaulted},       {"description", json::Presence::Optional},
    {"path", json::Presence::Optional},          {"columns", json::Presence::Defaulted},
    {"compiled_code", json::Presence::Optional}};
const json::RecordSpec kNode{"struct ManifestNode", kNodeFields};
constexpr json::Field kManifestFields[] = {{"nodes", json::Presence::Defaulted}};
const json::RecordSpec kManifest{"struct Manifest", kManifestFields};

bool read_node(json::Reader& r, Node& n) {
  return json::read_record(r, kNode, [&](size_t i) {
    switch (i) {
      case 0: return r.read_string(n.unique_id);
      case 1: return r.read_string(n.name);
      case 2: return r.read_string(n.resource_type);
      case 3: return json::read_record(r, kDependsOn, [&](size_t) { return r.read_string_array(n.depends_on); });
      case 4:
        return json::read_record(r, kConfig, [&](size_t k) {
          return k == 0 ? r.read_optional_string(n.materialized) : r.read_string_array(n.tags);
        });
      case 5: return r.read_optional_string(n.description);
      case 6: return r.read_optional_string(n.path);
      case 7: {
        if (!r.begin_object()) return false;
        std::string_view key;
        while (r.next_key(key)) {
          n.columns.emplace_back(key);
          std::string col;
          if (!json::read_record(r, kColumn, [&](size_t) { return r.read_string(col); })) return false;
        }
        return !r.failed();
      }
      default: return r.read_optional_string(n.compiled_code);
    }
  });
}

bool read_manifest(json::Reader& r, std::vector<std::pair<std::string, Node>>& nodes) {
  return json::read_record(r, kManifest, [&](size_t) {
    if (!r.begin_object()) return false;
    std::string_view key;
    while (r.next_key(key)) {
      nodes.emplace_back(std::string(key), Node{});
      if (!read_node(r, nodes.back().second)) return false;
    }
    return !r.failed();
  });
}

void tovek_pull(benchmark::State& state) {
  const std::string& doc = document();
  size_t tokens = 0;
  for (auto _ : state) {
    json::Reader r(doc);
    tokens = 0;
    if (!pull_all(r, tokens) || !r.finish()) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void tovek_typed(benchmark::State& state) {
  const std::string& doc = document();
  size_t count = 0;
  for (auto _ : state) {
    json::Reader r(doc);
    std::vector<std::pair<std::string, Node>> nodes;
    if (!read_manifest(r, nodes) || !r.finish()) state.SkipWithError(r.error().text().c_str());
    count = nodes.size();
    benchmark::DoNotOptimize(nodes.data());
  }
  state.counters["nodes"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void tovek_skip(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    if (!r.skip_value() || !r.finish()) state.SkipWithError(r.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {
  bool Default() { return true; }
};

template <unsigned Flags>
void rapidjson_sax(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::Reader reader;
    rapidjson::StringStream ss(doc.c_str());
    NullHandler handler;
    const rapidjson::ParseResult ok = reader.Parse<Flags>(ss, handler);
    if (!ok) state.SkipWithError(rapidjson::GetParseError_En(ok.Code()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Keeps each benchmark's time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    auto time = [&](const std::string& name) -> double {
      auto it = times_.find(name);
      return it == times_.end() ? 0 : it->second;
    };
    const double base = time("rapidjson_sax"), base_utf8 = time("rapidjson_sax_utf8");
    std::printf("\nthroughput relative to RapidJSON SAX (same bytes, %zu bytes):\n", document().size());
    for (const char* ours : {"tovek_pull", "tovek_typed", "tovek_skip"}) {
      const double t = time(ours);
      if (t <= 0 || base <= 0) continue;
      std::printf("  %-13s %.2fx of rapidjson_sax, %.2fx of rapidjson_sax_utf8\n", ours, base / t,
                  base_utf8 > 0 ? base_utf8 / t : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(tovek_pull)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(tovek_typed)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(tovek_skip)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(rapidjson_sax, rapidjson::kParseDefaultFlags)
    ->Name("rapidjson_sax")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(rapidjson_sax, rapidjson::kParseValidateEncodingFlag)
    ->Name("rapidjson_sax_utf8")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Repetitions of all benchmarks are interleaved, so a change of load on a shared machine does
  // not fall on one of them only.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  argc = n;
  argv = args.data();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  document();  // generate outside the timed runs
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
