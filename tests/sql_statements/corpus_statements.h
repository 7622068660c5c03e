// The statement corpus (TOVEK_CORPUS_DIR/statements: one real statement a file, ten dialect
// folders, <dialect>/INDEX.tsv giving each file's type and size) for the statement families'
// corpus tests. A family's test names the types it covers, those it leaves out and why, and its
// threshold:
//
//   TEST(DmlCorpus, StatementTreeShare) {
//     CorpusSpec spec;
//     spec.types = {"INSERT", "UPDATE", "InsertStmt", ...};
//     spec.left_out = {{"INSERT OVERWRITE DIRECTORY", "kept as command text by its Part"}};
//     expect_statement_share(spec);   // skips when the corpus is absent
//   }
//
// Each file of those types is parsed with its folder's dialect under the normal limits and its
// result classified: a statement tree, command text (Command or Raw), a bare expression, more or
// fewer than one statement, or a parse error. A tree is also checked to round-trip (JSON form
// read back, identity walk: round_trip.h). A watchdog reports on stderr a file that has been
// parsing for longer than a few seconds while it runs (no timed assertion: a real hang is ended
// by the test's own timeout, with the file named in its output).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_statements/round_trip.h"

namespace sql_statements_test {

namespace corpus_fs = std::filesystem;

enum class Outcome { Tree, CommandText, Expression, NotOneStatement, Error };
inline constexpr std::size_t kOutcomeCount = 5;

inline const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Tree: return "tree";
    case Outcome::CommandText: return "command text";
    case Outcome::Expression: return "bare expression";
    case Outcome::NotOneStatement: return "not one statement";
    case Outcome::Error: return "error";
  }
  return "?";
}

// The top-level kinds that are statements: queries, and the statements other than queries.
// Anything else at the top is a bare expression (a statement read as an expression).
inline bool is_statement_kind(quilm_sql::expressions::Kind kind) {
  using K = quilm_sql::expressions::Kind;
  switch (kind) {
    // Queries.
    case K::Select: case K::Union: case K::Intersect: case K::Except: case K::Subquery:
    case K::PipeOperator: case K::Values: case K::Pivot: case K::Unpivot:
    // Data changes.
    case K::Insert: case K::Update: case K::Delete: case K::Merge: case K::Copy: case K::Put:
    case K::LoadData: case K::Export: case K::Truncate: case K::TruncateTable:
    case K::MultitableInserts:
    // Definitions.
    case K::CreateTable: case K::DropTable: case K::Undrop: case K::AlterTable:
    case K::SplitTable: case K::FlashbackTable: case K::CreateIndex: case K::DropIndex:
    case K::CreateView: case K::DropView: case K::AlterView: case K::AlterIndex:
    case K::CreateSchema: case K::DropSchema: case K::DropNamespace: case K::CreateDatabase:
    case K::DropDatabase: case K::CreateFunction: case K::DropFunction: case K::CreateProcedure:
    case K::DropProcedure: case K::CreateSequence: case K::CreateSynonym: case K::DropSequence:
    case K::AlterSequence: case K::CreateTrigger: case K::DropTrigger: case K::CreateType:
    case K::DropType: case K::CreateTask: case K::Comment: case K::Refresh: case K::Clone:
    case K::Attach: case K::Detach: case K::Install: case K::SemanticView:
    // Session, access, transactions and the rest.
    case K::Use: case K::Cache: case K::Uncache: case K::Pragma: case K::Grant: case K::Revoke:
    case K::SetStatement: case K::Set: case K::Describe: case K::Show: case K::Kill:
    case K::Prepare: case K::Execute: case K::LockingStatement: case K::Summarize:
    case K::Declare: case K::QueryBand: case K::Transaction: case K::Commit: case K::Rollback:
    case K::AlterSession: case K::Analyze: case K::TryCatch: case K::ReturnStmt:
      return true;
    default:
      return false;
  }
}

struct CorpusFile {
  std::string dialect;  // the folder's name, a dialect name
  std::string name;     // the file name
  std::string type;     // INDEX.tsv's type
  std::size_t bytes = 0;
};

struct FileResult {
  CorpusFile file;
  Outcome outcome = Outcome::Error;
  std::string detail;  // the top kind's name, or the error text
  double seconds = 0;
  std::string round_trip;  // for a tree: round_trip.h's fault, empty when it round-trips
};

struct TypeCounts {
  std::size_t by_outcome[kOutcomeCount] = {};
  std::size_t total() const {
    std::size_t n = 0;
    for (std::size_t c : by_outcome) n += c;
    return n;
  }
};

struct DialectShare {
  std::string dialect;
  std::map<std::string, TypeCounts> by_type;
  TypeCounts all;
  std::vector<FileResult> failures;     // every file that is not a tree, in index order
  std::vector<FileResult> round_trips;  // trees that do not round-trip
  std::vector<FileResult> slow;         // files over the slow mark
  double bytes = 0;
  double seconds = 0;

  std::size_t files() const { return all.total(); }
  std::size_t trees() const { return all.by_outcome[static_cast<std::size_t>(Outcome::Tree)]; }
  double tree_share() const { return files() == 0 ? 1.0 : double(trees()) / double(files()); }
  // One line per failing file: "<file> [<type>] <outcome>: <detail>".
  std::string failure_list(std::size_t limit = 200) const {
    std::ostringstream out;
    std::size_t n = 0;
    for (const FileResult& f : failures) {
      if (n++ == limit) {
        out << "... and " << failures.size() - limit << " more\n";
        break;
      }
      out << "  " << f.file.name << " [" << f.file.type << "] " << outcome_name(f.outcome)
          << ": " << f.detail.substr(0, 200) << "\n";
    }
    return out.str();
  }
};

struct CorpusSpec {
  std::set<std::string> types;  // the INDEX.tsv types counted; empty means every type
  // Types of the family that the share leaves out, with the reason; printed with the figures.
  std::vector<std::pair<std::string, std::string>> left_out;
  double threshold = 0.9;
  // The dialect folders to read; empty means all of them.
  std::set<std::string> dialects;
  // A file parsing for longer than this is reported (no assertion).
  double slow_seconds = 3.0;
  bool check_round_trip = true;
};

inline corpus_fs::path statement_corpus_dir() {
  return corpus_fs::path(TOVEK_CORPUS_DIR) / "statements";
}
inline bool statement_corpus_present() {
  return corpus_fs::exists(statement_corpus_dir() / "README.md");
}

// The dialect folders of the corpus, sorted.
inline std::vector<std::string> statement_corpus_dialects() {
  std::vector<std::string> out;
  if (!corpus_fs::exists(statement_corpus_dir())) return out;
  for (const auto& e : corpus_fs::directory_iterator(statement_corpus_dir())) {
    if (e.is_directory() && corpus_fs::exists(e.path() / "INDEX.tsv")) {
      out.push_back(e.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files INDEX.tsv lists for a dialect folder, in its order.
inline std::vector<CorpusFile> statement_corpus_index(const std::string& dialect) {
  std::vector<CorpusFile> out;
  std::ifstream index(statement_corpus_dir() / dialect / "INDEX.tsv");
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    CorpusFile f;
    f.dialect = dialect;
    f.name = line.substr(0, a);
    f.type = line.substr(a + 1, b - a - 1);
    f.bytes = std::stoul(line.substr(b + 1));
    out.push_back(std::move(f));
  }
  return out;
}

inline std::string read_corpus_file(const CorpusFile& f) {
  std::ifstream in(statement_corpus_dir() / f.dialect / f.name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reports on stderr the file that has been parsing for longer than the slow mark, once, while
// the parse goes on.
class SlowWatch {
 public:
  explicit SlowWatch(double seconds) : limit_(seconds), thread_([this] { run(); }) {}
  ~SlowWatch() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void start(std::string name) {
    std::lock_guard<std::mutex> lock(mu_);
    current_ = std::move(name);
    began_ = std::chrono::steady_clock::now();
    reported_ = false;
    busy_ = true;
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ = false;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      cv_.wait_for(lock, std::chrono::milliseconds(250));
      if (!busy_ || reported_) continue;
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
      if (s > limit_) {
        std::fprintf(stderr, "statement corpus: %s still parsing after %.1f s\n",
                     current_.c_str(), s);
        std::fflush(stderr);
        reported_ = true;
      }
    }
  }

  double limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string current_;
  std::chrono::steady_clock::time_point began_;
  bool busy_ = false;
  bool reported_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Parses and classifies one file.
inline FileResult run_corpus_file(const CorpusFile& f, quilm_sql::dialects::DialectType dialect,
                                  bool check_round_trip) {
  FileResult r;
  r.file = f;
  const std::string sql = read_corpus_file(f);
  const auto began = std::chrono::steady_clock::now();
  auto parsed = quilm_sql::dialects::Dialect::get(dialect).parse(sql);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  using K = quilm_sql::expressions::Kind;
  if (!parsed.ok()) {
    r.outcome = Outcome::Error;
    r.detail = parsed.error().to_string();
  } else if (parsed->size() != 1) {
    r.outcome = Outcome::NotOneStatement;
    r.detail = std::to_string(parsed->size()) + " statements";
  } else {
    const auto& top = parsed->front();
    r.detail = std::string(top.name());
    if (top.is(K::Command) || top.is(K::Raw)) {
      r.outcome = Outcome::CommandText;
    } else if (is_statement_kind(top.kind())) {
      r.outcome = Outcome::Tree;
      if (check_round_trip) r.round_trip = tree_round_trip_fault(top);
    } else {
      r.outcome = Outcome::Expression;
    }
  }
  return r;
}

// The share of one dialect folder over the types of `spec`.
inline DialectShare run_statement_share(const std::string& dialect_folder, const CorpusSpec& spec) {
  DialectShare share;
  share.dialect = dialect_folder;
  auto dialect = quilm_sql::dialects::dialect_from_name(dialect_folder);
  if (!dialect) return share;
  SlowWatch watch(spec.slow_seconds);
  for (const CorpusFile& f : statement_corpus_index(dialect_folder)) {
    if (!spec.types.empty() && spec.types.count(f.type) == 0) continue;
    watch.start(dialect_folder + "/" + f.name);
    FileResult r = run_corpus_file(f, *dialect, spec.check_round_trip);
    watch.stop();
    const auto o = static_cast<std::size_t>(r.outcome);
    ++share.by_type[f.type].by_outcome[o];
    ++share.all.by_outcome[o];
    share.bytes += double(f.bytes);
    share.seconds += r.seconds;
    if (r.seconds > spec.slow_seconds) share.slow.push_back(r);
    if (!r.round_trip.empty()) share.round_trips.push_back(r);
    if (r.outcome != Outcome::Tree) share.failures.push_back(std::move(r));
  }
  return share;
}

// Every dialect folder of the corpus (or only the folders the CorpusSpec lists) that has files
// of its types.
inline std::vector<DialectShare> run_statement_shares(const CorpusSpec& spec) {
  std::vector<DialectShare> out;
  for (const std::string& d : statement_corpus_dialects()) {
    if (!spec.dialects.empty() && spec.dialects.count(d) == 0) continue;
    DialectShare s = run_statement_share(d, spec);
    if (s.files() > 0) out.push_back(std::move(s));
  }
  return out;
}

// The figures of a run: one line per dialect, its share and outcomes; then the types left out.
inline std::string share_table(const std::vector<DialectShare>& shares, const CorpusSpec& spec) {
  std::ostringstream out;
  char line[256];
  std::snprintf(line, sizeof line, "%-11s %6s %6s %7s %8s %6s %6s %6s\n", "dialect", "files",
                "trees", "share", "command", "expr", "split", "error");
  out << line;
  for (const DialectShare& s : shares) {
    const auto& c = s.all.by_outcome;
    std::snprintf(line, sizeof line, "%-11s %6zu %6zu %6.1f%% %8zu %6zu %6zu %6zu\n",
                  s.dialect.c_str(), s.files(), s.trees(), 100.0 * s.tree_share(), c[1], c[2],
                  c[3], c[4]);
    out << line;
  }
  for (const auto& [type, why] : spec.left_out) out << "left out: " << type << " (" << why << ")\n";
  return out.str();
}

// The family test: skips without the corpus; prints the figures; fails for a dialect under the
// threshold (listing its failing files), for a tree that does not round-trip, and lists the slow
// files.
inline void expect_statement_share(const CorpusSpec& spec) {
  if (!statement_corpus_present()) {
    GTEST_SKIP() << "statement corpus not found at " << statement_corpus_dir();
  }
  const std::vector<DialectShare> shares = run_statement_shares(spec);
  std::printf("%s", share_table(shares, spec).c_str());
  for (const DialectShare& s : shares) {
    EXPECT_GE(s.tree_share(), spec.threshold)
        << s.dialect << ": " << s.trees() << " of " << s.files() << " files are statement trees\n"
        << s.failure_list();
    for (const FileResult& r : s.round_trips) {
      ADD_FAILURE() << s.dialect << "/" << r.file.name << " does not round-trip: " << r.round_trip;
    }
    for (const FileResult& r : s.slow) {
      std::printf("slow: %s/%s %.1f s\n", s.dialect.c_str(), r.file.name.c_str(), r.seconds);
    }
  }
}

}  // namespace sql_statements_test
