// `tovek column upstream` over dialect forms whose reading decides which column a value comes
// from: a JSON arrow inside a call's arguments, SQL Server's xml methods on a column, colon paths
// after a qualified call or parentheses, ClickHouse's CAST with the type written as a string,
// and DuckDB's `//`, trailing commas in star modifiers, the names of a struct literal's fields,
// EXPORT_STATE and ordered calls.
// Each case is pinned to its JSON on a small manifest: a source db.raw.t documents the columns
// and one model reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace {

struct FormCase {
  const char* name;
  const char* adapter;
  std::vector<std::string> source_columns;  // of db.raw.t
  const char* sql;                          // the model m, over db.raw.t
  const char* json;                         // standard output without its final line feed
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

std::string upstream_of_m(const FormCase& c) {
  const Source t{"raw", "t", c.source_columns, std::nullopt, std::string("raw"), std::string("db")};
  const Model m{"m", c.sql, {t.id()}, {}};
  TempProject p(std::string("forms_") + c.name, cl_test::manifest_json({m}, {t}, c.adapter));
  RunResult r = run_tovek({"column", "upstream", "m", "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class DialectFormAnswers : public ::testing::TestWithParam<FormCase> {};

TEST_P(DialectFormAnswers, PinnedJson) {
  const FormCase& c = GetParam();
  EXPECT_EQ(upstream_of_m(c), c.json) << c.name;
}

const FormCase kFormCases[] = {
    // `col -> 'k'` in a call's arguments is a JSON access of col, not a lambda over a parameter
    // named col, in every dialect whose `->` is the JSON operator.
    {"postgres_json_arrow_in_call_arguments",
     "postgres",
     {"body", "k"},
     "select nullif(body->'a'->>'x', '') as a, left(body -> 'k', 3) as b, "
     "concat(body->'a', k) as c, replace(body->>'a', 'x', 'y') as d, "
     "date_trunc('day', (body->>'ts')::timestamp) as e, jsonb_typeof(body->'k') as f, "
     "my_fn(body->'k') as g, (body)->'a' as h from db.raw.t",
     R"j([{"model":"m","traced_columns":8,"total_columns":8,"columns":[{"column":"a","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"b","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"c","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"},{"table":"db.raw.t","column":"k"}]},{"column":"d","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"e","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"f","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"g","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"h","transformation":"unknown","sources":[{"table":"db.raw.t","column":"body"}]}],"errors":[]}])j"},
    {"postgres_json_arrow_in_a_table_function",
     "postgres",
     {"body"},
     "select kv.key as kk, kv.value as vv from db.raw.t "
     "cross join lateral jsonb_each(body->'m') as kv",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"kk","transformation":"direct","sources":[{"table":"db.raw.t","column":"body"}]},{"column":"vv","transformation":"direct","sources":[{"table":"db.raw.t","column":"body"}]}],"errors":[]}])j"},
    {"redshift_json_arrow_in_call_arguments",
     "redshift",
     {"body"},
     "select nullif(body->'a', '') as a from db.raw.t",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"a","transformation":"expression","sources":[{"table":"db.raw.t","column":"body"}]}],"errors":[]}])j"},
    {"mysql_json_arrow_in_call_arguments",
     "mysql",
     {"doc"},
     "select nullif(doc->'$.a', '') as a from db.raw.t",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"a","transformation":"expression","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"},
    {"duckdb_json_arrow_in_call_arguments",
     "duckdb",
     {"j"},
     "select nullif(j->'a', '') as a, coalesce(j->'b', j->'c') as b from db.raw.t",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"expression","sources":[{"table":"db.raw.t","column":"j"}]},{"column":"b","transformation":"expression","sources":[{"table":"db.raw.t","column":"j"}]}],"errors":[]}])j"},
    // SQL Server's xml methods read the column they are called on, bare or qualified.
    {"sqlserver_xml_methods_on_a_column",
     "sqlserver",
     {"x", "k"},
     "select x.value('(/a)[1]', 'varchar(10)') as v, x.query('/a') as q, x.exist('/a') as e, "
     "t.x.value('(/b)[1]', 'int') as w, dbo.fn(k) as u from db.raw.t t",
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"e","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"u","transformation":"expression","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"w","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"},
    // `nodes` in FROM shreds the column into rows; their methods read that column, through a CTE
    // too.
    {"sqlserver_xml_nodes_of_a_column",
     "sqlserver",
     {"x", "k"},
     "with c as (select k, x from db.raw.t) select c.k, n.r.value('@id', 'int') as i, "
     "n.r.query('.') as q from c cross apply c.x.nodes('/r') as n(r)",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"i","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.t","column":"k"}]},{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"},
    {"fabric_xml_methods_on_a_column",
     "fabric",
     {"x"},
     "select t.x.query('/a') as q from db.raw.t as t",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"},
    // Colon paths after a schema-qualified call and after parentheses.
    {"snowflake_colon_paths_after_calls_and_parentheses",
     "snowflake",
     {"a"},
     "select sch.f(a):b as p, db.sch.f(a):b[0]:c as q, (a):b as r, "
     "(parse_json(a)):b::string as s from db.raw.t",
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"q","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"r","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"s","transformation":"cast","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"databricks_colon_path_after_parentheses",
     "databricks",
     {"a"},
     "select (a):b as r from db.raw.t",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"r","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    // CAST(x, 'T') casts x.
    {"clickhouse_cast_to_a_type_written_as_text",
     "clickhouse",
     {"ts", "n"},
     "select CAST(ts, 'DateTime') as c, CAST(n, 'Nullable(String)') as d from db.raw.t",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"c","transformation":"cast","sources":[{"table":"db.raw.t","column":"ts"}]},{"column":"d","transformation":"cast","sources":[{"table":"db.raw.t","column":"n"}]}],"errors":[]}])j"},
    // DuckDB's integer division `//` is an operator of its operands, as `/` is.
    {"duckdb_integer_division",
     "duckdb",
     {"order_id", "amount", "shop"},
     "select order_id // 100 as bucket, amount // order_id * 2 as ratio from db.raw.t",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"bucket","transformation":"unknown","sources":[{"table":"db.raw.t","column":"order_id"}]},{"column":"ratio","transformation":"expression","sources":[{"table":"db.raw.t","column":"amount"},{"table":"db.raw.t","column":"order_id"}]}],"errors":[]}])j"},
    // A trailing comma in DuckDB's star modifiers changes nothing of what they keep or make.
    {"duckdb_star_replace_trailing_comma",
     "duckdb",
     {"order_id", "amount", "shop"},
     "select * replace (amount * 2 as amount,) from db.raw.t",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"amount","transformation":"expression","sources":[{"table":"db.raw.t","column":"amount"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.t","column":"order_id"}]},{"column":"shop","transformation":"direct","sources":[{"table":"db.raw.t","column":"shop"}]}],"errors":[]}])j"},
    {"duckdb_star_exclude_trailing_comma",
     "duckdb",
     {"order_id", "amount", "shop"},
     "select * exclude (shop,) from db.raw.t",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.t","column":"amount"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.t","column":"order_id"}]}],"errors":[]}])j"},
    // A name before the colon of DuckDB's struct literal is a field's name, quoted or not, a
    // keyword or a column's name: only the values are read. Under MAP the keys are values too.
    {"duckdb_struct_literal_names_its_fields",
     "duckdb",
     {"order_id", "amount", "shop"},
     "select {order_id: shop, \"Amount\": amount,} as s, {type: shop}.type as v, "
     "map {order_id: shop} as mm, {x: shop} from db.raw.t",
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"main.struct_pack(x := shop)","transformation":"unknown","sources":[{"table":"db.raw.t","column":"shop"}]},{"column":"mm","transformation":"unknown","sources":[{"table":"db.raw.t","column":"order_id"},{"table":"db.raw.t","column":"shop"}]},{"column":"s","transformation":"unknown","sources":[{"table":"db.raw.t","column":"amount"},{"table":"db.raw.t","column":"shop"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"shop"}]}],"errors":[]}])j"},
    // An aggregate's exported state and an ordered call read what the call reads.
    {"duckdb_export_state_and_ordered_call",
     "duckdb",
     {"order_id", "amount", "shop"},
     "select shop, finalize(sum(amount) export_state) as total, "
     "fill(amount order by order_id) over () as filled from db.raw.t group by shop",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"filled","transformation":"unknown","sources":[{"table":"db.raw.t","column":"amount"}]},{"column":"shop","transformation":"direct","sources":[{"table":"db.raw.t","column":"shop"}]},{"column":"total","transformation":"expression","sources":[{"table":"db.raw.t","column":"amount"}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Forms, DialectFormAnswers, ::testing::ValuesIn(kFormCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
