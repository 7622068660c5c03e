// DuckDB's printing of an expression, which names a select item without an alias in DuckDB:
// for each form, the name DuckDB 1.5 itself gives a view's column of `SELECT <item> FROM t`
// (checked against DuckDB when the table was written; the oracle test judges the printing
// against DuckDB over its own test suite).
#include "quilm_sql/analysis/duckdb_text.h"

#include <gtest/gtest.h>

#include <string>

#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/dialects/dialect.h"

namespace duckdb_text_test {
namespace {

namespace qe = quilm_sql::expressions;
using quilm_sql::dialects::DialectType;

// Shared by two tables that fill it differently, so a row cannot be moved from one to the other:
// each test builds its statement in its own way and reads the name from a different place.
struct Case {
  // In kCases this is a select item alone, which the test wraps in a statement; in kNamedWindows
  // it is a whole statement, because the WINDOW clause that the item refers to stands outside it.
  const char* item;
  const char* duckdb_name;
};

// By form: operators, literals and types, calls and aggregates, windows, subqueries.
const Case kCases[] = {
    {"a ^@ 'x'", "(a ^@ 'x')"},
    {"[1, 2]", "main.list_value(1, 2)"},
    {"array[1, 2]", "(ARRAY[1, 2])"},
    {"row(1, 2)", R"(main."row"(1, 2))"},
    {"{'a': 1}", "main.struct_pack(a := 1)"},
    {"map {1: 'a'}", R"(main."map"(main.list_value(1), main.list_value('a')))"},
    {"extract(day from i)", "main.date_part('day', i)"},
    {"typeof(1)", "typeof(1)"},
    {"len(a)", "len(a)"},
    {"ucase(a)", "ucase(a)"},
    {"true", "CAST('t' AS BOOLEAN)"},
    {"a is distinct from 'x'", "(a IS DISTINCT FROM 'x')"},
    {"a is not distinct from 'x'", "(a IS NOT DISTINCT FROM 'x')"},
    {"b in (select 1)", "(b = ANY(SELECT 1))"},
    {"b not in (select 1)", "(NOT (b = ANY(SELECT 1)))"},
    {"b < all(select 1)", "(NOT (b >= ANY(SELECT 1)))"},
    {"not exists(select 1)", "(NOT EXISTS(SELECT 1))"},
    {"l[1:2]", "l[1:2]"},
    {"l[:2]", "l[:2]"},
    {"l[1:2:3]", "l[1:2:3]"},
    {"a similar to 'x'", "regexp_full_match(a, 'x')"},
    {"a not similar to 'x'", "(NOT regexp_full_match(a, 'x'))"},
    {"a collate nocase", "a COLLATE nocase"},
    {"a not like 'x'", "(a !~~ 'x')"},
    {"a not ilike 'x'", "(a !~~* 'x')"},
    {"a glob 'x'", "(a ~~~ 'x')"},
    {"a like 'x' escape 'y'", "main.like_escape(a, 'x', 'y')"},
    {"a ilike 'x' escape 'y'", "main.ilike_escape(a, 'x', 'y')"},
    {"list_transform(l, x -> x + 1)", "list_transform(l, (x -> (x + 1)))"},
    {"list_transform(l, lambda x: x + 1)", "list_transform(l, (lambda x: (x + 1)))"},
    {"list_reduce(l, (x, y) -> x + y)", R"(list_reduce(l, (main."row"(x, y) -> (x + y))))"},
    {"string_agg(a, ',' order by b desc)", "string_agg(a, ',' ORDER BY b DESC)"},
    {"count(*) filter (where b > 1)", "count_star() FILTER (WHERE (b > 1))"},
    {"mode(b)", R"("mode"(b))"},
    {"first(b order by a asc nulls last)", R"("first"(b ORDER BY a ASC NULLS LAST))"},
    {"count(distinct b)", "count(DISTINCT b)"},
    {"min(b) over (order by b rows between 1 preceding and current row)",
     "min(b) OVER (ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)"},
    {"count(*) over ()", "count() OVER ()"},
    {"sum(b) over (order by b range between unbounded preceding and current row)",
     "sum(b) OVER (ORDER BY b)"},
    {"sum(b) over (rows unbounded preceding)",
     "sum(b) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)"},
    {"first(b ignore nulls) over ()", "first(b IGNORE NULLS) OVER ()"},
    {"a.lower()", "a.lower()"},
    {"a.lower().upper()", "upper(a.lower())"},
    {"(a).lower()", "lower(a)"},
    {"not b", "(NOT b)"},
    {"b is not false", "(CAST(b AS BOOLEAN) IS DISTINCT FROM false)"},
    {"1.5e3", "1500.0"},
    {"1e-2", "0.01"},
    {"1e21", "1e+21"},
    {"007", "7"},
    {"42.", "42"},
    {"1_000", "1000"},
    {"340282366920938463463374607431768211456", "3.402823669209385e+38"},
    {"$$ab'c$$", "'ab''c'"},
    {"x'41'", "'x41'"},
    {"date '2020-01-01'", R"(CAST('2020-01-01' AS "DATE"))"},
    {"interval '1 day'", "CAST('1 day' AS INTERVAL)"},
    {"interval '2' hour", "to_hours(CAST(trunc(CAST('2' AS DOUBLE)) AS BIGINT))"},
    {"b::int[3]", "CAST(b AS INTEGER[3])"},
    {R"(b::struct(a int, "b c" varchar))", R"(CAST(b AS STRUCT(a INTEGER, "b c" VARCHAR)))"},
    {"b::map(int, varchar)", "CAST(b AS MAP(INTEGER, VARCHAR))"},
    {"b::bit", "CAST(b AS BIT(1))"},
    {"b::time with time zone", R"(CAST(b AS "TIME WITH TIME ZONE"))"},
    {"b::union(a int, b varchar)", "CAST(b AS UNION(a INTEGER, b VARCHAR))"},
    {"b::enum('a')", R"(CAST(b AS "ENUM"('a')))"},
    {"b not in (1, 2)", "(b NOT IN (1, 2))"},
    {"b not between 1 and 2", "(NOT (b BETWEEN 1 AND 2))"},
    {"if(b > 1, 1, 2)", "CASE  WHEN ((b > 1)) THEN (1) ELSE 2 END"},
    {"trim(trailing from a)", "main.rtrim(a)"},
    {"substring(a, 1, 2)", R"(main."substring"(a, 1, 2))"},
    {"1 in [1, 2]", "contains(main.list_value(1, 2), 1)"},
    {"[x + 1 for x in l]", "main.list_apply(l, (lambda x: (x + 1)))"},
    {"b // 2", "(b // 2)"},
    {"b ** 2", "(b ** 2)"},
    {"~b", "~(b)"},
    {"-b", "-(b)"},
    {"j->>'x'", "(j ->> 'x')"},
    {"json_value(j, '$.x')", "json_value(j, '$.x')"},
    {"log(2, 64)", "log(2, 64)"},
    {"(select b from t t2 where t2.b = t.b limit 1)",
     "(SELECT b FROM t AS t2 WHERE (t2.b = t.b) LIMIT 1)"},
    {"(select distinct b from t order by b desc limit 2 offset 1)",
     "(SELECT DISTINCT b FROM t ORDER BY b DESC LIMIT 2 OFFSET 1)"},
    {"(select count(*) from t group by b having count(*) > 1)",
     "(SELECT count_star() FROM t GROUP BY b HAVING (count_star() > 1))"},
    {"(select 1 union all select 2)", "((SELECT 1) UNION ALL (SELECT 2))"},
    {"(select 1 union select 2 union select 3)", "((SELECT 1) UNION (SELECT 2)UNION (SELECT 3))"},
    {"(select x.b from t x join t y on x.b = y.b)",
     "(SELECT x.b FROM t AS x INNER JOIN t AS y ON ((x.b = y.b)))"},
    {"(select x.b from t x left join t y using (b))",
     "(SELECT x.b FROM t AS x LEFT JOIN t AS y USING (b))"},
    {"(select x.b from t x, t y)", "(SELECT x.b FROM t AS x , t AS y)"},
    {"(select * from (values (1)) v(a))",
     "(SELECT * FROM (SELECT * FROM (VALUES (1)) AS valueslist) AS v(a))"},
    {"(with c as (select 1 as x) select x from c)", "(WITH c AS (SELECT 1 AS x)SELECT x FROM c)"},
    {"(select count(*) from t group by all)", "(SELECT count_star() FROM t GROUP BY ALL)"},
    // Spellings the tree keeps for DuckDB: a unary plus, `^` apart from pow(), `~` as SIMILAR
    // TO, an interval's count written as a number, another name of a function, POSITION(a IN
    // b) apart from instr and strpos, a slice's open end, a type named with its schema.
    {"+a", "+(a)"},
    {"-+a", "-(+(a))"},
    {"a ^ 2", "(a ^ 2)"},
    {"pow(a, 2)", "pow(a, 2)"},
    {"s ~ 'x'", "regexp_full_match(s, 'x')"},
    {"s !~ 'x'", "(NOT regexp_full_match(s, 'x'))"},
    {"interval 1 day", "to_days(CAST(trunc(CAST(1 AS DOUBLE)) AS INTEGER))"},
    {"interval 2 hour + '2020-01-01'::timestamptz",
     R"((to_hours(CAST(trunc(CAST(2 AS DOUBLE)) AS BIGINT)) + CAST('2020-01-01' AS "TIMESTAMP WITH TIME ZONE")))"},
    {"ceiling(b)", "ceiling(b)"},
    {"substr(s, 1)", "substr(s, 1)"},
    {"datepart('day', d)", "datepart('day', d)"},
    {"group_concat(s, ',')", "group_concat(s, ',')"},
    {"group_concat(s order by s desc)", "group_concat(s ORDER BY s DESC)"},
    {"strpos(s, 'h')", "strpos(s, 'h')"},
    {"instr(s, 'h')", "instr(s, 'h')"},
    {"position('h' in s)", R"(main."position"(s, 'h'))"},
    {"l[1:-:2]", "l[1:-:2]"},
    {"s::main.u", R"(CAST(s AS main."u"))"},
    {"cast(s as main.u[])", R"(CAST(s AS main."u"[]))"},
    {"[x + i for x, i in l]", "main.list_apply(l, (lambda x, i: (x + i)))"},
    {"percentile_cont([0.2, 0.5]) within group (order by b)",
     "quantile_cont(main.list_value(0.2, 0.5) ORDER BY b)"},
    {"percentile_disc(0.5) within group (order by b desc nulls last) filter (where a > 1)",
     "quantile_disc(0.5 ORDER BY b DESC NULLS LAST) FILTER (WHERE (a > 1))"},
    {"mode() within group (order by b desc)", R"("mode"() WITHIN GROUP ( ORDER BY b DESC))"},
    {"a collate noaccent.nocase", R"(a COLLATE "noaccent.nocase")"},
    {"json '{}'", R"(CAST('{}' AS "json"))"},
    {"JSON '{}'", R"(CAST('{}' AS "JSON"))"},
};

// Many forms are printed as what they mean, not as written. `b < all(select 1)` becomes a negated
// ANY with the opposite comparison, `(NOT (b >= ANY(SELECT 1)))`. `count(*)` prints as
// count_star() when it is a plain aggregate and as count() when it has a window. A frame equal to
// the default is dropped, so `range between unbounded preceding and current row` leaves only the
// ORDER BY, while `rows unbounded preceding` is written out in full.
TEST(DuckDbText, EachFormIsNamedAsDuckDbNamesIt) {
  // Numbers are printed by value and not by spelling: 1.5e3 gives 1500.0, 007 gives 7 and 1_000
  // gives 1000, while 1e21 keeps an exponent. An integer as large as 2 to the power 128 is printed
  // as a floating-point number, 3.402823669209385e+38.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    // The item must be parsed as DuckDB, since forms such as `^@`, `//` and `lambda x:` belong to
    // that dialect, and since some rows need the tree to keep the spelling: substr(s, 1) must not
    // come back as substring, nor ceiling(b) as ceil. No schema is involved; a, b, l, s and j are
    // only names, and the text follows from the syntax alone.
    auto parsed =
        quilm_sql::parse_one(std::string("select ") + c.item + " from t", DialectType::DuckDB);
    // A row that does not parse ends the test there, before the result is dereferenced, so the
    // rows after it are not tried. A wrong name only marks its own row as failed.
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    // This is a reference into the parsed tree, which has to outlive it.
    const qe::Expression& item = parsed->as<qe::Select>().expressions.front();
    EXPECT_EQ(quilm_sql::analysis::duckdb_expression_text(item).value_or("<none>"), c.duckdb_name);
  }
}

// A window named in the query's WINDOW clause is printed as its definition: `OVER w` as w's
// definition, itself extending a window; `OVER (w ...)` with w's own clauses where it has none.
// `OVER w` and `OVER (w)` read alike, and differ where w extends a window with clauses of its
// own: that item goes without a name, as does one naming no window of its query.
const Case kNamedWindows[] = {
    {"select sum(b) over w from t window w as (partition by a order by b)",
     "sum(b) OVER (PARTITION BY a ORDER BY b)"},
    {"select sum(b) over W + 1 from t window w as (order by b desc)",
     "(sum(b) OVER (ORDER BY b DESC) + 1)"},
    {"select count(*) over (w order by b rows 2 preceding) from t window w as (partition by a)",
     "count() OVER (PARTITION BY a ORDER BY b ROWS BETWEEN 2 PRECEDING AND CURRENT ROW)"},
    {"select sum(b) over (w partition by b) from t window w as (order by a)",
     "sum(b) OVER (PARTITION BY b ORDER BY a)"},
    {"select rank() over w2 from t window w as (partition by a), w2 as (w order by b)",
     "<none>"},
    {"select sum(b) over (w2 rows 2 preceding) from t window w as (partition by a), "
     "w2 as (w order by b)",
     "sum(b) OVER (ORDER BY b ROWS BETWEEN 2 PRECEDING AND CURRENT ROW)"},
    {"select sum(b) over w2 from t window w as (), w2 as (w order by b)",
     "sum(b) OVER (ORDER BY b)"},
    {"select sum(b) over w3 from t window w as (partition by a), w2 as (w order by b), "
     "w3 as (w2)",
     "<none>"},
    {"select sum(b) over w3 from t window w2 as (order by b), w3 as (w2 partition by a)",
     "<none>"},
    {"select sum(b) over v from t window w as (partition by a)", "<none>"},
};

// Follows a reference one step only. With w as (partition by a) and w2 as (w order by b), `over
// (w2 rows 2 preceding)` prints w2's own ORDER BY and the item's frame, and the PARTITION BY of w
// does not appear; `over w2` gets no name. If w is empty, w2 adds to nothing and `over w2` prints
// as `OVER (ORDER BY b)`. Window names match in any case, so `over W` finds w.
TEST(DuckDbText, NamedWindowsArePrintedAsTheirDefinitions) {
  for (const Case& c : kNamedWindows) {
    SCOPED_TRACE(c.item);
    auto parsed = quilm_sql::parse_one(c.item, DialectType::DuckDB);
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    // Works on the whole statement, because the definitions are in the WINDOW clause and printing
    // the item alone could not reach them. It changes the tree: an item it can name becomes an
    // Alias holding that name, so it has to run before the item is read.
    quilm_sql::analysis::read_output_names(*parsed, DialectType::DuckDB);
    // Taken after the call above, so that it refers to the item as the call left it.
    const qe::Expression& item = parsed->as<qe::Select>().expressions.front();
    EXPECT_EQ(item.is(qe::Kind::Alias) ? item.as<qe::Alias>().alias.name : "<none>",
              c.duckdb_name);
  }
}

}  // namespace
}  // namespace duckdb_text_test
