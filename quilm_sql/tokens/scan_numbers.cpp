// Numeric literals: decimals with fraction and exponent, leading-point numbers, 0x literals,
// digit separators, type suffixes and digit-leading identifiers.
#include <cstdio>
#include <cstdlib>

#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens::lexer {

namespace {

using T = TokenType;

// Digits with '_' taken only between digits (1_000 is one run, 1_ stops before the '_').
template <class S, class IsDigit>
void digit_run(S& s, IsDigit is_digit) {
  while (!s.at_end()) {
    char32_t c = s.peek();
    // The '_' test looks one character ahead, so `1__0` stops after the 1: the character after the
    // first '_' is another '_'. The run takes '_' in every dialect; underscore_digit_separators
    // only decides whether the token text drops it.
    if (is_digit(c) || (c == '_' && is_digit(s.peek(1)) && s.current + 1 < s.size))
      s.advance_run(1);
    else
      break;
  }
}

template <class S>
void decimal_run(S& s) {
  digit_run(s, [](char32_t c) { return is_ascii_digit(c); });
}

template <class S>
void exponent(S& s) {
  char32_t c = s.peek();
  if (c != 'e' && c != 'E') return;
  s.advance_run(1);
  if (s.peek() == '+' || s.peek() == '-') s.advance_run(1);
  decimal_run(s);
}

// The literal text from `from`, without '_' when they separate digits.
template <class S>
std::pair<std::string, bool> number_text(const S& s, std::size_t from, std::size_t to) {
  std::string text = s.text(from, to);
  if (!s.config->underscore_digit_separators || text.find('_') == std::string::npos)
    return {std::move(text), false};
  std::erase(text, '_');
  return {std::move(text), true};
}

// Pushes the characters from `from` to `current`. Text that loses its '_' no longer matches a
// range of the source, so it needs a string of its own; otherwise the token is pushed as a source
// range.
template <class S>
void push_number(S& s, TokenType kind, std::size_t from) {
  bool underscore = false;
  if (s.config->underscore_digit_separators)
    for (std::size_t i = from; i < s.current && !underscore; ++i) underscore = s.in[i] == '_';
  if (underscore)
    s.push_token(kind, number_text(s, from, s.current).first);
  else
    s.push_span_token(kind, from, s.current);
}

// The upper-cased suffix of n characters at `current`, if all are ASCII.
template <class S>
std::optional<std::string> suffix_key(const S& s, std::size_t n) {
  // Upper-casing lets a suffix match in either case, so `10l` and `10L` look up the same key.
  std::string key;
  for (std::size_t k = 0; k < n; ++k) {
    char32_t c = s.peek(k);
    if (c >= 0x80) return std::nullopt;
    key.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  return key;
}

// The length of the suffix after a number (0: none).
template <class S>
std::size_t suffix_length(const S& s) {
  const auto& suffixes = s.config->number_suffixes;
  if (suffixes.empty() || s.at_end()) return 0;
  const Tables& t = *s.tables;
  // Turns away most numbers by their next character before any key string is built. The c < 128
  // test also keeps the array index in range.
  if (char32_t c = s.peek(); c < 128 ? !t.number_suffix_start[c] : !t.has_non_ascii_number_suffix)
    return 0;
  auto ends_here = [&](std::size_t k) {
    // A suffix counts only when no name character follows it; the end of the input also ends it.
    return s.current + k >= s.size || !is_ident_char(s.peek(k));
  };
  // Two characters are tried before one, so a longer suffix wins over a shorter one with the same
  // first letter. If the pair is a suffix but a name character follows, the answer is 0.
  if (s.current + 1 < s.size) {
    auto two = suffix_key(s, 2);
    if (two && suffixes.contains(*two)) return ends_here(2) ? 2 : 0;
  }
  auto one = suffix_key(s, 1);
  if (one && suffixes.contains(*one) && ends_here(1)) return 1;
  return 0;
}

// Continues a number as an Identifier (1abc, 1e5x).
template <class S>
void digit_leading_identifier(S& s) {
  while (!s.at_end()) {
    char32_t c = s.peek();
    bool take;
    if constexpr (S::kCharPath) {
      take = is_ident_char(c);
    } else {
      // A '#' before '-' or '>' is left for the next token, so `1a#>b` stops after `1a`.
      take = is_ascii_digit(c) || is_ascii_letter(c) || c == '$' || c == '@' || c == '_' ||
             (c == '#' && s.peek(1) != '-' && s.peek(1) != '>');
    }
    if (!take) break;
    s.advance_run(1);
  }
  // The text begins at `start`, not at the first letter, so the digits and any exponent already
  // consumed become part of the name.
  s.push_span_token(T::Identifier, s.start, s.current);
}

// Reads on from `current`, which may already be past a leading 0 when scan_hex gave up. The order
// matters: the suffix is tested before the digit-leading name, so where L is a suffix `10L` is a
// number, while `10Lx` can still become an Identifier.
template <class S>
void decimal_rest(S& s) {
  decimal_run(s);
  // 1..5 is the number 1 and two points (a range), 1. is a number.
  if (s.peek() == '.' && s.peek(1) != '.') {
    s.advance_run(1);
    decimal_run(s);
  }
  exponent(s);

  if (std::size_t n = suffix_length(s)) {
    // The digits are copied before the suffix is consumed, so the text excludes it while the span
    // covers it. If L maps to BIGINT, `10L` gives the text `10::BIGINT`.
    auto [text, changed] = number_text(s, s.start, s.current);
    auto key = *suffix_key(s, n);
    auto it = s.config->number_suffixes.find(key);
    if (it == s.config->number_suffixes.end()) {
      std::fputs("internal error: suffix verified by contains_key above\n", stderr);
      std::abort();
    }
    s.advance_run(n);
    s.push_token(T::Number, text + "::" + it->second);
    return;
  }
  if (s.config->digit_leading_identifiers && !s.at_end()) {
    char32_t c = s.peek();
    if (is_ascii_letter(c) || c == '_' || (c >= 0x80 && unicode::is_alphabetic(c))) {
      digit_leading_identifier(s);
      return;
    }
  }
  push_number(s, T::Number, s.start);
}

template <class S>
bool scan_hex(S& s) {
  auto hex = [](char32_t c) { return is_hex_digit(c); };
  std::size_t column = s.column;
  s.advance_run(2);
  std::size_t digits_from = s.current;
  digit_run(s, hex);
  if (s.current == digits_from) {
    // With no hex digit after the prefix, only the 0 stays consumed and decimal_rest goes on from
    // the `x`. So `0xyz` becomes the number 0, or one Identifier where names may start with
    // digits. The column goes back in step with the position.
    s.current = s.start + 1;
    s.column = column + 1;
    return false;
  }
  bool hex_float = false;
  // The point is taken only before a hex digit; otherwise it is left for the next token.
  if (s.peek() == '.' && is_hex_digit(s.peek(1)) && s.current + 1 < s.size) {
    s.advance_run(1);
    digit_run(s, hex);
    hex_float = true;
  }
  if (s.peek() == 'p' || s.peek() == 'P') {
    s.advance_run(1);
    if (s.peek() == '+' || s.peek() == '-') s.advance_run(1);
    // The digits after `p` are decimal even though those before it are hex.
    decimal_run(s);
    push_number(s, T::Number, s.start);
  } else if (hex_float) {
    push_number(s, T::Number, s.start);
  } else {
    // A plain hex literal drops its prefix, so `0x1F` gives `1F`, whereas a fraction or exponent
    // keeps the whole text, as in `0x1.8p3`.
    push_number(s, s.config->hex_0x_is_number ? T::HexNumber : T::HexString, digits_from);
  }
  return true;
}

}  // namespace

template <class S>
void scan_number(S& s) {
  if (s.config->hex_0x_literals && s.peek() == '0' && (s.peek(1) == 'x' || s.peek(1) == 'X') &&
      scan_hex(s))
    return;
  decimal_rest(s);
}

// Reads no suffix and no digit-leading name: in `.5L` the token ends after `.5`.
template <class S>
void scan_leading_dot_number(S& s) {
  s.advance_run(1);
  decimal_run(s);
  exponent(s);
  push_number(s, T::Number, s.start);
}

// The templates are defined in this .cpp, so callers elsewhere link only against these
// instantiations.
QS_LEXER_INSTANTIATE(void, scan_number)
QS_LEXER_INSTANTIATE(void, scan_leading_dot_number)

}  // namespace quilm_sql::tokens::lexer
