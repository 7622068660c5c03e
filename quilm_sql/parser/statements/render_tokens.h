// The one renderer of token ranges as text. Statement readers keep the forms the tree does not
// model as text rebuilt from their tokens; each such place names one policy here, so the
// spacing and quoting rules live in one table and each is tested once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quilm_sql/tokens/token.h"

namespace quilm_sql::parser {

// How the tokens of a range are joined. Under every policy a `String` token comes back in
// single quotes with each inner single quote doubled: a text rebuilt from tokens must read back
// as the same SQL, so no policy writes a string value without its escape.
enum class TokenTextPolicy : std::uint8_t {
  // A SQL writer's spacing: nothing after `(` or `.`; nothing before `)`, `,` or `.` (one space
  // after a comma); a space before `(` only after a clause keyword (or HASH, RANGE, INCLUDE,
  // CLUSTERED, NONCLUSTERED, PAD_INDEX, FILLFACTOR), so a call keeps its name and list
  // together; one space elsewhere. Keyword tokens in upper case, other texts as written.
  Writer,
  // The source's layout: a token on a later line than the one before starts a new line,
  // indented to its column; a token apart from the one before on the same line gets one space;
  // touching tokens none. Texts as written.
  SourceLayout,
  // One space between every two tokens; texts as written.
  SingleSpaces,
};

// Tokens [start, end) of a token list.
struct TokenRange {
  const std::vector<tokens::ParserToken>& tokens;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The text of the range under the policy; empty for an empty range. A range outside the list
// is a caller's fault and stops the process.
std::string render_tokens(TokenRange range, TokenTextPolicy policy);

// A text in single quotes, each inner single quote doubled (the string rule of every policy).
void append_single_quoted(std::string& out, std::string_view text);

}  // namespace quilm_sql::parser
