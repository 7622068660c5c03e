#include "tovek_core/project/yaml.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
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
constexpr std::string_view kUnterminatedQuote = "found unexpected end of stream while scanning a quoted scalar";

constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kMergeKey = "<<";

Position to_position(const YAML::Mark& m) {
  if (m.is_null() || m.line < 0) return {};
  return Position{m.line + 1, m.column + 1};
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

// The YAML 1.2 core schema's reading of a plain scalar.
Value resolve_plain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value();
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
      return Value(s);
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
      return Value(s);
    }
  }
  if (is_core_float(v)) {
    if (auto f = float_value(v)) return std::move(*f);
    return Value(s);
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
  return Value(s);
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
  YAML::anchor_t anchor = YAML::NullAnchor;
  size_t nodes = 1;
  int depth = 1;  // levels of this container and below, known once it ends
  // Mapping state: the key waiting for its value.
  bool have_key = false;
  std::string key;
  bool key_is_merge = false;
  std::vector<Value> merges;
};

class ValueBuilder : public YAML::EventHandler {
 public:
  ValueBuilder(std::string_view text, std::string_view display_name, const YamlLimits& limits)
      : text_(text), display_name_(display_name), limits_(limits) {
    // The parser's offsets do not count a byte order mark.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }

  bool has_value() const { return done_; }
  Value take() { return std::move(result_); }

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (documents_++ > 0) stop(std::string(kMoreThanOneDocument), to_position(mark));
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Value v;
    v.set_position(to_position(mark));
    complete(std::move(v), anchor, std::string("null"), false, 1, 0, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) stop(std::string(kUnknownAnchor), to_position(mark));
    const AnchorEntry& e = it->second;
    alias_nodes_ += e.nodes;
    if (alias_nodes_ > limits_.max_alias_nodes) {
      stop(fmt::format(fmt::runtime(kAliasLimit), limits_.max_alias_nodes), to_position(mark));
    }
    if (static_cast<int>(stack_.size()) + e.depth > limits_.max_depth) {
      stop(fmt::format(fmt::runtime(kTooDeep), limits_.max_depth), to_position(mark));
    }
    bool as_key = expecting_key();
    if (as_key && !e.key_text) stop(std::string(kNonScalarKey), to_position(mark));
    Value copy = e.value;
    complete(std::move(copy), YAML::NullAnchor, e.key_text.value_or(std::string()), false,
             e.nodes, e.depth, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& text) override {
    // "?" marks a plain scalar, "!" a quoted one; an explicit !!str also forces text.
    bool plain = tag == "?";
    if (tag == "!") check_quote_closed(mark);
    Value v = (tag == "!" || tag == kTagStr) ? Value(text) : resolve_plain(text);
    v.set_position(to_position(mark));
    complete(std::move(v), anchor, text, plain && text == kMergeKey, 1, 0, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor, false);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor, true);
  }
  void OnMapEnd() override {
    Frame& f = stack_.back();
    // Keys written in the mapping win over merged ones; earlier merge sources win over later.
    Value::Mapping& m = f.value.as_mapping();
    for (Value& src : f.merges) {
      for (auto& [k, v] : src.as_mapping()) m.try_emplace(k, std::move(v));
    }
    f.merges.clear();
    close();
  }

 private:
  // The parser ends a quoted scalar that runs into the end of the text silently; that is a
  // truncated file, not a value.
  void check_quote_closed(const YAML::Mark& mark) const {
    if (mark.pos < 0 || static_cast<size_t>(mark.pos) >= text_.size()) return;
    size_t i = static_cast<size_t>(mark.pos);
    char quote = text_[i];
    if (quote != '\'' && quote != '"') return;
    for (++i; i < text_.size(); ++i) {
      char c = text_[i];
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        if (quote == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
          ++i;  // '' stands for one quote
        } else {
          return;
        }
      }
    }
    stop(std::string(kUnterminatedQuote), to_position(mark));
  }

  bool expecting_key() const {
    return !stack_.empty() && stack_.back().is_map && !stack_.back().have_key;
  }

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool is_map) {
    if (expecting_key()) stop(std::string(kNonScalarKey), to_position(mark));
    if (static_cast<int>(stack_.size()) >= limits_.max_depth) {
      stop(fmt::format(fmt::runtime(kTooDeep), limits_.max_depth), to_position(mark));
    }
    Frame f;
    f.is_map = is_map;
    f.value = is_map ? Value(Value::Mapping{}) : Value(Value::Sequence{});
    f.value.set_position(to_position(mark));
    f.anchor = anchor;
    start_mark_.push_back(mark);
    stack_.push_back(std::move(f));
  }

  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    YAML::Mark mark = start_mark_.back();
    start_mark_.pop_back();
    complete(std::move(f.value), f.anchor, std::nullopt, false, f.nodes, f.depth, mark);
  }

  // A finished node: store it under its anchor, then hand it to the enclosing container.
  void complete(Value v, YAML::anchor_t anchor, std::optional<std::string> scalar_text,
                bool is_merge_key, size_t nodes, int depth, const YAML::Mark& mark) {
    if (anchor != YAML::NullAnchor) {
      anchors_[anchor] = AnchorEntry{v, scalar_text, nodes, depth};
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
      parent.key = scalar_text.value_or(std::string());
      parent.key_is_merge = is_merge_key;
      return;
    }
    parent.have_key = false;
    if (parent.key_is_merge) {
      add_merge(parent, std::move(v), mark);
      return;
    }
    auto [it, inserted] = parent.value.as_mapping().insert_or_assign(parent.key, std::move(v));
    (void)it;
    if (!inserted && !warned_) {
      warned_ = true;
      warn(fmt::format(fmt::runtime(kDuplicateKeyWarning), parent.key, display_name_));
    }
  }

  void add_merge(Frame& parent, Value&& v, const YAML::Mark& mark) {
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

  std::string_view text_;
  std::string_view display_name_;
  const YamlLimits& limits_;
  std::vector<Frame> stack_;
  std::vector<YAML::Mark> start_mark_;
  std::unordered_map<YAML::anchor_t, AnchorEntry> anchors_;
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
                                                   const YamlLimits& limits) {
  if (text.size() > limits.max_input_bytes) {
    return base::err(YamlError{
        fmt::format(fmt::runtime(kInputTooLarge), text.size(), limits.max_input_bytes)});
  }
  Utf8Fault fault;
  if (find_invalid_utf8(text, &fault)) {
    return base::err(YamlError{std::string(kInvalidUtf8), {}, fault.line, fault.column});
  }

  std::istringstream in{std::string(text)};
  ValueBuilder builder(text, display_name, limits);
  try {
    YAML::Parser parser(in);
    while (parser.HandleNextDocument(builder)) {
    }
  } catch (const StopParse& s) {
    return base::err(s.error);
  } catch (const YAML::Exception& e) {
    Position p = to_position(e.mark);
    return base::err(YamlError{e.msg, {}, p.line, p.column});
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
