// Fixed sets of token kinds the grammar tests by kind alone: the keyword set, the reserved
// keywords, the type tokens, the functions written without parentheses, and the tokens that
// begin a postfix step after an operand.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::parser {

bool is_keyword_kind(tokens::TokenType t);
// Keywords that never serve as names; ClickHouse reserves fewer.
bool is_reserved_keyword(tokens::TokenType t, bool clickhouse);
// Kinds that name a data type (TYPE_TOKENS).
bool is_type_token(tokens::TokenType t);
// CURRENT_DATE and the other functions that may be written without parentheses
// (NO_PAREN_FUNCTIONS).
bool is_no_paren_function(tokens::TokenType t);

// A set of token kinds as a table by kind, so that a test of the current token is one load.
using KindSet = std::array<bool, tokens::kTokenTypeCount>;
constexpr KindSet kind_set(std::initializer_list<tokens::TokenType> kinds) {
  KindSet t{};
  for (tokens::TokenType k : kinds) t[static_cast<std::size_t>(k)] = true;
  return t;
}

// The fourteen kinds whose text is content, never a word (is_string_like in parser_impl.h).
inline constexpr auto kStringLikeKinds = kind_set({
    tokens::TokenType::String, tokens::TokenType::DollarString,
    tokens::TokenType::TripleDoubleQuotedString, tokens::TokenType::TripleSingleQuotedString,
    tokens::TokenType::QuotedIdentifier, tokens::TokenType::BitString,
    tokens::TokenType::HexString, tokens::TokenType::ByteString, tokens::TokenType::NationalString,
    tokens::TokenType::EscapeString, tokens::TokenType::RawString,
    tokens::TokenType::HeredocString, tokens::TokenType::HeredocStringAlternative,
    tokens::TokenType::UnicodeString});

// The tokens that begin a step of Parser::parse_postfix_operators: `(+)` and Teradata's
// `(FORMAT`, `!`, a colon path, and the double-colon casts.
inline constexpr auto kPostfixStarts = kind_set({
    tokens::TokenType::LParen, tokens::TokenType::Exclamation, tokens::TokenType::Colon,
    tokens::TokenType::DColon, tokens::TokenType::DColonDollar, tokens::TokenType::DColonPercent,
    tokens::TokenType::DColonQMark});

// The tokens that begin a step of Parser::parse_json_path_ops (its switch, the double-colon
// casts and ClickHouse's `[]`).
inline constexpr auto kJsonPathStarts = kind_set({
    tokens::TokenType::ColonGt, tokens::TokenType::NColonGt, tokens::TokenType::QDColon,
    tokens::TokenType::DotColon, tokens::TokenType::Dot, tokens::TokenType::LBracket,
    tokens::TokenType::Collate, tokens::TokenType::Arrow, tokens::TokenType::DArrow,
    tokens::TokenType::HashArrow, tokens::TokenType::DHashArrow, tokens::TokenType::LParen,
    tokens::TokenType::Filter, tokens::TokenType::Over, tokens::TokenType::DColon,
    tokens::TokenType::DColonDollar, tokens::TokenType::DColonPercent,
    tokens::TokenType::DColonQMark});

// The tokens that most often end an operand (a list's comma, a call's parenthesis, the words
// of CASE, an alias, the clauses): parse_expression looks closer at an operand as the whole
// expression only before one of these, and none of them begins what may follow a call (a
// second argument list, a path step, WITHIN GROUP, FILTER, OVER ...).
inline constexpr auto kLoneOperandEnds = kind_set({
    tokens::TokenType::Comma, tokens::TokenType::RParen, tokens::TokenType::RBracket,
    tokens::TokenType::Then, tokens::TokenType::Else, tokens::TokenType::End,
    tokens::TokenType::When, tokens::TokenType::As, tokens::TokenType::From,
    tokens::TokenType::Semicolon, tokens::TokenType::Asc, tokens::TokenType::Desc,
    tokens::TokenType::Where, tokens::TokenType::Group, tokens::TokenType::Order,
    tokens::TokenType::Having, tokens::TokenType::Limit, tokens::TokenType::Union,
    tokens::TokenType::On, tokens::TokenType::Join, tokens::TokenType::Nulls});

// The tokens written in operator characters only, which may begin an operator of PostgreSQL's
// own making (postgres_operators.cpp); a word of such characters (`##`) is a `Var`. Kinds that
// are also words (LIKE) are told apart by their text there.
inline constexpr auto kPostgresOperatorStarts = kind_set({
    tokens::TokenType::Plus, tokens::TokenType::Dash, tokens::TokenType::Star,
    tokens::TokenType::Slash, tokens::TokenType::Percent, tokens::TokenType::Amp,
    tokens::TokenType::Pipe, tokens::TokenType::Caret, tokens::TokenType::Tilde,
    tokens::TokenType::Lt, tokens::TokenType::Gt, tokens::TokenType::Eq,
    tokens::TokenType::Exclamation, tokens::TokenType::DAt, tokens::TokenType::Hash,
    tokens::TokenType::Parameter, tokens::TokenType::Neq, tokens::TokenType::Lte,
    tokens::TokenType::Gte, tokens::TokenType::LtLt, tokens::TokenType::GtGt,
    tokens::TokenType::HashDash, tokens::TokenType::HashArrow, tokens::TokenType::DHashArrow,
    tokens::TokenType::AmpLt, tokens::TokenType::AmpGt, tokens::TokenType::DAmp,
    tokens::TokenType::DStar, tokens::TokenType::Arrow, tokens::TokenType::DArrow,
    tokens::TokenType::FArrow, tokens::TokenType::QMarkAmp, tokens::TokenType::QMarkPipe,
    tokens::TokenType::DQMark, tokens::TokenType::AtQMark, tokens::TokenType::AtAt,
    tokens::TokenType::CaretAt, tokens::TokenType::PipeSlash, tokens::TokenType::PipeGt,
    tokens::TokenType::DPipe, tokens::TokenType::DPipeSlash, tokens::TokenType::Adjacent,
    tokens::TokenType::NullsafeEq, tokens::TokenType::LrArrow, tokens::TokenType::LtAt,
    tokens::TokenType::AtGt, tokens::TokenType::Glob, tokens::TokenType::Like,
    tokens::TokenType::ILike, tokens::TokenType::NotLike, tokens::TokenType::NotILike,
    tokens::TokenType::NotRLike, tokens::TokenType::IRLike, tokens::TokenType::NotIRLike,
    tokens::TokenType::Var});

}  // namespace quilm_sql::parser
