// DuckDB itself judges the output columns tovek gives the queries of DuckDB's own test suite.
//
// tests/duckdb_oracle/oracle.mjs runs the suite's files (corpus suites/duckdb/) in DuckDB, from
// the npm package its lock file pins (installed by scripts/install-deps --tests, never here), and
// writes, for each query whose every item reaching the output is named and which reads only the
// relations its file made, the database's relations at that point and the columns of a view of
// the query. Here each query's output columns, as column lineage reads them off the SQL with those
// relations as its schema, must be the view's columns (as sets: column upstream lists them
// sorted). A query where they differ must be listed with its reason in
// fixtures/duckdb_oracle/disagreements.tsv; a new one fails the test, and so does agreement under
// 99%. The queries with items DuckDB names by their text (`SELECT sum(x)` is column "sum(x)")
// are judged the same way, apart: they judge the names the naming table gives unaliased items
// (item_names.h) and DuckDB's printing of an expression (duckdb_text.h); their disagreements are
// listed in fixtures/duckdb_oracle/text_disagreements.tsv, and their figure is printed beside the
// other.
//
// By default a fixed spread of the files runs (every third, by path); the ctest entry
// duckdb_oracle_full (`ctest -C duckdb_oracle_full -L duckdb_oracle_full`) runs them all. DuckDB's
// answers are kept in the build folder under a name made from everything they depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/reader.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/lineage_schema.h"

namespace fs = std::filesystem;

// A namespace of its own: the test programs compile as one batch of files.
namespace duckdb_oracle_test {
namespace {

using quilm_sql::analysis::MappingSchema;
using quilm_sql::analysis::OutputColumn;
using quilm_sql::dialects::DialectType;

constexpr double kAgreementFloor = 0.99;
constexpr double kTextAgreementFloor = 0.99;
constexpr int kSpread = 3;     // every third file by default
constexpr int kWorkers = 2;    // DuckDB processes at once
constexpr const char* kExtentVariable = "TOVEK_DUCKDB_ORACLE_FILES";  // "all": every file

fs::path tests_dir() { return fs::path(TOVEK_FIXTURES_DIR).parent_path(); }
fs::path oracle_dir() { return tests_dir() / "duckdb_oracle"; }
fs::path suite_dir() { return fs::path(TOVEK_CORPUS_DIR) / "suites" / "duckdb"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// FNV-1a, 64 bits.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
    h = (h ^ 0xff) * 0x100000001b3ULL;  // ends each part, so "ab","c" differs from "a","bc"
  }
};

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// DuckDB's answers for the suite at `every`, made once per change of the script, its packages or
// the suite's files; empty with the reason in `why` when they cannot be made.
fs::path duckdb_answers(int every, std::string& why) {
  Fnv key;
  key.add(read_file(oracle_dir() / "oracle.mjs"));
  key.add(read_file(oracle_dir() / "package-lock.json"));
  key.add(std::to_string(every));
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(suite_dir()))
    if (e.is_regular_file())
      files.push_back(fmt::format("{}\t{}\t{}", fs::relative(e.path(), suite_dir()).string(),
                                  e.file_size(), e.last_write_time().time_since_epoch().count()));
  std::sort(files.begin(), files.end());
  for (const auto& f : files) key.add(f);
  fs::path dir = fs::path(TOVEK_BUILD_DIR) / "duckdb_oracle";
  fs::create_directories(dir);
  const std::string prefix = fmt::format("answers-every{}-", every);
  fs::path out = dir / fmt::format("{}{:016x}.jsonl", prefix, key.h);
  if (fs::exists(out)) return out;
  // The answers of an earlier script or suite are of no more use.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) fs::remove(e.path());
  fs::path partial = out;
  partial += ".partial";
  std::string command = fmt::format("node {} {} {} --every {} --jobs {}",
                                    shell_quoted((oracle_dir() / "oracle.mjs").string()),
                                    shell_quoted(suite_dir().string()), shell_quoted(partial.string()),
                                    every, kWorkers);
  if (std::system(command.c_str()) != 0 || !fs::exists(partial)) {
    why = "the DuckDB run failed: " + command;
    return {};
  }
  fs::rename(partial, out);
  return out;
}

struct Relation {
  std::string catalog, schema, name;
  std::vector<std::string> columns;
};

struct Snapshot {
  std::vector<Relation> relations;
  std::string database, default_schema;
};

struct Judged {
  std::string file;
  std::uint64_t line = 0;
  std::string sql;
  std::vector<std::string> columns;
  std::shared_ptr<const Snapshot> snapshot;
  bool unnamed = false;  // an item reaching the output is named by its text
};

struct Answers {
  std::vector<Judged> queries;
  std::map<std::string, std::uint64_t> left_out;  // the oracle's counts, by reason
  std::uint64_t files = 0;
};

std::vector<std::string> strings(const json::Value* v) {
  std::vector<std::string> out;
  if (v && v->is_array())
    for (const auto& s : v->as_array()) out.push_back(s.as_string());
  return out;
}

Answers read_answers(const fs::path& path) {
  Answers a;
  std::ifstream in(path);
  std::string line, file;
  std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();
  while (std::getline(in, line)) {
    json::Reader r(line);
    json::Value v;
    if (!r.read_value(v) || !v.is_object()) {
      ADD_FAILURE() << "unreadable line of " << path << ": " << line.substr(0, 200);
      continue;
    }
    if (const auto* f = v.find("file")) {
      file = f->as_string();
      snapshot = std::make_shared<Snapshot>();
    } else if (const auto* s = v.find("schema")) {
      auto next = std::make_shared<Snapshot>();
      for (const auto& rel : s->as_array()) {
        const auto& parts = rel.as_array();
        next->relations.push_back({parts[0].as_string(), parts[1].as_string(), parts[2].as_string(),
                                   strings(&parts[3])});
      }
      next->database = v.find("database")->as_string();
      next->default_schema = v.find("default_schema")->as_string();
      snapshot = std::move(next);
    } else if (const auto* sql = v.find("sql")) {
      const json::Value* unnamed = v.find("unnamed");
      a.queries.push_back({file, v.find("line")->as_u64(), sql->as_string(), strings(v.find("columns")),
                           snapshot, unnamed && unnamed->is_bool() && unnamed->as_bool()});
    } else if (const auto* summary = v.find("summary")) {
      for (const auto& [reason, count] : summary->as_object()) a.left_out[reason] = count.as_u64();
      a.files = v.find("files")->as_u64();
    }
  }
  return a;
}

// The relations under the names DuckDB resolves to them: the full catalog.schema.name; in the
// default catalog, schema.name; in its default schema, and in its main schema after that, the
// bare name. A temporary relation is found before the others by both shorter names. A later
// registration of a name replaces an earlier one, so the first found is registered last.
std::unique_ptr<MappingSchema> schema_of(const Snapshot& s) {
  auto schema = std::make_unique<MappingSchema>();
  // `db.t` for db.main.t is DuckDB's own reading of a two-part name, left to tovek.
  schema->set_catalog_default_schema(quilm_sql::analysis::catalog_default_schema(DialectType::DuckDB));
  auto add = [&](const Relation& r) {
    std::vector<OutputColumn> cols;
    for (const auto& c : r.columns)
      cols.push_back({c, quilm_sql::expressions::DataType(quilm_sql::expressions::DataType_Unknown{})});
    // The schema takes names as plain text, its parts split at dots.
    (void)schema->add_table(r.catalog + "." + r.schema + "." + r.name, cols, std::nullopt);
    bool temporary = r.catalog == "temp";
    if (r.catalog == s.database || temporary)
      (void)schema->add_table(r.schema + "." + r.name, cols, std::nullopt);
    if ((r.catalog == s.database && (r.schema == s.default_schema || r.schema == "main")) ||
        (temporary && r.schema == "main"))
      (void)schema->add_table(r.name, cols, std::nullopt);
  };
  // Lowest precedence first: other schemas and catalogs, main, the default schema, temp.
  auto precedence = [&](const Relation& r) {
    if (r.catalog == "temp") return 3;
    if (r.catalog != s.database) return 0;
    if (r.schema == s.default_schema) return 2;
    return r.schema == "main" ? 1 : 0;
  };
  for (int level = 0; level <= 3; ++level)
    for (const auto& r : s.relations)
      if (precedence(r) == level) add(r);
  return schema;
}

// Reasons of the known disagreements of one table of fixtures/duckdb_oracle/, by "file:line".
std::map<std::string, std::string> known_disagreements(std::string_view table) {
  std::map<std::string, std::string> out;
  std::ifstream in(fs::path(TOVEK_FIXTURES_DIR) / "duckdb_oracle" / table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// One of the two comparisons: the queries whose every item is named, and those with items
// DuckDB names by their text, each against its own table of known disagreements.
struct Comparison {
  std::string_view title;
  std::string_view table;  // under fixtures/duckdb_oracle/
  double floor;
  std::map<std::string, std::string> known;
  std::map<std::string, std::uint64_t> by_reason;
  std::uint64_t compared = 0, agreed = 0;
  std::vector<std::string> fresh, stale;

  Comparison(std::string_view title, std::string_view table, double floor)
      : title(title), table(table), floor(floor), known(known_disagreements(table)) {}

  void judge(const Judged& q, const std::vector<std::string>& ours, const std::string& parse_error) {
    ++compared;
    // DuckDB compares names without their case, quoted or not (`SELECT hello` of a column
    // "HeLlO" is named HeLlO there): two spellings of one name are the same column.
    std::set<std::string> a, b;
    for (const auto& n : ours) a.insert(quilm_sql::analysis::lowercase(n));
    for (const auto& n : q.columns) b.insert(quilm_sql::analysis::lowercase(n));
    std::string key = fmt::format("{}:{}", q.file, q.line);
    auto listed = known.find(key);
    if (a == b) {
      ++agreed;
      if (listed != known.end()) stale.push_back(key);
      return;
    }
    if (listed != known.end()) {
      ++by_reason[listed->second];
      return;
    }
    fresh.push_back(fmt::format("{}\n  {}\n  tovek:  {}\n  DuckDB: {}{}", key, q.sql, joined(ours),
                                joined(q.columns),
                                parse_error.empty() ? "" : "\n  parse: " + parse_error));
  }

  double agreement() const {
    return compared == 0 ? 1.0 : static_cast<double>(agreed) / static_cast<double>(compared);
  }

  std::string report() const {
    std::string out = fmt::format("{}: {} queries compared, {} agree ({:.2f}%)\n", title, compared,
                                  agreed, 100.0 * agreement());
    for (const auto& [reason, n] : by_reason) out += fmt::format("  {:5}  {}\n", n, reason);
    if (!fresh.empty()) out += fmt::format("  {:5}  not listed in {}\n", fresh.size(), table);
    if (!stale.empty()) {
      out += fmt::format("listed in {} but agreeing now (remove them):\n", table);
      for (const auto& k : stale) out += "  " + k + "\n";
    }
    return out;
  }

  void check() const {
    for (const auto& f : fresh)
      ADD_FAILURE() << "a disagreement with DuckDB not listed in " << table << ":\n" << f;
    EXPECT_GE(agreement(), floor) << title;
  }
};

TEST(DuckDbOracle, OutputColumnsAreDuckDbs) {
  if (!fs::exists(suite_dir())) GTEST_SKIP() << "DuckDB's suite not found under " << suite_dir();
  if (std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is not installed (scripts/install-deps --tests installs it)";
  if (!fs::exists(oracle_dir() / "node_modules" / "@duckdb" / "node-api"))
    GTEST_SKIP() << oracle_dir() / "node_modules" << " is missing; run scripts/install-deps --tests";
  const char* extent = std::getenv(kExtentVariable);
  int every = extent && std::string_view(extent) == "all" ? 1 : kSpread;

  std::string why;
  fs::path path = duckdb_answers(every, why);
  ASSERT_FALSE(path.empty()) << why;
  Answers answers = read_answers(path);

  Comparison named("named items", "disagreements.tsv", kAgreementFloor);
  // Items without an alias take the names of the naming table (item_names.h), DuckDB's printing
  // of an expression (duckdb_text.h) among them.
  Comparison by_text("items named by their text", "text_disagreements.tsv", kTextAgreementFloor);
  const Snapshot* schema_for = nullptr;
  std::unique_ptr<MappingSchema> schema;
  for (const auto& q : answers.queries) {
    if (q.snapshot.get() != schema_for) {
      schema = schema_of(*q.snapshot);
      schema_for = q.snapshot.get();
    }
    std::vector<std::string> ours;
    std::string parse_error;
    auto parsed = quilm_sql::parse_one(q.sql, DialectType::DuckDB);
    if (parsed.ok())
      ours = tovek_core::column_lineage::extract_select_columns_from_expr(*parsed, schema.get(),
                                                                          DialectType::DuckDB);
    else
      parse_error = parsed.error().to_string();
    (q.unnamed ? by_text : named).judge(q, ours, parse_error);
  }

  ASSERT_GT(named.compared + by_text.compared, 0u) << "DuckDB judged no query";
  std::string report = fmt::format("DuckDB oracle: {} files\n", answers.files);
  report += named.report();
  report += by_text.report();
  report += "left out by the DuckDB run:\n";
  for (const auto& [reason, n] : answers.left_out)
    if (!reason.starts_with("judged")) report += fmt::format("  {:5}  {}\n", n, reason);
  std::cout << report;

  named.check();
  by_text.check();
}

}  // namespace
}  // namespace duckdb_oracle_test
