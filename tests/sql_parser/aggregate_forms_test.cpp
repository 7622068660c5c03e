// Aggregate calls: the typed aggregate nodes and COUNT with their modifiers inside the
// parentheses, the plain-call fallback of the forms they cannot hold, and the aggregates with
// argument forms of their own (LISTAGG, STRING_AGG, GROUP_CONCAT, ARRAY, MAP, LIST).
#include <gtest/gtest.h>

#include <string>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Each row gives a dialect, the SQL and the expected result, either the printed tree or the text
// after "error: ". The print leaves out fields at their default, so SUM(ALL x) shows no distinct
// field and FALSE prints as BooleanLiteral {}. The typed node holds one argument: MAX(a, b) falls
// back to a plain Function, which still carries distinct. FIRST folds a second argument of TRUE
// into ignore_nulls, while FALSE keeps both arguments in a plain call. The name is kept as
// written, so every(x) is a LogicalAnd named "every". Empty SUM() depends on the dialect: an error
// in generic, a plain call in clickhouse.
const QueryCase kCommonForm[] = {
    {"generic", R"q(SUM(DISTINCT x))q",
     R"q(Sum(AggFunc { this: x, distinct: true, name: Some("SUM") }))q"},
    {"generic", R"q(SUM(ALL x))q",
     R"q(Sum(AggFunc { this: x, name: Some("SUM") }))q"},
    {"generic", R"q(SUM())q",
     R"q(error: SUM cannot have zero arguments)q"},
    {"clickhouse", R"q(SUM())q",
     R"q(Function(Function { name: "SUM" }))q"},
    {"generic", R"q(MODE())q",
     R"q(Mode(AggFunc { this: Null(Null), name: Some("MODE") }))q"},
    {"generic", R"q(every(x))q",
     R"q(LogicalAnd(AggFunc { this: x, name: Some("every") }))q"},
    {"generic", R"q(MAX(a, b))q",
     R"q(Function(Function { name: "MAX", args: [a, b] }))q"},
    {"generic", R"q(MAX(DISTINCT a, b))q",
     R"q(Function(Function { name: "MAX", args: [a, b], distinct: true }))q"},
    {"generic", R"q(FIRST(x, TRUE))q",
     R"q(First(AggFunc { this: x, name: Some("FIRST"), ignore_nulls: Some(true) }))q"},
    {"generic", R"q(FIRST(x, FALSE))q",
     R"q(Function(Function { name: "FIRST", args: [x, Boolean(BooleanLiteral {})] }))q"},
    {"generic", R"q(SUM(x IGNORE))q",
     R"q(Sum(AggFunc { this: x, name: Some("SUM") }))q"},
    {"generic", R"q(SUM(x)q",
     R"q(error: Expected RParen, got end of input ('') near [SUM(x])q"},
    {"generic", R"q(SUM(x y))q",
     R"q(error: Expected RParen, got Var ('y') near [SUM(x y)])q"},
};

// Long expected trees are split into adjacent raw strings that the compiler joins, so the space
// before a closing )q" is part of the expected text. IGNORE NULLS gives the same node inside the
// parentheses or after them, but RESPECT NULLS inside followed by IGNORE NULLS outside is an
// error. In having_max the second member is true for MAX and false for MIN. LIMIT 5, 10 becomes
// one Tuple holding 5 and 10 in the order written. A FILTER after the call is stored in the
// aggregate's own node, not in a wrapper around it.
const QueryCase kModifiersInsideTheCall[] = {
    // ORDER BY in the parentheses makes an aggregate of any name, over any number of arguments.
    {"postgres", R"q(my_agg(a, b ORDER BY c, d DESC))q",
     R"q(AggregateFunction(AggregateFunction { name: "my_agg", args: [a, b], )q"
     R"q(order_by: [Ordered { this: c }, Ordered { this: d, desc: true }] }))q"},
    {"duckdb", R"q(my_agg(a ORDER BY c))q",
     R"q(AggregateFunction(AggregateFunction { name: "my_agg", args: [a], )q"
     R"q(order_by: [Ordered { this: c }] }))q"},
    {"bigquery", R"q(ARRAY_AGG(x IGNORE NULLS ORDER BY y LIMIT 10))q",
     R"q(ArrayAgg(AggFunc { this: x, order_by: [Ordered { this: y }], name: Some("ARRAY_AGG"), )q"
     R"q(ignore_nulls: Some(true), limit: Some(Literal(Number("10"))) }))q"},
    {"bigquery", R"q(ARRAY_AGG(x ORDER BY y) IGNORE NULLS)q",
     R"q(ArrayAgg(AggFunc { this: x, order_by: [Ordered { this: y }], name: Some("ARRAY_AGG"), )q"
     R"q(ignore_nulls: Some(true) }))q"},
    {"bigquery", R"q(ARRAY_AGG(x RESPECT NULLS) IGNORE NULLS)q",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"bigquery", R"q(ANY_VALUE(x HAVING MAX y))q",
     R"q(AnyValue(AggFunc { this: x, name: Some("ANY_VALUE"), having_max: Some((y, true)) }))q"},
    {"bigquery", R"q(ANY_VALUE(x HAVING MIN y))q",
     R"q(AnyValue(AggFunc { this: x, name: Some("ANY_VALUE"), having_max: Some((y, false)) }))q"},
    {"bigquery", R"q(ANY_VALUE(x HAVING y))q",
     R"q(error: Expected MAX or MIN after HAVING in aggregate)q"},
    {"bigquery", R"q(ARRAY_AGG(x LIMIT 5, 10))q",
     R"q(ArrayAgg(AggFunc { this: x, name: Some("ARRAY_AGG"), )q"
     R"q(limit: Some(Tuple(Tuple { expressions: [Literal(Number("5")), Literal(Number("10"))] })) }))q"},
    {"postgres", R"q(SUM(x) FILTER (WHERE y > 0))q",
     R"q(Sum(AggFunc { this: x, filter: Some(Gt(BinaryOp { left: y, right: Literal(Number("0")) })), )q"
     R"q(name: Some("SUM") }))q"},
};

// The star flag and the optional argument tell three calls apart: COUNT(*) sets star, COUNT() sets
// neither, and COUNT(ALL x) sets only the argument. There is a single argument slot, so
// COUNT(DISTINCT a, b) packs both columns into one Tuple, whereas COUNT(a, b) without DISTINCT
// becomes a plain Function with two arguments. In clickhouse an alias may stand inside the
// parentheses and wraps the argument, not the call.
const QueryCase kCountForm[] = {
    {"generic", R"q(COUNT(*))q",
     R"q(Count(CountFunc { star: true, original_name: Some("COUNT") }))q"},
    {"generic", R"q(COUNT())q",
     R"q(Count(CountFunc { original_name: Some("COUNT") }))q"},
    {"generic", R"q(COUNT(ALL x))q",
     R"q(Count(CountFunc { this: Some(x), original_name: Some("COUNT") }))q"},
    {"generic", R"q(COUNT(DISTINCT a, b))q",
     R"q(Count(CountFunc { this: Some(Tuple(Tuple { expressions: [a, b] })), distinct: true, )q"
     R"q(original_name: Some("COUNT") }))q"},
    {"generic", R"q(COUNT(a, b))q",
     R"q(Function(Function { name: "COUNT", args: [a, b] }))q"},
    {"generic", R"q(COUNT(x) FILTER (WHERE y > 0))q",
     R"q(Count(CountFunc { this: Some(x), filter: Some(Gt(BinaryOp { left: y, )q"
     R"q(right: Literal(Number("0")) })), original_name: Some("COUNT") }))q"},
    {"clickhouse", R"q(COUNT(x AS n))q",
     R"q(Count(CountFunc { this: Some(Alias(Alias { this: x, alias: "n" })), )q"
     R"q(original_name: Some("COUNT") }))q"},
};

// A bare ON OVERFLOW TRUNCATE has with_count true and no filler; WITHOUT COUNT makes it false,
// which the print omits. ON OVERFLOW ERROR is stored as Some(Error), so it stays distinct from a
// call with no overflow clause. WITHIN GROUP wraps the ListAgg and holds the ordering itself,
// while STRING_AGG and GROUP_CONCAT keep ORDER BY in their own node. The comma in GROUP_CONCAT
// depends on the dialect: mysql joins a, b into a CONCAT call and takes its separator from
// SEPARATOR, but duckdb reads the second argument as the separator.
const QueryCase kSeparatorsAndOverflow[] = {
    {"oracle", R"q(LISTAGG(x, ',' ON OVERFLOW TRUNCATE '...' WITHOUT COUNT))q",
     R"q(ListAgg(ListAggFunc { this: x, separator: Some(Literal(String(","))), )q"
     R"q(on_overflow: Some(Truncate { filler: Some(Literal(String("..."))) }) }))q"},
    {"oracle", R"q(LISTAGG(x ON OVERFLOW TRUNCATE))q",
     R"q(ListAgg(ListAggFunc { this: x, on_overflow: Some(Truncate { with_count: true }) }))q"},
    {"oracle", R"q(LISTAGG(x ON OVERFLOW ERROR))q",
     R"q(ListAgg(ListAggFunc { this: x, on_overflow: Some(Error) }))q"},
    {"snowflake", R"q(LISTAGG(DISTINCT x, ',') WITHIN GROUP (ORDER BY y))q",
     R"q(WithinGroup(WithinGroup { this: ListAgg(ListAggFunc { this: x, )q"
     R"q(separator: Some(Literal(String(","))), distinct: true }), order_by: [Ordered { this: y }] }))q"},
    {"bigquery", R"q(STRING_AGG(DISTINCT s, ', ' ORDER BY s LIMIT 3))q",
     R"q(StringAgg(StringAggFunc { this: s, separator: Some(Literal(String(", "))), )q"
     R"q(order_by: Some([Ordered { this: s }]), distinct: true, limit: Some(Literal(Number("3"))) }))q"},
    {"postgres", R"q(STRING_AGG(s))q",
     R"q(StringAgg(StringAggFunc { this: s }))q"},
    {"postgres", R"q(STRING_AGG(s, ',') FILTER (WHERE s <> ''))q",
     R"q(StringAgg(StringAggFunc { this: s, separator: Some(Literal(String(","))), )q"
     R"q(filter: Some(Neq(BinaryOp { left: s, right: Literal(String("")) })) }))q"},
    {"mysql", R"q(GROUP_CONCAT(a, b ORDER BY c SEPARATOR '-'))q",
     R"q(GroupConcat(GroupConcatFunc { this: Function(Function { name: "CONCAT", args: [a, b] }), )q"
     R"q(separator: Some(Literal(String("-"))), order_by: Some([Ordered { this: c }]) }))q"},
    {"mysql", R"q(GROUP_CONCAT(a, SEPARATOR ';'))q",
     R"q(GroupConcat(GroupConcatFunc { this: a, separator: Some(Literal(String(";"))) }))q"},
    {"mysql", R"q(GROUP_CONCAT(DISTINCT a LIMIT 2))q",
     R"q(GroupConcat(GroupConcatFunc { this: a, distinct: true, limit: Some(Literal(Number("2"))) }))q"},
    // DuckDB's group_concat is string_agg under the name written.
    {"duckdb", R"q(GROUP_CONCAT(a, ',' ORDER BY c))q",
     R"q(StringAgg(StringAggFunc { this: a, separator: Some(Literal(String(","))), )q"
     R"q(order_by: Some([Ordered { this: c }]), original_name: Some("GROUP_CONCAT") }))q"},
};

// In duckdb LIST(x) stays a plain Function, and DISTINCT or ORDER BY turns it into an
// AggregateFunction. In materialize a query as the argument gives the List and ToMap nodes
// instead. For ARRAY, the LIMIT and OFFSET after a parenthesized query belong to the Subquery, not
// to the call. An unparenthesized query is held as a bare Select, and ARRAY((1, 2)) shows that
// inner parentheses alone do not make a subquery: they give a Tuple.
const QueryCase kArrayMapAndList[] = {
    {"duckdb", R"q(SELECT LIST(x))q",
     R"q(Select(Select { expressions: [Function(Function { name: "LIST", args: [x] })] }))q"},
    {"duckdb", R"q(SELECT LIST(DISTINCT x))q",
     R"q(Select(Select { expressions: [AggregateFunction(AggregateFunction { name: "LIST", )q"
     R"q(args: [x], distinct: true })] }))q"},
    {"duckdb", R"q(SELECT LIST(x ORDER BY y LIMIT 3))q",
     R"q(Select(Select { expressions: [AggregateFunction(AggregateFunction { name: "LIST", )q"
     R"q(args: [x], order_by: [Ordered { this: y }], limit: Some(Literal(Number("3"))) })] }))q"},
    {"duckdb", R"q(SELECT LIST(x ORDER y))q",
     R"q(error: Expected By, got Var ('y') near [(x ORDER y)])q"},
    {"materialize", R"q(SELECT LIST(SELECT 1))q",
     R"q(Select(Select { expressions: [List(List { expressions: [Select(Select { expressions: [Literal(Number("1"))] })] })] }))q"},
    {"materialize", R"q(SELECT MAP(SELECT a, b FROM t))q",
     R"q(Select(Select { expressions: [ToMap(ToMap { this: Select(Select { expressions: [a, b], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) })] }))q"},
    {"duckdb", R"q(SELECT MAP(k, v))q",
     R"q(Select(Select { expressions: [Function(Function { name: "MAP", args: [k, v] })] }))q"},
    {"bigquery", R"q(ARRAY((SELECT x FROM t) LIMIT 2 OFFSET 1 ROWS))q",
     R"q(Function(Function { name: "ARRAY", )q"
     R"q(args: [Subquery(Subquery { this: Select(Select { expressions: [x], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("2")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("1")), rows: Some(true) }) })] }))q"},
    {"bigquery", R"q(ARRAY(SELECT 1))q",
     R"q(Function(Function { name: "ARRAY", )q"
     R"q(args: [Select(Select { expressions: [Literal(Number("1"))] })] }))q"},
    {"bigquery", R"q(ARRAY((1, 2)))q",
     R"q(Function(Function { name: "ARRAY", args: [Tuple(Tuple { expressions: [Literal(Number("1")), )q"
     R"q(Literal(Number("2"))] })] }))q"},
    {"bigquery", R"q(ARRAY())q",
     R"q(Function(Function { name: "ARRAY" }))q"},
};

// The bounds come from the array itself, so a new row is passed on without a count to update.
TEST(Aggregates, CommonForm) { expect_query_cases(std::begin(kCommonForm), std::end(kCommonForm)); }

TEST(Aggregates, ModifiersInsideTheCall) { expect_query_cases(std::begin(kModifiersInsideTheCall), std::end(kModifiersInsideTheCall)); }

// COUNT is tabled apart from the common form because its node is a CountFunc, with original_name
// where AggFunc has name.
TEST(Aggregates, CountForm) { expect_query_cases(std::begin(kCountForm), std::end(kCountForm)); }

TEST(Aggregates, SeparatorsAndOverflow) { expect_query_cases(std::begin(kSeparatorsAndOverflow), std::end(kSeparatorsAndOverflow)); }

// This table mixes whole SELECT statements with bare calls, so each expected tree starts at
// whichever of the two its row wrote.
TEST(Aggregates, ArrayMapAndList) { expect_query_cases(std::begin(kArrayMapAndList), std::end(kArrayMapAndList)); }

// ClickHouse's parametric aggregates, f(parameters)(arguments), with and without combinators:
// both lists are children of the call, so a walk of the tree meets every column in either.
TEST(Aggregates, ClickHouseParametricCallsHoldParametersAndArgumentsAsChildren) {
  namespace qe = quilm_sql::expressions;
  // The columns text follows the walk, not the SQL: histogram(n_bins)(latency) expects "latency
  // n_bins", because the arguments are met before the parameters. That row is the one that proves
  // parameters are walked, since the others have only literals there, which add nothing to the
  // list.
  const struct {
    const char* sql;
    const char* shape;    // the call, as the query tables print it
    const char* columns;  // the columns a walk of the call meets, in walk order
  } cases[] = {
      {"quantile(0.5)(amount)",
       R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("quantile"), )q"
       R"q(expressions: [amount], params: [Literal(Number("0.5"))] }))q",
       "amount"},
      {"topK(3)(shop)",
       R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("topK"), )q"
       R"q(expressions: [shop], params: [Literal(Number("3"))] }))q",
       "shop"},
      {"quantilesTDigest(0.05, 0.5)(apy)",
       R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("quantilesTDigest"), )q"
       R"q(expressions: [apy], params: [Literal(Number("0.05")), Literal(Number("0.5"))] }))q",
       "apy"},
      {"quantileIf(0.5)(x, cond)",
       R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("quantileIf"), )q"
       R"q(expressions: [x, cond], params: [Literal(Number("0.5"))] }))q",
       "x cond"},
      {"histogram(n_bins)(latency)",
       R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("histogram"), )q"
       R"q(expressions: [latency], params: [n_bins] }))q",
       "latency n_bins"},
  };
  for (const auto& c : cases) {
    // A mismatch here does not end the case, so the walk below still runs and reports on its own.
    EXPECT_EQ(query(c.sql, DialectType::ClickHouse), c.shape) << c.sql;
    // The std::string comes first because c.sql is a plain pointer, and two character pointers
    // cannot be added. The second row parses "select topK(3)(shop) from t".
    auto tree = quilm_sql::parse_one(std::string("select ") + c.sql + " from t",
                                     DialectType::ClickHouse);
    // This must be fatal, since the tree is dereferenced below. A failed parse therefore ends the
    // whole test, and later cases do not run.
    ASSERT_TRUE(tree.ok()) << c.sql;
    std::string columns;
    // The walk starts at the whole statement, but the call supplies its only columns: the table t
    // is not a Column node.
    quilm_sql::walk::DfsIter it(*tree);
    // A null pointer from next() ends the walk. The kind is tested before the node is read as a
    // Column, and a space is added only once the text is not empty: "" becomes "latency", then
    // "latency n_bins".
    while (const qe::Expression* e = it.next())
      if (e->is(qe::Kind::Column))
        columns += (columns.empty() ? "" : " ") + e->as<qe::Column>().name.name;
    // Comparing the joined text catches a column that is missing, met twice or met out of order.
    EXPECT_EQ(columns, c.columns) << c.sql;
  }
}

}  // namespace
}  // namespace sql_parser_test
