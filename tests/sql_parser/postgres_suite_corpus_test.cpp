// PostgreSQL's regression scripts: every query PostgreSQL's own parser accepts parses in the
// PostgreSQL dialect. A script is first stripped of what psql itself consumes (backslash
// commands, of which those that send the query buffer end a statement, and the data of
// COPY ... FROM stdin up to its `\.`), with every line kept where it was. libpg_query (the
// server's grammar as a library) then judges: it splits the script into statements and parses
// each, and the queries are the statements it accepts whose tree is a SelectStmt (SELECT, VALUES,
// TABLE, set operations and WITH queries).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#ifdef TOVEK_HAVE_PG_QUERY
#include <pg_query.h>
#endif

#include "tests/sql_parser/suite_corpus.h"

namespace sql_parser_test {
namespace postgres_suite {
namespace {

namespace fs = std::filesystem;
using suites::SuiteQuery;

bool at(std::string_view text, std::size_t i, std::string_view what) {
  return text.substr(i, what.size()) == what;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether `text` holds `word` as a whole word (case ignored).
bool has_word(std::string_view text, std::string_view word) {
  const std::string t = lower(text);
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t p = t.find(word); p != std::string::npos; p = t.find(word, p + 1)) {
    const bool open = p == 0 || !is_word(t[p - 1]);
    const bool close = p + word.size() >= t.size() || !is_word(t[p + word.size()]);
    if (open && close) return true;
  }
  return false;
}

bool copies_from_stdin(std::string_view statement) {
  return (has_word(statement, "copy") || has_word(statement, "\\copy")) &&
         has_word(statement, "from") && (has_word(statement, "stdin") || has_word(statement, "pstdin"));
}

// The backslash commands that send the query buffer to the server, ending its statement.
bool sends_buffer(std::string_view command) {
  for (std::string_view c : {"\\g", "\\gx", "\\gset", "\\gexec", "\\gdesc", "\\crosstabview",
                             "\\watch"}) {
    if (command == c) return true;
  }
  return false;
}

// The script as the server sees it: what psql consumes becomes blanks (a `;` where a backslash
// command sends the buffer), so offsets, lines and columns stay those of the file.
std::string server_text(std::string_view script) {
  std::string out(script);
  std::size_t statement_begin = 0;
  std::size_t i = 0;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  // After a statement that copies from stdin, its data: from the next line through `\.`.
  auto skip_copy_data = [&](std::size_t end_of_statement) {
    std::size_t line = script.find('\n', end_of_statement);
    if (line == std::string_view::npos) return script.size();
    std::size_t p = line + 1;
    while (p < script.size()) {
      std::size_t e = script.find('\n', p);
      if (e == std::string_view::npos) e = script.size();
      std::string_view l = script.substr(p, e - p);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l == "\\.") {
        blank(line + 1, e);
        return e;
      }
      p = e + 1;
    }
    blank(line + 1, script.size());
    return script.size();
  };
  while (i < script.size()) {
    const char c = script[i];
    if (at(script, i, "--")) {
      std::size_t e = script.find('\n', i);
      i = e == std::string_view::npos ? script.size() : e;
    } else if (at(script, i, "/*")) {
      int depth = 0;
      while (i < script.size()) {
        if (at(script, i, "/*")) {
          ++depth;
          i += 2;
        } else if (at(script, i, "*/")) {
          i += 2;
          if (--depth == 0) break;
        } else {
          ++i;
        }
      }
    } else if (c == '\'') {
      // E'...' takes backslash escapes; a plain string only doubled quotes.
      const bool escapes = i > 0 && (script[i - 1] == 'e' || script[i - 1] == 'E') &&
                           (i < 2 || !(std::isalnum(static_cast<unsigned char>(script[i - 2])) ||
                                       script[i - 2] == '_'));
      ++i;
      while (i < script.size()) {
        if (escapes && script[i] == '\\') {
          i += 2;
        } else if (script[i] == '\'') {
          if (at(script, i, "''")) {
            i += 2;
          } else {
            break;
          }
        } else {
          ++i;
        }
      }
      ++i;
    } else if (c == '"') {
      std::size_t e = script.find('"', i + 1);
      i = e == std::string_view::npos ? script.size() : e + 1;
    } else if (c == '$' && (i == 0 || !std::isalnum(static_cast<unsigned char>(script[i - 1])))) {
      // A dollar quote $tag$ ... $tag$ (a `$1` parameter is no quote).
      std::size_t e = i + 1;
      while (e < script.size() &&
             (std::isalpha(static_cast<unsigned char>(script[e])) || script[e] == '_'))
        ++e;
      if (e < script.size() && script[e] == '$') {
        const std::string tag(script.substr(i, e - i + 1));
        std::size_t close = script.find(tag, e + 1);
        i = close == std::string_view::npos ? script.size() : close + tag.size();
      } else {
        ++i;
      }
    } else if (c == '\\') {
      // A backslash command runs to the end of its line.
      std::size_t e = script.find('\n', i);
      if (e == std::string_view::npos) e = script.size();
      std::string_view command = script.substr(i, e - i);
      command = command.substr(0, command.find_first_of(" \t\r"));
      const bool copy = command == "\\copy" && copies_from_stdin(script.substr(i, e - i));
      blank(i, e);
      if (sends_buffer(command)) {
        out[i] = ';';
        if (copies_from_stdin(script.substr(statement_begin, i - statement_begin)))
          e = skip_copy_data(i);
        statement_begin = i + 1;
      } else if (copy) {
        e = skip_copy_data(i);
      }
      i = e;
    } else if (c == ';') {
      if (copies_from_stdin(script.substr(statement_begin, i - statement_begin))) {
        i = skip_copy_data(i);
      } else {
        ++i;
      }
      statement_begin = i;
    } else {
      ++i;
    }
  }
  return out;
}

// The offset of the first character of `text` from `i` on that is neither blank nor comment.
std::size_t first_token(std::string_view text, std::size_t i, std::size_t end) {
  while (i < end) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (at(text, i, "--")) {
      std::size_t e = text.find('\n', i);
      i = e == std::string_view::npos ? end : e;
    } else if (at(text, i, "/*")) {
      std::size_t e = text.find("*/", i);
      i = e == std::string_view::npos ? end : e + 2;
    } else {
      break;
    }
  }
  return i;
}

#ifdef TOVEK_HAVE_PG_QUERY

// The statements libpg_query finds in the text, as offsets: its parser's split where the whole
// script parses, else its scanner's (a script that holds a statement meant to fail).
std::vector<std::pair<std::size_t, std::size_t>> pg_statements(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  PgQuerySplitResult split = pg_query_split_with_parser(text.c_str());
  if (split.error != nullptr) {
    pg_query_free_split_result(split);
    split = pg_query_split_with_scanner(text.c_str());
  }
  if (split.error == nullptr) {
    for (int k = 0; k < split.n_stmts; ++k) {
      const std::size_t from = static_cast<std::size_t>(split.stmts[k]->stmt_location);
      const std::size_t len = static_cast<std::size_t>(split.stmts[k]->stmt_len);
      out.emplace_back(from, len == 0 ? text.size() : from + len);
    }
  }
  pg_query_free_split_result(split);
  return out;
}

bool accepted_select(const std::string& statement) {
  PgQueryParseResult r = pg_query_parse(statement.c_str());
  const bool ok = r.error == nullptr && r.parse_tree != nullptr &&
                  std::string_view(r.parse_tree).find("\"stmts\":[{\"stmt\":{\"SelectStmt\"") !=
                      std::string_view::npos;
  pg_query_free_parse_result(r);
  return ok;
}

std::vector<SuiteQuery> accepted_queries(const fs::path& dir) {
  std::vector<SuiteQuery> out;
  for (const fs::path& file : suites::sql_files(dir)) {
    const std::string script = suites::read_whole(file);
    const std::string text = server_text(script);
    const std::string name = fs::relative(file, dir).generic_string();
    for (auto [from, to] : pg_statements(text)) {
      from = first_token(text, from, to);
      if (from >= to) continue;
      std::string statement = text.substr(from, to - from);
      if (!accepted_select(statement)) continue;
      out.push_back({name, suites::line_column_key(text, from), std::move(statement)});
    }
  }
  return out;
}

#endif

TEST(PostgresSuiteCorpus, PsqlCommandsAndCopyDataAreLeftToPsql) {
  const std::string script =
      "select 1 as x \\gset\n"
      "\\set v 'a;b'\n"
      "copy t from stdin;\n1\t'x\n\\.\n"
      "select 'a\\b', E'\\';' $$ \\x $$ -- \\d\n;\n";
  const std::string text = server_text(script);
  ASSERT_EQ(text.size(), script.size());
  EXPECT_EQ(text,
            "select 1 as x ;    \n"
            "            \n"
            "copy t from stdin;\n    \n  \n"
            "select 'a\\b', E'\\';' $$ \\x $$ -- \\d\n;\n");
}

TEST(PostgresSuiteCorpus, EveryAcceptedQueryParses) {
#ifndef TOVEK_HAVE_PG_QUERY
  GTEST_SKIP() << "libpg_query (libpg-query-dev) was not found when this test was built";
#else
  const fs::path dir = suites::suite_dir("postgres");
  if (!fs::exists(dir)) GTEST_SKIP() << "PostgreSQL suite not found at " << dir;
  std::vector<SuiteQuery> queries = accepted_queries(dir);
  EXPECT_GT(queries.size(), 8000u);
  suites::check_suite("PostgreSQL", queries, quilm_sql::dialects::DialectType::PostgreSQL, 0.98,
                      fs::path(TOVEK_FIXTURES_DIR) / "suites" / "postgres_misses.tsv");
#endif
}

}  // namespace
}  // namespace postgres_suite
}  // namespace sql_parser_test
