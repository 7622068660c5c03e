// Statements kept as command text: cut from the source by token positions, or rebuilt from the
// tokens when the parser holds no source.
#include <array>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

// White_Space code points beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Gives the byte length of one white space character at the start of the text, or 0 if there is
// none, and that 0 is what ends the trimming loop. The range from tab to carriage return also
// covers line feed, vertical tab and form feed.
std::size_t space_prefix(std::string_view s) {
  if (!s.empty() && (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r'))) return 1;
  // No length test is needed: substr clamps its count, and a shortened piece cannot equal the full
  // sequence.
  for (std::string_view w : kWideSpaces)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

std::size_t space_suffix(std::string_view s) {
  if (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) return 1;
  // Here the size is tested first, because `s.size() - w.size()` would wrap around on a shorter
  // text and substr would throw.
  for (std::string_view w : kWideSpaces)
    if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) return w.size();
  return 0;
}

// Strips whole characters from both ends, multi-byte ones included, and copies once at the end. A
// text of nothing but white space comes out empty.
std::string trim_white_space(std::string_view s) {
  while (std::size_t n = space_prefix(s)) s.remove_prefix(n);
  while (std::size_t n = space_suffix(s)) s.remove_suffix(n);
  return std::string(s);
}

qe::Expression command(std::string text) {
  qe::Command c;
  c.this_ = std::move(text);
  return qe::Expression::make(qe::Kind::Command, std::move(c));
}

// With `double_inner` set, a quote inside the text is written twice: `it's` becomes `'it''s'`.
void append_quoted(std::string& out, std::string_view text, char quote, bool double_inner) {
  out += quote;
  for (char c : text) {
    if (double_inner && c == quote) out += quote;
    out += c;
  }
  out += quote;
}

bool is_literal_piece(TokenType t) {
  return t == TokenType::String || t == TokenType::Number || t == TokenType::True ||
         t == TokenType::False;
}

// Null stands for a piece that does not exist, so callers can pass a neighbour without testing it.
// Names that begin with `@` are excluded, which keeps the spaces in `@x = 1`.
bool is_option_name(const TextPiece* p) {
  return p != nullptr && p->kind == TokenType::Var && !p->text.starts_with("@");
}

// Kinds with no space after them. The comma is missing on purpose: it belongs to glued_before
// alone, which gives `a, b`.
bool glued_after(TokenType t) {
  switch (t) {
    case TokenType::Dot: case TokenType::DAt: case TokenType::LBracket: case TokenType::LParen:
    case TokenType::Percent: case TokenType::Mod: case TokenType::Colon: case TokenType::Slash:
    case TokenType::DColon:
      return true;
    default:
      return false;
  }
}

// Kinds with no space in front. The opening parenthesis is among them, so `f (x)` is joined as
// `f(x)`.
bool glued_before(TokenType t) {
  switch (t) {
    case TokenType::LParen: case TokenType::RParen: case TokenType::Dot:
    case TokenType::LBracket: case TokenType::RBracket: case TokenType::Comma:
    case TokenType::Mod: case TokenType::Colon: case TokenType::Slash: case TokenType::Percent:
    case TokenType::DColon:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Joins pieces with single spaces except where a neighbour's kind glues them. The pieces `CALL`,
// `p`, `(`, `1`, `,`, `2`, `)` become `CALL p(1, 2)`: the parentheses and the comma attach, and
// only the comma leaves a space behind it.
std::string join_token_texts(std::vector<TextPiece> pieces) {
  if (pieces.empty()) return {};
  std::string out = pieces[0].text;
  auto at = [&](std::size_t i) -> const TextPiece* {
    return i < pieces.size() ? &pieces[i] : nullptr;
  };
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const TextPiece& cur = pieces[i];
    const TextPiece& prev = pieces[i - 1];
    const TextPiece* before = i >= 2 ? &pieces[i - 2] : nullptr;
    const TextPiece* next = at(i + 1);
    const TextPiece* after = at(i + 2);
    // An empty `out` means the first piece had no text, as when parse_command runs at position 0;
    // gluing then avoids a leading space.
    bool glue = out.empty() || glued_after(prev.kind) || glued_before(cur.kind);
    // An option setting is written tight: `x = 1` becomes `x=1` when the value ends the text or
    // another Var follows. In `x = 1 + 2` a plus sign follows the literal, so the spaces stay.
    if (!glue && cur.kind == TokenType::Eq && is_option_name(&prev) && next != nullptr &&
        is_literal_piece(next->kind) && (after == nullptr || after->kind == TokenType::Var))
      glue = true;
    // The same condition seen from the literal, one piece later. The two tests must stay in step,
    // or the equals sign would be glued on one side only.
    if (!glue && is_literal_piece(cur.kind) && prev.kind == TokenType::Eq &&
        is_option_name(before) && (next == nullptr || next->kind == TokenType::Var))
      glue = true;
    if (!glue) out += ' ';
    out += cur.text;
  }
  return out;
}

// A token's text as SQL again: strings and quoted names get their quotes back, the inner quote
// doubled, so that a command text reads back as the statement it was.
std::string Parser::requoted_text(const ParserToken& t) const {
  std::string text;
  if (t.token_type == TokenType::String) {
    append_quoted(text, t.text(), '\'', true);
  } else if (t.token_type == TokenType::QuotedIdentifier) {
    // The dialect chooses the quote character for names: a backtick for the four listed, a double
    // quote for the rest.
    const bool backtick = is(DialectSet{DialectType::MySQL, DialectType::Doris,
                                        DialectType::StarRocks, DialectType::SingleStore});
    append_quoted(text, t.text(), backtick ? '`' : '"', true);
  } else {
    text = t.text_string();
  }
  return text;
}

// Expects the statement's keyword to be consumed already and fetches it back through previous(),
// in upper case. The semicolon is left for the caller.
qe::Expression Parser::parse_command() {
  std::vector<TextPiece> pieces;
  pieces.push_back({ascii_upper(position > 0 ? previous().text() : std::string_view()),
                    TokenType::Var});
  while (!at_end() && !check(TokenType::Semicolon)) {
    pieces.push_back({requoted_text(peek()), peek().token_type});
    skip();
  }
  return command(join_token_texts(std::move(pieces)));
}

// Stops at the first `;` like parse_command: taking the rest of the script would swallow the
// statements after it.
qe::Expression Parser::parse_as_command() {
  // The keyword keeps its written case here, unlike in parse_command.
  std::string head = position > 0 ? std::string(previous().text()) : std::string();
  std::string tail;
  TokenType last = TokenType::Var;
  bool first = true;
  while (!at_end() && !check(TokenType::Semicolon)) {
    TokenType k = peek().token_type;
    // Just dots and colons glue, on both sides; parentheses are spaced like any other token, so
    // `a.b(1)` comes out as `a.b ( 1 )`.
    bool glue = [](TokenType t) {
      return t == TokenType::Dot || t == TokenType::Colon || t == TokenType::DColon;
    }(k) || (!first && (last == TokenType::Dot || last == TokenType::Colon ||
                        last == TokenType::DColon));
    if (!first && !glue) tail += ' ';
    tail += requoted_text(peek());
    last = k;
    first = false;
    skip();
  }
  // With nothing after the keyword, the result has no trailing space.
  return command(tail.empty() ? head : head + " " + tail);
}

// `start` is a token index noted by the caller, so the text can include tokens consumed before
// this call. With a source the stretch is cut out as written, spacing included; without one the
// tokens are joined by single spaces.
qe::Expression Parser::parse_command_from(std::size_t start) {
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  std::size_t end = position;
  if (source) {
    // `end - 1` is the last token of the stretch. The zero test comes first, because subtracting
    // from 0 would wrap to a huge index.
    if (end == 0 || end - 1 < start) return command({});
    return command(trim_white_space(source_text(start, end - 1)));
  }
  std::string text;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start) text += ' ';
    if (tokens[i].token_type == TokenType::String)
      append_quoted(text, tokens[i].text(), '\'', true);
    else
      text += tokens[i].text();
  }
  return command(std::move(text));
}

// Unlike parse_command, this starts with the cursor on the keyword and takes it itself. With
// `call` set, the text begins with CALL whatever the token says.
qe::Expression Parser::parse_call_or_remove_command(bool call) {
  const ParserToken& keyword = peek();
  std::vector<TextPiece> pieces;
  pieces.push_back({call ? std::string("CALL") : ascii_upper(keyword.text()), keyword.token_type});
  skip();
  while (!at_end() && !check(TokenType::Semicolon)) {
    pieces.push_back({requoted_text(peek()), peek().token_type});
    skip();
  }
  return command(join_token_texts(std::move(pieces)));
}

// The stretch from `first` to the token before the cursor, as text.
qe::Expression Parser::command_of_stretch(std::size_t first, bool trim) {
  // An empty stretch must return here, since `position - 1` would lie before `first`. The two
  // readers below count differently: source_text takes the last token's index, tokens_text the
  // index after it.
  if (position == first) return command({});
  if (!source) return command(tokens_text(first, position));
  std::string text = source_text(first, position - 1);
  return command(trim ? trim_white_space(text) : text);
}

qe::Expression Parser::parse_command_to_semicolon() {
  std::size_t first = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  return command_of_stretch(first, false);
}

qe::Expression Parser::parse_using_command() {
  std::size_t first = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  // Nothing lies between the cursor and the stop. Before a semicolon the command is empty; at the
  // end of the input it gets the text of the last token in the list, and the test for an empty
  // list keeps `tokens.size() - 1` from wrapping.
  if (position == first) {
    if (!at_end() || tokens.empty()) return command({});
    return command(source ? source_text(tokens.size() - 1, tokens.size() - 1)
                          : tokens.back().text_string());
  }
  if (source) return command(source_text(first, position - 1));
  std::string text;
  for (std::size_t i = first; i < position; ++i) {
    if (i > first) text += ' ';
    if (tokens[i].token_type == TokenType::String)
      append_quoted(text, tokens[i].text(), '\'', true);
    else
      text += tokens[i].text();
  }
  return command(std::move(text));
}

// Stops before a `)` that closes nothing opened here, or before a semicolon outside parentheses.
// From `a (b; c) d) e` it takes `a (b; c) d` and leaves the last `)` for the caller.
qe::Expression Parser::parse_raw_command_text() {
  std::size_t first = position;
  std::size_t depth = 0;
  while (!at_end()) {
    TokenType t = peek().token_type;
    if (t == TokenType::LParen) {
      ++depth;
    } else if (t == TokenType::RParen) {
      if (depth == 0) break;
      --depth;
    } else if (t == TokenType::Semicolon && depth == 0) {
      break;
    }
    skip();
  }
  return command_of_stretch(first, true);
}

// Takes everything up to the END that matches the first BEGIN, semicolons included. With no such
// END it runs to the end of the input.
qe::Expression Parser::parse_declare_block_command() {
  std::size_t first = position;
  std::size_t depth = 0;
  bool begun = false;
  while (!at_end()) {
    TokenType t = peek().token_type;
    // The token is consumed before it is tested, so the closing END is part of the text.
    skip();
    if (t == TokenType::Begin) {
      ++depth;
      begun = true;
    } else if (t == TokenType::End && begun) {
      // For BEGIN BEGIN END END the depth goes 1, 2, then back to 1 at the first END; the second
      // END finds 1 and stops.
      if (depth <= 1) break;
      --depth;
    }
  }
  return command_of_stretch(first, false);
}

// Looks ahead without moving the cursor. Semicolons do not stop the search, so `DECLARE x INT;
// BEGIN` counts as a block. BEGIN has to be within 128 tokens after DECLARE, which bounds the cost
// on long scripts.
bool Parser::is_declare_block() const {
  if (!check(TokenType::Declare)) return false;
  for (std::size_t i = 1; i <= 128; ++i) {
    const ParserToken* t = peek_at(i);
    if (t == nullptr) return false;
    if (t->token_type == TokenType::Begin) return true;
  }
  return false;
}

}  // namespace quilm_sql::parser
