// What the reading of one model's SQL yields: its ref() and source() calls and its own config()
// settings, and the rule by which two such results are combined.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovek_core::extract {

// One ref() call: ref('name'), ref('pkg', 'name'), optionally with version= or v=.
struct RefCall {
  std::optional<std::string> package;  // only in the two-argument form
  std::string name;
  std::optional<std::string> version;  // already normalised (normalize_version)
  friend bool operator==(const RefCall&, const RefCall&) = default;
};

// One source('source_name', 'table_name') call.
struct SourceCall {
  std::string source_name;
  std::string table_name;
  friend bool operator==(const SourceCall&, const SourceCall&) = default;
};

// The model's own config() settings.
struct SqlConfig {
  std::optional<std::string> materialized;
  std::vector<std::string> tags;  // in the order given
  friend bool operator==(const SqlConfig&, const SqlConfig&) = default;
};

// Everything extracted from one model. `refs` and `sources` keep the order in which the calls
// were recorded or found.
struct JinjaExtraction {
  std::vector<RefCall> refs;
  std::vector<SourceCall> sources;
  SqlConfig config;
  friend bool operator==(const JinjaExtraction&, const JinjaExtraction&) = default;
};

// Merges `b` into `a`: refs and sources of `b` that `a` does not hold yet are appended in `b`'s
// order (so duplicates inside `b` collapse as well; duplicates already inside `a` stay);
// `materialized` is `a`'s when present, else `b`'s; tags are `a`'s when non-empty, else all of
// `b`'s, never a mix.
void merge_into(JinjaExtraction& a, JinjaExtraction&& b);

// Canonical text of a model version: a decimal integer in signed 64-bit range, with an optional
// sign, becomes its plain decimal form ("007" -> "7", "+3" -> "3", "-0" -> "0"); "+" and "-"
// alone and every other text are kept as they are.
std::string normalize_version(std::string_view text);

// Debug text naming the record and its fields in declaration order, e.g.
// RefCall { package: None, name: "orders", version: Some("2") }
std::string debug_text(const RefCall& r);
std::string debug_text(const SourceCall& s);
std::string debug_text(const SqlConfig& c);
std::string debug_text(const JinjaExtraction& e);

// GoogleTest and friends print records through these.
void PrintTo(const RefCall& r, std::ostream* os);
void PrintTo(const SourceCall& s, std::ostream* os);
void PrintTo(const SqlConfig& c, std::ostream* os);
void PrintTo(const JinjaExtraction& e, std::ostream* os);

}  // namespace tovek_core::extract
