// The entry of the special call forms: the aggregate and SQL/JSON families, whose calls carry
// modifiers, clauses and argument forms of their own inside the parentheses.
#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

std::optional<qe::Expression> Parser::parse_special_form_call(const std::string& name,
                                                              std::string_view upper,
                                                              std::string_view canonical) {
  // ClickHouse reads its bit functions as generic calls, ahead of every family.
  if (is(DialectType::ClickHouse) &&
      (upper == "BITOR" || upper == "BITAND" || upper == "BITXOR" || upper == "BIT_OR" ||
       upper == "BIT_AND" || upper == "BIT_XOR" || upper == "BITSHIFTLEFT" ||
       upper == "BITSHIFTRIGHT"))
    return std::nullopt;
  std::optional<function_registry::TypedDispatchGroup> group =
      function_registry::typed_dispatch_group(canonical);
  if (!group) return std::nullopt;
  std::string upper_text(upper);
  switch (*group) {
    case function_registry::TypedDispatchGroup::Aggregate:
      return parse_aggregate_function(name, upper_text, canonical);
    case function_registry::TypedDispatchGroup::Json:
      return parse_json_function(name, upper_text, canonical);
    case function_registry::TypedDispatchGroup::Window:
    case function_registry::TypedDispatchGroup::Translate:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quilm_sql::parser
