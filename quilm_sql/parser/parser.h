// The parser's entry: the token list of one SQL text to its statements. Dialect::parse and
// parse_one (quilm_sql/dialects/dialect.h) are the usual way in; this header stays light.
#pragma once

#include <vector>

#include "base/result.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/error.h"

namespace quilm_sql::parser {

// Parses every statement of a prepared input: the guard's token check first, the tree check
// over all statements last. Nothing partial comes back on an error.
base::Result<std::vector<expressions::Expression>, Error> parse(dialects::ParseInput input);

}  // namespace quilm_sql::parser
