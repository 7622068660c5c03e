// The steps of the lineage tracer one by one: reference collection order, select-column
// resolution, CTE star expansion, statement preparation, the depth limit and the JSON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <thread>

#include "harness.h"
#include "json/writer.h"
#include "lineage_shape.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/lineage_trace.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace {

using analysis_harness::DialectType;
using analysis_harness::Expression;
using analysis_harness::parse;
using lineage_test::shape;
namespace lineage = quilm_sql::lineage;
namespace qe = quilm_sql::expressions;

// Integer columns of the given names, as a schema's table holds them.
std::vector<quilm_sql::analysis::OutputColumn> columns(std::initializer_list<const char*> names) {
  std::vector<quilm_sql::analysis::OutputColumn> out;
  for (const char* n : names) out.push_back({n, qe::DataType(qe::DataType_Int{})});
  return out;
}

const Expression& first_item(const Expression& select) {
  return select.as<qe::Select>().expressions.front();
}

// The references as copies and as reads in place: both lists must say the same, in one order.
std::string refs_text(const Expression& e, DialectType d = DialectType::Generic,
                      const std::vector<qe::NamedWindow>* windows = nullptr) {
  auto one = [](std::string& out, const qe::Identifier* table, const std::string& name) {
    if (!out.empty()) out += " ";
    if (table) out += (table->quoted ? "\"" + table->name + "\"" : table->name) + ".";
    out += name;
  };
  std::string out;
  for (const auto& r : lineage::column_refs_of(e, d, windows))
    one(out, r.table ? &*r.table : nullptr, r.name);
  std::string in_place;
  for (const auto& r : lineage::column_reads_of(e, d, windows)) one(in_place, r.table, *r.name);
  EXPECT_EQ(in_place, out);
  return out;
}

TEST(LineageRefs, RightToLeftAndNeverIntoNestedQueries) {
  struct Row {
    const char* item;
    const char* refs;
  };
  const Row rows[] = {
      {"a + b", "b a"},
      {"f(a, b, c)", "c b a"},
      {"CASE WHEN a THEN b ELSE c END", "c b a"},
      {"t.a", "t.a"},
      {"\"T\".a", "\"T\".a"},
      {"x IN (SELECT y FROM u)", "x"},
      {"EXISTS (SELECT v FROM u)", ""},
      {"(SELECT max(v) FROM u)", ""},
      {"sum(a) FILTER (WHERE b > 0)", "b a"},
      {"a AS b", "a"},
      {"COALESCE(t.a, u.b, 0)", "u.b t.a"},
      {"CAST(a AS INT) || b", "b a"},
  };
  for (const Row& row : rows) {
    Expression e = parse(std::string("SELECT ") + row.item);
    EXPECT_EQ(refs_text(first_item(e)), row.refs) << row.item;
  }
}

TEST(LineageSelect, ResolvesByNameAndPosition) {
  using T = quilm_sql::ColumnResolutionTarget;
  auto resolve = [](const char* sql, const T& target, DialectType d = DialectType::Generic) {
    auto r = lineage::resolve_select_column(parse(sql, d), target, d);
    return r ? qe::display_text(*r) : r.error().to_string();
  };
  EXPECT_EQ(resolve("SELECT a, b FROM t", T::ordinal(1)), "b");
  EXPECT_EQ(resolve("SELECT a, b FROM t", T::ordinal(2)),
            "Cannot resolve output ordinal 2: not found");
  EXPECT_EQ(resolve("SELECT a, *, b FROM t", T::ordinal(0)), "a");
  EXPECT_EQ(resolve("SELECT a, *, b FROM t", T::ordinal(2)),
            "Cannot resolve output ordinal 2: indeterminate because an output wildcard could not "
            "be expanded");
  EXPECT_EQ(resolve("SELECT a, *, b FROM t", T::name("B")), "b");
  EXPECT_EQ(resolve("SELECT x AS a, y AS A FROM t", T::name("A"), DialectType::Snowflake),
            "Cannot resolve column 'A': ambiguous");
  EXPECT_EQ(resolve("SELECT 1, 2", T::name("x")), "Cannot resolve column 'x': not found");
  EXPECT_EQ(resolve("SELECT * FROM t", T::name("c")), "t.c");
  // Quoting decides how the name compares, not whether the star passes the column through.
  EXPECT_EQ(resolve("SELECT * FROM \"T\"", T::name("c")), "T.c");
  EXPECT_EQ(resolve("SELECT a.*, x FROM a JOIN b ON a.k = b.k", T::name("c")), "a.c");
  EXPECT_EQ(resolve("SELECT a.*, b.* FROM a JOIN b ON a.k = b.k", T::name("c")),
            "Cannot resolve column 'c': indeterminate because an output wildcard could not be "
            "expanded");
  EXPECT_EQ(resolve("SELECT T.* FROM t", T::name("c")), "t.c");
  EXPECT_EQ(resolve("SELECT a FROM t UNION SELECT b FROM u", T::name("a")),
            "Invalid input: column resolution requires a SELECT expression");
}

// A wide select list is searched through its scope's index of names, a narrower one by a scan of
// its names' packed lengths and first letters: every name, in any letter case, folded by the
// dialect or asked for twice, resolves as the plain scan of the list resolves it.
TEST(LineageSelect, WideListsResolveThroughTheirIndexAsByScan) {
  using T = quilm_sql::ColumnResolutionTarget;
  struct Row {
    DialectType dialect;
    std::string sql;
    std::vector<const char*> asked;
  };
  // Wide enough to be indexed, and narrow enough to be scanned: in one block of four words and
  // a tail, or over several blocks, a name written twice in blocks of its own.
  for (const int width : {70, 4, 37}) {
    std::string wide;
    for (int i = 1; i <= width; ++i)
      wide += (i > 1 ? ", c" : "c") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    const std::vector<Row> rows = {
        {DialectType::PostgreSQL, "SELECT " + wide + ", cab, \"Cba\", k AS cb, 1 FROM t",
         {"cab", "CAB", "cba", "Cba", "CB", "cc", "c", "cabc"}},
        {DialectType::PostgreSQL, "SELECT " + wide + ", Mixed_Case FROM t",
         {"c01", "C70", "mixed_case", "MIXED_CASE", "c71", "*", ""}},
        {DialectType::Snowflake, "SELECT " + wide + ", x AS a, y AS A FROM t", {"A", "a", "C05"}},
        {DialectType::DuckDB, "SELECT " + wide + ", c01, k AS c02 FROM t", {"c01", "C02", "c03"}},
        {DialectType::PostgreSQL,
         "SELECT " + wide + ", \"Größe\", \"ÄRGER\" AS \"Ärger\", u AS \"straße\" FROM t",
         {"größe", "GRÖSSE", "Größe", "ärger", "ÄRGER", "STRASSE", "straße"}},
        {DialectType::Snowflake, "SELECT " + wide + ", \"Ärger\" FROM t", {"ärger", "ÄRGER"}},
        {DialectType::DuckDB, "SELECT *, " + wide + " FROM t", {"c07", "z", "*"}},
        // Letters at either end of the alphabet and the signs beside them, in names of every
        // length around a word's: a name differing from another by a sign next to a letter is
        // another name.
        {DialectType::PostgreSQL,
         "SELECT " + wide +
             ", \"Az@[\" AS \"Az@[\", u AS \"zA`{\", v AS za_zz_zz_zz, w AS \"AZ_AZ_AZ_AZ_AZ_A\" "
             "FROM t",
         {"Az@[", "AZ@[", "az@[", "az`{", "zA`{", "ZA`{", "ZA@[", "ZA_ZZ_ZZ_ZZ", "za_zz_zz_zz",
          "az_az_az_az_az_a", "AZ_AZ_AZ_AZ_AZ_A", "az_az_az_az_az_"}},
        {DialectType::BigQuery, "SELECT " + wide + ", t.* FROM t", {"C12", "q"}},
    };
    for (const Row& row : rows) {
      Expression e = parse(row.sql, row.dialect);
      quilm_sql::analysis::Scope root(e);
      quilm_sql::analysis::build_scope_tree(e, root);
      lineage::ScopeList list;
      const std::size_t r = lineage::flatten_scope_tree(list, std::move(root));
      lineage::lay_out_select_scopes(list, row.dialect);
      const auto& top = list[r];
      ASSERT_TRUE(top.layout.has_value()) << row.sql;
      if (width > 64)
        EXPECT_FALSE(top.names.empty()) << row.sql;
      else
        EXPECT_EQ(top.names.name_keys.size(), top.layout->size()) << row.sql;
      const Expression& q = lineage::unwrap_query(top.scope.expression);
      auto text = [](const base::Result<Expression, quilm_sql::Error>& res) {
        return res ? qe::display_text(*res) : res.error().to_string();
      };
      for (const char* asked : row.asked) {
        const T target = T::name(asked);
        const std::string scanned = text(lineage::resolve_select_column(q, target, row.dialect));
        const std::string indexed = text(lineage::resolve_select_column(
            q, target, row.dialect, nullptr, &*top.layout, nullptr, &top.names));
        EXPECT_EQ(indexed, scanned) << row.sql << " asked " << asked;
      }
    }
  }
}

TEST(LineageSources, RecordsOfFromItems) {
  Expression e = parse(
      "SELECT 1 FROM \"Orders\" AS o, db.sch.orders, (SELECT 1) AS \"Sub\" "
      "LEFT SEMI JOIN s ON TRUE LEFT JOIN u ON TRUE");
  std::string out;
  for (const auto& s : lineage::collect_select_sources(e.as<qe::Select>()))
    out += s.name + "|" + s.normalized_name + "|" + s.qualified_name + "|" +
           (s.quoted ? "q" : "-") + " ";
  EXPECT_EQ(out, "o|Orders|Orders|q orders|orders|db.sch.orders|- Sub|sub|Sub|q u|u|u|- ");
}

std::string expanded(const char* sql, const quilm_sql::analysis::Schema* schema = nullptr) {
  Expression e = parse(sql);
  lineage::expand_cte_stars(e, schema, DialectType::Generic);
  return qe::display_text(e);
}

TEST(LineageStars, ExpandsStarsOverCtesInOrder) {
  EXPECT_EQ(expanded("WITH a AS (SELECT x, y FROM t) SELECT * FROM a AS z"),
            expanded("WITH a AS (SELECT x, y FROM t) SELECT z.x, z.y FROM a AS z"));
  EXPECT_EQ(expanded("WITH a(p, q) AS (SELECT x, y FROM t) SELECT * FROM a"),
            expanded("WITH a(p, q) AS (SELECT x, y FROM t) SELECT a.p, a.q FROM a"));
  EXPECT_EQ(expanded("WITH a AS (SELECT * FROM t), b AS (SELECT * FROM a) SELECT * FROM b"),
            expanded("WITH a AS (SELECT * FROM t), b AS (SELECT a.* FROM a) SELECT b.* FROM b"));
  quilm_sql::analysis::MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", {{"x", qe::DataType{qe::DataType::Unknown{}}},
                                     {"y", qe::DataType{qe::DataType::Unknown{}}}},
                               std::nullopt)
                  .ok());
  EXPECT_EQ(
      expanded("WITH a AS (SELECT * FROM t), b AS (SELECT * FROM a) SELECT * FROM b", &schema),
      expanded("WITH a AS (SELECT t.x, t.y FROM t), b AS (SELECT a.x, a.y FROM a) "
               "SELECT b.x, b.y FROM b"));
  // Stars stay where any source's columns are unknown, and without a WITH clause.
  EXPECT_EQ(expanded("WITH a AS (SELECT x FROM t) SELECT * FROM a JOIN u ON TRUE"),
            expanded("WITH a AS (SELECT x FROM t) SELECT * FROM a JOIN u ON TRUE"));
  EXPECT_EQ(expanded("WITH a AS (SELECT x FROM t) SELECT a.* FROM a JOIN u ON TRUE"),
            expanded("WITH a AS (SELECT x FROM t) SELECT a.x FROM a JOIN u ON TRUE"));
  EXPECT_EQ(expanded("SELECT * FROM t", &schema), expanded("SELECT * FROM t"));
  // A recursive CTE that reads itself keeps its body.
  EXPECT_EQ(expanded("WITH RECURSIVE r AS (SELECT * FROM t UNION ALL SELECT * FROM r) "
                     "SELECT * FROM r", &schema),
            expanded("WITH RECURSIVE r AS (SELECT * FROM t UNION ALL SELECT * FROM r) "
                     "SELECT * FROM r"));
}

TEST(LineagePreparation, UnwrappingAndTheScopeList) {
  Expression plain = parse("SELECT t.a FROM t");
  auto r1 = lineage::lineage("a", plain, DialectType::Generic);
  auto r2 = lineage::lineage("a", plain, DialectType::Generic);
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_TRUE(*r1 == *r2);

  // Children stand before their parent; subquery scopes before derived tables before CTEs.
  Expression e = parse("WITH c AS (SELECT 1 AS x) SELECT (SELECT 2) AS s, d.y FROM (SELECT 3 AS y) d");
  quilm_sql::analysis::Scope root(e);
  quilm_sql::analysis::build_scope_tree(e, root);
  lineage::ScopeList list;
  std::size_t r = lineage::flatten_scope_tree(list, std::move(root));
  EXPECT_EQ(r, list.size() - 1);
  const auto& top = list[r];
  ASSERT_EQ(top.subquery_scopes.size(), 1u);
  ASSERT_EQ(top.derived_table_scopes.size(), 1u);
  ASSERT_EQ(top.cte_scopes.size(), 1u);
  EXPECT_LT(top.subquery_scopes[0], top.derived_table_scopes[0]);
  EXPECT_LT(top.derived_table_scopes[0], top.cte_scopes[0]);

  // A WITH clause attached from outside lands on a query without one, and only there.
  Expression q = parse("SELECT c.x FROM c");
  Expression w = parse("WITH c AS (SELECT 1 AS x) SELECT 1");
  lineage::attach_with_clause(q, *w.as<qe::Select>().with);
  EXPECT_TRUE(lineage::has_with_clause(q));
  EXPECT_FALSE(lineage::has_with_clause(parse("SELECT * FROM (WITH c AS (SELECT 1) SELECT 1) s")));
}

// The leaves of a traced column, or the error's text.
std::string leaves_or_error(const base::Result<lineage::LineageNode, quilm_sql::Error>& r) {
  if (!r.ok()) return "error: " + r.error().to_string();
  std::string out;
  std::vector<const lineage::LineageNode*> stack{&*r};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (n->downstream.empty()) out += (out.empty() ? "" : " ") + n->name;
    for (const auto& c : n->downstream) stack.push_back(&c);
  }
  return out;
}

TEST(LineagePreparation, AStatementHandedOverIsPreparedAsOneLent) {
  // The query is taken out of the statements that wrap one, with the WITH a wrapper holds for it,
  // as it is found in a statement only lent: every column traces alike in both.
  struct Case {
    const char* sql;
    const char* column;
    const char* leaves;
  };
  const Case cases[] = {
      {"WITH c AS (SELECT t.a FROM t) INSERT INTO x SELECT c.a FROM c", "a", "t.a"},
      {"CREATE VIEW v AS WITH c AS (SELECT t.a FROM t) SELECT c.a FROM c", "a", "t.a"},
      {"CREATE TABLE x AS WITH c AS (SELECT t.a FROM t) SELECT c.a FROM c", "a", "t.a"},
      {"PREPARE p AS SELECT t.a FROM t", "a", "t.a"},
      {"SELECT t.a FROM t", "a", "t.a"},
  };
  quilm_sql::analysis::MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", columns({"a", "b"}), std::nullopt).ok());
  for (const Case& c : cases) {
    Expression statement = parse(c.sql, DialectType::PostgreSQL);
    for (const quilm_sql::analysis::Schema* with : {static_cast<const quilm_sql::analysis::Schema*>(nullptr),
                                                    static_cast<const quilm_sql::analysis::Schema*>(&schema)}) {
      auto lent = lineage::prepare_lineage(statement, with, DialectType::PostgreSQL);
      auto handed = lineage::prepare_lineage(Expression(statement), with, DialectType::PostgreSQL);
      ASSERT_TRUE(lent.ok() && handed.ok()) << c.sql;
      for (const char* column : {c.column, "b", "nosuch"})
        EXPECT_EQ(leaves_or_error(handed->trace(column)), leaves_or_error(lent->trace(column)))
            << c.sql << " / " << column;
      EXPECT_EQ(leaves_or_error(handed->trace(c.column)), c.leaves) << c.sql;
    }
  }
}

TEST(LineagePreparation, ReusedOnlyForAnEqualStatementAndAnUnchangedSchema) {
  using quilm_sql::analysis::MappingSchema;
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", columns({"id", "a"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("u", columns({"id"}), std::nullopt).ok());
  const std::string sql = "SELECT a FROM t JOIN u ON t.id = u.id";
  std::optional<Expression> statement(parse(sql));
  auto traced = [&](const quilm_sql::analysis::Schema& s) {
    return leaves_or_error(lineage::lineage_with_schema("a", *statement, s, DialectType::Generic));
  };
  const std::string alone = traced(schema);
  EXPECT_EQ(alone, "t.a");
  EXPECT_EQ(traced(schema), alone);
  // The schema learns that u has an `a` too: the same statement is now ambiguous.
  ASSERT_TRUE(schema.add_table("u", columns({"id", "a"}), std::nullopt).ok());
  const std::string both = traced(schema);
  EXPECT_NE(both, alone);
  EXPECT_EQ(both, leaves_or_error(lineage::lineage_with_schema("a", parse(sql), schema,
                                                               DialectType::Generic)));
  // A copy answers as its original; the original, changed after the copy, answers anew.
  MappingSchema copy = schema;
  EXPECT_EQ(traced(copy), both);
  ASSERT_TRUE(schema.add_table("u", columns({"id"}), std::nullopt).ok());
  EXPECT_EQ(traced(schema), alone);
  EXPECT_EQ(traced(copy), both);
  // Another statement in the same place, alternating with the first, answers for itself.
  for (int round = 0; round < 2; ++round) {
    statement.emplace(parse("SELECT u.a FROM t JOIN u ON t.id = u.id"));
    EXPECT_EQ(traced(copy), "u.a");
    statement.emplace(parse(sql));
    EXPECT_EQ(traced(copy), both);
  }
  // Without a schema the statement is prepared without one.
  auto plain = lineage::prepare_lineage_expression(parse(sql), nullptr, DialectType::Generic);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(leaves_or_error(lineage::lineage("a", *statement, DialectType::Generic)),
            leaves_or_error(lineage::build_lineage("a", *plain, DialectType::Generic, false)));
}

// A statement's scopes and its preparation look for what they rewrite only where the statement
// writes it: each shape below stands where only a walk of the whole tree finds it (a CTE's
// clause, a nested query's), and still has its pass.
std::size_t subquery_scope_count(const quilm_sql::analysis::Scope& s) {
  std::size_t n = s.subquery_scopes.size();
  for (const auto* kids : {&s.subquery_scopes, &s.derived_table_scopes, &s.cte_scopes,
                           &s.set_operation_scopes})
    for (const auto& c : *kids) n += subquery_scope_count(c);
  return n;
}

TEST(LineagePreparation, StarExpansionHandsOnTheQueryHoldersOfWhatItLeaves) {
  // Whether the expansion spells something out (and rewrites the select lists the holders were
  // found in) or finds nothing to spell, the holders it hands on build the scopes a fresh walk of
  // the expanded statement builds.
  struct Case {
    const char* sql;
    DialectType dialect;
    std::size_t subqueries;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"SELECT a FROM t WHERE a IN (SELECT 1)", DialectType::Generic, 1},
           {"WITH c AS (SELECT a, b FROM t WHERE a IN (SELECT x FROM u)) "
            "SELECT a FROM c WHERE b > (SELECT 1)",
            DialectType::Generic, 2},
           {"WITH c AS (SELECT a, b FROM t WHERE a IN (SELECT x FROM u)) "
            "SELECT * FROM c WHERE b > (SELECT 1)",
            DialectType::Generic, 2},
           // The star spelled out beside an item holding a query: the select list is rebuilt.
           {"WITH c AS (SELECT a FROM t) SELECT *, (SELECT max(a) FROM c) AS m FROM c",
            DialectType::Generic, 1},
           {"WITH c AS (SELECT a FROM t) SELECT *, (SELECT max(a) FROM c) AS m FROM c",
            DialectType::BigQuery, 1},
           {"WITH c AS (SELECT $1 AS a FROM t) SELECT *, (SELECT 1) AS m FROM c",
            DialectType::Snowflake, 1},
       }) {
    SCOPED_TRACE(c.sql);
    Expression expanded = parse(c.sql, c.dialect);
    const bool positional = c.dialect == DialectType::Snowflake;
    quilm_sql::analysis::QueryHolders holders =
        lineage::expand_cte_stars_holding(expanded, nullptr, c.dialect, positional, true);
    Expression copy = expanded;
    quilm_sql::analysis::Scope handed(std::move(expanded));
    quilm_sql::analysis::build_scope_tree(handed.expression, handed, holders);
    quilm_sql::analysis::Scope fresh(std::move(copy));
    quilm_sql::analysis::build_scope_tree(fresh.expression, fresh);
    EXPECT_EQ(subquery_scope_count(handed), c.subqueries);
    EXPECT_EQ(subquery_scope_count(fresh), c.subqueries);
  }
}

TEST(LineagePreparation, PassesRunWhereverTheirShapeIsWritten) {
  struct ScopeCase {
    const char* sql;
    std::size_t subqueries;
  };
  for (const ScopeCase& c : std::initializer_list<ScopeCase>{
           {"WITH c AS (SELECT a FROM t) SELECT a FROM c", 0},
           {"WITH c AS (SELECT a FROM t WHERE a IN (SELECT b FROM u)) SELECT a FROM c", 1},
           {"WITH c AS (SELECT a FROM t GROUP BY a HAVING COUNT(*) > (SELECT 1)) SELECT a FROM c", 1},
           {"SELECT d.a FROM (SELECT a, EXISTS (SELECT 1 FROM u) AS e FROM t) AS d", 1},
           {"SELECT a FROM t UNION ALL SELECT a FROM u WHERE a = ANY (SELECT b FROM v)", 1},
           {"SELECT ARRAY(SELECT b FROM u) AS a FROM t", 1},
       }) {
    SCOPED_TRACE(c.sql);
    Expression e = parse(c.sql);
    quilm_sql::analysis::Scope root(e);
    quilm_sql::analysis::build_scope_tree(e, root);
    EXPECT_EQ(subquery_scope_count(root), c.subqueries);
  }

  using quilm_sql::analysis::MappingSchema;
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", columns({"id", "a"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("u", columns({"id", "b"}), std::nullopt).ok());
  // Each pass leaves none of what it reads in the prepared statement.
  using Read = bool (*)(const Expression&);
  const Read star = [](const Expression& e) {
    return e.is(qe::Kind::Star) ||
           (e.is(qe::Kind::Column) && e.as<qe::Column>().name.name == "*");
  };
  const Read joined = [](const Expression& e) { return e.is(qe::Kind::JoinedTable); };
  const Read by_name = [](const Expression& e) {
    return e.is(qe::Kind::Union) && e.as<qe::Union>().by_name;
  };
  const Read chooser = [](const Expression& e) {
    return e.is(qe::Kind::Function) && e.as<qe::Function>().name == "COLUMNS";
  };
  struct PreparedCase {
    const char* sql;
    DialectType dialect;
    Read read_away;
  };
  for (const PreparedCase& c : std::initializer_list<PreparedCase>{
           // A join in parentheses inside a CTE, read as the joins of its SELECT.
           {"WITH c AS (SELECT t.a, u.b FROM (t JOIN u ON t.id = u.id)) SELECT b FROM c",
            DialectType::Generic, joined},
           // A star in a CTE read by the next one, spelled out over the CTE's columns.
           {"WITH c AS (SELECT a, id FROM t), d AS (SELECT * FROM c) SELECT d.a FROM d",
            DialectType::Generic, star},
           // A star in a derived table only.
           {"WITH c AS (SELECT a FROM t) SELECT s.a FROM (SELECT * FROM c) AS s",
            DialectType::Generic, star},
           // BY NAME inside a CTE, paired by position.
           {"WITH c AS (SELECT id, a FROM t UNION ALL BY NAME SELECT b AS a, id FROM u) "
            "SELECT a FROM c",
            DialectType::DuckDB, by_name},
           // COLUMNS(...) in a CTE, the columns it chooses of the CTE before.
           {"WITH c AS (SELECT a, id FROM t), d AS (SELECT COLUMNS('a') FROM c) SELECT a FROM d",
            DialectType::DuckDB, chooser},
       }) {
    SCOPED_TRACE(c.sql);
    auto holds = [&](const Expression& tree) {
      quilm_sql::walk::DfsIter it(tree);
      while (const Expression* e = it.next())
        if (c.read_away(*e)) return true;
      return false;
    };
    ASSERT_TRUE(holds(parse(c.sql, c.dialect)));
    for (const quilm_sql::analysis::Schema* with : {static_cast<const MappingSchema*>(&schema),
                                                    static_cast<const MappingSchema*>(nullptr)}) {
      auto prepared = lineage::prepare_lineage_expression(parse(c.sql, c.dialect), with, c.dialect);
      ASSERT_TRUE(prepared.ok());
      EXPECT_FALSE(holds(*prepared)) << (with ? "with the schema" : "without a schema");
    }
  }
}

// A join's item is qualified as its columns are: `JOIN tags AS e AT i` navigates the array of
// the earlier `b` only once `tags` is read as `b.tags`, so the arrays are read again after the
// qualification wherever an item may navigate one, and items that only look like one (a table
// under a schema naming no earlier item) stay relations. A preparation that keeps the query
// holders it found traces as the plain one, which reads the arrays whatever the statement holds.
TEST(LineagePreparation, ArraysNavigatedOnceQualifiedAreRead) {
  using quilm_sql::analysis::MappingSchema;
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", columns({"id", "a"}), std::nullopt).ok());
  struct Case {
    const char* sql;
    DialectType dialect;
    const char* column;
    const char* leaves;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"WITH c AS (SELECT id, a AS tags FROM t) SELECT e FROM c AS b JOIN tags AS e AT i "
            "ON TRUE",
            DialectType::Redshift, "e", "t.a"},
           {"WITH c AS (SELECT id, a AS tags FROM t) SELECT e FROM c AS b, b.tags AS e",
            DialectType::BigQuery, "e", "t.a"},
           {"WITH c AS (SELECT id, a FROM t) SELECT e.x FROM c AS b JOIN raw.tags AS e ON TRUE",
            DialectType::BigQuery, "x", "e.x"},
       }) {
    SCOPED_TRACE(c.sql);
    auto held = lineage::prepare_lineage(parse(c.sql, c.dialect), &schema, c.dialect);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(leaves_or_error(held->trace(c.column)), c.leaves);
    auto plain = lineage::prepare_lineage_expression(parse(c.sql, c.dialect), &schema, c.dialect);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(leaves_or_error(lineage::build_lineage(c.column, *plain, c.dialect, false)),
              c.leaves);
  }
}

// The trace of a column as a preparation of its own gives it, its tree or its error in full.
std::string trace_text(const base::Result<lineage::LineageNode, quilm_sql::Error>& r) {
  if (!r.ok()) return "error: " + r.error().to_string();
  std::string out;
  json::Writer w(out);
  EXPECT_TRUE(lineage::write_lineage_json(*r, w));
  if (r->incomplete) out += " incomplete";
  return out;
}

TEST(LineagePreparation, QueriesInExpressionsAreScopesWhereverTheyStand) {
  // The preparation spares the search for queries that expressions stand for when the statement
  // holds none; wherever one stands, or stands once a reading rewrites its node, the prepared
  // scopes must be those a fresh build of the prepared statement makes, and a column read
  // through the query reaches the table it reads.
  using quilm_sql::analysis::MappingSchema;
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", columns({"id", "a"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("u", columns({"id", "b"}), std::nullopt).ok());
  struct Case {
    const char* sql;
    DialectType dialect;
    bool reaches_u;  // some node of the lineage of m is a column of u
  };
  for (const Case& c : std::initializer_list<Case>{
           {"SELECT a AS m FROM t", DialectType::Generic, false},
           {"WITH c AS (SELECT a FROM t) SELECT c.a AS m FROM c JOIN u ON c.a = u.b",
            DialectType::Generic, false},
           {"SELECT (SELECT max(b) FROM u) AS m FROM t", DialectType::Generic, true},
           {"SELECT CASE WHEN a > 0 THEN (SELECT max(b) FROM u) END AS m FROM t",
            DialectType::Generic, true},
           {"WITH c AS (SELECT (SELECT max(b) FROM u) AS m FROM t) SELECT m FROM c",
            DialectType::Generic, true},
           {"SELECT s.m FROM (SELECT a, (SELECT max(b) FROM u) AS m FROM t) AS s",
            DialectType::Generic, true},
           {"SELECT a AS m FROM t WHERE a IN (SELECT b FROM u)", DialectType::Generic, false},
           {"SELECT a AS m FROM t WHERE EXISTS (SELECT b FROM u WHERE u.id = t.id)",
            DialectType::Generic, false},
           {"SELECT a AS m FROM t GROUP BY a HAVING a > ALL (SELECT b FROM u)",
            DialectType::Generic, false},
           {"SELECT ARRAY(SELECT b FROM u) AS m FROM t", DialectType::Generic, true},
           {"SELECT ARRAY(SELECT b FROM u) AS m FROM t", DialectType::BigQuery, true},
           // A comment before a call's query argument wraps it, until the preparation unwraps it.
           {"SELECT ARRAY(/* c */ SELECT b FROM u) AS m FROM t", DialectType::BigQuery, true},
           {"SELECT (SELECT max(b) FROM u) AS m FROM t", DialectType::DuckDB, true},
           {"SELECT (SELECT max(b) FROM u) AS m FROM t", DialectType::ClickHouse, true},
       }) {
    SCOPED_TRACE(c.sql);
    const Expression statement = parse(c.sql, c.dialect);
    auto prepared = lineage::prepare_lineage(statement, &schema, c.dialect, nullptr, false, false);
    ASSERT_TRUE(prepared.ok());
    auto expression =
        lineage::prepare_lineage_expression(statement, &schema, c.dialect, false, false);
    ASSERT_TRUE(expression.ok());
    const std::string traced = trace_text(prepared->trace("m"));
    EXPECT_EQ(traced, trace_text(lineage::build_lineage("m", *expression, c.dialect, false)));
    EXPECT_EQ(traced.find(R"("source_name":"u")") != std::string::npos, c.reaches_u) << traced;
  }
}

TEST(LineagePreparation, ColumnsReadingTheSameColumnOfAScopeAnswerAsEachAlone) {
  // Columns of one preparation traced one after the other reuse the traces of the columns
  // below the root that an earlier one read; each must answer what it answers alone, in either
  // order: its own names on the reused node, and the ambiguities and set-operation gaps met
  // below it.
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    bool answered_in_part = false;  // the first column, alone
  };
  const Case cases[] = {
      {"WITH c AS (SELECT t.a, t.b FROM t) SELECT c.a AS x, c.a + c.b AS y, c.b AS z FROM c",
       {"x", "y", "z"}},
      // c.a is ambiguous between t and u: every column reading it fails.
      {"WITH c AS (SELECT a FROM t JOIN u ON TRUE) SELECT c.a AS x, c.a AS y, 1 AS z FROM c",
       {"x", "y", "z"}},
      // The second branch has no second column: d.b is answered from the first, in part.
      {"WITH c AS (SELECT t.a, t.b FROM t UNION ALL SELECT u.a FROM u), d AS (SELECT c.b FROM c) "
       "SELECT d.b AS x, d.b AS y FROM d",
       {"x", "y"},
       true},
      {"WITH c AS (SELECT * FROM t UNION ALL SELECT * FROM u), d AS (SELECT * FROM c) "
       "SELECT d.a AS x, d.a AS y, d.b AS z FROM d",
       {"x", "y", "z"}},
      {"SELECT s.k AS x, s.k AS y, (SELECT max(v.k) FROM v) AS z FROM (SELECT t.k FROM t) AS s",
       {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Expression statement = parse(c.sql);
    auto alone = [&](const std::string& column) {
      auto prepared = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
      EXPECT_TRUE(prepared.ok());
      return trace_text(prepared->trace(column));
    };
    EXPECT_EQ(alone(c.columns.front()).find(" incomplete") != std::string::npos,
              c.answered_in_part);
    for (bool reversed : {false, true}) {
      auto shared = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
      ASSERT_TRUE(shared.ok());
      std::vector<std::string> order = c.columns;
      if (reversed) std::reverse(order.begin(), order.end());
      for (const std::string& column : order) {
        SCOPED_TRACE(column);
        EXPECT_EQ(trace_text(shared->trace(column)), alone(column));
        // Asked again, the column answers the same.
        EXPECT_EQ(trace_text(shared->trace(column)), alone(column));
      }
    }
  }
}

// The fields few nodes hold are shared by a node's copies: setting one in a copy, or clearing it,
// leaves the others as they were, and nodes compare by what the fields hold, not where.
TEST(LineageNodeFields, FieldsSetInACopyLeaveTheOthers) {
  lineage::LineageNode a;
  a.source_alias = std::string("o");
  a.set_branch = lineage::SetBranch{lineage::SetOperator::Union, 1, true};
  a.incomplete = quilm_sql::Error::ColumnResolution{quilm_sql::ColumnResolutionTarget::name("c"),
                                                    quilm_sql::ColumnResolutionReason::NotFound};
  lineage::LineageNode b = a;
  EXPECT_EQ(b, a);
  b.source_alias = std::string("p");
  b.set_branch = std::nullopt;
  b.incomplete.reset();
  ASSERT_TRUE(a.source_alias && a.set_branch && a.incomplete);
  EXPECT_EQ(*a.source_alias, "o");
  EXPECT_EQ(a.set_branch->ordinal, 1u);
  EXPECT_TRUE(a.set_branch->all);
  EXPECT_EQ(a.incomplete->reason, quilm_sql::ColumnResolutionReason::NotFound);
  EXPECT_EQ(*b.source_alias, "p");
  EXPECT_FALSE(b.set_branch || b.incomplete);
  EXPECT_FALSE(b == a);
  // Made apart, the same values compare equal.
  lineage::LineageNode c;
  c.source_alias = std::string("o");
  c.set_branch = lineage::SetBranch{lineage::SetOperator::Union, 1, true};
  c.incomplete = a.incomplete;
  EXPECT_EQ(c, a);
  c.set_branch = lineage::SetBranch{lineage::SetOperator::Union, 2, true};
  EXPECT_FALSE(c == a);
}

TEST(LineagePreparation, ReusedTracesShareTheirNodesAndAChangedCopyLeavesTheOthers) {
  // Two columns reading the same column of a CTE: the second is given the nodes the first kept
  // below that column, not copies of them.
  const Expression statement =
      parse("WITH c AS (SELECT t.a + t.b AS a FROM t) SELECT c.a AS x, c.a AS y FROM c");
  auto prepared = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
  ASSERT_TRUE(prepared.ok());
  auto x = prepared->trace("x");
  auto y = prepared->trace("y");
  ASSERT_TRUE(x.ok() && y.ok());
  ASSERT_EQ(x->downstream.size(), 1u);
  ASSERT_EQ(y->downstream.size(), 1u);
  const lineage::LineageNode& cx = x->downstream[0];
  const lineage::LineageNode& cy = y->downstream[0];
  EXPECT_EQ(cx.name, "a");
  ASSERT_EQ(cx.downstream.size(), 2u);
  EXPECT_EQ(&cx.downstream[0], &cy.downstream[0]);
  EXPECT_TRUE(cx.downstream.shared());
  EXPECT_EQ(cx.downstream.identity(), cy.downstream.identity());

  // A copy changed where it shares a list changes that list in itself alone.
  lineage::LineageNode changed = cx;
  EXPECT_EQ(changed, cx);
  changed.downstream.push_back(lineage::LineageNode{});
  EXPECT_EQ(changed.downstream.size(), 3u);
  EXPECT_EQ(cx.downstream.size(), 2u);
  EXPECT_EQ(cy.downstream.size(), 2u);
  EXPECT_NE(&changed.downstream[0], &cx.downstream[0]);
  EXPECT_NE(changed.downstream.identity(), cx.downstream.identity());
  EXPECT_FALSE(changed.downstream.shared());
  EXPECT_EQ(changed.downstream[0], cx.downstream[0]);
  EXPECT_FALSE(changed == cx);
  // The reused trace answers as the column traced alone does.
  auto alone = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
  ASSERT_TRUE(alone.ok());
  EXPECT_EQ(trace_text(y), trace_text(alone->trace("y")));
  // An empty list reads as an empty vector does.
  const lineage::NodeList none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.identity(), nullptr);
  EXPECT_EQ(none, lineage::NodeList{});
}

TEST(LineageNodeList, ACopyOfANodeOfTheListItselfIsMadeBeforeTheListMoves) {
  // The tracer copies the children of a column read again from the very list it adds them to:
  // where the list must move to more room, or out of a block it shares, the copy is made while
  // the node copied is still where it was. Names too long for a string's own buffer show a node
  // read after it moved.
  auto named = [](int i) {
    lineage::LineageNode n;
    n.name = "node " + std::to_string(i) + " of a list that is read again and again";
    return n;
  };
  lineage::NodeList list;
  for (int i = 0; i < 4; ++i) list.push_back(named(i));
  std::vector<std::string> expected;
  for (const lineage::LineageNode& n : list) expected.push_back(n.name);
  // Full: each copy moves the list to more room.
  for (std::size_t i = 0; i < 4; ++i) {
    list.push_back(list[i]);
    expected.push_back(expected[i]);
  }
  // Shared: the copy is made from the block the other holder keeps.
  const lineage::NodeList other = list;
  list.push_back(list.back());
  expected.push_back(expected.back());
  list.reserve(list.size() + 8);
  list.push_back(list.front());
  expected.push_back(expected.front());
  std::vector<std::string> names;
  for (const lineage::LineageNode& n : list) names.push_back(n.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(other.size(), 8u);
  EXPECT_EQ(other.back().name, expected[7]);
  EXPECT_FALSE(list.shared());
  EXPECT_FALSE(other.shared());
  // Read back to front as a vector is.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  std::vector<std::string> backwards;
  for (auto it = list.rbegin(); it != list.rend(); ++it) backwards.push_back(it->name);
  EXPECT_EQ(backwards, reversed);
}

TEST(LineagePreparation, ThreadsTracingOnePreparationAnswerAsOneAlone) {
  // Trees that share kept nodes are made, copied, read and freed on several threads at once:
  // every thread's answers are those of the columns traced one by one.
  std::string sql = "WITH c0 AS (SELECT t.a, t.b FROM t)";
  const int levels = 6;
  for (int i = 1; i <= levels; ++i) {
    const std::string prev = "c" + std::to_string(i - 1);
    sql += ", c" + std::to_string(i) + " AS (SELECT p.a + q.b AS a, q.a AS b FROM " + prev +
           " AS p JOIN " + prev + " AS q ON TRUE)";
  }
  const std::string last = "c" + std::to_string(levels);
  sql += " SELECT " + last + ".a AS x, " + last + ".b AS y, " + last + ".a * 2 AS z FROM " + last;
  const Expression statement = parse(sql);
  const std::vector<std::string> names = {"x", "y", "z", "nosuch"};
  std::vector<std::string> expected;
  for (const std::string& n : names) {
    auto alone = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
    ASSERT_TRUE(alone.ok());
    expected.push_back(trace_text(alone->trace(n)));
  }
  auto shared = lineage::prepare_lineage(statement, nullptr, DialectType::Generic);
  ASSERT_TRUE(shared.ok());
  const int threads = 6;
  const int rounds = 20;
  // What each thread got that the column alone does not answer, and how many answers it got.
  std::vector<std::vector<std::string>> wrong(threads);
  std::vector<std::size_t> answered(threads, 0);
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k)
    workers.emplace_back([&, k] {
      for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < names.size(); ++i) {
          // Each thread starts at another column, so that they keep and reuse at once.
          const std::size_t j = (i + static_cast<std::size_t>(k)) % names.size();
          std::string text = trace_text(shared->trace(names[j]));
          if (text != expected[j]) wrong[k].push_back(names[j] + ": " + text);
          ++answered[k];
        }
    });
  for (std::thread& w : workers) w.join();
  for (int k = 0; k < threads; ++k) {
    EXPECT_EQ(answered[k], rounds * names.size());
    EXPECT_EQ(wrong[k], std::vector<std::string>{});
  }
}

TEST(LineagePreparation, RootLacksOnlyWhatEveryItemOfTheRootLeavesUnnamed) {
  // One preparation is asked about every column in turn, twice, each answer as the root's items
  // tell it: a name the dialect folds to one of theirs is there, a star or a root that is no
  // SELECT may bring any column.
  struct Case {
    const char* sql;
    DialectType dialect;
    std::vector<std::pair<const char*, bool>> lacks;  // column, answer
  };
  const std::vector<Case> cases = {
      {"SELECT a, b AS c, t.d FROM t", DialectType::Generic,
       {{"a", false}, {"c", false}, {"d", false}, {"b", true}, {"nosuch", true}, {"A", false}}},
      {"SELECT amount FROM t", DialectType::Snowflake,
       {{"AMOUNT", false}, {"Amount", false}, {"total", true}}},
      {"SELECT a, * FROM t", DialectType::Generic, {{"a", false}, {"nosuch", false}}},
      {"WITH c AS (SELECT a FROM t) SELECT x FROM c", DialectType::Generic,
       {{"x", false}, {"a", true}}},
      {"SELECT a FROM t UNION ALL SELECT b FROM u", DialectType::Generic,
       {{"a", false}, {"nosuch", false}}},
  };
  for (const Case& c : cases) {
    auto prepared = lineage::prepare_lineage(parse(c.sql, c.dialect), nullptr, c.dialect);
    ASSERT_TRUE(prepared.ok()) << c.sql;
    for (int round = 0; round < 2; ++round)
      for (const auto& [column, lacks] : c.lacks)
        EXPECT_EQ(prepared->root_lacks(column), lacks) << c.sql << " / " << column;
  }
}

TEST(LineagePreparation, ClickHouseNamesADottedItemByTheWholeWhereItsQualifierNamesNoFromItem) {
  // An item `x.y` whose x is no FROM item of its query (an ARRAY JOIN's element, a FROM item of
  // the query around it, a column) is the column "x.y"; one whose x is a table, its alias or a
  // derived table's alias is y. The preparation reads the names only where some item may be
  // named so, and must not miss one beside items that are not.
  struct Case {
    const char* sql;
    const char* column;
    const char* shape;  // of the column traced, or "error" when the query has no such column
  };
  const Case cases[] = {
      {"SELECT o.id, items.sku FROM orders AS o ARRAY JOIN items", "items.sku",
       "items.sku<root>[items.sku<table:items>]"},
      {"SELECT o.id, items.sku FROM orders AS o ARRAY JOIN items", "sku", "error"},
      {"SELECT o.id, it.sku FROM orders AS o ARRAY JOIN items AS it", "it.sku",
       "it.sku<root>[_0.sku<virtual:_0/it>[o.items<table:orders/o>]]"},
      {"SELECT t.a, e.f.g FROM t", "e.f.g", "e.f.g<root>[t.e<table:t>]"},
      // A table's name and its alias, a derived table's alias, a FROM item of the query around.
      {"SELECT orders.id, o.sku FROM orders AS o", "sku", "sku<root>[o.sku<table:orders/o>]"},
      {"SELECT orders.id, o.sku FROM orders AS o", "o.sku", "error"},
      {"SELECT d.x, d.y.z FROM (SELECT 1 AS x, 2 AS y) AS d", "z", "z<root>[y<derived_table>]"},
      {"SELECT d.x, (SELECT o.x FROM u) AS w FROM (SELECT 1 AS x) AS d, v AS o", "w",
       "w<root>[x<root>[o.x<table:v/o>]]"},
      {"WITH e.f AS g SELECT g, t.a FROM t", "g", "g<root>[t.e<table:t>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " / " + c.column);
    auto r = lineage::lineage(c.column, parse(c.sql, DialectType::ClickHouse),
                              DialectType::ClickHouse);
    EXPECT_EQ(r.ok() ? shape(*r) : std::string("error"), c.shape);
  }
}

TEST(LineageAliasReads, AnItemReadThroughSeveralAliasesGivesItsReadsAtEachPlaceInOrder) {
  // ClickHouse reads an alias of any item of the list. Each read of an alias stands for what that
  // item reads, repeats included, right to left as the reads of one expression are listed; along
  // a cycle of aliases the name is the column's.
  struct Case {
    const char* sql;
    const char* column;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"SELECT t.a AS x, x + t.b AS y, x + y AS z FROM t", "z", {"t.b", "t.a", "t.a"}},
      {"SELECT t.a AS x, x + t.b AS y, y * y + x AS z FROM t", "z",
       {"t.a", "t.b", "t.a", "t.b", "t.a"}},
      {"SELECT y + t.a AS x, x + t.b AS y FROM t", "x", {"t.a", "t.b", "t.x"}},
      {"SELECT y + t.a AS x, x + t.b AS y FROM t", "y", {"t.b", "t.a", "t.y"}},
      // Names beyond ASCII are compared as the dialect folds them.
      {"SELECT t.a AS `größe`, `größe` + t.b AS y FROM t", "y", {"t.b", "t.a"}},
      {"SELECT t.a AS `größe`, `grösse` + t.b AS y FROM t", "y", {"t.b", "t.grösse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " / " + c.column);
    auto r = lineage::lineage(c.column, parse(c.sql, DialectType::ClickHouse),
                              DialectType::ClickHouse);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    std::vector<std::string> names;
    for (const auto& child : r->downstream) names.push_back(child.name);
    EXPECT_EQ(names, c.children);
  }
}

TEST(LineageAliasReads, AColumnReadAgainGivesWhatItGaveTheFirstTime) {
  // Every read of a column, through an alias or written again, gives the column's whole
  // subtree at its place, however many times it is read (a long list of reads included); a
  // column whose read fails fails the item however often it is read.
  auto times = [](int n, const std::string& child) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + child;
    return out;
  };
  const std::string cte_a = "a<cte:c>[t.a<table:t>]";
  const std::string cte_b = "b<cte:c>[t.b<table:t>]";
  struct Case {
    const char* sql;
    DialectType dialect;
    std::string picture;  // the shape of z, or "error" when its trace fails
  };
  const Case cases[] = {
      {"WITH c AS (SELECT t.a, t.b FROM t) SELECT c.a + c.b + c.a AS z FROM c",
       DialectType::Generic, "z<root>[" + cte_a + ", " + cte_b + ", " + cte_a + "]"},
      {"WITH c AS (SELECT t.a, t.b FROM t) SELECT c.a AS x, x + x + c.b AS z FROM c",
       DialectType::ClickHouse, "z<root>[" + cte_b + ", " + cte_a + ", " + cte_a + "]"},
      // Twenty reads of x through five of y.
      {"SELECT t.a AS x, x + x + x + x AS y, y + y + y + y + y + t.b AS z FROM t",
       DialectType::ClickHouse, "z<root>[t.b<table:t>, " + times(20, "t.a<table:t>") + "]"},
      {"WITH c AS (SELECT t.a FROM t) SELECT c.a AS x, x + x + x + x AS y, y + y + y + y + y AS z "
       "FROM c",
       DialectType::ClickHouse, "z<root>[" + times(20, cte_a) + "]"},
      // c.a is ambiguous between t and u.
      {"WITH c AS (SELECT a FROM t JOIN u ON TRUE) SELECT c.a + 1 + c.a AS z FROM c",
       DialectType::Generic, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = lineage::lineage("z", parse(c.sql, c.dialect), c.dialect);
    EXPECT_EQ(r.ok() ? shape(*r) : std::string("error"), c.picture);
  }
}

// Derived tables nested `levels` deep around one table.
std::string nested(int levels) {
  std::string sql = "SELECT t.a FROM t";
  for (int i = 0; i < levels; ++i) sql = "SELECT d" + std::to_string(i) + ".a FROM (" + sql +
                                         ") AS d" + std::to_string(i);
  return sql;
}

std::size_t tree_depth(const lineage::LineageNode& n) {
  std::size_t d = 0;
  for (const auto& c : n.downstream) d = std::max(d, tree_depth(c));
  return d + 1;
}

TEST(LineageDepth, SixtyFourLevelsTraceAndDeeperFails) {
  auto full = lineage::lineage("a", parse(nested(63)), DialectType::Generic);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(tree_depth(*full), 65u);  // 64 traced scopes and the table's column
  // Deeper: the innermost trace passes the limit. The tree above it would end at a derived
  // table's name as if that were the source, so the column fails instead.
  auto deep = lineage::lineage("a", parse(nested(70)), DialectType::Generic);
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().to_string().find("lineage recursion depth exceeded (>64)"),
            std::string::npos);
}

TEST(LineageDepth, CteChainsReadingTheirPredecessorTwice) {
  // Each CTE reads the one before it twice: the tree doubles per level, the work per distinct
  // trace is done once.
  std::string sql = "WITH c0 AS (SELECT t.a FROM t)";
  const int n = 12;
  for (int i = 1; i <= n; ++i)
    sql += ", c" + std::to_string(i) + " AS (SELECT x.a + y.a AS a FROM c" + std::to_string(i - 1) +
           " AS x JOIN c" + std::to_string(i - 1) + " AS y ON TRUE)";
  sql += " SELECT c" + std::to_string(n) + ".a FROM c" + std::to_string(n);
  auto r = lineage::lineage("a", parse(sql), DialectType::Generic);
  ASSERT_TRUE(r.ok());
  std::size_t leaves = 0;
  std::vector<const lineage::LineageNode*> stack{&*r};
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    if (node->downstream.empty()) ++leaves;
    for (const auto& c : node->downstream) stack.push_back(&c);
  }
  EXPECT_EQ(leaves, std::size_t{1} << n);
}

TEST(LineageDepth, VirtualSourcesReadingEachOtherStop) {
  // Two UNNEST sources over each other's columns: the expansion stops at the depth limit, and
  // a trace the limit cut short has no answer.
  auto r = lineage::lineage("x", parse("SELECT a.x FROM UNNEST(b.y) AS a, UNNEST(a.x) AS b",
                                       DialectType::BigQuery),
                            DialectType::BigQuery);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("lineage recursion depth exceeded (>64)"),
            std::string::npos);
}

TEST(LineageTrim, SourcesReducedToTheTracedItem) {
  Expression e = parse("SELECT t.a, t.b FROM t");
  auto r = lineage::build_lineage("b", e, DialectType::Generic, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(qe::display_text(r->source), qe::display_text(parse("SELECT t.b FROM t")));
}

TEST(LineageJson, KeysInFieldOrderAndOptionalOnesOmitted) {
  auto r = lineage::lineage("a", parse("SELECT o.a FROM t AS o UNION ALL SELECT u.a FROM u"),
                            DialectType::Generic);
  ASSERT_TRUE(r.ok());
  std::string out;
  json::Writer w(out);
  ASSERT_TRUE(lineage::write_lineage_json(*r, w));
  EXPECT_EQ(out.rfind("{\"name\":\"a\",\"expression\":{\"union\":", 0), 0u);
  EXPECT_NE(out.find("\"source_name\":\"t\",\"source_kind\":\"table\",\"source_alias\":\"o\","
                     "\"reference_node_name\":\"\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"set_branch\":{\"operator\":\"union\",\"ordinal\":1,\"all\":true},"
                     "\"reference_node_name\":\"\"}"),
            std::string::npos);
}

TEST(LineageNames, AsciiNamesAtEveryLengthAndPosition) {
  // Read in words that may overlap at the end: a byte of 0x80 or more anywhere, at every length
  // around the word sizes, is seen; a name of ASCII bytes alone is told so.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string ascii(length, 'q');
    EXPECT_TRUE(lineage::is_ascii_name(ascii)) << length;
    for (std::size_t at = 0; at < length; ++at)
      for (const char high : {'\x80', '\xC3', '\xFF'}) {
        std::string name = ascii;
        name[at] = high;
        EXPECT_FALSE(lineage::is_ascii_name(name)) << length << " " << at;
      }
  }
  // Bytes past the name's end are never read: a view inside a longer text asks its own bytes.
  const std::string text = "abcdefghij\xC3\xA9";
  EXPECT_TRUE(lineage::is_ascii_name(std::string_view(text).substr(0, 10)));
  EXPECT_TRUE(lineage::is_ascii_name(std::string_view(text).substr(7, 3)));
  EXPECT_FALSE(lineage::is_ascii_name(std::string_view(text).substr(3, 8)));
}

TEST(LineageTraceStore, KeepsEveryKeyTextApart) {
  // Keys of many lengths, one longer than any block of key texts, and keys kept twice: each kept
  // key finds its own entry and no other, whatever the blocks its text was copied into.
  lineage::TraceStore store;
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i)
    keys.push_back(std::string(1 + (i * 37) % 150, static_cast<char>('a' + i % 26)) + "#" +
                   std::to_string(i));
  keys.push_back(std::string(5000, 'z'));
  keys.push_back("");
  auto view = [](const std::string& k) {
    return lineage::TraceStore::KeyView{k, std::hash<std::string_view>{}(k)};
  };
  auto keep = [&](const std::string& k, const std::string& name) {
    lineage::LineageNode node;
    node.name = name;
    return store.keep(view(k), base::Result<lineage::LineageNode, quilm_sql::Error>(node), {},
                      std::nullopt, 1);
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(keep(keys[i], "n" + std::to_string(i)));
    // Kept again under the same key: the first entry stays, and the next key's text is whole.
    if (i % 3 == 0) {
      ASSERT_TRUE(keep(keys[i], "again"));
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const lineage::TraceStore::Entry* found = store.find(view(keys[i]));
    ASSERT_NE(found, nullptr) << i;
    ASSERT_TRUE(found->result.ok());
    EXPECT_EQ(found->result->name, "n" + std::to_string(i));
  }
  const std::string absent = keys[7] + "x";
  EXPECT_EQ(store.find(view(absent)), nullptr);
}

}  // namespace
