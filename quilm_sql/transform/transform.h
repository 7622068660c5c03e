// The transform walker: rewrites a syntax tree bottom-up with a rewrite function that the caller
// supplies. Every node the walk reaches is handed to the rewrite function once, after the
// children the walk rewrites have been rewritten and put back into it; whatever it returns takes
// the node's place.
//
// Which children of a node are rewritten is decided in one place, the rows of rows.def: the
// kinds of the generic set have every child taken out and put back; the kinds with a row have
// the fields their row names rewritten, in the row's order; every other kind goes to the
// rewrite function as it is, nothing below it visited.
//
// The walk runs on an explicit stack: its call depth does not grow with the depth of the tree.
// The first error ends the walk and is returned unchanged, and nothing of the tree comes back;
// only the lenient lists (CTE bodies, ORDER BY items, CASE branches, UPDATE SET values) drop an
// error and keep the element as it was.
#pragma once

#include <vector>

#include "base/result.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/error.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::transform {

using expressions::Expression;

using TransformResult = base::Result<Expression, Error>;
// Takes one node, ownership passing to it, and returns the node to put in its place or an error.
// Non-owning: the callable must outlive the walk.
using Rewrite = walk::FunctionRef<TransformResult(Expression)>;

template <class T>
using Rewritten = base::Result<T, Error>;

// How far a walk reaches: as the rows say (a kind without a row goes to the rewrite function
// whole), or into every child of every node, rows aside, for the passes that look for columns
// and queries to replace and must meet each one a tree holds, wherever a record keeps it.
enum class Reach : unsigned char { Rows, EveryChild };

// The driver: rewrites `root` and its subtree; the input is consumed whatever the outcome.
TransformResult transform_recursive_inner(Expression root, Rewrite rewrite,
                                          Reach reach = Reach::Rows);

// Whether the driver takes the node's children out itself (the generic set), rather than
// handing the node to its kind's row or to the rewrite function.
bool uses_generic_children(const Expression& node);

// Texts of the errors the walker makes itself.
inline constexpr const char* kResultStackUnderflow = "transform result stack underflow";
inline constexpr const char* kChildRestorationMismatch = "transform child restoration mismatch";
inline constexpr const char* kUnexpectedResultStackSize = "unexpected transform result stack size";
inline constexpr const char* kNonFromResult = "FROM transformation returned non-FROM expression";
inline constexpr const char* kNonJoinResult = "Join transformation returned non-join expression";
inline constexpr const char* kNonOrderedResult =
    "Ordered transformation returned non-Ordered expression";
inline constexpr const char* kNonTableResult =
    "TableRef transformation returned non-table expression";
// The data type that replaces one the rewrite function turned into another kind of node.
inline constexpr const char* kUnknownDataTypeName = "UNKNOWN";

// The rewriters of records held in fields. Each walks its record with the rewrite function
// exactly as a row naming it does (rows.def), and consumes the record on failure.
namespace qe = expressions;
Rewritten<qe::From> transform_from(qe::From from, Rewrite rewrite);
Rewritten<qe::Join> transform_join(qe::Join join, Rewrite rewrite);
Rewritten<qe::With> transform_with(qe::With with, Rewrite rewrite);
qe::OrderBy transform_order_by(qe::OrderBy order_by, Rewrite rewrite);
Rewritten<qe::DataType> transform_data_type(qe::DataType data_type, Rewrite rewrite);
Rewritten<qe::TableRef> transform_table_ref(qe::TableRef table, Rewrite rewrite);
Rewritten<qe::OutputClause> transform_output_clause(qe::OutputClause output, Rewrite rewrite);

// The list helpers. The strict ones (a Rewritten result) end at the first failing element; the
// lenient ones never fail and keep a failing element as it was.
Rewritten<std::vector<Expression>> transform_expression_list(std::vector<Expression> list,
                                                             Rewrite rewrite);
Rewritten<std::vector<qe::LateralView>> transform_lateral_view_list(
    std::vector<qe::LateralView> list, Rewrite rewrite);
Rewritten<std::vector<qe::ExecuteParameter>> transform_execute_parameter_list(
    std::vector<qe::ExecuteParameter> list, Rewrite rewrite);
std::vector<qe::Cte> transform_cte_list(std::vector<qe::Cte> list, Rewrite rewrite);
Rewritten<std::vector<qe::Cte>> transform_cte_list_strict(std::vector<qe::Cte> list,
                                                          Rewrite rewrite);
Rewritten<std::vector<qe::Join>> transform_join_list(std::vector<qe::Join> list, Rewrite rewrite);
Rewritten<std::vector<qe::Join>> transform_join_list_full(std::vector<qe::Join> list,
                                                          Rewrite rewrite);
std::vector<qe::Ordered> transform_ordered_list(std::vector<qe::Ordered> list, Rewrite rewrite);
Rewritten<std::vector<qe::Ordered>> transform_ordered_list_strict(std::vector<qe::Ordered> list,
                                                                  Rewrite rewrite);
Rewritten<std::vector<qe::TableRef>> transform_table_ref_list(std::vector<qe::TableRef> list,
                                                              Rewrite rewrite);
std::vector<qe::Pair_Expr_Expr> transform_when_list(std::vector<qe::Pair_Expr_Expr> list,
                                                    Rewrite rewrite);
Rewritten<std::vector<qe::Pair_Expr_Expr>> transform_pair_list(
    std::vector<qe::Pair_Expr_Expr> list, Rewrite rewrite);
std::vector<qe::Pair_Identifier_Expr> transform_assignment_list(
    std::vector<qe::Pair_Identifier_Expr> list, Rewrite rewrite);

}  // namespace quilm_sql::transform
