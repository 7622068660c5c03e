// Internal to the tokenizer: the lexer state shared by the driver loop and the scan steps.
//
// The scanner is written once as templates over two choices: the input unit (bytes for
// all-ASCII text, decoded characters otherwise) and the token record (ParserToken or Token).
// Each scan_*.cpp instantiates its steps for the four combinations.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/tokenizer_config.h"
#include "quilm_sql/tokens/unicode.h"

namespace quilm_sql::tokens::lexer {

// Longer words are names whatever they spell, which bounds the upper-casing buffer.
inline constexpr std::size_t kMaxKeywordLength = 128;

// Facts derived from a TokenizerConfig once per driver call, so the hot loop asks arrays and
// flags instead of hash maps.
struct Tables {
  static constexpr std::uint16_t kNone = 0xFFFF;

  const TokenizerConfig* config = nullptr;
  std::array<std::uint16_t, 128> single_char{};    // TokenType number or kNone
  std::array<char32_t, 128> identifier_close{};    // closing character or 0
  bool has_non_ascii_single_char = false;
  bool has_non_ascii_identifier_quote = false;
  bool backslash_escapes = false;       // escape_chars holds the backslash
  bool triple_single_strings = false;   // "'''" opens strings
  bool triple_double_strings = false;   // three double quotes open strings
  bool double_quote_strings = false;    // one double quote is a string_quotes key
  bool double_quote_is_identifier = false;
  bool slash_slash_comments = false;    // "//" is a comment_markers key
  bool escape_sequences_listed = false; // escape_sequence_chars is not empty
  bool octal_escapes = false;           // the list holds 1 to 7
  std::array<bool, 128> escape_sequence_ascii{};
  // First characters of the number suffixes, in either case; a non-ASCII first character
  // sends every number to the full test.
  std::array<bool, 128> number_suffix_start{};
  bool has_non_ascii_number_suffix = false;

  // The keywords in an open-addressing index, probed by a word as written. A word of at most
  // sixteen bytes is known by its length and two eight-byte loads (its first and its last eight
  // bytes, shorter words padded with zeros) with bit 5 of each byte cleared: on the characters
  // a word can hold that folds the case of letters and nothing else, and leaves no byte zero,
  // so neither the hash nor the comparison walks the word byte by byte, and a word of up to
  // eight bytes is known by its first load alone. A slot holds that load, the length and the
  // kind; the parallel list holds the last load and the text, for the longer words.
  struct KeywordSlot {
    std::uint64_t head = 0;  // folded first eight bytes; 0: free slot (no keyword is empty)
    std::uint16_t length = 0;
    TokenType kind = TokenType::Var;
  };
  struct KeywordText {
    std::uint64_t tail = 0;  // folded last eight bytes; 0 for words of up to eight bytes
    std::string_view word;
  };
  // Which ends the keywords of each length have: bit (last byte & 31) of
  // keyword_ends[length * 32 + (first byte & 31)]. Most names share a keyword's length and
  // first letter but not also its last one, so this one test turns them away before the loads
  // and the hash; the low five bits of a byte are those that folding the case leaves. A row per
  // length up to kMaxKeywordLength: only the rows of the lengths met are ever read.
  std::array<std::uint32_t, (kMaxKeywordLength + 1) * 32> keyword_ends{};
  static constexpr std::size_t keyword_end_cell(std::size_t n, unsigned char first) {
    return n * 32 + (first & 31u);
  }
  std::vector<KeywordSlot> keyword_index;  // a power of two long, at least 4x the entries
  std::vector<KeywordText> keyword_texts;  // [i]: the rest of keyword_index[i]
  std::size_t keyword_mask = 0;
  // The longest keyword's length, at most kMaxKeywordLength: no longer word is looked up.
  std::size_t max_keyword_length = 0;

  static constexpr std::uint64_t kCaseFold = 0xDFDFDFDFDFDFDFDFull;

  // The keyword an ASCII word of `n` bytes (1 to kMaxKeywordLength) spells, in any case.
  // `readable` bytes from `word` on may be read: with eight a short word is loaded whole, its
  // following bytes masked off.
  // Kept inline by force: the loops that call it lost it to their size, and the call cost more
  // than the lookup.
  [[gnu::always_inline]] std::optional<TokenType> keyword_of(const unsigned char* word,
                                                             std::size_t n,
                                                             std::size_t readable) const {
    if (((keyword_ends[keyword_end_cell(n, word[0])] >> (word[n - 1] & 31u)) & 1u) == 0)
      return std::nullopt;
    std::uint64_t head, tail = 0;
    if (n >= 8) {
      std::memcpy(&head, word, 8);
      if (n > 8) std::memcpy(&tail, word + n - 8, 8);
    } else if (readable >= 8) {
      std::memcpy(&head, word, 8);
      head &= low_bytes(n);
    } else {
      head = 0;
      std::memcpy(&head, word, n);
    }
    head &= kCaseFold;
    tail &= kCaseFold;
    const std::uint32_t h = keyword_hash(head, tail, n);
    for (std::size_t i = h & keyword_mask;; i = (i + 1) & keyword_mask) {
      const KeywordSlot& slot = keyword_index[i];
      if (slot.head == head && slot.length == n) {
        if (n <= 8) return slot.kind;
        const KeywordText& k = keyword_texts[i];
        if (k.tail == tail && (n <= 16 || equals_upper_middle(k.word, word))) return slot.kind;
      }
      if (slot.head == 0) return std::nullopt;
    }
  }

  // One multiplication: the high half of the product mixes every byte of the loads.
  static constexpr std::uint32_t keyword_hash(std::uint64_t head, std::uint64_t tail,
                                              std::size_t n) {
    const std::uint64_t x = (head ^ std::rotl(tail, 29) ^ n) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(x >> 32);
  }
  // The first `n` (< 8) bytes of an eight-byte load.
  static std::uint64_t low_bytes(std::size_t n) { return kLowBytes[n]; }
  static constexpr auto kLowBytes = [] {
    std::array<std::uint64_t, 8> t{};
    for (std::size_t n = 0; n < 8; ++n) {
      if constexpr (std::endian::native == std::endian::little)
        t[n] = (std::uint64_t{1} << (8 * n)) - 1;
      else
        t[n] = n == 0 ? 0 : ~(~std::uint64_t{0} >> (8 * n));
    }
    return t;
  }();

  // How the scan step treats a token's first ASCII character, when the answer does not hang on
  // what follows: most tokens are words or one-character punctuation, and go straight to their
  // reader.
  enum class Lead : std::uint8_t { kOther, kWord, kSingleChar };
  std::array<Lead, 128> lead{};

  // What the driver loop of the parser's byte path does at a byte, decided once per dialect: a
  // token of the lead's kind (parentheses apart, for the guard's statistics), a number or an
  // operator character read there in its usual form, a blank run, a line feed, a possible
  // comment ('#', '-', '/'), the NUL that ends the text (or one inside it), or the full scan
  // step.
  enum class Step : std::uint8_t {
    kScan, kWord, kSingleChar, kParen, kBlank, kLineFeed, kComment, kNul,
    kNumber,    // a digit: a plain integer unless a later byte makes it more
    kOperator,  // a one-character token unless an operator goes on with the next byte
    kQuoted,    // a quoted name or single-quoted string: see quoted[]
  };
  std::array<Step, 256> step{};

  // For a byte whose step is kQuoted: the quote that closes the form, the bytes its body skips
  // at once (kQuotedPlain), the token's kind, and whether a backslash escapes, which sends the
  // form to its full reader.
  struct Quoted {
    const std::array<bool, 256>* plain = nullptr;
    unsigned char close = 0;
    bool backslash_escapes = false;
    TokenType kind = TokenType::Var;
  };
  std::array<Quoted, 128> quoted{};

  explicit Tables(const TokenizerConfig& c);

  std::optional<TokenType> single_char_token(char32_t c) const {
    if (c < 128) {
      auto v = single_char[c];
      if (v == kNone) return std::nullopt;
      return static_cast<TokenType>(v);
    }
    if (!has_non_ascii_single_char) return std::nullopt;
    auto it = config->single_char_tokens.find(c);
    if (it == config->single_char_tokens.end()) return std::nullopt;
    return it->second;
  }
  std::optional<char32_t> identifier_closer(char32_t c) const {
    if (c < 128) {
      if (identifier_close[c] == 0) return std::nullopt;
      return identifier_close[c];
    }
    if (!has_non_ascii_identifier_quote) return std::nullopt;
    auto it = config->identifier_quotes.find(c);
    if (it == config->identifier_quotes.end()) return std::nullopt;
    return it->second;
  }
  bool in_escape_sequence_chars(char32_t c) const;

 private:
  // Whether the bytes of `word` between its first and last eight are those of `upper`, the
  // keyword, ignoring case.
  static bool equals_upper_middle(std::string_view upper, const unsigned char* word);
};

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr int hex_value(char32_t c) {
  return is_ascii_digit(c) ? static_cast<int>(c - '0') : static_cast<int>((c | 0x20) - 'a' + 10);
}
inline bool is_alnum(char32_t c) { return unicode::is_alphanumeric(c); }

// Characters that continue a word after its first one: letters, digits, '_', '$', '@' ('#' is
// decided by the character after it).
inline constexpr auto kAsciiWordChar = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '_' || c == '$' || c == '@';
  return t;
}();
// Characters that can begin an operator of two or more characters.
constexpr bool may_start_operator(char32_t c) {
  switch (c) {
    case '!': case '#': case '&': case '*': case '-': case '.': case ':': case '<':
    case '=': case '>': case '?': case '@': case '^': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// For each ASCII `c` and `c1`, whether an operator of two or more characters begins with `c`
// then `c1`: bit c1 % 64 of word [2 * c + c1 / 64].
extern const std::array<std::uint64_t, 256> kOperatorSecond;
inline bool operator_goes_on(unsigned char c, unsigned char c1) {
  return (kOperatorSecond[2 * c + c1 / 64] >> (c1 % 64)) & 1;
}

// ASCII upper-casing of the bytes of a word, for the keyword hash.
inline constexpr auto kAsciiUpper = [] {
  std::array<unsigned char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}();

inline bool Tables::equals_upper_middle(std::string_view upper, const unsigned char* word) {
  for (std::size_t i = 8; i + 8 < upper.size(); ++i)
    if (static_cast<unsigned char>(upper[i]) != kAsciiUpper[word[i]]) return false;
  return true;
}

// A character from U+0080 on that a name may hold where the dialect takes any such character
// into names: not the typographic forms the scan reads as operators and quotes (fraction slash,
// minus sign, curly quotes), nor a space (a pasted no-break space stays an error, not a name).
inline bool is_non_ascii_name_char(char32_t c) {
  if (c == 0x2044 || c == 0x2212 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D)
    return false;
  return c >= 0x80 && !unicode::is_white_space(c);
}

// Letters, digits and '_' of names, suffix tests and the like.
inline bool is_ident_char(char32_t c) { return c == '_' || unicode::is_alphanumeric(c); }

// Appends one character to text being built (always UTF-8, also on the byte path, where an
// escape can produce a code above 0x7F).
inline void append_char(std::string& s, char32_t c) {
  if (c < 0x80)
    s.push_back(static_cast<char>(c));
  else
    unicode::append_utf8(s, c);
}

// The lexer state of one driver call. Unit is unsigned char on the byte path (all-ASCII input,
// positions are byte offsets) and char32_t on the character path (positions count characters).
template <class Unit, class Tok>
struct State {
  static constexpr bool kCharPath = std::is_same_v<Unit, char32_t>;
  static constexpr bool kParserTokens = std::is_same_v<Tok, ParserToken>;
  // The parser's byte path reads the parse's own std::string, whose terminating NUL follows the
  // last byte: its loops may read one byte past the end and stop on the NUL without a bound
  // test. No other path may (the owned path reads any string_view).
  static constexpr bool kTerminated = kParserTokens && !kCharPath;

  const Unit* in = nullptr;
  std::size_t size = 0;
  std::string_view source;                 // the input text
  const std::string* shared = nullptr;     // parser path only: the source token texts range over
  // Character path only: the byte offset in `source` of each character, then the source's size.
  // A text between two positions is then the source's own bytes, cut instead of encoded again.
  const std::uint32_t* byte_of = nullptr;
  const Tables* tables = nullptr;
  const TokenizerConfig* config = nullptr;

  std::size_t start = 0;
  std::size_t current = 0;
  std::size_t line = 1;
  std::size_t column = 1;

  std::vector<Tok> tokens;
  std::vector<std::string> pending_comments;
  guard::TokenScan* token_scan = nullptr;  // parser path only
  std::optional<Error> error;

  // Position of the last single quote in the input, found on first need (npos: none).
  std::optional<std::size_t> last_single_quote;

  // The bytes that may be read from position `i` (at most the size) on.
  std::size_t readable(std::size_t i) const { return size - i + (kTerminated ? 1 : 0); }

  char32_t at(std::size_t i) const { return i < size ? static_cast<char32_t>(in[i]) : 0; }
  char32_t peek(std::size_t k = 0) const { return at(current + k); }
  bool at_end() const { return current >= size; }

  // Consumes one character; past the end it still moves on and reads U+0000.
  char32_t advance() {
    char32_t c = at(current);
    ++current;
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    return c;
  }
  // Consumes n characters known to hold no line feed.
  void advance_run(std::size_t n) {
    current += n;
    column += n;
  }
  // Moves to `to` (>= current) counting the line feeds in between.
  void advance_to(std::size_t to) {
    for (std::size_t i = current; i < to; ++i) {
      if (in[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    current = to;
  }

  // The input between two positions as UTF-8 text.
  std::string text(std::size_t from, std::size_t to) const {
    if constexpr (kCharPath) {
      if (byte_of != nullptr) {
        if (to <= from) return {};
        const std::size_t first = byte_of[std::min(from, size)];
        return std::string(source.substr(first, byte_of[std::min(to, size)] - first));
      }
      std::string s;
      s.reserve(to - from);
      for (std::size_t i = from; i < to; ++i) append_char(s, in[i]);
      return s;
    } else {
      return std::string(source.substr(from, to - from));
    }
  }

  // Fails the scan with a Tokenize error at the current position.
  bool fail(std::string message) {
    error = Error::tokenize(std::move(message), line, column, start, current);
    return false;
  }

  // Whether every position and line of the input fits a span's 32 bits unclamped (set by the
  // driver from the input's length; a scan never runs more than a step past the end).
  bool positions_fit = false;

  Span span_here() const {
    if (positions_fit)
      return Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(current),
                  static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
    return Span::at(start, current, line, column);
  }

  // The kind of the last token that is not layout, as TokenScan::observe would have kept it.
  std::optional<TokenType> last_kind() const {
    for (auto it = tokens.end(); it != tokens.begin();) {
      --it;
      if (!is_layout_kind(it->token_type)) return it->token_type;
    }
    return std::nullopt;
  }

  // Kept inline by force: compilers judge it large, but it runs once per token and the call
  // alone cost more than its body. The guard's statistics take only the parentheses here (and
  // the count at the end, see finish_scan).
  template <class Text>
  [[gnu::always_inline]] void append(TokenType kind, Text&& text_value) {
    Span span = span_here();
    // Built in place: a token is made once per few bytes of input.
    if constexpr (kParserTokens) {
      if ((kind == TokenType::LParen || kind == TokenType::RParen) && token_scan != nullptr)
        token_scan->observe_paren_after(kind, span, last_kind());
      Tok& t = tokens.emplace_back(kind, std::forward<Text>(text_value), span);
      if (!pending_comments.empty()) t.comments.swap(pending_comments);
    } else {
      Tok& t = tokens.emplace_back();
      t.token_type = kind;
      t.text = std::forward<Text>(text_value);
      t.span = span;
      if (!pending_comments.empty()) t.comments.swap(pending_comments);
    }
  }

  // Hands the guard the token count and the last kind once the list is complete.
  void finish_scan() {
    if constexpr (kParserTokens)
      if (token_scan != nullptr) token_scan->finish(tokens.size(), last_kind());
  }

  void push_token(TokenType kind, std::string text_value) {
    if constexpr (kParserTokens)
      append(kind, ParserTokenText::owned(std::move(text_value)));
    else
      append(kind, std::move(text_value));
  }

  [[gnu::always_inline]] void push_span_token(TokenType kind, std::size_t from, std::size_t to) {
    if constexpr (kTerminated) {
      append(kind, ParserTokenText::from_ascii_source(*shared, from, to));
    } else if constexpr (kParserTokens && kCharPath) {
      // The positions count characters; their byte offsets are character boundaries.
      if (byte_of != nullptr && from <= to && to <= size) {
        append(kind, ParserTokenText::from_ascii_source(*shared, byte_of[from], byte_of[to]));
      } else {
        push_token(kind, text(from, to));
      }
    } else {
      push_token(kind, text(from, to));
    }
  }

  std::string_view token_text(const Tok& t) const {
    if constexpr (kParserTokens)
      return t.text();
    else
      return t.text;
  }
};

using ByteParserState = State<unsigned char, ParserToken>;
using ByteOwnedState = State<unsigned char, Token>;
using CharParserState = State<char32_t, ParserToken>;
using CharOwnedState = State<char32_t, Token>;

// Characters after a word that may make it something other than a plain word or keyword: a
// string prefix (`E'...'`, `r"..."`, `U&'...'`), `NOT=`, or a `#` that may continue it.
inline constexpr auto kWordTailForms = [] {
  std::array<bool, 128> t{};
  for (char c : {'\'', '"', '&', '=', '#'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Scan steps. Each reads one form at `current`, pushes its token and returns true, or sets
// `error` and returns false. The try_ forms report whether they produced a token.
template <class S> bool scan_token(S& s);
template <class S> bool scan_single_quoted_string(S& s);
template <class S> bool scan_double_quoted_string(S& s);
template <class S> bool scan_triple_quoted(S& s, char32_t quote);
template <class S> bool scan_quoted_identifier(S& s, char32_t close);
template <class S> void scan_number(S& s);
template <class S> void scan_leading_dot_number(S& s);
template <class S> bool scan_word(S& s);
template <class S> bool try_scan_tagged_dollar_string(S& s);
template <class S> void scan_double_dollar_string(S& s);
template <class S> void scan_dollar_parameter(S& s);
template <class S> void scan_dollar_var(S& s);
template <class S> bool scan_hint_comment(S& s);

// Body readers shared by the prefixed literals; each returns false with `error` set at the end
// of the input.
template <class S> bool scan_quoted_body(S& s, char32_t quote, bool force_backslash, std::string& out);
template <class S> bool scan_double_quoted_body(S& s, std::string& out);

// The bytes a quoted body's scan skips at once: all but `quote`, the backslash, the line feed
// and the NUL.
constexpr std::array<bool, 256> quoted_plain(unsigned char quote) {
  std::array<bool, 256> t{};
  for (auto& b : t) b = true;
  t[0] = t['\\'] = t['\n'] = t[quote] = false;
  return t;
}
inline constexpr std::array<std::array<bool, 256>, 3> kQuotedPlain = {
    quoted_plain('"'), quoted_plain('\''), quoted_plain('`')};
// The table of one of the usual quotes; null for another.
inline const std::array<bool, 256>* quoted_plain_table(char32_t quote) {
  switch (quote) {
    case '"':
      return &kQuotedPlain[0];
    case '\'':
      return &kQuotedPlain[1];
    case '`':
      return &kQuotedPlain[2];
    default:
      return nullptr;
  }
}

// Finds the closing `quote` of a body that starts at `current`; gives up (state unchanged) on
// no closing quote, a doubled quote, or, with bail_on_backslash, a backslash in the body.
// On success consumes body and quote and returns the body's range.
template <class S>
std::optional<std::pair<std::size_t, std::size_t>> scan_quoted_fast(S& s, char32_t quote,
                                                                    bool bail_on_backslash) {
  std::size_t i = s.current;
  const std::size_t n = s.size;
  std::size_t newlines = 0;
  std::size_t last_newline = 0;
  if constexpr (S::kTerminated) {
    // Bytes that are neither the quote, a backslash, a line feed nor the NUL are skipped by
    // one table test each; the NUL at the end stops the skip.
    if (quote < 128) {
      std::array<bool, 256> own;
      const std::array<bool, 256>* table = quoted_plain_table(quote);
      if (table == nullptr) {
        own = quoted_plain(static_cast<unsigned char>(quote));
        table = &own;
      }
      const std::array<bool, 256>& plain = *table;
      for (;; ++i) {
        while (plain[s.in[i]]) ++i;
        const unsigned char c = s.in[i];
        if (c == quote) break;
        if (c == '\n') {
          ++newlines;
          last_newline = i;
        } else if (c == '\\') {
          if (bail_on_backslash) return std::nullopt;
        } else if (i >= n) {
          break;
        }
      }
    } else {
      i = n;
    }
  } else {
    for (; i < n; ++i) {
      char32_t c = s.in[i];
      if (c == quote) break;
      if (c == '\\' && bail_on_backslash) return std::nullopt;
      if (c == '\n') {
        ++newlines;
        last_newline = i;
      }
    }
  }
  if (i >= n) return std::nullopt;
  if (i + 1 < n && static_cast<char32_t>(s.in[i + 1]) == quote) return std::nullopt;
  std::size_t from = s.current;
  s.current = i + 1;
  if (newlines > 0) {
    s.line += newlines;
    s.column = s.current - last_newline;
  } else {
    s.column += s.current - from;
  }
  return std::pair{from, i};
}

#define QS_LEXER_INSTANTIATE(ret, name, ...)                       \
  template ret name<ByteParserState>(ByteParserState & __VA_ARGS__); \
  template ret name<ByteOwnedState>(ByteOwnedState & __VA_ARGS__);   \
  template ret name<CharParserState>(CharParserState & __VA_ARGS__); \
  template ret name<CharOwnedState>(CharOwnedState & __VA_ARGS__);

}  // namespace quilm_sql::tokens::lexer
