#include "tovek_core/extract/regex.h"

#include <algorithm>
#include <string>

#include "tovek_core/extract/patterns.h"

namespace tovek_core::extract {

namespace {

// The ref, source and config patterns are conceptually free-spacing patterns; RE2 has no
// free-spacing mode, so they are written here with the layout and comments taken out.
constexpr std::string_view kCommentPattern = R"re(\{#[\s\S]*?#\})re";
constexpr std::string_view kRawBlockPattern =
    R"re(\{%-?\s*raw\s*-?%\}[\s\S]*?\{%-?\s*endraw\s*-?%\})re";
constexpr std::string_view kJinjaBlockPattern = R"re(\{\{[\s\S]*?\}\}|\{%[\s\S]*?%\})re";
constexpr std::string_view kMaterializedPattern = R"re(materialized\s*=\s*['"]([^'"]+)['"])re";
constexpr std::string_view kTagsPattern = R"re(tags\s*=\s*\[([^\]]*)\])re";
// A single quoted text for the tags, which dbt reads as that one tag.
constexpr std::string_view kTagTextPattern = R"re(tags\s*=\s*['"]([^'"]+)['"])re";
constexpr std::string_view kQuotedTextPattern = R"re(['"]([^'"]+)['"])re";
// Groups: 1 package, 2 name, 3 version of ref('pkg', 'name'[, version=N]); 4 name, 5 version
// of ref('name', version=N); 6 name of ref('name'). `v` is accepted for `version`.
constexpr std::string_view kRefPattern =
    R"re(\bref\s*\(\s*(?:)re"
    R"re((?:['"]([^'"]+)['"]\s*,\s*['"]([^'"]+)['"]\s*(?:,\s*(?:version|v)\s*=\s*(-?\d+|'[^']*'|"[^"]*"))?))re"
    R"re(|(?:['"]([^'"]+)['"]\s*,\s*(?:version|v)\s*=\s*(-?\d+|'[^']*'|"[^"]*")))re"
    R"re(|['"]([^'"]+)['"])re"
    R"re()\s*\))re";
constexpr std::string_view kSourcePattern =
    R"re(\bsource\s*\(\s*['"]([^'"]+)['"]\s*,\s*['"]([^'"]+)['"]\s*\))re";
// Group 1: the arguments up to the first ")" that closes the {{ ... }} block.
constexpr std::string_view kConfigPattern = R"re(\{\{-?\s*config\s*\(([\s\S]*?)\)\s*-?\}\})re";

struct Patterns {
  std::unique_ptr<const RE2> comment = compile_fixed_pattern(kCommentPattern);
  std::unique_ptr<const RE2> raw_block = compile_fixed_pattern(kRawBlockPattern);
  std::unique_ptr<const RE2> jinja_block = compile_fixed_pattern(kJinjaBlockPattern);
  std::unique_ptr<const RE2> materialized = compile_fixed_pattern(kMaterializedPattern);
  std::unique_ptr<const RE2> tags = compile_fixed_pattern(kTagsPattern);
  std::unique_ptr<const RE2> tag_text = compile_fixed_pattern(kTagTextPattern);
  std::unique_ptr<const RE2> quoted_text = compile_fixed_pattern(kQuotedTextPattern);
  std::unique_ptr<const RE2> ref = compile_fixed_pattern(kRefPattern);
  std::unique_ptr<const RE2> source = compile_fixed_pattern(kSourcePattern);
  std::unique_ptr<const RE2> config = compile_fixed_pattern(kConfigPattern);
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::string_view view(const re2::StringPiece& s) { return {s.data(), s.size()}; }
bool took_part(const re2::StringPiece& s) { return s.data() != nullptr; }

// Calls `each(groups)` for every match of `re` in `text`, left to right, without overlap;
// groups[0] is the whole match.
template <std::size_t N, class F>
void for_each_match(const RE2& re, std::string_view text, F&& each) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[N];
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, N)) {
    each(groups);
    auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    std::size_t end = start + groups[0].size();
    pos = end > start ? end : end + 1;
  }
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string convert_version(std::string_view v) {
  while (!v.empty() && is_ascii_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_ascii_space(v.back())) v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return normalize_version(v);
}

// Comments and raw blocks removed: what the ref and source patterns look at.
std::string reference_text(std::string_view sql) {
  std::string text(sql);
  replace_all(text, *patterns().comment, "");
  replace_all(text, *patterns().raw_block, "");
  return text;
}

// Calls `each(groups)` for the matches of `re` inside the Jinja blocks of `text` that do not
// start within a quoted string of their block.
template <std::size_t N, class F>
void for_each_call_in_blocks(const RE2& re, std::string_view text, F&& each) {
  for_each_match<1>(*patterns().jinja_block, text, [&](const re2::StringPiece* block_match) {
    std::string_view block = view(block_match[0]);
    auto spans = quoted_spans(block);
    for_each_match<N>(re, block, [&](const re2::StringPiece* groups) {
      auto start = static_cast<std::size_t>(groups[0].data() - block.data());
      // The last span opening before the match is the only one that could contain it.
      auto it = std::lower_bound(spans.begin(), spans.end(), start,
                                 [](const auto& span, std::size_t s) { return span.first < s; });
      if (it != spans.begin() && start < std::prev(it)->second) return;
      each(groups);
    });
  });
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> quoted_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t i = 0;
  while (i < text.size()) {
    char q = text[i];
    if (q != '\'' && q != '"') {
      ++i;
      continue;
    }
    std::size_t start = i++;
    while (i < text.size() && text[i] != q) i += text[i] == '\\' ? 2 : 1;
    i = i < text.size() ? i + 1 : text.size();
    spans.emplace_back(start, i);
  }
  return spans;
}

JinjaExtraction extract_by_regex(std::string_view model_sql) {
  const Patterns& p = patterns();
  JinjaExtraction out;

  const std::string refs_text = reference_text(model_sql);
  for_each_call_in_blocks<7>(*p.ref, refs_text, [&](const re2::StringPiece* g) {
    RefCall r;
    if (took_part(g[1]) && took_part(g[2])) {
      r.package = std::string(view(g[1]));
      r.name = std::string(view(g[2]));
      if (took_part(g[3])) r.version = convert_version(view(g[3]));
    } else if (took_part(g[4])) {
      r.name = std::string(view(g[4]));
      r.version = convert_version(view(g[5]));
    } else {
      r.name = std::string(view(g[6]));
    }
    out.refs.push_back(std::move(r));
  });

  // The source pass reads the same reference text; it is built once for both.
  for_each_call_in_blocks<3>(*p.source, refs_text, [&](const re2::StringPiece* g) {
    out.sources.push_back(SourceCall{std::string(view(g[1])), std::string(view(g[2]))});
  });

  // Raw blocks stay in for the config: a {{ config() }} written inside one still counts.
  std::string config_text(model_sql);
  replace_all(config_text, *p.comment, "");
  re2::StringPiece config_args;
  if (RE2::PartialMatch(config_text, *p.config, &config_args)) {
    re2::StringPiece value;
    if (RE2::PartialMatch(config_args, *p.materialized, &value)) {
      out.config.materialized = std::string(view(value));
    }
    re2::StringPiece tag_list, tag;
    if (RE2::PartialMatch(config_args, *p.tags, &tag_list)) {
      for_each_match<2>(*p.quoted_text, view(tag_list), [&](const re2::StringPiece* g) {
        out.config.tags.emplace_back(view(g[1]));
      });
    } else if (RE2::PartialMatch(config_args, *p.tag_text, &tag)) {
      out.config.tags.emplace_back(view(tag));
    }
  }
  return out;
}

}  // namespace tovek_core::extract
