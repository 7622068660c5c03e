// Walks that read one query block without crossing into the queries nested in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::analysis {

using expressions::Expression;

// Yields the start node and the nodes below it that belong to the same scope: the clauses of a
// Select, and below them the values each node reads (lineage's read children). It never yields
// a Select, set operation, Cte or aliased Subquery below the start; an unaliased Subquery is
// yielded but not entered, so its users see where a subquery stands. The tree must outlive the iterator and not change.
class WalkInScopeIter {
 public:
  enum class Mode { DepthFirst, BreadthFirst };
  // Whether the walk yields a node below the start, and the nodes below it: a walk that looks
  // for some nodes passes over the subtrees known to hold none. It must outlive the iterator.
  using Enter = walk::FunctionRef<bool(const Expression&)>;

  explicit WalkInScopeIter(const Expression& start, Mode mode = Mode::DepthFirst)
      : mode_(mode) {
    pending_.push_back(&start);
  }
  WalkInScopeIter(const Expression& start, Mode mode, Enter enter) : mode_(mode), enter_(enter) {
    pending_.push_back(&start);
  }

  // The next node, or null once the walk is over.
  const Expression* next();

 private:
  bool entered(const Expression& e) const { return !enter_ || (*enter_)(e); }

  Mode mode_;
  std::optional<Enter> enter_;
  // Depth first, the nodes still to yield with the next on top; breadth first, in the order they
  // are yielded from `head_` on.
  std::vector<const Expression*> pending_;
  std::size_t head_ = 0;
  std::vector<const Expression*> children_;
};

// The output column names of a query as its select list states them: identifiers, columns
// (without table), stars as "*", aliases, the first identifier of an Aliases, the dialect's
// default names; other items give no name and take no position. A set operation gives its
// leftmost SELECT's names, a Subquery its query's; any other node an empty list.
std::vector<std::string> get_output_column_names(const Expression& query,
                                                 std::optional<dialects::DialectType> dialect);

}  // namespace quilm_sql::analysis
