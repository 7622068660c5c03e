// `tovek debug parse-sql` run as the binary: both formats, the dialect option, SQL from the
// argument and from standard input, and its failures with their exit codes.
#include <gtest/gtest.h>

#include "tests/cli/run_tovek.h"

namespace sql_parser_test {
namespace {

using cli_test::run_tovek;

// Runs the command as a separate process for each case and compares its exit code, standard output
// and standard error with exact text or, for the dialect cases, with the start of the tree. The
// SQL `a` serves as the common input, so its two expected outputs are shared constants that hold
// the final newline as well. Failures leave standard output empty and exit with 1, except an
// unknown dialect name, which is a usage error and exits with 2.
constexpr std::string_view kColumnA =
    "Column(\n"
    "    Column {\n"
    "        name: Identifier {\n"
    "            name: \"a\",\n"
    "            quoted: false,\n"
    "            trailing_comments: [],\n"
    "            span: None,\n"
    "        },\n"
    "        table: None,\n"
    "        join_mark: false,\n"
    "        trailing_comments: [],\n"
    "        span: None,\n"
    "        inferred_type: None,\n"
    "    },\n"
    ")\n";

// The JSON leaves out `span` and `inferred_type`, which the debug text prints as None, but keeps
// the empty `table` as null.
constexpr std::string_view kColumnAJson =
    "{\"column\":{\"name\":{\"name\":\"a\",\"quoted\":false,\"trailing_comments\":[]},"
    "\"table\":null,\"join_mark\":false,\"trailing_comments\":[]}}\n";

TEST(ParseSqlCommand, PrintsTheTreeInBothFormats) {
  auto ast = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", "a"}});
  EXPECT_EQ(ast.code, 0) << ast.err;
  EXPECT_EQ(ast.out, kColumnA);
  EXPECT_EQ(ast.err, "");
  auto json = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", "a", "--format", "json"}});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, kColumnAJson) << "compact when stdout is not a terminal";
}

TEST(ParseSqlCommand, ReadsStandardInputWhenNoArgumentIsGiven) {
  // The newline that ends the piped text doesn't change the tree: the output equals that of the
  // argument `a`.
  auto piped = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql"}, .stdin_text = "a\n"});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.out, kColumnA);
  auto empty = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql"}, .stdin_text = ""});
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.err, "Error: no SQL input received from stdin\n");
  EXPECT_EQ(empty.out, "");
  // The byte 0xFF can't occur in valid UTF-8, so this input fails while being read, before any
  // parsing; the message therefore lacks the "parse error" part.
  auto bad = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql"}, .stdin_text = "a\xff"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "Error: stream did not contain valid UTF-8\n");
}

TEST(ParseSqlCommand, DialectNamesInAnyLetterCase) {
  // ROWNUM is a pseudocolumn in Oracle only.
  for (std::string_view d : {"oracle", "Oracle", "ORACLE"}) {
    auto r = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", "ROWNUM", "--dialect", std::string(d)}});
    EXPECT_EQ(r.code, 0) << d << ": " << r.err;
    EXPECT_TRUE(r.out.starts_with("Pseudocolumn(")) << d << ": " << r.out;
  }
  // The control case: without `--dialect` the same word is an ordinary column, so the loop above
  // can pass only if the option takes effect.
  auto generic = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", "ROWNUM"}});
  EXPECT_TRUE(generic.out.starts_with("Column(")) << generic.out;
  auto unknown = run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", "a", "--dialect", "NoSuch"}});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "error: invalid value 'NoSuch' for '--dialect <DIALECT>': Parse error at line 0, "
            "column 0: Unknown dialect: NoSuch\n\nUsage: tovek debug parse-sql [OPTIONS] [SQL]\n\n"
            "For more information, try '--help'.\n");
}

TEST(ParseSqlCommand, ParseErrorsExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string_view err;
  };
  const Case cases[] = {
      {{"debug", "parse-sql", "a; b"},
       "Error: parse error: Parse error at line 0, column 0: Expected 1 statement, found 2\n"},
      // An empty argument is parsed, never replaced by standard input.
      {{"debug", "parse-sql", ""},
       "Error: parse error: Parse error at line 0, column 0: Expected 1 statement, found 0\n"},
      {{"debug", "parse-sql", "f(a"},
       "Error: parse error: Parse error at line 1, column 4: Expected RParen, got end of input "
       "('') near [f(a]\n"},
  };
  for (const Case& c : cases) {
    // Standard input holds valid SQL in every run. If the empty argument fell back to it, that row
    // would print a tree and exit with 0 instead of reporting 0 statements.
    auto r = run_tovek(cli_test::RunOptions{.args = c.args, .stdin_text = "a"});
    // The SQL text is the third argument, so each row must keep at least three arguments in this
    // order.
    EXPECT_EQ(r.code, 1) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
    EXPECT_EQ(r.out, "") << c.args[2];
  }
}

}  // namespace
}  // namespace sql_parser_test
