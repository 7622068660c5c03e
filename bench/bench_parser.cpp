// Whole-file parse throughput over folders of .sql files: per dialect the files, bytes, parse
// rate, MB/s with the tree built beside MB/s tokenizing only (the baseline of the same bytes:
// owned tokens, and the parse's front of parser tokens over a shared copy of the text), and the
// process's peak memory. PostgreSQL files are also parsed by libpg_query (the server's
// own grammar, tree and its JSON) in the same run when the build found it, timed in turn with
// our parse of the same files, and the ratio is printed. Then linearity: the corpus's select
// lists concatenated once, ten and twenty times, timed warm and from cold caches, and the
// long-query shapes at two sizes. With --statements, the statement corpus (one statement other
// than a query a file, one folder per dialect) gets its own table in the same run: statements
// per second and MB/s with the tree, and how many came out as something other than command text.
// The heap is set up as the tovek program sets it up.
//
//   bench_parser [--dialect NAME] [--failures] [--passes N] [--linearity] [--statements DIR]
//                FOLDER...
// The dialect is the folder's name when it has an INDEX.tsv (the corpus layout), else
// --dialect (default generic). --failures lists every file that does not parse with its
// first error. --passes N only parses every file N times with the tree and prints nothing: a
// fixed amount of work to run under a profiler or an instruction counter. --linearity prints
// only the linearity tables and the long queries. --statements DIR names the statement corpus
// (TOVEK_CORPUS_DIR/statements): each of its dialect folders is parsed in its dialect.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "select_items.h"
#include "tovek_core/heap.h"

#ifdef TOVEK_HAVE_PG_QUERY
extern "C" {
#include <pg_query.h>

// The raw parse: PostgreSQL's grammar building the server's own node tree, without the JSON
// writing of pg_query_parse. The library exports these entry points but declares them only in a
// header that needs the server's headers, so they are declared here. The tree lives in the
// memory context entered before the call and goes with it.
struct PgQueryRawParseResult {
  void* tree;
  char* stderr_buffer;
  PgQueryError* error;
};
void* pg_query_enter_memory_context(void);
void pg_query_exit_memory_context(void* context);
PgQueryRawParseResult pg_query_raw_parse(const char* input);
void pg_query_free_error(PgQueryError* error);
}
#endif

namespace {

namespace fs = std::filesystem;
using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;
using quilm_sql::tokens::TokenType;
using Clock = std::chrono::steady_clock;

// Throughput goals the figures are printed against.
constexpr double kTargetTreeMBs = 60.0;
constexpr double kTargetPgRatio = 1.2;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Group {
  DialectType dialect = DialectType::Generic;
  std::vector<fs::path> paths;
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

// Seconds per pass of `fn`, repeated for at least half a second; the best of three rounds, so
// that a burst of load on a shared machine weighs less.
template <class F>
double seconds_per_pass(F&& fn) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    int passes = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
      fn();
      ++passes;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.5);
    double per = elapsed / passes;
    if (round == 0 || per < best) best = per;
  }
  return best;
}

// Seconds of one parse begun with none of its memory in the caches: a buffer larger than the
// last-level cache of common server parts is written over before each pass, so that the text,
// the recycled token list and the tree's spare memory all come from main memory, as they do for
// a text larger than the caches. The median of `passes`.
double cold_parse_seconds(const std::string& sql, DialectType d, int passes) {
  static std::vector<unsigned char> sweep(std::size_t{128} << 20, 1);
  std::vector<double> times;
  for (int i = 0; i < passes; ++i) {
    for (std::size_t j = 0; j < sweep.size(); j += 64) sweep[j] = static_cast<unsigned char>(i);
    auto start = Clock::now();
    {
      auto r = Dialect::get(d).parse(sql);
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double parse_seconds(const std::string& sql, DialectType d) {
  std::string error;
  double s = seconds_per_pass([&] {
    auto r = Dialect::get(d).parse(sql);
    if (!r) error = std::string(r.error().message()).substr(0, 80);
  });
  if (!error.empty()) std::printf("    (error: %s)\n", error.c_str());
  return s;
}

// Every select item of `sql` that parses on its own.
void collect_select_items(DialectType dialect, const std::string& sql,
                          std::vector<std::string>& out) {
  bench_support::for_each_select_item(dialect, sql, [&](std::string text) {
    if (quilm_sql::parse_one(text, dialect)) out.push_back(std::move(text));
  });
}

// One select list made of every select item of the group's files, repeated `copies` times.
std::string select_list(const std::vector<std::string>& items, int copies) {
  std::string s = "SELECT ";
  bool first = true;
  for (int c = 0; c < copies; ++c) {
    for (const std::string& item : items) {
      if (!first) s += ",\n";
      first = false;
      s += item;
    }
  }
  return s + " FROM t";
}

// The select lists once, ten and twenty times. The third size tells a cost that grows faster
// than the text (twenty times costing more than twice ten) from one step up in the cost per
// byte, which comes once the text's tokens and tree no longer fit the caches. Timed twice: warm,
// pass after pass, where the once-size list runs from the caches and the larger ones cannot;
// and from cold caches, where every size reads its memory from main memory, so that the ratios
// show the cost of the work itself.
void linearity(const std::map<std::string, Group>& groups) {
  struct Row {
    std::string name;
    std::size_t bytes = 0;
    double warm[3] = {0, 0, 0};
    double cold[3] = {0, 0, 0};  // a size left out stays 0
  };
  const int copies[3] = {1, 10, 20};
  const int cold_passes[3] = {21, 9, 5};
  std::vector<Row> rows;
  for (const auto& [name, group] : groups) {
    std::vector<std::string> items;
    for (const std::string& t : group.texts) collect_select_items(group.dialect, t, items);
    if (items.empty()) continue;
    Row row;
    row.name = name;
    for (int k = 0; k < 3; ++k) {
      std::string sql = select_list(items, copies[k]);
      if (k == 0) row.bytes = sql.size();
      // A long list twenty times can pass the parse's token budget; it is then left out.
      if (k == 2 && !Dialect::get(group.dialect).parse(sql)) break;
      row.warm[k] = parse_seconds(sql, group.dialect);
      row.cold[k] = cold_parse_seconds(sql, group.dialect, cold_passes[k]);
    }
    rows.push_back(row);
  }
  auto table = [&](const std::string& title, bool cold) {
    std::printf(
        "\nlinearity %s: each folder's select lists as one query, once, ten and twenty times\n",
        title.c_str());
    std::printf("%-12s %10s %10s %10s %10s %7s %8s\n", "dialect", "bytes", "1x s", "10x s",
                "20x s", "10x/1x", "20x/10x");
    for (const Row& r : rows) {
      const double* t = cold ? r.cold : r.warm;
      if (t[2] == 0) {
        std::printf("%-12s %10zu %10.5f %10.5f %10s %6.1fx %8s\n", r.name.c_str(), r.bytes, t[0],
                    t[1], "over limit", t[1] / t[0], "-");
        continue;
      }
      std::printf("%-12s %10zu %10.5f %10.5f %10.5f %6.1fx %7.2fx\n", r.name.c_str(), r.bytes,
                  t[0], t[1], t[2], t[1] / t[0], t[2] / t[1]);
    }
  };
  table("(warm)", false);
  table("(from cold caches, median of " + std::to_string(cold_passes[0]) + ", " +
            std::to_string(cold_passes[1]) + " and " + std::to_string(cold_passes[2]) + " passes)",
        true);
}

void long_queries() {
  std::printf("\nlong queries (seconds at n and 10n; linear when the second is about ten times)\n");
  auto shape = [](const char* name, auto build, int n) {
    double a = parse_seconds(build(n), DialectType::Generic);
    double b = parse_seconds(build(10 * n), DialectType::Generic);
    std::printf("  %-20s n=%-7d %.5f s   10n: %.5f s  (%.1fx)\n", name, n, a, b, b / a);
  };
  shape("CTEs", [](int n) {
    std::string s = "WITH c0 AS (SELECT 1 AS x)";
    for (int i = 1; i < n; ++i) s += ", c" + std::to_string(i) + " AS (SELECT x FROM c0)";
    return s + " SELECT x FROM c0";
  }, 1000);
  shape("joins", [](int n) {
    std::string s = "SELECT t0.a FROM t0";
    for (int i = 1; i < n; ++i) s += " JOIN t" + std::to_string(i) + " ON t0.a = 1";
    return s;
  }, 1000);
  shape("select items", [](int n) {
    std::string s = "SELECT c0";
    for (int i = 1; i < n; ++i) s += ", c" + std::to_string(i);
    return s + " FROM t";
  }, 10000);
  shape("UNION ALL branches", [](int n) {
    std::string s = "SELECT 0";
    for (int i = 1; i < n; ++i) s += " UNION ALL SELECT " + std::to_string(i);
    return s;
  }, 1000);
}

#ifdef TOVEK_HAVE_PG_QUERY
struct PgComparison {
  double ours = 0;  // seconds per pass, ours with the tree
  double pg = 0;    // seconds per pass, libpg_query's parse (tree and JSON)
  double raw = 0;   // seconds per pass, libpg_query's raw parse (tree only)
  std::size_t pg_parsed = 0;
};

// One raw parse, its memory context entered before and left after it.
bool pg_raw_parse(const std::string& text) {
  void* context = pg_query_enter_memory_context();
  PgQueryRawParseResult r = pg_query_raw_parse(text.c_str());
  const bool ok = r.error == nullptr;
  if (r.error != nullptr) pg_query_free_error(r.error);
  std::free(r.stderr_buffer);
  pg_query_exit_memory_context(context);
  return ok;
}

// libpg_query over the same texts, its raw parse (the server's tree) and its parse (the tree
// written as JSON), against our parse with the tree. The three are timed in alternating rounds
// and each keeps its best, so that load on a shared machine falls on all alike instead of on
// whichever ran during a burst.
PgComparison compare_with_pg_query(const Group& group) {
  PgComparison c;
  for (const std::string& t : group.texts) {
    PgQueryParseResult r = pg_query_parse(t.c_str());
    if (r.error == nullptr) ++c.pg_parsed;
    pg_query_free_parse_result(r);
  }
  const Dialect& dialect = Dialect::get(group.dialect);
  for (int round = 0; round < 5; ++round) {
    double ours = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.parse(t);
    });
    double raw = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)pg_raw_parse(t);
    });
    double pg = seconds_per_pass([&] {
      for (const std::string& t : group.texts)
        pg_query_free_parse_result(pg_query_parse(t.c_str()));
    });
    if (round == 0 || ours < c.ours) c.ours = ours;
    if (round == 0 || raw < c.raw) c.raw = raw;
    if (round == 0 || pg < c.pg) c.pg = pg;
  }
  return c;
}
#endif

// Per dialect: files, bytes, parse rate and MB/s with the tree beside the tokenizing baselines;
// then libpg_query against our parse on the PostgreSQL files.
void throughput(const std::map<std::string, Group>& groups) {
  std::printf("%-12s %6s %10s %8s %10s %12s %12s %8s\n", "dialect", "files", "bytes", "parsed",
              "tree MB/s", "tokens MB/s", "front MB/s", ">=60");
  for (auto& entry : groups) {
    // A plain reference, not a structured binding: the timing lambdas capture it.
    const std::string& name = entry.first;
    const Group& group = entry.second;
    const Dialect& dialect = Dialect::get(group.dialect);
    std::size_t ok = 0;
    for (const std::string& t : group.texts)
      if (dialect.parse(t)) ++ok;
    double tree = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.parse(t);
    });
    double tokens = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.tokenizer().tokenize(t);
    });
    // The parse's own front: the shared copy of the text and its parser tokens.
    double front = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.prepare_parse(t);
    });
    double mb = static_cast<double>(group.bytes) / 1e6;
    std::printf("%-12s %6zu %10zu %7.1f%% %10.1f %12.1f %12.1f %8s\n", name.c_str(),
                group.texts.size(), group.bytes,
                group.texts.empty() ? 0.0 : 100.0 * ok / group.texts.size(), mb / tree,
                mb / tokens, mb / front, mb / tree >= kTargetTreeMBs ? "yes" : "NO");
  }
#ifdef TOVEK_HAVE_PG_QUERY
  auto pg = std::find_if(groups.begin(), groups.end(),
                         [](const auto& g) { return g.second.dialect == DialectType::PostgreSQL; });
  if (pg != groups.end() && !pg->second.texts.empty()) {
    PgComparison c = compare_with_pg_query(pg->second);
    double mb = static_cast<double>(pg->second.bytes) / 1e6;
    double raw_ratio = c.raw / c.ours;
    std::printf("\nlibpg_query on the postgres files: %zu/%zu parsed; raw parse (tree) %.1f MB/s, "
                "parse (tree and JSON) %.1f MB/s\n",
                c.pg_parsed, pg->second.texts.size(), mb / c.raw, mb / c.pg);
    std::printf("ours with the tree, timed in turn with them: %.1f MB/s\n", mb / c.ours);
    std::printf("ours with the tree / libpg_query raw parse: %.2fx (goal >= %.1fx: %s)\n",
                raw_ratio, kTargetPgRatio, raw_ratio >= kTargetPgRatio ? "yes" : "NO");
    std::printf("ours with the tree / libpg_query parse with JSON: %.2fx\n", c.pg / c.ours);
  }
#else
  std::printf("\nlibpg_query baseline: not built (libpg-query-dev was not found)\n");
#endif
}

// The files of a folder, sorted, appended to a group.
void load_folder(const fs::path& folder, Group& group) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    group.paths.push_back(f);
    group.texts.push_back(read_file(f));
    group.bytes += group.texts.back().size();
  }
}

// The statement corpus: one group per dialect folder, in the folder's dialect.
std::map<std::string, Group> statement_groups(const fs::path& root) {
  std::map<std::string, Group> groups;
  if (!fs::is_directory(root)) return groups;
  for (const auto& e : fs::directory_iterator(root)) {
    if (!e.is_directory()) continue;
    auto d = quilm_sql::dialects::dialect_from_name(e.path().filename().string());
    if (!d) continue;
    Group& group = groups[e.path().filename().string()];
    group.dialect = *d;
    load_folder(e.path(), group);
  }
  return groups;
}

// Per dialect folder of the statement corpus: statements, bytes, how many parse, how many of
// them to something other than command text ("no cmd"), and statements per second and MB/s
// with the tree.
void statement_throughput(const std::map<std::string, Group>& groups) {
  using quilm_sql::expressions::Kind;
  std::printf("\nstatements other than queries (one a file)\n");
  std::printf("%-12s %6s %10s %8s %8s %12s %10s\n", "dialect", "stmts", "bytes", "parsed",
              "no cmd", "stmts/s", "tree MB/s");
  std::size_t all_files = 0, all_bytes = 0;
  double all_seconds = 0;
  for (auto& entry : groups) {
    const std::string& name = entry.first;
    const Group& group = entry.second;
    const Dialect& dialect = Dialect::get(group.dialect);
    std::size_t ok = 0, trees = 0;
    for (const std::string& t : group.texts) {
      auto r = dialect.parse(t);
      if (!r) continue;
      ++ok;
      bool command = false;
      for (const auto& e : *r) command = command || e.is(Kind::Command) || e.is(Kind::Raw);
      if (!command) ++trees;
    }
    double tree = seconds_per_pass([&] {
      for (const std::string& t : group.texts) (void)dialect.parse(t);
    });
    const double n = static_cast<double>(group.texts.size());
    const double mb = static_cast<double>(group.bytes) / 1e6;
    std::printf("%-12s %6zu %10zu %7.1f%% %7.1f%% %12.0f %10.1f\n", name.c_str(),
                group.texts.size(), group.bytes, n == 0 ? 0.0 : 100.0 * ok / n,
                n == 0 ? 0.0 : 100.0 * trees / n, n / tree, mb / tree);
    all_files += group.texts.size();
    all_bytes += group.bytes;
    all_seconds += tree;
  }
  if (all_seconds > 0) {
    std::printf("%-12s %6zu %10zu %8s %8s %12.0f %10.1f\n", "all", all_files, all_bytes, "", "",
                static_cast<double>(all_files) / all_seconds,
                static_cast<double>(all_bytes) / 1e6 / all_seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The heap set-up of the tovek program, so that the figures are the program's.
  tovek_core::prefer_huge_pages_for_heap();
  DialectType fallback = DialectType::Generic;
  bool failures = false;
  bool linearity_only = false;
  int passes = 0;
  std::vector<fs::path> folders;
  fs::path statements;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dialect" && i + 1 < argc) {
      auto d = quilm_sql::dialects::dialect_from_name(argv[++i]);
      if (!d) {
        std::fprintf(stderr, "unknown dialect: %s\n", argv[i]);
        return 2;
      }
      fallback = *d;
    } else if (arg == "--failures") {
      failures = true;
    } else if (arg == "--linearity") {
      linearity_only = true;
    } else if (arg == "--statements" && i + 1 < argc) {
      statements = argv[++i];
    } else if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else {
      folders.emplace_back(arg);
    }
  }
  if (folders.empty() && statements.empty()) {
    std::fprintf(stderr,
                 "usage: bench_parser [--dialect NAME] [--failures] [--passes N] [--linearity] "
                 "[--statements DIR] FOLDER...\n");
    return 2;
  }
  std::map<std::string, Group> groups;
  for (const fs::path& folder : folders) {
    DialectType d = fallback;
    if (fs::exists(folder / "INDEX.tsv")) {
      // A folder named with a trailing slash (as a shell glob of `*/` gives it) has an empty
      // last component: the dialect is the name before it.
      const fs::path named_folder = folder.filename().empty() ? folder.parent_path() : folder;
      if (auto named = quilm_sql::dialects::dialect_from_name(named_folder.filename().string()))
        d = *named;
    }
    Group& group = groups[std::string(quilm_sql::dialects::dialect_name(d))];
    group.dialect = d;
    load_folder(folder, group);
  }
  const std::map<std::string, Group> statement_set = statement_groups(statements);
  if (failures) {
    for (const auto& [name, group] : groups) {
      const Dialect& dialect = Dialect::get(group.dialect);
      for (std::size_t i = 0; i < group.texts.size(); ++i) {
        auto r = dialect.parse(group.texts[i]);
        if (!r)
          std::printf("%s\t%s\t%s\n", name.c_str(), group.paths[i].filename().c_str(),
                      r.error().to_string().c_str());
      }
    }
    return 0;
  }
  if (passes > 0) {
    for (int pass = 0; pass < passes; ++pass)
      for (const auto& [name, group] : groups) {
        const Dialect& dialect = Dialect::get(group.dialect);
        for (const std::string& t : group.texts) (void)dialect.parse(t);
      }
    return 0;
  }
  if (!linearity_only) {
    if (!groups.empty()) throughput(groups);
    if (!statement_set.empty()) statement_throughput(statement_set);
  }
  linearity(groups);
  long_queries();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
