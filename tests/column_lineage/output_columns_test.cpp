// The output columns a statement's SQL names, as column lineage reads them off it over a schema:
// the columns of a VALUES list by the names each dialect gives them, a column list after a
// relation's name renaming its first columns, DuckDB's catalog.name for catalog.main.name, the
// modifiers of a star (qualified EXCLUDE, REPLACE, RENAME), stars over several derived tables
// without an alias and over joins in parentheses, the columns DuckDB's COLUMNS(...) chooses.
// Then the answers of `column upstream` for the same forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/lineage_schema.h"

namespace output_columns_test {

using quilm_sql::analysis::MappingSchema;
using quilm_sql::analysis::OutputColumn;
using quilm_sql::dialects::DialectType;

struct NamesCase {
  DialectType dialect;
  const char* sql;
  std::vector<std::string> names;  // in output order; none when the output cannot be told
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.sql; }

// db.main.t (a, b, c) and db.raw.u (x, y), under every name a dbt project's relations go by, the
// catalog default schema set as column lineage sets it for the dialect.
std::unique_ptr<MappingSchema> shop_schema(DialectType dialect) {
  auto schema = std::make_unique<MappingSchema>();
  schema->set_catalog_default_schema(quilm_sql::analysis::catalog_default_schema(dialect));
  auto add = [&](std::vector<std::string> names, std::vector<std::string> columns) {
    std::vector<OutputColumn> cols;
    for (auto& c : columns)
      cols.push_back({c, quilm_sql::expressions::DataType(quilm_sql::expressions::DataType_Unknown{})});
    for (const auto& n : names) ASSERT_TRUE(schema->add_table(n, cols, std::nullopt).ok()) << n;
  };
  add({"db.main.t", "main.t", "t"}, {"a", "b", "c"});
  add({"db.raw.u", "raw.u", "u"}, {"x", "y"});
  return schema;
}

class OutputColumns : public ::testing::TestWithParam<NamesCase> {};

TEST_P(OutputColumns, NamedAsTheWarehouseNamesThem) {
  const NamesCase& c = GetParam();
  auto parsed = quilm_sql::parse_one(c.sql, c.dialect);
  ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
  auto schema = shop_schema(c.dialect);
  EXPECT_EQ(tovek_core::column_lineage::extract_select_columns_from_expr(*parsed, schema.get(),
                                                                         c.dialect),
            c.names);
}

using D = DialectType;
using Names = std::vector<std::string>;

const NamesCase kValues[] = {
    // A VALUES list, bare, as a derived table, as a FROM item and as a CTE body.
    {D::DuckDB, "values (1, 2)", Names{"col0", "col1"}},
    {D::DuckDB, "select * from (values (1, 2)) v", Names{"col0", "col1"}},
    {D::DuckDB, "select * from values (1, 2) as v", Names{"col0", "col1"}},
    {D::DuckDB, "with v as (values (1, 2)) select * from v", Names{"col0", "col1"}},
    {D::PostgreSQL, "values (1, 2)", Names{"column1", "column2"}},
    {D::PostgreSQL, "select * from (values (1, 2)) as v", Names{"column1", "column2"}},
    {D::SQLite, "select * from (values (1, 2))", Names{"column1", "column2"}},
    {D::Snowflake, "select * from (values (1, 2)) as v", Names{"COLUMN1", "COLUMN2"}},
    {D::Spark, "select * from values (1, 2) as v", Names{"col1", "col2"}},
    {D::Databricks, "select * from values (1, 2) as v", Names{"col1", "col2"}},
    // A column list names the first columns, the dialect the rest.
    {D::DuckDB, "select * from (values (1, 2)) v(p)", Names{"p", "col1"}},
    {D::DuckDB, "select * from values (1, 2) as v(p, q)", Names{"p", "q"}},
    // Where the dialect's names are not known, the star over it stays unspelled.
    {D::Trino, "select * from (values (1, 2)) as v", Names{}},
};
INSTANTIATE_TEST_SUITE_P(Values, OutputColumns, ::testing::ValuesIn(kValues));

const NamesCase kColumnLists[] = {
    // A column list after a derived table's, a CTE's or a table's name renames its first
    // columns; the rest keep theirs.
    {D::DuckDB, "select * from (select a, b, c from t) as s(p)", Names{"p", "b", "c"}},
    {D::PostgreSQL, "select * from (select a, b, c from t) as s(p)", Names{"p", "b", "c"}},
    {D::DuckDB, "with w(p) as (select a, b from t) select * from w", Names{"p", "b"}},
    {D::DuckDB, "with w as (select a, b from t) select * from w as k(p)", Names{"p", "b"}},
    {D::PostgreSQL, "select * from t as k(p, q)", Names{"p", "q", "c"}},
    {D::DuckDB, "select k.* from db.raw.u as k(p)", Names{"p", "y"}},
};
INSTANTIATE_TEST_SUITE_P(ColumnLists, OutputColumns, ::testing::ValuesIn(kColumnLists));

const NamesCase kCatalogNames[] = {
    // DuckDB reads db.t, where no schema db holds a t, as db.main.t; elsewhere db is a schema.
    {D::DuckDB, "select * from db.t", Names{"a", "b", "c"}},
    {D::DuckDB, "select k.* from db.t as k", Names{"a", "b", "c"}},
    {D::PostgreSQL, "select * from db.t", Names{}},
    {D::DuckDB, "select * from raw.u", Names{"x", "y"}},
};
INSTANTIATE_TEST_SUITE_P(CatalogNames, OutputColumns, ::testing::ValuesIn(kCatalogNames));

const NamesCase kStarModifiers[] = {
    // EXCLUDE by a column's qualified name leaves out that relation's column alone.
    {D::DuckDB, "select * exclude (t.a) from t", Names{"b", "c"}},
    {D::DuckDB, "select * exclude (k.x) from t, db.raw.u as k", Names{"a", "b", "c", "y"}},
    {D::DuckDB, "select * exclude (t.a, k.x) from t join db.raw.u as k on t.a = k.x",
     Names{"b", "c", "y"}},
    {D::DuckDB, "select * exclude (k.a) from t join t as k using (a)", Names{"b", "c", "b_1", "c_1"}},
    // RENAME names a column, or its replacement, anew.
    {D::DuckDB, "select * rename (a as z) from t", Names{"z", "b", "c"}},
    {D::DuckDB, "select t.* replace (b + 1 as b) rename (b as bb, c as cc) from t",
     Names{"a", "bb", "cc"}},
    {D::DuckDB, "select * exclude (b) rename (x as w) from t, db.raw.u k",
     Names{"a", "c", "w", "y"}},
    {D::BigQuery, "select * except (a) replace (b + 1 as b) from t", Names{"b", "c"}},
};
INSTANTIATE_TEST_SUITE_P(StarModifiers, OutputColumns, ::testing::ValuesIn(kStarModifiers));

const NamesCase kUnaliasedDerivedTables[] = {
    // Several derived tables without an alias beside each other and beside a table.
    {D::DuckDB, "select * from (select 1 as p), (select 2 as q)", Names{"p", "q"}},
    {D::DuckDB, "select * from t, (select 1 as p) join (select 2 as q) on true",
     Names{"a", "b", "c", "p", "q"}},
    {D::Snowflake, "select * from (select a from t), (select x from db.raw.u)", Names{"a", "x"}},
};
INSTANTIATE_TEST_SUITE_P(UnaliasedDerivedTables, OutputColumns,
                         ::testing::ValuesIn(kUnaliasedDerivedTables));

const NamesCase kParenthesisedJoins[] = {
    // A join in parentheses gives its relations' columns in place; under an alias too.
    {D::PostgreSQL, "select * from (t join db.raw.u on t.a = u.x)", Names{"a", "b", "c", "x", "y"}},
    {D::DuckDB, "select * from (t join db.raw.u on t.a = u.x) as j", Names{"a", "b", "c", "x", "y"}},
    {D::DuckDB, "select j.* from (t natural join db.raw.u) j", Names{"a", "b", "c", "x", "y"}},
    {D::Snowflake, "select * from db.raw.u k, (t join db.raw.u on t.a = u.x), t as l",
     Names{"x", "y", "a", "b", "c", "x", "y", "a", "b", "c"}},
    {D::PostgreSQL, "select * from db.raw.u k left join (t join db.raw.u on true) on k.x = t.a",
     Names{"x", "y", "a", "b", "c", "x", "y"}},
    {D::DuckDB, "select * from ((t join db.raw.u on true) join t as l on true)",
     Names{"a", "b", "c", "x", "y", "a_1", "b_1", "c_1"}},
    {D::DuckDB, "select * from (t join db.raw.u on true) as j(p, q)",
     Names{"p", "q", "c", "x", "y"}},
};
INSTANTIATE_TEST_SUITE_P(ParenthesisedJoins, OutputColumns, ::testing::ValuesIn(kParenthesisedJoins));

const NamesCase kRepeatedNames[] = {
    // DuckDB names an item anew where an item before it has its name, in any case, ASCII or not.
    {D::DuckDB, "select a, b, A from t", Names{"a", "b", "A_1"}},
    {D::DuckDB, "select a as \"Été\", b, b as \"été\" from t",
     Names{"Été", "b", "été_1"}},
    {D::DuckDB, "select a, b, c from t", Names{"a", "b", "c"}},
};
INSTANTIATE_TEST_SUITE_P(RepeatedNames, OutputColumns, ::testing::ValuesIn(kRepeatedNames));

// ---- the answers of `column upstream`

using cl_test::Model;
const NamesCase kColumnsChoosers[] = {
    // DuckDB's COLUMNS(...) chooses among the columns a star gives, when it binds the query: by
    // a pattern found anywhere in the name, by a lambda or a comprehension over the names, by a
    // list naming them (in any case; they come in the relations' order).
    {D::DuckDB, "select columns('^[ab]$') from t", Names{"a", "b"}},
    {D::DuckDB, "select columns(c -> c like 'a%' or c ilike 'B') from t", Names{"a", "b"}},
    {D::DuckDB, "select columns(lambda n: n not in ('a') and n glob '?') from t", Names{"b", "c"}},
    {D::DuckDB, "select columns(n -> prefix(n, 'x') or len(n) > 5) from t, u", Names{"x"}},
    {D::DuckDB, "select columns(n -> upper(n) = 'B' or n || '1' = 'c1') from t", Names{"b", "c"}},
    {D::DuckDB, "select columns(['C', 'a']) from t", Names{"a", "c"}},
    {D::DuckDB, "select columns(list_concat(['y'], ['b'])) from t, u", Names{"b", "y"}},
    {D::DuckDB, "select columns([n for n in (* exclude (a)) if n <> 'c']) from t", Names{"b"}},
    {D::DuckDB, "select columns(k.*) from t, u as k", Names{"x", "y"}},
    // Inside an expression, each column's item is named after the column; a USING column once.
    {D::DuckDB, "select min(columns(*)), max(columns(* exclude (a))) from t",
     Names{"a", "b", "c", "b_1", "c_1"}},
    {D::DuckDB, "select columns(*) + columns(*) from u", Names{"x", "y"}},
    {D::DuckDB, "select max(columns(*)) from t join t as k using (a)",
     Names{"a", "b", "c", "b_1", "c_1"}},
    // A chooser the names alone do not decide leaves the output unknown, as a star does.
    {D::DuckDB, "select columns(n -> my_macro(n)) from t", Names{}},
};
INSTANTIATE_TEST_SUITE_P(ColumnsChoosers, OutputColumns, ::testing::ValuesIn(kColumnsChoosers));

using cl_test::Source;

Model duckdb_model(const char* name, std::string sql, std::vector<std::string> deps) {
  Model m{name, std::move(sql), std::move(deps), {}};
  m.database = "db";
  m.schema = "main";
  return m;
}

const Source kMainT{"raw", "t", {"a", "b", "c"}, std::nullopt, std::string("main"),
                    std::string("db")};
const Source kRawU = cl_test::raw("u", {"x", "y"});

struct AnswerCase {
  const char* name;
  const char* adapter;
  std::vector<Model> models;  // the last one is traced
  const char* json;           // standard output without its final line feed
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class OutputColumnAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OutputColumnAnswers, PinnedJson) {
  const AnswerCase& c = GetParam();
  cli_test::RunResult r = cl_test::upstream_output(std::string("output_columns_") + c.name,
                                                   c.models, {kMainT, kRawU}, c.adapter,
                                                   {c.models.back().name});
  EXPECT_EQ(r.out, c.json) << r.err;
}

const AnswerCase kAnswers[] = {
    // db.t is db.main.t, the source, named as the SQL writes it; a model of db.main is read
    // by db.<its name>.
    {"catalog_name_of_a_source", "duckdb",
     {duckdb_model("m", "select * from db.t", {kMainT.id()})},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.t","column":"b"}]},{"column":"c","transformation":"direct","sources":[{"table":"db.t","column":"c"}]}],"errors":[]}])j"},
    {"catalog_name_of_a_model", "duckdb",
     {duckdb_model("n", "select a, b from db.main.t", {kMainT.id()}),
      duckdb_model("d", "select b from db.n", {"model.shop.n"})},
     R"j([{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.main.t","column":"b","model_path":[["n","b","direct"]]}]}],"errors":[]}])j"},
    {"catalog_name_of_a_model_undeclared", "duckdb",
     {duckdb_model("n", "select a, b from db.main.t", {kMainT.id()}),
      duckdb_model("d", "select * from db.n", {})},
     R"j([{"model":"d","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.main.t","column":"a","model_path":[["n","a","direct"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"db.main.t","column":"b","model_path":[["n","b","direct"]]}]}],"errors":[]}])j"},
    // The modifiers of a star: what each column reads.
    {"star_modifiers", "duckdb",
     {duckdb_model("m", "select * exclude (t.a) replace (c + 1 as b) rename (c as cc) from db.main.t",
                   {kMainT.id()})},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"expression","sources":[{"table":"db.main.t","column":"c"}]},{"column":"cc","transformation":"direct","sources":[{"table":"db.main.t","column":"c"}]}],"errors":[]}])j"},
    // A join in parentheses: its relations read in place, or through its alias.
    {"parenthesised_join", "postgres",
     {duckdb_model("m", "select t.a, u.y from (db.main.t t join db.raw.u u on t.a = u.x)",
                   {kMainT.id(), kRawU.id()})},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.main.t","column":"a"}]},{"column":"y","transformation":"direct","sources":[{"table":"db.raw.u","column":"y"}]}],"errors":[]}])j"},
    {"parenthesised_join_under_an_alias", "duckdb",
     {duckdb_model("m", "select j.b, j.y from (db.main.t join db.raw.u on true) as j",
                   {kMainT.id(), kRawU.id()})},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.main.t","column":"b"}]},{"column":"y","transformation":"direct","sources":[{"table":"db.raw.u","column":"y"}]}],"errors":[]}])j"},
    // The columns of a VALUES list read by their position, as DuckDB and PostgreSQL name them.
    {"values_by_position_duckdb", "duckdb",
     {duckdb_model("m", "select v.col1 as k from db.main.t, lateral (values (a, b)) as v",
                   {kMainT.id()})},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.main.t","column":"b"}]}],"errors":[]}])j"},
    {"values_by_position_postgres", "postgres",
     {duckdb_model("m", "select v.column1 as k from db.main.t, lateral (values (a, b)) as v",
                   {kMainT.id()})},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.main.t","column":"a"}]}],"errors":[]}])j"},
    // Each column COLUMNS(...) chooses is read from its relation's column.
    {"columns_chooser", "duckdb",
     {duckdb_model("m", "select min(columns(n -> n <> 'b')), columns(['y']) from db.main.t, db.raw.u",
                   {kMainT.id(), kRawU.id()})},
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"a","transformation":"aggregation","sources":[{"table":"db.main.t","column":"a"}]},{"column":"c","transformation":"aggregation","sources":[{"table":"db.main.t","column":"c"}]},{"column":"x","transformation":"aggregation","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"y","transformation":"aggregation","sources":[{"table":"db.raw.u","column":"y"}]},{"column":"y_1","transformation":"direct","sources":[{"table":"db.raw.u","column":"y"}]}],"errors":[]}])j"},
};
INSTANTIATE_TEST_SUITE_P(Forms, OutputColumnAnswers, ::testing::ValuesIn(kAnswers));

// ---- a node's columns: the YAML's united with the SQL's

struct UniteCase {
  const char* name;
  DialectType dialect;
  std::vector<std::string> documented;  // the YAML's, in its order
  std::vector<std::string> inferred;    // the SQL's, in its order
  bool inferred_complete;
  std::vector<std::string> united;
};

void PrintTo(const UniteCase& c, std::ostream* os) { *os << c.name; }

class UnitedColumnNames : public ::testing::TestWithParam<UniteCase> {};

// Each column once, as the dialect folds unquoted names, in the YAML's spelling, in the order of
// whichever list names the whole relation.
TEST_P(UnitedColumnNames, EachColumnOnceInItsOrder) {
  const UniteCase& c = GetParam();
  tovek_core::manifest::ColumnMap documented;
  for (const auto& n : c.documented) documented.put(std::string(n), {n});
  EXPECT_EQ(tovek_core::column_lineage::unite_column_names(documented, c.inferred,
                                                           c.inferred_complete, c.dialect),
            c.united);
}

const UniteCase kUnitedNames[] = {
    {"sql_alone", D::Snowflake, {}, {"id", "amount", "n"}, true, Names{"id", "amount", "n"}},
    {"sql_alone_naming_one_twice", D::Snowflake, {}, {"id", "ID", "n", "Id"}, true,
     Names{"id", "n"}},
    {"sql_alone_naming_one_twice_as_written", D::BigQuery, {}, {"n", "id", "n"}, true,
     Names{"n", "id"}},
    {"sql_alone_in_part", D::PostgreSQL, {}, {"b", "a", "B"}, false, Names{"b", "a"}},
    {"yaml_spelling_in_the_sql_order", D::Snowflake, {"AMOUNT", "ID"}, {"id", "amount", "n"}, true,
     Names{"ID", "AMOUNT", "n"}},
    {"yaml_order_when_the_sql_is_partial", D::Snowflake, {"AMOUNT", "ID"}, {"id", "n", "amount"},
     false, Names{"AMOUNT", "ID", "n"}},
    {"yaml_alone", D::DuckDB, {"b", "a"}, {}, false, Names{"b", "a"}},
    // Two YAML entries that fold alike are one column, spelt as the first.
    {"yaml_naming_one_twice_in_the_sql_order", D::PostgreSQL, {"Id", "ID", "amount"},
     {"amount", "id", "x"}, true, Names{"amount", "Id", "x"}},
    {"yaml_naming_one_twice_in_its_order", D::PostgreSQL, {"Id", "ID", "amount"},
     {"amount", "id", "x"}, false, Names{"Id", "amount", "x"}},
};
INSTANTIATE_TEST_SUITE_P(Lists, UnitedColumnNames, ::testing::ValuesIn(kUnitedNames),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A relation documented at length unites as a short one does: the YAML names its columns in
// upper case, the SQL the same ones in lower case in the other order, then one more twice.
TEST(UnitedColumnNamesOfLongLists, EachColumnOnceInItsOrder) {
  for (const std::size_t count : {4, 40}) {
    tovek_core::manifest::ColumnMap documented;
    Names yaml, inferred;
    for (std::size_t i = 0; i < count; ++i) {
      yaml.push_back("C" + std::to_string(i));
      documented.put(std::string(yaml.back()), {yaml.back()});
      inferred.insert(inferred.begin(), "c" + std::to_string(i));
    }
    Names reversed(yaml.rbegin(), yaml.rend());
    inferred.insert(inferred.end(), {"extra", "EXTRA"});
    reversed.push_back("extra");
    yaml.push_back("extra");
    for (const bool complete : {true, false}) {
      SCOPED_TRACE(::testing::Message() << count << (complete ? " complete" : " in part"));
      EXPECT_EQ(tovek_core::column_lineage::unite_column_names(documented, inferred, complete,
                                                               D::Snowflake),
                complete ? reversed : yaml);
    }
  }
}

}  // namespace output_columns_test
