// The rewriters and list helpers on values held by the caller: each runs the ops of its how
// over the value, on a machine of its own, so that it behaves exactly as the rows that name it.
#include "quilm_sql/transform/steps.h"

namespace quilm_sql::transform {

namespace {

using detail::Ops;
namespace how = detail::how;

// The ops hold addresses inside `value`, so it stays in this call's own parameter until the run is
// over and is moved out only then. On a failure the half-rewritten value is dropped and the caller
// gets the error alone.
template <class How, class T>
Rewritten<T> strict(T value, Rewrite rewrite) {
  auto r = detail::run_over(value, rewrite, [](T& v, Ops& ops) { detail::emit(How{}, v, ops); });
  if (!r.ok()) return base::err(std::move(r).error());
  return Rewritten<T>(std::move(value));
}

// The lenient hows drop every failure, so their run cannot fail.
template <class How, class T>
T lenient(T value, Rewrite rewrite) {
  // The hows passed here push only ops whose finish answers Done on a failed outcome too. A how
  // with a strict op would lose its error here and could return a value with a child already moved
  // out.
  auto r = detail::run_over(value, rewrite, [](T& v, Ops& ops) { detail::emit(How{}, v, ops); });
  (void)r;
  return value;
}

}  // namespace

Rewritten<qe::From> transform_from(qe::From from, Rewrite rewrite) {
  return strict<how::from>(std::move(from), rewrite);
}

// The parts of the join go through nested runs first; the rewrite function then gets the whole
// join, with those parts already rewritten, and must answer a Join.
Rewritten<qe::Join> transform_join(qe::Join join, Rewrite rewrite) {
  return strict<how::join>(std::move(join), rewrite);
}

Rewritten<qe::With> transform_with(qe::With with, Rewrite rewrite) {
  return strict<how::with>(std::move(with), rewrite);
}

qe::OrderBy transform_order_by(qe::OrderBy order_by, Rewrite rewrite) {
  return lenient<how::order_by>(std::move(order_by), rewrite);
}

// The outer type goes before those inside it: for a map from K to an array of V the order is map,
// K, array, V. An answer that is not a data type is no error: the type becomes a custom one named
// kUnknownDataTypeName.
Rewritten<qe::DataType> transform_data_type(qe::DataType data_type, Rewrite rewrite) {
  return strict<how::data_type>(std::move(data_type), rewrite);
}

Rewritten<qe::TableRef> transform_table_ref(qe::TableRef table, Rewrite rewrite) {
  return strict<how::table_ref>(std::move(table), rewrite);
}

Rewritten<qe::OutputClause> transform_output_clause(qe::OutputClause output, Rewrite rewrite) {
  return strict<how::output_clause>(std::move(output), rewrite);
}

Rewritten<std::vector<Expression>> transform_expression_list(std::vector<Expression> list,
                                                             Rewrite rewrite) {
  return strict<how::expression_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::LateralView>> transform_lateral_view_list(
    std::vector<qe::LateralView> list, Rewrite rewrite) {
  return strict<how::lateral_view_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::ExecuteParameter>> transform_execute_parameter_list(
    std::vector<qe::ExecuteParameter> list, Rewrite rewrite) {
  return strict<how::execute_parameter_list>(std::move(list), rewrite);
}

// A CTE whose body fails keeps its old body and the ones after it are still rewritten; the strict
// form below stops at the first failure.
std::vector<qe::Cte> transform_cte_list(std::vector<qe::Cte> list, Rewrite rewrite) {
  return lenient<how::cte_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::Cte>> transform_cte_list_strict(std::vector<qe::Cte> list,
                                                          Rewrite rewrite) {
  return strict<how::cte_list_strict>(std::move(list), rewrite);
}

// Sends only `this_` and `on` to nested runs. A join with `on`, `match_condition` and two pivots
// gets three ops here, the closing one included, against six in transform_join_list_full.
Rewritten<std::vector<qe::Join>> transform_join_list(std::vector<qe::Join> list, Rewrite rewrite) {
  return strict<how::join_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::Join>> transform_join_list_full(std::vector<qe::Join> list,
                                                          Rewrite rewrite) {
  return strict<how::join_list_full>(std::move(list), rewrite);
}

std::vector<qe::Ordered> transform_ordered_list(std::vector<qe::Ordered> list, Rewrite rewrite) {
  return lenient<how::ordered_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::Ordered>> transform_ordered_list_strict(std::vector<qe::Ordered> list,
                                                                  Rewrite rewrite) {
  return strict<how::ordered_list_strict>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::TableRef>> transform_table_ref_list(std::vector<qe::TableRef> list,
                                                              Rewrite rewrite) {
  return strict<how::table_ref_list>(std::move(list), rewrite);
}

// Condition and result fail apart: if only the condition fails, the pair keeps its old condition
// beside the new result.
std::vector<qe::Pair_Expr_Expr> transform_when_list(std::vector<qe::Pair_Expr_Expr> list,
                                                    Rewrite rewrite) {
  return lenient<how::when_list>(std::move(list), rewrite);
}

Rewritten<std::vector<qe::Pair_Expr_Expr>> transform_pair_list(
    std::vector<qe::Pair_Expr_Expr> list, Rewrite rewrite) {
  return strict<how::pair_list>(std::move(list), rewrite);
}

std::vector<qe::Pair_Identifier_Expr> transform_assignment_list(
    std::vector<qe::Pair_Identifier_Expr> list, Rewrite rewrite) {
  return lenient<how::assignment_list>(std::move(list), rewrite);
}

}  // namespace quilm_sql::transform
