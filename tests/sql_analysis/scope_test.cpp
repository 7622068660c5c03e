/*
 * Parses small SQL statements, builds scopes over them and compares what the scopes, the resolver,
 * the name sets and the child walks report with literal text. Most tests take the same path:
 * tree_of turns SQL into a root Scope, a helper such as sources_of or nesting_of flattens one part
 * of it to a string, and the Resolver tests go on to ask a Resolver made from that scope and a
 * schema. The expected strings fix order as well as content, so a change in the order of
 * registration or walking fails them. Tests share no state, and tables go into a schema before the
 * Resolver that is asked about them is made.
 */
#include "quilm_sql/analysis/scope.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/walk_in_scope.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;

// The root holds its own handle on the statement while e goes to the builder, so the tree is built
// over a copy; QueriesInClausesAreFoundWhereverTheyStand also covers a build over the root's own
// expression. Since e is gone once this returns, callers rely on the returned scope not referring
// to it.
Scope tree_of(std::string_view sql, DialectType dialect = DialectType::Generic) {
  Expression e = parse(sql, dialect);
  Scope root(e);
  build_scope_tree(e, root);
  return root;
}

// "name:kind" for every source, in insertion order.
std::string sources_of(const Scope& s) {
  std::vector<std::string> out;
  // The printed name is the key the source is registered under, not info.name, which for a virtual
  // source is a generated one such as _0.
  for (const auto& [name, info] : s.sources)
    out.push_back(name + ":" + std::string(source_kind_name(info.kind)));
  return join(out);
}

// Reads the CTEs visible to a scope, which is not the same set as its sources: a branch inherits
// the first and starts with none of the second. A scope that sees no CTE gives the empty string.
std::string cte_names(const Scope& s) {
  std::vector<std::string> out;
  for (const auto& entry : s.cte_sources) out.push_back(entry.first);
  return join(out);
}

// Drives the record by hand, without building a tree, so the rules for numbering, replacing and
// branching are checked apart from the builder that depends on them.
TEST(ScopeRecord, NewBranchAndSourceRegistration) {
  Scope root(Expression(Kind::Select));
  EXPECT_EQ(root.kind, ScopeKind::Root);
  EXPECT_TRUE(root.sources.empty());
  EXPECT_TRUE(root.column_aliases().empty());
  EXPECT_FALSE(root.can_be_correlated);

  // Generated names count virtual sources alone. The CTE registered between a and b takes no
  // number, so b gets _1 and not _2.
  root.add_virtual_source("a", Expression(Kind::LateralView));
  root.add_cte_source("c", Expression(Kind::Cte));
  root.add_virtual_source("b", Expression(Kind::LateralView));
  EXPECT_EQ(*root.sources.find("a")->name, "_0");
  EXPECT_EQ(*root.sources.find("b")->name, "_1");
  EXPECT_EQ(*root.sources.find("b")->alias, "b");
  // A replaced virtual source was counted.
  root.add_virtual_source("b", Expression(Kind::Unnest));
  EXPECT_EQ(*root.sources.find("b")->name, "_2");
  EXPECT_TRUE(root.sources.find("b")->expression.is(Kind::Unnest));
  // Replacing b changes its entry in place: it still stands third, after c, although it was
  // registered again last.
  EXPECT_EQ(sources_of(root), "a:virtual,c:cte,b:virtual");

  // A branch copies the CTEs known at that moment. One added to the parent afterwards does not
  // reach the child, and one added to the child does not reach the parent, so a CTE has to be
  // registered before the scopes that may read it are branched.
  Scope child = root.branch(Expression(Kind::Select), ScopeKind::Subquery);
  EXPECT_TRUE(child.can_be_correlated);
  EXPECT_EQ(cte_names(child), "c");
  EXPECT_TRUE(child.sources.empty());
  root.add_cte_source("later", Expression(Kind::Cte));
  EXPECT_EQ(cte_names(child), "c");
  child.add_cte_source("own", Expression(Kind::Cte));
  EXPECT_FALSE(root.cte_sources.contains("own"));
  Scope derived = child.branch(Expression(Kind::Select), ScopeKind::DerivedTable, {"x"});
  EXPECT_TRUE(derived.can_be_correlated);  // inherited from the subquery scope
  EXPECT_EQ(join(derived.column_aliases()), "x");

  // Registering a source drops the cached columns, even when its name is already taken as c is
  // here. A cache kept past that point would describe the scope as it was before.
  root.cached_columns = std::vector<ColumnRef>{{"a", std::nullopt}};
  root.add_cte_source("c", Expression(Kind::Cte));
  EXPECT_FALSE(root.cached_columns.has_value());
}

// Each CTE scope is given the CTEs finished before it, so a sees none and b sees a. The root
// registers both as sources although its FROM reads b alone.
TEST(ScopeTree, CteChainSeesEarlierCtesOnly) {
  Scope root = tree_of("WITH a AS (SELECT 1 AS x), b AS (SELECT x FROM a) SELECT * FROM b");
  EXPECT_EQ(sources_of(root), "a:cte,b:cte");
  ASSERT_EQ(root.cte_scopes.size(), 2u);
  EXPECT_EQ(cte_names(root.cte_scopes[0]), "");
  EXPECT_EQ(cte_names(root.cte_scopes[1]), "a");
  EXPECT_EQ(sources_of(root.cte_scopes[1]), "a:cte");
  // A CTE's scope starts at the Cte node itself, unlike a derived table's, which starts at the
  // query inside.
  EXPECT_TRUE(root.cte_scopes[1].expression.is(Kind::Cte));
  EXPECT_EQ(root.cte_scopes[1].kind, ScopeKind::Cte);
}

TEST(ScopeTree, RecursiveCteSeesItself) {
  // The CTE is defined as r and read as R, so finding it has to ignore case. The source is then
  // keyed by the spelling in the FROM, which is why the second branch lists R:cte.
  const char* body =
      "r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM R WHERE n < 3) SELECT n FROM r";
  Scope rec = tree_of(std::string("WITH RECURSIVE ") + body);
  ASSERT_EQ(rec.cte_scopes.size(), 1u);
  EXPECT_EQ(cte_names(rec.cte_scopes[0]), "r");
  ASSERT_EQ(rec.cte_scopes[0].set_operation_scopes.size(), 2u);
  EXPECT_EQ(sources_of(rec.cte_scopes[0].set_operation_scopes[1]), "R:cte");
  // The same body without RECURSIVE: the scope of r is not given r itself.
  Scope plain = tree_of(std::string("WITH ") + body);
  EXPECT_EQ(cte_names(plain.cte_scopes[0]), "");
}

TEST(ScopeTree, FromItemsRegisterUnderTheirNames) {
  struct Case {
    const char* sql;
    const char* sources;
    // Expected number of nested derived table scopes, checked apart from the sources because two
    // entries could otherwise hide behind one key.
    std::size_t derived;
  };
  // A qualified s.a is a table even beside a CTE named a, and an alias on a CTE adds z next to the
  // CTE's own entry. s1.t and s2.t share the key t, so one entry is left. UNNEST without an alias
  // and VALUES register nothing. The literal with \x1f is split in two because a hex escape would
  // otherwise take in the digit 1 that follows it.
  const Case cases[] = {
      {"SELECT * FROM t AS x JOIN u ON x.id = u.id", "x:table,u:table", 0},
      {"WITH a AS (SELECT 1 AS y) SELECT * FROM s.a", "a:table", 0},
      {"WITH a AS (SELECT 1 AS y) SELECT * FROM A AS z", "a:cte,z:cte", 0},
      {"SELECT * FROM s1.t, s2.t", "t:table", 0},
      // Two derived tables without an alias are two sources: the first under the empty name,
      // the second under a key of its own, so that it does not replace the first.
      {"SELECT * FROM (SELECT 1 AS a), (SELECT 2 AS b)", ":derived_table,\x1f" "1:derived_table",
       2},
      {"SELECT * FROM (SELECT 1 AS a) AS d", "d:derived_table", 1},
      {"SELECT * FROM UNNEST([1, 2])", "", 0},
      {"SELECT * FROM UNNEST([1, 2]) AS x", "x:virtual", 0},
      {"SELECT * FROM VALUES (1, 2)", "", 0},
  };
  for (const auto& c : cases) {
    Scope root = tree_of(c.sql, DialectType::BigQuery);
    EXPECT_EQ(sources_of(root), c.sources) << c.sql;
    EXPECT_EQ(root.derived_table_scopes.size(), c.derived) << c.sql;
  }
}

// The column list of d(b) belongs to the outside of the subquery, so it travels to the nested
// scope as outer_columns, while the inner Select keeps its own name a.
TEST(ScopeTree, SubqueryColumnAliasesArePassedToItsScope) {
  Scope root = tree_of("SELECT * FROM (SELECT a FROM t) AS d(b)");
  ASSERT_EQ(root.derived_table_scopes.size(), 1u);
  EXPECT_EQ(root.derived_table_scopes[0].kind, ScopeKind::DerivedTable);
  const auto* d = root.sources.find("d");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->has_scope);
  // The source entry keeps the whole Subquery node, whereas the scope built for it starts at the
  // Select inside.
  ASSERT_TRUE(d->expression.is(Kind::Subquery));
  EXPECT_EQ(root.derived_table_scopes[0].outer_columns, std::vector<std::string>{"b"});
  EXPECT_TRUE(root.derived_table_scopes[0].expression.is(Kind::Select));
  EXPECT_EQ(sources_of(root.derived_table_scopes[0]), "t:table");
}

TEST(ScopeTree, SubqueriesInWhereSelectListAndHavingOnly) {
  Scope root = tree_of(
      "SELECT a, (SELECT max(b) FROM u) AS m FROM t WHERE a IN (SELECT a FROM u) AND "
      "EXISTS (SELECT 1 FROM v) GROUP BY a HAVING count(*) > (SELECT 1) ORDER BY (SELECT 2)");
  // Five queries are written and four get a scope, as ORDER BY is not searched. The order is by
  // clause and not by text: indexes 0 and 1 come from WHERE (u, then v), index 2 from the select
  // list, and the last is left to HAVING.
  ASSERT_EQ(root.subquery_scopes.size(), 4u);
  EXPECT_EQ(sources_of(root.subquery_scopes[0]), "u:table");
  EXPECT_EQ(sources_of(root.subquery_scopes[1]), "v:table");
  EXPECT_EQ(sources_of(root.subquery_scopes[2]), "u:table");
  EXPECT_EQ(root.subquery_scopes[0].kind, ScopeKind::Subquery);
  EXPECT_TRUE(root.subquery_scopes[0].can_be_correlated);
  // A query in a JOIN's ON gets no subquery scope either.
  Scope join_only = tree_of("SELECT 1 FROM t JOIN u ON t.a = (SELECT 1)");
  EXPECT_TRUE(join_only.subquery_scopes.empty());
}

// The scopes nested in `s`, each as its kind, its query's node kind and its own nested scopes.
std::string nesting_of(const Scope& s) {
  std::string out;
  // The lists are visited kind by kind, so within one scope all subqueries print before the
  // derived tables, wherever they stand in the SQL.
  const std::pair<const char*, const std::vector<Scope>*> lists[] = {
      {"sub", &s.subquery_scopes},
      {"derived", &s.derived_table_scopes},
      {"cte", &s.cte_scopes},
      {"branch", &s.set_operation_scopes}};
  // Recursion writes the inner scopes between the parentheses. A scope with none still prints an
  // empty pair, so sub:Select() is a leaf.
  for (const auto& [label, list] : lists)
    for (const Scope& c : *list)
      out += std::string(label) + ":" + std::string(c.expression.get().name()) + "(" +
             nesting_of(c) + ")";
  return out;
}

TEST(ScopeTree, QueriesInClausesAreFoundWhereverTheyStand) {
  // A build over the tree itself (sharing it, where the walk of each clause enters only the
  // nodes holding a query) and one over a copy of it (whose nested scopes walk every node)
  // find the same scopes, in the same order, as the counts say.
  struct Case {
    const char* sql;
    bool holds_query;  // an expression of the statement stands for a query
    // Expected nesting_of text. The node kind tells how the query was held: IN, EXISTS, ARRAY and
    // a plain scalar query give the Select, while ANY gives a Subquery.
    const char* nesting;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"SELECT a + 1 AS b, coalesce(c, d) AS e FROM t WHERE f > 1", false, ""},
           // Deep in a long item, beside items that hold none, and in each clause that has them
           // (WHERE's first).
           {"SELECT a, coalesce(b, c + (d * (SELECT max(x) FROM u))) AS e, f FROM t "
            "WHERE g IN (SELECT y FROM v WHERE y > (SELECT 1)) HAVING h > (SELECT 2)",
            true, "sub:Select(sub:Select())sub:Select()sub:Select()"},
           // Two in one item, in the order they are written; one nested in another's item.
           {"SELECT CASE WHEN EXISTS (SELECT 1 FROM u) THEN (SELECT (SELECT 3) AS z) END AS k "
            "FROM t",
            true, "sub:Select()sub:Select(sub:Select())"},
           // Only a CTE's clause holds one; the next CTE's long items hold none.
           {"WITH c AS (SELECT a FROM t WHERE a > (SELECT min(a) FROM t)), "
            "d AS (SELECT a + 1 AS b, (a + 1) * 2 AS e FROM c) SELECT b FROM d",
            true, "cte:Cte(sub:Select())cte:Cte()"},
           // A derived table's item and a set operation's branch.
           {"SELECT s.a FROM (SELECT a, ARRAY(SELECT b FROM u) AS l FROM t) AS s "
            "UNION ALL SELECT a FROM w WHERE a = ANY (SELECT b FROM u)",
            true, "branch:Select(derived:Select(sub:Select()))branch:Select(sub:Subquery())"},
       }) {
    SCOPED_TRACE(c.sql);
    Expression e = parse(c.sql);
    // The statement's own Select does not count as a held query: the first case is a Select and
    // still leaves the set empty.
    EXPECT_EQ(QueryHolders(e).empty(), !c.holds_query);
    // Here the builder receives the scope's own expression, which is the sharing build; tree_of
    // below is the copying one. Both are held to the same text, so a walk that skipped a node
    // holding a query would show as a missing entry.
    Scope shared(parse(c.sql));
    build_scope_tree(shared.expression, shared);
    EXPECT_EQ(nesting_of(shared), c.nesting);
    EXPECT_EQ(nesting_of(tree_of(c.sql)), c.nesting);
  }
}

TEST(ScopeTree, QueryHoldersAreTheWayToEachQuery) {
  Expression e = parse("SELECT a, b + (SELECT 1) AS c, d FROM t WHERE e IN (1, 2)");
  // Ends at 2: the statement's own Select and the SELECT 1 inside its second item.
  std::size_t selects = 0;
  QueryHolders holders(e, [&selects](const Expression& node) {
    if (node.is(Kind::Select)) ++selects;
  });
  const auto& select = e.as<qe::Select>();
  EXPECT_TRUE(holders.holds(e));
  EXPECT_FALSE(holders.holds(select.expressions[0]));
  // The query lies two levels down, under the alias and the addition, and the alias still answers
  // true. That lets a walk pass over items 0 and 2 whole without missing a query.
  EXPECT_TRUE(holders.holds(select.expressions[1]));
  EXPECT_FALSE(holders.holds(select.expressions[2]));
  // IN over a list stands for no query.
  EXPECT_FALSE(holders.holds(select.where_clause->this_));
  // The walk shows the caller every node that may hold another, the nested query among them.
  EXPECT_EQ(selects, 2u);
}

TEST(ScopeTree, SetOperationsAndTheirCtes) {
  // The WITH is written in front of the left SELECT but serves the whole set operation: c is
  // registered at the root and is visible in both branches.
  Scope root = tree_of("WITH c AS (SELECT 1 AS x) SELECT x FROM c UNION SELECT x FROM c");
  EXPECT_EQ(sources_of(root), "c:cte");
  ASSERT_EQ(root.set_operation_scopes.size(), 2u);
  for (const auto& branch : root.set_operation_scopes) {
    EXPECT_EQ(cte_names(branch), "c");
    EXPECT_EQ(sources_of(branch), "c:cte");
    EXPECT_EQ(branch.kind, ScopeKind::SetOperation);
  }
  // One chain of the same operator: its branches are siblings.
  Scope chain = tree_of("SELECT 1 UNION SELECT 2 UNION SELECT 3");
  // Three siblings on one level, not a pair inside a pair; the loop checks that no branch has
  // branches of its own.
  ASSERT_EQ(chain.set_operation_scopes.size(), 3u);
  for (const auto& branch : chain.set_operation_scopes)
    EXPECT_TRUE(branch.set_operation_scopes.empty());
  // Another operator, or the same one with another ALL, nests.
  Scope nested = tree_of("SELECT 1 UNION ALL SELECT 2 UNION SELECT 3");
  // UNION and UNION ALL do not merge. SELECT 1 and SELECT 2 form the first branch, with two
  // branches inside it, and SELECT 3 is the second.
  ASSERT_EQ(nested.set_operation_scopes.size(), 2u);
  EXPECT_EQ(nested.set_operation_scopes[0].set_operation_scopes.size(), 2u);
}

TEST(ScopeTree, PivotSourcesAndStatementsWithoutQueries) {
  Scope over_table =
      tree_of("SELECT * FROM sales PIVOT (SUM(amount) FOR quarter IN ('Q1', 'Q2'))",
              DialectType::Snowflake);
  // A pivoted table keeps its name as the key but is registered as a derived table, since its
  // columns are no longer those of the table.
  EXPECT_EQ(sources_of(over_table), "sales:derived_table");
  Scope over_subquery = tree_of(
      "SELECT * FROM (SELECT * FROM sales) PIVOT (SUM(amount) FOR quarter IN ('Q1'))",
      DialectType::Snowflake);
  // Without an alias the pivoted subquery gets the generated key _0. The query inside it still has
  // a scope of its own.
  EXPECT_EQ(sources_of(over_subquery), "_0:derived_table");
  EXPECT_EQ(over_subquery.derived_table_scopes.size(), 1u);

  // A statement that is no query leaves the root bare: even the updated table t is not a source.
  Scope update = tree_of("UPDATE t SET a = 1");
  EXPECT_TRUE(update.sources.empty());
  EXPECT_TRUE(update.subquery_scopes.empty());
}

// Runs the walk until next returns null and labels each node it hands out. Columns are labelled by
// their own name so that an expectation shows which one was met; other nodes give their kind's
// name.
std::vector<std::string> walk_labels(const Expression& start,
                                     WalkInScopeIter::Mode mode = WalkInScopeIter::Mode::DepthFirst) {
  std::vector<std::string> out;
  WalkInScopeIter it(start, mode);
  while (const Expression* e = it.next()) {
    if (e->is(Kind::Column)) {
      out.push_back(e->as<qe::Column>().name.name);
    } else {
      out.emplace_back(e->variant_name());
    }
  }
  return out;
}

TEST(WalkInScope, StaysInsideTheScope) {
  Expression e = parse(
      "SELECT a + (SELECT 1), b FROM t, (SELECT 2) AS d, (SELECT 3) WHERE c IN (SELECT 4) "
      "GROUP BY e HAVING f ORDER BY g LIMIT 5");
  // The order follows the clauses: select list, FROM, WHERE, GROUP BY, HAVING, ORDER BY, LIMIT.
  // Nested queries are not entered, so the numbers 1 to 4 never appear and the one literal is the
  // 5 of LIMIT. For IN the walk gives the in node and its left side c, but nothing of its query.
  EXPECT_EQ(join(walk_labels(e)),
            "select,add,a,subquery,b,table,subquery,in,c,e,f,g,literal");
  Expression exists = parse("SELECT 1 WHERE EXISTS (SELECT 1)");
  // A walk that starts at an EXISTS gives that node and stops, since what it contains is another
  // scope.
  EXPECT_EQ(join(walk_labels(exists.as<qe::Select>().where_clause->this_)), "exists");
  Expression u = parse("SELECT 1 UNION SELECT 2");
  // The branches of a set operation are scopes of their own, so the union node stands alone.
  EXPECT_EQ(join(walk_labels(u)), "union");
  Expression bf = parse("SELECT a + b * c");
  // Level by level: add, then its children a and mul, then b and c below mul.
  EXPECT_EQ(join(walk_labels(bf.as<qe::Select>().expressions[0],
                             WalkInScopeIter::Mode::BreadthFirst)),
            "add,a,mul,b,c");
}

TEST(OutputColumnNames, SelectListNames) {
  constexpr DialectType G = DialectType::Generic;
  // The unnamed c + 1 is left out and not given a placeholder, so five items yield four names and
  // positions in the result need not match the select list. The star stays as a name.
  EXPECT_EQ(join(get_output_column_names(parse("SELECT a, t.b, c + 1, d AS e, * FROM t"), G)),
            "a,b,e,*");
  // A set operation is named by its left side.
  EXPECT_EQ(join(get_output_column_names(parse("SELECT a FROM t UNION SELECT b FROM u"), G)), "a");
  Expression sub = parse("SELECT (SELECT a FROM t)");
  EXPECT_EQ(join(get_output_column_names(sub.as<qe::Select>().expressions[0], G)), "a");
  Expression table = parse("SELECT 1 FROM t");
  // A table is no query, so it gives an empty list.
  EXPECT_TRUE(get_output_column_names(table.as<qe::Select>().from->expressions[0], G).empty());
  // PostgreSQL names the unaliased cast and the function call.
  constexpr DialectType PG = DialectType::PostgreSQL;
  // The cast takes the name of the column under it and the call takes the function's name, while c
  // + 1 is still left out.
  EXPECT_EQ(join(get_output_column_names(
                parse("SELECT a, c::int, coalesce(a, b), c + 1 FROM t", PG), PG)),
            "a,c,coalesce");
}

}  // namespace

#include "quilm_sql/analysis/name_sets.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/parser/data_types.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;

// Every column is an INT because the tests compare names. A name given twice is kept twice, which
// the dup cases depend on.
std::vector<OutputColumn> int_columns(std::initializer_list<const char*> names) {
  std::vector<OutputColumn> out;
  for (const char* n : names) out.push_back({n, quilm_sql::parser::data_type_from_name("INT")});
  return out;
}

// A schema that reports a dialect, for the resolver's folding.
class DialectSchema : public Schema {
 public:
  explicit DialectSchema(std::optional<DialectType> d) : dialect_(d) {}
  // The Resolver's constructor takes no dialect, so the schema is where a test sets it. The other
  // overrides forward to inner_, which keeps the lookups those of MappingSchema.
  std::optional<DialectType> dialect() const override { return dialect_; }
  SchemaResult<void> add_table(std::string_view t, const std::vector<OutputColumn>& c,
                               std::optional<DialectType> d) override {
    // The caller's dialect goes through as given, and dialect_ is not put in when it is absent:
    // inner_ does not learn of the reported dialect.
    return inner_.add_table(t, c, d);
  }
  SchemaResult<std::vector<std::string>> column_names(std::string_view t) const override {
    return inner_.column_names(t);
  }
  SchemaResult<qe::DataType> get_column_type(std::string_view t, std::string_view c) const override {
    return inner_.get_column_type(t, c);
  }
  bool has_column(std::string_view t, std::string_view c) const override {
    return inner_.has_column(t, c);
  }
  std::vector<std::string_view> supported_table_args() const override {
    return inner_.supported_table_args();
  }
  bool is_empty() const override { return inner_.is_empty(); }
  std::size_t depth() const override { return inner_.depth(); }
  std::vector<std::string> find_tables_for_column(std::string_view c) const override {
    return inner_.find_tables_for_column(c);
  }

 private:
  std::optional<DialectType> dialect_;
  MappingSchema inner_;
};

// Folds both outcomes into one string so that a case can expect either. An unknown source reads as
// an error, while a source whose columns are not known reads as the empty string.
std::string columns_or_error(Resolver& r, std::string_view source) {
  auto c = r.get_source_columns(source);
  if (!c) return "error: " + c.error().message();
  return join(*c);
}

TEST(Resolver, SourceColumnsFromSqlAndSchema) {
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("known", int_columns({"k1", "k2"}), std::nullopt).ok());
  Scope root = tree_of(
      "WITH c(x, y) AS (SELECT 1, 2, 3) "
      "SELECT * FROM known, unknown, (SELECT a, b AS c, t.d, x + 1, * FROM t) AS d, c, "
      "(SELECT a FROM t) AS s(p, q, r), ((SELECT a FROM t) UNION (SELECT b FROM u)) AS un");
  Resolver r(root, schema, false);
  EXPECT_EQ(columns_or_error(r, "known"), "k1,k2");
  // The scope has this source but the schema has no such table: that is an empty list, unlike nope
  // below, which is no source at all.
  EXPECT_EQ(columns_or_error(r, "unknown"), "");
  // b AS c gives its alias, t.d its last part, x + 1 nothing, and the star is kept.
  EXPECT_EQ(columns_or_error(r, "d"), "a,c,d,*");
  // The CTE declares two names over three items: the declared names win and the third item is not
  // listed.
  EXPECT_EQ(columns_or_error(r, "c"), "x,y");
  EXPECT_EQ(columns_or_error(r, "s"), "a");  // a Subquery's own column aliases are not applied
  EXPECT_EQ(columns_or_error(r, "un"), "a");
  EXPECT_EQ(columns_or_error(r, "nope"), "error: Unknown table: nope");
  // Asked again after other lookups and a failed one, d answers as before, so earlier calls must
  // not disturb later answers.
  EXPECT_EQ(columns_or_error(r, "d"), "a,c,d,*");
}

TEST(Resolver, AliasNodesRelabelAndSetOperationsNeedASelect) {
  MappingSchema schema;
  // The scope is filled by hand, as the test needs sources holding an Alias node over a query and
  // a union whose left side is no Select.
  Scope scope(Expression(Kind::Select));
  qe::Alias alias;
  alias.this_ = parse("SELECT a, b FROM t");
  alias.alias.name = "s";
  for (const char* n : {"p", "q", "r"}) {
    qe::Identifier id;
    id.name = n;
    alias.column_aliases.push_back(id);
  }
  SourceInfo info;
  info.expression = Expression::make(Kind::Alias, alias);
  info.kind = SourceKind::DerivedTable;
  scope.sources.insert_or_assign("s", info);
  Expression values_union = parse("SELECT * FROM (VALUES (1)) UNION SELECT 2");
  // The parsed left side is swapped for a bare VALUES, which has no select list to take names
  // from.
  values_union.as<qe::Union>().left = parse("VALUES (1)");
  SourceInfo set_info;
  set_info.expression = values_union;
  scope.sources.insert_or_assign("v", set_info);
  Resolver r(scope, schema, false);
  // Aliases rename by position: a and b become p and q, and r is dropped because there is no third
  // column.
  EXPECT_EQ(columns_or_error(r, "s"), "p,q");
  std::string v = columns_or_error(r, "v");
  // Searching backwards from position 0 can match at the start alone, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(v.rfind("error: Unknown set operation: Values", 0), 0u) << v;
}

TEST(Resolver, TableOfABareColumn) {
  DialectSchema snow(DialectType::Snowflake);
  MappingSchema plain;
  // The same checks run with Snowflake reported and with no dialect, so the answers may not depend
  // on the direction of folding. The casts give both pointers the one type that the braced list
  // needs.
  for (Schema* s : {static_cast<Schema*>(&snow), static_cast<Schema*>(&plain)}) {
    ASSERT_TRUE(s->add_table("a", int_columns({"id", "x"}), std::nullopt).ok());
    ASSERT_TRUE(s->add_table("b", int_columns({"id"}), std::nullopt).ok());
    ASSERT_TRUE(s->add_table("c", int_columns({"Label", "dup", "dup"}), std::nullopt).ok());
    Scope root = tree_of("SELECT 1 FROM a, b, c");
    Resolver r(root, *s, false);
    // Both a and b list id, so no table is chosen.
    EXPECT_EQ(r.get_table("id"), std::nullopt);
    EXPECT_EQ(r.get_table("LABEL").value_or("-"), "c");
    EXPECT_EQ(r.get_table("label").value_or("-"), "c");
    // One table listing the name twice is treated like two tables listing it: no answer.
    EXPECT_EQ(r.get_table("dup"), std::nullopt);
    EXPECT_EQ(r.get_table("nowhere"), std::nullopt);

    // Names that fold, long and short, between names that stay as they are: each is still told
    // after the others were folded.
    ASSERT_TRUE(s->add_table("d",
                             int_columns({"First_Long_Folded_Name", "plain", "Second_Long_Folded",
                                          "B", "another_plain_long_name", "Third_Long_Folded_X"}),
                             std::nullopt)
                    .ok());
    ASSERT_TRUE(s->add_table("e", int_columns({"plain_e", "B"}), std::nullopt).ok());
    Scope folded = tree_of("SELECT 1 FROM d, e");
    Resolver rf(folded, *s, false);
    for (const char* name : {"first_long_folded_name", "PLAIN", "second_long_folded",
                             "another_plain_long_name", "THIRD_LONG_FOLDED_X"})
      EXPECT_EQ(rf.get_table(name).value_or("-"), "d") << name;
    EXPECT_EQ(rf.get_table("Plain_E").value_or("-"), "e");
    // B is listed by both d and e, so folding must still find the clash among the long names.
    EXPECT_EQ(rf.get_table("b"), std::nullopt);
  }
}

// A scope whose sources list many names is asked through a table of them, one of few names by
// scanning the lists: both answer alike, a name listed twice by one source and a name of two
// sources among them.
TEST(Resolver, ManyListedNamesAnswerAsFew) {
  // Thirty extra names push the scope over to the table lookup. Their capital P makes pad_3 match
  // through folding alone.
  std::vector<OutputColumn> wide;
  for (int i = 0; i < 30; ++i)
    wide.push_back({"Pad_" + std::to_string(i), quilm_sql::parser::data_type_from_name("INT")});
  for (bool many : {false, true}) {
    DialectSchema snow(DialectType::Snowflake);
    MappingSchema plain;
    for (Schema* s : {static_cast<Schema*>(&snow), static_cast<Schema*>(&plain)}) {
      ASSERT_TRUE(s->add_table("a", int_columns({"id", "x"}), std::nullopt).ok());
      ASSERT_TRUE(s->add_table("b", int_columns({"ID"}), std::nullopt).ok());
      ASSERT_TRUE(s->add_table("c", int_columns({"Label", "dup", "dup"}), std::nullopt).ok());
      ASSERT_TRUE(s->add_table("w", wide, std::nullopt).ok());
      // The two statements differ in w alone. mystery is in both and is not in the schema, so its
      // columns are unknown.
      Scope root =
          tree_of(many ? "SELECT 1 FROM a, b, c, mystery, w" : "SELECT 1 FROM a, b, c, mystery");
      Resolver r(root, *s, false);
      const std::string where = many ? "many" : "few";
      struct Case {
        const char* name;
        const char* table;  // get_table's answer, "-" for none
        bool listed;        // source_lists_column
        const char* only;   // only_source_that_can_hold_folded, "-" for none
      };
      // A name that no source lists could still belong to mystery, the one source of unknown
      // columns, so nowhere has no table but one candidate. A listed name has no candidate, even
      // when it is ambiguous. All three answers for pad_3 turn on whether w is in the FROM.
      const Case cases[] = {
          {"id", "-", true, "-"},        {"Id", "-", true, "-"},
          {"x", "a", true, "-"},         {"LABEL", "c", true, "-"},
          {"dup", "-", true, "-"},       {"nowhere", "-", false, "mystery"},
          {"pad_3", many ? "w" : "-", many, many ? "-" : "mystery"},
      };
      for (const Case& c : cases) {
        EXPECT_EQ(r.get_table(c.name).value_or("-"), c.table) << c.name << " " << where;
        EXPECT_EQ(r.source_lists_column(c.name), c.listed) << c.name << " " << where;
        // The lookup expects a name already folded the resolver's way, so fold comes first. It
        // returns null when there is no single candidate.
        const std::string folded = r.fold(c.name);
        const std::string* only = r.only_source_that_can_hold_folded(folded);
        EXPECT_EQ(only ? *only : std::string("-"), c.only) << c.name << " " << where;
      }
    }
  }
}

TEST(Resolver, InferredSchemaAndOuterTables) {
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("a", int_columns({"id"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("o", int_columns({"z"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("p", int_columns({"w"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("q", int_columns({"w"}), std::nullopt).ok());
  Scope one_unknown = tree_of("SELECT 1 FROM a, mystery");
  Resolver inferring(one_unknown, schema, true);
  // With inference on, a name that a does not list goes to the single source of unknown columns.
  // With two such sources, as in m1 and m2 below, the choice would be arbitrary and there is none.
  EXPECT_EQ(inferring.get_table("anything").value_or("-"), "mystery");
  Resolver strict(one_unknown, schema, false);
  EXPECT_EQ(strict.get_table("anything"), std::nullopt);
  Scope two_unknown = tree_of("SELECT 1 FROM m1, m2");
  Resolver two(two_unknown, schema, true);
  EXPECT_EQ(two.get_table("anything"), std::nullopt);

  Scope uses_o = tree_of("SELECT 1 FROM a");
  Resolver outer(uses_o, schema, false);
  // Looks in schema tables that the scope does not read. z is in o alone, w is in both p and q and
  // so is ambiguous, and id is in a, which is already a source here.
  EXPECT_EQ(outer.find_column_in_outer_schema_tables("z").value_or("-"), "o");
  EXPECT_EQ(outer.find_column_in_outer_schema_tables("w"), std::nullopt);
  EXPECT_EQ(outer.find_column_in_outer_schema_tables("id"), std::nullopt);
}

TEST(Resolver, TableFunctionsAndPivots) {
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("sales", int_columns({"region", "quarter", "amount"}), std::nullopt).ok());
  ASSERT_TRUE(schema.add_table("t", int_columns({"x"}), std::nullopt).ok());
  struct Case {
    const char* sql;
    const char* source;
    const char* columns;
  };
  // FLATTEN has a fixed list of columns. PIVOT uses up quarter and amount, keeps region and adds a
  // column for each IN value; over a subquery the list is empty, not an error. UNPIVOT takes in
  // region and quarter, keeps amount and adds name before val, although val is written first.
  const Case cases[] = {
      {"SELECT * FROM t, LATERAL FLATTEN(input => t.x) AS f", "f", "seq,key,path,index,value,this"},
      {"SELECT * FROM sales PIVOT (SUM(amount) FOR quarter IN ('Q1', 'Q2'))", "sales",
       "region,Q1,Q2"},
      {"SELECT * FROM (SELECT * FROM sales) PIVOT (SUM(amount) FOR quarter IN ('Q1'))", "_0", ""},
      {"SELECT * FROM sales UNPIVOT (val FOR name IN (region, quarter)) AS u", "u",
       "amount,name,val"},
  };
  for (const auto& c : cases) {
    Scope root = tree_of(c.sql, DialectType::Snowflake);
    Resolver r(root, schema, false);
    EXPECT_EQ(columns_or_error(r, c.source), c.columns) << c.sql;
  }
  // Several aggregations: an aliased one is named by its alias, another by its kind's name.
  Scope two = tree_of(
      "SELECT * FROM sales PIVOT (COUNT(amount) AS total, SUM(amount) FOR quarter IN ('Q1', "
      "'Q2')) AS p",
      DialectType::Snowflake);
  const auto& pivot = two.sources.find("p")->expression.as<qe::Pivot>();
  // The name of the unaliased SUM's kind is read from the node, so the expectation does not depend
  // on its spelling.
  std::string kind(pivot.expressions[1].variant_name());
  Resolver r(two, schema, false);
  // All aggregations of one IN value come before the next value: Q1 with total and the kind, then
  // Q2 with both.
  EXPECT_EQ(columns_or_error(r, "p"),
            "region,Q1_total,Q1_" + kind + ",Q2_total,Q2_" + kind);
}

TEST(NameSets, FoldingFilteringAndPairs) {
  auto ref = [](const char* name, const char* table = nullptr) {
    SimpleColumnRef r;
    r.name = name;
    if (table != nullptr) {
      qe::Identifier id;
      id.name = table;
      r.table = id;
    }
    return r;
  };
  NameSet lower;
  insert_lowercase_column_name(lower, ref("Amount"));
  // The table qualifier plays no part: both spellings of the column fall on one entry.
  insert_lowercase_column_name(lower, ref("AMOUNT", "t"));
  EXPECT_EQ(lower, (NameSet{"amount"}));
  NameSet snow;
  insert_normalized_column_name(snow, DialectType::Snowflake, ref("Amount"));
  // Upper-casing can lengthen a name: ß becomes SS, so six letters turn into seven.
  insert_normalized_column_name(snow, DialectType::Snowflake, ref("straße"));
  EXPECT_EQ(snow, (NameSet{"AMOUNT", "STRASSE"}));
  NameSet bq;
  insert_normalized_column_name(bq, DialectType::BigQuery, ref("AMOUNT"));
  // Without a dialect the name folds to lower case and meets the entry BigQuery left.
  insert_normalized_column_name(bq, std::nullopt, ref("Amount"));
  EXPECT_EQ(bq, (NameSet{"amount"}));

  Scope scope = tree_of("SELECT 1 FROM t, UNNEST(t.a) AS x, u", DialectType::BigQuery);
  // Drops x, the UNNEST alias, and keeps the rest in their order. The match is exact, so X stays,
  // and so does other, which is no source of the scope.
  EXPECT_EQ(join(retain_non_virtual_sources({"t", "x", "u", "X", "other"}, scope)), "t,u,X,other");
  EXPECT_TRUE(retain_non_virtual_sources({"x"}, scope).empty());
  Scope empty(Expression(Kind::Select));
  EXPECT_EQ(join(retain_non_virtual_sources({"x"}, empty)), "x");

  SourceColumnPairs pairs{{"p", "c"}};
  // Appends one pair for each column behind what is there; an empty column list adds none, so 1 +
  // 2 + 0 gives 3.
  append_source_column_pairs(pairs, "o", {"id", "amount"});
  append_source_column_pairs(pairs, "o", {});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"o", "id"}));
  EXPECT_EQ(pairs[2].second, "amount");

  NameSet traversed;
  // The parsed statement is a temporary, so its select list is copied out before it goes away.
  std::vector<Expression> exprs{parse("SELECT a + (SELECT X FROM t)").as<qe::Select>().expressions};
  collect_traversed_column_names({&exprs}, DialectType::Snowflake, traversed);
  // Unlike the walk in scope, this one enters nested queries: X comes from the inner SELECT and is
  // folded like a.
  EXPECT_EQ(traversed, (NameSet{"A", "X"}));
}

}  // namespace

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/walk/child_walk.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;

// The walks take an alias's and an operator's children through common_children instead of the
// full listing: every node it answers for gets the same children in the same order, and an
// alias with column types (whose types the full listing may hold) is left to the listing.
TEST(CommonChildren, SameAsTheFullListingWhereItAnswers) {
  struct Row {
    const char* sql;
    DialectType dialect;
  };
  const Row rows[] = {
      {"SELECT a + b * 2 AS x, -c, (d OR e) AND f AS y, g FROM t WHERE h = 1 AND i <> j",
       DialectType::DuckDB},
      {"SELECT coalesce(a, b) || 'x' AS s, a BETWEEN 1 AND 2, x::int AS n FROM t AS u(a, b)",
       DialectType::PostgreSQL},
      {"SELECT * FROM f(x) AS (a int, b text)", DialectType::PostgreSQL},
      {"SELECT arrayMap(x -> x + 1, xs) AS ys, a.b.c FROM t", DialectType::ClickHouse},
  };
  // This count and the flag below keep the test from passing without comparing anything: they
  // demand more than ten answered nodes and at least one alias with column types.
  std::size_t answered = 0;
  bool typed_alias_met = false;
  for (const Row& r : rows) {
    Expression e = parse(r.sql, r.dialect);
    std::vector<const Expression*> stack{&e};
    std::vector<const Expression*> listed;
    while (!stack.empty()) {
      const Expression* node = stack.back();
      stack.pop_back();
      // append_children adds to the vector, so children of the node before would otherwise end up
      // in this comparison.
      listed.clear();
      quilm_sql::walk::append_children(*node, listed);
      // The descent uses the full listing, so nodes below one that common_children leaves
      // unanswered are visited too.
      stack.insert(stack.end(), listed.begin(), listed.end());
      // Room for the most that can be answered, a binary operator's two sides. A result of 0
      // leaves the node to the full listing and does not say that it has no children.
      const Expression* few[2];
      const std::size_t n = common_children(*node, few);
      if (node->is(Kind::Alias) && !node->as<qe::Alias>().column_types.empty()) {
        typed_alias_met = true;
        EXPECT_EQ(n, 0u) << r.sql;
      }
      if (n == 0) continue;
      ++answered;
      // Pointers are compared, so the short way must give the very same nodes in the same order,
      // not equal ones.
      EXPECT_EQ(std::vector<const Expression*>(few, few + n), listed)
          << r.sql << ": " << qe::debug_text(*node);
    }
  }
  EXPECT_GT(answered, 10u);
  EXPECT_TRUE(typed_alias_met);
}

}  // namespace
