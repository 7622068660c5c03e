// `tovek column upstream` over expressions whose forms once lost what they read: functions that
// the tree keeps in records of their own, scalar subqueries among a call's arguments, ClickHouse's
// parametric aggregates, dotted names and WITH <expression> AS <name>. Each case is pinned to its
// JSON in every dialect it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace expression_forms_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

// One row of the tables below: a small project, the dialects it is run under, the model asked
// about and the exact output expected. A row goes from its table through ValuesIn into a test
// parameter, and expect_pinned turns it into one run for each adapter. The rows fill the members
// by position, so a member moved or inserted here shifts the meaning of the rows, and neighbours
// of the same type, such as model and json, would change places without a compile error.
struct AnswerCase {
  // Serves as the GoogleTest case name, as the text PrintTo shows and as part of the label given
  // to upstream_output. It must be non-empty, made of ASCII letters, digits and underscores, and
  // unique within its table, because GoogleTest stops the program on a case name that breaks this.
  const char* name;
  // The whole project, though only one of its models is asked about. A row about reading
  // downstream needs two: in read_downstream m0 reads db.raw.orders and m1 reads db.s.m0, tied by
  // the id model.shop.m0. The source ids listed after the SQL come from raw(name, {}).id(), a
  // source built without columns just for its id; the columns stand in the sources member.
  std::vector<Model> models;
  // The raw tables with the columns they are known to have. The lists settle where a bare name
  // belongs: in over_a_join of kTypedNumbers amt_txt is listed under bills only and code under
  // shops only, while shop is in both and is therefore qualified in the SQL. In duckdb_part_word
  // the list also names part_name, d and hour, so that these words are real columns there.
  std::vector<Source> sources;
  // The same SQL has to give the same text under each of these, so a dialect with another spelling
  // or another answer needs a row of its own. Keep at least one entry: an empty list makes no run,
  // and the test would pass without comparing anything.
  std::vector<const char*> adapters;
  // Has to name one of the models above. In the rows with two models it is the downstream one, m1,
  // so that the pinned sources lie in db.raw.orders and the step through m0 shows up as
  // model_path.
  const char* model;
  // Compared as exact text, so order counts: columns are sorted by name and not by the select
  // list, and sources by table, then column. In over_a_join of kStringPositions the SQL writes p
  // before id, yet id comes first. A column read twice is listed once. A value that reads no
  // column has a single source with an empty table and the output column's own name, as d1 in
  // get_format_type.
  const char* json;  // standard output without its final line feed, the same in every adapter
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of AnswerCase. Without it a failing case would be shown as a dump of the object's bytes, since
// the struct has no stream operator.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Shared body of the tests in the suites below. It builds nothing itself: the project, the
// dialects and the expected text all come from the row, so a new form is covered by adding a row
// to a table and not by writing code.
void expect_pinned(const AnswerCase& c) {
  // The adapters are looped over here and are not test parameters, so a row is one GoogleTest case
  // however many it lists: timestampdiff_keyword is one test with eight runs. A test filter can
  // pick out a row, but not a single adapter of it.
  for (const char* adapter : c.adapters) {
    // The comparison below fails at the same source line for every row and adapter, so the adapter
    // has to be added to the message. The trace ends with this turn of the loop, which keeps the
    // name of one adapter out of the failures of the next.
    SCOPED_TRACE(adapter);
    // The first argument becomes, for example, expression_forms_to_number_oracle, so the runs of
    // one row carry different labels. It starts from a std::string because two const char pointers
    // cannot be joined with +. All models are handed over although only c.model is asked about: an
    // answer for m1 that ends in a raw table has to pass through the SQL of m0.
    RunResult r = upstream_output(std::string("expression_forms_") + c.name + "_" + adapter,
                                  c.models, c.sources, adapter, {c.model});
    // EXPECT_EQ and not ASSERT_EQ, so that a mismatch under one adapter does not end the loop:
    // to_number with its six adapters can report up to six failures in one test, which shows
    // whether a change broke one dialect or all of them. The error text is printed only on a
    // mismatch, where the output alone may not tell why the command gave another answer.
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

// TO_NUMBER and its kin read their argument like any function, alone, inside an expression
// and over a join, where the column must first be told to belong to one of the two relations.
const AnswerCase kTypedNumbers[] = {
    {"to_number",
     {model("m", "select to_number(amt_txt) as a, to_number(amt_txt, '999.99') as b, id + to_number(amt_txt) as c from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"snowflake", "postgres", "redshift", "oracle", "databricks", "teradata"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"c","transformation":"expression","sources":[{"table":"db.raw.bills","column":"amt_txt"},{"table":"db.raw.bills","column":"id"}]}],"errors":[]}])j"},
    {"snowflake_family",
     {model("m", "select try_to_number(amt_txt, 18, 2) as a, to_decimal(amt_txt) as b, try_to_decimal(amt_txt, 10, 2) as c, to_numeric(amt_txt) as d, try_to_numeric(amt_txt) as e from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"snowflake"}, "m",
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"c","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"d","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"e","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]}],"errors":[]}])j"},
    {"try_to_number",
     {model("m", "select try_to_number(amt_txt, '999.99') as a from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"databricks"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]}],"errors":[]}])j"},
    {"over_a_join",
     {model("m", "select to_number(amt_txt) as x, to_number(code) + id as y from db.raw.bills b join db.raw.shops s on b.shop = s.shop", {raw("bills", {}).id(), raw("shops", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("shops", {"shop", "code"})},
     {"snowflake", "postgres", "oracle"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"}]},{"column":"y","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.shops","column":"code"}]}],"errors":[]}])j"},
};

// The calls are pinned alone and, in to_number and over_a_join, inside a sum too, because the two
// show a lost argument differently. In to_number, c is id + to_number(amt_txt) and has to list
// amt_txt and id; if the call's argument were skipped, id alone would still look like a plausible
// answer. The lone call is pinned as unknown and the sum as expression.
class TypedNumbers : public ::testing::TestWithParam<AnswerCase> {};
// The further arguments of these calls are literals and add no source: to_number(amt_txt) and
// to_number(amt_txt, '999.99') both read amt_txt alone, and so does try_to_number(amt_txt, 18, 2).
// That last call has numbers after the column under snowflake, while the databricks row gives the
// function a format string, which is why try_to_number stands in two rows.
TEST_P(TypedNumbers, PinnedJson) { expect_pinned(GetParam()); }
// Gives tests such as Shapes/TypedNumbers.PinnedJson/to_number. The prefix Shapes can serve all
// the suites here because each has a fixture class of its own. The table has to be declared above
// this line, and its rows are built by calls to model and raw during static initialization, so
// those helpers must not come to depend on objects that another source file sets up.
INSTANTIATE_TEST_SUITE_P(Shapes, TypedNumbers, ::testing::ValuesIn(kTypedNumbers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The string-position functions, however each dialect spells them, read the string they
// search.
const AnswerCase kStringPositions[] = {
    {"strpos",
     {model("m", "select strpos(shop, 'a') as p, strpos(shop, 'a') + id as q from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"postgres", "redshift", "duckdb", "trino", "bigquery", "athena"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"shop"}]},{"column":"q","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"}]}],"errors":[]}])j"},
    {"position_in",
     {model("m", "select position('a' in shop) as p, position('a' in shop) + id as q from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"postgres", "snowflake", "redshift", "trino", "duckdb", "mysql"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"shop"}]},{"column":"q","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"}]}],"errors":[]}])j"},
    {"position_of_arguments",
     {model("m", "select position(shop, 'a') as p, position(shop, 'a') + id as q from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"shop"}]},{"column":"q","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"}]}],"errors":[]}])j"},
    {"locate",
     {model("m", "select locate('a', shop) as p, locate('a', shop) + id as q from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"mysql", "databricks", "spark", "hive"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"shop"}]},{"column":"q","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"}]}],"errors":[]}])j"},
    {"instr",
     {model("m", "select instr(shop, 'a') as p, instr(shop, 'a') + id as q from db.raw.bills", {raw("bills", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"})},
     {"oracle", "mysql", "bigquery", "databricks", "spark", "sqlite"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"shop"}]},{"column":"q","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"}]}],"errors":[]}])j"},
    {"over_a_join",
     {model("m", "select position('a' in code) as p, id from db.raw.bills b join db.raw.shops s on b.shop = s.shop", {raw("bills", {}).id(), raw("shops", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("shops", {"shop", "code"})},
     {"postgres", "snowflake", "mysql"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.bills","column":"id"}]},{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.shops","column":"code"}]}],"errors":[]}])j"},
};

// Both argument orders meet in this table. strpos(shop, 'a') and instr(shop, 'a') have the
// searched string first, while locate('a', shop) and position('a' in shop) have it second, and p
// must read shop in each of them. A walk that kept only the wrong side would be left with the
// literal, which names no column.
class StringPositions : public ::testing::TestWithParam<AnswerCase> {};
// In the rows over bills alone, q adds id to the call that p makes, so its sources are id and shop
// in sorted order and its transformation changes from unknown to expression. In over_a_join p is
// read from code, which only shops lists. The join condition b.shop = s.shop adds nothing to
// either column: shop appears in no source there.
TEST_P(StringPositions, PinnedJson) { expect_pinned(GetParam()); }
// position_in and position_of_arguments are separate rows because a row holds one SQL text: the
// first writes position('a' in shop), the second position(shop, 'a') for clickhouse. A dialect
// that shares a spelling and its answer goes into the adapters of that row; a new spelling needs a
// new row with its own name.
INSTANTIATE_TEST_SUITE_P(Shapes, StringPositions, ::testing::ValuesIn(kStringPositions),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A scalar subquery among a call's arguments is read like one among CASE's branches: IFF, IF,
// NVL and the functions of records of their own alike.
const AnswerCase kSubqueryArguments[] = {
    {"iff_over_a_generator",
     {model("m", "select seq8() + iff((select max(n) from db.raw.u) < 5, 5, (select max(n) from db.raw.u)) as x from table(generator(rowcount => 5))", {raw("u", {}).id()})},
     {raw("u", {"n"})},
     {"snowflake"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"expression","sources":[{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
    {"iff",
     {model("m", "select iff((select max(n) from db.raw.u) > id, amt_txt, shop) as x from db.raw.bills", {raw("bills", {}).id(), raw("u", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("u", {"n"})},
     {"snowflake"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"},{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"},{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
    {"if",
     {model("m", "select if((select max(n) from db.raw.u) > id, amt_txt, shop) as x from db.raw.bills", {raw("bills", {}).id(), raw("u", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("u", {"n"})},
     {"bigquery", "databricks", "clickhouse", "mysql"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"amt_txt"},{"table":"db.raw.bills","column":"id"},{"table":"db.raw.bills","column":"shop"},{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
    {"nvl",
     {model("m", "select nvl((select max(n) from db.raw.u), id) as x from db.raw.bills", {raw("bills", {}).id(), raw("u", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("u", {"n"})},
     {"snowflake", "oracle", "databricks"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
    {"typed_calls",
     {model("m", "select to_number((select max(n) from db.raw.u)::varchar) as x, round((select avg(n) from db.raw.u), 2) + id as y, greatest((select max(n) from db.raw.u), id) as z from db.raw.bills", {raw("bills", {}).id(), raw("u", {}).id()})},
     {raw("bills", {"id", "amt_txt", "shop"}), raw("u", {"n"})},
     {"snowflake", "postgres"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.u","column":"n"}]},{"column":"y","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.u","column":"n"}]},{"column":"z","transformation":"expression","sources":[{"table":"db.raw.bills","column":"id"},{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
};

// The subqueries read db.raw.u, which is not in the FROM of the outer query, so n can be found
// only by going into the call's arguments. In the iff row the condition gives n and id and the two
// branches give amt_txt and shop. All four are sources of x, with the three columns of bills ahead
// of the one of u.
class SubqueryArguments : public ::testing::TestWithParam<AnswerCase> {};
// In iff_over_a_generator the outer FROM holds no table of the project: seq8() and the generator
// give no source. Two subqueries read max(n), one in the condition and one in a branch, and n is
// still listed once, so x has exactly one source. The sum around the call makes x an expression,
// while the bare call in the iff row is unknown.
TEST_P(SubqueryArguments, PinnedJson) { expect_pinned(GetParam()); }
// typed_calls sets three depths side by side. For x the subquery stands under a cast inside
// to_number, and the cast must not end the walk, so the source is n alone. For y the call to round
// is one side of a sum with id, and for z the subquery and id are both arguments of greatest, so
// each of these two reads id and n.
INSTANTIATE_TEST_SUITE_P(Shapes, SubqueryArguments, ::testing::ValuesIn(kSubqueryArguments),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ClickHouse's parametric aggregates f(params)(args) read their arguments, and their parameters
// where those hold a column; the combinators keep what they read, and a model downstream reads it
// through them.
const AnswerCase kParametricAggregates[] = {
    {"quantile_and_top_k",
     {model("m", "select shop, quantile(0.5)(amount) as med, topK(3)(shop) as top_shops from db.raw.orders group by shop", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop", "apy", "lvl"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"med","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"}]},{"column":"shop","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"top_shops","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[]}])j"},
    {"several_parameters_and_combinators",
     {model("m", "select quantilesTDigest(0.05, 0.5)(apy) as q, quantileIf(0.5)(amount, apy > 0) as mi, quantilesState(0.5)(amount) as st from db.raw.orders", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop", "apy", "lvl"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"mi","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"},{"table":"db.raw.orders","column":"apy"}]},{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"apy"}]},{"column":"st","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j"},
    {"a_parameter_holding_a_column",
     {model("m", "select quantile(lvl)(amount) as x from db.raw.orders group by lvl", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop", "apy", "lvl"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"},{"table":"db.raw.orders","column":"lvl"}]}],"errors":[]}])j"},
    {"read_downstream",
     {model("m0", "select shop, quantiles(0.5, 0.9)(amount) as med from db.raw.orders group by shop", {raw("orders", {}).id()}), model("m1", "select shop, med[1] as p50 from db.s.m0", {"model.shop.m0"})},
     {raw("orders", {"id", "amount", "shop", "apy", "lvl"})},
     {"clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"p50","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount","model_path":[["m0","med","unknown"]]}]},{"column":"shop","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop","model_path":[["m0","shop","direct"]]}]}],"errors":[]}])j"},
};

// Two argument lists follow the function's name and both have to be walked. quantile(0.5)(amount)
// reads amount only, as its parameter is a literal, while quantile(lvl)(amount) reads amount and
// lvl. A walk over the first list alone would find no column for med, and one over the second
// alone would lose lvl.
class ParametricAggregates : public ::testing::TestWithParam<AnswerCase> {};
// GROUP BY adds no source: quantile_and_top_k groups by shop, yet med lists amount alone. So lvl
// in a_parameter_holding_a_column is there because the parameter reads it, not because the query
// groups by it. In quantileIf(0.5)(amount, apy > 0) the condition is an ordinary second argument,
// which gives mi the sources amount and apy.
TEST_P(ParametricAggregates, PinnedJson) { expect_pinned(GetParam()); }
// In read_downstream p50 is med[1], where the index adds no source. The trace goes from m1 to the
// column med of m0 and from there to amount. The model_path entry holds the model passed through,
// its column and the transformation made there, so the unknown inside it belongs to quantiles in
// m0 and the one outside it to med[1] in m1.
INSTANTIATE_TEST_SUITE_P(Shapes, ParametricAggregates, ::testing::ValuesIn(kParametricAggregates),
                         [](const auto& param_info) { return std::string(param_info.param.name); });


// ClickHouse names a select item written as a dotted reference whose first part names no FROM
// item by the whole reference (items.sku: a tuple's or a Nested column's field, after ARRAY JOIN
// too), and a query over it reads the column by that name, in the same model or downstream;
// elsewhere the item is named by its field.
const AnswerCase kDottedNames[] = {
    {"through_a_cte_after_array_join",
     {model("m", "with c as (select id, items.sku from db.raw.orders array join items) select id, ifNull(items.sku, '') as sku from c", {raw("orders", {}).id()})},
     {raw("orders", {"id", "items", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"sku","transformation":"expression","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"},
    {"through_a_cte_of_a_tuple_column",
     {model("m", "with c as (select id, items.sku from db.raw.orders) select id, ifNull(items.sku, '') as sku from c", {raw("orders", {}).id()})},
     {raw("orders", {"id", "items", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"sku","transformation":"expression","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"},
    {"three_parts_after_left_array_join",
     {model("m", "with c as (select id, ev.item.price from db.raw.orders left array join ev) select id, ev.item.price * 2 as p from c", {raw("orders", {}).id()})},
     {raw("orders", {"id", "ev", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"p","transformation":"expression","sources":[{"table":"db.raw.orders","column":"ev"}]}],"errors":[]}])j"},
    {"named_by_the_whole_reference",
     {model("m", "select o.id, items.sku, items.qty as q from db.raw.orders as o array join items", {raw("orders", {}).id()})},
     {raw("orders", {"id", "items", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"items.sku","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"items"}]},{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"},
    {"read_by_a_model_downstream",
     {model("m0", "select id, items.sku from db.raw.orders left array join items", {raw("orders", {}).id()}), model("m1", "select id, items.sku as s from db.s.m0", {"model.shop.m0"})},
     {raw("orders", {"id", "items", "shop"})},
     {"clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["m0","id","direct"]]}]},{"column":"s","transformation":"direct","sources":[{"table":"db.raw.orders","column":"items","model_path":[["m0","items.sku","unknown"]]}]}],"errors":[]}])j"},
    {"through_a_star_over_a_derived_table",
     {model("m", "select * from (select o.id, items.sku from db.raw.orders as o array join items) as d", {raw("orders", {}).id()})},
     {raw("orders", {"id", "items", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"items.sku","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"},
    {"named_by_the_field_elsewhere",
     {model("m", "with c as (select id, items.sku from db.raw.orders) select id, sku from c", {raw("orders", {}).id()})},
     {raw("orders", {"id", "items", "shop"})},
     {"duckdb", "bigquery"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"sku","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"},
};


// The raw table lists items and not items.sku, so the source stays items while the name of the
// selected column depends on the dialect. Under clickhouse the CTE c has a column called
// items.sku, and ifNull(items.sku, '') in the outer query finds it by that whole name. Under
// duckdb and bigquery the same CTE offers sku, and that is what the outer query of the last row
// reads.
class DottedNames : public ::testing::TestWithParam<AnswerCase> {};
// named_by_the_whole_reference shows the three ways to a name in one select list. o.id becomes id,
// because o is the alias of a FROM item; items.sku keeps both parts, because items is a column;
// and items.qty as q takes its alias. The row with the star over a derived table checks that the
// star passes on id and items.sku unchanged.
TEST_P(DottedNames, PinnedJson) { expect_pinned(GetParam()); }
// In ev.item.price only the first part is a column of the raw table, so p is pinned to ev even
// after the CTE and the multiplication. In read_by_a_model_downstream s is direct, because for m1
// items.sku is the full name of a column of m0 and no field is taken there. The field access is a
// step of m0 and is pinned as unknown in model_path.
INSTANTIATE_TEST_SUITE_P(Shapes, DottedNames, ::testing::ValuesIn(kDottedNames),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ClickHouse's WITH <expression> AS <name> names a value, no relation: where a query reads the
// name, in a CTE or a derived table below, it reads what the expression reads.
const AnswerCase kScalarWith[] = {
    {"read_inside_a_cte",
     {model("m", "with ['a', 'b'] as keys, f as (select id, if(has(keys, lower(shop)), 1, 0) as hit from db.raw.orders) select id, hit from f", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"hit","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]}],"errors":[]}])j"},
    {"read_inside_a_derived_table",
     {model("m", "with ['a', 'b'] as keys select id, hit from (select id, if(has(keys, lower(shop)), 1, 0) as hit from db.raw.orders) as d", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"hit","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]}],"errors":[]}])j"},
    {"a_scalar_subquery_and_a_name_read_by_the_next",
     {model("m", "with (select max(n) from db.raw.u) as mx, mx + 1 as nxt select id, mx - id as lag, nxt from db.raw.orders", {raw("orders", {}).id(), raw("u", {}).id()})},
     {raw("orders", {"id", "amount", "shop"}), raw("u", {"n"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"lag","transformation":"expression","sources":[{"table":"db.raw.orders","column":"id"},{"table":"db.raw.u","column":"n"}]},{"column":"nxt","transformation":"unknown","sources":[{"table":"db.raw.u","column":"n"}]}],"errors":[]}])j"},
    {"an_expression_of_the_querys_columns",
     {model("m", "with amount * 2 as dbl select id, dbl, dbl + 1 as more from db.raw.orders", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"dbl","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"more","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j"},
    {"the_bare_name_as_an_item",
     {model("m", "with ['a', 'b'] as keys select id, keys from db.raw.orders", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"keys","transformation":"unknown","sources":[{"table":"","column":"keys"}]}],"errors":[]}])j"},
    {"an_inner_binding_hides_an_outer_one",
     {model("m", "with 'z' as v select id, x, v as w from (with shop as v select id, v as x from db.raw.orders) as d", {raw("orders", {}).id()})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"w","transformation":"unknown","sources":[{"table":"","column":"w"}]},{"column":"x","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[]}])j"},
    {"read_by_a_model_downstream",
     {model("m0", "with ['a', 'b'] as keys select id, has(keys, shop) as hit from db.raw.orders", {raw("orders", {}).id()}), model("m1", "select id, hit from db.s.m0", {"model.shop.m0"})},
     {raw("orders", {"id", "amount", "shop"})},
     {"clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"hit","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop","model_path":[["m0","hit","expression"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[]}])j"},
};


// A bound name passes on whatever its expression reads, which may be nothing. keys is an array of
// literals, so has(keys, lower(shop)) leaves hit with shop alone. mx is a subquery over db.raw.u,
// so mx - id reads id and n, and nxt reaches n by way of mx, although db.raw.u is not in the FROM
// of the main query.
class ScalarWith : public ::testing::TestWithParam<AnswerCase> {};
// In an_inner_binding_hides_an_outer_one v is 'z' outside and shop inside the derived table. x is
// made inside and reads shop. w is v read outside, where the inner binding no longer holds, so it
// is a constant and gets an empty table with its own output name w. A lookup that ignored the
// scope of a binding would give one of the two columns the other's answer.
TEST_P(ScalarWith, PinnedJson) { expect_pinned(GetParam()); }
// The expression amount * 2 depends on the FROM of the query that uses it: dbl as a bare item is
// pinned as unknown and dbl + 1 as expression, both with the source amount. In
// read_by_a_model_downstream the binding stays inside m0. m1 sees only the finished column hit, so
// its model_path has one step and keys appears nowhere.
INSTANTIATE_TEST_SUITE_P(Shapes, ScalarWith, ::testing::ValuesIn(kScalarWith),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A date function's unit written as a bare word is the unit, never a column of the relation: where
// the warehouse reads every word there as the unit keyword, and where the argument is an
// expression and the word names a date part. A column there of another name, a quoted name or a
// one-letter alias is still read, and so are the unit functions' other arguments.
const AnswerCase kDateUnitWords[] = {
    {"first_argument_keyword",
     {model("m", "select datediff(day, a, b) as d1, dateadd(month, 1, a) as d2, datepart(year, a) as d3, datediff(week, a, b) + n as d4 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"redshift", "sqlserver", "fabric"}, "m",
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"},{"table":"db.raw.t","column":"n"}]}],"errors":[]}])j"},
    {"bigquery_last_argument",
     {model("m", "select timestamp_diff(a, b, day) as d1, date_trunc(a, month) as d2, date_diff(a, b, week(monday)) as d3, datetime_diff(a, b, isoweek) as d4, last_day(a, quarter) as d5, timestamp_trunc(a, hour, 'UTC') as d6, extract(dayofweek from a) as d7 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"bigquery"}, "m",
     R"j([{"model":"m","traced_columns":7,"total_columns":7,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d5","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d6","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d7","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"spark_keyword",
     {model("m", "select timestampdiff(minute, a, b) as d1, timestampadd(hour, n, a) as d2, datediff(day, a, b) as d3, date_add(day, 1, a) as d4, date_trunc(month, a) as d5, trunc(a, month) as d6, date_part(year, a) as d7, datediff(b, a) as d8 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"databricks", "spark"}, "m",
     R"j([{"model":"m","traced_columns":8,"total_columns":8,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"n"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d5","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d6","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d7","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d8","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"timestampdiff_keyword",
     {model("m", "select timestampdiff(minute, a, b) as d1, timestampadd(hour, n, a) as d2 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"mysql", "singlestore", "tidb", "doris", "starrocks", "dremio", "drill", "druid"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"n"}]}],"errors":[]}])j"},
    {"get_format_type",
     {model("m", "select get_format(date, 'ISO') as d1, date_format(a, get_format(datetime, 'EUR')) as d2 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"mysql", "singlestore", "tidb", "doris", "starrocks"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"","column":"d1"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"duckdb_part_word",
     {model("m", "select datediff(day, a, b) as d1, date_diff('day', a, b) as d2, date_sub(weeks, a, b) as d3, date_trunc(month, a) as d4, date_part(dow, a) as d5, datepart(epoch, a) as d6, date_part(part_name, a) as d7, date_trunc(d, a) as d8, date_part(\"hour\", a) as d9 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n", "part_name", "d", "hour"})},
     {"duckdb"}, "m",
     R"j([{"model":"m","traced_columns":9,"total_columns":9,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d5","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d6","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d7","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"part_name"}]},{"column":"d8","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"d"}]},{"column":"d9","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"hour"}]}],"errors":[]}])j"},
    {"clickhouse_part_word",
     {model("m", "select dateDiff(day, a, b) as d1, date_diff('day', a, b) as d2, dateAdd(day, n, a) as d3, dateSub(hour, 1, a) as d4, timestampDiff(second, a, b) as d5, age(month, a, b) as d6, date_trunc(month, a) as d7, toStartOfInterval(a, interval 1 hour) as d8, if(dateDiff(day, a, b) > 0, 1, 0) as d9 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n"})},
     {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":9,"total_columns":9,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"n"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d5","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d6","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d7","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d8","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d9","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"snowflake_part_word",
     {model("m", "select time_slice(a, 15, minute) as d1, trunc(a, month) as d2, trunc(n, scale) as d3, date_part(epoch_second, a) as d4, datediff(yy, a, b) as d5, date_trunc(week, a) as d6, last_day(a, week) as d7, dateadd(month, n, a) as d8, datepart(year, a) as d9 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b", "n", "scale"})},
     {"snowflake"}, "m",
     R"j([{"model":"m","traced_columns":9,"total_columns":9,"columns":[{"column":"d1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d3","transformation":"expression","sources":[{"table":"db.raw.t","column":"n"},{"table":"db.raw.t","column":"scale"}]},{"column":"d4","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d5","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"d6","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d7","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"d8","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"n"}]},{"column":"d9","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
};

// The sources tell a unit word from a column. In duckdb_part_word datediff(day, a, b) reads a and
// b only, while date_part(part_name, a), date_trunc(d, a) and date_part("hour", a) each read the
// word as well, since it is a column of the table. The quotes decide the last one: hour is also a
// unit, and the table lists a column of that name on purpose.
class DateUnitWords : public ::testing::TestWithParam<AnswerCase> {};
// The unit's place differs from row to row: first in datediff(day, a, b), last in
// timestamp_diff(a, b, day), between two arguments in timestamp_trunc(a, hour, 'UTC'), and with a
// word of its own in week(monday). The function's name does not settle it either: datediff(b, a)
// in spark_keyword has no unit, so dropping the first argument there would lose b.
TEST_P(DateUnitWords, PinnedJson) { expect_pinned(GetParam()); }
// The same argument can be a unit or a column. Under snowflake trunc(a, month) reads a alone, but
// trunc(n, scale) reads n and scale. The amount in timestampadd(hour, n, a) is no unit and stays a
// source. In get_format_type date and datetime are keywords too: d1 reads no column at all, and
// d2, with the call nested inside date_format, reads a alone.
INSTANTIATE_TEST_SUITE_P(Shapes, DateUnitWords, ::testing::ValuesIn(kDateUnitWords),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// NORMALIZE's normal form is a keyword, never a column of the relation.
const AnswerCase kNormalForms[] = {
    {"normalize",
     {model("m", "select normalize(a, NFC) as n1, normalize(a, nfkd) || b as n2, normalize(a) as n3 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b"})},
     {"postgres", "bigquery", "trino", "athena"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"n1","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"n2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"n3","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"normalize_and_casefold",
     {model("m", "select normalize_and_casefold(a, NFKC) as n1, normalize_and_casefold(a) as n2 from db.raw.t", {raw("t", {}).id()})},
     {raw("t", {"a", "b"})},
     {"bigquery"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"n1","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"n2","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
};

// The form is written once in upper and once in lower case, NFC and nfkd, and neither may show up
// among the sources. n1 with a form and n3 without one are pinned to the same single source a, and
// n2 lists a and b only because of the || beside the call.
class NormalForms : public ::testing::TestWithParam<AnswerCase> {};
// The two rows are not alike in transformation: a lone normalize is pinned as unknown, a lone
// normalize_and_casefold as expression, though both read just a. Copying the expected text from
// one row to the other would therefore fail.
TEST_P(NormalForms, PinnedJson) { expect_pinned(GetParam()); }
// normalize_and_casefold has a row of its own because it is listed for bigquery alone, while the
// normalize row runs under four adapters, and a row's SQL is run under each adapter it lists.
INSTANTIATE_TEST_SUITE_P(Shapes, NormalForms, ::testing::ValuesIn(kNormalForms),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace expression_forms_answers_test
