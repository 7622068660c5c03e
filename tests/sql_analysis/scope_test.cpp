#include "quilm_sql/analysis/scope.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/walk_in_scope.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;

Scope tree_of(std::string_view sql, DialectType dialect = DialectType::Generic) {
  Expression e = parse(sql, dialect);
  Scope root(e);
  build_scope_tree(e, root);
  return root;
}

// "name:kind" for every source, in insertion order.
std::string sources_of(const Scope& s) {
  std::vector<std::string> out;
  for (const auto& [name, info] : s.sources)
    out.push_back(name + ":" + std::string(source_kind_name(info.kind)));
  return join(out);
}

std::string cte_names(const Scope& s) {
  std::vector<std::string> out;
  for (const auto& entry : s.cte_sources) out.push_back(entry.first);
  return join(out);
}

TEST(ScopeRecord, NewBranchAndSourceRegistration) {
  Scope root(Expression(Kind::Select));
  EXPECT_EQ(root.kind, ScopeKind::Root);
  EXPECT_TRUE(root.sources.empty());
  EXPECT_TRUE(root.column_aliases().empty());
  EXPECT_FALSE(root.can_be_correlated);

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
  EXPECT_EQ(sources_of(root), "a:virtual,c:cte,b:virtual");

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

  root.cached_columns = std::vector<ColumnRef>{{"a", std::nullopt}};
  root.add_cte_source("c", Expression(Kind::Cte));
  EXPECT_FALSE(root.cached_columns.has_value());
}

TEST(ScopeTree, CteChainSeesEarlierCtesOnly) {
  Scope root = tree_of("WITH a AS (SELECT 1 AS x), b AS (SELECT x FROM a) SELECT * FROM b");
  EXPECT_EQ(sources_of(root), "a:cte,b:cte");
  ASSERT_EQ(root.cte_scopes.size(), 2u);
  EXPECT_EQ(cte_names(root.cte_scopes[0]), "");
  EXPECT_EQ(cte_names(root.cte_scopes[1]), "a");
  EXPECT_EQ(sources_of(root.cte_scopes[1]), "a:cte");
  EXPECT_TRUE(root.cte_scopes[1].expression.is(Kind::Cte));
  EXPECT_EQ(root.cte_scopes[1].kind, ScopeKind::Cte);
}

TEST(ScopeTree, RecursiveCteSeesItself) {
  const char* body =
      "r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM R WHERE n < 3) SELECT n FROM r";
  Scope rec = tree_of(std::string("WITH RECURSIVE ") + body);
  ASSERT_EQ(rec.cte_scopes.size(), 1u);
  EXPECT_EQ(cte_names(rec.cte_scopes[0]), "r");
  ASSERT_EQ(rec.cte_scopes[0].set_operation_scopes.size(), 2u);
  EXPECT_EQ(sources_of(rec.cte_scopes[0].set_operation_scopes[1]), "R:cte");
  Scope plain = tree_of(std::string("WITH ") + body);
  EXPECT_EQ(cte_names(plain.cte_scopes[0]), "");
}

TEST(ScopeTree, FromItemsRegisterUnderTheirNames) {
  struct Case {
    const char* sql;
    const char* sources;
    std::size_t derived;
  };
  const Case cases[] = {
      {"SELECT * FROM t AS x JOIN u ON x.id = u.id", "x:table,u:table", 0},
      {"WITH a AS (SELECT 1 AS y) SELECT * FROM s.a", "a:table", 0},
      {"WITH a AS (SELECT 1 AS y) SELECT * FROM A AS z", "a:cte,z:cte", 0},
      {"SELECT * FROM s1.t, s2.t", "t:table", 0},
      {"SELECT * FROM (SELECT 1 AS a), (SELECT 2 AS b)", ":derived_table", 2},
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

TEST(ScopeTree, SubqueryColumnAliasesAreNotPassedToItsScope) {
  Scope root = tree_of("SELECT * FROM (SELECT a FROM t) AS d(b)");
  ASSERT_EQ(root.derived_table_scopes.size(), 1u);
  EXPECT_EQ(root.derived_table_scopes[0].kind, ScopeKind::DerivedTable);
  const auto* d = root.sources.find("d");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->has_scope);
  ASSERT_TRUE(d->expression.is(Kind::Subquery));
  EXPECT_TRUE(root.derived_table_scopes[0].outer_columns.empty());
  EXPECT_TRUE(root.derived_table_scopes[0].expression.is(Kind::Select));
  EXPECT_EQ(sources_of(root.derived_table_scopes[0]), "t:table");
}

TEST(ScopeTree, SubqueriesInWhereSelectListAndHavingOnly) {
  Scope root = tree_of(
      "SELECT a, (SELECT max(b) FROM u) AS m FROM t WHERE a IN (SELECT a FROM u) AND "
      "EXISTS (SELECT 1 FROM v) GROUP BY a HAVING count(*) > (SELECT 1) ORDER BY (SELECT 2)");
  ASSERT_EQ(root.subquery_scopes.size(), 4u);
  EXPECT_EQ(sources_of(root.subquery_scopes[0]), "u:table");
  EXPECT_EQ(sources_of(root.subquery_scopes[1]), "v:table");
  EXPECT_EQ(sources_of(root.subquery_scopes[2]), "u:table");
  EXPECT_EQ(root.subquery_scopes[0].kind, ScopeKind::Subquery);
  EXPECT_TRUE(root.subquery_scopes[0].can_be_correlated);
  Scope join_only = tree_of("SELECT 1 FROM t JOIN u ON t.a = (SELECT 1)");
  EXPECT_TRUE(join_only.subquery_scopes.empty());
}

TEST(ScopeTree, SetOperationsAndTheirCtes) {
  Scope root = tree_of("WITH c AS (SELECT 1 AS x) SELECT x FROM c UNION SELECT x FROM c");
  EXPECT_EQ(sources_of(root), "c:cte");
  ASSERT_EQ(root.set_operation_scopes.size(), 2u);
  for (const auto& branch : root.set_operation_scopes) {
    EXPECT_EQ(cte_names(branch), "c");
    EXPECT_EQ(sources_of(branch), "c:cte");
    EXPECT_EQ(branch.kind, ScopeKind::SetOperation);
  }
  Scope nested = tree_of("SELECT 1 UNION SELECT 2 UNION SELECT 3");
  ASSERT_EQ(nested.set_operation_scopes.size(), 2u);
  EXPECT_EQ(nested.set_operation_scopes[0].set_operation_scopes.size(), 2u);
}

TEST(ScopeTree, PivotSourcesAndStatementsWithoutQueries) {
  Scope over_table =
      tree_of("SELECT * FROM sales PIVOT (SUM(amount) FOR quarter IN ('Q1', 'Q2'))",
              DialectType::Snowflake);
  EXPECT_EQ(sources_of(over_table), "sales:derived_table");
  Scope over_subquery = tree_of(
      "SELECT * FROM (SELECT * FROM sales) PIVOT (SUM(amount) FOR quarter IN ('Q1'))",
      DialectType::Snowflake);
  EXPECT_EQ(sources_of(over_subquery), "_0:derived_table");
  EXPECT_EQ(over_subquery.derived_table_scopes.size(), 1u);

  Scope update = tree_of("UPDATE t SET a = 1");
  EXPECT_TRUE(update.sources.empty());
  EXPECT_TRUE(update.subquery_scopes.empty());
}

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
  EXPECT_EQ(join(walk_labels(e)),
            "select,add,a,subquery,b,table,subquery,in,c,e,f,g,literal");
  Expression exists = parse("SELECT 1 WHERE EXISTS (SELECT 1)");
  EXPECT_EQ(join(walk_labels(exists.as<qe::Select>().where_clause->this_)), "exists");
  Expression u = parse("SELECT 1 UNION SELECT 2");
  EXPECT_EQ(join(walk_labels(u)), "union");
  Expression bf = parse("SELECT a + b * c");
  EXPECT_EQ(join(walk_labels(bf.as<qe::Select>().expressions[0],
                             WalkInScopeIter::Mode::BreadthFirst)),
            "add,a,mul,b,c");
}

TEST(OutputColumnNames, SelectListNames) {
  EXPECT_EQ(join(get_output_column_names(parse("SELECT a, t.b, c + 1, d AS e, * FROM t"))),
            "a,b,e,*");
  EXPECT_EQ(join(get_output_column_names(parse("SELECT a FROM t UNION SELECT b FROM u"))), "a");
  Expression sub = parse("SELECT (SELECT a FROM t)");
  EXPECT_EQ(join(get_output_column_names(sub.as<qe::Select>().expressions[0])), "a");
  Expression table = parse("SELECT 1 FROM t");
  EXPECT_TRUE(get_output_column_names(table.as<qe::Select>().from->expressions[0]).empty());
}

}  // namespace
