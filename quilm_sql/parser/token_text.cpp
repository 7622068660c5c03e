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
#include "quilm_sql/parser/token_sets.h"

namespace quilm_sql::parser {

namespace {

void append_string_literal(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

[[noreturn]] void bad_range() {
  std::fputs("token range outside the token list\n", stderr);
  std::abort();
}

// Span positions count characters in non-ASCII input. A parse cuts its source many times (an
// alias keyword per item), so the source's character offsets are worked out once per source
// and thread, not once per cut. The weak reference identifies the source without keeping it
// alive; while it is not expired no other source can share its owner.
struct SourceOffsets {
  std::weak_ptr<const std::string> owner;
  bool ascii = true;
  std::vector<std::size_t> starts;  // byte offset of each character, then the size
};

const SourceOffsets& offsets_of(const tokens::SharedSource& source) {
  thread_local SourceOffsets cached;
  if (!cached.owner.expired() && !cached.owner.owner_before(source) &&
      !source.owner_before(cached.owner))
    return cached;
  cached.owner = source;
  std::string_view s = *source;
  cached.ascii = base::is_ascii(s);
  cached.starts.clear();
  if (!cached.ascii) {
    std::size_t i = 0;
    while (i < s.size()) {
      cached.starts.push_back(i);
      unsigned char c = static_cast<unsigned char>(s[i]);
      std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      i = std::min(i + n, s.size());
    }
    cached.starts.push_back(s.size());
  }
  return cached;
}

// Kinds before which an opening parenthesis is set off by a space: a clause keyword, not a
// function name.
bool spaced_before_paren(TokenType t) {
  switch (t) {
    case TokenType::Not: case TokenType::Table: case TokenType::Between: case TokenType::Case:
    case TokenType::Constraint: case TokenType::Create: case TokenType::Cross:
    case TokenType::Default: case TokenType::Delete: case TokenType::Else: case TokenType::End:
    case TokenType::Exists: case TokenType::ForeignKey: case TokenType::From:
    case TokenType::Full: case TokenType::Grant: case TokenType::Having: case TokenType::In:
    case TokenType::Index: case TokenType::Inner: case TokenType::Insert: case TokenType::Into:
    case TokenType::Join: case TokenType::Key: case TokenType::Left: case TokenType::Like:
    case TokenType::Null: case TokenType::On: case TokenType::Outer: case TokenType::Over:
    case TokenType::Partition: case TokenType::PrimaryKey: case TokenType::Replace:
    case TokenType::Revoke: case TokenType::References: case TokenType::Right:
    case TokenType::Select: case TokenType::Set: case TokenType::Then: case TokenType::Update:
    case TokenType::Using: case TokenType::Values: case TokenType::View: case TokenType::When:
    case TokenType::Where: case TokenType::Unique: case TokenType::If: case TokenType::Check:
      return true;
    default:
      return false;
  }
}

bool spaced_word_before_paren(std::string_view text) {
  for (std::string_view w : {"HASH", "RANGE", "INCLUDE", "CLUSTERED", "PAD_INDEX", "FILLFACTOR",
                             "NONCLUSTERED"})
    if (equals_ignore_case(text, w)) return true;
  return false;
}

}  // namespace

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
  const std::size_t last = offsets.starts.size() - 1;
  const std::size_t from = offsets.starts[std::min(start, last)];
  const std::size_t to = offsets.starts[std::min(end, last)];
  return std::string(s.substr(from, to - from));
}

std::string Parser::source_text(std::size_t first, std::size_t last) const {
  if (last < first || last >= tokens.size()) return {};
  return source_substring(source, tokens[first].span.start, tokens[last].span.end);
}

std::string Parser::tokens_text(std::size_t start, std::size_t end) const {
  if (start > end || end > tokens.size()) bad_range();
  std::string out;
  for (std::size_t i = start; i < end; ++i) {
    const ParserToken& t = tokens[i];
    if (i > start) {
      const ParserToken& prev = tokens[i - 1];
      if (t.span.line > prev.span.line) {
        out += '\n';
        std::size_t length = t.text().size() + (t.token_type == TokenType::String ? 2 : 0);
        std::size_t d = t.span.column > length ? t.span.column - length : 0;
        if (d >= 2) out.append(d - 1, ' ');
      } else if (!out.empty() && t.span.start > prev.span.end) {
        out += ' ';
      }
    }
    if (t.token_type == TokenType::String)
      append_string_literal(out, t.text());
    else
      out += t.text();
  }
  return out;
}

std::string Parser::tokens_range_to_sql(const std::vector<ParserToken>& list, std::size_t start,
                                        std::size_t end) {
  if (start > end || end > list.size()) bad_range();
  std::string out;
  for (std::size_t i = start; i < end; ++i) {
    const ParserToken& t = list[i];
    if (i > start) {
      TokenType prev = list[i - 1].token_type;
      TokenType cur = t.token_type;
      bool space = true;
      if (prev == TokenType::LParen || prev == TokenType::Dot) {
        space = false;
      } else if (cur == TokenType::RParen || cur == TokenType::Comma || cur == TokenType::Dot) {
        space = prev == TokenType::Comma;
      } else if (cur == TokenType::LParen) {
        space = prev == TokenType::Comma || spaced_before_paren(prev) ||
                spaced_word_before_paren(list[i - 1].text());
      }
      if (space) out += ' ';
    }
    if (t.token_type == TokenType::String)
      append_string_literal(out, t.text());
    else if (is_keyword_kind(t.token_type))
      out += ascii_upper(t.text());
    else
      out += t.text();
  }
  return out;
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
