// Words (keywords and names), NOT=, string literals with a one-letter prefix, raw strings, and
// the report of a character that can start no token.
#include <fmt/format.h>

#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens::lexer {

namespace {

using T = TokenType;

// Reads a run of word characters and then decides what it is from its length in bytes and the
// character after it. NOT= and the one-letter literal prefixes are tested first, and what remains
// is looked up as a keyword, with a plain name as the default. The raw and quoted body readers
// start after the opening quotes and only fill a string, so the token is pushed here once they
// succeed. Since scan_token falls back to this code, it also reports characters that fit nowhere.
constexpr std::string_view kUnexpectedCharacter = "Unexpected character: '{}'";
constexpr std::string_view kUnterminatedRaw = "Unterminated raw string";
constexpr std::string_view kUnterminatedRawTriple = "Unterminated raw triple-quoted string";

// Folds ASCII letters only; other characters come back unchanged.
constexpr char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Backslashes stay in the text whatever the setting. With raw_backslash_quote, the body a\'b'
// gives a\'b; without it, the quote after the backslash closes the string and the text is a\.
template <class S>
bool raw_single(S& s, char32_t q, std::string& out) {
  bool keep_escaped_quote = s.config->raw_backslash_quote;
  if (auto body = scan_quoted_fast(s, q, keep_escaped_quote)) {
    out = s.text(body->first, body->second);
    return true;
  }
  while (!s.at_end()) {
    char32_t c = s.advance();
    if (c == q) {
      if (s.at_end() || s.peek() != q) return true;
      s.advance();
      append_char(out, q);
    } else if (c == '\\' && keep_escaped_quote && s.peek() == q && !s.at_end()) {
      out.push_back('\\');
      append_char(out, s.advance());
    } else {
      append_char(out, c);
    }
  }
  return s.fail(std::string(kUnterminatedRaw));
}

// Measures each run of quotes as a whole. A run of three or more closes the string with its last
// three, and the extra ones belong to the text: a"""" gives a". Shorter runs are copied as text.
template <class S>
bool raw_triple(S& s, char32_t q, std::string& out) {
  while (!s.at_end()) {
    if (s.peek() == q) {
      std::size_t k = 0;
      while (s.current + k < s.size && s.peek(k) == q) ++k;
      if (k >= 3) {
        for (std::size_t i = 0; i < k - 3; ++i) append_char(out, q);
        s.advance_run(k);
        return true;
      }
      for (std::size_t i = 0; i < k; ++i) append_char(out, q);
      s.advance_run(k);
      continue;
    }
    append_char(out, s.advance());
  }
  return s.fail(std::string(kUnterminatedRawTriple));
}

// The word's length in UTF-8 bytes; the one- and three-letter tests and the keyword limit
// count bytes.
template <class S>
std::size_t word_bytes(const S& s) {
  if constexpr (S::kCharPath) {
    // Byte offsets of the characters make the length a subtraction. s.current may equal s.size, so
    // the table needs an entry for the end of the input too.
    if (s.byte_of != nullptr && s.current <= s.size) return s.byte_of[s.current] - s.byte_of[s.start];
    std::size_t n = 0;
    for (std::size_t i = s.start; i < s.current; ++i) n += unicode::utf8_length(s.in[i]);
    return n;
  } else {
    return s.current - s.start;
  }
}

}  // namespace

// Expects the cursor to be at s.start, as the length and the token's span are both measured from
// there.
template <class S>
bool scan_word(S& s) {
  char32_t first = s.peek();
  const bool any_non_ascii = s.config->non_ascii_identifiers;
  if (!(first == '_' || is_alnum(first) || (any_non_ascii && is_non_ascii_name_char(first)))) {
    s.advance();
    std::string shown;
    append_char(shown, first);
    return s.fail(fmt::format(fmt::runtime(kUnexpectedCharacter), shown));
  }
  // Looks ahead with an index of its own, so the cursor moves just once, when the whole word is
  // known.
  std::size_t stop = s.current;
  if constexpr (S::kCharPath) {
    while (stop < s.size) {
      char32_t c = s.in[stop];
      if (c < 128) {
        if (kAsciiWordChar[c]) {
          ++stop;
          continue;
        }
        // A '#' may be part of a word, as in a#b, but not when it begins "#-" or "#>": a#>b is the
        // word a, an operator and the word b.
        if (c != '#') break;
        char32_t d = s.at(stop + 1);
        if (d == '-' || d == '>') break;
      } else if (!is_alnum(c) && !(any_non_ascii && is_non_ascii_name_char(c))) {
        break;
      }
      ++stop;
    }
  } else {
    const unsigned char* in = s.in;
    const std::size_t size = s.size;
    // The parser's text is a whole std::string, whose terminating NUL ends any word: its loop
    // needs no bound test.
    while (S::kParserTokens || stop < size) {
      unsigned char c = in[stop];
      if (!kAsciiWordChar[c]) {
        if (c != '#') break;
        char32_t d = s.at(stop + 1);
        if (d == '-' || d == '>') break;
      }
      ++stop;
    }
  }
  s.advance_run(stop - s.current);
  // The length is taken up to s.current, so it has to be read after the cursor has moved past the
  // word.
  const std::size_t n = word_bytes(s);
  const char32_t letter = lower(first);
  char32_t q = s.peek();
  bool at_end = s.at_end();

  // NOT directly followed by '=' is one inequality token, in any mix of cases. With a blank
  // between them, NOT goes on to the keyword lookup.
  if (n == 3 && letter == 'n' && lower(s.at(s.start + 1)) == 'o' && lower(s.at(s.start + 2)) == 't' &&
      q == '=' && !at_end) {
    s.advance_run(1);
    s.push_span_token(T::Neq, s.start, s.current);
    return true;
  }
  // A double quote counts as the start of a prefixed literal only where double quotes delimit
  // strings; the raw prefix below accepts either quote regardless.
  bool string_follows = !at_end && (q == '\'' || (q == '"' && s.tables->double_quote_strings));

  if (n == 1) {
    if (letter == 'r' && !at_end && (q == '\'' || q == '"')) {
      s.advance_run(1);
      std::string body;
      bool ok;
      // The first quote is consumed, so two more make a triple opener. In r'' only one follows,
      // and raw_single returns an empty body.
      if (s.current + 1 < s.size && s.peek() == q && s.peek(1) == q) {
        s.advance_run(2);
        ok = raw_triple(s, q, body);
      } else {
        ok = raw_single(s, q, body);
      }
      if (!ok) return false;
      s.push_token(T::RawString, std::move(body));
      return true;
    }
    if (string_follows) {
      std::string body;
      switch (letter) {
        case 'b': {
          s.advance_run(1);
          // The double-quoted form has its escapes decoded and is always a byte string. The
          // single-quoted form keeps its backslashes, and the configuration chooses between bytes
          // and bits.
          if (q == '"') {
            if (!scan_double_quoted_body(s, body)) return false;
            s.push_token(T::ByteString, std::move(body));
          } else {
            if (!scan_quoted_body(s, q, false, body)) return false;
            s.push_token(s.config->b_strings_are_bytes ? T::ByteString : T::BitString,
                         std::move(body));
          }
          return true;
        }
        case 'e': {
          // The body runs to the quote that opened it, with backslashes kept as written.
          s.advance_run(1);
          if (!scan_quoted_body(s, q, true, body)) return false;
          // The case of the prefix is kept in the token's text: E'a' becomes E:a and e'a' becomes
          // e:a.
          s.push_token(T::EscapeString, (first == 'E' ? "E:" : "e:") + body);
          return true;
        }
        case 'n':
        case 'x': {
          s.advance_run(1);
          bool ok = q == '"' ? scan_double_quoted_body(s, body) : scan_quoted_body(s, q, false, body);
          if (!ok) return false;
          s.push_token(letter == 'n' ? T::NationalString : T::HexString, std::move(body));
          return true;
        }
        // Another letter before a quote is no prefix, so the word becomes a token of its own and
        // the string is scanned after it.
        default:
          break;
      }
    }
    // Matches u&' with nothing in between and skips both the '&' and the quote. Escapes in the
    // body are not decoded here.
    if (letter == 'u' && !string_follows && q == '&' && s.peek(1) == '\'' &&
        s.current + 1 < s.size) {
      s.advance_run(2);
      std::string body;
      if (!scan_quoted_body(s, U'\'', false, body)) return false;
      s.push_token(T::UnicodeString, std::move(body));
      return true;
    }
  }

  TokenType kind = T::Var;
  const Tables& t = *s.tables;
  if constexpr (!S::kCharPath) {
    // A word longer than the longest keyword skips the lookup and stays a name. The last argument
    // is the number of bytes that may be read from the word's start, which can exceed its length.
    if (n <= t.max_keyword_length)
      if (auto k = t.keyword_of(s.in + s.start, n, s.readable(s.start))) kind = *k;
  } else if (n <= t.max_keyword_length && s.byte_of != nullptr && n == s.current - s.start) {
    // As many bytes as characters: an ASCII word, looked up in the source's own bytes.
    const std::size_t at = s.byte_of[s.start];
    if (auto k = t.keyword_of(reinterpret_cast<const unsigned char*>(s.source.data()) + at, n,
                              s.source.size() - at))
      kind = *k;
  } else if (n <= t.max_keyword_length) {
    // A short word is read as one eight-byte load: its first eight bytes are set.
    unsigned char ascii_word[kMaxKeywordLength + 8];
    std::memset(ascii_word, 0, 8);
    bool ascii = true;
    // `n` counts bytes and can exceed the number of characters. In that case the word holds a
    // non-ASCII character, and the loop stops there before `i` can pass the end of the word.
    for (std::size_t i = 0; i < n && ascii; ++i) {
      char32_t c = s.in[s.start + i];
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      ascii_word[i] = static_cast<unsigned char>(c);
    }
    if (ascii) {
      if (auto k = t.keyword_of(ascii_word, n, sizeof ascii_word)) kind = *k;
    } else {
      // Settings of our own keep ASCII keywords, but a table may hold any text.
      std::string word = s.text(s.start, s.current);
      // Only ASCII letters are raised, so a keyword with other letters matches only if those are
      // written exactly as in the table.
      for (char& ch : word)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      auto it = s.config->keywords.find(word);
      if (it != s.config->keywords.end()) kind = it->second;
    }
  }
  s.push_span_token(kind, s.start, s.current);
  return true;
}

QS_LEXER_INSTANTIATE(bool, scan_word)

}  // namespace quilm_sql::tokens::lexer
