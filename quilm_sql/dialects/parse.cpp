/*
 * Turns SQL text into expression trees: Dialect::parse prepares the input and hands it to the
 * parser, and parse_one narrows the result to a single statement.
 */
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/parser.h"

namespace quilm_sql {

namespace dialects {

base::Result<std::vector<expressions::Expression>, Error> Dialect::parse(
    std::string_view sql) const {
  auto input = prepare_parse(sql);
  if (!input) return base::err(std::move(input).error());
  return parser::parse(std::move(*input));
}

}  // namespace dialects

base::Result<expressions::Expression, Error> parse_one(std::string_view sql,
                                                       dialects::DialectType dialect) {
  auto statements = dialects::Dialect::get(dialect).parse(sql);
  if (!statements) return base::err(std::move(statements).error());
  // Zero statements is refused like two or more, so front() below has an element.
  if (statements->size() != 1) return base::err(dialects::expected_one_statement(statements->size()));
  return std::move(statements->front());
}

}  // namespace quilm_sql
