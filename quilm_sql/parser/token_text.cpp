// Texts rebuilt from tokens: the source-layout text of error contexts, the writer-spaced text
// of kept token ranges, source cuts, and the small list conversions the statement parsers share.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/utf8.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/render_tokens.h"

namespace quilm_sql::parser {

namespace {

// Span positions count characters in non-ASCII input. A parse cuts its source many times (an
// alias keyword per item), so the source's character offsets are kept once per source and
// thread, not worked out once per cut: the scan hands over those it made (remember_char_starts),
// other sources get theirs on first need. The weak reference identifies the source without
// keeping it alive; while it is not expired no other source can share its owner.
struct SourceOffsets {
  std::weak_ptr<const std::string> owner;
  bool ascii = true;
  // The byte offset of each character, then the size: in 32 bits when the source's size fits
  // them, else in `wide`.
  std::vector<std::uint32_t> starts;
  std::vector<std::size_t> wide;

  std::size_t last() const { return (wide.empty() ? starts.size() : wide.size()) - 1; }
  std::size_t start(std::size_t i) const { return wide.empty() ? starts[i] : wide[i]; }
};

thread_local SourceOffsets cached_offsets;

bool same_owner(const std::weak_ptr<const std::string>& owner,
                const tokens::SharedSource& source) {
  return !owner.expired() && !owner.owner_before(source) && !source.owner_before(owner);
}

const SourceOffsets& offsets_of(const tokens::SharedSource& source) {
  SourceOffsets& cached = cached_offsets;
  if (same_owner(cached.owner, source)) return cached;
  cached.owner = source;
  std::string_view s = *source;
  cached.ascii = base::is_ascii(s);
  cached.starts.clear();
  cached.wide.clear();
  if (!cached.ascii) {
    const bool narrow = s.size() < (std::size_t{1} << 32) - 1;
    auto add = [&](std::size_t at) {
      if (narrow)
        cached.starts.push_back(static_cast<std::uint32_t>(at));
      else
        cached.wide.push_back(at);
    };
    if (narrow) cached.starts.reserve(s.size() + 1);
    std::size_t i = 0;
    while (i < s.size()) {
      add(i);
      unsigned char c = static_cast<unsigned char>(s[i]);
      std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      i = std::min(i + n, s.size());
    }
    add(s.size());
  }
  return cached;
}

}  // namespace

void remember_ascii_source(const tokens::SharedSource& source) {
  if (!source) return;
  SourceOffsets& cached = cached_offsets;
  cached.owner = source;
  cached.ascii = true;
  cached.starts.clear();
  cached.wide.clear();
}

void remember_char_starts(const tokens::SharedSource& source, std::vector<std::uint32_t> starts) {
  // Only a table made of this source: its last entry is the source's size.
  if (!source || starts.empty() || starts.back() != source->size()) return;
  SourceOffsets& cached = cached_offsets;
  cached.owner = source;
  cached.ascii = false;
  cached.starts = std::move(starts);
  cached.wide.clear();
}

std::string source_substring(const tokens::SharedSource& source, std::size_t start,
                             std::size_t end) {
  if (!source) return {};
  std::string_view s = *source;
  const SourceOffsets& offsets = offsets_of(source);
  if (offsets.ascii) {
    if (start > end || end > s.size()) return {};
    return std::string(s.substr(start, end - start));
  }
  if (end <= start) return {};
  const std::size_t last = offsets.last();
  const std::size_t from = offsets.start(std::min(start, last));
  const std::size_t to = offsets.start(std::min(end, last));
  return std::string(s.substr(from, to - from));
}

std::string Parser::source_text(std::size_t first, std::size_t last) const {
  if (last < first || last >= tokens.size()) return {};
  return source_substring(source, tokens[first].span.start, tokens[last].span.end);
}

std::string Parser::tokens_text(std::size_t start, std::size_t end) const {
  return render_tokens({tokens, start, end}, TokenTextPolicy::SourceLayout);
}

std::string Parser::tokens_range_to_sql(const std::vector<ParserToken>& list, std::size_t start,
                                        std::size_t end) {
  return render_tokens({list, start, end}, TokenTextPolicy::Writer);
}

void retain_nonblank_strings(std::vector<std::string>& texts) {
  std::erase_if(texts, [](const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  });
}

std::vector<qe::Expression> identifiers_to_expressions(std::vector<qe::Identifier> ids) {
  std::vector<qe::Expression> out;
  out.reserve(ids.size());
  for (auto& id : ids) out.push_back(qe::Expression::make(qe::Kind::Identifier, std::move(id)));
  return out;
}

std::vector<qe::Expression> identifiers_to_column_expressions(std::vector<qe::Identifier> ids) {
  std::vector<qe::Expression> out;
  out.reserve(ids.size());
  for (auto& id : ids) {
    qe::Column c;
    c.name = std::move(id);
    out.push_back(qe::Expression::make(qe::Kind::Column, std::move(c)));
  }
  return out;
}

std::vector<qe::Expression> strings_to_column_expressions(std::vector<std::string> names) {
  std::vector<qe::Expression> out;
  out.reserve(names.size());
  for (auto& n : names) out.push_back(qe::Expression::column(std::move(n)));
  return out;
}

std::vector<ParserToken> tokens_to_parser_tokens(std::vector<Token> list) {
  std::vector<ParserToken> out;
  out.reserve(list.size());
  for (auto& t : list)
    out.push_back(ParserToken{t.token_type, tokens::ParserTokenText::owned(std::move(t.text)),
                              t.span, std::move(t.comments), std::move(t.trailing_comments)});
  return out;
}

std::vector<std::string> expressions_to_strings(const std::vector<qe::Expression>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(qe::debug_text(e));
  return out;
}

}  // namespace quilm_sql::parser
