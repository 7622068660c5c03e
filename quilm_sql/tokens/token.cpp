#include "quilm_sql/tokens/token.h"

#include <cstdio>
#include <cstdlib>

namespace quilm_sql::tokens {

namespace {

bool is_char_boundary(const std::string& s, std::size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

[[noreturn]] void invalid_range(std::size_t start, std::size_t end, std::size_t size) {
  std::fprintf(stderr, "internal error: token text range %zu..%zu invalid for source of %zu bytes\n",
               start, end, size);
  std::abort();
}

}  // namespace

ParserTokenText ParserTokenText::from_source(SharedSource source, std::size_t start,
                                             std::size_t end) {
  if (!source || start > end || end > source->size() || !is_char_boundary(*source, start) ||
      !is_char_boundary(*source, end))
    invalid_range(start, end, source ? source->size() : 0);
  return ParserTokenText(Source{std::move(source), start, end});
}

std::pair<std::optional<std::string>, std::string> parse_dollar_string_token(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {std::nullopt, std::string(text)};
  return {std::string(text.substr(0, nul)), std::string(text.substr(nul + 1))};
}

}  // namespace quilm_sql::tokens
