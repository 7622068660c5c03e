// The token records the tokenizer hands to the parser.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quilm_sql/tokens/span.h"
#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::tokens {

// The input of one parse, shared by the parser and every token whose text is a range of it.
using SharedSource = std::shared_ptr<const std::string>;

// A token with owned text (from Tokenizer::tokenize).
struct Token {
  TokenType token_type = TokenType::Var;
  std::string text;  // quoted forms hold their decoded content
  Span span;
  std::vector<std::string> comments;           // leading comments
  std::vector<std::string> trailing_comments;  // comments after it on its line

  friend bool operator==(const Token&, const Token&) = default;
};

// The text of a parser token: a byte range of the shared source (all-ASCII input only, so the
// range never splits a character) or owned text.
class ParserTokenText {
 public:
  struct Source {
    SharedSource source;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  using Owned = std::string;

  ParserTokenText() : value_(Owned{}) {}
  // Stops the process when the range is reversed, past the source or off a character boundary.
  static ParserTokenText from_source(SharedSource source, std::size_t start, std::size_t end);
  static ParserTokenText owned(std::string text) { return ParserTokenText(std::move(text)); }

  bool is_source() const { return value_.index() == 0; }
  const Source* source() const { return std::get_if<Source>(&value_); }

  std::string_view view() const {
    if (const auto* s = std::get_if<Source>(&value_))
      return std::string_view(*s->source).substr(s->start, s->end - s->start);
    return std::get<Owned>(value_);
  }
  std::string to_string() const { return std::string(view()); }

  // Equal when the texts are equal, whichever form holds them.
  friend bool operator==(const ParserTokenText& a, const ParserTokenText& b) {
    return a.view() == b.view();
  }

 private:
  explicit ParserTokenText(Source s) : value_(std::move(s)) {}
  explicit ParserTokenText(Owned s) : value_(std::move(s)) {}
  std::variant<Source, Owned> value_;
};

// A token for the parser (from Tokenizer::tokenize_for_parser).
struct ParserToken {
  TokenType token_type = TokenType::Var;
  ParserTokenText text_value;
  Span span;
  std::vector<std::string> comments;
  std::vector<std::string> trailing_comments;

  std::string_view text() const { return text_value.view(); }
  std::string text_string() const { return text_value.to_string(); }

  friend bool operator==(const ParserToken&, const ParserToken&) = default;
};

// Splits the text of a DollarString token into its tag and body. A tagged string is stored as
// tag, U+0000, body; a text without U+0000 has no tag.
std::pair<std::optional<std::string>, std::string> parse_dollar_string_token(std::string_view text);

}  // namespace quilm_sql::tokens
