#include "tovek_core/extract/columns.h"

#include <optional>

#include "tovek_core/extract/patterns.h"
#include "tovek_core/extract/text_util.h"

namespace tovek_core::extract {

namespace {

constexpr std::string_view kCommentPattern = R"re(\{#[\s\S]*?#\})re";
constexpr std::string_view kBlockPattern = R"re(\{\{-?[\s\S]*?-?\}\}|\{%-?[\s\S]*?-?%\})re";

constexpr std::string_view kSelect = "SELECT";
constexpr std::string_view kDistinct = "DISTINCT";
constexpr std::string_view kFrom = "FROM";

struct Patterns {
  std::unique_ptr<const RE2> comment = compile_fixed_pattern(kCommentPattern);
  std::unique_ptr<const RE2> block = compile_fixed_pattern(kBlockPattern);
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Space, tab, line feed, form feed, carriage return.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The AS of an alias stands between these (no form feed).
bool is_alias_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the upper-case keyword `kw` stands as a whole word at `pos` of `text`.
bool word_at(std::string_view text, std::size_t pos, std::string_view kw) {
  if (pos + kw.size() > text.size()) return false;
  for (std::size_t i = 0; i < kw.size(); ++i) {
    if (ascii_upper(text[pos + i]) != kw[i]) return false;
  }
  if (pos > 0 && is_word_byte(text[pos - 1])) return false;
  std::size_t end = pos + kw.size();
  return end == text.size() || !is_word_byte(text[end]);
}

std::size_t skip_ascii_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_ascii_space(text[pos])) ++pos;
  return pos;
}

void step_depth(char c, int& depth) {
  if (c == '(') ++depth;
  else if (c == ')' && depth > 0) --depth;
}

// Start of the select list of the last SELECT outside parentheses, past a DISTINCT.
std::optional<std::size_t> select_list_start(std::string_view text) {
  std::optional<std::size_t> start;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    step_depth(c, depth);
    if (depth != 0 || (c != 'S' && c != 's') || !word_at(text, i, kSelect)) continue;
    std::size_t p = skip_ascii_space(text, i + kSelect.size());
    if (word_at(text, p, kDistinct)) p = skip_ascii_space(text, p + kDistinct.size());
    start = p;
  }
  return start;
}

// Offset of the first FROM outside parentheses.
std::optional<std::size_t> top_level_from(std::string_view list) {
  int depth = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    step_depth(c, depth);
    if (depth == 0 && (c == 'F' || c == 'f') && word_at(list, i, kFrom)) return i;
  }
  return std::nullopt;
}

// Items at commas outside parentheses; here a stray ")" may take the depth below zero, after
// which no comma cuts.
std::vector<std::string_view> split_items(std::string_view list) {
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t item_start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth == 0) {
      items.push_back(list.substr(item_start, i - item_start));
      item_start = i + 1;
    }
  }
  items.push_back(list.substr(item_start));
  return items;
}

std::string_view unquote(std::string_view s) { return trim_char(trim_char(s, '`'), '"'); }

bool starts_with_as(std::string_view s) {
  return s.size() > 2 && (s[0] == 'A' || s[0] == 'a') && (s[1] == 'S' || s[1] == 's');
}

// The alias after a parenthesised expression: "(a + b) as total", "(select ...) latest".
std::optional<std::string> parenthesised_item_name(std::string_view item) {
  std::size_t close = item.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_unicode(item.substr(close + 1));
  if (rest.empty()) return std::nullopt;
  if (starts_with_as(rest) && is_ascii_space(rest[2])) {
    rest = trim_unicode(rest.substr(2));
    if (rest.empty()) return std::nullopt;
  }
  // An alias of quotes alone gives an empty name, which is still a name.
  return std::string(unquote(trim_unicode(rest)));
}

std::optional<std::string> item_name(std::string_view raw_item) {
  std::string_view item = trim_unicode(raw_item);
  if (item.empty()) return std::nullopt;
  if (item.front() == '(') return parenthesised_item_name(item);

  // The last " AS " outside parentheses; one inside, as in a cast, is not an alias.
  std::optional<std::size_t> alias_start;
  int depth = 0;
  for (std::size_t i = 0; i < item.size(); ++i) {
    char c = item[i];
    step_depth(c, depth);
    if (depth == 0 && is_alias_space(c) && i + 3 < item.size() &&
        (item[i + 1] == 'A' || item[i + 1] == 'a') && (item[i + 2] == 'S' || item[i + 2] == 's') &&
        is_alias_space(item[i + 3])) {
      alias_start = i + 4;
    }
  }
  std::string_view name;
  if (alias_start) {
    name = unquote(trim_unicode(item.substr(*alias_start)));
  } else {
    std::string_view word = last_word(item);
    std::size_t dot = word.rfind('.');
    if (dot != std::string_view::npos) word = word.substr(dot + 1);
    name = unquote(trim_unicode(word));
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::vector<std::string> extract_select_columns(std::string_view sql) {
  std::string text(sql);
  replace_all(text, *patterns().comment, "");
  replace_all(text, *patterns().block, kJinjaMask);
  std::vector<std::string> names;
  if (text.empty()) return names;

  std::optional<std::size_t> start = select_list_start(text);
  if (!start || *start >= text.size()) return names;
  std::string_view after = std::string_view(text).substr(*start);
  std::optional<std::size_t> from = top_level_from(after);
  if (!from) return names;

  for (std::string_view item : split_items(after.substr(0, *from))) {
    if (auto name = item_name(item)) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace tovek_core::extract
