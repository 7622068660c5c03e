// The statement loop, the statement dispatcher's routes and the statements kept as command
// text.
#include <gtest/gtest.h>

#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;
using quilm_sql::parser::join_token_texts;
using quilm_sql::parser::TextPiece;

// Each statement's debug text, joined by " | ", or "error: <message>".
std::string statements(std::string_view sql, D dialect = D::Generic) {
  // One dialect parses the whole input at once, so a failure in a later statement discards the
  // earlier ones too: `END x y; END` yields the error alone, never a partial list.
  auto r = quilm_sql::dialects::Dialect::get(dialect).parse(sql);
  // Only the message is kept, without the line and column, so an expectation does not depend on
  // where in the text the parser stopped.
  if (!r) return "error: " + std::string(r.error().message());
  std::string out;
  for (const auto& s : *r) {
    // The separator goes in front of each later statement, so a single statement stands bare and
    // an input with no statements gives the empty string.
    if (!out.empty()) out += " | ";
    out += qe::debug_text(s);
  }
  return out;
}

// Builds the text that `statements` gives for a statement kept as a Command, so a test can write
// the plain SQL and leave the node's wrapping to this helper.
std::string command(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    // Quotes and backslashes get a backslash in front to match the quoted form in the debug text:
    // `"t"` becomes `\"t\"`. No other character is escaped, so a text with a newline is outside
    // what this helper covers.
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "Command(Command { this: \"" + escaped + "\" })";
}

// Separators are tolerated after a statement but do not make one: `VACUUM a;;;` is a single
// command, whereas `;;;` on its own is an error. Input that is empty or only a comment parses to
// zero statements.
TEST(StatementLoop, SeparatorsAndEnds) {
  EXPECT_EQ(statements(""), "");
  EXPECT_EQ(statements("-- nothing but a comment"), "");
  EXPECT_EQ(statements(";;;"), "error: Unexpected end of input");
  EXPECT_EQ(statements("VACUUM a"), command("VACUUM a"));
  EXPECT_EQ(statements("VACUUM a;;;"), command("VACUUM a"));
  EXPECT_EQ(statements("VACUUM a; VACUUM b"), command("VACUUM a") + " | " + command("VACUUM b"));
  // `END` is already complete as a statement in itself, so `x` is left over with no separator
  // before it and the parse fails.
  EXPECT_EQ(statements("END x"), "error: Invalid expression / Unexpected token");
}

// Only inline data after FORMAT and an INTO OUTFILE target are passed over; any other leftover
// is an error, not a silently dropped tail.
TEST(StatementLoop, ClickHouseTails) {
  EXPECT_EQ(statements("END FORMAT JSON", D::ClickHouse), command("END"));
  // The format name may be missing: a bare trailing `FORMAT` is passed over as well.
  EXPECT_EQ(statements("END FORMAT", D::ClickHouse), command("END"));
  // The inline data runs up to the `;`, and the `END` behind it is still read as a second
  // statement.
  EXPECT_EQ(statements("END FORMAT CSV 1,2,3; END", D::ClickHouse),
            command("END") + " | " + command("END"));
  EXPECT_EQ(statements("END INTO OUTFILE 'f.csv'; END", D::ClickHouse),
            command("END") + " | " + command("END"));
  // `PARALLEL WITH` separates statements just as `;` does, which gives two commands. Without the
  // `WITH`, as in `parallel x` below, the word is an ordinary leftover and fails.
  EXPECT_EQ(statements("END PARALLEL WITH END", D::ClickHouse),
            command("END") + " | " + command("END"));
  EXPECT_EQ(statements("END x y; END", D::ClickHouse), "error: Invalid expression / Unexpected token");
  EXPECT_EQ(statements("END parallel x END", D::ClickHouse),
            "error: Invalid expression / Unexpected token");
  EXPECT_EQ(statements("SELECT a 'x' FROM t", D::ClickHouse),
            "error: Invalid expression / Unexpected token");
}

TEST(StatementLoop, TokenBudgetIsCheckedBeforeAnyStatement) {
  // Preparing the input separately from parsing it gives the test a chance to lower the limit
  // before the parser is built.
  auto input = quilm_sql::dialects::Dialect::get(D::Generic).prepare_parse("END; END");
  ASSERT_TRUE(input.ok());
  // `END; END` lexes to three tokens, the separator included, so a limit of 2 is exceeded by one
  // and the message reports 3 against 2.
  input->limits.max_tokens = 2;
  Parser p(std::move(*input));
  auto r = p.parse();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "E_GUARD_TOKEN_BUDGET_EXCEEDED: value 3 exceeds configured limit 2");
}

// Two ways of keeping the text show up here. The ClickHouse rows keep the input as written, so
// `describe t` stays lower case, while the rows for other dialects put the leading keyword in
// upper case and keep the rest: `optimize table t` becomes `OPTIMIZE table t`.
TEST(Dispatcher, CommandTextRoutes) {
  struct Case {
    D dialect;
    std::string_view sql;
    std::string_view text;
  };
  // In the Snowflake row the semicolons inside the block do not split the statement, and the inner
  // `END` closes only the nested `BEGIN`, so the text runs to the last `END`.
  const Case cases[] = {
      {D::ClickHouse, "SHOW TABLES", "SHOW TABLES"},
      {D::ClickHouse, "SET x = 1", "SET x = 1"},
      {D::ClickHouse, "GRANT SELECT ON t TO u", "GRANT SELECT ON t TO u"},
      {D::ClickHouse, "describe t", "describe t"},
      {D::ClickHouse, "USE db", "USE db"},
      {D::ClickHouse, "ALTER TABLE t UPDATE x = 1 WHERE y", "ALTER TABLE t UPDATE x = 1 WHERE y"},
      {D::ClickHouse, "explain select 1", "explain select 1"},
      {D::ClickHouse, "OPTIMIZE TABLE  t  FINAL", "OPTIMIZE TABLE  t  FINAL"},
      {D::MySQL, "optimize table t", "OPTIMIZE table t"},
      {D::Generic, "EXECUTE IMMEDIATE 'select 1'", "EXECUTE IMMEDIATE 'select 1'"},
      {D::Generic, "OPEN c1", "OPEN c1"},
      {D::Generic, "print 'x'", "PRINT 'x'"},
      {D::MySQL, "LOCK `t`", "LOCK `t`"},
      {D::Generic, "LOCK \"t\"", "LOCK \"t\""},
      // Command texts read back as the statement: quotes kept, the inner quote doubled.
      {D::Generic, "CALL p('a', 1)", "CALL p('a', 1)"},
      {D::Generic, "print 'it''s'", "PRINT 'it''s'"},
      {D::Generic, "VACUUM \"My \"\"T\"\"\"", "VACUUM \"My \"\"T\"\"\""},
      {D::Generic, "remove x", "REMOVE x"},
      {D::Generic, "VACUUM x.y", "VACUUM x.y"},
      {D::Generic, "RESET 'a'", "RESET 'a'"},
      {D::Generic, "RESET SESSION AUTHORIZATION", "RESET SESSION AUTHORIZATION"},
      {D::Generic, "USING a,  b", "USING a,  b"},
      {D::Generic, "END", "END"},
      {D::Databricks, "APPLY CHANGES INTO t FROM s KEYS (id) SEQUENCE BY ts",
       "APPLY CHANGES INTO t FROM s KEYS (id) SEQUENCE BY ts"},
      {D::Databricks, "CREATE FLOW f AS AUTO CDC INTO t FROM s",
       "CREATE FLOW f AS AUTO CDC INTO t FROM s"},
      {D::Snowflake, "DECLARE x INT; BEGIN x := 1; BEGIN NULL; END; RETURN x; END",
       "DECLARE x INT; BEGIN x := 1; BEGIN NULL; END; RETURN x; END"},
  };
  // All rows share this one expectation, so the SQL is streamed out to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(statements(c.sql, c.dialect), command(c.text)) << c.sql;
}

// Statements ending at their own `;`, so what follows is a statement of its own (not swallowed
// into the first one's text).
TEST(Dispatcher, CommandTextStopsAtTheSeparator) {
  EXPECT_EQ(statements("RESET a; VACUUM b"), command("RESET a") + " | " + command("VACUUM b"));
  EXPECT_EQ(statements("OPEN c1; END"), command("OPEN c1") + " | " + command("END"));
  EXPECT_EQ(statements("USING a, b; END"), command("USING a, b") + " | " + command("END"));
}

// These statements get typed nodes instead of command text. The `UNDROP` checks look only for the
// field of interest, so changes to other fields of the node do not break them.
TEST(Dispatcher, SmallStatementsReadHere) {
  EXPECT_EQ(statements("DATABASE sales", D::Teradata),
            "Use(Use { kind: None, this: Identifier { name: \"sales\", quoted: false, "
            "trailing_comments: [], span: None } })");
  std::string undrop = statements("UNDROP ICEBERG TABLE db.t", D::Snowflake);
  EXPECT_NE(undrop.find("kind: \"ICEBERG TABLE\""), std::string::npos) << undrop;
  EXPECT_NE(statements("UNDROP TABLE IF EXISTS t RENAME TO u", D::Snowflake).find("if_exists: true"),
            std::string::npos);
  // The kind is stored in upper case whatever the input's case. An unknown kind such as `WIDGET`
  // is an error and does not fall back to command text.
  EXPECT_NE(statements("UNDROP notebook n", D::Snowflake).find("kind: \"NOTEBOOK\""),
            std::string::npos);
  EXPECT_EQ(statements("UNDROP WIDGET t", D::Snowflake),
            "error: Expected TABLE, SCHEMA, DATABASE, or Snowflake object kind after UNDROP");
}

// Spacing is worked out from the token types and their neighbours, since the pieces carry no
// record of the original blanks.
TEST(CommandText, JoinTokenTexts) {
  using T = TokenType;
  struct Case {
    std::vector<TextPiece> pieces;
    std::string_view text;
  };
  // The `=` rows show that the token type alone does not settle the spacing: `NAME='v'` and
  // `NAME=1` are tight, `@v = 1` and `a = 1 + 2` are spaced. An empty piece adds neither text nor
  // a blank.
  const Case cases[] = {
      {{{"f", T::Var}, {"(", T::LParen}, {"a", T::Var}, {",", T::Comma}, {"b", T::Var},
        {")", T::RParen}},
       "f(a, b)"},
      {{{"t", T::Var}, {".", T::Dot}, {"c", T::Var}}, "t.c"},
      {{{"x", T::Var}, {"::", T::DColon}, {"INT", T::Int}}, "x::INT"},
      {{{"arr", T::Var}, {"[", T::LBracket}, {"1", T::Number}, {"]", T::RBracket}}, "arr[1]"},
      {{{"a", T::Var}, {"/", T::Slash}, {"b", T::Var}}, "a/b"},
      {{{"NAME", T::Var}, {"=", T::Eq}, {"'v'", T::String}, {"OTHER", T::Var}}, "NAME='v' OTHER"},
      {{{"NAME", T::Var}, {"=", T::Eq}, {"1", T::Number}}, "NAME=1"},
      {{{"@v", T::Var}, {"=", T::Eq}, {"1", T::Number}}, "@v = 1"},
      {{{"a", T::Var}, {"=", T::Eq}, {"1", T::Number}, {"+", T::Plus}, {"2", T::Number}},
       "a = 1 + 2"},
      {{{"", T::Var}, {"x", T::Var}}, "x"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(join_token_texts(c.pieces), c.text) << c.text;
}

// With no source text to copy from, the command is rebuilt from its tokens with one blank between
// each pair, so `x.y` comes back as `x . y`. The lexed string holds `it's`, and its quote is
// doubled again on the way out.
TEST(CommandText, WithoutSourceTokensAreSpacedAndStringsRequoted) {
  auto lexed = quilm_sql::dialects::Dialect::get(D::Generic).tokenizer().tokenize("x.y('it''s')");
  ASSERT_TRUE(lexed.ok());
  Parser p(quilm_sql::parser::tokens_to_parser_tokens(std::move(*lexed)), D::Generic, {});
  EXPECT_EQ(qe::debug_text(p.parse_command_from(0)), command("x . y ( 'it''s' )"));
  EXPECT_TRUE(quilm_sql::parser::tokens_to_parser_tokens({}).empty());
}

// `tokens_range_to_sql` puts keywords in upper case and sets its own spacing, so `count ( * )`
// closes up while `hash ( x )` keeps one blank before the parenthesis. `tokens_text`, checked
// after the loop, gives `a.b` and the quoted string back as written.
TEST(TokenText, WriterSpacing) {
  struct Case {
    std::string_view sql;
    std::string_view text;
  };
  const Case cases[] = {
      {"select a , b from t", "SELECT a, b FROM t"}, {"count ( * )", "count(*)"},
      {"in ( 1 , 2 )", "IN (1, 2)"},                 {"hash ( x )", "hash (x)"},
      {"'it''s'", "'it''s'"},                        {"t . c", "t.c"},
      {"f(a,)", "f(a, )"},                           {"", ""},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql);
    EXPECT_EQ(Parser::tokens_range_to_sql(p.tokens, 0, p.tokens.size()), c.text) << c.sql;
  }
  Parser q = parser_for("x = 'it''s'");
  EXPECT_EQ(q.tokens_text(0, q.tokens.size()), "x = 'it''s'");
  Parser r = parser_for("a.b");
  EXPECT_EQ(r.tokens_text(0, r.tokens.size()), "a.b");
}

// `retain_nonblank_strings` edits the vector in place and drops blank entries as well as empty
// ones, so of the three strings only `a` stays.
TEST(TokenText, ListConversions) {
  std::vector<std::string> comments{"a", "", "   "};
  quilm_sql::parser::retain_nonblank_strings(comments);
  EXPECT_EQ(comments, std::vector<std::string>{"a"});
  auto cols = quilm_sql::parser::strings_to_column_expressions({"x"});
  // The size is asserted first because `cols[0]` on an empty vector would be undefined behaviour.
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0], qe::Expression::column("x"));
}

}  // namespace
}  // namespace sql_parser_test
