// The default keyword table: upper-case SQL words to their token kinds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::tokens {

// Lets text-keyed maps be searched with a string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

using KeywordMap = TextMap<TokenType>;

// Builds a new copy of the table (240 entries).
KeywordMap build_keyword_table();
// The process-wide table, built once on first use and read-only afterwards.
const KeywordMap& keyword_table();

}  // namespace quilm_sql::tokens
