// The reader's cursor: where it stands and how it reports errors, looking ahead, and the
// containers (arrays, objects, records) that typed readers walk member by member.
#include "json/reader.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "json/reader_internal.h"

namespace json {

// The reader keeps pointers into the input instead of a copy, so the bytes must outlive it and
// every view it hands out.
Reader::Reader(std::string_view input, ReadOptions options)
    : begin_(input.data()), cur_(input.data()), end_(input.data() + input.size()), options_(options) {}

Reader Reader::resumed_in_object(std::string_view input, size_t offset, size_t depth, ReadOptions options) {
  Reader r(input, options);
  r.cur_ = r.begin_ + std::min(offset, input.size());
  r.depth_ = depth;
  // Zero marks each open container as past its first member, so next_key requires a comma or the
  // closing brace. With 1 it would take a key without a comma.
  r.first_.assign(depth, 0);
  return r;
}

void Reader::continue_after_object(size_t offset) {
  assert(!first_.empty() && "continue_after_object outside an object");
  cur_ = begin_ + std::min(offset, static_cast<size_t>(end_ - begin_));
  // The other reader consumed the brace, so only the frame is left to pop here.
  leave();
}

void Reader::continue_at(size_t offset) {
  assert(!first_.empty() && "continue_at outside an object");
  cur_ = begin_ + std::min(offset, static_cast<size_t>(end_ - begin_));
  // A member has been read by now, even if this reader had read none itself, so a comma must
  // precede the next one.
  first_.back() = 0;
}

void Reader::position_of(size_t off, uint64_t& line, uint64_t& column) const {
  const char* at = begin_ + std::min(off, static_cast<size_t>(end_ - begin_));
  size_t start_of_line = 0;
  line = 1;
  for (const char* p = begin_; p < at; ++p) {
    if (*p == '\n') {
      ++line;
      start_of_line = static_cast<size_t>(p - begin_) + 1;
    }
  }
  column = static_cast<size_t>(at - begin_) - start_of_line;
}

bool Reader::fail_at(size_t off, ErrorCode code, std::string message) {
  // The first error wins: a later failure, often a consequence of it, changes neither its text nor
  // its position.
  if (failed_) return false;
  failed_ = true;
  error_.code = code;
  error_.message = std::move(message);
  position_of(off, error_.line, error_.column);
  return false;
}

bool Reader::fail_here(ErrorCode code) { return fail_at(offset(), code, std::string(error_code_text(code))); }

bool Reader::fail_peek(ErrorCode code) {
  // Columns count the bytes before an offset, so adding one gives the 1-based column of the byte
  // at the cursor: in `[1 2]` the 2 is at offset 3, reported as column 4. At the end of the input
  // the offset stays there.
  return fail_at(std::min(offset() + 1, static_cast<size_t>(end_ - begin_)), code,
                 std::string(error_code_text(code)));
}

bool Reader::fail_data(std::string message) { return fail_at(offset(), ErrorCode::Data, std::move(message)); }

bool Reader::fail_missing_field(std::string_view field) { return fail_data(msg::missing_field(field)); }

bool Reader::fail_duplicate_field(std::string_view field) {
  // The cursor is already past the colon, so the position comes from key_end_, saved when the key
  // was read.
  return fail_at(key_end_, ErrorCode::Data, msg::duplicate_field(field));
}

bool Reader::fail_invalid_type(std::string_view expected) {
  if (failed_) return false;
  if (skip_ws() < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  return invalid_type_here(expected);
}

// Judges by one byte, so Bool or Null does not promise that the word is spelled right; the read
// that follows finds that out.
Peek Reader::peek() {
  if (failed_) return Peek::Other;
  switch (skip_ws()) {
    case -1: return Peek::End;
    case 'n': return Peek::Null;
    case 't':
    case 'f': return Peek::Bool;
    case '"': return Peek::String;
    case '[': return Peek::Array;
    case '{': return Peek::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Peek::Number;
    default: return Peek::Other;
  }
}

bool Reader::enter(char /*bracket*/) {
  // With max_depth 128, 127 containers can be open and the next is refused. The bracket is not yet
  // consumed, so the error points at it.
  if (options_.max_depth != 0 && depth_ + 1 >= options_.max_depth)
    return fail_peek(ErrorCode::RecursionLimitExceeded);
  ++depth_;
  ++cur_;
  first_.push_back(1);
  return true;
}

// Keeps depth_ and the size of first_ in step. It does not move the cursor: callers place it past
// the closing bracket themselves.
void Reader::leave() {
  --depth_;
  first_.pop_back();
}

bool Reader::begin_array(std::string_view expected) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '[') return invalid_type_here(expected);
  return enter('[');
}

bool Reader::next_element() {
  if (failed_) return false;
  int c = skip_ws();
  // Tested before the first-element flag so that `[]` ends at once. A bracket after a comma is met
  // further down, as a trailing comma.
  if (c == ']') {
    ++cur_;
    leave();
    return false;
  }
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingList);
  assert(!first_.empty() && "next_element outside an array");
  uint8_t& first = first_.back();
  if (first) {
    first = 0;
    return true;
  }
  if (c != ',') return fail_peek(ErrorCode::ExpectedListCommaOrEnd);
  ++cur_;
  c = skip_ws();
  if (c == ']') return fail_peek(ErrorCode::TrailingComma);
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  return true;
}

// Not to be called once next_element has returned false, since that call has already consumed the
// bracket and popped the frame.
bool Reader::end_array() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c == ']') {
    ++cur_;
    leave();
    return true;
  }
  if (c == ',') {
    ++cur_;
    return fail_peek(skip_ws() == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters);
  }
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingList : ErrorCode::ExpectedListCommaOrEnd);
}

bool Reader::begin_object(std::string_view expected) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '{') return invalid_type_here(expected);
  return enter('{');
}

bool Reader::next_key_rest(std::string_view& key) {
  if (failed_) return false;
  int c = skip_ws();
  if (c == '}') {
    ++cur_;
    leave();
    return false;
  }
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingObject);
  assert(!first_.empty() && "next_key outside an object");
  uint8_t& first = first_.back();
  // A comma is not consumed before the first member, so `{,` fails below with KeyMustBeAString.
  if (first) {
    first = 0;
  } else if (c == ',') {
    ++cur_;
    c = skip_ws();
  } else {
    return fail_peek(ErrorCode::ExpectedObjectCommaOrEnd);
  }
  if (c != '"') {
    if (c == '}') return fail_peek(ErrorCode::TrailingComma);
    return fail_peek(c < 0 ? ErrorCode::EofWhileParsingValue : ErrorCode::KeyMustBeAString);
  }
  ++cur_;
  // A key with escapes is a view of scratch_, which a later escaped string overwrites; copy it to
  // keep it beyond its value.
  if (!parse_string(key)) return false;
  c = skip_ws();
  key_end_ = offset();
  if (c == ':') {
    ++cur_;
    return true;
  }
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
}

bool Reader::end_object() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c == '}') {
    ++cur_;
    leave();
    return true;
  }
  if (c == ',') return fail_peek(ErrorCode::TrailingComma);
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedObjectCommaOrEnd);
}

bool Reader::begin_record(std::string_view expected, bool& is_array) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == '[') {
    is_array = true;
    return enter('[');
  }
  if (c == '{') {
    is_array = false;
    return enter('{');
  }
  return invalid_type_here(expected);
}

bool Reader::finish() {
  if (failed_) return false;
  if (skip_ws() >= 0) return fail_peek(ErrorCode::TrailingCharacters);
  return true;
}

std::string record_elements_expectation(const RecordSpec& spec) {
  // Counts all fields, even where min_elements lets a shorter array pass.
  const size_t n = spec.fields.size();
  return std::string(spec.expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace json
