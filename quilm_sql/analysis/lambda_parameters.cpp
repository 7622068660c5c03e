#include "quilm_sql/analysis/lambda_parameters.h"

#include <cstddef>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

bool same_name(const qe::Identifier& written, const qe::Identifier& parameter) {
  if (written.quoted || parameter.quoted) return written.name == parameter.name;
  return ascii_iequals(written.name, parameter.name);
}

bool binds_variable(const qe::Opt<qe::Expression>& variable, const qe::Identifier& name) {
  if (!variable || !variable->is(Kind::Column)) return false;
  const auto& c = variable->as<qe::Column>();
  return !c.table && same_name(name, c.name);
}

bool binds(const qe::Expression& binder, const qe::Identifier& name) {
  if (binder.is(Kind::Comprehension)) {
    const auto& c = binder.as<qe::Comprehension>();
    return binds_variable(c.expression, name) || binds_variable(c.position, name);
  }
  for (const qe::Identifier& p : binder.as<qe::LambdaExpr>().parameters)
    if (same_name(name, p)) return true;
  return false;
}

}  // namespace

bool binds_lambda_name(const EnclosingLambdas& lambdas, const qe::Identifier& name) {
  for (const qe::Expression* binder : lambdas)
    if (binds(*binder, name)) return true;
  return false;
}

bool reads_lambda_parameter(const qe::Column& column, const EnclosingLambdas& lambdas) {
  return binds_lambda_name(lambdas, column.table ? *column.table : column.name);
}

LambdaParameterColumns::LambdaParameterColumns(const qe::Expression& root) {
  // Each pending node carries the index of its innermost enclosing lambda in `frames` (0: none);
  // a frame names the frame around it, so a chain is as long as the lambdas nested there.
  struct Frame {
    const qe::Expression* binder;
    std::size_t outer;
  };
  std::vector<Frame> frames{{nullptr, 0}};
  std::vector<std::pair<const qe::Expression*, std::size_t>> pending{{&root, 0}};
  std::vector<const qe::Expression*> children;
  EnclosingLambdas around;
  while (!pending.empty()) {
    auto [node, frame] = pending.back();
    pending.pop_back();
    if (node->is(Kind::Column)) {
      if (frame == 0) continue;
      around.clear();
      for (std::size_t f = frame; f != 0; f = frames[f].outer) around.push_back(frames[f].binder);
      const auto& column = node->as<qe::Column>();
      if (reads_lambda_parameter(column, around)) columns_.insert(&column);
      continue;
    }
    children.clear();
    if (node->is(Kind::Comprehension)) {
      // The list it walks is read outside the variables it binds.
      const auto& c = node->as<qe::Comprehension>();
      // The variables themselves are names it binds, held as columns: no rewrite may take them
      // for columns of a FROM item.
      if (c.expression.is(Kind::Column)) columns_.insert(&c.expression.as<qe::Column>());
      if (c.position && c.position->is(Kind::Column))
        columns_.insert(&c.position->as<qe::Column>());
      if (c.iterator) pending.emplace_back(&*c.iterator, frame);
      frames.push_back({node, frame});
      pending.emplace_back(&c.this_, frames.size() - 1);
      if (c.condition) pending.emplace_back(&*c.condition, frames.size() - 1);
      continue;
    }
    std::size_t inner = frame;
    if (node->is(Kind::Lambda)) {
      frames.push_back({node, frame});
      inner = frames.size() - 1;
    }
    // The children of the shapes most expressions are made of are taken without a listing.
    const qe::Expression* few[2];
    if (const std::size_t n = common_children(*node, few)) {
      for (std::size_t i = 0; i < n; ++i) pending.emplace_back(few[i], inner);
      continue;
    }
    walk::append_children(*node, children);
    for (const qe::Expression* c : children) pending.emplace_back(c, inner);
  }
}

}  // namespace quilm_sql::analysis
