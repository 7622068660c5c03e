// Reading typed records out of the untyped value: one small engine driven by a field table per
// record. A record is read from a mapping (keys in ascending byte order, unknown keys skipped) or,
// when a sequence stands in its place, by position in declaration order. Errors are located at
// the value they concern and carry the path from the document's top.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tovek_core/project/value.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::project::records {

inline constexpr std::string_view kMissingField = "missing field `{}`";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kInvalidLength = "invalid length {}, expected {}";
inline constexpr std::string_view kStructWithElements = "struct {} with {} elements";
inline constexpr std::string_view kFewerElements = "fewer elements in array";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";

// One step of the path from the document's top to a value; a chain of these lives on the stack
// and is only turned into text when an error is made.
struct PathSeg {
  const PathSeg* parent = nullptr;
  std::string_view key;  // empty for an index step
  size_t index = 0;
};

std::string render_path(const PathSeg* seg);

YamlError make_error(std::string message, const PathSeg* path, const Value& at);
YamlError invalid_type(const Value& v, std::string_view expected, const PathSeg* path);

template <class T>
using Read = base::Result<T, YamlError>;

Read<std::string> read_text(const Value& v, const PathSeg* path);
Read<std::optional<std::string>> read_opt_text(const Value& v, const PathSeg* path);
Read<std::vector<std::string>> read_text_list(const Value& v, const PathSeg* path);

template <class T, class F>
Read<std::vector<T>> read_list(const Value& v, const PathSeg* path, F&& read_item) {
  if (!v.is_sequence()) return base::err(invalid_type(v, kExpectSequence, path));
  std::vector<T> out;
  out.reserve(v.as_sequence().size());
  size_t i = 0;
  for (const Value& item : v.as_sequence()) {
    PathSeg seg{path, {}, i++};
    auto r = read_item(item, &seg);
    if (!r) return base::err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

template <class R>
struct Field {
  std::string_view key;
  std::string_view alias;  // a second key for the same field ("data_tests" for "tests")
  bool required = false;
  std::function<base::Result<void, YamlError>(R&, const Value&, const PathSeg*)> read;
};

template <class R>
struct RecordSpec {
  std::string_view name;  // "SchemaFile": the expectation is "struct SchemaFile"
  std::vector<Field<R>> fields;
  std::string expectation() const { return fmt::format("struct {}", name); }
};

template <class R>
Read<R> read_record(const Value& v, const RecordSpec<R>& spec, const PathSeg* path) {
  R rec{};
  const auto& fields = spec.fields;
  if (v.is_mapping()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, item] : v.as_mapping()) {
      size_t f = 0;
      while (f < fields.size() && fields[f].key != key &&
             (fields[f].alias.empty() || fields[f].alias != key)) {
        ++f;
      }
      if (f == fields.size()) continue;
      PathSeg seg{path, fields[f].key, 0};
      if (seen[f]) {
        return base::err(
            make_error(fmt::format(fmt::runtime(kDuplicateField), fields[f].key), &seg, item));
      }
      seen[f] = true;
      auto r = fields[f].read(rec, item, &seg);
      if (!r) return base::err(std::move(r).error());
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      if (!seen[f] && fields[f].required) {
        return base::err(
            make_error(fmt::format(fmt::runtime(kMissingField), fields[f].key), path, v));
      }
    }
    return rec;
  }
  if (v.is_sequence()) {
    const auto& items = v.as_sequence();
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f < items.size()) {
        PathSeg seg{path, fields[f].key, 0};
        auto r = fields[f].read(rec, items[f], &seg);
        if (!r) return base::err(std::move(r).error());
      } else if (fields[f].required) {
        return base::err(make_error(
            fmt::format(fmt::runtime(kInvalidLength), items.size(),
                        fmt::format(fmt::runtime(kStructWithElements), spec.name, fields.size())),
            path, v));
      }
    }
    if (items.size() > fields.size()) {
      return base::err(make_error(
          fmt::format(fmt::runtime(kInvalidLength), items.size(), kFewerElements), path, v));
    }
    return rec;
  }
  return base::err(invalid_type(v, spec.expectation(), path));
}

// Field builders over a record member.

// A field whose value `read` turns into the member's type.
template <class R, class T, class Read>
Field<R> read_member_field(std::string_view key, bool required, T R::*m, Read read) {
  return {key, {}, required,
          [m, read](R& r, const Value& v, const PathSeg* p) -> base::Result<void, YamlError> {
            auto t = read(v, p);
            if (!t) return base::err(std::move(t).error());
            r.*m = std::move(t).value();
            return {};
          }};
}

template <class R>
Field<R> text_field(std::string_view key, std::string R::*m) {
  return read_member_field(key, true, m, read_text);
}

template <class R>
Field<R> opt_text_field(std::string_view key, std::optional<std::string> R::*m) {
  return read_member_field(key, false, m, read_opt_text);
}

template <class R>
Field<R> text_list_field(std::string_view key, std::vector<std::string> R::*m) {
  return read_member_field(key, false, m, read_text_list);
}

template <class R>
Field<R> opt_value_field(std::string_view key, std::optional<Value> R::*m) {
  return {
      key, {}, false, [m](R& r, const Value& v, const PathSeg*) -> base::Result<void, YamlError> {
        if (v.is_null()) {
          r.*m = std::nullopt;
        } else {
          r.*m = v;
        }
        return {};
      }};
}

template <class R>
Field<R> value_field(std::string_view key, Value R::*m) {
  return {
      key, {}, true, [m](R& r, const Value& v, const PathSeg*) -> base::Result<void, YamlError> {
        r.*m = v;
        return {};
      }};
}

template <class R, class T>
Field<R> record_list_field(std::string_view key, std::vector<T> R::*m,
                           const RecordSpec<T>& (*spec)(), std::string_view alias = {}) {
  return {key, alias, false,
          [m, spec](R& r, const Value& v, const PathSeg* p) -> base::Result<void, YamlError> {
            auto t = read_list<T>(v, p, [spec](const Value& item, const PathSeg* ip) {
              return read_record<T>(item, spec(), ip);
            });
            if (!t) return base::err(std::move(t).error());
            r.*m = std::move(t).value();
            return {};
          }};
}

// The same field, given no value, leaves its member as it is, an empty list: dbt reads a list
// key with no value (`tests:`, `columns:`) as no entries.
template <class R>
Field<R> null_as_empty(Field<R> f) {
  f.read = [read = std::move(f.read)](R& r, const Value& v,
                                      const PathSeg* p) -> base::Result<void, YamlError> {
    if (v.is_null()) return {};
    return read(r, v, p);
  };
  return f;
}

template <class R, class T>
Field<R> opt_record_field(std::string_view key, std::optional<T> R::*m,
                          const RecordSpec<T>& (*spec)()) {
  return {key, {}, false,
          [m, spec](R& r, const Value& v, const PathSeg* p) -> base::Result<void, YamlError> {
            if (v.is_null()) {
              r.*m = std::nullopt;
              return {};
            }
            auto t = read_record<T>(v, spec(), p);
            if (!t) return base::err(std::move(t).error());
            r.*m = std::move(t).value();
            return {};
          }};
}

}  // namespace tovek_core::project::records
