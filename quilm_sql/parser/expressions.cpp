#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

qe::Expression Parser::parse_expression() { fail("expressions are not parsed yet"); }
std::optional<qe::Expression> Parser::parse_assignment() { return parse_expression(); }
qe::Expression Parser::parse_bitwise_or() { return parse_expression(); }
qe::Expression Parser::parse_unary() { return parse_expression(); }
qe::Expression Parser::parse_primary() { return parse_expression(); }
qe::Expression Parser::parse_json_path_ops(qe::Expression operand) { return operand; }
qe::DataType Parser::parse_data_type() { fail("data types are not parsed yet"); }

}  // namespace quilm_sql::parser
