// Whole values: skipping one unread, and reading one into a Value; both iterative, so no input
// can overflow the stack.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/reader.h"
#include "json/reader_internal.h"

namespace json {

namespace {

Value number_value(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt: return Value(static_cast<unsigned long long>(n.u));
    case Number::Kind::Int: return Value(static_cast<long long>(n.i));
    case Number::Kind::Float: return Value(n.f);
  }
  return Value();
}

}  // namespace

bool Reader::skip_value_rest() {
  // The keys and most strings of a skipped value are short and plain: those end at the first stop
  // byte, without a call.
  auto skip_string = [this] {
    cur_ = reader_detail::scan_plain(cur_, end_);
    if (cur_ < end_ && *cur_ == '"') [[likely]] {
      ++cur_;
      return true;
    }
    return ignore_string();
  };
  // A literal is taken whole when all of it is there; parse_ident finds where one goes wrong.
  auto skip_word = [this](const char* word, size_t n) {
    if (static_cast<size_t>(end_ - cur_) >= n && std::memcmp(cur_, word, n) == 0) {
      cur_ += n;
      return true;
    }
    ++cur_;
    return parse_ident(word + 1, n - 1);
  };
  // The innermost open container is `frame` (0 before the value's own is opened); those around
  // it are on the stack, which grows only as containers nest, not with each of their elements.
  std::vector<char>& stack = skip_stack_;
  stack.clear();
  char frame = 0;
  for (;;) {
    int c = skip_ws();
    if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
    bool opened = false;
    switch (c) {
      case 'n': if (!skip_word("null", 4)) return false; break;
      case 't': if (!skip_word("true", 4)) return false; break;
      case 'f': if (!skip_word("false", 5)) return false; break;
      case '"': ++cur_; if (!skip_string()) return false; break;
      case '-': ++cur_; if (!ignore_number()) return false; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!ignore_number()) return false;
        break;
      case '[':
      case '{':
        ++cur_;
        if (frame != 0) stack.push_back(frame);
        frame = static_cast<char>(c);
        opened = true;
        break;
      default: return fail_peek(ErrorCode::ExpectedSomeValue);
    }
    if (frame == 0) return true;
    bool accept_comma = !opened;
    for (;;) {
      c = skip_ws();
      if (c == ',' && accept_comma) {
        ++cur_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++cur_;
        if (stack.empty()) return true;
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0)
        return fail_peek(frame == '[' ? ErrorCode::EofWhileParsingList : ErrorCode::EofWhileParsingObject);
      if (accept_comma)
        return fail_peek(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd : ErrorCode::ExpectedObjectCommaOrEnd);
      break;
    }
    if (frame == '{') {
      c = skip_ws();
      if (c != '"') return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::KeyMustBeAString);
      ++cur_;
      if (!skip_string()) return false;
      c = skip_ws();
      if (c != ':') return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
      ++cur_;
    }
  }
}

bool Reader::read_value(Value& out) {
  if (failed_) return false;
  // Open containers, innermost last. Large objects get a key index so repeated keys stay cheap.
  struct Frame {
    Value* v;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };
  constexpr size_t kIndexFrom = 16;
  std::vector<Frame> stack;
  Value* target = &out;
  for (;;) {
    const int c = skip_ws();
    if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
    switch (c) {
      case 'n': ++cur_; if (!parse_ident("ull", 3)) return false; *target = Value(); break;
      case 't': ++cur_; if (!parse_ident("rue", 3)) return false; *target = Value(true); break;
      case 'f': ++cur_; if (!parse_ident("alse", 4)) return false; *target = Value(false); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        Number n;
        const bool neg = c == '-';
        if (neg) ++cur_;
        if (!parse_number(neg, n)) return false;
        *target = number_value(n);
        break;
      }
      case '"': {
        ++cur_;
        std::string_view s;
        if (!parse_string(s)) return false;
        *target = Value(std::string(s));
        break;
      }
      case '[':
        if (!enter('[')) return false;
        *target = Value::array();
        stack.push_back({target, nullptr});
        break;
      case '{':
        if (!enter('{')) return false;
        *target = Value::object();
        stack.push_back({target, nullptr});
        break;
      default: return fail_peek(ErrorCode::ExpectedSomeValue);
    }
    // Find the place of the next value, closing finished containers.
    for (;;) {
      if (stack.empty()) return true;
      Frame& top = stack.back();
      if (top.v->is_array()) {
        if (next_element()) {
          Array& a = top.v->as_array();
          a.emplace_back();
          target = &a.back();
          break;
        }
      } else {
        std::string_view key;
        if (next_key(key)) {
          Object& o = top.v->as_object();
          // A repeated key keeps its first place and takes the last value.
          size_t found = o.size();
          if (top.index) {
            auto it = top.index->find(std::string(key));
            if (it != top.index->end()) found = it->second;
          } else {
            for (size_t i = 0; i < o.size(); ++i) {
              if (o[i].first == key) {
                found = i;
                break;
              }
            }
          }
          if (found < o.size()) {
            o[found].second = Value();
            target = &o[found].second;
          } else {
            o.emplace_back(std::string(key), Value());
            if (top.index) {
              top.index->emplace(o.back().first, o.size() - 1);
            } else if (o.size() >= kIndexFrom) {
              top.index = std::make_unique<std::unordered_map<std::string, size_t>>();
              for (size_t i = 0; i < o.size(); ++i) top.index->emplace(o[i].first, i);
            }
            target = &o.back().second;
          }
          break;
        }
      }
      if (failed_) return false;
      stack.pop_back();
    }
  }
}

base::Result<Value, Error> parse(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  Value v;
  if (!r.read_value(v) || !r.finish()) return base::err(r.take_error());
  return v;
}

}  // namespace json
