// ClickHouse's own stateless tests: every query they expect to run parses in the ClickHouse
// dialect. A file is split as clickhouse-client splits it, at each `;` outside strings, quoted
// names, comments and brackets. A statement whose text or trailing comment on its last line
// holds a `-- { serverError ... }`, `-- { clientError ... }` or `-- { error ... }` hint is
// expected to fail and is left out. The queries are the statements that start with SELECT, WITH
// or a parenthesis (a parenthesised query or set operation); statements of other kinds (DDL,
// INSERT, SET, EXPLAIN, SHOW, SYSTEM ...) are not queries here.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sql_parser/suite_corpus.h"

namespace sql_parser_test {
namespace clickhouse_suite {
namespace {

namespace fs = std::filesystem;
using suites::SuiteQuery;

bool starts_with_at(std::string_view text, std::size_t i, std::string_view what) {
  return text.substr(i, what.size()) == what;
}

// The end of the quoted text opening at `i` (one past its closing quote): a backslash escapes
// the next character and a doubled quote stands for itself.
std::size_t skip_quoted(std::string_view text, std::size_t i) {
  const char quote = text[i++];
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return text.size();
}

// The end of the comment at `i` if one starts there (`--` or `#` to the end of the line, `/* */`
// nested), else `i`.
std::size_t skip_comment(std::string_view text, std::size_t i) {
  if (starts_with_at(text, i, "--") || starts_with_at(text, i, "#")) {
    std::size_t e = text.find('\n', i);
    return e == std::string_view::npos ? text.size() : e;
  }
  if (!starts_with_at(text, i, "/*")) return i;
  int depth = 0;
  while (i < text.size()) {
    if (starts_with_at(text, i, "/*")) {
      ++depth;
      i += 2;
    } else if (starts_with_at(text, i, "*/")) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

// Whether a comment is a hint that the statement must fail: `{ serverError ...`,
// `{ clientError ...` or `{ error ...` right after the comment's opening.
bool is_error_hint(std::string_view comment) {
  std::size_t i = comment.find_first_not_of("-#/* \t");
  if (i == std::string_view::npos || comment[i] != '{') return false;
  i = comment.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos) return false;
  std::string_view word = comment.substr(i);
  word = word.substr(0, word.find_first_not_of(
                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  return word == "serverError" || word == "clientError" || word == "error";
}

struct Statement {
  std::size_t begin = 0;  // its first character after blanks and comments
  std::string_view text;  // up to its `;`
  bool expects_error = false;
};

std::vector<Statement> split_statements(std::string_view text) {
  std::vector<Statement> out;
  Statement cur;
  bool started = false;
  int depth = 0;
  std::size_t i = 0;
  auto finish = [&](std::size_t end) {
    if (started) {
      cur.text = text.substr(cur.begin, end - cur.begin);
      out.push_back(cur);
    }
    cur = Statement{};
    started = false;
    depth = 0;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (std::size_t e = skip_comment(text, i); e != i) {
      if (started && is_error_hint(text.substr(i, e - i))) cur.expects_error = true;
      i = e;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (!started) {
      started = true;
      cur.begin = i;
    }
    if (c == '\'' || c == '"' || c == '`') {
      i = skip_quoted(text, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ';' && depth == 0) {
      // A hint in a comment after the `;` on the same line belongs to this statement.
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (std::size_t e = skip_comment(text, j); e != j && is_error_hint(text.substr(j, e - j)))
        cur.expects_error = true;
      finish(i);
      ++i;
      continue;
    }
    ++i;
  }
  finish(text.size());
  return out;
}

bool is_query(std::string_view statement) {
  if (statement.empty()) return false;
  if (statement[0] == '(') return true;
  std::size_t n = 0;
  while (n < statement.size() && std::isalpha(static_cast<unsigned char>(statement[n]))) ++n;
  std::string word(statement.substr(0, n));
  for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return word == "SELECT" || word == "WITH";
}

std::vector<SuiteQuery> accepted_queries(const fs::path& dir) {
  std::vector<SuiteQuery> out;
  for (const fs::path& file : suites::sql_files(dir)) {
    const std::string text = suites::read_whole(file);
    const std::string name = fs::relative(file, dir).generic_string();
    for (const Statement& s : split_statements(text)) {
      if (s.expects_error || !is_query(s.text)) continue;
      out.push_back({name, suites::line_column_key(text, s.begin), std::string(s.text)});
    }
  }
  return out;
}

TEST(ClickHouseSuiteCorpus, SplitterKeepsQuotesCommentsBracketsAndErrorHints) {
  const std::string_view text =
      "select ';' as a, \"x;y\", `z;` from t; -- { serverError 1 }\n"
      "select [1; 2] /* ; */ -- ;\n from t;\n"
      "# a ; comment\n"
      "WITH 1 AS x SELECT x -- {clientError BAD}\n;  select 'it''s \\' ;' ; -- { echoOn }\n"
      "insert into t values (1);\n(select 1) union all (select 2)";
  std::vector<Statement> st = split_statements(text);
  ASSERT_EQ(st.size(), 6u);
  EXPECT_EQ(st[0].text, "select ';' as a, \"x;y\", `z;` from t");
  EXPECT_TRUE(st[0].expects_error);
  EXPECT_EQ(st[1].text, "select [1; 2] /* ; */ -- ;\n from t");
  EXPECT_FALSE(st[1].expects_error);
  EXPECT_TRUE(st[2].expects_error);
  EXPECT_EQ(st[3].text, "select 'it''s \\' ;' ");
  EXPECT_FALSE(st[3].expects_error);
  EXPECT_FALSE(is_query(st[4].text));
  EXPECT_TRUE(is_query(st[5].text));
  EXPECT_EQ(suites::line_column_key(text, st[3].begin), "6:4");
}

TEST(ClickHouseSuiteCorpus, EveryAcceptedQueryParses) {
  const fs::path dir = suites::suite_dir("clickhouse");
  if (!fs::exists(dir)) GTEST_SKIP() << "ClickHouse suite not found at " << dir;
  std::vector<SuiteQuery> queries = accepted_queries(dir);
  EXPECT_GT(queries.size(), 30000u);
  suites::check_suite("ClickHouse", queries, quilm_sql::dialects::DialectType::ClickHouse, 0.999,
                      fs::path(TOVEK_FIXTURES_DIR) / "suites" / "clickhouse_misses.tsv");
}

}  // namespace
}  // namespace clickhouse_suite
}  // namespace sql_parser_test
