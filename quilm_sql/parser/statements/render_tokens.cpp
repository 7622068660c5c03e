// Token ranges rebuilt as text, one function over the named policies of render_tokens.h.
#include "quilm_sql/parser/statements/render_tokens.h"

#include <cstdio>
#include <cstdlib>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"

namespace quilm_sql::parser {

namespace {

// A bad range is a mistake in the calling code rather than in the SQL, so the process stops
// instead of reporting a parse error.
[[noreturn]] void bad_range() {
  std::fputs("token range outside the token list\n", stderr);
  std::abort();
}

// Kinds before which an opening parenthesis is set off by a space: a clause keyword, not a
// function name.
bool spaced_before_paren(TokenType t) {
  switch (t) {
    case TokenType::Not: case TokenType::Table: case TokenType::Between: case TokenType::Case:
    case TokenType::Constraint: case TokenType::Create: case TokenType::Cross:
    case TokenType::Default: case TokenType::Delete: case TokenType::Else: case TokenType::End:
    case TokenType::Exists: case TokenType::ForeignKey: case TokenType::From:
    case TokenType::Full: case TokenType::Grant: case TokenType::Having: case TokenType::In:
    case TokenType::Index: case TokenType::Inner: case TokenType::Insert: case TokenType::Into:
    case TokenType::Join: case TokenType::Key: case TokenType::Left: case TokenType::Like:
    case TokenType::Null: case TokenType::On: case TokenType::Outer: case TokenType::Over:
    case TokenType::Partition: case TokenType::PrimaryKey: case TokenType::Replace:
    case TokenType::Revoke: case TokenType::References: case TokenType::Right:
    case TokenType::Select: case TokenType::Set: case TokenType::Then: case TokenType::Update:
    case TokenType::Using: case TokenType::Values: case TokenType::View: case TokenType::When:
    case TokenType::Where: case TokenType::Unique: case TokenType::If: case TokenType::Check:
      return true;
    default:
      return false;
  }
}

// Covers words that are recognised by their text rather than by token kind: HASH (a) keeps its
// blank, f(a) gets none.
bool spaced_word_before_paren(std::string_view text) {
  for (std::string_view w : {"HASH", "RANGE", "INCLUDE", "CLUSTERED", "PAD_INDEX", "FILLFACTOR",
                             "NONCLUSTERED"})
    if (equals_ignore_case(text, w)) return true;
  return false;
}

// The order of the tests matters, since the first that applies decides. For CHECK (f(a, b) > 0)
// the blank before the first parenthesis comes from CHECK, f is tight on both sides, and only b, >
// and 0 get a blank inside. A comma right before a closing parenthesis gives "(a, )".
bool writer_space(const ParserToken& prev, const ParserToken& cur) {
  TokenType p = prev.token_type;
  TokenType c = cur.token_type;
  if (p == TokenType::LParen || p == TokenType::Dot) return false;
  if (c == TokenType::RParen || c == TokenType::Comma || c == TokenType::Dot)
    return p == TokenType::Comma;
  if (c == TokenType::LParen)
    return p == TokenType::Comma || spaced_before_paren(p) || spaced_word_before_paren(prev.text());
  return true;
}

// The separator of the source layout, written into `out`.
void layout_separator(std::string& out, const ParserToken& prev, const ParserToken& cur) {
  if (cur.span.line > prev.span.line) {
    // One line break is written however many lines lie between the tokens.
    out += '\n';
    // The length is subtracted from the column to find where the token starts, with 2 added for a
    // string's quotes, which its text lacks. For column 8, abc gives 8 - 3 = 5 and so 4 blanks.
    std::size_t length = cur.text().size() + (cur.token_type == TokenType::String ? 2 : 0);
    std::size_t d = cur.span.column > length ? cur.span.column - length : 0;
    if (d >= 2) out.append(d - 1, ' ');
  } else if (!out.empty() && cur.span.start > prev.span.end) {
    out += ' ';
  }
}

}  // namespace

// Inner quotes are doubled, so it's becomes 'it''s'.
void append_single_quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

std::string render_tokens(TokenRange range, TokenTextPolicy policy) {
  const std::vector<ParserToken>& list = range.tokens;
  // The range is half open: end may equal the list size, and an equal start and end give an empty
  // text.
  if (range.start > range.end || range.end > list.size()) bad_range();
  std::string out;
  for (std::size_t i = range.start; i < range.end; ++i) {
    const ParserToken& t = list[i];
    // No separator precedes the first token, so the result never depends on what stands before the
    // range.
    if (i > range.start) {
      const ParserToken& prev = list[i - 1];
      switch (policy) {
        case TokenTextPolicy::Writer:
          if (writer_space(prev, t)) out += ' ';
          break;
        case TokenTextPolicy::SourceLayout:
          layout_separator(out, prev, t);
          break;
        case TokenTextPolicy::SingleSpaces:
          out += ' ';
          break;
      }
    }
    // Strings are quoted under each policy, while keywords are upper-cased by the Writer policy
    // alone; the others keep the spelling of the source.
    if (t.token_type == TokenType::String)
      append_single_quoted(out, t.text());
    else if (policy == TokenTextPolicy::Writer && is_keyword_kind(t.token_type))
      out += ascii_upper(t.text());
    else
      out += t.text();
  }
  return out;
}

}  // namespace quilm_sql::parser
