// `tovek column upstream` of Snowflake's positional columns, `$n` and `t.$n`, of a staged file or
// any relation: the relation's column at that position where its columns are known (a YAML's
// list, a CTE's or a model's select list), else the column `$n` of the relation as written;
// never a literal. Each shape is pinned to its JSON.
#include <gtest/gtest.h>

#include <vector>

#include "pinned_upstream.h"

using cl_test::PinnedShape;
using cl_test::raw;

namespace positional_column_answers_test {

// Shared by each row below as its `dialects`, over which expect_pinned loops: the string is both
// the adapter written into the manifest and the end of the project folder's name. An empty list
// would run the loop no times, so a shape would pass with nothing compared. It must stay above the
// table, since constants of one file are initialised in the order they are declared.
const std::vector<const char*> kSnowflake{"snowflake"};

// Positions count across the whole FROM clause, in select list order. In
// `cte_then_a_relation_of_unknown_columns`, c gives b then a, so `$1` is b, and `$4` is 4 - 2 =
// `$2` of db.raw.more. The last row has no width for its first relation, so `$2` becomes an error
// and only one of two columns is traced. The JSON lists columns by name, not as selected: z, y
// comes out as y, z. Dependencies come from finding db.raw.<name> or db.s.<name> in the SQL, so a
// row must spell these in full and put `up` before the `m` that reads it; the last model is the
// one asked for.
const PinnedShape kPositional[] = {
    {"relation_of_unknown_columns", kSnowflake, {raw("lines", {})},
     {{"m", "select nullif(trim(substr($1, 1, 4)), '') as code from db.raw.lines"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"code","transformation":"expression","sources":[{"table":"db.raw.lines","column":"$1"}]}],"errors":[]}])j"},
    {"relation_of_known_columns", kSnowflake, {raw("lines", {"a", "b", "c"})},
     {{"m", "select $2 as code, t.$3 as x from db.raw.lines t where $1 > 0"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"code","transformation":"direct","sources":[{"table":"db.raw.lines","column":"b"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.lines","column":"c"}]}],"errors":[]}])j"},
    {"staged_file", kSnowflake, {raw("lines", {})},
     {{"m", "select $1 as code, t.$2:x::int as y from @db.raw.stg/path (file_format => 'ff') t"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"code","transformation":"direct","sources":[{"table":"@db.raw.stg/path","column":"$1"}]},{"column":"y","transformation":"cast","sources":[{"table":"@db.raw.stg/path","column":"$2"}]}],"errors":[]}])j"},
    {"cte_then_a_relation_of_unknown_columns", kSnowflake, {raw("lines", {"a", "b", "c"}), raw("more", {})},
     {{"m", "with c as (select b, a from db.raw.lines) select $1 as k, $4 as z from c, db.raw.more"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.lines","column":"b"}]},{"column":"z","transformation":"direct","sources":[{"table":"db.raw.more","column":"$2"}]}],"errors":[]}])j"},
    {"star_over_unknown_columns", kSnowflake, {raw("lines", {})},
     {{"m", "with c as (select * from db.raw.lines) select $2 as k from c"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.lines","column":"$2"}]}],"errors":[]}])j"},
    {"inside_a_cte_body", kSnowflake, {raw("lines", {"a", "b", "c"})},
     {{"m", "with c as (select $3 as z, $1 as y from db.raw.lines) select z, y from c"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"y","transformation":"direct","sources":[{"table":"db.raw.lines","column":"a"}]},{"column":"z","transformation":"direct","sources":[{"table":"db.raw.lines","column":"c"}]}],"errors":[]}])j"},
    {"derived_table_without_alias", kSnowflake, {raw("lines", {"a", "b", "c"})},
     {{"m", "select $2 as k from (select a, b from db.raw.lines)"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.lines","column":"b"}]}],"errors":[]}])j"},
    {"upstream_model", kSnowflake, {raw("lines", {})},
     {{"up", "select a, b from db.raw.lines"}, {"m", "select $2 as v, $1 as u from db.s.up"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"u","transformation":"direct","sources":[{"table":"db.raw.lines","column":"a","model_path":[["up","a","direct"]]}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.lines","column":"b","model_path":[["up","b","direct"]]}]}],"errors":[]}])j"},
    // $1 is the first relation's; $2 may be either's.
    {"first_column_beside_unknown_relations", kSnowflake, {raw("lines", {}), raw("more", {})},
     {{"m", "select $2 as k, $1 as f from db.raw.lines, db.raw.more"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"f","transformation":"direct","sources":[{"table":"db.raw.lines","column":"$1"}]}],"errors":[{"kind":"column_not_found","what":"column 'k': Invalid input: Ambiguous column: $2 appears in multiple sources: lines, more"}]}])j"},
};
// Each row's name becomes the test's suffix, so names must be unique and hold only letters, digits
// and underscores, as GoogleTest requires. The name also goes into the project folder:
// `staged_file` runs in `positional_staged_file_snowflake`. Output is compared as a whole string,
// so a change in key order or spacing fails too; standard error is only shown on a mismatch.
PINNED_SHAPE_SUITE(SnowflakePositionalColumns, "positional", kPositional);

}  // namespace positional_column_answers_test
