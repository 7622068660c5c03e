/*
 * Merges extraction results, brings version texts to one spelling and renders records as debug
 * text. Merging picks between a direct search and a set of text keys by list length, and both must
 * agree on which records are equal. The debug functions build on each other: the text of an
 * extraction is put together from those of its records, and the stream printers only forward to
 * them.
 */
#include "tovek_core/extract/records.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <unordered_set>

namespace tovek_core::extract {

namespace {

// An unambiguous text form of a record, for membership tests only.
void key_part(std::string& out, const std::optional<std::string>& s) {
  // The length prefix keeps neighbouring fields apart: "ab", "c" gives S2:abS1:c while "a", "bc"
  // gives S1:aS2:bc. An absent value is N, distinct from the empty text S0:.
  if (!s) {
    out += 'N';
    return;
  }
  out += 'S';
  out += std::to_string(s->size());
  out += ':';
  out += *s;
}
// Must cover each field that operator== compares, or short and long lists would merge differently.
// A ref to orders with version 2 and no package becomes NS6:ordersS1:2.
std::string record_key(const RefCall& r) {
  std::string k;
  key_part(k, r.package);
  key_part(k, r.name);
  key_part(k, r.version);
  return k;
}
std::string record_key(const SourceCall& s) {
  std::string k;
  key_part(k, s.source_name);
  key_part(k, s.table_name);
  return k;
}

// Lists this short are searched directly; longer ones (a generated model with thousands of
// calls) go through a set so that merging stays linear.
constexpr std::size_t kLinearMergeLimit = 64;

// Keeps the order of both lists. Items already in `into` are never compared with each other.
template <class T>
void append_new(std::vector<T>& into, std::vector<T>&& from) {
  if (from.empty()) return;
  // The combined size decides: 64 records in total are still searched directly, 65 go through the
  // set.
  if (into.size() + from.size() <= kLinearMergeLimit) {
    for (T& item : from) {
      // The search includes items appended earlier in this loop, which is how repeats within
      // `from` are dropped.
      if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(std::move(item));
    }
    return;
  }
  std::unordered_set<std::string> present;
  present.reserve(into.size() + from.size());
  for (const T& item : into) present.insert(record_key(item));
  for (T& item : from) {
    // The key is built before the item is moved from; a moved-from record would no longer yield
    // its key.
    if (present.insert(record_key(item)).second) into.push_back(std::move(item));
  }
}

// Debug form of a text: double-quoted, with quote, backslash and control characters escaped.
void quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test below.
    // As unsigned they reach the last branch and UTF-8 text is copied unchanged.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\u{";
          if (u >= 0x10) out += kHex[u >> 4];
          out += kHex[u & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Keeps an absent value (None) distinguishable from an empty one (Some("")).
void optional_text(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  quoted(out, *v);
  out += ')';
}

template <class T, class F>
void list(std::string& out, const std::vector<T>& items, F&& each) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    each(items[i]);
  }
  out += ']';
}

}  // namespace

void merge_into(JinjaExtraction& a, JinjaExtraction&& b) {
  append_new(a.refs, std::move(b.refs));
  append_new(a.sources, std::move(b.sources));
  // Presence is what counts, so an empty text already held by `a` still wins over the value of
  // `b`.
  if (!a.config.materialized) a.config.materialized = std::move(b.config.materialized);
  if (a.config.tags.empty()) a.config.tags = std::move(b.config.tags);
}

std::string normalize_version(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Only one sign is stripped, so "+-3" fails here and is kept, as are "1.0" and "12a".
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::string(text);
  }
  // Parse the magnitude unsigned so that the most negative value is still in range.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // A digit string too large for 64 unsigned bits ends here and stays text.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::string(text);
  constexpr std::uint64_t kMaxPositive = 9223372036854775807ULL;
  // The negative range reaches one further: -9223372036854775808 is converted, while the same
  // digits without the minus are kept as text.
  if (negative ? magnitude > kMaxPositive + 1 : magnitude > kMaxPositive) return std::string(text);
  // Checked before the sign is written, so "-0" and "-000" lose their minus.
  if (magnitude == 0) return "0";
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude);
  return out;
}

std::string debug_text(const RefCall& r) {
  std::string out = "RefCall { package: ";
  optional_text(out, r.package);
  out += ", name: ";
  quoted(out, r.name);
  out += ", version: ";
  optional_text(out, r.version);
  out += " }";
  return out;
}

std::string debug_text(const SourceCall& s) {
  std::string out = "SourceCall { source_name: ";
  quoted(out, s.source_name);
  out += ", table_name: ";
  quoted(out, s.table_name);
  out += " }";
  return out;
}

std::string debug_text(const SqlConfig& c) {
  std::string out = "SqlConfig { materialized: ";
  optional_text(out, c.materialized);
  out += ", tags: ";
  list(out, c.tags, [&](const std::string& t) { quoted(out, t); });
  out += " }";
  return out;
}

std::string debug_text(const JinjaExtraction& e) {
  std::string out = "JinjaExtraction { refs: ";
  list(out, e.refs, [&](const RefCall& r) { out += debug_text(r); });
  out += ", sources: ";
  list(out, e.sources, [&](const SourceCall& s) { out += debug_text(s); });
  out += ", config: ";
  out += debug_text(e.config);
  out += " }";
  return out;
}

// GoogleTest finds these by argument-dependent lookup, so they have to stay in the namespace of
// the record types.
void PrintTo(const RefCall& r, std::ostream* os) { *os << debug_text(r); }
void PrintTo(const SourceCall& s, std::ostream* os) { *os << debug_text(s); }
void PrintTo(const SqlConfig& c, std::ostream* os) { *os << debug_text(c); }
void PrintTo(const JinjaExtraction& e, std::ostream* os) { *os << debug_text(e); }

}  // namespace tovek_core::extract
