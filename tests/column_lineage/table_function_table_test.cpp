// `tovek column upstream` over the table functions of the one table of them: each function, read
// through each alias form, each wrapper its dialect writes (comma, CROSS JOIN, LATERAL, LEFT JOIN
// LATERAL ... ON TRUE, TABLE(...), CROSS/OUTER APPLY), beside a source, a model, a CTE or two
// joined CTEs, under each star form, gives the same final sources: the other FROM item's columns
// from their relation, the function's columns from the column its argument reads. Then the
// shapes the table does not spell out as calls (UNNEST, array navigation, ARRAY JOIN, LATERAL
// VIEW), calls of literals only, and a smaller set of exact answers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "json/reader.h"
#include "pinned_upstream.h"
#include "quilm_sql/analysis/table_functions.h"

using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;
using quilm_sql::analysis::AliasNames;
using quilm_sql::analysis::TableFunctionRecord;
using quilm_sql::dialects::DialectType;

namespace table_function_table {

// column -> its final sources, each `table.column` (a literal is `.column`).
using Answer = std::map<std::string, std::set<std::string>>;

struct Row {
  std::string name;
  std::string sql;
  Answer expected;
};

// The adapter a manifest names for each dialect the rows are written in.
const std::map<DialectType, std::string> kAdapters{
    {DialectType::PostgreSQL, "postgres"}, {DialectType::Snowflake, "snowflake"},
    {DialectType::TSQL, "sqlserver"},      {DialectType::Spark, "spark"},
    {DialectType::DuckDB, "duckdb"},       {DialectType::BigQuery, "bigquery"},
    {DialectType::Trino, "trino"},         {DialectType::Redshift, "redshift"},
    {DialectType::ClickHouse, "clickhouse"}};

// The wrappers each dialect writes a table function item in: `{o}` the FROM item before it,
// `{f}` the call with its alias, `{c}` the call alone and `{a}` its alias.
const std::map<DialectType, std::vector<std::string>> kWrappers{
    {DialectType::PostgreSQL,
     {"{o}, {f}", "{o} cross join {f}", "{o} cross join lateral {f}",
      "{o} left join lateral {f} on true", "{o}, lateral {f}"}},
    {DialectType::Snowflake,
     {"{o}, lateral {f}", "{o}, table({c}){a}", "{o} cross join table({c}){a}",
      "{o} join lateral {f}"}},
    {DialectType::TSQL, {"{o} cross apply {f}", "{o} outer apply {f}"}},
    {DialectType::Spark, {"{o}, lateral {f}", "{o} cross join lateral {f}"}},
    {DialectType::DuckDB, {"{o}, {f}", "{o} cross join {f}", "{o}, lateral {f}"}},
};

// How a call passes the column it reads, where the first argument alone is not all.
const std::map<std::string, std::string> kArguments{
    {"regexp_split_to_table", "{x}, ','"}, {"string_to_table", "{x}, ','"},
    {"split_to_table", "{x}, ','"},       {"strtok_split_to_table", "{x}, ','"},
    {"string_split", "{x}, ','"},         {"flatten", "input => {x}"},
    {"generate_series", "1, {x}"},
    {"jsonb_populate_recordset", "null::rec, {x}"}, {"json_populate_recordset", "null::rec, {x}"},
    {"jsonb_populate_record", "null::rec, {x}"},    {"json_populate_record", "null::rec, {x}"},
};

// What the FROM holds beside the function: `o` reads id and arr of raw.src, through a model, a
// CTE, or a CTE joined with another CTE of raw.other.
struct Holder {
  const char* name;
  const char* with;
  const char* item;
  Answer columns;  // what a star over the FROM items other than the function passes
};
const Holder kHolders[] = {
    {"source", "", "db.raw.src o", {{"id", {"db.raw.src.id"}}, {"arr", {"db.raw.src.arr"}}}},
    {"model", "", "db.s.m_src o", {{"id", {"db.raw.src.id"}}, {"arr", {"db.raw.src.arr"}}}},
    {"cte", "with c as (select id, arr from db.raw.src) ", "c o",
     {{"id", {"db.raw.src.id"}}, {"arr", {"db.raw.src.arr"}}}},
    {"two_ctes",
     "with c as (select id, arr from db.raw.src), d as (select id as did, nm from db.raw.other) ",
     "c o join d on o.id = d.did",
     {{"id", {"db.raw.src.id"}},
      {"arr", {"db.raw.src.arr"}},
      {"did", {"db.raw.other.id"}},
      {"nm", {"db.raw.other.nm"}}}},
};

std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// One alias form of a function item: what follows the call, the names its columns are read by
// in a select list, the name a star over the function alone is written with, and its columns.
struct AliasForm {
  std::string name;
  std::string suffix;
  std::vector<std::string> reads;
  std::string star;  // empty: no alias to write `alias.*` with
  std::vector<std::string> columns;
  // The star forms written, among none (n), a bare star (b) and the other item's star (o); a
  // bare star over an item whose columns only its call knows is no row of the table.
  std::string stars = "nbo";
};

std::vector<AliasForm> alias_forms(const TableFunctionRecord& r, DialectType dialect) {
  std::vector<AliasForm> out;
  std::vector<std::string> fixed(r.columns.begin(), r.columns.end());
  // PostgreSQL's record functions make the columns their column definition list names.
  if (fixed.empty()) {
    if (dialect == DialectType::PostgreSQL)
      out.push_back({"typed", " as r(a int, b text)", {"r.a", "b"}, "r", {"a", "b"}});
    return out;
  }
  if (r.alias_names == AliasNames::Value) {
    out.push_back({"as_e", " as e", {"e"}, "e", {"e"}});
    out.push_back({"as_t_e", " as t(e)", {"e"}, "t", {"e"}});
    return out;
  }
  std::vector<std::string> qualified;
  for (const std::string& c : fixed) qualified.push_back("f." + c);
  out.push_back({"as_f", " as f", qualified, "f", fixed});
  out.push_back({"unaliased", "", fixed, "", fixed});
  return out;
}

// Every row of one item shape: the holders times the star forms (none, a bare star, the other
// item's star and, with an alias, the function's). `made` maps each column the item makes to
// its final sources.
void add_rows(std::vector<Row>& rows, const std::string& stem, const std::string& wrapper,
              const std::string& call, const AliasForm& form, const Answer& made) {
  for (const Holder& h : kHolders) {
    std::string from = replaced(replaced(replaced(replaced(wrapper, "{o}", h.item), "{f}",
                                                  call + form.suffix),
                                         "{c}", call),
                                "{a}", form.suffix);
    std::string reads = "o.id";
    for (const std::string& c : form.reads) reads += ", " + c;
    Answer none{{"id", {"db.raw.src.id"}}};
    Answer bare = h.columns;
    for (const auto& [c, s] : made) none[c] = bare[c] = s;
    struct Star {
      const char* name;
      std::string list;
      Answer expected;
    };
    std::vector<Star> stars;
    if (form.stars.find('n') != std::string::npos) stars.push_back({"none", reads, none});
    if (form.stars.find('b') != std::string::npos) stars.push_back({"bare", "*", bare});
    if (form.stars.find('o') != std::string::npos)
      stars.push_back({"other", "o.*", {{"id", {"db.raw.src.id"}}, {"arr", {"db.raw.src.arr"}}}});
    if (!form.star.empty()) stars.push_back({"own", form.star + ".*", made});
    for (const Star& s : stars)
      rows.push_back({stem + "_" + form.name + "_" + h.name + "_" + s.name,
                      std::string(h.with) + "select " + s.list + " from " + from, s.expected});
  }
}

// The rows of every function of the table that reads a column, in the first of its dialects
// whose wrappers are listed: each of its columns comes from the column its argument reads.
std::map<DialectType, std::vector<Row>> rows_of_the_table() {
  std::map<DialectType, std::vector<Row>> out;
  for (const TableFunctionRecord& r : quilm_sql::analysis::table_function_records()) {
    if (r.navigation || r.reads_stored_data) continue;
    auto dialect = std::find_if(r.dialects.begin(), r.dialects.end(),
                                [](DialectType d) { return kWrappers.count(d) != 0; });
    if (dialect == r.dialects.end()) continue;
    const std::string name(r.name);
    auto args = kArguments.find(name);
    const std::string call =
        name + "(" + replaced(args == kArguments.end() ? "{x}" : args->second, "{x}", "o.arr") + ")";
    const auto& wrappers = kWrappers.at(*dialect);
    for (std::size_t w = 0; w < wrappers.size(); ++w)
      for (const AliasForm& form : alias_forms(r, *dialect)) {
        Answer made;
        for (const std::string& c : form.columns) made[c] = {"db.raw.src.arr"};
        add_rows(out[*dialect], kAdapters.at(*dialect) + "_" + name + "_w" + std::to_string(w),
                 wrappers[w], call, form, made);
      }
  }
  return out;
}

// The shapes that are no call of the table, and the calls of literals only.
std::map<DialectType, std::vector<Row>> rows_of_other_shapes() {
  std::map<DialectType, std::vector<Row>> out;
  const Answer element{{"e", {"db.raw.src.arr"}}};
  const Answer element_and_position{{"e", {"db.raw.src.arr"}}, {"i", {"db.raw.src.arr"}}};
  auto value_rows = [&](DialectType d, const std::vector<std::string>& wrappers,
                        const std::string& call, const AliasForm& form, const Answer& made) {
    const std::string shape = kAdapters.at(d) + "_shape" + std::to_string(out[d].size());
    for (std::size_t w = 0; w < wrappers.size(); ++w)
      add_rows(out[d], shape + "_w" + std::to_string(w), wrappers[w], call, form, made);
  };
  const AliasForm as_e{"as_e", " as e", {"e"}, "", {"e"}};
  // BigQuery's UNNEST: a star spells a STRUCT element's fields out, so only its column is read.
  value_rows(DialectType::BigQuery,
             {"{o}, {f}", "{o} cross join {f}", "{o} left join {f} on true", "{o}, {c}{a}"},
             "unnest(o.arr)", {"as_e", " as e", {"e"}, "", {"e"}, "no"}, element);
  // The implicit UNNEST: an earlier FROM item's array column read as an item of its own.
  value_rows(DialectType::BigQuery, {"{o}, o.arr{a}"}, "", {"as_e", " as e", {"e"}, "", {"e"}, "no"},
             element);
  value_rows(DialectType::BigQuery, {"{o}, o.arr{a}", "{o} left join o.arr{a}"}, "",
             {"offset", " as e with offset as i", {"e", "i"}, "", {"e", "i"}, "no"},
             element_and_position);
  value_rows(DialectType::Redshift, {"{o}, o.arr{a}"}, "", as_e, element);
  value_rows(DialectType::Redshift, {"{o}, o.arr{a}"}, "",
             {"at", " as e at i", {"e", "i"}, "", {"e", "i"}}, element_and_position);
  // Unaliased, the element is named like the array: `arr.k` is a field of it, never a column
  // of a relation `o.arr`. A star would pass two columns named arr: no row of the table.
  const AliasForm unaliased{"unaliased", "", {"arr.k as e"}, "", {"e"}, "n"};
  value_rows(DialectType::BigQuery,
             {"{o}, o.arr", "{o} join o.arr on true", "{o} cross join o.arr", "{o} left join o.arr"},
             "", unaliased, element);
  value_rows(DialectType::BigQuery, {"{o}, o.arr with offset as i"}, "",
             {"unaliased", "", {"arr.k as e", "i"}, "", {"e", "i"}, "n"}, element_and_position);
  value_rows(DialectType::Redshift, {"{o}, o.arr"}, "", unaliased, element);
  // XMLTABLE's COLUMNS list names what it makes, every wrapper alike.
  value_rows(DialectType::PostgreSQL,
             {"{o}, {f}", "{o} cross join lateral {f}", "{o} left join lateral {f} on true",
              "{o}, lateral {f}"},
             "xmltable('/r' passing o.arr columns a int path 'a', b text path 'b')",
             {"as_x", " as x", {"x.a", "b"}, "x", {"a", "b"}},
             {{"a", {"db.raw.src.arr"}}, {"b", {"db.raw.src.arr"}}});
  value_rows(DialectType::Trino, {"{o} cross join {f}", "{o}, {f}"}, "unnest(o.arr)",
             {"as_t_e", " as t(e)", {"e"}, "t", {"e"}}, element);
  value_rows(DialectType::Trino, {"{o} cross join {f}"}, "unnest(o.arr)",
             {"ordinality", " with ordinality as t(e, i)", {"e", "i"}, "t", {"e", "i"}},
             element_and_position);
  value_rows(DialectType::PostgreSQL, {"{o} cross join lateral {f}", "{o}, {f}"},
             "jsonb_array_elements(o.arr)",
             {"ordinality", " with ordinality as t(e, i)", {"e", "i"}, "t", {"e", "i"}},
             element_and_position);
  value_rows(DialectType::DuckDB, {"{o}, {f}", "{o} cross join {f}"}, "unnest(o.arr)",
             {"as_t_e", " as t(e)", {"e"}, "t", {"e"}}, element);
  // ClickHouse's star passes the joined table's columns, not the names ARRAY JOIN gives.
  const AliasForm joined{"as_e", " as e", {"e"}, "", {"e"}, "no"};
  value_rows(DialectType::ClickHouse, {"{o} array join o.arr{a}", "{o} left array join o.arr{a}"},
             "", joined, element);
  value_rows(DialectType::Spark, {"{o} lateral view explode(o.arr) x{a}"}, "", as_e, element);
  value_rows(DialectType::Spark, {"{o} lateral view posexplode(o.arr) x{a}"}, "",
             {"pos", " as i, e", {"i", "e"}, "x", {"i", "e"}}, element_and_position);
  // A table function outside the table, of literals only: data it reads, a relation named by
  // the call. Its columns are the ones a query reads of it.
  value_rows(DialectType::Snowflake, {"{o}, table({c}){a}", "{o} cross join table({c}){a}"},
             "db.fn.udtf_heights(123)", {"as_f", " as f", {"f.height"}, "", {"height"}, "no"},
             {{"height", {"db.fn.udtf_heights(123).height"}}});
  // Generators of literals only make literals, whatever the FROM holds beside them.
  value_rows(DialectType::PostgreSQL,
             {"{o} cross join {f}", "{o}, lateral {f}", "{o}, {f}", "{o} cross join lateral {f}",
              "{o} left join lateral {f} on true"},
             "generate_series(1, 3)", {"as_e", " as e", {"e"}, "e", {"e"}}, {{"e", {".e"}}});
  value_rows(DialectType::DuckDB, {"{o}, {f}"}, "range(3)",
             {"as_t_e", " as t(e)", {"e"}, "t", {"e"}}, {{"e", {".e"}}});
  value_rows(DialectType::Snowflake, {"{o}, table({c}){a}"}, "generator(rowcount => 3)",
             {"as_g", " as g", {"seq4() as e"}, "", {"e"}, "no"}, {{"e", {".e"}}});
  value_rows(DialectType::BigQuery, {"{o}, {f}"},
             "unnest(generate_date_array(date '2021-01-01', date '2021-12-31'))",
             {"as_e", " as e", {"e"}, "", {"e"}, "no"}, {{"e", {".e"}}});
  value_rows(DialectType::Trino, {"{o} cross join {f}"},
             "unnest(sequence(date '2020-01-01', date '2020-01-31', interval '1' day))",
             {"as_t_e", " as t(e)", {"e"}, "", {"e"}}, {{"e", {".e"}}});
  value_rows(DialectType::Trino, {"{o} cross join {f}"}, "unnest(array[1, 2, 3])",
             {"as_t_e", " as t(e)", {"e"}, "", {"e"}}, {{"e", {".e"}}});
  value_rows(DialectType::ClickHouse, {"{o} array join ['7d', '30d']{a}"}, "", joined,
             {{"e", {".e"}}});
  value_rows(DialectType::ClickHouse, {"{o} cross join {c}"}, "numbers(3)",
             {"numbers", "", {"number"}, "", {"number"}}, {{"number", {".number"}}});
  return out;
}

// Each column's final sources, by model, from the JSON of `column upstream`; models answered
// with an error record are marked by the column `!error` naming it.
std::map<std::string, Answer> answers_of(const std::string& out) {
  std::map<std::string, Answer> answers;
  auto records = json::parse(out);
  if (!records.ok()) return answers;
  for (const json::Value& rec : records->as_array()) {
    Answer& a = answers[rec.find("model")->as_string()];
    for (const json::Value& col : rec.find("columns")->as_array()) {
      std::set<std::string>& sources = a[col.find("column")->as_string()];
      for (const json::Value& src : col.find("sources")->as_array())
        sources.insert(src.find("table")->as_string() + "." + src.find("column")->as_string());
    }
    for (const json::Value& e : rec.find("errors")->as_array())
      a["!error"].insert(e.find("what")->as_string());
  }
  return answers;
}

std::string shown(const Answer& a) {
  std::string out;
  for (const auto& [c, sources] : a) {
    out += c + " <-";
    for (const std::string& s : sources) out += " " + s;
    out += "; ";
  }
  return out;
}

// The rows of one dialect, each a model of one manifest, answered by one run.
void expect_rows(DialectType dialect, const std::vector<Row>& rows) {
  const std::vector<Source> sources{raw("src", {"id", "arr"}), raw("other", {"id", "nm"})};
  std::vector<Model> models{model_reading("m_src", "select id, arr from db.raw.src", sources, {})};
  const std::vector<Model> before = models;
  std::string names;
  for (const Row& r : rows) {
    models.push_back(model_reading(r.name.c_str(), r.sql, sources, before));
    names += r.name + "\n";
  }
  const std::string adapter = kAdapters.at(dialect);
  cl_test::TempProject p("tftable_" + adapter, cl_test::manifest_json(models, sources, adapter));
  cli_test::RunOptions o;
  o.args = {"column", "upstream", "-p", p.str(), "--no-cache", "-q"};
  o.stdin_text = names;
  cli_test::RunResult r = cli_test::run_tovek(o);
  std::map<std::string, Answer> answers = answers_of(r.out);
  ASSERT_FALSE(answers.empty()) << adapter << ": " << r.err;
  std::size_t wrong = 0;
  for (const Row& row : rows) {
    const Answer& got = answers[row.name];
    if (got == row.expected) continue;
    if (++wrong <= 10)
      ADD_FAILURE() << row.name << "\n  " << row.sql << "\n  got:  " << shown(got)
                    << "\n  want: " << shown(row.expected);
  }
  EXPECT_EQ(wrong, 0u) << adapter << ": rows answered otherwise, of " << rows.size();
}

TEST(TableFunctionTable, EveryFunctionAliasWrapperHolderAndStarGivesTheSameFinalSources) {
  const auto rows = rows_of_the_table();
  // Every dialect whose wrappers are listed has functions of the table to read.
  for (const auto& [dialect, wrappers] : kWrappers) EXPECT_TRUE(rows.count(dialect)) << kAdapters.at(dialect);
  for (const auto& [dialect, list] : rows) expect_rows(dialect, list);
}

TEST(TableFunctionTable, UnnestsNavigationArrayJoinsAndCallsOfLiteralsGiveTheSameFinalSources) {
  for (const auto& [dialect, list] : rows_of_other_shapes()) expect_rows(dialect, list);
}

TEST(TableFunctionTable, RecordsAreWellFormed) {
  std::set<std::pair<std::string, DialectType>> seen;
  for (const TableFunctionRecord& r : quilm_sql::analysis::table_function_records()) {
    EXPECT_FALSE(r.dialects.empty()) << r.name;
    for (DialectType d : r.dialects)
      EXPECT_TRUE(seen.emplace(std::string(r.name), d).second)
          << r.name << " is recorded twice for one dialect";
    // One value per row: the alias names it, so the record holds its unaliased name alone.
    if (r.alias_names == AliasNames::Value && !r.navigation) {
      EXPECT_EQ(r.columns.size(), 1u) << r.name;
    }
    if (r.reads_stored_data) {
      EXPECT_FALSE(r.generator) << r.name;
    }
  }
  // A name the table holds for several dialects gives the record of the dialect asked for.
  EXPECT_EQ(quilm_sql::analysis::table_function_record("GENERATE_SERIES", DialectType::TSQL)->columns,
            std::vector<std::string_view>{"value"});
  EXPECT_EQ(quilm_sql::analysis::table_function_record("generate_series", DialectType::DuckDB)->columns,
            std::vector<std::string_view>{"generate_series"});
  EXPECT_EQ(quilm_sql::analysis::table_function_record("udtf_heights"), nullptr);
  EXPECT_NE(quilm_sql::analysis::navigation_record(DialectType::Redshift), nullptr);
  EXPECT_EQ(quilm_sql::analysis::navigation_record(DialectType::PostgreSQL), nullptr);
}

// Exact answers of the shapes above as a user meets them, pinned to the JSON of a small manifest.
struct PinnedCase {
  const char* name;
  const char* adapter;
  std::vector<Source> sources;
  std::vector<Model> models;
  std::vector<std::string> targets;
  const char* json;  // standard output without its final line feed
};

void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.name; }

// One case: its sources, then its models in order, each depending on what its SQL names.
PinnedCase make_case(const char* name, const char* adapter, std::vector<Source> sources,
                     std::vector<std::pair<const char*, std::string>> models,
                     std::vector<std::string> targets, const char* json) {
  PinnedCase c{name, adapter, std::move(sources), {}, std::move(targets), json};
  for (auto& [model_name, sql] : models)
    c.models.push_back(model_reading(model_name, sql, c.sources, c.models));
  return c;
}

const PinnedCase kPinnedCases[] = {
    // A set-returning function's alias names its value, whatever the FROM holds beside it.
    make_case("postgres_element_alias_over_a_source", "postgres", {raw("doc", {"id", "body"})},
      {{"m", "select e->>'k' as v, d.id || (e->>'k') as w from db.raw.doc d cross join lateral jsonb_array_elements(d.body) as e"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"w","transformation":"expression","sources":[{"table":"db.raw.doc","column":"body"},{"table":"db.raw.doc","column":"id"}]}],"errors":[]}])j"),
    make_case("postgres_element_alias_over_a_model", "postgres", {raw("doc", {"id", "body"})},
      {{"m_doc", "select id, body from db.raw.doc"},
      {"m", "select e->>'k' as v, d.id || (e->>'k') as w from db.s.m_doc d cross join lateral jsonb_array_elements(d.body) as e"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.doc","column":"body","model_path":[["m_doc","body","direct"]]}]},{"column":"w","transformation":"expression","sources":[{"table":"db.raw.doc","column":"body","model_path":[["m_doc","body","direct"]]},{"table":"db.raw.doc","column":"id","model_path":[["m_doc","id","direct"]]}]}],"errors":[]}])j"),
    make_case("postgres_element_alias_over_two_joined_ctes", "postgres", {raw("doc", {"id", "body"}), raw("u", {"uid", "nm"})},
      {{"m", "with c as (select id, body from db.raw.doc), c2 as (select uid, nm from db.raw.u) select e->>'k' as v, d.id || (e->>'k') as w, c2.nm from c d join c2 on d.id = c2.uid cross join lateral jsonb_array_elements(d.body) as e"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"nm","transformation":"direct","sources":[{"table":"db.raw.u","column":"nm"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"w","transformation":"expression","sources":[{"table":"db.raw.doc","column":"body"},{"table":"db.raw.doc","column":"id"}]}],"errors":[]}])j"),
    make_case("postgres_left_join_lateral_on_true", "postgres", {raw("doc", {"id", "cleaned"})},
      {{"m", "select el->>'k' as v from db.raw.doc left join lateral json_array_elements(cleaned) as el on true"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.doc","column":"cleaned"}]}],"errors":[]}])j"),
    // Inside a scalar subquery's FROM too.
    make_case("postgres_element_alias_in_a_scalar_subquery", "postgres", {raw("doc", {"id", "x"})},
      {{"m", "select d.id, (select max(g->>'k') from jsonb_array_elements(d.x->'v') as g) as v from db.raw.doc d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.doc","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.doc","column":"x"}]}],"errors":[]}])j"),
    // SPLIT_TO_TABLE over a CTE of a model, in a later CTE.
    make_case("snowflake_split_to_table_over_a_cte_of_a_model", "snowflake", {raw("a", {"id", "labels"})},
      {{"a0", "select id, labels from db.raw.a"},
      {"m", "with a as (select id, labels from db.s.a0), b as (select a.id, value as part, index as i from a, lateral split_to_table(a.labels, ',')) select * from b"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"i","transformation":"direct","sources":[{"table":"db.raw.a","column":"labels","model_path":[["a0","labels","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.a","column":"id","model_path":[["a0","id","direct"]]}]},{"column":"part","transformation":"direct","sources":[{"table":"db.raw.a","column":"labels","model_path":[["a0","labels","direct"]]}]}],"errors":[]}])j"),
    // A bare star beside FLATTEN passes the other relation's columns, then FLATTEN's six, each from its input.
    make_case("snowflake_star_beside_table_flatten", "snowflake", {raw("x", {"id", "fee", "list"})},
      {{"m1", "select id, fee, list from db.raw.x"},
      {"m", "select * from db.s.m1 t, table(flatten(t.list)) s"}},
      {"m"},
      R"j([{"model":"m","traced_columns":9,"total_columns":9,"columns":[{"column":"fee","transformation":"direct","sources":[{"table":"db.raw.x","column":"fee","model_path":[["m1","fee","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.x","column":"id","model_path":[["m1","id","direct"]]}]},{"column":"index","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"list","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"path","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"seq","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"this","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.x","column":"list","model_path":[["m1","list","direct"]]}]}],"errors":[]}])j"),
    make_case("snowflake_star_and_path_beside_lateral_flatten", "snowflake", {raw("ord", {"id", "items"})},
      {{"m_ord", "select id, items from db.raw.ord"},
      {"m", "select *, value:sku::string as sku from db.s.m_ord o, lateral flatten(input => o.items) f"}},
      {"m"},
      R"j([{"model":"m","traced_columns":9,"total_columns":9,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.ord","column":"id","model_path":[["m_ord","id","direct"]]}]},{"column":"index","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"items","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"path","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"seq","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"sku","transformation":"cast","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"this","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.ord","column":"items","model_path":[["m_ord","items","direct"]]}]}],"errors":[]}])j"),
    make_case("snowflake_flatten_columns_through_a_cte_star", "snowflake", {raw("orders", {"id", "items"})},
      {{"m", "with f as (select *, value:sku::string as sku from db.raw.orders, lateral flatten(input => items)) select id, index as pos, value as item, sku from f"}},
      {"m"},
      R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"item","transformation":"direct","sources":[{"table":"db.raw.orders","column":"items"}]},{"column":"pos","transformation":"direct","sources":[{"table":"db.raw.orders","column":"items"}]},{"column":"sku","transformation":"cast","sources":[{"table":"db.raw.orders","column":"items"}]}],"errors":[]}])j"),
    // FLATTEN's input may be an alias of the same select list.
    make_case("snowflake_flatten_of_a_lateral_column_alias", "snowflake", {raw("o", {"id", "doc"})},
      {{"m", "select id, doc:arr as arr_alias, f.value as v from db.raw.o, lateral flatten(input => arr_alias) f"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"arr_alias","transformation":"unknown","sources":[{"table":"db.raw.o","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.o","column":"id"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.o","column":"doc"}]}],"errors":[]}])j"),
    // A function whose arguments hold no column makes literals, as does what is computed from them.
    make_case("bigquery_date_spine", "bigquery", {raw("t", {"id"})},
      {{"m", "select d, extract(dayofweek from d) as dow from unnest(generate_date_array(date '2021-01-01', date '2021-12-31')) as d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d","transformation":"direct","sources":[{"table":"","column":"d"}]},{"column":"dow","transformation":"unknown","sources":[{"table":"","column":"d"}]}],"errors":[]}])j"),
    make_case("trino_sequence_and_array_spines", "trino", {raw("t", {"id"})},
      {{"m1", "select d, day_of_week(d) as dow from unnest(sequence(date '2020-01-01', date '2020-01-31', interval '1' day)) as t(d)"},
      {"m2", "select x from unnest(array[1, 2, 3]) as t(x)"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"d","transformation":"direct","sources":[{"table":"","column":"d"}]},{"column":"dow","transformation":"unknown","sources":[{"table":"","column":"d"}]}],"errors":[]},{"model":"m2","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"direct","sources":[{"table":"","column":"x"}]}],"errors":[]}])j"),
    make_case("clickhouse_array_join_of_literals", "clickhouse", {raw("t", {"id"})},
      {{"m", "select id, lbl from db.raw.t array join ['7d', '30d'] as lbl"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"lbl","transformation":"direct","sources":[{"table":"","column":"lbl"}]}],"errors":[]}])j"),
    // An earlier FROM item's array navigated by a FROM item of its own is that item's column.
    make_case("redshift_navigation", "redshift", {raw("baskets", {"basket_id", "tag_list"})},
      {{"m1", "select b.basket_id, t as tag, t.colour from db.raw.baskets as b, b.tag_list as t"},
      {"m2", "select b.basket_id, t as tag, i from db.raw.baskets as b, b.tag_list as t at i"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":3,"total_columns":3,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"colour","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]},{"model":"m2","traced_columns":3,"total_columns":3,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"i","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]}])j"),
    make_case("redshift_navigation_over_a_cte", "redshift", {raw("baskets", {"basket_id", "tags_csv"})},
      {{"m", "with p0 as (select basket_id, split_to_array(tags_csv) as tag_arr from db.raw.baskets) select p.basket_id, count(t) as n from p0 as p, p.tag_arr as t group by 1"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"n","transformation":"aggregation","sources":[{"table":"db.raw.baskets","column":"tags_csv"}]}],"errors":[]}])j"),
    make_case("redshift_navigation_at_under_a_star_over_a_cte", "redshift", {raw("baskets", {"basket_id", "tag_list"})},
      {{"m", "with p0 as (select basket_id, tag_list from db.raw.baskets) select * from p0 as p, p.tag_list as t at i"}},
      {"m"},
      R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"i","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]},{"column":"t","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]},{"column":"tag_list","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]}])j"),
    // Unaliased, the element is named like the array; WITH OFFSET names its position.
    make_case("bigquery_unaliased_implicit_unnest", "bigquery", {raw("baskets", {"basket_id", "tag_list"})},
      {{"m1", "select b.basket_id, tag_list.colour, i from db.raw.baskets b, b.tag_list with offset as i"},
      {"m2", "select b.basket_id, tag_list.colour from db.raw.baskets b left join b.tag_list"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":3,"total_columns":3,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"colour","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]},{"column":"i","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]},{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"colour","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]}])j"),
    // A column definition list names the columns a record function makes from its argument.
    make_case("postgres_record_function_column_definitions", "postgres", {raw("doc", {"id", "body"})},
      {{"m1", "select d.id, r.a, b from db.raw.doc d cross join lateral jsonb_to_recordset(d.body) as r(a int, b text)"},
      {"m2", "select * from db.raw.doc d, json_to_record(d.body) r(a int, \"B\" text[])"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.doc","column":"id"}]}],"errors":[]},{"model":"m2","traced_columns":4,"total_columns":4,"columns":[{"column":"B","transformation":"direct","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"a","transformation":"direct","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"body","transformation":"direct","sources":[{"table":"db.raw.doc","column":"body"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.doc","column":"id"}]}],"errors":[]}])j"),
    make_case("bigquery_implicit_unnest", "bigquery", {raw("baskets", {"basket_id", "tag_list"})},
      {{"m", "select b.basket_id, t as tag from db.raw.baskets b, b.tag_list as t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"basket_id","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"basket_id"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.baskets","column":"tag_list"}]}],"errors":[]}])j"),
    // A table function outside the table, of literals only, is a relation named by its call.
    make_case("snowflake_user_table_function_of_literals", "snowflake", {raw("t", {"id"})},
      {{"m1", "select height as n from table(db.fn.udtf_heights(123))"},
      {"m2", "select file_name from table(information_schema.external_table_files(table_name => 'x.y.z'))"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"direct","sources":[{"table":"db.fn.udtf_heights(123)","column":"height"}]}],"errors":[]},{"model":"m2","traced_columns":1,"total_columns":1,"columns":[{"column":"file_name","transformation":"direct","sources":[{"table":"information_schema.external_table_files(table_name => 'x.y.z')","column":"file_name"}]}],"errors":[]}])j"),
};

class PinnedTableFunctionAnswers : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(PinnedTableFunctionAnswers, PinnedJson) {
  const PinnedCase& c = GetParam();
  EXPECT_EQ(upstream_output(std::string("tfpin_") + c.name, c.models, c.sources, c.adapter,
                            c.targets)
                .out,
            c.json)
      << c.name;
}

std::string pinned_name(const ::testing::TestParamInfo<PinnedCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(TableFunctionShapes, PinnedTableFunctionAnswers,
                         ::testing::ValuesIn(kPinnedCases), pinned_name);

}  // namespace table_function_table
