// The blocks of a DuckDB sqllogictest file, split as DuckDB's own test runner reads them.
//
// A block starts with `statement ok|error|maybe` or `query <letters>`; its SQL runs to a blank
// line, a line `----` (after which come the expected results or error text, up to a blank line)
// or a `#` comment line. Between blocks stand the runner's directives: `mode skip` ... `mode
// unskip` leaves the blocks between unrun; `loop`/`concurrentloop`/`foreach`/`concurrentforeach`
// ... `endloop` repeat the blocks between with `${name}` and `{name}` standing for each value;
// `require`, `load`, `restart` and the others change nothing of the SQL. A loop's blocks are
// given once, with the loop's first value: every value gives the same SQL forms.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sql_parser_test {

enum class SqllogicKind { StatementOk, StatementError, StatementMaybe, Query };

struct SqllogicBlock {
  std::size_t line = 0;  // 1-based line of the block's header
  SqllogicKind kind = SqllogicKind::StatementOk;
  std::string sql;
  bool skipped = false;  // under `mode skip`
};

namespace sqllogic_detail {

inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

inline bool blank(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

inline std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

inline std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// The first member of the runner's named value groups (`foreach t <integral>`).
inline std::string first_of_group(std::string_view value) {
  static const std::map<std::string_view, std::string_view> kGroups = {
      {"<integral>", "tinyint"},   {"<signed>", "tinyint"},   {"<unsigned>", "utinyint"},
      {"<numeric>", "tinyint"},    {"<alltypes>", "boolean"}, {"<compression>", "uncompressed"},
      {"<all_types_columns>", "bool"}};
  auto it = kGroups.find(value);
  return std::string(it == kGroups.end() ? value : it->second);
}

inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace sqllogic_detail

inline std::vector<SqllogicBlock> split_sqllogic(std::string_view text) {
  using namespace sqllogic_detail;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(without_cr(text.substr(start, end - start)));
    start = end + 1;
  }
  // The runner's own paths, and one value per loop variable, innermost last.
  std::vector<std::pair<std::string, std::string>> values = {
      {"TEST_DIR", "/tmp/duckdb_test"}, {"TEMP_DIR", "/tmp/duckdb_temp"},
      {"TEMP_DIR_ABSOLUTE", "/tmp/duckdb_temp"}, {"DATA_DIR", "data"},
      {"UUID", "00000000-0000-0000-0000-000000000000"}};
  std::vector<std::size_t> loop_marks;
  auto substitute = [&](std::string sql) {
    if (sql.find('{') == std::string::npos) return sql;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      replace_all(sql, "${" + it->first + "}", it->second);
      replace_all(sql, "{" + it->first + "}", it->second);
    }
    return sql;
  };

  std::vector<SqllogicBlock> blocks;
  bool skipping = false;
  for (std::size_t i = 0; i < lines.size();) {
    std::string_view line = lines[i];
    if (blank(line) || line.front() == '#') {
      ++i;
      continue;
    }
    std::vector<std::string_view> words = split_words(line);
    std::string_view head = words.front();
    if (head == "statement" || head == "query") {
      SqllogicBlock block;
      block.line = i + 1;
      block.skipped = skipping;
      std::string_view how = words.size() > 1 ? words[1] : std::string_view();
      block.kind = head == "query"         ? SqllogicKind::Query
                   : how == "error"        ? SqllogicKind::StatementError
                   : how == "maybe"        ? SqllogicKind::StatementMaybe
                                           : SqllogicKind::StatementOk;
      std::string sql;
      for (++i; i < lines.size() && !blank(lines[i]) && lines[i].front() != '#' &&
                lines[i] != "----";
           ++i) {
        if (!sql.empty()) sql += '\n';
        sql += lines[i];
      }
      if (i < lines.size() && lines[i] == "----")
        while (i < lines.size() && !blank(lines[i])) ++i;
      block.sql = substitute(std::move(sql));
      blocks.push_back(std::move(block));
      continue;
    }
    if (head == "mode" && words.size() > 1) {
      if (words[1] == "skip") skipping = true;
      if (words[1] == "unskip") skipping = false;
    } else if ((head == "loop" || head == "concurrentloop") && words.size() > 2) {
      loop_marks.push_back(values.size());
      values.emplace_back(std::string(words[1]), std::string(words[2]));
    } else if ((head == "foreach" || head == "concurrentforeach") && words.size() > 2) {
      // `foreach a,b 1,2 3,4` binds a and b together, from the parts of each value.
      loop_marks.push_back(values.size());
      std::vector<std::string_view> names = split_commas(words[1]);
      std::vector<std::string_view> firsts = split_commas(words[2]);
      for (std::size_t n = 0; n < names.size(); ++n)
        values.emplace_back(std::string(names[n]),
                            names.size() == 1 ? first_of_group(words[2])
                            : n < firsts.size() ? std::string(firsts[n])
                                                : std::string());
    } else if (head == "endloop" && !loop_marks.empty()) {
      values.resize(loop_marks.back());
      loop_marks.pop_back();
    } else if (head == "require-env" && words.size() > 1) {
      values.emplace_back(std::string(words[1]), words.size() > 2 ? std::string(words[2]) : "x");
    }
    ++i;
  }
  return blocks;
}

}  // namespace sql_parser_test
