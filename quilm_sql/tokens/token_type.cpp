/*
 * Looks up a token kind's name in a table expanded from the enum's own list, so order matches.
 */
#include "quilm_sql/tokens/token_type.h"

#include <array>

namespace quilm_sql::tokens {

namespace {
constexpr std::array<std::string_view, kTokenTypeCount> kNames{{
#define QS_TOKEN(name) #name,
#include "quilm_sql/tokens/token_type.def"
#undef QS_TOKEN
}};
}  // namespace

std::string_view token_type_name(TokenType t) {
  auto i = static_cast<std::size_t>(t);
  // A number past Eof yields an empty name.
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

}  // namespace quilm_sql::tokens
