// The Parser class: the state of one recursive-descent parse and every grammar routine, defined
// across the .cpp files of this folder by grammar area. Included only by those files.
//
// Reader shape, the same everywhere:
//   - a reader that always yields a node when it succeeds returns the node (qe::Expression,
//     qe::Identifier, std::vector<...>);
//   - a reader that may find "nothing here" returns std::optional<...>, and on nullopt it has
//     consumed nothing unless its comment says which words stay consumed;
//   - a parse error is thrown as ParseFailure (fail(), fail_at(), or throw ParseFailure{e}) and
//     travels up unchanged. It is caught only at the few places where the grammar retreats and
//     at the entry (Parser::parse), and never leaves this library.
// Retreat by `auto m = save(); ... restore(m);`: the mark holds the position and the half of a
// split `>>`, so restoring is a complete rollback of the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/parser/dialect_set.h"
#include "quilm_sql/parser/token_sets.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::parser {

namespace qe = quilm_sql::expressions;
using dialects::DialectType;
using tokens::ParserToken;
using tokens::Token;
using tokens::TokenType;

// A parse error on its way up to the entry or to a retreat point.
struct ParseFailure {
  Error error;
};

// The fourteen kinds whose text is content, never a word. Inline: the word tests ask it for
// nearly every word they look at.
inline bool is_string_like(TokenType t) { return kStringLikeKinds[static_cast<std::size_t>(t)]; }
// The ASCII upper-case copy of a text.
std::string ascii_upper(std::string_view text);
// A token's text into a record's string. Assigning into the existing string goes through the
// library's general replace, about twice the instructions for the short names that are nearly
// all of them; into a fresh record's empty string an append copies a short name's bytes once,
// where building a new string and moving it in copied them twice. A longer text is built aside:
// an append would grow the string to twice the inline room, not to the text's own length.
inline void set_text(std::string& to, std::string_view text) {
  if (to.empty() && text.size() < 16)
    to.append(text.data(), text.size());
  else
    to = std::string(text);
}
// Equal ignoring ASCII case, same length. Inline: nearly every word primary probes a few
// keyword spellings this way, and almost all of them fail on the length alone.
inline bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Source text between two span positions (characters in non-ASCII input); empty without a
// source.
std::string source_substring(const tokens::SharedSource& source, std::size_t start,
                             std::size_t end);
// Keeps the character offsets the scan worked out for `source` (see ParserTokens::char_starts)
// for the cuts above, instead of working them out again on the first one.
void remember_char_starts(const tokens::SharedSource& source, std::vector<std::uint32_t> starts);
// The same for a source the scan found all ASCII, whose positions are byte offsets.
void remember_ascii_source(const tokens::SharedSource& source);

// One piece of a command text: a token's text and the kind it came from.
struct TextPiece {
  std::string text;
  TokenType kind = TokenType::Var;
};
// Joins command pieces with a writer's spacing (no space inside `f(a)`, `t.c`, `NAME='v'`).
std::string join_token_texts(std::vector<TextPiece> pieces);

// Small list conversions shared by statement parsers.
void retain_nonblank_strings(std::vector<std::string>& texts);
std::vector<qe::Expression> identifiers_to_expressions(std::vector<qe::Identifier> ids);
std::vector<qe::Expression> identifiers_to_column_expressions(std::vector<qe::Identifier> ids);
std::vector<qe::Expression> strings_to_column_expressions(std::vector<std::string> names);
std::vector<ParserToken> tokens_to_parser_tokens(std::vector<Token> list);

// A token's comments copied into a record's list. Most tokens carry none, and the general
// vector assignment, out of line, cost more than the rest of reading a column name. (Forced
// inline: the test for none is a few instructions, the call around it was most of the cost.)
// `List` is a record's TextList or a plain vector of texts.
template <class List>
[[gnu::always_inline]] inline void assign_comments(List& to, const std::vector<std::string>& from) {
  if (from.empty()) {
    to.clear();
  } else {
    to = from;
  }
}
// A node of `kind` holding a default record `R`, for the reader to fill where it lives: the
// large records (a query's, a table's) built aside and moved into their node cost a copy of
// every byte again, and the general constructor dispatches over every kind. Default-initialised:
// every field of a record has its initial value from its declaration, so `new R()` would only
// clear the whole block first (a query's record is over a kilobyte) for the fields to be
// written again.
template <class R>
qe::Expression new_node(qe::Kind kind) {
  qe::Expression e;
  qe::detail::NodeAccess::set(e, kind, new R);
  return e;
}

// The debug text of each expression.
std::vector<std::string> expressions_to_strings(const std::vector<qe::Expression>& list);

// Date-unit words of the date functions.
std::optional<qe::IntervalUnit> parse_datetime_unit_abbreviation(std::string_view word);
std::optional<qe::IntervalUnit> datetime_unit_of_argument(const qe::Expression& argument);
bool is_date_part_word_argument(const qe::Expression& argument);
qe::Expression word_argument_to_var(qe::Expression argument);
// The keyword argument of a call written as a bare word (a date function's unit, NORMALIZE's
// normal form) becomes a Var.
qe::Expression unit_argument_to_var(qe::Expression e);
void normalize_date_unit_argument(DialectType dialect, std::string_view name,
                                  std::vector<qe::Expression>& args);

// A token the cursor has just taken: a view of it in the parser's token list, read before the
// list is replaced (taking a token copied nothing, and most callers only want it consumed).
struct TakenToken {
  TokenType token_type = TokenType::Var;
  std::string_view text;
  const tokens::Span& span;
  const std::vector<std::string>& comments;
  const std::vector<std::string>& trailing_comments;

  std::string text_string() const { return std::string(text); }
};

class Parser {
 public:
  // A parser over a prepared input (the front door's way in).
  explicit Parser(dialects::ParseInput input);
  // Gives the token list back to the tokenizer for the thread's next parse.
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  // A parser over re-tokenised text: no source, no token scan, the limits inherited.
  Parser(std::vector<ParserToken> tokens, DialectType dialect, guard::ParseLimits limits);

  // The whole parse: token check, statements, tree check.
  base::Result<std::vector<qe::Expression>, Error> parse();

  // ===== State =====
  guard::ParseLimits limits;
  bool allow_trailing_commas = false;
  DialectType dialect = DialectType::Generic;
  // The dialect as a set of one: a test against a set of dialects, asked at nearly every step,
  // is then one AND with no shift.
  DialectSet dialect_bit;
  std::vector<ParserToken> tokens;
  // tokens.size(), kept beside the list (set_tokens): the cursor tests compare against it at
  // nearly every step, and the size from the list's two ends cost a subtraction and a shift
  // each time.
  std::size_t token_count = 0;
  // Replaces the token list, its count with it.
  void set_tokens(std::vector<ParserToken> list) {
    tokens = std::move(list);
    token_count = tokens.size();
  }
  // Comments one operator level leaves for another (or the select list) to attach.
  std::vector<std::string> pending_comments;
  std::optional<guard::TokenScan> token_scan;
  std::size_t position = 0;
  // The first `>` of the `>>` at `position` has been consumed (closing nested type brackets).
  bool split_half = false;
  tokens::SharedSource source;  // null over re-tokenised text
  bool limits_checked = false;
  // Recursions that add a tree level, counted by NestingStep (nesting.h).
  std::size_t nesting_depth = 0;
  // The lowest frame address at which the readers still recurse: the end of the stack of the
  // thread that made the parser (and runs it) with the room to fail and unwind; 0 when the end
  // is unknown. Found once per parser, so that the test at every level (check_stack_room) is
  // one comparison.
  std::uintptr_t stack_floor = 0;

  // ===== Cursor =====
  struct Mark {
    std::size_t position = 0;
    bool split_half = false;
  };
  Mark save() const { return {position, split_half}; }
  void restore(Mark m) {
    position = m.position;
    split_half = m.split_half;
  }
  bool at_end() const { return position >= token_count; }
  bool is(DialectType d) const { return dialect == d; }
  bool is(DialectSet s) const { return s.intersects(dialect_bit); }

  // The current token; the last token at the end of the input. (Forced inline: the compiler
  // kept it out of line in the large readers, where it runs a few times per token.)
  [[gnu::always_inline]] const ParserToken& peek() const {
    if (position < token_count) return tokens[position];
    return last_token();
  }
  std::string_view peek_text() const { return peek().text(); }
  // The token `offset` places after the current one; null past the end.
  const ParserToken* peek_at(std::size_t offset) const {
    std::size_t i = position + offset;
    return i < token_count ? &tokens[i] : nullptr;
  }
  // True when a token is current and has kind `t` (a half-consumed `>>` counts as Gt).
  // (The token tests are defined here: every reader calls them several times per token.)
  [[gnu::always_inline]] bool check(TokenType t) const {
    if (at_end()) return false;
    if (split_half) return t == TokenType::Gt;
    return tokens[position].token_type == t;
  }
  // True when the token after the current one exists and has kind `t`.
  bool check_next(TokenType t) const {
    const ParserToken* next = peek_at(1);
    return next != nullptr && next->token_type == t;
  }
  bool match(TokenType t) {
    if (!check(t)) return false;
    skip();
    return true;
  }
  // The current token, moving on (not at the end).
  TakenToken advance();
  // Moves on one token without copying it.
  void skip() {
    if (at_end()) return;
    split_half = false;
    ++position;
  }
  // The token before the cursor; the last token at the end of the input.
  const ParserToken& previous() const {
    if (position == 0 || position >= token_count) return last_token();
    return tokens[position - 1];
  }
  // The last token; stops the process on an empty list, which no reader is ever given.
  const ParserToken& last_token() const;
  const std::vector<std::string>& previous_comments() const {
    if (position == 0) return tokens::kNoTexts;
    return previous().trailing_comments;
  }
  // The current token when it has kind `t`, consumed; else the expectation error.
  TakenToken expect(TokenType t);
  // The cold halves of advance() and expect(): a split `>>`, the end of the input, the error.
  [[gnu::noinline]] TakenToken advance_rare();
  [[gnu::noinline, gnu::cold]] TakenToken expect_rare(TokenType t);
  // `>` closing a type parameter list, taking `>>` one half at a time.
  bool check_closing_angle() const;
  bool match_closing_angle();

  static bool is_keyword_type(TokenType t);
  bool check_keyword() const;
  bool check_nonreserved_keyword() const;

  // ===== Word matching =====
  bool check_word(std::string_view word) const;
  bool match_word(std::string_view word);
  bool check_identifier_word(std::string_view word) const;
  bool match_identifier_word(std::string_view word);
  bool check_next_identifier_word(std::string_view word) const;
  // One token against alternatives (match_text_seq elsewhere).
  bool match_any_word(std::initializer_list<std::string_view> words);
  // Two or three consecutive words, all or nothing.
  bool match_words(std::initializer_list<std::string_view> words);
  bool check_dash_word() const;
  std::string advance_text();

  // ===== Errors =====
  Error error_at(const ParserToken& token, std::string message) const;
  Error error_at_current(std::string message) const;
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_at(const ParserToken& token, std::string message) const;
  [[noreturn]] static void fail_with(Error error);

  // ===== Nesting (nesting.h) =====
  void enter_nesting();
  void leave_nesting() { --nesting_depth; }

  // ===== Names =====
  std::string expect_identifier_text();
  std::int64_t expect_number();
  std::string expect_identifier_or_keyword_text();
  std::string expect_identifier_or_nonreserved_text();
  qe::Identifier expect_plain_identifier();
  qe::Identifier expect_identifier_or_keyword();
  qe::Identifier expect_identifier_or_nonreserved();
  qe::Identifier expect_alias_identifier();
  // A FROM item's column alias: a name, or in DuckDB a string.
  std::string expect_column_alias_text();
  qe::Identifier parse_digit_leading_identifier();
  std::optional<qe::Expression> parse_clickhouse_query_parameter();
  std::vector<qe::Identifier> parse_dotted_name();
  qe::Identifier parse_dashed_name_part();
  // parse_dashed_name_part in MySQL and BigQuery: a digit-led or dashed name spans tokens.
  [[gnu::noinline]] qe::Identifier parse_joined_name_part();
  std::optional<qe::Expression> parse_string_as_identifier();
  std::vector<std::string> parse_privilege_columns();
  qe::TableRef parse_object_name();
  qe::Expression parse_object_name_expression();

  // ===== Token-range text =====
  // SQL text of tokens [start, end) with a writer's spacing and keyword case.
  static std::string tokens_range_to_sql(const std::vector<ParserToken>& list, std::size_t start,
                                         std::size_t end);
  // Text of tokens [start, end) laid out as in the source (error contexts, parameter types).
  std::string tokens_text(std::size_t start, std::size_t end) const;
  // Source text from the start of token `first` to the end of token `last` (inclusive).
  std::string source_text(std::size_t first, std::size_t last) const;

  // ===== Statements =====
  qe::Expression parse_statement();
  qe::Expression dispatch_statement();
  std::string requoted_text(const ParserToken& t) const;
  qe::Expression parse_command();
  qe::Expression parse_command_from(std::size_t start);
  qe::Expression parse_command_to_semicolon();
  qe::Expression parse_as_command();
  qe::Expression parse_raw_command_text();
  qe::Expression parse_call_or_remove_command(bool call);
  qe::Expression parse_using_command();
  qe::Expression parse_declare_block_command();
  bool is_declare_block() const;
  qe::Expression command_of_stretch(std::size_t first, bool trim);
  qe::Expression parse_expression_statement();
  qe::Expression parse_undrop();
  qe::Expression parse_hinted_statement();
  qe::Expression parse_parenthesised_statement();
  bool query_follows_parens() const;
  qe::Expression parse_statement_alias(qe::Expression e, std::vector<std::string> leading);
  static qe::Expression annotated(qe::Expression e, std::vector<std::string> comments);
  // ClickHouse scripts: failures on syntax the parser does not cover keep the statement as text.
  std::optional<qe::Expression> clickhouse_command_fallback(std::size_t p0, const Error& error);
  void check_token_limits();
  // SETTINGS, FORMAT and PARALLEL WITH after a ClickHouse statement; true after PARALLEL WITH,
  // when the next statement follows with no separator.
  bool parse_clickhouse_tails();

  // ===== Functions =====
  qe::Expression parse_identifier_expression();
  std::optional<qe::Expression> parse_function();
  std::optional<qe::Expression> parse_function_call();
  std::vector<qe::Expression> parse_function_args_list();
  std::vector<qe::Expression> parse_function_arguments();
  std::vector<qe::Expression> parse_expressions_with_aliases();
  qe::Expression parse_method_call(qe::Expression receiver, qe::Identifier method,
                                   std::vector<qe::Expression> args) const;
  // A call by name after its `(`; `upper` is the name in upper case.
  qe::Expression parse_typed_function(std::string name, std::string_view upper, bool quoted);
  qe::Expression parse_named_call_forms(std::string name, std::string_view upper,
                                        std::string_view canonical, bool quoted);
  qe::Expression parse_generic_function_call(std::string name, bool quoted);
  qe::Expression parse_window_modifiers(qe::Expression call);
  std::optional<qe::Expression> parse_table_argument();
  void parse_clickhouse_call_settings();
  bool check_data_type_name() const;
  qe::Expression parse_function_argument();
  qe::Expression parse_clickhouse_implicit_alias(qe::Expression e);
  qe::Expression parse_clickhouse_as_alias(qe::Expression e);
  qe::Expression parse_clickhouse_argument_alias(qe::Expression e);
  std::optional<qe::Expression> parse_filter_clause();
  static qe::Expression build_aggregate_function(std::string name, std::vector<qe::Expression> args,
                                                 bool distinct, std::optional<qe::Expression> filter);
  static qe::Expression build_plain_function(std::string name, std::vector<qe::Expression> args);
  qe::Expression parse_argument_with_alias();
  // The star modifier lists (EXCEPT/EXCLUDE, REPLACE, RENAME) after a consumed `*`
  // (parse_replace_function elsewhere).
  qe::Star parse_star_modifiers(std::optional<qe::Identifier> qualifier,
                                std::vector<std::string> comments);
  // The star node with its modifiers.
  qe::Expression parse_replace_function(std::optional<qe::Identifier> qualifier,
                                        std::vector<std::string> comments);
  std::string read_star_name();
  void skip_strict_word();
  // After IF outside call syntax; nothing when no IF form is here (the caller restores).
  std::optional<qe::Expression> parse_if();
  std::optional<qe::Expression> parse_object_id_idiom();
  // Trimmed text from token `from` to the start (or end) of token `to`.
  std::string range_text(std::size_t from, std::size_t to, bool to_start) const;
  // The identifier-led primary: columns, calls, qualified stars, method calls, lambdas.
  qe::Expression parse_identifier_expression_steps();
  // Whether the word here is a plain column to every reader between parse_unary and the column
  // branch of parse_identifier_expression_steps: no call, dot, arrow, typed literal, type
  // constructor, introducer, niladic function or one of the few words those readers try.
  bool plain_column_here() const;
  // The column branch of parse_identifier_expression_steps: the column of the word here.
  qe::Expression take_plain_column();
  // `name . name` here, the second not followed by `(`: the qualified column of the two names.
  qe::Expression take_qualified_column();
  // Whether the words here are `name . name` that every reader between parse_unary and
  // take_qualified_column passes on to it: the first an identifier, a quoted name or a word
  // none of them tries, and no call, string or further dot after the second.
  // (The test for the dot is in line: most operands that are no plain column are calls.)
  bool qualified_column_here() const {
    return position + 1 < token_count && tokens[position + 1].token_type == TokenType::Dot &&
           qualified_column_after_dot();
  }
  bool qualified_column_after_dot() const;
  qe::Expression parse_qualified_forms(qe::Identifier first);
  qe::Expression parse_clickhouse_star_tail(qe::Expression star);

  // ===== Typed functions and special call forms =====
#include "quilm_sql/parser/function_members.inc"
#include "quilm_sql/parser/call_form_members.inc"

  // ===== Expressions, predicates, primaries, postfix operators, data types =====
#include "quilm_sql/parser/expression_members.inc"

  // ===== Queries =====
#include "quilm_sql/parser/query_members.inc"

  // ===== Statements other than queries (statements/) =====
  // Shared readers of the definition and data statements: option lists, ON CLUSTER, token text.
#include "quilm_sql/parser/statements/shared_members.inc"
  // INSERT, UPDATE, DELETE and their RETURNING / OUTPUT clauses.
#include "quilm_sql/parser/statements/dml_members.inc"
  // MERGE, COPY, PUT, LOAD DATA, EXPORT DATA, TRUNCATE.
#include "quilm_sql/parser/statements/load_members.inc"
  // CREATE TABLE: head, columns, constraints, properties, partitions.
#include "quilm_sql/parser/statements/create_table_members.inc"
  // CREATE / DROP / REPLACE prologue, ALTER, DROP and the CREATEs other than TABLE.
#include "quilm_sql/parser/statements/definition_members.inc"
  // Session, access, transaction, procedural and administration statements.
#include "quilm_sql/parser/statements/session_members.inc"
};

// The values of one VALUES row (DEFAULT allowed), up to its closing parenthesis (values.cpp).
qe::Tuple parse_values_row(Parser& p);

// A plain name at the cursor (an identifier, a word or a quoted name) copied straight into a
// new record's field, its text and whether it was quoted, as names.cpp's take_identifier reads
// it; false, with nothing read, for any other token. Aliases and CTE names are nearly all plain,
// and handing the name up through their readers cost more than the copy.
inline bool take_plain_name(Parser& p, qe::Identifier& to) {
  if (p.at_end() || p.split_half) return false;
  const ParserToken& t = p.tokens[p.position];
  if (t.token_type != TokenType::Identifier && t.token_type != TokenType::Var &&
      t.token_type != TokenType::QuotedIdentifier)
    return false;
  set_text(to.name, t.text());
  to.quoted = t.token_type == TokenType::QuotedIdentifier;
  p.skip();
  return true;
}

}  // namespace quilm_sql::parser
