// The token cursor: looking at, taking and expecting tokens, keyword tests, word matching and
// the parse errors reported at a token.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "base/stack.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"

namespace quilm_sql::parser {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 names pass through and
// the length stays the same.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// Shared empty values for tokens made up here, which have no comments or no place in the source.
const std::vector<std::string> kNoComments;
const tokens::Span kNoSpan{};

// Aborts instead of throwing a parse error, because such an error takes its position from a token
// and an empty list has none.
[[noreturn]] void empty_token_list() {
  std::fputs(messages::kTokenListEmpty.data(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Parser::stack_floor for the calling thread.
std::uintptr_t stack_floor_here() {
  const std::uintptr_t low = base::stack_low_end();
  // A low end of 0 is passed on as 0 rather than turned into the reserve alone, which would look
  // like a real address.
  return low == 0 ? 0 : low + base::kStackReserve;
}

}  // namespace

// Members are initialised in their declaration order, not in the order written here, so
// `token_count` has to be declared after `tokens`. The stack floor is that of the constructing
// thread, so the parse has to run on that same thread.
Parser::Parser(dialects::ParseInput input)
    : limits(input.limits),
      dialect(input.dialect),
      dialect_bit{input.dialect},
      tokens(std::move(input.tokens)),
      token_count(tokens.size()),
      token_scan(std::move(input.scan)),
      source(std::move(input.source)),
      stack_floor(stack_floor_here()) {
  // In ASCII text a character's index equals its byte offset, so no table of character starts is
  // needed.
  if (input.ascii) {
    remember_ascii_source(source);
  } else {
    remember_char_starts(source, std::move(input.char_starts));
  }
}

// Builds a parser with no source text; the command readers then put their text together from the
// tokens.
Parser::Parser(std::vector<ParserToken> list, DialectType d, guard::ParseLimits l)
    : limits(l),
      dialect(d),
      dialect_bit{d},
      tokens(std::move(list)),
      token_count(tokens.size()),
      stack_floor(stack_floor_here()) {}

// The token list is given away here, so nothing that refers to a token may outlive the parser.
Parser::~Parser() { tokens::recycle_parser_tokens(std::move(tokens)); }

const ParserToken& Parser::last_token() const {
  if (tokens.empty()) empty_token_list();
  return tokens.back();
}

TakenToken Parser::advance() {
  // Out of the way: a split `>>` and the end of the input are rare, and handling them here
  // cost every call the frame of the general case.
  if (split_half || at_end()) [[unlikely]]
    return advance_rare();
  const ParserToken& current = tokens[position++];
  return {current.token_type, current.text(), current.span, current.comments,
          current.trailing_comments};
}

TakenToken Parser::advance_rare() {
  const ParserToken& current = peek();
  // Copied before skip(), which moves past the half and ends the split state.
  const bool half = split_half;
  skip();
  // The second half of a split `>>` is handed out as the `>` it stands for.
  if (half) return {TokenType::Gt, ">", current.span, kNoComments, kNoComments};
  return {current.token_type, current.text(), current.span, current.comments,
          current.trailing_comments};
}

TakenToken Parser::expect(TokenType t) {
  // The expected token, taken as advance() takes it; the error text is built out of line, so
  // this stays a leaf with no frame (a parse expects a token every few tokens).
  if (!split_half && position < token_count) [[likely]] {
    const ParserToken& current = tokens[position];
    if (current.token_type == t) {
      ++position;
      return {current.token_type, current.text(), current.span, current.comments,
              current.trailing_comments};
    }
  }
  return expect_rare(t);
}

// Reached on a real mismatch, but also for the second half of a split `>>` and at the end of the
// input, which the fast path leaves out; hence the new check before any error.
TakenToken Parser::expect_rare(TokenType t) {
  if (check(t)) return advance();
  // ClickHouse input may end without its closing parenthesis: `CAST(x AS Int8` gets a made-up `)`
  // with an empty span and no comments.
  if (t == TokenType::RParen && is(DialectType::ClickHouse) && at_end())
    return {TokenType::RParen, ")", kNoSpan, kNoComments, kNoComments};
  // The error quotes up to three tokens before the cursor and four from it on: at position 10,
  // tokens 7 to 13. Both ends are clamped to the list, and line breaks become spaces to keep the
  // message on one line.
  std::size_t from = position >= 3 ? position - 3 : 0;
  std::size_t to = std::min(position + 4, tokens.size());
  std::string context = tokens_text(from, to);
  std::replace(context.begin(), context.end(), '\n', ' ');
  std::string_view found = at_end() ? messages::kEndOfInput
                                    : tokens::token_type_name(peek().token_type);
  std::string_view text = at_end() ? std::string_view() : peek_text();
  fail(fmt::format(fmt::runtime(messages::kExpectedGotNear), tokens::token_type_name(t), found,
                   text, context));
}

bool Parser::check_closing_angle() const { return check(TokenType::Gt) || check(TokenType::GtGt); }

// Takes one closing angle, even out of a `>>`. For `ARRAY<ARRAY<INT>>` the inner call sees `>>`,
// sets `split_half` and stays on the token; the outer call finds the flag set and moves past it.
bool Parser::match_closing_angle() {
  if (at_end()) return false;
  // The flag is tested first: the token under the cursor is still `>>`, and the test below would
  // set the flag again without ever moving on.
  if (split_half || tokens[position].token_type == TokenType::Gt) {
    skip();
    return true;
  }
  if (tokens[position].token_type == TokenType::GtGt) {
    split_half = true;
    return true;
  }
  return false;
}

bool Parser::is_keyword_type(TokenType t) { return is_keyword_kind(t); }

bool Parser::check_keyword() const {
  return !at_end() && !split_half && is_keyword_kind(tokens[position].token_type);
}

bool Parser::check_nonreserved_keyword() const {
  if (!check_keyword()) return false;
  TokenType t = tokens[position].token_type;
  // Which keywords are reserved depends on whether the dialect is ClickHouse.
  return !is_reserved_keyword(t, is(DialectType::ClickHouse));
}

// ----- word matching -----

bool Parser::check_word(std::string_view word) const {
  // Compares by text, so a token typed as a keyword matches as well; a string with the same
  // letters does not.
  if (at_end() || split_half) return false;
  const ParserToken& t = tokens[position];
  return equals_ignore_case(t.text(), word) && !is_string_like(t.token_type);
}

bool Parser::match_word(std::string_view word) {
  if (!check_word(word)) return false;
  skip();
  return true;
}

// Stricter than check_word: a word that the tokenizer typed as a keyword does not match here.
// Callers that must cover both cases test the token type as well, as the collation and LIST checks
// do.
bool Parser::check_identifier_word(std::string_view word) const {
  if (at_end() || split_half) return false;
  const ParserToken& t = tokens[position];
  return (t.token_type == TokenType::Identifier || t.token_type == TokenType::Var) &&
         equals_ignore_case(t.text(), word);
}

bool Parser::match_identifier_word(std::string_view word) {
  if (!check_identifier_word(word)) return false;
  skip();
  return true;
}

bool Parser::check_next_identifier_word(std::string_view word) const {
  const ParserToken* t = peek_at(1);
  return t != nullptr &&
         (t->token_type == TokenType::Identifier || t->token_type == TokenType::Var) &&
         equals_ignore_case(t->text(), word);
}

bool Parser::match_any_word(std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (match_word(w)) return true;
  return false;
}

// All or nothing: the cursor moves after the last word has matched, so `AT TIME` without ZONE
// consumes nothing.
bool Parser::match_words(std::initializer_list<std::string_view> words) {
  if (split_half) return false;
  std::size_t i = 0;
  for (std::string_view w : words) {
    const ParserToken* t = peek_at(i++);
    if (t == nullptr || !equals_ignore_case(t->text(), w) || is_string_like(t->token_type))
      return false;
  }
  position += words.size();
  return true;
}

bool Parser::check_dash_word() const {
  if (!check(TokenType::Dash)) return false;
  const ParserToken* next = peek_at(1);
  if (next == nullptr) return false;
  TokenType k = next->token_type;
  bool wordish = k == TokenType::Number || k == TokenType::Identifier || k == TokenType::Var ||
                 is_keyword_kind(k);
  std::size_t dash_end = tokens[position].span.end;
  // The word must start at the dash's end offset or one past it. With an end of 6, starts of 6 and
  // 7 pass and 8 does not, so a dash set further apart is not part of a name.
  return wordish && (next->span.start == dash_end || next->span.start == dash_end + 1);
}

std::string Parser::advance_text() {
  std::string text = peek().text_string();
  skip();
  return text;
}

// ----- errors -----

Error Parser::error_at(const ParserToken& token, std::string message) const {
  const tokens::Span& s = token.span;
  return Error::parse(std::move(message), s.line, s.column, s.start, s.end);
}

Error Parser::error_at_current(std::string message) const {
  return error_at(peek(), std::move(message));
}

void Parser::fail(std::string message) const { fail_with(error_at_current(std::move(message))); }

void Parser::fail_at(const ParserToken& token, std::string message) const {
  fail_with(error_at(token, std::move(message)));
}

// Every failure in this group ends in this throw, so nothing after a fail() runs. Callers rely on
// that: parse_next_value_for dereferences its first name right after the check that fails when it
// is missing.
void Parser::fail_with(Error error) { throw ParseFailure{std::move(error)}; }

// Counts first and compares afterwards: with a limit of 3, the fourth nested step raises the depth
// to 4 and fails. With no limit set, the depth is merely counted.
void Parser::enter_nesting() {
  ++nesting_depth;
  if (limits.max_ast_depth && nesting_depth > *limits.max_ast_depth) {
    // Saved before the count is taken back, so that the error reports the depth that broke the
    // limit, 4 in that example, and not 3.
    std::size_t depth = nesting_depth;
    --nesting_depth;  // the step's destructor never runs when its constructor throws
    fail_with(guard::limit_error(guard::kAstDepthExceeded, depth, *limits.max_ast_depth));
  }
}

}  // namespace quilm_sql::parser
