// The readers the statement families share: the token-text renderer under each policy, the
// wrapped identifier and option lists, the checked integers, SETTINGS and ON CLUSTER.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/sql_statements/compact_debug.h"

#include "quilm_sql/parser/statements/render_tokens.h"
#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;
using quilm_sql::parser::render_tokens;
using quilm_sql::parser::TokenTextPolicy;

// Parses nothing: it only turns sql into tokens under the fixture's default dialect and renders
// the full range. The parser is a named local, so its tokens stay alive until render_tokens has
// returned, and the result is an owned string.
std::string rendered(std::string_view sql, TokenTextPolicy policy) {
  Parser p = parser_for(sql);
  // The two numbers are a start index and an end index that is itself left out, so 0 and size()
  // cover the whole input.
  return render_tokens({p.tokens, 0, p.tokens.size()}, policy);
}

TEST(RenderTokens, EachPolicyOverOneTable) {
  struct Case {
    TokenTextPolicy policy;
    std::string_view sql;
    std::string_view text;
  };
  // The Writer rows show that the blank before an opening parenthesis depends on the word in
  // front: "count ( * )" closes up, while "hash ( x )" and IN keep one blank. Blanks just inside
  // the parentheses go, except after a trailing comma, where "f(a, )" keeps its blank.
  const Case cases[] = {
      // A writer's spacing: keywords upper-cased, calls kept together, clause keywords apart.
      {TokenTextPolicy::Writer, "select a , b from t", "SELECT a, b FROM t"},
      {TokenTextPolicy::Writer, "count ( * )", "count(*)"},
      {TokenTextPolicy::Writer, "x in ( 1 , 2 )", "x IN (1, 2)"},
      {TokenTextPolicy::Writer, "hash ( x )", "hash (x)"},
      {TokenTextPolicy::Writer, "t . c", "t.c"},
      {TokenTextPolicy::Writer, "f(a, )", "f(a, )"},
      {TokenTextPolicy::Writer, "'it''s'", "'it''s'"},
      // The source's layout: one space for any run of blanks, line breaks kept.
      {TokenTextPolicy::SourceLayout, "a   b", "a b"},
      {TokenTextPolicy::SourceLayout, "f(a,b)", "f(a,b)"},
      {TokenTextPolicy::SourceLayout, "x = 'it''s'", "x = 'it''s'"},
      {TokenTextPolicy::SourceLayout, "select\nx", "select\nx"},
      // One space between every two tokens, texts as written.
      {TokenTextPolicy::SingleSpaces, "f(a,'x''y')", "f ( a , 'x''y' )"},
      {TokenTextPolicy::SingleSpaces, "all   tables  like 'a%'", "all tables like 'a%'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rendered(c.sql, c.policy), c.text) << c.sql << " policy " << int(c.policy);
  // An empty range inside a non-empty input: start and end are both 1, so neither "a" nor "b" may
  // appear in the text.
  Parser p = parser_for("a b");
  EXPECT_EQ(render_tokens({p.tokens, 1, 1}, TokenTextPolicy::Writer), "");
}

// The string rule is the same under every policy: re-quoted, inner quote doubled, so the
// text reads back as the same SQL.
TEST(RenderTokens, StringsReadBackAsTheSameValue) {
  for (TokenTextPolicy policy :
       {TokenTextPolicy::Writer, TokenTextPolicy::SourceLayout, TokenTextPolicy::SingleSpaces}) {
    // The token's value is a'b, without the outer quotes and with a single inner quote. Written
    // out without doubling, it would give 'a'b', which no longer reads as one string.
    std::string text = rendered("'a''b'", policy);
    Parser back = parser_for(text);
    // ASSERT rather than EXPECT, because the next line indexes the first token. The count of
    // exactly 1 also pins that the token list carries no end marker.
    ASSERT_EQ(back.tokens.size(), 1u) << text;
    EXPECT_EQ(back.tokens[0].text(), "a'b") << text;
  }
}

// Maps an empty optional to "none", so one table column can state both a tree and the lack of one.
// Fields that are false or empty do not show in the text: FALSE prints as "BooleanLiteral { }", an
// empty list as "Tuple { }", and an identifier shows quoted only when it is true.
std::string debug_or_none(const std::optional<qe::Expression>& e) {
  return e ? sql_statements_test::compact_debug(qe::debug_text(*e)) : std::string("none");
}

TEST(WrappedLists, IdentifierLists) {
  struct Case {
    std::string_view sql;
    std::string_view tree;
    std::string_view rest;  // the current token's text afterwards, "" at the end
  };
  // A result of "none" does not mean that the cursor stayed put. "( )" is consumed to its end and
  // "(SELECT)" stops after the parenthesis, while "x" is left untouched. The closing parenthesis
  // is optional too: "(a" gives a list at the end of input, and "(a b)" gives one that stops at b.
  const Case cases[] = {
      {"(a, b)", "Tuple { expressions: [Identifier { name: \"a\" }, Identifier { name: \"b\" }] }", ""},
      {"(a, )", "Tuple { expressions: [Identifier { name: \"a\" }] }", ""},
      {"(a b)", "Tuple { expressions: [Identifier { name: \"a\" }] }", "b"},
      {"(a", "Tuple { expressions: [Identifier { name: \"a\" }] }", ""},
      {"( )", "none", ""},
      {"(SELECT)", "none", "SELECT"},
      {"x", "none", "x"},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql);
    EXPECT_EQ(debug_or_none(p.parse_wrapped_id_vars()), c.tree) << c.sql;
    // at_end() is asked first, so that the end of input compares as "" and peek_text() is called
    // only where a token is left.
    EXPECT_EQ(p.at_end() ? std::string_view() : p.peek_text(), c.rest) << c.sql;
  }
}

TEST(WrappedLists, OptionLists) {
  struct Case {
    std::string_view sql;
    std::string_view tree;
    std::string_view rest;
  };
  // Options are separated by blanks alone, so the comma in "( A = 1, B = 2 )" ends the list after
  // A. In "(A = (x B = 1) C = 2)" the inner list takes x and declines B, since an = follows it;
  // the option loop then reads B = 1, the one parenthesis closes the outer list, and C is left
  // over. An empty value list, as in "B = ()", is a Tuple with nothing in it, not a missing value.
  const Case cases[] = {
      {"= ( TYPE = CSV FIELD_DELIMITER = ',' SKIP_HEADER = 1 )",
       "Tuple { expressions: [Property { this: Var { this: \"TYPE\" }, value: Var { this: \"CSV\" } }, Property { this: Var { this: \"FIELD_DELIMITER\" }, value: Literal(String(\",\")) }, Property { this: Var { this: \"SKIP_HEADER\" }, value: Literal(Number(\"1\")) }] }",
       ""},
      {"( A = 1, B = 2 )", "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Literal(Number(\"1\")) }] }",
       ","},
      {"(A = ('a', 'b', ) B = ())",
       "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Tuple { expressions: [Literal(String(\"a\")), Literal(String(\"b\"))] } }, Property { this: Var { this: \"B\" }, value: Tuple { } }] }",
       ""},
      {"(A = TRUE B = NONE)",
       "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Boolean(BooleanLiteral { value: true }) }, Property { this: Var { this: \"B\" }, value: Var { this: \"NONE\" } }] }",
       ""},
      {"(A = B = C)", "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Var { this: \"B\" } }] }", "="},
      {"(A 1)", "none", "A"},
      {"x", "none", "x"},
      // A value list meeting a token its reader declines ends there instead of looping: the
      // `=` and the key of the next option are left to the option loop.
      {"(A = (1 = 2))", "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Tuple { expressions: [Literal(Number(\"1\"))] } }] }",
       "="},
      {"(A = (x B = 1) C = 2)",
       "Tuple { expressions: [Property { this: Var { this: \"A\" }, value: Tuple { expressions: [Var { this: \"x\" }] } }, Property { this: Var { this: \"B\" }, value: Literal(Number(\"1\")) }] }",
       "C"},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql);
    EXPECT_EQ(debug_or_none(p.parse_wrapped_options()), c.tree) << c.sql;
    EXPECT_EQ(p.at_end() ? std::string_view() : p.peek_text(), c.rest) << c.sql;
  }
}

// The reader answers "none" for a token it cannot take and raises no error, which lets the list
// loops above stop on it. A word counts as a value only when no = follows: AUTO is a Var, but K in
// "K = 1" is the key of another option.
TEST(WrappedLists, OptionValueNeverFails) {
  struct Case {
    std::string_view sql;
    std::string_view tree;
  };
  const Case cases[] = {
      {"'x'", "Literal(String(\"x\"))"}, {"12", "Literal(Number(\"12\"))"},
      {"FALSE", "Boolean(BooleanLiteral { })"},       {"AUTO", "Var { this: \"AUTO\" }"},
      {"K = 1", "none"},                 {")", "none"},
      {",", "none"},                     {"=", "none"},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql);
    EXPECT_EQ(debug_or_none(p.parse_option_value()), c.tree) << c.sql;
  }
}

TEST(IntegerChecks, MessagesNameTheSetting) {
  EXPECT_EQ(parser_for("0").expect_non_negative_integer("SHARD_ROW_ID_BITS"), 0u);
  // "-3" is read as a number, sign included, and then refused under the setting's name. "x" is no
  // number at all and fails earlier, with a message that does not carry the name.
  EXPECT_EQ(error_of([] { parser_for("-3").expect_non_negative_integer("SHARD_ROW_ID_BITS"); }),
            "SHARD_ROW_ID_BITS must be a non-negative integer");
  EXPECT_EQ(error_of([] { parser_for("x").expect_non_negative_integer("PRE_SPLIT_REGIONS"); }),
            "Expected number");
  // Both bounds belong to the range: 0 and 9 pass, 10 fails. A negative value gets its own message
  // instead of the one that quotes the bounds.
  EXPECT_EQ(parser_for("0").check_integer_range("Oracle TIMESTAMP precision", 0, 9), 0u);
  EXPECT_EQ(parser_for("9").check_integer_range("Oracle TIMESTAMP precision", 0, 9), 9u);
  EXPECT_EQ(error_of([] { parser_for("10").check_integer_range("Oracle TIMESTAMP precision", 0, 9); }),
            "Oracle TIMESTAMP precision must be between 0 and 9");
  EXPECT_EQ(error_of([] { parser_for("-1").check_integer_range("Oracle TIMESTAMP precision", 0, 9); }),
            "Oracle TIMESTAMP precision must be non-negative");
  // The upper bound is the largest 32-bit unsigned value and the input is one more, so this pins
  // the refusal right at the edge, with both bounds printed in full.
  EXPECT_EQ(error_of([] {
              parser_for("4294967296").check_integer_range("Oracle RAW length", 1, 4294967295u);
            }),
            "Oracle RAW length must be between 1 and 4294967295");
  // The error stands at the token after the number.
  try {
    // Caught by hand because error_of compares the message alone and the place matters here.
    // ADD_FAILURE keeps the test from passing silently if nothing is thrown.
    parser_for("-3 x").expect_non_negative_integer("N");
    ADD_FAILURE() << "no error";
  } catch (const ParseFailure& f) {
    // The column is the one just past the token's last character: x is character 4 of "-3 x", so
    // the place reads 5.
    EXPECT_EQ(f.error.to_string(), "Parse error at line 1, column 5: N must be a non-negative integer");
  }
}

TEST(SharedReaders, SettingsList) {
  // The input starts after the word SETTINGS, which the caller has to consume before calling this
  // reader. Each setting becomes an Eq of a Column and a value, not the Property node that the
  // wrapped option lists build.
  Parser p = parser_for("max_threads = 8, max_memory_usage = 1000", D::ClickHouse);
  EXPECT_EQ(sql_statements_test::compact_debug(qe::debug_text(p.parse_settings_property())),
            "SettingsProperty { expressions: [Eq(BinaryOp { left: Column { name: Identifier { name: "
            "\"max_threads\" } }, right: Literal(Number(\"8\")) }), Eq(BinaryOp { left: Column { "
            "name: Identifier { name: \"max_memory_usage\" } }, right: Literal(Number(\"1000\")) })] }");
}

TEST(SharedReaders, OnCluster) {
  struct Case {
    std::string_view sql;
    D dialect;
    std::string_view tree;  // "none" when no clause was read
    std::string_view rest;
  };
  // ON alone decides nothing, as it also opens a join condition. Unless CLUSTER follows under
  // ClickHouse, the reader returns nothing and leaves the cursor on ON for the next reader. A
  // quoted name stays a string literal, braces included, while a bare one becomes an Identifier,
  // even the word default.
  const Case cases[] = {
      {"ON CLUSTER '{cluster}' x", D::ClickHouse, "OnCluster { this: Literal(String(\"{cluster}\")) }", "x"},
      {"ON CLUSTER my_cluster", D::ClickHouse, "OnCluster { this: Identifier { name: \"my_cluster\" } }", ""},
      {"ON CLUSTER default", D::ClickHouse, "OnCluster { this: Identifier { name: \"default\" } }", ""},
      {"ON CLUSTER c", D::Generic, "none", "ON"},
      {"ON t.a = 1", D::ClickHouse, "none", "ON"},
      {"ON", D::ClickHouse, "none", "ON"},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql, c.dialect);
    std::optional<qe::OnCluster> clause = p.parse_on_cluster();
    std::string tree = "none";
    // The reader returns the bare node, not an Expression, so debug_or_none cannot take it. It is
    // moved into an Expression under the matching kind, and clause is not used afterwards.
    if (clause) tree = sql_statements_test::compact_debug(qe::debug_text(qe::Expression::make(qe::Kind::OnCluster, std::move(*clause))));
    EXPECT_EQ(tree, c.tree) << c.sql;
    EXPECT_EQ(p.at_end() ? std::string_view() : p.peek_text(), c.rest) << c.sql;
  }
  // Once CLUSTER has been read the clause is committed: a missing name is now an error instead of
  // "none", whether a symbol or a reserved word stands in its place.
  EXPECT_EQ(error_of([] { parser_for("ON CLUSTER (", D::ClickHouse).parse_on_cluster(); }),
            "Expected cluster name after ON CLUSTER");
  EXPECT_EQ(error_of([] { parser_for("ON CLUSTER SELECT", D::ClickHouse).parse_on_cluster(); }),
            "Expected cluster name after ON CLUSTER");
}

TEST(SharedReaders, NamesStringsAndColumnLists) {
  // A string is accepted where a name is wanted and comes back as a quoted identifier, so its
  // blank survives. A reserved word is declined without an error.
  EXPECT_EQ(debug_or_none(parser_for("'a b'").parse_id_var()), "Identifier { name: \"a b\", quoted: true }");
  EXPECT_EQ(debug_or_none(parser_for("SELECT").parse_id_var()), "none");
  EXPECT_EQ(parser_for("$$x$$", D::PostgreSQL).expect_string(), "x");
  // expect_string raises where parse_string returns nothing. The message names the kind of token
  // found, and a number is not converted to a string.
  EXPECT_EQ(error_of([] { parser_for("1").expect_string(); }), "Expected string, got Number");
  EXPECT_EQ(error_of([] {
              Parser p = parser_for("a");
              // Steps over the only token to reach the end of input, which the message words
              // differently from a wrong token.
              p.skip();
              p.expect_string();
            }),
            "Expected string, got end of input");
  EXPECT_EQ(debug_or_none(parser_for("X'AB'", D::MySQL).parse_string()), "Literal(HexString(\"AB\"))");
  EXPECT_EQ(debug_or_none(parser_for("a").parse_string()), "none");
  {
    // The list starts after the opening parenthesis and leaves the closing one to the caller. The
    // keyword table counts as a column name here, which makes three names.
    Parser p = parser_for("a, \"B\", table)");
    std::vector<qe::Identifier> names = p.parse_column_name_list();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].name, "B");
    EXPECT_TRUE(names[1].quoted);
    EXPECT_EQ(p.peek_text(), ")");
  }
  {
    // Under ClickHouse a dotted name is one identifier, "a.b", and the comma before the closing
    // parenthesis adds no empty third name.
    Parser p = parser_for("a.b, c,)", D::ClickHouse);
    std::vector<qe::Identifier> names = p.parse_column_name_list();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "a.b");
    EXPECT_EQ(p.peek_text(), ")");
  }
}

}  // namespace
}  // namespace sql_parser_test
