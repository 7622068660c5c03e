/*
 * Builds the settings a dialect starts from. Four default tables are function-local statics, built
 * on the first call and handed out by const reference, so callers share one copy.
 * TokenizerConfig::defaults() copies them, with the keyword table, into a fresh config, so a
 * dialect can edit its own maps and leave the shared ones as they are.
 */
#include "quilm_sql/tokens/tokenizer_config.h"

#include <utility>

namespace quilm_sql::tokens {

namespace {

using T = TokenType;

constexpr std::pair<char32_t, TokenType> kSingleCharTokens[] = {
    {'(', T::LParen}, {')', T::RParen}, {'[', T::LBracket}, {']', T::RBracket},
    {'{', T::LBrace}, {'}', T::RBrace}, {',', T::Comma}, {'.', T::Dot},
    {';', T::Semicolon}, {'+', T::Plus}, {'-', T::Dash}, {'*', T::Star},
    {'/', T::Slash}, {'%', T::Percent}, {'&', T::Amp}, {'|', T::Pipe},
    {'^', T::Caret}, {'~', T::Tilde}, {'<', T::Lt}, {'>', T::Gt},
    {'=', T::Eq}, {'!', T::Exclamation}, {':', T::Colon}, {'@', T::DAt},
    {'#', T::Hash}, {'$', T::Dollar}, {'?', T::Parameter},
};

}  // namespace

const std::unordered_map<char32_t, TokenType>& default_single_char_tokens() {
  static const std::unordered_map<char32_t, TokenType> table(std::begin(kSingleCharTokens),
                                                            std::end(kSingleCharTokens));
  return table;
}

const TextMap<std::string>& default_string_quotes() {
  // A lone double quote is not listed here but among the identifier quotes, so by default "x" is a
  // name.
  static const TextMap<std::string> table{{"'", "'"}, {"\"\"\"", "\"\"\""}};
  return table;
}

const std::unordered_map<char32_t, char32_t>& default_identifier_quotes() {
  static const std::unordered_map<char32_t, char32_t> table{{'"', '"'}, {'`', '`'}};
  return table;
}

const TextMap<std::optional<std::string>>& default_comment_markers() {
  static const TextMap<std::optional<std::string>> table{{"--", std::nullopt}, {"/*", "*/"}};
  return table;
}

TokenizerConfig TokenizerConfig::defaults() {
  TokenizerConfig c;
  // With no backslash in this list, backslash escapes stay off; a quote is written by doubling it,
  // as in 'it''s'.
  c.escape_chars = {'\''};
  c.keywords = keyword_table();
  c.single_char_tokens = default_single_char_tokens();
  c.string_quotes = default_string_quotes();
  c.identifier_quotes = default_identifier_quotes();
  c.comment_markers = default_comment_markers();
  return c;
}

}  // namespace quilm_sql::tokens
