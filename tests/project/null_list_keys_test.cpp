// A list key of a schema YAML file written with no value, in sql mode, as `tovek graph` shows
// the project: a key of tests or of columns with no value reads as no entries (as dbt reads it),
// and the file's other records (descriptions, columns, tests, sources) stay; a value of another
// kind, and a null where dbt wants any other list, still cost the file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "project_test_util.h"

using cli_test::RunResult;
using cli_test::run_tovek;
using tovek_core::project::TempDir;

// Named, not anonymous: the folder's test files compile as one unit.
namespace null_list_keys_test {

// The props file, with a slot (`{name}`) at each place a case writes its key. The slots
// `source_tables`, `model_columns` and `table_columns` hold, unless a case writes them, the
// records the inner slots sit in.
constexpr const char* kProps =
    "version: 2\n"
    "sources:\n"
    "  - name: raw\n"
    "{source_tests}"
    "{source_tables}"
    "models:\n"
    "  - name: orders\n"
    "    description: one row per order\n"
    "{model_tests}"
    "{model_columns}"
    "  - name: customers\n"
    "    description: one row per customer\n";

const std::map<std::string, std::string> kDefaultSlots = {
    {"source_tests", ""},
    {"source_tables", "    tables:\n      - name: orders\n{table_tests}{table_columns}"},
    {"table_tests", ""},
    {"table_columns", "        columns:\n          - name: id\n{source_column_tests}"},
    {"source_column_tests", ""},
    {"model_tests", ""},
    {"model_columns",
     "    columns:\n      - name: id\n{column_tests}      - name: amount\n"
     "        tests: [not_null]\n"},
    {"column_tests", ""},
};

std::string render(std::map<std::string, std::string> slots) {
  for (const auto& [name, text] : kDefaultSlots) slots.emplace(name, text);
  std::string out = kProps;
  // The default texts hold slots themselves, two deep: three rounds fill them.
  for (int round = 0; round < 3; ++round)
    for (const auto& [name, text] : slots) {
      std::string token = "{" + name + "}";
      for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at))
        out.replace(at, token.size(), text);
    }
  return out;
}

TempDir shop_project(const std::string& props) {
  TempDir p;
  p.write("dbt_project.yml", "name: shop\n");
  p.write("models/orders.sql", "select id, amount from {{ source('raw', 'orders') }}\n");
  p.write("models/customers.sql", "select id from {{ ref('orders') }}\n");
  p.write("models/props.yml", props);
  return p;
}

// The unique ids of the graph's test nodes, in output order.
std::vector<std::string> test_ids(const std::string& graph_json) {
  std::vector<std::string> out;
  const std::string key = R"("unique_id":"test.)";
  for (std::size_t at = graph_json.find(key); at != std::string::npos;
       at = graph_json.find(key, at + 1)) {
    std::size_t start = at + key.size() - 5;
    out.push_back(graph_json.substr(start, graph_json.find('"', start) - start));
  }
  return out;
}

enum class Form { Null, Absent, List };

struct ListKeyCase {
  const char* name;
  const char* slot;
  const char* key_line;  // the key, indented, with its colon
  const char* items;     // the list written under it
  std::vector<std::string> tests_without;  // with no value or no key
  std::vector<std::string> tests_with;     // with the list
};

const std::vector<std::string> kAmountTest = {"test.not_null.orders.amount"};

const ListKeyCase kListKeyCases[] = {
    {"model_tests", "model_tests", "    tests:",
     "      - dbt_utils.expression_is_true: {expression: \"id > 0\"}\n", kAmountTest,
     {"test.dbt_utils.expression_is_true.orders", "test.not_null.orders.amount"}},
    {"model_data_tests", "model_tests", "    data_tests:",
     "      - dbt_utils.expression_is_true: {expression: \"id > 0\"}\n", kAmountTest,
     {"test.dbt_utils.expression_is_true.orders", "test.not_null.orders.amount"}},
    {"model_columns", "model_columns", "    columns:",
     "      - name: amount\n        tests: [not_null]\n", {}, kAmountTest},
    {"column_tests", "column_tests", "        tests:", "          - unique\n", kAmountTest,
     {"test.not_null.orders.amount", "test.unique.orders.id"}},
    {"column_data_tests", "column_tests", "        data_tests:", "          - unique\n",
     kAmountTest, {"test.not_null.orders.amount", "test.unique.orders.id"}},
    // The graph draws no test of a source or of a source table: their keys are read nowhere.
    {"source_tests", "source_tests", "    tests:", "      - unique\n", kAmountTest, kAmountTest},
    {"source_table_tests", "table_tests", "        tests:",
     "          - dbt_utils.recency: {field: loaded_at}\n", kAmountTest, kAmountTest},
    {"source_table_data_tests", "table_tests", "        data_tests:",
     "          - dbt_utils.recency: {field: loaded_at}\n", kAmountTest, kAmountTest},
    {"source_table_columns", "table_columns", "        columns:",
     "          - name: id\n            tests: [not_null]\n", kAmountTest,
     {"test.not_null.orders.amount", "test.not_null.raw.orders.id"}},
    {"source_column_tests", "source_column_tests", "            tests:",
     "              - not_null\n", kAmountTest,
     {"test.not_null.orders.amount", "test.not_null.raw.orders.id"}},
    {"source_column_data_tests", "source_column_tests", "            data_tests:",
     "              - not_null\n", kAmountTest,
     {"test.not_null.orders.amount", "test.not_null.raw.orders.id"}},
};

void PrintTo(const ListKeyCase& c, std::ostream* os) { *os << c.name; }

class NullListKeys : public ::testing::TestWithParam<ListKeyCase> {};

TEST_P(NullListKeys, ReadAsNoEntriesAndKeepTheFile) {
  const ListKeyCase& c = GetParam();
  for (Form form : {Form::Null, Form::Absent, Form::List}) {
    std::string key;
    if (form == Form::Null) key = std::string(c.key_line) + "\n";
    if (form == Form::List) key = std::string(c.key_line) + "\n" + c.items;
    SCOPED_TRACE(form == Form::Null ? "null" : form == Form::Absent ? "absent" : "list");
    TempDir p = shop_project(render({{c.slot, key}}));
    RunResult graph = run_tovek({"graph", "-p", p.path().string(), "-o", "json", "--no-cache"});
    EXPECT_EQ(graph.code, 0) << graph.err;
    EXPECT_EQ(graph.err.find("could not parse"), std::string::npos) << graph.err;
    EXPECT_EQ(graph.err.find("unresolved source"), std::string::npos) << graph.err;
    EXPECT_NE(graph.out.find(
                  R"({"source":"source.raw.orders","target":"model.orders","edge_type":"source"})"),
              std::string::npos)
        << graph.out;
    EXPECT_EQ(test_ids(graph.out), form == Form::List ? c.tests_with : c.tests_without);
    // The description of the record after the key is still read.
    RunResult search = run_tovek(
        {"list", "-p", p.path().string(), "--search", "one row per customer", "-o", "plain",
         "--no-cache", "-q"});
    EXPECT_EQ(search.out, "model\tcustomers\n") << search.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SqlMode, NullListKeys, ::testing::ValuesIn(kListKeyCases),
    [](const ::testing::TestParamInfo<ListKeyCase>& param) { return param.param.name; });

// A value of another kind where a list is expected, and a null where dbt wants any other list,
// fail the whole file with the reader's located text.
struct FailingCase {
  const char* name;
  std::map<std::string, std::string> slots;
  std::string extra;  // appended to the file
  const char* error;
};

const FailingCase kFailingCases[] = {
    {"column_tests_number", {{"column_tests", "        tests: 5\n"}}, "",
     "models[0].columns[0].tests: invalid type: integer `5`, expected a sequence at line 13 "
     "column 16"},
    {"column_tests_text", {{"column_tests", "        tests: unique\n"}}, "",
     "models[0].columns[0].tests: invalid type: string \"unique\", expected a sequence at line "
     "13 column 16"},
    {"model_tests_mapping", {{"model_tests", "    tests: {unique: id}\n"}}, "",
     "models[0].tests: invalid type: map, expected a sequence at line 11 column 12"},
    {"model_columns_text", {{"model_columns", "    columns: id\n"}}, "",
     "models[0].columns: invalid type: string \"id\", expected a sequence at line 11 column 14"},
    {"source_table_columns_number", {{"table_columns", "        columns: 1\n"}}, "",
     "sources[0].tables[0].columns: invalid type: integer `1`, expected a sequence at line 6 "
     "column 18"},
    {"source_tables_null", {{"source_tables", "    tables:\n"}}, "",
     "sources[0].tables: invalid type: null, expected a sequence at line 4 column 12"},
    {"versions_null", {}, "  - name: versioned\n    versions:\n",
     "models[2].versions: invalid type: null, expected a sequence at line 18 column 14"},
    {"exposure_depends_on_null", {}, "exposures:\n  - name: e\n    depends_on:\n",
     "exposures[0].depends_on: invalid type: null, expected a sequence at line 19 column 16"},
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingListKeys : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingListKeys, FailTheFile) {
  const FailingCase& c = GetParam();
  TempDir p = shop_project(render(c.slots) + c.extra);
  RunResult graph = run_tovek({"graph", "-p", p.path().string(), "-o", "json", "--no-cache"});
  std::string props = (p.path() / "models" / "props.yml").string();
  EXPECT_NE(graph.err.find("Warning: could not parse " + props + ": " + c.error + "\n"),
            std::string::npos)
      << graph.err;
  EXPECT_EQ(test_ids(graph.out), std::vector<std::string>{}) << graph.out;
}

INSTANTIATE_TEST_SUITE_P(
    SqlMode, FailingListKeys, ::testing::ValuesIn(kFailingCases),
    [](const ::testing::TestParamInfo<FailingCase>& param) { return param.param.name; });

}  // namespace null_list_keys_test
