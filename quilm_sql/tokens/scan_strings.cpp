// Quoted strings, their escapes, the body readers of prefixed literals, and quoted identifiers.
#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens::lexer {

namespace {

using T = TokenType;

// Reads quoted text at the cursor, either pushing a token or filling a body string for a caller
// that pushes the token itself. Apart from the triple-quoted scanner, the scanners first ask
// scan_quoted_fast for a plain range of the source and fall back to a loop that builds the text
// character by character. The token scanners start on the opening quote and skip it, while the two
// body readers start just past it. The fallback loops go on from s.current, so a fast path that
// finds nothing has to leave the cursor there.
constexpr std::string_view kUnterminatedString = "Unterminated string";
constexpr std::string_view kUnterminatedDoubleQuoted = "Unterminated double-quoted string";
constexpr std::string_view kUnterminatedTriple = "Unterminated triple-quoted string";
constexpr std::string_view kUnterminatedIdentifier = "Unterminated identifier";

// The character a backslash escape stands for in the fixed table, if it has one.
std::optional<char32_t> fixed_escape(char32_t c) {
  switch (c) {
    case '"': case '\'': case '\\': case '%': case '_': return c;
    // This is an optional that holds NUL, not an empty one, so callers have to test the optional
    // and not the character in it.
    case '0': return U'\0';
    case 'Z': return 0x1A;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return std::nullopt;
  }
}

constexpr bool is_octal(char32_t c) { return c >= '0' && c <= '7'; }

// Called on a backslash inside a string with backslash escapes active.
template <class S>
void read_escape(S& s, std::string& out) {
  s.advance();  // the backslash
  // A backslash that ends the input stands for itself; the caller's loop then stops and decides
  // whether the open string is an error.
  if (s.at_end()) {
    out.push_back('\\');
    return;
  }
  char32_t c = s.advance();
  const Tables& t = *s.tables;
  // The escape letter is already consumed, so peek() and peek(1) are the two characters after it.
  // The bound makes sure both exist.
  bool two_hex = s.current + 1 < s.size && is_hex_digit(s.peek()) && is_hex_digit(s.peek(1));

  // Without a list of escapes the fixed table decides, and an unknown escape keeps its backslash:
  // \q stays the two characters \q.
  if (!t.escape_sequences_listed) {
    if (auto v = fixed_escape(c)) {
      append_char(out, *v);
    } else if (c == 'x') {
      if (two_hex) {
        // For \x41 this is 4 * 16 + 1 = 65, the letter A.
        append_char(out, static_cast<char32_t>(hex_value(s.peek()) * 16 + hex_value(s.peek(1))));
        s.advance_run(2);
      } else {
        // Fewer than two hex digits decode to nothing: \x4g comes out as written, with the g left
        // to the caller's loop.
        out += "\\x";
        if (!s.at_end() && is_hex_digit(s.peek())) append_char(out, s.advance());
      }
    } else {
      out.push_back('\\');
      append_char(out, c);
    }
    return;
  }

  // With a list of escapes, a character outside it loses its backslash, so \q becomes q. Quotes
  // and the backslash itself get past this test even when unlisted.
  if (c != '"' && c != '\'' && c != '\\' && !t.in_escape_sequence_chars(c)) {
    append_char(out, c);
    return;
  }
  if (t.octal_escapes && is_octal(c)) {
    if (s.current + 1 < s.size && is_octal(s.peek()) && is_octal(s.peek(1))) {
      // \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A. \400 would give 256, so it is refused
      // and the two later digits stay in the input as plain text.
      unsigned v = (c - '0') * 64 + (s.peek() - '0') * 8 + (s.peek(1) - '0');
      if (v < 256) {
        s.advance_run(2);
        append_char(out, static_cast<char32_t>(v));
        return;
      }
    }
    // An octal digit without a usable three-digit value stands for itself, except that \0 gives
    // NUL.
    append_char(out, c == '0' ? U'\0' : c);
    return;
  }
  if (c == 'x') {
    if (two_hex) {
      append_char(out, static_cast<char32_t>(hex_value(s.peek()) * 16 + hex_value(s.peek(1))));
      s.advance_run(2);
    } else {
      out.push_back('x');
    }
    return;
  }
  if (c == 'u' && t.in_escape_sequence_chars('u')) {
    if (s.current + 3 < s.size && is_hex_digit(s.peek()) && is_hex_digit(s.peek(1)) &&
        is_hex_digit(s.peek(2)) && is_hex_digit(s.peek(3))) {
      char32_t v = static_cast<char32_t>(hex_value(s.peek()) * 4096 + hex_value(s.peek(1)) * 256 +
                                         hex_value(s.peek(2)) * 16 + hex_value(s.peek(3)));
      if (v < 0xD800 || v > 0xDFFF) {
        s.advance_run(4);
        append_char(out, v);
        return;
      }
    }
    out.push_back('u');
    return;
  }
  // A listed character that the fixed table does not know stands for itself.
  append_char(out, fixed_escape(c).value_or(c));
}

// Whether the quote at `pos` is the last single quote of the input.
template <class S>
bool is_last_single_quote(S& s, std::size_t pos) {
  // The backward search runs once per scanner state and its result is kept in s.last_single_quote,
  // so later calls only compare positions. It stores npos when the input has no single quote.
  if (!s.last_single_quote) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = s.size; i > 0; --i) {
      if (s.in[i - 1] == '\'') {
        last = i - 1;
        break;
      }
    }
    s.last_single_quote = last;
  }
  return *s.last_single_quote == pos;
}

}  // namespace

// Pushes the string at the cursor with doubled quotes folded and, where the tables ask for it,
// backslash escapes decoded.
template <class S>
bool scan_single_quoted_string(S& s) {
  s.advance();
  const Tables& t = *s.tables;
  if (auto body = scan_quoted_fast(s, U'\'', t.backslash_escapes)) {
    s.push_span_token(T::String, body->first, body->second);
    return true;
  }
  std::string out;
  while (!s.at_end()) {
    char32_t c = s.peek();
    if (c == '\\' && t.backslash_escapes) {
      if (s.config->trailing_backslash_literal && s.peek(1) == '\'' &&
          is_last_single_quote(s, s.current + 1)) {
        s.advance();
        out.push_back('\\');
      } else {
        read_escape(s, out);
      }
    } else if (c == '\'') {
      s.advance();
      // The cursor is already past the first quote here. A second one directly after it makes a
      // literal quote, as in 'it''s', and anything else means the string has ended.
      if (s.peek() == '\'' && !s.at_end()) {
        s.advance();
        out.push_back('\'');
      } else {
        s.push_token(T::String, std::move(out));
        return true;
      }
    } else {
      append_char(out, s.advance());
    }
  }
  // Where open strings are allowed, the text gathered up to the end of the input becomes the
  // token.
  if (s.config->unterminated_strings_allowed) {
    s.push_token(T::String, std::move(out));
    return true;
  }
  return s.fail(std::string(kUnterminatedString));
}

// Works like the single-quoted scanner, but the settings for a trailing backslash and for
// unterminated strings have no effect here.
template <class S>
bool scan_double_quoted_string(S& s) {
  s.advance();
  const Tables& t = *s.tables;
  // Same result as the loop below for bodies without escapes or doubled quotes.
  if (auto body = scan_quoted_fast(s, U'"', t.backslash_escapes)) {
    s.push_span_token(T::String, body->first, body->second);
    return true;
  }
  std::string out;
  while (!s.at_end()) {
    char32_t c = s.peek();
    if (c == '\\' && t.backslash_escapes) {
      read_escape(s, out);
    } else if (c == '"') {
      s.advance();
      if (s.peek() == '"' && !s.at_end()) {
        s.advance();
        out.push_back('"');
      } else {
        s.push_token(T::String, std::move(out));
        return true;
      }
    } else {
      append_char(out, s.advance());
    }
  }
  return s.fail(std::string(kUnterminatedDoubleQuoted));
}

// The first three quotes in a row close the string, so in """a"""" the text is a and the fourth
// quote is left for the next token. Shorter runs of quotes are plain text.
template <class S>
bool scan_triple_quoted(S& s, char32_t quote) {
  s.advance_run(3);
  const Tables& t = *s.tables;
  std::string out;
  while (!s.at_end()) {
    char32_t c = s.peek();
    if (c == quote && s.current + 2 < s.size && s.peek(1) == quote && s.peek(2) == quote) {
      s.advance_run(3);
      s.push_token(quote == '"' ? T::TripleDoubleQuotedString : T::TripleSingleQuotedString,
                   std::move(out));
      return true;
    }
    if (c == '\\' && t.backslash_escapes)
      read_escape(s, out);
    else
      append_char(out, s.advance());
  }
  return s.fail(std::string(kUnterminatedTriple));
}

// Folds doubled quotes but keeps each backslash pair as written; the pair is read together only so
// that an escaped quote does not close the body. With force_backslash, a\'b' gives a\'b. Pass an
// empty `out`, since the fast path overwrites it and the loop appends to it.
template <class S>
bool scan_quoted_body(S& s, char32_t quote, bool force_backslash, std::string& out) {
  bool backslash = force_backslash || s.tables->backslash_escapes;
  if (auto body = scan_quoted_fast(s, quote, backslash)) {
    out = s.text(body->first, body->second);
    return true;
  }
  while (!s.at_end()) {
    char32_t c = s.advance();
    if (c == quote) {
      if (s.at_end() || s.peek() != quote) return true;
      s.advance();
      append_char(out, quote);
    } else if (c == '\\' && backslash) {
      out.push_back('\\');
      if (!s.at_end()) append_char(out, s.advance());
    } else {
      append_char(out, c);
    }
  }
  return s.fail(std::string(quote == '"' ? kUnterminatedDoubleQuoted : kUnterminatedString));
}

// Unlike scan_quoted_body, this decodes escapes, using its own short table instead of read_escape
// and the configured list.
template <class S>
bool scan_double_quoted_body(S& s, std::string& out) {
  bool backslash = s.tables->backslash_escapes;
  if (auto body = scan_quoted_fast(s, U'"', backslash)) {
    out = s.text(body->first, body->second);
    return true;
  }
  while (!s.at_end()) {
    char32_t c = s.advance();
    if (c == '"') {
      if (s.at_end() || s.peek() != '"') return true;
      s.advance();
      out.push_back('"');
    } else if (c == '\\' && backslash) {
      if (s.at_end()) break;
      char32_t e = s.advance();
      switch (e) {
        case '"': case '\'': case '\\': append_char(out, e); break;
        case '0': out.push_back('\0'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          int v = 0, digits = 0;
          // Takes one or two hex digits, so \x4g gives character 4 followed by g, and \xg keeps
          // its backslash and x.
          while (digits < 2 && !s.at_end() && is_hex_digit(s.peek())) {
            v = v * 16 + hex_value(s.advance());
            ++digits;
          }
          if (digits == 0)
            out += "\\x";
          else
            append_char(out, static_cast<char32_t>(v));
          break;
        }
        default:
          out.push_back('\\');
          append_char(out, e);
      }
    } else {
      append_char(out, c);
    }
  }
  return s.fail(std::string(kUnterminatedDoubleQuoted));
}

// Only the closing character is passed in, as it may differ from the opening one, which is skipped
// unread.
template <class S>
bool scan_quoted_identifier(S& s, char32_t close) {
  s.advance();
  // Most names hold no doubled closer or escaped backtick and keep a range of the source.
  if (auto body = scan_quoted_fast(s, close, close == '`')) {
    s.push_span_token(T::QuotedIdentifier, body->first, body->second);
    return true;
  }
  std::string out;
  while (!s.at_end()) {
    char32_t c = s.peek();
    // This test has to come before the plain-character branch, which would copy the backslash and
    // let the backtick close the name.
    if (close == '`' && c == '\\' && s.peek(1) == '`' && s.current + 1 < s.size) {
      s.advance_run(2);
      out.push_back('`');
    } else if (c != close) {
      append_char(out, s.advance());
    } else if (s.current + 1 < s.size && s.peek(1) == close) {
      s.advance_run(2);
      append_char(out, close);
    } else {
      s.advance();
      s.push_token(T::QuotedIdentifier, std::move(out));
      return true;
    }
  }
  return s.fail(std::string(kUnterminatedIdentifier));
}

// The template bodies live in this source file, so other files can link only to the instantiations
// made here.
QS_LEXER_INSTANTIATE(bool, scan_single_quoted_string)
QS_LEXER_INSTANTIATE(bool, scan_double_quoted_string)
QS_LEXER_INSTANTIATE(bool, scan_triple_quoted, , char32_t)
QS_LEXER_INSTANTIATE(bool, scan_quoted_body, , char32_t, bool, std::string&)
QS_LEXER_INSTANTIATE(bool, scan_double_quoted_body, , std::string&)
QS_LEXER_INSTANTIATE(bool, scan_quoted_identifier, , char32_t)

}  // namespace quilm_sql::tokens::lexer
