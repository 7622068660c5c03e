// One change to the default tokenizer settings. Each dialect's settings are the defaults with
// a list of these applied in order (dialect_settings.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quilm_sql/tokens/tokenizer_config.h"

namespace quilm_sql::dialects {

struct SettingChange {
  enum class Op : std::uint8_t {
    AddIdentifierQuote,       // chars[0] closed by chars[1]
    RemoveIdentifierQuote,    // chars[0]
    ClearIdentifierQuotes,
    AddStringQuote,           // text closed by value
    RemoveStringQuote,        // text
    AppendEscapeChar,         // chars[0]
    SetEscapeChars,           // chars
    SetEscapeSequenceChars,   // chars
    SetKeyword,               // text to kind
    RemoveKeyword,            // text
    RemoveSingleChar,         // chars[0]
    AddCommentMarker,         // text, to the end of the line
    AddNumberSuffix,          // text to the type name value
    SetFlag,                  // flag = on
  };
  Op op{};
  std::u32string_view chars;
  std::string_view text;
  std::string_view value;
  tokens::TokenType kind = tokens::TokenType::Var;
  bool tokens::TokenizerConfig::*flag = nullptr;
  bool on = false;
};

using Flag = bool tokens::TokenizerConfig::*;

namespace change {
using Op = SettingChange::Op;
constexpr SettingChange add_identifier_quote(std::u32string_view open_close) {
  return {Op::AddIdentifierQuote, open_close};
}
constexpr SettingChange remove_identifier_quote(std::u32string_view c) {
  return {Op::RemoveIdentifierQuote, c};
}
constexpr SettingChange clear_identifier_quotes() { return {Op::ClearIdentifierQuotes}; }
constexpr SettingChange add_string_quote(std::string_view open, std::string_view close) {
  return {Op::AddStringQuote, {}, open, close};
}
constexpr SettingChange remove_string_quote(std::string_view open) {
  return {Op::RemoveStringQuote, {}, open};
}
constexpr SettingChange append_escape_char(std::u32string_view c) {
  return {Op::AppendEscapeChar, c};
}
constexpr SettingChange set_escape_chars(std::u32string_view c) { return {Op::SetEscapeChars, c}; }
constexpr SettingChange set_escape_sequence_chars(std::u32string_view c) {
  return {Op::SetEscapeSequenceChars, c};
}
constexpr SettingChange set_keyword(std::string_view word, tokens::TokenType kind) {
  return {Op::SetKeyword, {}, word, {}, kind};
}
constexpr SettingChange remove_keyword(std::string_view word) {
  return {Op::RemoveKeyword, {}, word};
}
constexpr SettingChange remove_single_char(std::u32string_view c) {
  return {Op::RemoveSingleChar, c};
}
constexpr SettingChange add_line_comment_marker(std::string_view marker) {
  return {Op::AddCommentMarker, {}, marker};
}
constexpr SettingChange add_number_suffix(std::string_view suffix, std::string_view type_name) {
  return {Op::AddNumberSuffix, {}, suffix, type_name};
}
constexpr SettingChange flag_on(Flag f) { return {Op::SetFlag, {}, {}, {}, {}, f, true}; }
constexpr SettingChange flag_off(Flag f) { return {Op::SetFlag, {}, {}, {}, {}, f, false}; }
}  // namespace change

void apply_changes(tokens::TokenizerConfig& config, std::span<const SettingChange> changes);

}  // namespace quilm_sql::dialects
