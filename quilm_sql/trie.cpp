/*
 * Decodes UTF-8 one character per call for the trie's insert and lookup, which must pass an index
 * below the text's size.
 */
#include "quilm_sql/trie.h"

namespace quilm_sql::trie::detail {

char32_t next_char(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // For len 3 the mask is 0x0F, so lead byte 0xE2 contributes 2.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so in E2 41 the 0x41 is still read as its own character.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += len;
  return c;
}

}  // namespace quilm_sql::trie::detail
