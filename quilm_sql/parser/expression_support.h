// Node builders and message texts shared by the grammar files of the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stack.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::parser {
// Gives the grammar code a stack guard, the texts of its errors and small factories for
// syntax-tree nodes. Recursive descent calls check_stack_room as it goes deeper, and that leaves
// through fail_stack_room instead of returning once the stack is nearly gone. The factories take
// their parts by value and move them into a record, which Expression::make then joins to a Kind,
// so a caller that is done with a subtree should move it in. They hold no state and check nothing
// about their input: choosing a Kind that suits the record is up to the caller.
class Parser;
// Whether a predicate of apply_predicate may begin with `t` (predicates.cpp).
bool may_start_predicate(tokens::TokenType t);
// The guard's tree-depth error for a thread whose stack is nearly used up.
[[noreturn]] void fail_stack_room(const Parser& parser);
// Fails with the guard's tree-depth error when the thread's stack is nearly used up, whatever
// the configured depth: worker threads have small stacks, and one nested operand costs a few
// frames. The limit reported is the depth reached, the effective limit on this thread. Inline:
// every operator level, unary and primary of every operand passes here.
inline void check_stack_room(const Parser& parser) {
  // The address of the current frame stands for the stack pointer, compared as an integer with the
  // floor kept in the parser. The stack grows downwards, so deeper nesting means a smaller address
  // and the test is "at or below". With a floor of 1000, a frame at 1008 passes and one at 1000
  // fails. A floor of 0 would switch the check off, since no frame has that address.
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) <= parser.stack_floor)
      [[unlikely]]
    fail_stack_room(parser);
}
}  // namespace quilm_sql::parser

namespace quilm_sql::parser {

namespace expression_messages {
// The using directive after this namespace makes these names visible unqualified throughout
// quilm_sql::parser for whoever includes the header. A new constant must therefore not share its
// name with something declared directly in that namespace, or unqualified uses become ambiguous.
inline constexpr std::string_view kExpectedTrueBranch =
    "Expected true expression after ? in ClickHouse ternary";
inline constexpr std::string_view kExpectedZone = "Expected ZONE after AT TIME";
// A template: {} marks where the offending token goes, so the text has to be filled in before it
// is shown. It is distinct from messages::kUnexpectedToken, which entry.cpp raises as it stands;
// the qualifier there is what keeps the two apart.
inline constexpr std::string_view kUnexpectedToken = "Unexpected token: {}";
inline constexpr std::string_view kExpectedInComprehension = "Expected IN in comprehension";
inline constexpr std::string_view kLambdaNeedsParameter = "LAMBDA requires at least one parameter";
inline constexpr std::string_view kLambdaNeedsColon = "Expected ':' after LAMBDA parameters";
inline constexpr std::string_view kLambdaParameter = "Expected identifier as lambda parameter";
inline constexpr std::string_view kFieldAfterDot = "Expected field name after dot";
inline constexpr std::string_view kIdentifierAfterDotInPath =
    "Expected identifier after . in JSON path";
inline constexpr std::string_view kJsonPathToken = "Unexpected token in JSON path: {}";
inline constexpr std::string_view kExtractionName = "Expected identifier after {}";
inline constexpr std::string_view kConnectByRoot =
    "Expected expression or column after CONNECT_BY_ROOT";
inline constexpr std::string_view kCollation = "Expected collation after COLLATE";
// The brace is literal text here, not a placeholder. A std::format-style formatter would reject it
// as an unmatched {, so this message has to be used unformatted, as does the next one with its
// ${...}.
inline constexpr std::string_view kIdentifierAfterDollarBrace = "Expected identifier after ${";
inline constexpr std::string_view kIdentifierAfterColonInBrace =
    "Expected identifier after : in ${...}";
// Only the braces are replaced and the dollar sign stays: filled with 0 this reads "Invalid dollar
// parameter: $0". The colon message below works the same way with its second colon.
inline constexpr std::string_view kInvalidDollarParameter = "Invalid dollar parameter: ${}";
inline constexpr std::string_view kDollarParameter = "Expected number or identifier after $";
inline constexpr std::string_view kInvalidColonParameter = "Invalid colon parameter: :{}";
inline constexpr std::string_view kColonParameter = "Expected parameter name after :";
inline constexpr std::string_view kAtVariable = "Expected variable name after @";
inline constexpr std::string_view kAtAtVariable = "Expected variable name after @@";
inline constexpr std::string_view kPercentParameter = "Expected parameter name after %(";
inline constexpr std::string_view kExpectedGt = "Expected Gt, got {}";
inline constexpr std::string_view kExpectedString = "Expected string, got {}";
// From here to the INTERVAL SECOND entry the texts are noun phrases naming a quantity, not whole
// sentences, so they need surrounding words to make a readable error.
inline constexpr std::string_view kOracleCharacterLength = "Oracle character length";
inline constexpr std::string_view kOracleNumberPrecision = "Oracle NUMBER precision";
inline constexpr std::string_view kOracleFloatPrecision = "Oracle FLOAT precision";
inline constexpr std::string_view kOracleRawLength = "Oracle RAW length";
inline constexpr std::string_view kOracleTimestampPrecision = "Oracle TIMESTAMP precision";
inline constexpr std::string_view kOracleIntervalYearPrecision = "Oracle INTERVAL YEAR precision";
inline constexpr std::string_view kOracleIntervalDayPrecision = "Oracle INTERVAL DAY precision";
inline constexpr std::string_view kOracleIntervalSecondPrecision =
    "Oracle INTERVAL SECOND precision";
inline constexpr std::string_view kOracleNumberScaleOutOfRange =
    "Oracle NUMBER scale is out of range";
// The bounds are written into the text, so a change to the accepted scale range has to be repeated
// here by hand.
inline constexpr std::string_view kOracleNumberScaleRange =
    "Oracle NUMBER scale must be between -84 and 127";
inline constexpr std::string_view kExpectedTimeZone = "Expected TIME ZONE";
inline constexpr std::string_view kExpectedLocalTimeZone = "Expected LOCAL TIME ZONE";
inline constexpr std::string_view kExpectedToMonth = "Expected TO MONTH";
inline constexpr std::string_view kExpectedToSecond = "Expected TO SECOND";
// The largest value an unsigned 32-bit integer holds, 2^32 - 1. Compare in a wider type before
// narrowing: 4294967296 cast to 32 bits would already have wrapped to 0 and pass the test.
inline constexpr std::uint32_t kMaxU32 = 4294967295U;
// The range predicate of a FOR loop.
inline constexpr std::string_view kLowAfterBetween = "Expected low expression after BETWEEN";
inline constexpr std::string_view kAndInBetween = "Expected AND in BETWEEN expression";
inline constexpr std::string_view kHighAfterAnd = "Expected high expression after AND in BETWEEN";
inline constexpr std::string_view kAfterLike = "Expected expression after LIKE";
inline constexpr std::string_view kAfterILike = "Expected expression after ILIKE";
inline constexpr std::string_view kAfterIs =
    "Expected NULL, TRUE, FALSE, JSON, or DISTINCT FROM after IS";
inline constexpr std::string_view kAfterIsDistinct = "Expected expression after IS DISTINCT FROM";
inline constexpr std::string_view kInListEmpty = "Expected expression list after IN";
inline constexpr std::string_view kAfterIn = "Expected expression or parenthesized list after IN";
}  // namespace expression_messages

using namespace expression_messages;

// Serves any Kind whose payload is a BinaryOp. Operand order is kept, which matters for operators
// such as subtraction, and fields of the record other than the two operands keep their defaults.
inline expressions::Expression binary_node(expressions::Kind kind, expressions::Expression left,
                                           expressions::Expression right) {
  expressions::BinaryOp op;
  op.left = std::move(left);
  op.right = std::move(right);
  return expressions::Expression::make(kind, std::move(op));
}

// For two-argument functions with a Kind of their own, as opposed to function_node, which carries
// the name as data. Without original_name the field keeps its default; an engaged but empty string
// is still stored.
inline expressions::Expression binary_func_node(expressions::Kind kind,
                                                expressions::Expression a,
                                                expressions::Expression b,
                                                std::optional<std::string> original_name) {
  expressions::BinaryFunc f;
  f.this_ = std::move(a);
  f.expression = std::move(b);
  if (original_name) f.original_name = std::move(*original_name);
  return expressions::Expression::make(kind, std::move(f));
}

inline expressions::Expression unary_node(expressions::Kind kind, expressions::Expression e) {
  expressions::UnaryOp op;
  op.this_ = std::move(e);
  return expressions::Expression::make(kind, std::move(op));
}

// Returns the bare record, for fields that hold an Identifier, such as the name of a column or an
// alias; identifier_node wraps the same record as an expression. The name is stored exactly as
// passed, with no quotes stripped and no case changed, so the caller removes the delimiters and
// passes quoted as true to keep that fact.
inline expressions::Identifier make_identifier(std::string name, bool quoted = false) {
  expressions::Identifier id;
  id.name = std::move(name);
  id.quoted = quoted;
  return id;
}

inline expressions::Expression identifier_node(std::string name, bool quoted = false) {
  return expressions::Expression::make(expressions::Kind::Identifier,
                                       make_identifier(std::move(name), quoted));
}

inline expressions::Expression var_node(std::string text) {
  expressions::Var v;
  v.this_ = std::move(text);
  return expressions::Expression::make(expressions::Kind::Var, std::move(v));
}

// An empty list still gives a Tuple, and so does a single item: (a) as plain grouping has to be
// told from a one-element tuple before calling this.
inline expressions::Expression tuple_node(std::vector<expressions::Expression> items) {
  expressions::Tuple t;
  t.expressions = std::move(items);
  return expressions::Expression::make(expressions::Kind::Tuple, std::move(t));
}

// Takes an Identifier and not a string, so that whether the alias was quoted travels with it.
inline expressions::Expression alias_node(expressions::Expression e, expressions::Identifier name) {
  expressions::Alias a;
  a.this_ = std::move(e);
  a.alias = std::move(name);
  return expressions::Expression::make(expressions::Kind::Alias, std::move(a));
}

inline expressions::Expression command_node(std::string text) {
  expressions::Command c;
  c.this_ = std::move(text);
  return expressions::Expression::make(expressions::Kind::Command, std::move(c));
}

// The arguments run opposite to the SQL order: a.b is built with b as name and a as table. Without
// a table the field is left at its default, which is how an unqualified column is represented.
inline expressions::Expression column_node(expressions::Identifier name,
                                           std::optional<expressions::Identifier> table = {}) {
  expressions::Column c;
  c.name = std::move(name);
  if (table) c.table = std::move(*table);
  return expressions::Expression::make(expressions::Kind::Column, std::move(c));
}

// The text goes in verbatim, so the delimiting quotes must already be gone and escapes resolved as
// the caller wants them.
inline expressions::Expression string_literal(std::string text) {
  return expressions::Expression::make(
      expressions::Kind::Literal,
      expressions::Literal(expressions::Literal_String{std::move(text)}));
}

// The number stays text and is never converted, so 1.10 keeps its final zero and a long run of
// digits loses no precision.
inline expressions::Expression number_literal(std::string text) {
  return expressions::Expression::make(
      expressions::Kind::Literal,
      expressions::Literal(expressions::Literal_Number{std::move(text)}));
}

// double_colon records the spelling, true for x::INT and false for CAST(x AS INT), while kind
// selects the cast variant; the two are independent.
inline expressions::Expression cast_node(expressions::Kind kind, expressions::Expression e,
                                         expressions::DataType to, bool double_colon) {
  expressions::Cast c;
  c.this_ = std::move(e);
  c.to = std::move(to);
  c.double_colon_syntax = double_colon;
  return expressions::Expression::make(kind, std::move(c));
}

inline expressions::Expression function_node(std::string name,
                                             std::vector<expressions::Expression> args) {
  expressions::Function f;
  f.name = std::move(name);
  f.args = std::move(args);
  return expressions::Expression::make(expressions::Kind::Function, std::move(f));
}

// Looks at the top node only. A literal inside another node does not count, so a number under a
// unary minus built by unary_node gives false.
inline bool is_literal_like(const expressions::Expression& e) {
  return e.is(expressions::Kind::Literal) || e.is(expressions::Kind::Boolean) ||
         e.is(expressions::Kind::Null);
}

// The result has Kind::Boolean and not Kind::Literal, which is why is_literal_like tests for both.
inline expressions::Expression boolean_node(bool value) {
  return expressions::Expression::make(expressions::Kind::Boolean,
                                       expressions::BooleanLiteral{value});
}

}  // namespace quilm_sql::parser
