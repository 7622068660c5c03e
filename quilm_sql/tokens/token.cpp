#include "quilm_sql/tokens/token.h"

#include <cstdio>
#include <cstdlib>

namespace quilm_sql::tokens {

void ParserTokenText::invalid_range(std::size_t start, std::size_t end, std::size_t size) {
  std::fprintf(stderr, "internal error: token text range %zu..%zu invalid for source of %zu bytes\n",
               start, end, size);
  std::abort();
}

ParserTokenText ParserTokenText::from_source(const SharedSource& source, std::size_t start,
                                             std::size_t end) {
  if (!source) invalid_range(start, end, 0);
  return from_source(*source, start, end);
}

ParserTokenText ParserTokenText::owned(std::string text) {
  ParserTokenText t;
  const auto* block = new const std::string(std::move(text));
  t.ref_ = reinterpret_cast<std::uintptr_t>(block) | kOwned;
  t.view_ = *block;
  return t;
}

// An owned text's address leaves kOwned clear.
static_assert(alignof(std::string) > 1);

void ParserTokenText::release() noexcept {
  delete reinterpret_cast<const std::string*>(ref_ & ~kOwned);
  ref_ = 0;
}

std::optional<ParserTokenText::Source> ParserTokenText::source() const {
  if (!is_source()) return std::nullopt;
  const auto* text = reinterpret_cast<const std::string*>(ref_);
  auto start = static_cast<std::size_t>(view_.data() - text->data());
  // An aliasing pointer with no owner: it names the source without counting a reference.
  return Source{SharedSource(SharedSource(), text), start, start + view_.size()};
}

void ParserTokenText::assign_copy(const ParserTokenText& other) {
  // The text is copied before the old one goes: `other` may view a text this one owns.
  std::uintptr_t copy = 0;
  std::string_view view;
  if (!other.view_.empty()) {
    const auto* block = new const std::string(other.view_);
    copy = reinterpret_cast<std::uintptr_t>(block) | kOwned;
    view = *block;
  }
  if (ref_ & kOwned) release();
  ref_ = copy;
  view_ = view;
}

std::pair<std::optional<std::string>, std::string> parse_dollar_string_token(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {std::nullopt, std::string(text)};
  return {std::string(text.substr(0, nul)), std::string(text.substr(nul + 1))};
}

}  // namespace quilm_sql::tokens
