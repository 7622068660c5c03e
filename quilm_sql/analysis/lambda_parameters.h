// Names a lambda binds: inside `x -> upper(x)` the `x` of the body is the lambda's parameter,
// never a column of a FROM item, however many sources could hold a column of that name. A list
// comprehension (`[upper(x) for x in tags]`) binds its variables in its body and condition alike.
#pragma once

#include <unordered_set>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// The lambdas around a place of the tree, innermost last: Lambda or Comprehension nodes.
using EnclosingLambdas = std::vector<const expressions::Expression*>;

// Whether `column` reads a parameter of one of `lambdas`: an unqualified name equal to a
// parameter, or a name qualified by one (`x.k` reads field k of the parameter x). Unquoted
// names compare without regard to letter case.
bool reads_lambda_parameter(const expressions::Column& column, const EnclosingLambdas& lambdas);
// Whether one of `lambdas` binds `name` (as reads_lambda_parameter compares names).
bool binds_lambda_name(const EnclosingLambdas& lambdas, const expressions::Identifier& name);

// The Column records below `root` that read a parameter of a lambda around them, nested
// queries included, and those that hold a comprehension's variables. A rewrite that moves nodes keeps their records, so a walk over the tree
// rewritten from `root` can ask by address.
class LambdaParameterColumns {
 public:
  explicit LambdaParameterColumns(const expressions::Expression& root);
  bool contains(const expressions::Column& column) const { return columns_.count(&column) != 0; }
  bool empty() const { return columns_.empty(); }

 private:
  std::unordered_set<const expressions::Column*> columns_;
};

}  // namespace quilm_sql::analysis
