#include <gtest/gtest.h>

#include "qualify_harness.h"

namespace {

using namespace analysis_harness;
namespace an = quilm_sql::analysis;

void check(const QualifyCase* begin, const QualifyCase* end, const MappingSchema& schema,
           const QualifyColumnsOptions& options, DialectType dialect = DialectType::Generic) {
  for (const QualifyCase* c = begin; c != end; ++c)
    EXPECT_EQ(qualified(c->sql, schema, options, dialect), c->want) << c->sql;
}

TEST(QualifyColumns, WorkedExample) {
  MappingSchema schema = schema_of({{"t", {"a", "b"}}, {"u", {"x", "y"}}});
  EXPECT_EQ(qualified("WITH c(x) AS (SELECT a + 1 FROM t) SELECT * FROM c JOIN u USING (x) "
                      "WHERE x > 0 GROUP BY 1",
                      schema),
            "WITH c(x) AS (SELECT t.a + 1 AS x FROM t) SELECT COALESCE(c.x, u.x) AS x, u.y AS y "
            "FROM c JOIN u ON c.x = u.x WHERE COALESCE(c.x, u.x) > 0 "
            "GROUP BY COALESCE(c.x, u.x)");
}

TEST(QualifyColumns, PlacesAndChecksColumns) {
  MappingSchema schema = schema_of({{"t", {"a", "b"}}, {"u", {"x", "y"}}});
  const QualifyCase lenient[] = {
      {"SELECT zz FROM t", "SELECT zz AS zz FROM t"},
      {"SELECT t.ID FROM t", "SELECT t.ID AS ID FROM t"},
      {"SELECT 1 FROM t WHERE u.x > 0", "SELECT 1 AS _col_0 FROM t WHERE u.x > 0"},
      {"SELECT 1 FROM t WHERE z.x > 0", "error: Unknown table: z"},
      // u holds y but the query never reads u: y stays unplaced rather than u's.
      {"SELECT y FROM t", "SELECT y AS y FROM t"},
      {"SELECT a FROM t ORDER BY b", "SELECT t.a AS a FROM t ORDER BY t.b"},
      {"SELECT a FROM t, (SELECT x FROM u) AS s WHERE x = a",
       "SELECT t.a AS a FROM t, (SELECT u.x AS x FROM u) AS s WHERE s.x = t.a"},
  };
  check(std::begin(lenient), std::end(lenient), schema, all_on());
  const QualifyCase strict_cases[] = {
      {"SELECT zz FROM t", "error: Unknown column: zz"},
      {"SELECT t.zz FROM t", "error: Unknown column: zz"},
      {"SELECT (SELECT zz FROM u) FROM t", "error: Unknown column: zz"},
      {"SELECT m.anything FROM mystery AS m", "SELECT m.anything AS anything FROM mystery AS m"},
  };
  check(std::begin(strict_cases), std::end(strict_cases), schema, strict());
}

TEST(QualifyColumns, InnerAndCorrelatedQualifiersAreKnownTables) {
  // An inner query's columns are walked again by the enclosing SELECT, already qualified by the
  // inner query's own names; those names are sources of the statement, not unknown tables.
  MappingSchema schema = schema_of({{"t", {"a", "b"}}, {"u", {"x", "y"}}});
  const QualifyCase cases[] = {
      {"SELECT a FROM t WHERE a IN (SELECT x FROM u AS v)",
       "SELECT t.a AS a FROM t WHERE t.a IN (SELECT v.x AS x FROM u AS v)"},
      {"SELECT a FROM t AS o WHERE EXISTS (SELECT 1 FROM u WHERE u.x = o.a)",
       "SELECT o.a AS a FROM t AS o WHERE exists"},
      {"SELECT o.a FROM t AS o JOIN (SELECT v.x FROM u AS v) AS s ON s.x = o.a",
       "SELECT o.a AS a FROM t AS o JOIN (SELECT v.x AS x FROM u AS v) AS s ON s.x = o.a"},
  };
  check(std::begin(cases), std::end(cases), schema, strict());
}

// The names a qualification checks qualifiers against are read without building the scope
// tree; they must be the tree's, for every shape of source and nesting the tree knows, and
// qualifying the statement must leave them as they were.
TEST(QualifyColumns, StatementSourceNamesAreTheScopeTreesOwn) {
  struct Shape {
    const char* sql;
    DialectType dialect;
  };
  const Shape shapes[] = {
      {"SELECT 1 FROM t AS a JOIN u ON a.x = u.x, v", DialectType::Generic},
      {"WITH c AS (SELECT * FROM t), d AS (SELECT * FROM c AS cc) SELECT * FROM d JOIN c USING (x)",
       DialectType::Generic},
      {"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
       "SELECT * FROM r",
       DialectType::PostgreSQL},
      {"SELECT * FROM (SELECT 1 FROM t) JOIN (SELECT 2 FROM u) ON TRUE, (SELECT 3 FROM v) AS w",
       DialectType::DuckDB},
      {"SELECT * FROM ((SELECT a FROM t) UNION ALL (SELECT a FROM u))", DialectType::Generic},
      {"SELECT a FROM t AS o WHERE EXISTS (SELECT 1 FROM u AS i WHERE i.x = o.a AND i.y IN "
       "(SELECT z FROM v AS deep)) AND o.b > (SELECT max(b) FROM w)",
       DialectType::Generic},
      {"SELECT (SELECT max(x) FROM u AS s WHERE s.y = t.a) AS m FROM t GROUP BY (SELECT 1 FROM "
       "g) HAVING count(*) > (SELECT 1 FROM h)",
       DialectType::Generic},
      {"SELECT * FROM (SELECT * FROM t AS d WHERE d.a IN (SELECT x FROM u AS inner_u)) AS dt",
       DialectType::Generic},
      {"SELECT a FROM t UNION ALL SELECT b FROM u UNION ALL (WITH c AS (SELECT 1 AS x) SELECT x "
       "FROM c) EXCEPT SELECT d FROM v AS vv WHERE vv.d IN (SELECT e FROM w)",
       DialectType::Generic},
      {"SELECT * FROM t AS o, LATERAL (SELECT * FROM u WHERE u.x = o.a) AS l",
       DialectType::PostgreSQL},
      {"SELECT * FROM t AS o CROSS APPLY (SELECT * FROM u AS i WHERE i.x = o.a) AS l",
       DialectType::TSQL},
      {"SELECT * FROM t, UNNEST(t.arr) AS e, UNNEST(t.brr) WITH OFFSET AS pos",
       DialectType::BigQuery},
      {"SELECT f.value FROM t, LATERAL FLATTEN(input => t.arr) AS f, TABLE(FLATTEN(t.b)) g",
       DialectType::Snowflake},
      {"SELECT * FROM (SELECT k, v FROM t) PIVOT (SUM(v) FOR k IN ('a', 'b')) AS p",
       DialectType::Snowflake},
      {"SELECT * FROM t UNPIVOT (v FOR k IN (a, b)) AS up", DialectType::Snowflake},
      {"SELECT e FROM t LATERAL VIEW EXPLODE(t.arr) lv AS e LATERAL VIEW EXPLODE(t.b) AS x",
       DialectType::Spark},
      {"SELECT a, e FROM t ARRAY JOIN arr AS e, brr AS f", DialectType::ClickHouse},
      {"SELECT * FROM generate_series(1, 3) AS g(n), read_csv('x.csv') AS r", DialectType::DuckDB},
      {"CREATE TABLE x AS WITH c AS (SELECT 1 AS a) SELECT a FROM c AS cc", DialectType::Generic},
      {"SELECT ARRAY(SELECT x FROM u AS q WHERE q.y = t.a) FROM t", DialectType::BigQuery},
      // Items holding a query read again elsewhere: by their alias, by their position, and
      // through a USING join's merged column.
      {"SELECT (SELECT max(x) FROM u AS s WHERE s.y = t.a) AS m, m + 1 AS n FROM t WHERE m > 0 "
       "ORDER BY m",
       DialectType::DuckDB},
      {"SELECT (SELECT 1 FROM u AS s WHERE s.y = t.a) AS m, m + 1 AS n FROM t WHERE m > 0",
       DialectType::ClickHouse},
      {"SELECT (SELECT max(x) FROM u AS s) AS m, count(*) FROM t GROUP BY 1", DialectType::Generic},
      {"SELECT k, (SELECT 1 FROM w AS q WHERE q.k = k) AS z FROM t JOIN u USING (k)",
       DialectType::Generic},
  };
  for (const Shape& shape : shapes) {
    an::Expression statement = parse(shape.sql, shape.dialect);
    an::Scope root(statement);
    an::build_scope_tree(statement, root);
    auto [all, enclosing] = tree_source_names(root);
    EXPECT_EQ(sorted_names(an::statement_source_names(statement)), sorted_names(all)) << shape.sql;
    EXPECT_EQ(sorted_names(an::enclosing_source_names(statement)), sorted_names(enclosing))
        << shape.sql;
    // A qualification asks for these names only when a column needs them, after the queries
    // inside have been rewritten: the rewritten statement must have the same ones.
    an::QualifyColumnsOptions options = all_on();
    options.dialect = shape.dialect;
    auto rewritten = an::qualify_columns(statement, an::MappingSchema(), options);
    ASSERT_TRUE(rewritten.ok()) << shape.sql << ": " << rewritten.error().message();
    EXPECT_EQ(sorted_names(an::statement_source_names(*rewritten)), sorted_names(all))
        << shape.sql;
    EXPECT_EQ(sorted_names(an::enclosing_source_names(*rewritten)), sorted_names(enclosing))
        << shape.sql;
  }
}

TEST(QualifyColumns, AliasReferencesOutputNamesAndPositions) {
  MappingSchema schema = schema_of({{"t", {"a", "b"}}});
  const QualifyCase cases[] = {
      {"SELECT a + 1 AS b, b * 2 AS c FROM t WHERE b > 0",
       "SELECT t.a + 1 AS b, (t.a + 1) * 2 AS c FROM t WHERE (t.a + 1) > 0"},
      {"SELECT b + 1 AS b FROM t", "SELECT t.b + 1 AS b FROM t"},
      {"SELECT 'x' AS k, COUNT(*) FROM t GROUP BY k",
       "SELECT 'x' AS k, COUNT(*) AS _col_1 FROM t GROUP BY 'x'"},
      {"SELECT a, t.b, b + 1, a AS d, 1 FROM t",
       "SELECT t.a AS a, t.b AS b, t.b + 1 AS _col_2, t.a AS d, 1 AS _col_4 FROM t"},
      {"SELECT a, b FROM t GROUP BY 2, 1", "SELECT t.a AS a, t.b AS b FROM t GROUP BY t.b, t.a"},
      {"SELECT a, b FROM t GROUP BY 3", "error: Unknown output column: 3"},
      {"SELECT a, b FROM t GROUP BY 0", "error: Unknown output column: 0"},
      {"SELECT a FROM t GROUP BY 1.0", "SELECT t.a AS a FROM t GROUP BY 1.0"},
      {"SELECT a FROM t ORDER BY 1", "SELECT t.a AS a FROM t ORDER BY 1"},
      {"WITH c(x, y) AS (SELECT a, b, a + 1 AS e FROM t) SELECT x FROM c",
       "WITH c(x, y) AS (SELECT t.a AS x, t.b AS y, t.a + 1 AS e FROM t) SELECT c.x AS x FROM c"},
      {"WITH c(x) AS (SELECT a FROM t UNION SELECT b FROM t) SELECT 1 FROM c",
       "WITH c(x) AS (SELECT t.a AS a FROM t UNION SELECT t.b AS b FROM t) "
       "SELECT 1 AS _col_0 FROM c"},
  };
  check(std::begin(cases), std::end(cases), schema, all_on());
  QualifyColumnsOptions no_aliases = all_on();
  no_aliases.resolve_alias_references = false;
  EXPECT_EQ(qualified("SELECT a + 1 AS z FROM t WHERE z > 0", schema, no_aliases),
            "SELECT t.a + 1 AS z FROM t WHERE z > 0");
  // PostgreSQL reads an alias in the clauses after the select list alone: a list without them
  // reads none, and each clause reads them on its own.
  const QualifyCase clauses_only[] = {
      {"SELECT a + 1 AS z, z * 2 AS w FROM t", "SELECT t.a + 1 AS z, z * 2 AS w FROM t"},
      {"SELECT a + 1 AS z, z * 2 AS w FROM t ORDER BY z",
       "SELECT t.a + 1 AS z, z * 2 AS w FROM t ORDER BY (t.a + 1)"},
      {"SELECT a + 1 AS z FROM t WHERE z > 0", "SELECT t.a + 1 AS z FROM t WHERE (t.a + 1) > 0"},
      {"SELECT a + 1 AS z FROM t GROUP BY z HAVING z > 1",
       "SELECT t.a + 1 AS z FROM t GROUP BY (t.a + 1) HAVING (t.a + 1) > 1"},
  };
  // An item that is a column alone, aliased or not, reads an alias of an item before it as any
  // item does: unless qualified, and, in DuckDB, unless the FROM has a column of the name.
  struct BareColumnCase {
    const char* sql;
    const char* generic;
    const char* duckdb;  // null: not asked of DuckDB, which names such an item by its text
  };
  const BareColumnCase bare_columns[] = {
      {"SELECT a + 1 AS z, z AS w FROM t", "SELECT t.a + 1 AS z, (t.a + 1) AS w FROM t",
       "SELECT t.a + 1 AS z, (t.a + 1) AS w FROM t"},
      {"SELECT a + 1 AS b, t.b AS c, b AS d FROM t",
       "SELECT t.a + 1 AS b, t.b AS c, (t.a + 1) AS d FROM t",
       "SELECT t.a + 1 AS b, t.b AS c, t.b AS d FROM t"},
      {"SELECT a + 1 AS z, z FROM t", "SELECT t.a + 1 AS z, (t.a + 1) AS _col_1 FROM t",
       nullptr},
  };
  for (const BareColumnCase& c : bare_columns) {
    QualifyColumnsOptions options = all_on();
    EXPECT_EQ(qualified(c.sql, schema, options), c.generic) << c.sql;
    if (c.duckdb == nullptr) continue;
    options.dialect = DialectType::DuckDB;
    EXPECT_EQ(qualified(c.sql, schema, options, DialectType::DuckDB), c.duckdb) << c.sql;
  }
  QualifyColumnsOptions postgres = all_on();
  postgres.dialect = DialectType::PostgreSQL;
  check(std::begin(clauses_only), std::end(clauses_only), schema, postgres,
        DialectType::PostgreSQL);
}

// The sources of a SELECT are read from its FROM items and joined relations where they stand
// while the SELECT is rewritten: the columns inside a joined relation (a table function's
// arguments, a PIVOT over a query) are qualified, and Snowflake spells an alias out in a table
// function's arguments, yet each source's columns are the ones it has as written, whichever
// question (a bare column's source, a star's columns) is asked of it first.
TEST(QualifyColumns, JoinedRelationsRewrittenWhileTheirColumnsAreRead) {
  MappingSchema schema = schema_of({{"t", {"a", "b", "arr"}}, {"u", {"x", "y"}}});
  struct Case {
    const char* sql;
    DialectType dialect;
    const char* want;
  };
  const Case cases[] = {
      {"SELECT * FROM t JOIN (SELECT x, y FROM u) PIVOT (SUM(y) FOR x IN ('p', 'q')) AS pv ON TRUE",
       DialectType::Snowflake,
       "SELECT t.a AS a, t.b AS b, t.arr AS arr, pv.'p' AS 'p', pv.'q' AS 'q' "
       "FROM t JOIN pivot ON TRUE"},
      {"SELECT p, a FROM t JOIN (SELECT x, y FROM u) PIVOT (SUM(y) FOR x IN ('p', 'q')) AS pv "
       "ON TRUE",
       DialectType::Snowflake, "SELECT p AS p, t.a AS a FROM t JOIN pivot ON TRUE"},
      {"SELECT *, t.arr AS items FROM t, LATERAL FLATTEN(input => items) AS f",
       DialectType::Snowflake,
       "SELECT t.a AS a, t.b AS b, t.arr AS arr, f.seq AS seq, f.key AS key, f.path AS path, "
       "f.index AS index, f.value AS value, f.this AS this, t.arr AS items FROM t, lateral"},
      {"SELECT value, a FROM t, LATERAL FLATTEN(input => arr) AS f", DialectType::Snowflake,
       "SELECT f.value AS value, t.a AS a FROM t, lateral"},
      {"SELECT * FROM t CROSS JOIN UNNEST(arr) AS e", DialectType::BigQuery,
       "SELECT t.a AS a, t.b AS b, t.arr AS arr, e.e AS e FROM t JOIN unnest AS e"},
      {"SELECT e, b FROM t CROSS JOIN UNNEST(arr) AS e", DialectType::BigQuery,
       "SELECT e.e AS e, t.b AS b FROM t JOIN unnest AS e"},
      {"SELECT * FROM t CROSS JOIN UNNEST(arr) WITH ORDINALITY AS e(v, n)", DialectType::Trino,
       "SELECT t.a AS a, t.b AS b, t.arr AS arr, e.v AS v, e.n AS n FROM t JOIN unnest AS e"},
  };
  for (const Case& c : cases) {
    QualifyColumnsOptions options = all_on();
    options.dialect = c.dialect;
    EXPECT_EQ(qualified(c.sql, schema, options, c.dialect), c.want) << c.sql;
  }
}

// ClickHouse reads an alias of any item anywhere in the list and after it. Each item is qualified
// once, as written, and copied where it is read; the answer must be the one of spelling every
// read out first and qualifying the copies, whatever lambdas are around the reads (a lambda
// binding a name the item reads makes the copy read the lambda's parameter) and whichever
// column fails first.
TEST(QualifyColumns, ClickHouseAliasReadsAsIfSpelledOutFirst) {
  MappingSchema schema = schema_of({{"t", {"a", "arr"}}, {"u", {"x"}}});
  // Both results, as trees (the text shows no lambda's body) or as the error's message.
  auto both = [&](const char* text, QualifyColumnsOptions options) {
    options.dialect = DialectType::ClickHouse;
    auto direct = an::qualify_columns(parse(text, DialectType::ClickHouse), schema, options);
    Expression root = parse(text, DialectType::ClickHouse);
    an::expand_alias_references(root.as<quilm_sql::expressions::Select>(),
                                DialectType::ClickHouse);
    options.resolve_alias_references = false;
    auto spelled = an::qualify_columns(std::move(root), schema, options);
    return std::make_pair(std::move(direct), std::move(spelled));
  };
  const QualifyCase cases[] = {
      {"SELECT a + 1 AS b, b * 2 AS c, c + b AS d FROM t WHERE d > 0 ORDER BY c",
       "SELECT t.a + 1 AS b, (t.a + 1) * 2 AS c, ((t.a + 1) * 2) + (t.a + 1) AS d FROM t "
       "WHERE (((t.a + 1) * 2) + (t.a + 1)) > 0 ORDER BY ((t.a + 1) * 2)"},
      {"SELECT d + 1 AS e, a AS d FROM t", "SELECT (t.a) + 1 AS e, t.a AS d FROM t"},
      {"SELECT a + 1 AS a, a * 2 AS c FROM t", "SELECT t.a + 1 AS a, (t.a + 1) * 2 AS c FROM t"},
      {"SELECT b + 1 AS a, a + 1 AS b FROM t", ""},
      {"SELECT a AS b, b + 1 AS b, b AS c FROM t", ""},
      {"SELECT 'x' AS k, count() AS n FROM t GROUP BY k", ""},
      {"SELECT (SELECT max(x) FROM u) AS m, m + a AS n FROM t", ""},
      {"SELECT arrayMap(x -> x + b, arr) AS m, a + 1 AS b FROM t", ""},
      {"SELECT arrayMap(x -> x * 2, arr) AS m, arrayMap(x -> length(m) + x, arr) AS n FROM t",
       ""},
      // The lambda's `a` is what the copies of b read.
      {"SELECT a + 1 AS b, arrayMap(a -> b * a, arr) AS m FROM t", ""},
      {"SELECT t.a AS b, arrayMap(t -> b, arr) AS m FROM t", ""},
      {"SELECT a AS b FROM t WHERE arrayExists(a -> a = b, arr)", ""},
      {"SELECT arrayMap(a -> c, arr) AS m, b AS c, a + 1 AS b FROM t", ""},
  };
  for (const QualifyCase& c : cases) {
    auto [direct, spelled] = both(c.sql, all_on());
    ASSERT_TRUE(direct.ok() && spelled.ok()) << c.sql;
    EXPECT_TRUE(*direct == *spelled) << c.sql << "\n" << sql(*direct) << "\n" << sql(*spelled);
    if (*c.want != '\0') {
      EXPECT_EQ(sql(*direct), c.want) << c.sql;
    }
  }
  // Strict: the first column that fails in the spelled-out items is the one reported: in the
  // first, yy, read through q before zz through p.
  const char* failing[] = {
      "SELECT q + p AS r, zz + 1 AS p, yy AS q FROM t",
      "SELECT zz + 1 AS p, q + p AS r, yy AS q FROM t",
      "SELECT a AS p FROM t WHERE p > 0 AND q > 0",
      "SELECT arrayMap(a -> p, arr) AS r, a + zz AS p FROM t",
  };
  for (const char* text : failing) {
    auto [direct, spelled] = both(text, strict());
    ASSERT_TRUE(!direct.ok() && !spelled.ok()) << text;
    EXPECT_EQ(direct.error().message(), spelled.error().message()) << text;
  }
  EXPECT_EQ(both(failing[0], strict()).first.error().message(), "Unknown column: yy");
}

TEST(QualifyColumns, UsingJoins) {
  MappingSchema schema =
      schema_of({{"a", {"id", "p"}}, {"b", {"id", "q"}}, {"c", {"id", "r"}}, {"t", {"id"}}});
  const QualifyCase cases[] = {
      {"SELECT id FROM a JOIN b USING (id) WHERE id > 0",
       "SELECT COALESCE(a.id, b.id) AS id FROM a JOIN b ON a.id = b.id WHERE COALESCE(a.id, "
       "b.id) > 0"},
      {"SELECT id + 1 AS n FROM a JOIN b USING (id) JOIN c USING (id)",
       "SELECT COALESCE(a.id, b.id, c.id) + 1 AS n FROM a JOIN b ON a.id = b.id JOIN c ON a.id "
       "= c.id"},
      {"SELECT 1 FROM t JOIN t USING (id)", "error: Unknown table: "},
      {"SELECT 1 FROM t AS x JOIN t AS y USING (id)",
       "SELECT 1 AS _col_0 FROM t AS x JOIN t AS y ON x.id = y.id"},
  };
  check(std::begin(cases), std::end(cases), schema, all_on());
  EXPECT_EQ(qualified("SELECT id FROM a LEFT SEMI JOIN b USING (id)", schema, all_on(),
                      DialectType::Spark),
            "SELECT id AS id FROM a JOIN b ON a.id = b.id");  // no COALESCE: id stays ambiguous
}

TEST(QualifyColumns, UsingMapAndConditionOfSeveralColumns) {
  MappingSchema schema = schema_of({{"a", {"id", "x"}}, {"b", {"id", "x"}}, {"c", {"id", "x"}}});
  an::Scope scope(parse("SELECT 1"));
  Expression e = parse("SELECT 1 FROM a JOIN b USING (id) JOIN c USING (id, x)");
  an::Scope tree(e);
  an::build_scope_tree(e, tree);
  an::Resolver resolver(tree, schema, false);
  auto& select = e.as<qe::Select>();
  an::UsingMap map = an::expand_using_joins(select, resolver);
  EXPECT_EQ(join(*map.find("id")), "a,b,c");
  EXPECT_EQ(join(*map.find("x")), "a,c");
  EXPECT_EQ(sql(*select.joins[1].on), "COALESCE(a.id, b.id) = c.id AND COALESCE(a.x, b.x) = c.x");
  EXPECT_TRUE(select.joins[1].using_.empty());
}

// A select list and its clauses are qualified part by part: at the first column that cannot
// be placed, what the failing part had rewritten is put back, and the parts before it stay
// qualified.
TEST(QualifyColumns, FailureLeavesThePartsBeforeItQualified) {
  MappingSchema schema = schema_of({{"t", {"a", "b"}}, {"u", {"x"}}});
  struct Case {
    const char* sql;
    const char* error;
    const char* after;
  };
  const Case cases[] = {
      {"SELECT a, b FROM t WHERE a = 1 AND zz = 2 ORDER BY b", "Unknown column: zz",
       "SELECT t.a, t.b FROM t WHERE a = 1 AND zz = 2 ORDER BY b"},
      {"SELECT zz, a FROM t", "Unknown column: zz", "SELECT zz, a FROM t"},
      {"SELECT a, b + zz, b FROM t", "Unknown column: zz", "SELECT t.a, b + zz, b FROM t"},
      {"SELECT a FROM t JOIN u ON a = x AND u.nope = 1 WHERE b > 0", "Unknown column: nope",
       "SELECT t.a FROM t JOIN u ON a = x AND u.nope = 1 WHERE t.b > 0"},
      {"SELECT a FROM t JOIN u ON a = x WHERE b > 0", "",
       "SELECT t.a FROM t JOIN u ON t.a = u.x WHERE t.b > 0"},
  };
  for (const Case& c : cases) {
    Expression e = parse(c.sql);
    an::Scope tree(e);
    an::build_scope_tree(e, tree);
    an::Resolver resolver(tree, schema, false);
    auto result = an::qualify_select_columns(e.as<qe::Select>(), tree, resolver, false);
    EXPECT_EQ(result.ok() ? std::string() : result.error().message(), c.error) << c.sql;
    EXPECT_EQ(sql(e), c.after) << c.sql;
  }
}

TEST(QualifyColumns, StatementsWithoutSelectAndFirstErrorWins) {
  MappingSchema schema = schema_of({{"t", {"a"}}});
  Expression update = parse("UPDATE t SET a = 1");
  auto result = an::qualify_columns(update, schema, strict());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, update);
  // The CTE body fails first; the outer SELECT's own error is never reached.
  EXPECT_EQ(qualified("WITH c AS (SELECT zz FROM t) SELECT yy FROM c", schema, strict()),
            "error: Unknown column: zz");
  // An empty schema infers: the one source whose columns are unknown takes the bare column.
  MappingSchema empty;
  EXPECT_EQ(qualified("SELECT k FROM m", empty, strict()), "SELECT m.k AS k FROM m");
  // A CTE the FROM does not read is such a source once a qualified column has named it, and
  // only then: the bare column after it is the CTE's, the one before it stays unplaced.
  EXPECT_EQ(qualified("WITH c AS (SELECT * FROM x) SELECT c.a, b FROM (SELECT 1 AS z) AS d", empty),
            "WITH c AS (SELECT * FROM x) SELECT c.a AS a, c.b AS b FROM (SELECT 1 AS z) AS d");
  EXPECT_EQ(qualified("WITH c AS (SELECT * FROM x) SELECT b, c.a FROM (SELECT 1 AS z) AS d", empty),
            "WITH c AS (SELECT * FROM x) SELECT b AS b, c.a AS a FROM (SELECT 1 AS z) AS d");
  // A schema that lists tables infers nothing: the CTE the qualified column names takes no
  // bare column, before it or after.
  MappingSchema listed = schema_of({{"other", {"q"}}});
  EXPECT_EQ(qualified("WITH c AS (SELECT * FROM x) SELECT c.a, b FROM (SELECT 1 AS z) AS d", listed),
            "WITH c AS (SELECT * FROM x) SELECT c.a AS a, b AS b FROM (SELECT 1 AS z) AS d");
}

TEST(QualifyColumns, ErrorTexts) {
  using K = an::QualifyColumnsError::Kind;
  const std::pair<an::QualifyColumnsError, const char*> cases[] = {
      {{K::UnknownTable, "t", {}, std::nullopt}, "Unknown table: t"},
      {{K::UnknownColumn, "c", {}, std::nullopt}, "Unknown column: c"},
      {{K::AmbiguousColumn, "c", {}, std::nullopt}, "Ambiguous column: c"},
      {{K::CannotJoinAutomatically, "m", {}, std::nullopt}, "Cannot automatically join: m"},
      {{K::UnknownOutputColumn, "3", {}, std::nullopt}, "Unknown output column: 3"},
      {{K::UnresolvedColumn, "a", "b", std::nullopt}, "Column could not be resolved: ab"},
      {{K::ResolverFailure, {}, {},
        an::ResolverError{an::ResolverError::Kind::ColumnNotFound, "x", {}}},
       "Resolver error: Column not found: x"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  EXPECT_EQ((an::ResolverError{an::ResolverError::Kind::AmbiguousColumn, "c", "a, b"}.message()),
            "Ambiguous column: c appears in multiple sources: a, b");
}

}  // namespace
