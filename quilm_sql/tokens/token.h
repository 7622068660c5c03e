// The token records the tokenizer hands to the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quilm_sql/tokens/span.h"
#include "quilm_sql/tokens/text_list.h"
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

// The text of a parser token: a byte range of the parse's source text (all-ASCII input only, so
// the range never splits a character) or owned text.
//
// A range only points into the source: it holds no reference count, because a parse makes one
// token per few bytes of SQL and counting each of them cost more than the scan itself. Whoever
// holds a token list made over a source holds that source too (ParserTokens, ParseInput and the
// Parser all carry it). A copy of a token is self-contained: it takes its own copy of the text,
// so a token copied out of a list stays valid after the list and its source are gone.
class ParserTokenText {
 public:
  struct Source {
    // Does not own the text; get() names the source the range belongs to.
    SharedSource source;
    std::size_t start = 0;
    std::size_t end = 0;
  };

  ParserTokenText() = default;
  // Stops the process when the range is reversed, past the source or off a character boundary.
  static ParserTokenText from_source(const SharedSource& source, std::size_t start,
                                     std::size_t end);
  // The same for a source the caller keeps alive for as long as the text is read.
  static ParserTokenText from_source(const std::string& source, std::size_t start,
                                     std::size_t end) {
    if (!is_char_boundary(source, start) || !is_char_boundary(source, end))
      invalid_range(start, end, source.size());
    return from_ascii_source(source, start, end);
  }
  // The same for a source that is all ASCII, where every position is a character boundary.
  static ParserTokenText from_ascii_source(const std::string& source, std::size_t start,
                                           std::size_t end) {
    if (start > end || end > source.size()) invalid_range(start, end, source.size());
    return ParserTokenText(source, start, end);
  }
  static ParserTokenText owned(std::string text);

  ParserTokenText(const ParserTokenText& other) { assign_copy(other); }
  ParserTokenText& operator=(const ParserTokenText& other) {
    if (this != &other) assign_copy(other);
    return *this;
  }
  ParserTokenText(ParserTokenText&& other) noexcept : view_(other.view_), ref_(other.ref_) {
    other.disown();
  }
  ParserTokenText& operator=(ParserTokenText&& other) noexcept {
    if (this != &other) {
      if (ref_ & kOwned) release();
      view_ = other.view_;
      ref_ = other.ref_;
      other.disown();
    }
    return *this;
  }
  ~ParserTokenText() {
    if (ref_ & kOwned) release();
  }

  bool is_source() const { return ref_ != 0 && (ref_ & kOwned) == 0; }
  // The range's source and positions; empty for owned text.
  std::optional<Source> source() const;

  std::string_view view() const { return view_; }
  std::string to_string() const { return std::string(view_); }

  // Equal when the texts are equal, whichever form holds them.
  friend bool operator==(const ParserTokenText& a, const ParserTokenText& b) {
    return a.view_ == b.view_;
  }

 private:
  static bool is_char_boundary(const std::string& s, std::size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  }
  friend struct ParserToken;
  // A range of an all-ASCII source, untested (see ParserToken's constructor).
  ParserTokenText(const std::string& ascii_source, std::size_t start, std::size_t end) noexcept
      : view_(ascii_source.data() + start, end - start),
        ref_(reinterpret_cast<std::uintptr_t>(&ascii_source)) {}
  ParserTokenText(const std::string& ascii_source, const char* text, std::size_t length) noexcept
      : view_(text, length), ref_(reinterpret_cast<std::uintptr_t>(&ascii_source)) {}

  [[noreturn]] static void invalid_range(std::size_t start, std::size_t end, std::size_t size);
  void assign_copy(const ParserTokenText& other);
  // Frees the owned text; out of line, as nearly no token owns one.
  void release() noexcept;
  // A text moved from no longer owns what it owned (a range keeps naming its source).
  void disown() noexcept { ref_ &= (ref_ & kOwned) - 1; }

  // Set in ref_ when it holds the owned text's heap block, whose alignment leaves the bit free.
  static constexpr std::uintptr_t kOwned = 1;

  std::string_view view_;
  // One word for the text's origin, so that a token fills a cache line of 64 bytes: the source
  // view_ ranges over, or the owned text (heap-allocated, so that view_ stays valid when the
  // token moves) with kOwned set, or 0 for no text.
  std::uintptr_t ref_ = 0;
};

// The comments of a parser token. Nearly every token has none.
using TokenComments = TextList;

// A token for the parser (from Tokenizer::tokenize_for_parser).
struct ParserToken {
  ParserToken() = default;
  // Every member from its argument: the tokenizer builds one per few bytes of input, and a
  // default construction before the stores was a block clear each time.
  ParserToken(TokenType kind, ParserTokenText text, Span where, TokenComments leading = {},
              TokenComments trailing = {})
      : token_type(kind),
        text_value(std::move(text)),
        span(where),
        comments(std::move(leading)),
        trailing_comments(std::move(trailing)) {}

  // A token whose text is the range [start, end) of an all-ASCII source, for the tokenizer,
  // whose ranges lie in the source by construction: untested, and built in place, with no
  // text record to move from (it makes one per few bytes of input).
  ParserToken(TokenType kind, const std::string& ascii_source, std::size_t start, std::size_t end,
              Span where) noexcept
      : token_type(kind), text_value(ascii_source, start, end), span(where) {}
  // The same for the `length` bytes at `text`, which lie in `ascii_source`: for a caller that
  // holds the source's bytes in hand, as a token's stores may not change them.
  ParserToken(TokenType kind, const std::string& ascii_source, const char* text,
              std::size_t length, Span where) noexcept
      : token_type(kind), text_value(ascii_source, text, length), span(where) {}

  TokenType token_type = TokenType::Var;
  ParserTokenText text_value;
  Span span;
  TokenComments comments;
  TokenComments trailing_comments;

  std::string_view text() const { return text_value.view(); }
  std::string text_string() const { return text_value.to_string(); }

  friend bool operator==(const ParserToken&, const ParserToken&) = default;
};
// The tokenizer stores one per few bytes of input and the parser indexes the list at every step.
static_assert(sizeof(ParserToken) == 64);

// Splits the text of a DollarString token into its tag and body. A tagged string is stored as
// tag, U+0000, body; a text without U+0000 has no tag.
std::pair<std::optional<std::string>, std::string> parse_dollar_string_token(std::string_view text);

}  // namespace quilm_sql::tokens
