#include "quilm_sql/analysis/scalar_with.h"

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/transform/transform.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Expression;
using qe::Kind;

namespace {

using Bindings = std::vector<std::pair<std::string, Expression>>;

// ClickHouse compares names as written.
const Expression* bound_value(const Bindings& bindings, const qe::Column& column) {
  if (column.table) return nullptr;
  for (const auto& [name, value] : bindings)
    if (name == column.name.name) return &value;
  return nullptr;
}

// Every unqualified read of a bound name under `e` becomes the bound value.
void spell_out(Expression& e, const Bindings& bindings) {
  const LambdaParameterColumns parameters(e);
  auto replace = [&](Expression node) -> transform::TransformResult {
    if (!node.is(Kind::Column) || parameters.contains(node.as<qe::Column>())) return node;
    const Expression* value = bound_value(bindings, node.as<qe::Column>());
    if (value == nullptr) return node;
    qe::Paren paren;
    paren.this_ = *value;
    return Expression::make(Kind::Paren, std::move(paren));
  };
  auto rewritten = transform::transform_recursive_inner(std::move(e), replace,
                                                        transform::Reach::EveryChild);
  // The rewrite never fails.
  e = std::move(rewritten).value();
}

// A select item that is the bare name is the column of that name: it keeps the name as its
// alias once its value is spelled out.
void alias_bare_items(Expression& root, const Bindings& bindings) {
  std::vector<Expression*> stack{&root};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Select))
      for (Expression& item : e->as<qe::Select>().expressions)
        if (item.is(Kind::Column) && bound_value(bindings, item.as<qe::Column>())) {
          std::string name = item.as<qe::Column>().name.name;
          item = aliased(std::move(item), std::move(name));
        }
    walk::append_child_places(*e, stack);
  }
}

void spell_out_own_bindings(Expression& query) {
  qe::With& with = **query_with(query);
  Bindings bindings;
  std::vector<qe::Cte> relations;
  for (qe::Cte& cte : with.ctes) {
    if (!is_scalar_binding(cte)) {
      relations.push_back(std::move(cte));
      continue;
    }
    Expression value = std::move(cte.this_);
    spell_out(value, bindings);
    bindings.emplace_back(cte.alias.name, std::move(value));
  }
  if (relations.empty())
    *query_with(query) = std::nullopt;
  else
    with.ctes = std::move(relations);
  alias_bare_items(query, bindings);
  spell_out(query, bindings);
}

}  // namespace

bool is_scalar_binding(const qe::Cte& cte) {
  return !cte.alias_first && !cte.this_.is(Kind::Lambda);
}

bool owns_scalar_bindings(const Expression& query) {
  const qe::Opt<qe::With>* with = query_with(query);
  if (with == nullptr || !*with) return false;
  for (const qe::Cte& cte : (*with)->ctes)
    if (is_scalar_binding(cte)) return true;
  return false;
}

void spell_out_scalar_with(Expression& query) {
  // The queries that own such a WITH, outermost first; spelled out innermost first, so that an
  // inner binding is read before an outer one of its name could be.
  std::vector<Expression*> owners;
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (owns_scalar_bindings(*e)) owners.push_back(e);
    walk::append_child_places(*e, stack);
  }
  for (auto it = owners.rbegin(); it != owners.rend(); ++it) spell_out_own_bindings(**it);
}

}  // namespace quilm_sql::analysis
