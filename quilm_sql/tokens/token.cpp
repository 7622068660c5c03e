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
  t.owned_ = std::make_unique<const std::string>(std::move(text));
  t.view_ = *t.owned_;
  return t;
}

std::optional<ParserTokenText::Source> ParserTokenText::source() const {
  if (source_ == nullptr) return std::nullopt;
  auto start = static_cast<std::size_t>(view_.data() - source_->data());
  // An aliasing pointer with no owner: it names the source without counting a reference.
  return Source{SharedSource(SharedSource(), source_), start, start + view_.size()};
}

void ParserTokenText::assign_copy(const ParserTokenText& other) {
  source_ = nullptr;
  if (other.view_.empty()) {
    owned_.reset();
    view_ = {};
    return;
  }
  owned_ = std::make_unique<const std::string>(other.view_);
  view_ = *owned_;
}

std::pair<std::optional<std::string>, std::string> parse_dollar_string_token(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {std::nullopt, std::string(text)};
  return {std::string(text.substr(0, nul)), std::string(text.substr(nul + 1))};
}

}  // namespace quilm_sql::tokens
