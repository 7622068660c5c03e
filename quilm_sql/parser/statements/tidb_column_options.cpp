// TiDB's AUTO_RANDOM attribute and the options it hides in executable comments (/*T! ... */).
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"
#include "quilm_sql/tokens/tokenizer.h"
#include "quilm_sql/tokens/unicode.h"

namespace quilm_sql::parser {

using namespace table_support;
using CT = qe::ConstraintType;
using CC = qe::ColumnConstraint;

// ===== TiDB AUTO_RANDOM and executable comments =====

qe::TiDBAutoRandom Parser::parse_auto_random_bits(bool executable_comment) {
  qe::TiDBAutoRandom bits;
  bits.executable_comment = executable_comment;
  // The parenthesised part is optional, and so is the second number: `(5, 54)` sets shard_bits to
  // 5 and range_bits to 54, `(5)` leaves range_bits unset, and without `(` both stay unset.
  if (match(TokenType::LParen)) {
    bits.shard_bits = expect_non_negative_integer(table_messages::kShardBits);
    if (match(TokenType::Comma))
      bits.range_bits = expect_non_negative_integer(table_messages::kRangeBits);
    expect(TokenType::RParen);
  }
  return bits;
}

std::unique_ptr<Parser> Parser::tokenize_embedded_text(const std::string& text) const {
  // Built once, on the first call, and shared by later calls. The default configuration is copied
  // and given the backtick as an identifier quote, so names quoted in the MySQL manner are read as
  // identifiers inside comment text.
  static const tokens::Tokenizer kEmbeddedTokenizer([] {
    auto config = std::make_shared<tokens::TokenizerConfig>(tokens::TokenizerConfig::defaults());
    config->identifier_quotes[U'`'] = U'`';
    return std::shared_ptr<const tokens::TokenizerConfig>(std::move(config));
  }());
  auto result = kEmbeddedTokenizer.tokenize(text);
  // The next statement takes the tokens out of the result, so it depends on fail_with not
  // returning.
  if (!result) fail_with(result.error());
  // The new parser has its own tokens and position, so reading the embedded text does not move
  // this parser. It always uses the TiDB dialect, whatever the outer one is, and keeps the same
  // limits.
  return std::make_unique<Parser>(tokens_to_parser_tokens(std::move(*result)), DialectType::TiDB,
                                  limits);
}

namespace {

// The text begins with `keyword` (ASCII case ignored) as a whole word: the text ends there or
// goes on with white space, "(" or "=".
bool starts_with_option_keyword(std::string_view text, std::string_view keyword) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f' || text.front() == '\v'))
    text.remove_prefix(1);
  // The length is tested first, so the comparison covers exactly as many characters as the keyword
  // has.
  if (text.size() < keyword.size() || !equals_ignore_case(text.substr(0, keyword.size()), keyword))
    return false;
  if (text.size() == keyword.size()) return true;
  // The character after the keyword decides whether the word ends there: `TTL = ...` matches TTL,
  // while `TTL_ENABLE` does not, because `_` continues the word.
  const char next = text[keyword.size()];
  return next == '\t' || next == '\n' || next == '\f' || next == '\r' || next == ' ' ||
         next == '(' || next == '=';
}

// Comments are valid UTF-8 and may hold Unicode white space (a no-break space) around the option.
std::string_view trim_white(std::string_view s) { return tokens::unicode::trim_white_space(s); }

// Moves the recognised options from a token's comments to `out` and keeps the others in their
// order. The list is replaced only when something was taken, so a token without such options keeps
// its comments untouched.
void extract_tidb_comment_options(tokens::TokenComments& comments, Parser::TidbOptionContext context,
                                  std::vector<std::string>& out) {
  if (comments.empty()) return;
  std::vector<std::string> kept;
  bool changed = false;
  for (const std::string& comment : comments) {
    if (std::optional<std::string> option = Parser::parse_tidb_comment_options(comment, context)) {
      out.push_back(std::move(*option));
      changed = true;
    } else {
      kept.push_back(comment);
    }
  }
  if (changed) comments = std::move(kept);
}

}  // namespace

std::optional<std::string> Parser::parse_tidb_comment_options(std::string_view comment,
                                                              TidbOptionContext context) {
  if (comment.size() < 4 || comment.substr(0, 2) != "/*" || comment.substr(comment.size() - 2) != "*/")
    return std::nullopt;
  std::string_view rest = trim_white(comment.substr(2, comment.size() - 4));
  // The marker is matched exactly, so a lower-case `t!` leaves the text an ordinary comment.
  if (rest.substr(0, 2) != "T!") return std::nullopt;
  rest = trim_white(rest.substr(2));
  // With a feature name in brackets, the name and the first word of the option must agree. `[ttl]
  // TTL = ...` is accepted for a table, `[ttl] PLACEMENT ...` is not.
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The bracket stands at index 0, so `close - 1` is the length of the name: in `[ttl]` close is
    // 4 and three characters are taken.
    const std::string_view feature = rest.substr(1, close - 1);
    const std::string_view option = trim_white(rest.substr(close + 1));
    bool accepted = false;
    if (context == TidbOptionContext::Column) {
      accepted = equals_ignore_case(feature, "auto_rand") &&
                 starts_with_option_keyword(option, "AUTO_RANDOM");
    } else if (equals_ignore_case(feature, "ttl")) {
      // REMOVE is accepted only when altering a table, since a table being created has no TTL to
      // remove.
      accepted = starts_with_option_keyword(option, "TTL") ||
                 (context == TidbOptionContext::Alter && starts_with_option_keyword(option, "REMOVE"));
    } else if (equals_ignore_case(feature, "placement")) {
      accepted = starts_with_option_keyword(option, "PLACEMENT");
    }
    if (!accepted) return std::nullopt;
    return std::string(option);
  }
  static constexpr std::string_view kTableWords[] = {"SHARD_ROW_ID_BITS", "PRE_SPLIT_REGIONS",
                                                     "AUTO_RANDOM_BASE"};
  static constexpr std::string_view kAlterWords[] = {"SHARD_ROW_ID_BITS", "AUTO_RANDOM_BASE",
                                                     "FORCE"};
  if (context == TidbOptionContext::Column) return std::nullopt;
  // Both lists must have the same number of entries. The conditional then yields a reference to an
  // array, which the range loop needs; with different lengths they would decay to pointers and the
  // loop would not compile.
  const auto& words = context == TidbOptionContext::Table ? kTableWords : kAlterWords;
  for (std::string_view w : words) {
    // Returns the whole trimmed text and not just the matched word, so further options in the same
    // comment stay with it.
    if (starts_with_option_keyword(rest, w)) return std::string(rest);
  }
  return std::nullopt;
}

std::vector<std::string> Parser::previous_tidb_comment_options(TidbOptionContext context) {
  std::vector<std::string> out;
  // A comment between two tokens may hang on the one before or the one after, so both are
  // searched, in source order. Options found are removed from the tokens, so a second call at the
  // same place does not return them again. The upper bound lets the last token be searched when
  // the position is at the end.
  if (position > 0 && position <= tokens.size())
    extract_tidb_comment_options(tokens[position - 1].trailing_comments, context, out);
  if (position < tokens.size()) extract_tidb_comment_options(tokens[position].comments, context, out);
  return out;
}

}  // namespace quilm_sql::parser
