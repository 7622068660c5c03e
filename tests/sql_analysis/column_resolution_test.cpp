// Where a column reference resolves to: the field of a struct column read as `x.y`, a bare
// column beside sources of unknown columns, a recursive CTE's reference to itself, a table
// function in FROM and an OPENJSON list. Each case is pinned to the leaves of its tree (source_name|source_kind|column), traced without a schema
// unless the case gives one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "lineage_schema_text.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

namespace {

namespace resolution_lineage = quilm_sql::lineage;
using namespace analysis_dialects;

struct ResolutionCase {
  DialectType dialect;
  const char* sql;
  const char* column;
  const char* leaves;  // "name|kind|column; ...", or the error text after "error: "
  const char* schema = nullptr;
};

std::string resolution_leaves(const resolution_lineage::LineageNode& root) {
  std::string out;
  std::vector<const resolution_lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const resolution_lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (auto it = n->downstream.rbegin(); it != n->downstream.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    std::size_t dot = n->name.rfind('.');
    std::string column = dot == std::string::npos ? n->name : n->name.substr(dot + 1);
    if (!out.empty()) out += "; ";
    out += n->source_name + "|" +
           std::string(resolution_lineage::source_kind_name(n->source_kind)) + "|" + column;
  }
  return out;
}

void run_resolution_cases(const std::vector<ResolutionCase>& cases) {
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(c.dialect)) + ": " + c.sql +
                 (c.schema ? std::string(" with ") + c.schema : ""));
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << tree.error().to_string();
    std::optional<quilm_sql::analysis::MappingSchema> schema;
    if (c.schema) schema = lineage_test::make_schema(c.schema);
    auto r = schema ? resolution_lineage::lineage_with_schema(c.column, *tree, *schema, c.dialect)
                    : resolution_lineage::lineage(c.column, *tree, c.dialect);
    EXPECT_EQ(r ? resolution_leaves(*r) : "error: " + r.error().to_string(), c.leaves);
  }
}

constexpr DialectType kStructDialects[] = {BQ, RS, DD, DB};

// `x.y` where x names no FROM item but is a column of one reads field y of that column.
TEST(ColumnResolution, FieldsOfStructColumnsTraceToTheColumn) {
  std::vector<ResolutionCase> cases;
  for (DialectType d : kStructDialects) {
    cases.push_back({d, "select payload.f as x from db.raw.t", "x", "db.raw.t|table|payload"});
    cases.push_back({d, "select t.payload.f as x from db.raw.t", "x", "db.raw.t|table|payload"});
    // The schema tells which source holds the column.
    cases.push_back({d, "select payload.f as x from db.raw.t a join db.raw.u b on a.id = b.id", "x",
                     "db.raw.t|table|payload", "db.raw.t:id,payload;db.raw.u:id,w"});
    // Without it, either source may.
    cases.push_back({d, "select payload.f as x from db.raw.t a join db.raw.u b on a.id = b.id", "x",
                     "error: Invalid input: Ambiguous column: payload appears in multiple sources: "
                     "a, b"});
  }
  // Snowflake reads a field with `:` alone: there `payload.f` names a relation the query lacks.
  cases.push_back({SF, "select payload.f as x from db.raw.t", "x",
                   "error: Invalid input: Unknown table: payload"});
  cases.push_back({SF, "select t.payload.f as x from db.raw.t", "x", "db.raw.t|table|payload"});
  cases.push_back({BQ,
                   "select grading_period_reference.school_year as s from db.raw.grades grades",
                   "s", "db.raw.grades|table|grading_period_reference"});
  // A struct made of a whole row: its field is that column of the row's table.
  cases.push_back({BQ,
                   "select ev.f from (select array_agg(e order by e.ts limit 1)[offset(0)] as ev "
                   "from db.raw.t as e group by e.k)",
                   "f", "db.raw.t|table|f"});
  // Its fields spread by `.*` are the row's columns, with the schema or without.
  cases.push_back({BQ,
                   "select array_agg(e order by e.ts limit 1)[offset(0)].* from db.raw.t as e "
                   "group by e.k",
                   "f", "db.raw.t|table|f", "db.raw.t:f,ts,k"});
  cases.push_back({BQ,
                   "select e.k, array_agg(e order by e.ts limit 1)[offset(0)].* from db.raw.t as e "
                   "group by e.k",
                   "f", "db.raw.t|table|f"});
  run_resolution_cases(cases);
}

// A bare column belongs to the one source that can hold it; where several can, it is ambiguous.
TEST(ColumnResolution, BareColumnsBesideSourcesOfUnknownColumns) {
  run_resolution_cases({
      {DD, "select md5(y || z) as k from db.raw.t a left join db.raw.u b on a.id = b.id", "k",
       "error: Invalid input: Ambiguous column: z appears in multiple sources: a, b"},
      // The only source whose columns are unknown, the other's known columns lacking it.
      {PG, "with x as (select a, b from db.raw.t1) select c from x join db.raw.t2 y on x.a = y.a",
       "c", "db.raw.t2|table|c"},
      {PG, "select y from db.raw.t a left join db.raw.u b on a.id = b.id", "y", "db.raw.t|table|y",
       "db.raw.u:id,w"},
      {PG, "select y from db.raw.t a left join db.raw.u b on a.id = b.id", "y", "db.raw.u|table|y",
       "db.raw.t:id,w"},
  });
}

// The recursive branch of a CTE reads back what the CTE made: it adds no origin.
TEST(ColumnResolution, RecursiveCteReferencesToThemselvesAddNothing) {
  run_resolution_cases({
      {DD, "with recursive s as (select date '2020-01-01' as d union all select d + interval 1 day "
           "from s where d < date '2020-02-01') select d from s",
       "d", "|root|d"},
      {PG, "with recursive s as (select id as n, parent from db.raw.t union all select s.n, "
           "t.parent from s join db.raw.t t on t.id = s.parent) select n from s",
       "n", "db.raw.t|table|id"},
  });
}

// A call reading files in FROM is the relation of its columns, named by its text; a table
// function of a column reads that column; one of literals only makes values of no table.
TEST(ColumnResolution, TableFunctionsReadAsRelations) {
  run_resolution_cases({
      {DD, "select x from read_parquet('f.parquet')", "x", "read_parquet('f.parquet')|table|x"},
      {DD, "with s as (select * from read_parquet('f.parquet')) select x, y as y2 from s", "y2",
       "read_parquet('f.parquet')|table|y"},
      {DD, "select r.x from read_csv('a/x.csv', header=true) r", "x",
       "read_csv('a/x.csv', header=true)|table|x"},
      {DD, "select c from read_parquet(['a/1.parquet', 'a/2.parquet'])", "c",
       "read_parquet(['a/1.parquet', 'a/2.parquet'])|table|c"},
      {DD, "with s as (select * from read_json_auto('a/x.json') union all "
           "select * from read_csv_auto('a/x.csv')) select \"col-1\" as r from s",
       "r", "read_json_auto('a/x.json')|table|col-1; read_csv_auto('a/x.csv')|table|col-1"},
      // The file and the table are both FROM items that can hold x.
      {DD, "select x from read_csv_auto('a/f.csv') as r join db.raw.t t on r.id = t.id", "x",
       "error: Invalid input: Ambiguous column: x appears in multiple sources: r, t"},
      {DD, "select u.x from db.raw.t t, unnest(t.arr) as u(x)", "x", "db.raw.t|table|arr"},
      {DD, "select x from generate_series(1, 3) as g(x)", "x", "|unknown|x"},
  });
}

// The columns OPENJSON's WITH list makes come from the document it reads.
TEST(ColumnResolution, OpenJsonColumnsComeFromItsDocument) {
  constexpr const char* kStar =
      "select s.k, j.* from db.raw.ev s cross apply openjson(s.doc) with ([id] int '$.id', "
      "[nm] varchar(max) '$.nm') as j";
  std::vector<ResolutionCase> cases;
  for (DialectType d : {DialectType::TSQL, DialectType::Fabric}) {
    cases.push_back({d,
                     "select s.k, j.id from db.raw.ev s cross apply openjson(s.doc) with ([id] int "
                     "'$.id', [nm] varchar(max) '$.nm') as j",
                     "id", "db.raw.ev|table|doc"});
    cases.push_back({d, kStar, "id", "db.raw.ev|table|doc"});
    cases.push_back({d, kStar, "nm", "db.raw.ev|table|doc"});
    cases.push_back({d, kStar, "k", "db.raw.ev|table|k"});
    // A name of the list, unqualified, is the list's column.
    cases.push_back({d,
                     "select s.k, nm from db.raw.ev s cross apply openjson(s.doc) with ([id] int "
                     "'$.id', [nm] varchar(max) '$.nm') as j",
                     "nm", "db.raw.ev|table|doc"});
  }
  run_resolution_cases(cases);
}

}  // namespace
