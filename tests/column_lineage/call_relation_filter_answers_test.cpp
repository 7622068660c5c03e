// `tovek column upstream` of two rules that hold in every dialect: a relation written as a
// call's text (a table function of literals the table of them does not hold, or a call a project
// left unrendered, `from source('raw', 'x')`) is that relation as written, its columns read from
// it; and an aggregate's FILTER (WHERE c) is a source of its value, as count_if's condition is.
// Each shape is pinned to its JSON in every dialect listed for it, which all answer alike.
#include <gtest/gtest.h>

#include <vector>

#include "pinned_upstream.h"

using cl_test::PinnedShape;
using cl_test::raw;

namespace call_relation_filter_answers_test {

const std::vector<const char*> kEveryDialect{"postgres", "snowflake", "duckdb", "bigquery",
                                             "databricks", "trino", "redshift", "sqlite"};
// The dialects that write an aggregate's FILTER (WHERE ...), and count_if.
const std::vector<const char*> kFilter{"postgres", "duckdb", "sqlite", "trino", "databricks",
                                       "spark"};
const std::vector<const char*> kCountIf{"duckdb", "snowflake", "databricks", "spark", "trino",
                                        "bigquery"};

const PinnedShape kCallRelations[] = {
    {"unrendered_source_call", kEveryDialect, {raw("t", {"id", "k"})},
     {{"m", "select id, name from source('raw', 'x')"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"source('raw', 'x')","column":"id"}]},{"column":"name","transformation":"direct","sources":[{"table":"source('raw', 'x')","column":"name"}]}],"errors":[]}])j"},
    {"unrendered_source_call_beside_a_relation", kEveryDialect, {raw("t", {"id", "k"})},
     {{"m", "select s.id, s.name, t.k from source('raw', 'x') s join db.raw.t on t.id = s.id"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"source('raw', 'x')","column":"id"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"name","transformation":"direct","sources":[{"table":"source('raw', 'x')","column":"name"}]}],"errors":[]}])j"},
    {"table_function_of_literals", kEveryDialect, {raw("t", {"id", "k"})},
     {{"m", "select f.id from my_fn('a', 2) f"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"my_fn('a', 2)","column":"id"}]}],"errors":[]}])j"},
};
PINNED_SHAPE_SUITE(RelationWrittenAsACall, "call_relation", kCallRelations);

const PinnedShape kFilters[] = {
    {"filter_of_aggregates", kFilter, {raw("t", {})},
     {{"m", "select k, count(*) filter (where c > 1) as n, sum(v) filter (where d) as s from db.raw.t group by k"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"n","transformation":"aggregation","sources":[{"table":"db.raw.t","column":"c"}]},{"column":"s","transformation":"aggregation","sources":[{"table":"db.raw.t","column":"d"},{"table":"db.raw.t","column":"v"}]}],"errors":[]}])j"},
    {"filter_of_a_windowed_aggregate", kFilter, {raw("t", {})},
     {{"m", "select k, sum(v) filter (where d > 0) over (partition by k) as s from db.raw.t"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"s","transformation":"unknown","sources":[{"table":"db.raw.t","column":"d"},{"table":"db.raw.t","column":"k"},{"table":"db.raw.t","column":"v"}]}],"errors":[]}])j"},
    {"count_if", kCountIf, {raw("t", {})},
     {{"m", "select k, count_if(c > 1) as n from db.raw.t group by k"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"n","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c"}]}],"errors":[]}])j"},
};
PINNED_SHAPE_SUITE(FilterConditionIsASource, "filter_condition", kFilters);

}  // namespace call_relation_filter_answers_test
