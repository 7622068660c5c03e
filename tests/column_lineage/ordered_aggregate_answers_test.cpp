// `tovek column upstream` of aggregates written with WITHIN GROUP: for an aggregate that
// collects its argument's values (LISTAGG, ARRAY_AGG, STRING_AGG), WITHIN GROUP only orders what
// it collects, as the aggregate's own ORDER BY does, and adds no source, windowed or not; an
// ordered-set aggregate (PERCENTILE_CONT, PERCENTILE_DISC, MODE) takes its value from the
// column WITHIN GROUP orders. Each shape is pinned to its JSON in every dialect that writes it.
#include <gtest/gtest.h>

#include <vector>

#include "pinned_upstream.h"

using cl_test::PinnedShape;
using cl_test::raw;

namespace ordered_aggregate_answers_test {

// Shared by the plain, the DISTINCT and the through-a-CTE shapes, so a dialect added here has to
// give the same JSON for all three queries. Databricks and Spark are in kStringAgg too and are
// pinned under both spellings.
const std::vector<const char*> kListAgg{"snowflake", "redshift", "oracle", "trino",
                                        "athena", "databricks", "spark", "exasol"};
// A subset of kListAgg, used where OVER follows WITHIN GROUP. The window does add a source: with
// partition by g, k reads g and nm, while y, which only orders, stays out.
const std::vector<const char*> kListAggWindow{"snowflake", "redshift", "oracle"};
// One of its shapes writes both array_agg and arrayagg in a single query, so a dialect listed here
// must read the two spellings as the same kind of aggregate.
const std::vector<const char*> kArrayAgg{"snowflake"};
// The query is the LISTAGG one with the function's name changed, and its expected JSON is the
// same: k comes from nm alone.
const std::vector<const char*> kStringAgg{"sqlserver", "fabric", "databricks", "spark"};
// A dialect belongs here only if it takes both PERCENTILE_CONT and PERCENTILE_DISC as grouped
// aggregates, since one query uses the two. SQL Server requires OVER after them, so it is listed
// only for the windowed shape.
const std::vector<const char*> kPercentile{"postgres", "snowflake", "redshift", "duckdb", "oracle",
                                           "databricks", "spark", "exasol", "teradata"};
// Not a subset of kPercentile, unlike the LISTAGG pair. Here both clauses give sources: k reads g
// from the partition and y from WITHIN GROUP.
const std::vector<const char*> kPercentileWindow{"sqlserver", "snowflake", "redshift", "oracle"};
// mode() has no argument, so y can reach k only through WITHIN GROUP; a rule that dropped every
// WITHIN GROUP column would leave k with no source.
const std::vector<const char*> kMode{"postgres", "duckdb"};

// Each row gives a name, its dialects, the source table, the models and one JSON text shared by
// all those dialects. The JSON lists columns by name, not in select order: g, k, d comes out as d,
// g, k. It sits in a raw string, where an added space or line break would become part of the
// expected text. In most rows tbl declares g, nm and y, so a column wrongly read or missed shows
// up by name; the row with an empty column list expects g and nm to be traced from the SQL alone.
// Through the CTE, sources still name db.raw.tbl, not c.
const PinnedShape kWithinGroup[] = {
    {"listagg", kListAgg, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, listagg(nm, ',') within group (order by y) as k from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"listagg_distinct_over_undocumented", kListAgg, {raw("tbl", {})},
     {{"m", "select g, listagg(distinct nm, ',') within group (order by y desc) as k from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"listagg_windowed", kListAggWindow, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, listagg(nm, ',') within group (order by y) over (partition by g) as k from db.raw.tbl"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"g"},{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"array_agg", kArrayAgg, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, array_agg(nm) within group (order by y) as k, arrayagg(distinct nm) within group (order by y) as d from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"d","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]},{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"array_agg_windowed", kArrayAgg, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, array_agg(nm) within group (order by y) over (partition by g) as k from db.raw.tbl"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"g"},{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"string_agg", kStringAgg, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, string_agg(nm, ',') within group (order by y) as k from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    {"through_a_cte", kListAgg, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "with c as (select g, nm, y from db.raw.tbl) select g, listagg(nm, ',') within group (order by y) as k from c group by g"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"nm"}]}],"errors":[]}])j"},
    // An ordered-set aggregate's value is its WITHIN GROUP column.
    {"percentile_cont_keeps_its_column", kPercentile, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, percentile_cont(0.5) within group (order by y) as k, percentile_disc(0.9) within group (order by y) as d from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"d","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"y"}]},{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"y"}]}],"errors":[]}])j"},
    {"percentile_windowed", kPercentileWindow, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, percentile_cont(0.5) within group (order by y) over (partition by g) as k from db.raw.tbl"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"g"},{"table":"db.raw.tbl","column":"y"}]}],"errors":[]}])j"},
    {"mode", kMode, {raw("tbl", {"g", "nm", "y"})},
     {{"m", "select g, mode() within group (order by y) as k from db.raw.tbl group by g"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.tbl","column":"g"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.tbl","column":"y"}]}],"errors":[]}])j"},
};
// Runs both kinds of shape, whatever the suite's name suggests: those where the ordering column
// must be absent from k's sources and those where it must be present. Keep the two together, as a
// change that satisfies one kind can easily break the other.
PINNED_SHAPE_SUITE(WithinGroupOrdersOnly, "within_group", kWithinGroup);

}  // namespace ordered_aggregate_answers_test
