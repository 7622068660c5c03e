// The engines' own regression suites as a corpus: each suite test splits its files as the
// engine does, keeps the queries the engine accepts and hands them here, where each is parsed in
// the engine's dialect and the misses are held against a table of known ones
// (tests/fixtures/suites/<suite>_misses.tsv: file, key, reason naming the form).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace sql_parser_test::suites {

namespace fs = std::filesystem;

inline fs::path suite_dir(std::string_view suite) {
  return fs::path(TOVEK_CORPUS_DIR) / "suites" / std::string(suite);
}

inline std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The suite's files, by name, so the order (and the report) is the same on every machine.
inline std::vector<fs::path> sql_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One accepted query: the file it is in (relative to the suite's folder), a key that names it
// there for good (the line and column of its first character), and its text.
struct SuiteQuery {
  std::string file;
  std::string key;
  std::string sql;
};

// "line:column" of byte `offset` of `text`, both counted from 1.
inline std::string line_column_key(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

using MissKey = std::pair<std::string, std::string>;  // file, key

// The known misses: tab-separated file, key, reason; lines starting with `#` and blank lines
// are comments.
inline std::map<MissKey, std::string> read_misses(const fs::path& table) {
  std::map<MissKey, std::string> out;
  std::ifstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    EXPECT_NE(b, std::string::npos) << table << ": not file<TAB>key<TAB>reason: " << line;
    if (b == std::string::npos) continue;
    std::string reason = line.substr(b + 1);
    EXPECT_FALSE(reason.empty()) << table << ": a miss without its reason: " << line;
    out[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] = reason;
  }
  return out;
}

inline std::string one_line(std::string_view s, std::size_t limit) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
    if (out.size() >= limit) return out + "...";
  }
  return out;
}

// Parses every query in `dialect`; prints the rate; fails on a miss the table does not list, on
// a listed one that parses now or is no longer in the suite, and on a rate under `min_rate`.
inline void check_suite(std::string_view suite, const std::vector<SuiteQuery>& queries,
                        quilm_sql::dialects::DialectType dialect, double min_rate,
                        const fs::path& misses_table) {
  std::map<MissKey, std::string> known = read_misses(misses_table);
  std::set<MissKey> seen;
  const auto& d = quilm_sql::dialects::Dialect::get(dialect);
  std::size_t parsed = 0;
  std::string new_misses;
  for (const SuiteQuery& q : queries) {
    MissKey key{q.file, q.key};
    seen.insert(key);
    auto r = d.parse(q.sql);
    const bool listed = known.count(key) != 0;
    if (r.ok()) {
      ++parsed;
      if (listed) {
        ADD_FAILURE() << misses_table.filename().string() << " lists " << q.file << " "
                      << q.key << ", which parses now: remove it (" << one_line(q.sql, 160)
                      << ")";
      }
    } else if (!listed) {
      new_misses += q.file + "\t" + q.key + "\t" + r.error().to_string() + "\t" +
                    one_line(q.sql, 300) + "\n";
    }
  }
  for (const auto& [key, reason] : known) {
    if (!seen.count(key)) {
      ADD_FAILURE() << misses_table.filename().string() << " lists " << key.first << " "
                    << key.second << " (" << reason << "), not an accepted query of the suite";
    }
  }
  EXPECT_EQ(new_misses, "") << "queries of the " << suite
                            << " suite that fail to parse and are not in "
                            << misses_table.filename().string()
                            << " (file, key, error, query):\n"
                            << new_misses;
  const double rate = queries.empty() ? 0.0 : double(parsed) / double(queries.size());
  std::printf("%s suite: %zu / %zu accepted queries parse (%.2f%%), %zu known misses\n",
              std::string(suite).c_str(), parsed, queries.size(), 100.0 * rate, known.size());
  EXPECT_GE(rate, min_rate) << suite;
}

}  // namespace sql_parser_test::suites
