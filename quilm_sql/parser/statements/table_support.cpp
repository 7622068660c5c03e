// Small token readers of the CREATE TABLE files, declared in table_support.h.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

using namespace table_support;
using CT = qe::ConstraintType;
using CC = qe::ColumnConstraint;

namespace table_support {

// Tests the token kind before parse_primary is called, so at any token that is not a string
// nothing is consumed and parse_field can go on to its other cases from the same place.
std::optional<qe::Expression> parse_string(Parser& p) {
  if (p.at_end()) return std::nullopt;
  switch (p.peek().token_type) {
    case TokenType::String:
    case TokenType::BitString:
    case TokenType::HexString:
    case TokenType::ByteString:
    case TokenType::NationalString:
    case TokenType::RawString:
    case TokenType::HeredocString:
      return p.parse_primary();
    default:
      return std::nullopt;
  }
}

std::optional<qe::Expression> parse_field(Parser& p) {
  if (p.at_end()) return std::nullopt;
  // Strings come first. An empty result means that the position has not moved, so the switch below
  // still looks at the same token.
  if (std::optional<qe::Expression> s = table_support::parse_string(p)) return s;
  const TokenType t = p.peek().token_type;
  switch (t) {
    case TokenType::Number:
      return p.parse_number_literal();
    case TokenType::Unknown:
    case TokenType::Null:
      // UNKNOWN and NULL both become the same Null node, so the tree does not show which of the
      // two words was written.
      p.skip();
      return qe::Expression(qe::Kind::Null);
    case TokenType::True:
    case TokenType::False:
      p.skip();
      return boolean_node(t == TokenType::True);
    case TokenType::Star:
      return p.parse_star_primary();
    case TokenType::Identifier:
    case TokenType::QuotedIdentifier: {
      // Text and span are read while the identifier is still the current token. The comments are
      // taken after skip, because previous_comments refers to the token just passed.
      qe::Identifier id = make_identifier(p.peek().text_string(), t == TokenType::QuotedIdentifier);
      id.span = p.peek().span;
      p.skip();
      assign_comments(id.trailing_comments, p.previous_comments());
      return qe::Expression::make(qe::Kind::Identifier, std::move(id));
    }
    case TokenType::Var:
      return var_node(p.advance_text());
    default:
      break;
  }
  // Keywords serve as names only after the switch, so NULL, TRUE and FALSE have already become
  // literals and are not read as names here.
  if (p.check_keyword()) return identifier_node(p.advance_text());
  return std::nullopt;
}

qe::OnCommit parse_on_commit_rows(Parser& p) {
  // Both words are checked before either is consumed, so a failure is reported at the first word
  // after ON COMMIT.
  if (p.check(TokenType::Preserve) && p.check_next(TokenType::Rows)) {
    p.position += 2;
    return qe::OnCommit::PreserveRows;
  }
  if (p.check(TokenType::Delete) && p.check_next(TokenType::Rows)) {
    p.position += 2;
    return qe::OnCommit::DeleteRows;
  }
  p.fail(std::string(table_messages::kOnCommitRows));
}

std::string join_option_words(const std::vector<TextPiece>& words) {
  std::string out;
  bool no_space_after = true;
  for (const TextPiece& w : words) {
    // The decision rests on the token kind and not on the text, so a string piece whose text is a
    // comma is still spaced like a word.
    const bool tight = w.kind == TokenType::LParen || w.kind == TokenType::RParen ||
                       w.kind == TokenType::Comma || w.kind == TokenType::Dot ||
                       w.kind == TokenType::Eq;
    // For the pieces `a`, `(`, `1`, `,`, `2`, `)` the result is `a(1, 2)`: the comma takes no
    // space before it but does not suppress the one after it.
    if (!out.empty() && !tight && !no_space_after) out += ' ';
    out += w.text;
    no_space_after =
        w.kind == TokenType::LParen || w.kind == TokenType::Dot || w.kind == TokenType::Eq;
  }
  return out;
}

void skip_to_closing_paren(Parser& p) {
  // Depth starts at 1 for the `(` the caller has already consumed. In `a (b) c )` the inner pair
  // raises it to 2 and brings it back to 1, and the last `)` stops the loop. Reaching the end of
  // the input is not reported, so the caller has to check for the `)` itself.
  std::size_t depth = 1;
  while (!p.at_end()) {
    if (p.check(TokenType::LParen)) {
      ++depth;
    } else if (p.check(TokenType::RParen)) {
      if (depth == 1) return;
      --depth;
    }
    p.skip();
  }
}

}  // namespace table_support

}  // namespace quilm_sql::parser
