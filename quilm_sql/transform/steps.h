// The hows of rows.def (internal to transform/): each `emit` appends the ops that rewrite one
// field of its shape. rows.def describes what each does.
#pragma once

#include <vector>

#include "quilm_sql/transform/machine.h"

namespace quilm_sql::transform::detail {

namespace qe = quilm_sql::expressions;

namespace how {
// Empty tags that pick an `emit` overload at compile time. The field's type alone would not do:
// when_list and pair_list both take a list of expression pairs, but only pair_list lets a failure
// through.
struct child {};
struct opt_child {};
struct opt_pair_first {};
struct expression_list {};
struct rows {};
struct pair_list {};
struct named_child_list {};
struct when_list {};
struct assignment_list {};
struct cte_list {};
struct cte_list_strict {};
struct ordered_list {};
struct ordered_list_strict {};
// Unlike the two ordered hows above, this rewrites each item's `this_` but does not hand the item
// itself to the rewrite function.
struct ordering_expressions {};
struct join {};
struct join_list {};
struct join_list_full {};
struct lateral_view_list {};
struct execute_parameter_list {};
struct table_ref {};
struct table_ref_list {};
struct from {};
struct with {};
struct order_by {};
struct output_clause {};
struct data_type {};
struct kept_kind {};
struct function_body {};
}  // namespace how

template <class T>
using Vec = std::vector<T>;

// Emitting rewrites nothing: it stores the address of each place, and for most shapes settles here
// whether an Opt is set and how long a list is. The field must not be moved, reset or resized from
// outside before its ops have run.
void emit(how::child, Expression& field, Ops& ops);
void emit(how::opt_child, qe::Opt<Expression>& field, Ops& ops);
void emit(how::opt_pair_first, qe::Opt<qe::Pair_Expr_Bool>& field, Ops& ops);
void emit(how::expression_list, Vec<Expression>& field, Ops& ops);
void emit(how::rows, Vec<Vec<Expression>>& field, Ops& ops);
void emit(how::pair_list, Vec<qe::Pair_Expr_Expr>& field, Ops& ops);
void emit(how::named_child_list, Vec<qe::Pair_OptText_Expr>& field, Ops& ops);
void emit(how::when_list, Vec<qe::Pair_Expr_Expr>& field, Ops& ops);
void emit(how::assignment_list, Vec<qe::Pair_Identifier_Expr>& field, Ops& ops);
void emit(how::cte_list, Vec<qe::Cte>& field, Ops& ops);
void emit(how::cte_list_strict, Vec<qe::Cte>& field, Ops& ops);
void emit(how::ordered_list, Vec<qe::Ordered>& field, Ops& ops);
void emit(how::ordered_list, qe::Opt<Vec<qe::Ordered>>& field, Ops& ops);
void emit(how::ordered_list_strict, Vec<qe::Ordered>& field, Ops& ops);
void emit(how::ordering_expressions, Vec<qe::Ordered>& field, Ops& ops);
// The op that offers the whole join must come last: it moves the record out and assigns the answer
// over it, which would leave ops still waiting on its pivots with stale addresses.
void emit(how::join, qe::Join& field, Ops& ops);
void emit(how::join_list, Vec<qe::Join>& field, Ops& ops);
void emit(how::join_list_full, Vec<qe::Join>& field, Ops& ops);
void emit(how::lateral_view_list, Vec<qe::LateralView>& field, Ops& ops);
void emit(how::execute_parameter_list, Vec<qe::ExecuteParameter>& field, Ops& ops);
void emit(how::table_ref, qe::TableRef& field, Ops& ops);
void emit(how::table_ref_list, Vec<qe::TableRef>& field, Ops& ops);
void emit(how::from, qe::From& field, Ops& ops);
void emit(how::from, qe::Opt<qe::From>& field, Ops& ops);
void emit(how::with, qe::With& field, Ops& ops);
void emit(how::with, qe::Opt<qe::With>& field, Ops& ops);
void emit(how::order_by, qe::OrderBy& field, Ops& ops);
void emit(how::order_by, qe::Opt<qe::OrderBy>& field, Ops& ops);
void emit(how::output_clause, qe::OutputClause& field, Ops& ops);
void emit(how::output_clause, qe::Opt<qe::OutputClause>& field, Ops& ops);
void emit(how::data_type, qe::DataType& field, Ops& ops);
// The op is pushed even for an empty box, which it checks only when it starts. An answer of
// another kind empties the field instead of failing.
void emit(how::kept_kind, qe::OptBox<qe::HistoricalData>& field, Ops& ops);
void emit(how::kept_kind, qe::OptBox<qe::Changes>& field, Ops& ops);
// The alternative held decides the ops: one for an expression or a return, one for each entry of a
// statement list, none for an unset field or another alternative.
void emit(how::function_body, qe::Opt<qe::FunctionBody>& field, Ops& ops);

}  // namespace quilm_sql::transform::detail
