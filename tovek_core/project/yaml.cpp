#include "tovek_core/project/yaml.h"

#include <fmt/format.h>
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/utf8.h"
#include "tovek_core/diagnostics.h"

namespace tovek_core::project {

namespace {

constexpr std::string_view kInputTooLarge = "YAML input of {} bytes exceeds the limit of {} bytes";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in YAML input";
constexpr std::string_view kTooDeep = "recursion limit exceeded: nesting deeper than {} levels";
constexpr std::string_view kAliasLimit =
    "alias expansion limit exceeded: more than {} values produced by aliases";
constexpr std::string_view kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";
constexpr std::string_view kNonScalarKey = "mapping keys must be scalars";
constexpr std::string_view kBadMerge =
    "expected a mapping or a sequence of mappings as the value of a merge key `<<`";
constexpr std::string_view kUnknownAnchor = "unknown anchor";
constexpr std::string_view kOutOfMemory = "out of memory while reading YAML";

constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kMergeKey = "<<";

Position to_position(const yaml_mark_t& m) {
  return Position{static_cast<int>(m.line) + 1, static_cast<int>(m.column) + 1};
}

// Thrown from inside the event handler to stop the parser with our own located error.
struct StopParse {
  YamlError error;
};

[[noreturn]] void stop(std::string message, Position p) {
  throw StopParse{YamlError{std::move(message), {}, p.line, p.column}};
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) {
  return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (int_digits == 0 && !dot) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<Value> float_value(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as strtod would give them.
    bool negative = !s.empty() && s[0] == '-';
    bool huge = false;
    // An exponent part with a positive sign or none means overflow.
    auto e = s.find_first_of("eE");
    if (e == std::string_view::npos) {
      huge = true;
    } else {
      huge = e + 1 < s.size() && s[e + 1] != '-';
    }
    if (huge) return Value(negative ? std::string("-.inf") : std::string(".inf"));
    return Value(negative ? -0.0 : 0.0);
  }
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return Value(d);
}

bool is_null_text(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// The YAML 1.2 core schema's reading of a plain scalar.
Value resolve_plain(std::string_view s) {
  if (is_null_text(s)) return Value();
  if (s == "true" || s == "True" || s == "TRUE") return Value(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value(false);
  std::string_view v = s;
  char c0 = v[0];
  if (c0 == '0' && v.size() > 2 && (v[1] == 'o' || v[1] == 'x')) {
    bool hex = v[1] == 'x';
    std::string_view digits = v.substr(2);
    if (all_of(digits, hex ? is_hex : is_oct)) {
      uint64_t u = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u, hex ? 16 : 8);
      if (r.ec == std::errc()) return Value(u);
      // Too large for 64 bits: keep the written form.
      return Value(std::string(s));
    }
  }
  {
    std::string_view digits = v;
    bool negative = false;
    if (c0 == '+' || c0 == '-') {
      negative = c0 == '-';
      digits.remove_prefix(1);
    }
    if (all_of(digits, is_dec)) {
      if (!negative) {
        uint64_t u = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (r.ec == std::errc()) return Value(u);
      } else {
        int64_t i = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), i);
        if (r.ec == std::errc()) return Value(i);
      }
      // Beyond 64 bits an integer reads as a float.
      if (auto f = float_value(v)) return std::move(*f);
      return Value(std::string(s));
    }
  }
  if (is_core_float(v)) {
    if (auto f = float_value(v)) return std::move(*f);
    return Value(std::string(s));
  }
  std::string_view body = v;
  bool negative = false;
  if (c0 == '+' || c0 == '-') {
    negative = c0 == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return Value(std::string(negative ? "-.inf" : ".inf"));
  }
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return Value(std::string(".nan"));
  return Value(std::string(s));
}


struct AnchorEntry {
  Value value;
  std::optional<std::string> key_text;  // the scalar's text, when an alias of it is used as a key
  size_t nodes = 1;
  int depth = 0;  // container levels inside the value
};

struct Frame {
  bool is_map = false;
  Value value;
  std::string anchor;  // empty when the container has none
  yaml_mark_t mark{};
  size_t nodes = 1;
  int depth = 1;  // levels of this container and below, known once it ends
  // Mapping state: the key waiting for its value.
  bool have_key = false;
  std::string key;
  bool key_is_merge = false;
  std::vector<Value> merges;
};

std::string_view view(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// Builds the value from libyaml's events in the same pass that parses them.
class ValueBuilder {
 public:
  ValueBuilder(std::string_view display_name, const YamlLimits& limits,
               std::vector<std::string>* held_warnings)
      : display_name_(display_name), limits_(limits), held_warnings_(held_warnings) {}

  bool has_value() const { return done_; }
  Value take() { return std::move(result_); }

  void handle(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_DOCUMENT_START_EVENT:
        if (documents_++ > 0) stop(std::string(kMoreThanOneDocument), to_position(e.start_mark));
        break;
      case YAML_ALIAS_EVENT:
        on_alias(e);
        break;
      case YAML_SCALAR_EVENT:
        on_scalar(e);
        break;
      case YAML_SEQUENCE_START_EVENT:
        open(e.start_mark, view(e.data.sequence_start.anchor), false);
        break;
      case YAML_MAPPING_START_EVENT:
        open(e.start_mark, view(e.data.mapping_start.anchor), true);
        break;
      case YAML_SEQUENCE_END_EVENT:
        close();
        break;
      case YAML_MAPPING_END_EVENT: {
        Frame& f = stack_.back();
        // Keys written in the mapping win over merged ones; earlier merge sources over later.
        Value::Mapping& m = f.value.as_mapping();
        for (Value& src : f.merges) {
          for (auto& [k, v] : src.as_mapping()) m.try_emplace(k, std::move(v));
        }
        f.merges.clear();
        close();
        break;
      }
      default:
        break;
    }
  }

 private:
  void on_alias(const yaml_event_t& e) {
    Position at = to_position(e.start_mark);
    auto it = anchors_.find(std::string(view(e.data.alias.anchor)));
    if (it == anchors_.end()) stop(std::string(kUnknownAnchor), at);
    const AnchorEntry& a = it->second;
    alias_nodes_ += a.nodes;
    if (alias_nodes_ > limits_.max_alias_nodes) {
      stop(fmt::format(fmt::runtime(kAliasLimit), limits_.max_alias_nodes), at);
    }
    if (static_cast<int>(stack_.size()) + a.depth > limits_.max_depth) {
      stop(fmt::format(fmt::runtime(kTooDeep), limits_.max_depth), at);
    }
    if (expecting_key() && !a.key_text) stop(std::string(kNonScalarKey), at);
    Value copy = a.value;
    complete(std::move(copy), {}, a.key_text.value_or(std::string()), false, a.nodes, a.depth,
             e.start_mark);
  }

  void on_scalar(const yaml_event_t& e) {
    const auto& s = e.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = view(s.tag);
    bool plain = s.style == YAML_PLAIN_SCALAR_STYLE && s.tag == nullptr;
    // An untagged quoted or block scalar is text, and so is anything tagged `!` or `!!str`; a
    // scalar with another tag is typed as if it were plain.
    bool as_text = s.tag == nullptr ? !plain : (tag == "!" || tag == kTagStr);
    // A key is kept only as its text, so its value is built only when an anchor keeps it.
    Value v;
    if (!expecting_key() || s.anchor != nullptr) {
      v = as_text ? Value(std::string(text)) : resolve_plain(text);
      v.set_position(to_position(e.start_mark));
    }
    // The written text is kept only where it can become a key: here, or through an anchor.
    // A key that reads as null is the key "null", however it was written.
    std::optional<std::string> key_text;
    if (expecting_key() || s.anchor != nullptr) {
      key_text = plain && is_null_text(text) ? std::string("null") : std::string(text);
    }
    complete(std::move(v), view(s.anchor), std::move(key_text), plain && text == kMergeKey, 1, 0,
             e.start_mark);
  }

  bool expecting_key() const {
    return !stack_.empty() && stack_.back().is_map && !stack_.back().have_key;
  }

  void open(const yaml_mark_t& mark, std::string_view anchor, bool is_map) {
    if (expecting_key()) stop(std::string(kNonScalarKey), to_position(mark));
    if (static_cast<int>(stack_.size()) >= limits_.max_depth) {
      stop(fmt::format(fmt::runtime(kTooDeep), limits_.max_depth), to_position(mark));
    }
    Frame& f = stack_.emplace_back();
    f.is_map = is_map;
    f.value = is_map ? Value(Value::Mapping{}) : Value(Value::Sequence{});
    f.value.set_position(to_position(mark));
    f.anchor = std::string(anchor);
    f.mark = mark;
  }

  void close() {
    Frame& f = stack_.back();
    Value v = std::move(f.value);
    std::string anchor = std::move(f.anchor);
    const size_t nodes = f.nodes;
    const int depth = f.depth;
    const yaml_mark_t mark = f.mark;
    stack_.pop_back();
    complete(std::move(v), anchor, std::nullopt, false, nodes, depth, mark);
  }

  // A finished node: store it under its anchor, then hand it to the enclosing container.
  void complete(Value v, std::string_view anchor, std::optional<std::string> scalar_text,
                bool is_merge_key, size_t nodes, int depth, const yaml_mark_t& mark) {
    if (!anchor.empty()) {
      anchors_.insert_or_assign(std::string(anchor), AnchorEntry{v, scalar_text, nodes, depth});
    }
    if (stack_.empty()) {
      result_ = std::move(v);
      done_ = true;
      return;
    }
    Frame& parent = stack_.back();
    parent.nodes += nodes;
    parent.depth = std::max(parent.depth, depth + 1);
    if (!parent.is_map) {
      parent.value.as_sequence().push_back(std::move(v));
      return;
    }
    if (!parent.have_key) {
      // Keys are held as text: a scalar key keeps its written form.
      parent.have_key = true;
      parent.key = std::move(scalar_text).value_or(std::string());
      parent.key_is_merge = is_merge_key;
      return;
    }
    parent.have_key = false;
    if (parent.key_is_merge) {
      add_merge(parent, std::move(v), mark);
      return;
    }
    auto [it, inserted] =
        parent.value.as_mapping().insert_or_assign(std::move(parent.key), std::move(v));
    if (!inserted && !warned_) {
      warned_ = true;
      std::string message =
          fmt::format(fmt::runtime(kDuplicateKeyWarning), it->first, display_name_);
      if (held_warnings_ != nullptr) {
        held_warnings_->push_back(std::move(message));
      } else {
        warn(message);
      }
    }
  }

  void add_merge(Frame& parent, Value&& v, const yaml_mark_t& mark) {
    if (v.is_mapping()) {
      parent.merges.push_back(std::move(v));
      return;
    }
    if (v.is_sequence()) {
      for (const Value& item : v.as_sequence()) {
        if (!item.is_mapping()) stop(std::string(kBadMerge), to_position(mark));
      }
      for (Value& item : v.as_sequence()) parent.merges.push_back(std::move(item));
      return;
    }
    stop(std::string(kBadMerge), to_position(mark));
  }

  std::string_view display_name_;
  const YamlLimits& limits_;
  std::vector<std::string>* held_warnings_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, AnchorEntry> anchors_;
  size_t alias_nodes_ = 0;
  int documents_ = 0;
  bool warned_ = false;
  bool done_ = false;
  Value result_;
};
Position offset_position(std::string_view text, size_t offset) {
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count characters, so count the UTF-8 lead bytes before the fault.
  int column = 1;
  for (size_t i = line_start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return Position{line, column};
}

struct ParserScope {
  yaml_parser_t* parser;
  ~ParserScope() { yaml_parser_delete(parser); }
};

struct EventScope {
  yaml_event_t e{};
  ~EventScope() { yaml_event_delete(&e); }
};

// libyaml's fault as our located error: its problem, then the context it arose in ("did not find
// expected key while parsing a block mapping").
YamlError parser_error(const yaml_parser_t& p, std::string_view text) {
  if (p.error == YAML_MEMORY_ERROR) return YamlError{std::string(kOutOfMemory)};
  std::string message = p.problem != nullptr ? p.problem : "invalid YAML";
  if (p.context != nullptr) {
    message += ' ';
    message += p.context;
  }
  Position at;
  if (p.error == YAML_READER_ERROR) {
    // The reader knows only the byte offset of the character it refused.
    at = offset_position(text, std::min(p.problem_offset, text.size()));
  } else {
    at = to_position(p.problem_mark);
    // A fault found only at the end of the text (a quote or bracket never closed) is shown where
    // the unfinished construct began: the end of the file says nothing.
    // libyaml ends a last line without a line break as if it had one.
    Position end = offset_position(text, text.size());
    bool at_end = (at.line == end.line && at.column == end.column) ||
                  (end.column > 1 && at.line == end.line + 1 && at.column == 1);
    if (p.context != nullptr && at_end) {
      at = to_position(p.context_mark);
    }
  }
  return YamlError{std::move(message), {}, at.line, at.column};
}

}  // namespace

std::string YamlError::to_string() const {
  std::string out;
  if (!path.empty()) {
    out += path;
    out += ": ";
  }
  out += message;
  if (line > 0) out += fmt::format(" at line {} column {}", line, column);
  return out;
}

bool find_invalid_utf8(std::string_view text, Utf8Fault* fault) {
  const std::optional<std::size_t> at = base::find_invalid_utf8(text);
  if (!at) return false;
  if (fault != nullptr) {
    Position p = offset_position(text, *at);
    *fault = Utf8Fault{*at, p.line, p.column};
  }
  return true;
}

base::Result<Value, YamlError> parse_yaml_document(std::string_view text,
                                                   std::string_view display_name,
                                                   const YamlLimits& limits,
                                                   std::vector<std::string>* held_warnings) {
  if (text.size() > limits.max_input_bytes) {
    return base::err(YamlError{
        fmt::format(fmt::runtime(kInputTooLarge), text.size(), limits.max_input_bytes)});
  }
  Utf8Fault fault;
  if (find_invalid_utf8(text, &fault)) {
    return base::err(YamlError{std::string(kInvalidUtf8), {}, fault.line, fault.column});
  }

  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return base::err(YamlError{std::string(kOutOfMemory)});
  ParserScope parser_scope{&parser};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  ValueBuilder builder(display_name, limits, held_warnings);
  try {
    for (;;) {
      EventScope event;
      if (yaml_parser_parse(&parser, &event.e) == 0) return base::err(parser_error(parser, text));
      if (event.e.type == YAML_STREAM_END_EVENT) break;
      builder.handle(event.e);
    }
  } catch (const StopParse& s) {
    return base::err(s.error);
  }
  if (!builder.has_value()) return Value(Value::Mapping{});
  Value v = builder.take();
  if (v.is_null()) {
    Position p = v.position();
    v = Value(Value::Mapping{});
    v.set_position(p);
  }
  return v;
}

}  // namespace tovek_core::project
