// Whole-file parse throughput over folders of .sql files: per dialect the files, bytes, parse
// rate, MB/s with the tree built beside MB/s tokenizing only (the baseline of the same bytes),
// and the process's peak memory; then the long-query shapes at two sizes, to show the time
// grows linearly.
//
//   bench_parser [--dialect NAME] FOLDER...
// The dialect is the folder's name when it has an INDEX.tsv (the corpus layout), else
// --dialect (default generic).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace {

namespace fs = std::filesystem;
using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Group {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

// Seconds per pass of `fn` over the group, repeated for at least half a second.
template <class F>
double seconds_per_pass(F&& fn) {
  int passes = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    fn();
    ++passes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.5);
  return elapsed / passes;
}

double parse_seconds(const std::string& sql, DialectType d) {
  auto start = Clock::now();
  auto r = Dialect::get(d).parse(sql);
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!r) std::printf("    (error: %s)\n", std::string(r.error().message()).substr(0, 80).c_str());
  return s;
}

void long_queries() {
  std::printf("\nlong queries (seconds at n and 2n; linear when the second is about twice)\n");
  auto shape = [](const char* name, auto build, int n) {
    double a = parse_seconds(build(n), DialectType::Generic);
    double b = parse_seconds(build(2 * n), DialectType::Generic);
    std::printf("  %-28s n=%-7d %.4f s   2n: %.4f s\n", name, n, a, b);
  };
  shape("CTEs", [](int n) {
    std::string s = "WITH c0 AS (SELECT 1 AS x)";
    for (int i = 1; i < n; ++i) s += ", c" + std::to_string(i) + " AS (SELECT x FROM c0)";
    return s + " SELECT x FROM c0";
  }, 10000);
  shape("joins", [](int n) {
    std::string s = "SELECT t0.a FROM t0";
    for (int i = 1; i < n; ++i) s += " JOIN t" + std::to_string(i) + " ON t0.a = 1";
    return s;
  }, 10000);
  shape("select items", [](int n) {
    std::string s = "SELECT c0";
    for (int i = 1; i < n; ++i) s += ", c" + std::to_string(i);
    return s + " FROM t";
  }, 100000);
  // Deeper than the guard's tree-depth limit: measures the parse up to that error.
  shape("UNION ALL branches", [](int n) {
    std::string s = "SELECT 0";
    for (int i = 1; i < n; ++i) s += " UNION ALL SELECT " + std::to_string(i);
    return s;
  }, 10000);
}

}  // namespace

int main(int argc, char** argv) {
  DialectType fallback = DialectType::Generic;
  std::vector<fs::path> folders;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dialect" && i + 1 < argc) {
      auto d = quilm_sql::dialects::dialect_from_name(argv[++i]);
      if (!d) {
        std::fprintf(stderr, "unknown dialect: %s\n", argv[i]);
        return 2;
      }
      fallback = *d;
    } else {
      folders.emplace_back(arg);
    }
  }
  if (folders.empty()) {
    std::fprintf(stderr, "usage: bench_parser [--dialect NAME] FOLDER...\n");
    return 2;
  }
  std::map<std::string, std::pair<DialectType, Group>> groups;
  for (const fs::path& folder : folders) {
    DialectType d = fallback;
    if (fs::exists(folder / "INDEX.tsv")) {
      if (auto named = quilm_sql::dialects::dialect_from_name(folder.filename().string())) d = *named;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    auto& slot = groups[std::string(quilm_sql::dialects::dialect_name(d))];
    slot.first = d;
    Group& group = slot.second;
    for (const fs::path& f : files) {
      group.texts.push_back(read_file(f));
      group.bytes += group.texts.back().size();
    }
  }
  std::printf("%-12s %6s %10s %8s %12s %12s\n", "dialect", "files", "bytes", "parsed",
              "tree MB/s", "tokens MB/s");
  for (auto& [name, entry] : groups) {
    const Group& group = entry.second;
    const Dialect& dialect = Dialect::get(entry.first);
    std::size_t ok = 0;
    for (const std::string& t : group.texts)
      if (dialect.parse(t)) ++ok;
    double tree = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.parse(t);
    });
    double tokens = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.tokenizer().tokenize(t);
    });
    double mb = static_cast<double>(group.bytes) / 1e6;
    std::printf("%-12s %6zu %10zu %7.1f%% %12.1f %12.1f\n", name.c_str(), group.texts.size(),
                group.bytes, group.texts.empty() ? 0.0 : 100.0 * ok / group.texts.size(),
                mb / tree, mb / tokens);
  }
  long_queries();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
