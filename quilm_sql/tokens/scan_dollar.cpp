// Forms that start with '$' (dollar-quoted strings, positional parameters, $ variables) and
// optimizer hint comments.
#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens::lexer {

namespace {

using T = TokenType;

constexpr std::string_view kUnterminatedHint = "Unterminated hint comment";

// Trims White_Space from the characters between from and to.
template <class S>
std::string trimmed_text(const S& s, std::size_t from, std::size_t to) {
  // On the character path positions count characters, so the trim moves the two ends inwards and
  // then cuts once. The byte path can trim the source bytes directly, because there positions are
  // byte offsets.
  if constexpr (S::kCharPath) {
    while (from < to && unicode::is_white_space(s.in[from])) ++from;
    while (to > from && unicode::is_white_space(s.in[to - 1])) --to;
    return s.text(from, to);
  } else {
    return std::string(unicode::trim_white_space(s.source.substr(from, to - from)));
  }
}

}  // namespace

// Reads `$tag$body$tag$`. The opening is taken on trial: if no second '$' follows the tag, or no
// matching closing delimiter exists, the position is put back and false is returned without
// setting `error`, so the caller can try another form.
template <class S>
bool try_scan_tagged_dollar_string(S& s) {
  const std::size_t saved_current = s.current, saved_line = s.line, saved_column = s.column;
  s.advance_run(1);
  const std::size_t tag_from = s.current;
  while (!s.at_end()) {
    char32_t c = s.peek();
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c >= 0x80)) break;
    s.advance_run(1);
  }
  const std::size_t tag_to = s.current;
  if (s.peek() != '$' || s.at_end()) {
    s.current = saved_current;
    s.line = saved_line;
    s.column = saved_column;
    return false;
  }
  s.advance_run(1);
  const std::size_t body_from = s.current;
  const std::size_t tag_len = tag_to - tag_from;
  for (std::size_t i = body_from; i < s.size; ++i) {
    // The closing delimiter is tag_len + 2 characters long and must fit in the input. In
    // `$ab$x$ab$` (size 9) the body starts at 4 and the delimiter at i = 5: 5 + 2 + 2 is 9, and
    // in[8] is the second '$'.
    if (s.in[i] != '$' || i + tag_len + 2 > s.size || s.in[i + tag_len + 1] != '$') continue;
    bool same = true;
    for (std::size_t k = 0; k < tag_len && same; ++k) same = s.in[i + 1 + k] == s.in[tag_from + k];
    if (!same) continue;
    // The body may span lines, so it goes through the counting move; the delimiter holds no line
    // feed.
    s.advance_to(i);
    s.advance_run(tag_len + 2);
    std::string text = s.text(tag_from, tag_to);
    // A NUL separates tag from body in the token text, so `$ab$x$ab$` gives `ab`, NUL, `x`.
    // Readers of a DollarString from here must split at the first NUL.
    text.push_back('\0');
    text += s.text(body_from, i);
    s.push_token(T::DollarString, std::move(text));
    return true;
  }
  s.current = saved_current;
  s.line = saved_line;
  s.column = saved_column;
  return false;
}

template <class S>
void scan_double_dollar_string(S& s) {
  s.advance_run(2);
  const std::size_t from = s.current;
  std::size_t i = from;
  while (i < s.size && !(s.in[i] == '$' && i + 1 < s.size && s.in[i + 1] == '$')) ++i;
  s.advance_to(i);
  // Without a closing `$$` the body runs to the end of the input and the token is still pushed.
  if (i < s.size) s.advance_run(2);
  s.push_token(T::DollarString, s.text(from, i));
}

template <class S>
void scan_dollar_parameter(S& s) {
  s.advance_run(1);
  while (!s.at_end() && is_ascii_digit(s.peek())) s.advance_run(1);
  // The text leaves out the '$': `$12` gives `12`. This relies on `start` being the position of
  // the '$'.
  s.push_span_token(T::Parameter, s.start + 1, s.current);
}

template <class S>
void scan_dollar_var(S& s) {
  s.advance_run(1);
  while (!s.at_end()) {
    char32_t c = s.peek();
    // A '$' also continues the name, so `$a$b` is one Var, and its text keeps the leading '$'.
    if (!(is_alnum(c) || c == '_' || c == '$')) break;
    s.advance_run(1);
  }
  s.push_span_token(T::Var, s.start, s.current);
}

template <class S>
bool scan_hint_comment(S& s) {
  s.advance_run(3);
  const std::size_t from = s.current;
  std::size_t i = from;
  while (i < s.size && !(s.in[i] == '*' && i + 1 < s.size && s.in[i + 1] == '/')) ++i;
  // Moving before the end test makes an unterminated hint report its error at the end of the
  // input.
  s.advance_to(i);
  if (i >= s.size) return s.fail(std::string(kUnterminatedHint));
  s.advance_run(2);
  s.push_token(T::Hint, trimmed_text(s, from, i));
  return true;
}

QS_LEXER_INSTANTIATE(bool, try_scan_tagged_dollar_string)
QS_LEXER_INSTANTIATE(void, scan_double_dollar_string)
QS_LEXER_INSTANTIATE(void, scan_dollar_parameter)
QS_LEXER_INSTANTIATE(void, scan_dollar_var)
QS_LEXER_INSTANTIATE(bool, scan_hint_comment)

}  // namespace quilm_sql::tokens::lexer
