// Scope tree building: one parsed statement becomes a tree of query scopes, each holding its
// sources under the names columns can refer to them by, and one child scope for every CTE,
// derived table, expression subquery and set-operation branch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::analysis {

// The nodes of a tree that stand for a query of their own (stands_for_query: a scalar subquery,
// IN's, EXISTS's) or hold one below them, found in one walk of the whole tree. A walk of a
// clause looking for such queries enters only these: most clauses hold none, and an item spelled
// out from the items it reads may be very large. Nodes are told apart by their place: the
// answers hold while the tree's nodes stay where they were found (a tree moved whole keeps every
// node in place but its root's own).
class QueryHolders {
 public:
  // Those of a tree known to hold no node that stands for a query: none.
  QueryHolders() = default;
  explicit QueryHolders(const Expression& root);
  // `visit` is called on every node the walk takes, each node whose kind may hold an
  // expression (walk::kind_can_have_children), for a caller that wants to read them as well.
  QueryHolders(const Expression& root, walk::FunctionRef<void(const Expression&)> visit);

  // No node of the tree stands for a query.
  bool empty() const noexcept { return nodes_.empty(); }
  // Whether `node` stands for a query or holds one below it.
  bool holds(const Expression& node) const;

 private:
  std::vector<const Expression*> nodes_;  // sorted by address
};

// Fills `scope` (made by Scope(expression) or branch_with_options) from `expression`, which is
// only read; every scope and source keeps its own copy of what it describes. Never fails: node
// kinds it does not handle are passed over.
void build_scope_tree(const Expression& expression, Scope& scope);
// The same, with the query holders of `expression` as it stands now, found by a walk the caller
// made of it anyway.
void build_scope_tree(const Expression& expression, Scope& scope, const QueryHolders& holders);

// Whether a build makes the scopes nested in the one it fills, or only that scope's own sources
// and visible CTEs, the same as in the whole tree, for a reader that asks nothing of the nested
// scopes (the qualification of one SELECT).
enum class Nesting : std::uint8_t { Tree, OwnSourcesOnly };

// build_scope_tree without the nested scopes: `scope` gets its sources and visible CTEs only.
void build_scope_sources(const Expression& expression, Scope& scope);

// The first CTE name that one WITH clause of the statement defines twice (unquoted names compared
// without regard to ASCII case), which leaves a query reading it without one meaning.
std::optional<std::string> repeated_cte_name(const Expression& statement);
// The first CTE of the WITH whose name an earlier one has, compared as the warehouse compares
// them: exactly when either is quoted, else without regard to ASCII case. nullptr when none.
const expressions::Identifier* repeated_cte_in(const expressions::With& with);
// Whether a recursive CTE's body reads an unqualified table of the CTE's own name (ASCII case
// ignored): the reading that makes the CTE a source of its own body.
bool reads_itself(const Expression& body, std::string_view name);

// The steps, each on the scope being filled.
void build_cte_scopes(const expressions::With& with, Scope& scope,
                      Nesting nesting = Nesting::Tree);
// `applied`: the item is the right side of CROSS/OUTER APPLY, which reads the items before it.
void add_from_source(const Expression& item, Scope& scope, bool applied = false,
                     Nesting nesting = Nesting::Tree);
void build_pivot_source_scope(const Expression& source, Scope& scope);
void add_lateral_view_source(const expressions::LateralView& lateral_view, Scope& scope);
void build_subquery_scopes(const Expression& expression, Scope& scope);

// The queries that a node of an expression stands for or hands to its call, each a scope of its
// own that a walk within the scope passes over: a scalar subquery's, the query of IN, EXISTS, ANY
// and ALL, and a query given bare as a call's argument (ARRAY(SELECT ...)).
std::vector<const Expression*> expression_queries(const Expression& node);
// Whether expression_queries gives anything for `node`, without listing it.
bool stands_for_query(const Expression& node);

}  // namespace quilm_sql::analysis
