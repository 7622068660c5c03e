// Identifier-led expressions and function calls: columns, qualified forms, generic calls, their
// argument forms, star modifiers, IF forms and the date-unit words.
#include <gtest/gtest.h>

#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Reports a parse failure as a non-fatal check naming the statement and error, then returns a
// default-constructed expression so the caller keeps running. Tests therefore often assert the
// kind before reading a node through as<>.
qe::Expression expr(std::string_view sql, D dialect = D::Generic) {
  auto r = quilm_sql::parse_one(sql, dialect);
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? std::move(*r) : qe::Expression();
}

TEST(IdentifierExpression, ColumnsAndQualifiedForms) {
  qe::Expression c = expr("orders.amount");
  ASSERT_TRUE(c.is(qe::Kind::Column));
  EXPECT_EQ(c.as<qe::Column>().name.name, "amount");
  EXPECT_EQ(c.as<qe::Column>().table->name, "orders");
  EXPECT_TRUE(expr("\"O\".amount").as<qe::Column>().table->quoted);
  EXPECT_TRUE(expr("a.id(+)", D::Oracle).as<qe::Column>().join_mark);
  // ROWNUM is a pseudocolumn only when it is unquoted and the dialect is Oracle; quoting the word
  // or parsing it as Generic leaves a plain column.
  EXPECT_TRUE(expr("ROWNUM", D::Oracle).is(qe::Kind::Pseudocolumn));
  EXPECT_TRUE(expr("\"ROWNUM\"", D::Oracle).is(qe::Kind::Column));
  EXPECT_TRUE(expr("ROWNUM", D::Generic).is(qe::Kind::Column));
  // A call behind a qualifier becomes a MethodCall whose method name excludes the qualifier, with
  // or without arguments.
  qe::Expression method = expr("db.fn(1, 2)");
  ASSERT_TRUE(method.is(qe::Kind::MethodCall));
  EXPECT_EQ(method.as<qe::MethodCall>().method.name, "fn");
  EXPECT_EQ(method.as<qe::MethodCall>().args.size(), 2u);
  EXPECT_TRUE(expr("db.fn()").as<qe::MethodCall>().args.empty());
  // In BigQuery an unquoted SAFE prefix is folded into the function's name instead of becoming the
  // object of a method call. Another dialect, or backquotes around the word, brings the MethodCall
  // back.
  qe::Expression safe = expr("SAFE.SUBSTR(s, 1)", D::BigQuery);
  ASSERT_TRUE(safe.is(qe::Kind::Function));
  EXPECT_EQ(safe.as<qe::Function>().name, "SAFE.SUBSTR");
  EXPECT_TRUE(expr("SAFE.SUBSTR(s, 1)", D::Snowflake).is(qe::Kind::MethodCall));
  EXPECT_TRUE(expr("`safe`.SUBSTR(s, 1)", D::BigQuery).is(qe::Kind::MethodCall));
}

TEST(IdentifierExpression, ClickHouseTupleAndStarForms) {
  // ClickHouse allows an index, a ^ path or a negative index after the dot. The field name keeps
  // the marker, so t.-1 gives "-1" and not "1".
  EXPECT_EQ(expr("tup.1", D::ClickHouse).as<qe::DotAccess>().field.name, "1");
  EXPECT_EQ(expr("json.^path", D::ClickHouse).as<qe::DotAccess>().field.name, "^path");
  EXPECT_EQ(expr("t.-1", D::ClickHouse).as<qe::DotAccess>().field.name, "-1");
  EXPECT_TRUE(expr("t.* APPLY(toString)", D::ClickHouse).is(qe::Kind::Apply));
  qe::Expression except = expr("t.* EXCEPT (a, b)", D::ClickHouse);
  ASSERT_TRUE(except.is(qe::Kind::Star));
  // The star reader takes the list first; only lists after APPLY are read and dropped.
  EXPECT_TRUE(except.as<qe::Star>().except);
  EXPECT_TRUE(expr("t.* APPLY(f) EXCEPT (a)", D::ClickHouse).is(qe::Kind::Apply));
  qe::Expression star = expr("t.*");
  ASSERT_TRUE(star.is(qe::Kind::Star));
  EXPECT_EQ(star.as<qe::Star>().table->name, "t");
}

TEST(IdentifierExpression, NiladicNamesAndLambdas) {
  // GETDATE without parentheses still parses to a Function, and no_parens records which spelling
  // was used. A following dot makes the word a qualifier, so GETDATE.x is a column.
  qe::Expression now = expr("GETDATE");
  ASSERT_TRUE(now.is(qe::Kind::Function));
  EXPECT_TRUE(now.as<qe::Function>().no_parens);
  qe::Expression called = expr("GETDATE()");
  ASSERT_TRUE(called.is(qe::Kind::Function));
  EXPECT_FALSE(called.as<qe::Function>().no_parens);
  EXPECT_TRUE(expr("GETDATE.x").is(qe::Kind::Column));
  // The arrow is ambiguous: Generic reads a bare name before it as a lambda parameter, PostgreSQL
  // does not, and a string on the right rules out a lambda even in Generic.
  EXPECT_TRUE(expr("x -> x + 1").is(qe::Kind::Lambda));
  EXPECT_FALSE(expr("x -> x + 1", D::PostgreSQL).is(qe::Kind::Lambda));
  EXPECT_FALSE(expr("col -> 'key'").is(qe::Kind::Lambda));
}

TEST(GenericCall, ArgumentsAndModifiers) {
  qe::Expression udf = expr("MY_UDF(a, b)");
  ASSERT_TRUE(udf.is(qe::Kind::Function));
  EXPECT_EQ(udf.as<qe::Function>().args.size(), 2u);
  EXPECT_EQ(udf.as<qe::Function>().name, "MY_UDF");
  EXPECT_EQ(expr("myFunc()").as<qe::Function>().name, "myFunc");
  EXPECT_TRUE(expr("MY_UDF(DISTINCT a)").as<qe::Function>().distinct);
  // DISTINCT directly before a comma must not be rejected; a parse error here would already be
  // reported inside expr.
  EXPECT_FALSE(expr("MY_UDF(DISTINCT, a)").is(qe::Kind::Null));
  // A FILTER or IGNORE NULLS suffix turns the generic Function into an AggregateFunction, which
  // has the fields to hold it. The WHERE inside FILTER is optional.
  qe::Expression filtered = expr("MY_UDF(a) FILTER (WHERE c)");
  ASSERT_TRUE(filtered.is(qe::Kind::AggregateFunction));
  EXPECT_TRUE(filtered.as<qe::AggregateFunction>().filter);
  EXPECT_TRUE(expr("MY_UDF(a) FILTER (c)").as<qe::AggregateFunction>().filter);
  EXPECT_EQ(*expr("MY_UDF(a) IGNORE NULLS").as<qe::AggregateFunction>().ignore_nulls, true);
  qe::Expression star = expr("f(*)");
  ASSERT_EQ(star.as<qe::Function>().args.size(), 1u);
  EXPECT_TRUE(star.as<qe::Function>().args[0].is(qe::Kind::Star));
}

TEST(GenericCall, ArgumentForms) {
  qe::Expression named = expr("f(a => 1, b := 2)");
  ASSERT_EQ(named.as<qe::Function>().args.size(), 2u);
  // The separator is kept per argument, so one call can mix => and := and each stays
  // distinguishable.
  EXPECT_EQ(named.as<qe::Function>().args[0].as<qe::NamedArgument>().separator,
            qe::NamedArgSeparator::DArrow);
  EXPECT_EQ(named.as<qe::Function>().args[1].as<qe::NamedArgument>().separator,
            qe::NamedArgSeparator::ColonEq);
  EXPECT_TRUE(expr("f(x -> x + 1)").as<qe::Function>().args[0].is(qe::Kind::Lambda));
  qe::Expression typed = expr("f(x INT -> x + 1)");
  EXPECT_EQ(typed.as<qe::Function>().args[0].as<qe::LambdaExpr>().parameter_types.size(), 1u);
  qe::Expression table = expr("f(TABLE orders)");
  EXPECT_EQ(table.as<qe::Function>().args[0].as<qe::TableArgument>().prefix, "TABLE");
  EXPECT_TRUE(expr("f(model => 'm')").as<qe::Function>().args[0].is(qe::Kind::NamedArgument));
  // A comment after a literal needs an Annotated wrapper around the argument, while a column stays
  // a Column under the same comment.
  EXPECT_TRUE(expr("f(1 /* one */, 2)").as<qe::Function>().args[0].is(qe::Kind::Annotated));
  EXPECT_TRUE(expr("f(a /* c */, 2)").as<qe::Function>().args[0].is(qe::Kind::Column));
  EXPECT_TRUE(expr("f(x AS y)", D::ClickHouse).as<qe::Function>().args[0].is(qe::Kind::Alias));
  EXPECT_TRUE(expr("f(x y)", D::ClickHouse).as<qe::Function>().args[0].is(qe::Kind::Alias));
  // An empty slot between commas is dropped in ClickHouse: f(a,,b) has three slots but two
  // arguments. A trailing SETTINGS clause adds no argument either.
  EXPECT_EQ(expr("f(a,,b)", D::ClickHouse).as<qe::Function>().args.size(), 2u);
  EXPECT_EQ(expr("f(x SETTINGS max_threads = 1)", D::ClickHouse).as<qe::Function>().args.size(),
            1u);
}

TEST(GenericCall, DateUnitArgumentsBecomeVars) {
  // Only a bare word in the unit position becomes a Var, and only where the dialect treats the
  // function that way: first for TSQL's DATEADD, third for BigQuery's DATE_DIFF. A qualified t.day
  // remains a column.
  EXPECT_TRUE(expr("DATEADD(day, 1, d)", D::TSQL).as<qe::Function>().args[0].is(qe::Kind::Var));
  EXPECT_TRUE(expr("DATEADD(t.day, 1, d)", D::TSQL).as<qe::Function>().args[0].is(qe::Kind::Column));
  EXPECT_TRUE(expr("DATEADD(day, 1, d)", D::Generic).as<qe::Function>().args[0].is(qe::Kind::Column));
  EXPECT_TRUE(expr("DATE_DIFF(a, b, week)", D::BigQuery).as<qe::Function>().args[2].is(qe::Kind::Var));
  // The tree stays in a named variable because week refers into its argument list. WEEK(MONDAY)
  // remains a function, and the conversion to Var applies to the word inside it.
  qe::Expression trunc = expr("DATE_TRUNC(d, WEEK(MONDAY))", D::BigQuery);
  const auto& week = trunc.as<qe::Function>().args[1];
  ASSERT_TRUE(week.is(qe::Kind::Function));
  EXPECT_TRUE(week.as<qe::Function>().args[0].is(qe::Kind::Var));
}

TEST(StarModifiers, Lists) {
  // Skips the star token so the modifier reader starts on the word after it, and returns the final
  // token position too, which shows how much input was consumed.
  auto star = [](std::string_view sql, D d = D::Generic) {
    Parser p = parser_for(sql, d);
    p.skip();
    qe::Star s = p.parse_star_modifiers(std::nullopt, {});
    return std::make_pair(std::move(s), p.position);
  };
  auto [except, _1] = star("* EXCEPT (a, t.b)");
  ASSERT_TRUE(except.except);
  EXPECT_EQ((*except.except)[1].name, "t.b");
  EXPECT_EQ((*star("* EXCEPT ('a')").first.except)[0].name, "a");
  // Without parentheses ClickHouse takes the whole comma list, while Generic takes one name and
  // leaves ", b" unread, since there the comma may start the next select item.
  EXPECT_EQ(star("* EXCEPT a, b", D::ClickHouse).first.except->size(), 2u);
  EXPECT_EQ(star("* EXCEPT a, b").first.except->size(), 1u);
  EXPECT_EQ(star("* EXCEPT STRICT (a)").first.except->size(), 1u);
  EXPECT_EQ(star("* REPLACE STRICT (x AS a)").first.replace->size(), 1u);
  EXPECT_EQ((*star("* REPLACE (x AS select)").first.replace)[0].alias.name, "select");
  EXPECT_EQ(star("* REPLACE x + 1 AS a", D::ClickHouse).first.replace->size(), 1u);
  EXPECT_EQ(error_of([&] { star("* REPLACE x + 1 AS a"); }), "Expected LParen after REPLACE");
  EXPECT_EQ(star("* RENAME a AS b").first.rename->size(), 1u);
  // Comparing with "no error" accepts whatever message is raised; only the rejection of STRICT
  // after RENAME matters.
  EXPECT_NE(error_of([&] { star("* RENAME STRICT (a AS b)"); }), "no error");
  auto all = star("* EXCLUDE (a) REPLACE (1 AS b) RENAME (c AS d)").first;
  EXPECT_TRUE(all.except && all.replace && all.rename);
  // Modifiers are read in a fixed order, so an EXCEPT that comes late is not consumed. Counting
  // from the star as 0, REPLACE is 1, its parenthesised list runs from 2 to 6, and reading stops
  // on EXCEPT at 7.
  auto [order, position] = star("* REPLACE (1 AS b) EXCEPT (a)");
  EXPECT_FALSE(order.except);
  EXPECT_EQ(position, 7u) << "EXCEPT after REPLACE is left for the caller";
  auto [none, at] = star("* x");
  EXPECT_FALSE(none.except || none.replace || none.rename);
  EXPECT_EQ(at, 1u);
}

TEST(IfForms, ConditionalAndProceduralForms) {
  // The text begins just after the word IF, because parse_if expects that word to have been
  // consumed already.
  auto after_if = [](std::string_view sql, D d = D::Generic) {
    Parser p = parser_for(sql, d);
    return p.parse_if();
  };
  auto full = after_if("x > 1 THEN 'a' ELSE 'b' END");
  ASSERT_TRUE(full && full->is(qe::Kind::IfFunc));
  EXPECT_TRUE(full->as<qe::IfFunc>().false_value);
  // Both ELSE and END may be absent; false_value is then left empty. Once THEN or ELSE has been
  // read, however, an expression must follow.
  EXPECT_FALSE(after_if("x THEN 1")->as<qe::IfFunc>().false_value);
  EXPECT_EQ(error_of([&] { after_if("x THEN"); }), "Expected expression after THEN");
  EXPECT_EQ(error_of([&] { after_if("x THEN 1 ELSE"); }), "Expected expression after ELSE");
  EXPECT_FALSE(after_if("x > 1 SELECT 1")->is(qe::Kind::IfFunc));
  auto proc = after_if("(x > 1) PRINT 'a'; SELECT 2", D::TSQL);
  ASSERT_TRUE(proc && proc->is(qe::Kind::Command));
  // The command text is rebuilt from the condition without its outer parentheses plus the body up
  // to the semicolon, so SELECT 2 is not part of it. With an empty body the joining space remains,
  // as in "IF x > 1 " below.
  EXPECT_EQ(proc->as<qe::Command>().this_, "IF x > 1 PRINT 'a'");
  EXPECT_EQ(after_if("(x > 1);", D::TSQL)->as<qe::Command>().this_, "IF x > 1 ");
  // The OBJECT_ID existence test is folded into the drop itself: if_exists is set and the argument
  // text is kept as written.
  auto drop = after_if("OBJECT_ID('dbo.t', 'U') IS NOT NULL DROP TABLE dbo.t", D::TSQL);
  ASSERT_TRUE(drop && drop->is(qe::Kind::DropTable));
  EXPECT_EQ(*drop->as<qe::DropTable>().object_id_args, "'dbo.t', 'U'");
  EXPECT_TRUE(drop->as<qe::DropTable>().if_exists);
  // The parser is held outside the helper so that at_end can confirm the semicolon and END of the
  // block were consumed along with the DROP.
  Parser block = parser_for("OBJECT_ID('t') IS NOT NULL BEGIN DROP TABLE t; END", D::TSQL);
  EXPECT_TRUE(block.parse_if()->is(qe::Kind::DropTable));
  EXPECT_TRUE(block.at_end());
}

TEST(DateUnits, WordsAndArguments) {
  using quilm_sql::parser::datetime_unit_of_argument;
  using quilm_sql::parser::parse_datetime_unit_abbreviation;
  using U = qe::IntervalUnit;
  // The abbreviation lookup is strict: plurals, the lone M, lower case and empty text all give no
  // unit. The argument lookup below is looser and takes "m" as Month.
  EXPECT_EQ(parse_datetime_unit_abbreviation("MILLISECON"), U::Millisecond);
  for (std::string_view w : {"MILLISECONDS", "DAYS", "M", "year", ""})
    EXPECT_FALSE(parse_datetime_unit_abbreviation(w)) << w;
  EXPECT_EQ(datetime_unit_of_argument(qe::Expression::column("m")), U::Month);
  EXPECT_EQ(datetime_unit_of_argument(qe::Expression::column("dayofmonth")), U::Day);
  EXPECT_EQ(datetime_unit_of_argument(qe::Expression::column("weekofyear")), U::Week);
  EXPECT_EQ(datetime_unit_of_argument(qe::Expression::column("nsecs")), U::Nanosecond);
  // A word that merely starts with a unit name gives no unit, and neither does a qualified column
  // or a number.
  EXPECT_FALSE(datetime_unit_of_argument(qe::Expression::column("dayofweek")));
  EXPECT_FALSE(datetime_unit_of_argument(qe::Expression::qualified_column("t", "day")));
  EXPECT_FALSE(datetime_unit_of_argument(qe::Expression::number(1)));
  qe::Identifier quoted;
  quoted.name = "Day";
  quoted.quoted = true;
  // Converting a quoted identifier keeps its spelling, so "Day" is not folded to another case.
  qe::Expression var = quilm_sql::parser::word_argument_to_var(
      qe::Expression::make(qe::Kind::Identifier, quoted));
  ASSERT_TRUE(var.is(qe::Kind::Var));
  EXPECT_EQ(var.as<qe::Var>().this_, "Day");
  // An unknown word still counts as a word argument: this predicate does not require a recognised
  // unit.
  EXPECT_TRUE(quilm_sql::parser::is_date_part_word_argument(qe::Expression::column("zzz")));
}

}  // namespace
}  // namespace sql_parser_test
