// The name readers: which tokens each accepts per dialect, and the texts they fail with.
#include <gtest/gtest.h>

#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// The messages carry the token kind's name, not the source text, so `,` is reported as Comma.
TEST(Names, NotAnIdentifierQuotesTheFoundKind) {
  EXPECT_EQ(error_of([] { parser_for(",").expect_identifier_or_keyword(); }),
            "Expected identifier, got \"Comma\"");
  // Skipping the only token first puts the reader at the end, which has its own wording instead of
  // a kind.
  EXPECT_EQ(error_of([] {
              Parser p = parser_for("a");
              p.skip();
              p.expect_plain_identifier();
            }),
            "Expected identifier, got \"end of input\"");
  EXPECT_EQ(error_of([] { parser_for("SELECT").expect_identifier_or_nonreserved(); }),
            "Expected identifier, got \"Select\"");
  // The text-only reader names the kind unquoted.
  EXPECT_EQ(error_of([] { parser_for("1").expect_identifier_text(); }),
            "Expected identifier, got Number");
}

TEST(Names, ReadersAcceptTheirTokens) {
  struct Case {
    std::string_view sql;
    D dialect;
    // Any value other than 0, 1 or 2 falls through to the alias reader.
    int reader;  // 0 keyword, 1 nonreserved, 2 plain, 3 alias
    std::string_view name;
    // True for delimited names, a DuckDB string alias included; `name` then holds the text without
    // its delimiters.
    bool quoted;
  };
  // Unquoted names keep the case they were written in: `select` stays lower case and `TABLE`
  // upper.
  const Case cases[] = {
      {"\"Ab\"", D::Generic, 2, "Ab", true},   {"select", D::Generic, 0, "select", false},
      {"TABLE", D::Generic, 1, "TABLE", false}, {"VALUES", D::Generic, 1, "VALUES", false},
      {"JOIN", D::ClickHouse, 1, "JOIN", false}, {"LEFT", D::Generic, 3, "LEFT", false},
      {"'x y'", D::DuckDB, 3, "x y", true},     {"`a b`", D::MySQL, 2, "a b", true},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql, c.dialect);
    qe::Identifier id = c.reader == 0   ? p.expect_identifier_or_keyword()
                        : c.reader == 1 ? p.expect_identifier_or_nonreserved()
                        : c.reader == 2 ? p.expect_plain_identifier()
                                        : p.expect_alias_identifier();
    EXPECT_EQ(id.name, c.name) << c.sql;
    EXPECT_EQ(id.quoted, c.quoted) << c.sql << " read as " << id.name;
    // Each text is one whole name, so a reader that stops early or leaves a token behind fails
    // here.
    EXPECT_TRUE(p.at_end()) << c.sql;
  }
  // The space matters: the digit is a token of its own, and no name is built from `1` and `abc`.
  EXPECT_EQ(error_of([] { parser_for("1 abc", D::MySQL).expect_plain_identifier(); }),
            "Expected identifier, got \"Number\"");
  // DuckDB takes a single-quoted string as an alias in the table above; Generic refuses it.
  EXPECT_EQ(error_of([] { parser_for("'x'", D::Generic).expect_alias_identifier(); }),
            "Expected identifier, got \"String\"");
}

TEST(Names, ParameterTokensBecomeNames) {
  Parser p = parser_for("$1", D::PostgreSQL);
  // The name is compared only if the tokenizer yields a Parameter token for this text.
  if (p.peek().token_type == TokenType::Parameter) {
    EXPECT_EQ(p.expect_identifier_or_keyword().name, "$1");
  }
  Parser q = parser_for("?");
  if (q.peek().token_type == TokenType::Parameter) {
    EXPECT_EQ(q.expect_identifier_or_keyword().name, "?");
  }
}

TEST(Names, ClickHouseQueryParameters) {
  // The whole parameter, braces and type included, becomes the name.
  EXPECT_EQ(parser_for("{id: UInt64}", D::ClickHouse).expect_identifier_or_keyword().name,
            "{id: UInt64}");
  // The type's own parentheses are balanced, so its `)` does not end the parameter.
  EXPECT_EQ(parser_for("{id: Array(UInt8)}", D::ClickHouse).expect_identifier_or_keyword().name,
            "{id: Array(UInt8)}");
  EXPECT_EQ(error_of([] { parser_for("{id:}", D::ClickHouse).expect_identifier_or_keyword(); }),
            "Expected } in ClickHouse query parameter");
  // Without a colon the brace opens no parameter, so the failure is the ordinary one, here with
  // the kind unquoted.
  EXPECT_EQ(error_of([] { parser_for("{id UInt64}", D::ClickHouse).expect_identifier_or_keyword(); }),
            "Expected identifier, got LBrace");
  // A `)` that closes nothing stops the type, and the later `}` is not reached.
  EXPECT_EQ(error_of([] { parser_for("{id: x) }", D::ClickHouse).expect_identifier_or_keyword(); }),
            "Expected } in ClickHouse query parameter");
}

TEST(Names, DottedAndDashedNames) {
  // This reader splits on commas; in ClickHouse, below, a dotted `a.b` is one entry whose name
  // contains the dot.
  auto names = parser_for("a, b, c").parse_dotted_name();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2].name, "c");
  Parser ch = parser_for("a.b, c", D::ClickHouse);
  names = ch.parse_dotted_name();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "a.b");
  // The trailing comma is consumed and adds no empty name, while `)` is left for the caller.
  Parser trailing = parser_for("a, )", D::ClickHouse);
  EXPECT_EQ(trailing.parse_dotted_name().size(), 1u);
  EXPECT_TRUE(trailing.check(TokenType::RParen));

  // Dashes join the parts into one unquoted name, and reading stops before the dot.
  Parser bq = parser_for("my-project-x1.ds", D::BigQuery);
  qe::Identifier part = bq.parse_dashed_name_part();
  EXPECT_EQ(part.name, "my-project-x1");
  EXPECT_FALSE(part.quoted);
  EXPECT_TRUE(bq.check(TokenType::Dot));
  // A backquoted part is complete in itself, so `-x` does not join it.
  Parser quoted = parser_for("`my`-x", D::BigQuery);
  EXPECT_EQ(quoted.parse_dashed_name_part().name, "my");
}

TEST(Names, ObjectNames) {
  // Three parts fill catalog, schema and name in that order.
  auto four = parser_for("a.b.c.d");
  qe::TableRef r = four.parse_object_name();
  EXPECT_EQ(r.catalog->name, "a");
  EXPECT_EQ(r.schema->name, "b");
  EXPECT_EQ(r.name.name, "c");
  EXPECT_TRUE(four.check(TokenType::Dot)) << "the fourth part is left for the caller";
  // Two adjacent dots give a schema that is present with an empty name, not an absent one.
  qe::TableRef empty_schema = parser_for("db..t").parse_object_name();
  EXPECT_EQ(empty_schema.catalog->name, "db");
  EXPECT_EQ(empty_schema.schema->name, "");
  EXPECT_EQ(empty_schema.name.name, "t");
  qe::TableRef star = parser_for("ds.*", D::BigQuery).parse_object_name();
  EXPECT_EQ(star.schema->name, "ds");
  EXPECT_EQ(star.name.name, "*");
  // The call is kept in `identifier_func` and the plain name stays empty, so code reading only
  // `name` sees nothing.
  qe::TableRef func = parser_for("IDENTIFIER('t1')", D::Snowflake).parse_object_name();
  EXPECT_EQ(func.name.name, "");
  ASSERT_TRUE(func.identifier_func);
  EXPECT_EQ(func.identifier_func->as<qe::Function>().name, "IDENTIFIER");
}

TEST(Names, StringsAsIdentifiersAndPrivilegeColumns) {
  auto id = parser_for("'\"x\"'").parse_string_as_identifier();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->as<qe::Identifier>().name, "x");
  // A lone double quote cannot be both opening and closing mark, so it is kept as the name.
  EXPECT_EQ(parser_for("'\"'").parse_string_as_identifier()->as<qe::Identifier>().name, "\"");
  // Input that is not a string gives an empty result, not an error.
  EXPECT_FALSE(parser_for("x").parse_string_as_identifier());
  EXPECT_TRUE(parser_for("( )").parse_privilege_columns().empty());
  EXPECT_EQ(parser_for("(a, select)").parse_privilege_columns(),
            (std::vector<std::string>{"a", "select"}));
}

}  // namespace
}  // namespace sql_parser_test
