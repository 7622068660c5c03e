// The tokenizer: one SQL text to a list of tokens under one dialect's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/tokenizer_config.h"

namespace quilm_sql::tokens {

namespace lexer {
struct Tables;
}

// The message of the InvalidInput error for text that is not UTF-8; filled with the byte
// offset of the first bad byte.
inline constexpr std::string_view kInvalidUtf8Text = "SQL text is not valid UTF-8 (byte offset {})";

// The token texts are ranges of `source`, which the list holds for them.
struct ParserTokens {
  std::vector<ParserToken> tokens;
  SharedSource source;
  guard::TokenScan scan;
  // For a source with non-ASCII characters, where positions count characters: the byte offset
  // of each character, then the source's size (empty for ASCII text, or a source too long for
  // 32-bit offsets). Worked out by the scan anyway; the parser cuts its source texts with it.
  std::vector<std::uint32_t> char_starts;
};

// Hands an emptied parser token list back for the next tokenization on this thread, which then
// fills it instead of asking the heap for a block of its own: a list is 64 bytes a token, nearly a
// megabyte for a 50 KB text. A thread keeps one list of at most a few megabytes, the largest
// given back; anything else is freed here.
void recycle_parser_tokens(std::vector<ParserToken>&& list) noexcept;

class Tokenizer {
 public:
  // Prepares the lookup tables the scanner derives from the settings; handles copied from this
  // one share them. Building them costs a few microseconds, so keep a handle (the dialect's
  // own, Dialect::tokenizer()) rather than making one per piece of text.
  explicit Tokenizer(std::shared_ptr<const TokenizerConfig> config);

  const std::shared_ptr<const TokenizerConfig>& config() const { return config_; }

  // Tokens with owned texts; records no statistics. For pieces of text the parser reads again.
  base::Result<std::vector<Token>, Error> tokenize(std::string_view text) const;

  // Tokens for the parse entry, with the guard's statistics. On all-ASCII input most token
  // texts are ranges of `source`; the result holds it for them.
  base::Result<ParserTokens, Error> tokenize_for_parser(const SharedSource& source) const;

 private:
  std::shared_ptr<const TokenizerConfig> config_;
  std::shared_ptr<const lexer::Tables> tables_;
};

}  // namespace quilm_sql::tokens
