// PostgreSQL's operators of its own making: its lexer reads any run of operator characters
// written without a gap as one operator (`~=`, `<<|`, `|&>`, `?-|`, `##`, `!!`), and a data
// type or extension may define any of them. The tokenizer splits such a run into the operators
// it knows; here the run is read back as the one operator PostgreSQL sees. Binary, it binds
// looser than the arithmetic and tighter than the comparisons (PostgreSQL's "any other
// operator"), and makes an `Operator` node whose `operator_` is the run; as a prefix it makes an
// `Anonymous` call of the run over its operand (`@@ f` is `@@(f)`).
#include <utility>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

bool is_operator_char(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '<': case '>': case '=': case '~': case '!':
    case '@': case '#': case '%': case '^': case '&': case '|': case '`': case '?':
      return true;
    default:
      return false;
  }
}

// A token written in operator characters only: an operator of the tables, or a word such as
// `##` that the tokenizer took for a variable.
bool is_operator_token(const ParserToken* t) {
  if (t == nullptr || is_string_like(t->token_type)) return false;
  const std::string_view text = t->text();
  if (text.empty()) return false;
  for (char c : text)
    if (!is_operator_char(c)) return false;
  return true;
}

bool plus_or_dash(const ParserToken* t) {
  return t->token_type == TokenType::Plus || t->token_type == TokenType::Dash;
}

}  // namespace

std::size_t Parser::postgres_operator_tokens() const {
  if (split_half) return 0;
  const ParserToken* first = peek_at(0);
  if (first == nullptr) return 0;
  // A word of operator characters (`##`) is one operator by itself.
  if (is_name_kind(first->token_type)) return is_operator_token(first) ? 1 : 0;
  // Otherwise only a run of several tokens without a gap is an operator the tables lack: most
  // operators stand apart from the next token.
  const ParserToken* second = peek_at(1);
  if (second == nullptr || second->span.start != first->span.end || !is_operator_token(first))
    return 0;
  std::size_t n = 1;
  while (is_operator_token(peek_at(n)) && !is_name_kind(peek_at(n)->token_type) &&
         peek_at(n)->span.start == peek_at(n - 1)->span.end)
    ++n;
  // A sign at the end is the next operand's, as PostgreSQL reads `a*-1` and `x<>-1`; it gives a
  // sign back only where the run has none of ~!@#%^&|`?, but `2^-1` and `a||-1` have always
  // read as an operator and a negative number here, so a trailing sign is given back wherever
  // what stays is an operator: after a lone `?` it is not (`p ?- q`, is horizontal).
  const std::size_t run = n;
  while (n > 1 && plus_or_dash(peek_at(n - 1))) --n;
  if (n == 1 && run > 1 && first->token_type == TokenType::Parameter) n = run;
  return n > 1 ? n : 0;
}

std::string Parser::take_postgres_operator(std::size_t tokens_in_run) {
  std::string text;
  for (std::size_t i = 0; i < tokens_in_run; ++i) text += advance().text_string();
  return text;
}

std::string Parser::take_ordering_operator() {
  if (match(TokenType::Operator)) {
    // OPERATOR(schema.op)
    expect(TokenType::LParen);
    std::string text;
    while (!at_end() && !check(TokenType::RParen)) text = advance().text_string();
    expect(TokenType::RParen);
    return text;
  }
  std::size_t n = postgres_operator_tokens();
  if (n == 0 && is_operator_token(peek_at(0))) n = 1;
  if (n == 0) fail(std::string(messages::kExpectedOrderingOperator));
  return take_postgres_operator(n);
}

qe::Expression Parser::parse_postgres_binary_operator(qe::Expression left,
                                                      std::size_t tokens_in_run) {
  qe::Operator op;
  op.this_ = std::move(left);
  op.operator_ = identifier_node(take_postgres_operator(tokens_in_run));
  NestingStep step(*this);
  op.expression = parse_bitwise_or();
  return qe::Expression::make(qe::Kind::Operator, std::move(op));
}

std::optional<qe::Expression> Parser::parse_postgres_prefix_operator() {
  std::size_t n = postgres_operator_tokens();
  // Operators of one token that PostgreSQL also writes before an operand: # (number of points),
  // @@ (centre), ?| (vertical).
  if (n == 0 && (check(TokenType::Hash) || check(TokenType::AtAt) || check(TokenType::QMarkPipe)))
    n = 1;
  if (n == 0) return std::nullopt;
  qe::Anonymous a;
  a.this_ = identifier_node(take_postgres_operator(n));
  NestingStep step(*this);
  a.expressions.push_back(parse_bitwise_or());
  return qe::Expression::make(qe::Kind::Anonymous, std::move(a));
}

}  // namespace quilm_sql::parser
