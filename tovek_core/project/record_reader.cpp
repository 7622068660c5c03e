/*
 * Reads the simple values the record tables are built from (a text, an optional text, a list of
 * texts) and makes the errors for values of another shape. An error's path is rendered from the
 * chain of PathSeg steps only when the error is made, so successful reads build no path text.
 */
#include "tovek_core/project/record_reader.h"

#include <vector>

namespace tovek_core::project::records {

std::string render_path(const PathSeg* seg) {
  std::vector<const PathSeg*> chain;
  for (; seg != nullptr; seg = seg->parent) chain.push_back(seg);
  std::string out;
  // The chain starts at the innermost step, so it is walked backwards: the steps "models", index 0
  // and "name" give "models[0].name".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const PathSeg* s = *it;
    if (s->key.empty()) {
      out += fmt::format("[{}]", s->index);
    } else {
      if (!out.empty()) out += '.';
      out += s->key;
    }
  }
  return out;
}

YamlError make_error(std::string message, const PathSeg* path, const Value& at) {
  Position p = at.position();
  return YamlError{std::move(message), render_path(path), p.line, p.column};
}

YamlError invalid_type(const Value& v, std::string_view expected, const PathSeg* path) {
  return make_error(fmt::format(fmt::runtime(kInvalidType), describe_unexpected(v), expected), path,
                    v);
}

Read<std::string> read_text(const Value& v, const PathSeg* path) {
  if (const std::string* s = v.text_if()) return *s;
  return base::err(invalid_type(v, kExpectString, path));
}

Read<std::optional<std::string>> read_opt_text(const Value& v, const PathSeg* path) {
  // Null gives none, while an empty text stays a text.
  if (v.is_null()) return std::optional<std::string>();
  if (const std::string* s = v.text_if()) return std::optional<std::string>(*s);
  return base::err(invalid_type(v, kExpectString, path));
}

Read<std::vector<std::string>> read_text_list(const Value& v, const PathSeg* path) {
  return read_list<std::string>(v, path, [](const Value& item, const PathSeg* p) {
    return read_text(item, p);
  });
}

}  // namespace tovek_core::project::records
