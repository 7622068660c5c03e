// What `tovek column upstream` says of a model whose output columns it cannot tell, pinned to
// its JSON on small manifests: the star over a table function named as the call, SQL that does
// not parse reported with the engine's position whatever the YAML documents, and the other
// reasons (no query, a star over a CTE of untold columns, items without a name, an empty select
// list) said as such.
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

// Named, not anonymous: the folder's test files compile as one unit.
namespace inference_messages_test {

const Source kRawT{"raw", "t", {"a", "b"}, std::nullopt, std::string("raw"), std::string("db")};

struct MessageCase {
  const char* name;
  const char* adapter;
  const char* sql;
  std::vector<std::string> yaml_columns;
  std::string json;  // standard output without its final line feed
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

std::string inference_failed(const std::string& why, const std::string& hint) {
  return R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":")j" +
         why + R"j(","hint":")j" + hint + R"j("}]}])j";
}

std::string star_over_calls(const std::string& calls) {
  return inference_failed(
      "SELECT * reads the output of " + calls + ", whose columns tovek cannot list",
      "Document the model's columns in its YAML, or select the columns of " + calls + " by name");
}

std::string parse_failed(const std::string& why, int total) {
  return R"j([{"model":"m","traced_columns":0,"total_columns":)j" + std::to_string(total) +
         R"j(,"columns":[],"errors":[{"kind":"parse_failure","what":"failed to parse SQL for 'm'","why":")j" +
         why +
         R"j(","hint":"Check the SQL with `tovek debug parse-sql`; ensure the correct --dialect is set"}]}])j";
}

const char kDocumentModel[] = "Document the model's columns in its YAML to let tovek trace them";
const char kValuesColumns[] =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"col0","transformation":"unknown","sources":[{"table":"","column":"col0"}]},{"column":"col1","transformation":"unknown","sources":[{"table":"","column":"col1"}]}],"errors":[]}])j";

std::string not_a_query(const std::string& kind) {
  return inference_failed("the compiled SQL is a statement of kind '" + kind +
                              "', not a query whose output names columns",
                          kDocumentModel);
}

const MessageCase kMessageCases[] = {
    // A star over a relation no YAML documents, the form the table function messages follow.
    {"star_over_an_undocumented_relation", "duckdb", "select * from db.raw.u", {},
     inference_failed("SELECT * reads 'db.raw.u', whose columns no YAML documents and no SQL tells",
                      "Document the columns of 'db.raw.u' in YAML to let tovek list them")},
    // A call reading stored data is named as the lineage names the relation it reads.
    {"read_parquet_duckdb", "duckdb", "select * from read_parquet('x.parquet')", {},
     star_over_calls("read_parquet('x.parquet')")},
    {"read_csv_auto_with_an_option_duckdb", "duckdb",
     "select f.* from read_csv_auto('x.csv', header=true) as f", {},
     star_over_calls("read_csv_auto('x.csv', header=true)")},
    // A generator of the table of table functions names its columns: literals, of no table.
    {"range_duckdb", "duckdb", "select * from range(1, 3)", {},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"range","transformation":"direct","sources":[{"table":"","column":"range"}]}],"errors":[]}])j"},
    {"regexp_matches_aliased_postgres", "postgres",
     "select g.* from regexp_matches('a1', '[0-9]') as g", {},
     star_over_calls("regexp_matches(...)")},
    {"unnest_postgres", "postgres", "select * from unnest(array[1, 2])", {},
     star_over_calls("unnest(...)")},
    {"unnest_bigquery", "bigquery", "select * from unnest([1, 2]) as n", {},
     star_over_calls("unnest(...)")},
    {"unnest_duckdb", "duckdb", "select * from unnest([1, 2])", {}, star_over_calls("unnest(...)")},
    // The star reads only the flatten, whose six columns come from its input.
    {"lateral_flatten_snowflake", "snowflake",
     "select f.* from db.raw.t, lateral flatten(input => t.a) f", {},
     R"j([{"model":"m","traced_columns":6,"total_columns":6,"columns":[{"column":"index","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"path","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"seq","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"this","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"table_flatten_snowflake", "snowflake",
     "select * from table(flatten(input => parse_json('[1]')))", {},
     R"j([{"model":"m","traced_columns":6,"total_columns":6,"columns":[{"column":"index","transformation":"direct","sources":[{"table":"","column":"index"}]},{"column":"key","transformation":"direct","sources":[{"table":"","column":"key"}]},{"column":"path","transformation":"direct","sources":[{"table":"","column":"path"}]},{"column":"seq","transformation":"direct","sources":[{"table":"","column":"seq"}]},{"column":"this","transformation":"direct","sources":[{"table":"","column":"this"}]},{"column":"value","transformation":"direct","sources":[{"table":"","column":"value"}]}],"errors":[]}])j"},
    // XMLTABLE's COLUMNS list tells its columns: the star is spelled out, no message.
    {"xmltable_postgres", "postgres",
     "select y.* from db.raw.t x, xmltable('/a' passing x.a columns c text path 'c') y", {},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"c","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"user_function_sqlserver", "sqlserver", "select * from split_parts(@j)", {},
     star_over_calls("split_parts(...)")},
    {"explode_databricks", "databricks", "select * from explode(array(1, 2))", {},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"col","transformation":"direct","sources":[{"table":"","column":"col"}]}],"errors":[]}])j"},
    // generate_series names its columns: only the relation keeps the star from being spelled out.
    {"relation_and_table_function_duckdb", "duckdb",
     "select * from db.raw.u, generate_series(1, 2)", {},
     inference_failed(
         "SELECT * reads 'db.raw.u', whose columns no YAML documents and no SQL tells",
         "Document the columns of 'db.raw.u' in YAML to let tovek list them")},
    // SQL that does not parse, with YAML columns or without.
    {"parse_failure_without_yaml_duckdb", "duckdb", "select a from\nfrom where", {},
     parse_failed("Parse error at line 2, column 5: Expected table name or subquery, got From",
                  0)},
    {"parse_failure_with_yaml_duckdb", "duckdb", "select a from\nfrom where", {"a", "b"},
     parse_failed("Parse error at line 2, column 5: Expected table name or subquery, got From",
                  2)},
    {"tokenization_failure_snowflake", "snowflake", "select 'abc", {},
     parse_failed("Tokenization error at line 1, column 12: Unterminated string", 0)},
    // A model whose compiled SQL lost its first line to a comment.
    {"parse_failure_with_yaml_bigquery", "bigquery",
     "\n    v.n as n,\n    v.t as t\nfrom db.raw.t cross join unnest(t.a) as v #}", {"n", "t"},
     parse_failed("Parse error at line 2, column 14: Invalid expression / Unexpected token", 2)},
    // Parsed, but no query names the output.
    {"create_table_duckdb", "duckdb", "create table x (a int)", {}, not_a_query("create_table")},
    {"insert_postgres", "postgres", "insert into x select a from db.raw.t", {},
     not_a_query("insert")},
    // Where the dialect's names of a VALUES list's columns are not known, nothing names them.
    {"values_trino", "trino", "values (1, 2)", {}, not_a_query("values")},
    // A star over a CTE whose star over a VALUES list stays: both stand unspelled.
    {"star_over_an_untold_cte_trino", "trino",
     "with v as (select * from (values (1, 2)) as x) select * from v", {},
     inference_failed("SELECT * reads 'v', 'x', whose columns tovek could not tell from the SQL",
                      kDocumentModel)},
    // DuckDB names them col0, col1, ...: values of no table.
    {"values_duckdb", "duckdb", "values (1, 2)", {}, kValuesColumns},
    {"star_over_values_duckdb", "duckdb",
     "with v as (select * from (values (1, 2)) as x) select * from v", {}, kValuesColumns},
    {"items_without_a_name_snowflake", "snowflake", "select a + 1, 2 * b from db.raw.t", {},
     inference_failed(
         "tovek can give no name to the query's output items at these positions: 1, 2",
         "Give those items an alias, or document the model's columns in its YAML")},
    {"empty_select_list_postgres", "postgres", "select from db.raw.t", {},
     R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"the query's select list is empty: it outputs no column"}]}])j"},
};

class InferenceMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(InferenceMessages, PinnedJson) {
  const MessageCase& c = GetParam();
  Model m{"m", std::string(c.sql), {kRawT.id()}, c.yaml_columns};
  m.database = "db";
  m.schema = "s";
  TempProject p(std::string("messages_") + c.name, cl_test::manifest_json({m}, {kRawT}, c.adapter));
  RunResult r = run_tovek({"column", "upstream", "m", "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Models, InferenceMessages, ::testing::ValuesIn(kMessageCases),
    [](const ::testing::TestParamInfo<MessageCase>& param) { return param.param.name; });

}  // namespace inference_messages_test
