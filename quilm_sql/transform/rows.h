// The rows of rows.def as data, for whoever needs to read them rather than run them.
#pragma once

#include <string>
#include <vector>

#include "quilm_sql/ast/expression.h"

namespace quilm_sql::transform {

// Whether a node of `kind` that is not walked generically goes through a row.
bool has_row(expressions::Kind kind) noexcept;

// The steps of the row of `kind`, nested records flattened: "from.expressions expression_list",
// in the order the row rewrites them; empty for a kind without a row.
std::vector<std::string> row_steps(expressions::Kind kind);

}  // namespace quilm_sql::transform
