// The scan step: decides by the first characters which form a token has, reads operators and
// variables itself and hands longer forms to the other scanners.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens::lexer {

namespace {

using T = TokenType;

// Scans one token at the cursor, choosing its form from the first few characters. ASCII characters
// whose meaning is settled by the tables leave at once; the rest pass through a fixed order of
// tests from quotes, numbers and hint comments to operators, variables, dollar forms and single
// characters, with scan_word as the last resort. The operator lists are turned into lookup tables
// at compile time, grouped by first character. Tokens are cut from s.start to s.current, so
// s.start has to mark the token's first character on entry.
struct Operator {
  std::string_view text;
  TokenType kind;
};

// Tested in order after the hint comment; the first match wins.
constexpr Operator kLongOperators[] = {
    {"-|-", T::Adjacent}, {"||/", T::DPipeSlash}, {"#>>", T::DHashArrow},
    {"->>", T::DArrow},   {"<=>", T::NullsafeEq}, {"<->", T::LrArrow},
    {"<@", T::LtAt},      {"@>", T::AtGt},        {"~~~", T::Glob},
    {"~~*", T::ILike},    {"!~~*", T::NotILike},  {"!~~", T::NotLike},
    {"!~*", T::NotIRLike}, {"!:>", T::NColonGt},  {"?::", T::QDColon},
    {"!~", T::NotRLike},  {"~~", T::Like},        {"~*", T::IRLike},
    {"::$", T::DColonDollar}, {"::%", T::DColonPercent}, {"::?", T::DColonQMark},
};

// Two-character operators by first and second character.
constexpr Operator kTwoCharOperators[] = {
    {"!=", T::Neq},       {"#-", T::HashDash},  {"#>", T::HashArrow}, {"&&", T::DAmp},
    {"&<", T::AmpLt},     {"&>", T::AmpGt},     {"**", T::DStar},     {"->", T::Arrow},
    {".:", T::DotColon},  {"::", T::DColon},    {":=", T::ColonEq},   {":>", T::ColonGt},
    {"<<", T::LtLt},      {"<=", T::Lte},       {"<>", T::Neq},       {"==", T::Eq},
    {"=>", T::FArrow},    {">=", T::Gte},       {">>", T::GtGt},      {"?&", T::QMarkAmp},
    {"??", T::DQMark},    {"?|", T::QMarkPipe}, {"@?", T::AtQMark},   {"@@", T::AtAt},
    {"^=", T::Neq},       {"^@", T::CaretAt},   {"|/", T::PipeSlash}, {"|>", T::PipeGt},
    {"||", T::DPipe},
};

// Every operator above, longer ones first as in the lists, by first character: the first
// match wins, and only operators that share a first character can both match.
struct OperatorsByLead {
  // Positions in the joined operator list, in the order they are to be tried; only the first
  // `count` entries are valid.
  std::array<std::uint8_t, 8> index{};
  std::uint8_t count = 0;
};
constexpr std::size_t kLongOperatorCount = std::size(kLongOperators);
// Numbers both lists as one, with the long operators first: index kLongOperatorCount is "!=", the
// first two-character entry.
constexpr const Operator& operator_at(std::size_t i) {
  return i < kLongOperatorCount ? kLongOperators[i] : kTwoCharOperators[i - kLongOperatorCount];
}
// Filling in list order keeps the priority within each entry. The one for '-' holds "-|-", "->>"
// and "->" in that order, so "->>" is tried before its own prefix.
constexpr auto kOperatorsByLead = [] {
  std::array<OperatorsByLead, 128> t{};
  for (std::size_t i = 0; i < kLongOperatorCount + std::size(kTwoCharOperators); ++i) {
    auto& entry = t[static_cast<unsigned char>(operator_at(i).text[0])];
    entry.index[entry.count++] = static_cast<std::uint8_t>(i);
  }
  return t;
}();
// A ninth operator with the same first character stops the build here or in the table above;
// `index` then has to grow.
static_assert([] {
  for (const auto& e : kOperatorsByLead)
    if (e.count > e.index.size()) return false;
  return true;
}());

}  // namespace

// A bit set of the first two characters of the operators, with two 64-bit words for each ASCII
// first character. For "||", both characters are 124, so the bit is number 60 of word 2 * 124 + 1
// = 249. A clear bit means that no operator starts with that pair.
constexpr std::array<std::uint64_t, 256> kOperatorSecond = [] {
  std::array<std::uint64_t, 256> t{};
  for (std::size_t i = 0; i < kLongOperatorCount + std::size(kTwoCharOperators); ++i) {
    auto c = static_cast<unsigned char>(operator_at(i).text[0]);
    auto c1 = static_cast<unsigned char>(operator_at(i).text[1]);
    t[2 * c + c1 / 64] |= std::uint64_t{1} << (c1 % 64);
  }
  return t;
}();

namespace {

// Starts at the second character because the candidates were already picked by their first.
template <class S>
bool matches(const S& s, std::string_view op) {
  for (std::size_t k = 1; k < op.size(); ++k)
    if (s.peek(k) != static_cast<char32_t>(op[k])) return false;
  return true;
}

// `c`, the character at `current`, is known to be ASCII.
template <class S>
bool scan_operator(S& s, char32_t c) {
  // The table has 128 entries, so a larger `c` would read outside it.
  const OperatorsByLead& candidates = kOperatorsByLead[c];
  for (std::uint8_t k = 0; k < candidates.count; ++k) {
    const Operator& op = operator_at(candidates.index[k]);
    if (matches(s, op.text)) {
      s.advance_run(op.text.size());
      s.push_span_token(op.kind, s.start, s.current);
      return true;
    }
  }
  return false;
}

// '#name', '##name', '@name'. The byte path stops before "#-" and "#>" so that operators
// written without blanks stay operators; the character path takes every '#'.
template <class S>
void scan_hash_var(S& s) {
  char32_t c = s.advance();
  if (c == '#' && s.peek() == '#') s.advance();
  while (!s.at_end()) {
    char32_t d = s.peek();
    bool take;
    if constexpr (S::kCharPath) {
      take = is_alnum(d) || d == '#' || d == '$' || d == '@' || d == '_';
    } else {
      // For #a#>b this path yields the variable #a and leaves #> as an operator, while the
      // character path takes #a# as the variable.
      take = is_ascii_digit(d) || is_ascii_letter(d) || d == '$' || d == '@' || d == '_' ||
             (d == '#' && s.peek(1) != '-' && s.peek(1) != '>');
    }
    if (!take) break;
    s.advance_run(1);
  }
  s.push_span_token(T::Var, s.start, s.current);
}

// Typographic quotes and signs that only non-ASCII input can hold.
template <class S>
bool scan_typographic(S& s, char32_t c) {
  // U+2044 is the fraction slash and U+2212 the minus sign; they become the same tokens as their
  // ASCII counterparts.
  if (c == 0x2044 || c == 0x2212) {
    s.advance_run(1);
    s.push_span_token(c == 0x2044 ? T::Slash : T::Dash, s.start, s.current);
    return true;
  }
  // Either quote of a pair may open the text, but only U+2019 closes a string, and U+201D or a
  // plain double quote closes an identifier. Neither form has escapes or doubled quotes.
  bool string = c == 0x2018 || c == 0x2019;
  bool ident = c == 0x201C || c == 0x201D;
  if (!string && !ident) return false;
  s.advance_run(1);
  std::size_t from = s.current;
  while (!s.at_end()) {
    char32_t d = s.peek();
    if (d == 0x2019 && string) break;
    if ((d == '"' || d == 0x201D) && ident) break;
    s.advance();
  }
  // The end is noted before the closer is skipped, which keeps it out of the text. If the input
  // ends first, the rest of it becomes the text and no error is raised.
  std::size_t to = s.current;
  if (!s.at_end()) s.advance_run(1);
  s.push_token(string ? T::String : T::QuotedIdentifier, s.text(from, to));
  return true;
}

}  // namespace

template <class S>
bool scan_token(S& s) {
  const Tables& t = *s.tables;
  char32_t c = s.peek();
  if (c < 128) {
    // The table settles common characters without the tests below; kOther marks those that need a
    // look at what follows.
    switch (t.lead[c]) {
      case Tables::Lead::kWord:
        return scan_word(s);
      case Tables::Lead::kSingleChar:
        s.advance();
        s.push_span_token(static_cast<TokenType>(t.single_char[c]), s.start, s.current);
        return true;
      case Tables::Lead::kOther:
        break;
    }
  }
  char32_t c1 = s.peek(1);

  if (c == '"') {
    // Triple quotes are tested first because the ordinary scanner would read """a""" as one string
    // with doubled quotes, giving "a" with the quotes in the text.
    if (t.triple_double_strings && c1 == '"' && s.peek(2) == '"') return scan_triple_quoted(s, c);
    if (t.double_quote_strings && !t.double_quote_is_identifier)
      return scan_double_quoted_string(s);
  } else if (c == '\'') {
    if (t.triple_single_strings && c1 == '\'' && s.peek(2) == '\'') return scan_triple_quoted(s, c);
    return scan_single_quoted_string(s);
  }
  // A double quote that is not a string quote under these tables gets here and can still open an
  // identifier.
  if (auto close = t.identifier_closer(c)) return scan_quoted_identifier(s, *close);
  if (is_ascii_digit(c)) {
    scan_number(s);
    return true;
  }
  // A dot before a digit starts a number only if it does not follow a name, a closing bracket, a
  // quote or another dot: .5 after a blank is a number, but in t.5 the dot is read on its own.
  if (c == '.' && is_ascii_digit(c1)) {
    bool member_access = false;
    if (s.current > 0) {
      char32_t b = s.at(s.current - 1);
      member_access = is_alnum(b) || b == '"' || b == '`' || b == ')' || b == '.' || b == ']' ||
                      b == '_';
    }
    if (!member_access) {
      scan_leading_dot_number(s);
      return true;
    }
  }
  if (c == '/') {
    if (c1 == '*' && s.peek(2) == '+') return scan_hint_comment(s);
    if (c1 == '/' && s.config->slash_slash_division) {
      s.advance_run(2);
      s.push_span_token(T::Div, s.start, s.current);
      return true;
    }
  }
  if (may_start_operator(c) && scan_operator(s, c)) return true;

  if ((c == '#' || c == '@') && (is_alnum(c1) || c1 == '_' || c1 == '#')) {
    scan_hash_var(s);
    return true;
  }
  if (c == '$') {
    bool dollar_vars = s.config->dollar_vars;
    if (is_alnum(c1) || c1 == '_' || c1 >= 0x80) {
      // A tagged string is tried before a variable because both can begin with $name. On false the
      // cursor still has to be on the '$', since the tests below read from there.
      if (try_scan_tagged_dollar_string(s)) return true;
      if (dollar_vars) {
        scan_dollar_var(s);
        return true;
      }
    }
    if (c1 == '$') {
      scan_double_dollar_string(s);
      return true;
    }
    if (is_ascii_digit(c1)) {
      scan_dollar_parameter(s);
      return true;
    }
    // A '$' with none of the earlier forms behind it still goes to the variable scanner when these
    // variables are enabled.
    if (dollar_vars) {
      scan_dollar_var(s);
      return true;
    }
  }
  // Single characters come after the longer forms, so that "-" is cut off alone only when no
  // operator such as "->" matched.
  if (auto kind = t.single_char_token(c)) {
    s.advance();
    s.push_span_token(*kind, s.start, s.current);
    return true;
  }
  // This comes before scan_word, which would otherwise read the character as part of a name or
  // report it as unexpected.
  if (c >= 0x80 && scan_typographic(s, c)) return true;
  return scan_word(s);
}

QS_LEXER_INSTANTIATE(bool, scan_token)

}  // namespace quilm_sql::tokens::lexer
