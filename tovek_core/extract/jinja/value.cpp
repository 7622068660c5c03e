/*
 * Builds the tagged values a template works with, tears them down without deep recursion, and
 * turns them into text and dictionary keys. A Value carries a kind, with scalars held inline and
 * larger payloads behind a shared pointer, so the kind must always match the payload stored.
 * Payload destructors hand their children to release_values, which drains them from one per-thread
 * list. Dictionaries pair an ordered entry vector with an index from key text to position, and
 * every change has to keep the two in step.
 */
#include "tovek_core/extract/jinja/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tovek_core/extract/jinja/interp_types.h"

namespace tovek_core::extract::jinja {

namespace {

// Containers can nest as deep as a template cares to build them ({% set x = [x] %} in a loop), so
// their payloads are released through one work list per thread instead of nested destructors.
thread_local std::vector<Value>* t_pending = nullptr;

// Lists the kinds whose payload destructors call release_values. A kind of that sort left out here
// would be destroyed in place by clear(), so a long chain of it would recurse once per level.
bool holds_values(const Value& v) {
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple:
    case Kind::Dict:
    case Kind::Namespace:
    case Kind::Method:
    case Kind::Loop:
    case Kind::Object:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Empties items with bounded stack depth. The outermost call on a thread owns the work list and
// drains it; calls made by destructors during that drain only append their children and return.
// For x = [[[1]]], each inner list is queued by the destructor of the list around it, so depth
// stays constant however long the chain.
void release_values(std::vector<Value>& items) {
  if (t_pending != nullptr) {
    for (Value& v : items) {
      if (holds_values(v)) t_pending->push_back(std::move(v));
    }
    items.clear();
    return;
  }
  std::vector<Value> pending;
  // Must be set before anything is destroyed, since a non-null pointer is what tells nested calls
  // to queue their values instead of starting a drain of their own.
  t_pending = &pending;
  for (Value& v : items) {
    if (holds_values(v)) pending.push_back(std::move(v));
  }
  items.clear();
  while (!pending.empty()) {
    // Moved out and popped first, so the payload dies at the closing brace, when no vector
    // operation is under way. Its destructor may push to pending and reallocate it.
    Value v = std::move(pending.back());
    pending.pop_back();
  }
  t_pending = nullptr;
}

namespace {

void release_pairs(std::vector<std::pair<std::string, Value>>& attrs) {
  std::vector<Value> vals;
  vals.reserve(attrs.size());
  for (auto& [k, v] : attrs) vals.push_back(std::move(v));
  attrs.clear();
  release_values(vals);
}

}  // namespace

ListData::~ListData() { release_values(items); }

// Keys are released along with values because a tuple key can itself nest deeply.
DictData::~DictData() {
  std::vector<Value> vals;
  vals.reserve(entries.size() * 2);
  for (auto& [k, v] : entries) {
    vals.push_back(std::move(k));
    vals.push_back(std::move(v));
  }
  entries.clear();
  release_values(vals);
}

ObjectData::~ObjectData() { release_pairs(attrs); }
NamespaceData::~NamespaceData() { release_pairs(attrs); }
MethodData::~MethodData() {
  std::vector<Value> vals;
  vals.push_back(std::move(receiver));
  release_values(vals);
}
LoopData::~LoopData() { release_values(items); }

// Returns the first keyword argument with this name, or null when it was not passed, which callers
// can tell apart from an argument passed as none. The pointer refers into keyword.
const Value* CallArgs::find(std::string_view name) const {
  for (const auto& [k, v] : keyword) {
    if (k == name) return &v;
  }
  return nullptr;
}

// The name of the missing variable goes in the string payload. An empty name leaves the pointer
// null, which undefined_name has to check before calling str().
Value Value::undefined(std::string_view name) {
  Value v;
  if (!name.empty()) v.p_ = std::make_shared<std::string>(name);
  return v;
}

const std::string& Value::undefined_name() const {
  static const std::string empty;
  return p_ ? str() : empty;
}

Value Value::none() {
  Value v;
  v.kind_ = Kind::None;
  return v;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.i_ = 0;
  v.b_ = b;
  return v;
}

Value Value::integer(int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.i_ = i;
  return v;
}

Value Value::number(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.f_ = d;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.p_ = std::make_shared<std::string>(std::move(s));
  return v;
}

Value Value::list(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  auto d = std::make_shared<ListData>();
  d->items = std::move(items);
  v.p_ = std::move(d);
  return v;
}

// Tuples share ListData with lists and differ only in kind, so list_data() serves both.
Value Value::tuple(std::vector<Value> items) {
  Value v = list(std::move(items));
  v.kind_ = Kind::Tuple;
  return v;
}

Value Value::dict() {
  Value v;
  v.kind_ = Kind::Dict;
  v.p_ = std::make_shared<DictData>();
  return v;
}

Value Value::object(std::string display, std::vector<std::pair<std::string, Value>> attrs) {
  Value v;
  v.kind_ = Kind::Object;
  auto d = std::make_shared<ObjectData>();
  d->display = std::move(display);
  d->attrs = std::move(attrs);
  v.p_ = std::move(d);
  return v;
}

Value Value::namespace_(std::vector<std::pair<std::string, Value>> attrs) {
  Value v;
  v.kind_ = Kind::Namespace;
  auto d = std::make_shared<NamespaceData>();
  d->attrs = std::move(attrs);
  v.p_ = std::move(d);
  return v;
}

Value Value::function(std::string name, Function fn) {
  Value v;
  v.kind_ = Kind::Function;
  auto d = std::make_shared<FunctionData>();
  d->name = std::move(name);
  d->fn = std::move(fn);
  v.p_ = std::move(d);
  return v;
}

Value Value::method(Value receiver, std::string name) {
  Value v;
  v.kind_ = Kind::Method;
  auto d = std::make_shared<MethodData>();
  d->receiver = std::move(receiver);
  d->name = std::move(name);
  v.p_ = std::move(d);
  return v;
}

Value Value::macro(std::shared_ptr<MacroData> m) {
  Value v;
  v.kind_ = Kind::Macro;
  v.p_ = std::move(m);
  return v;
}

Value Value::loop(std::shared_ptr<LoopData> l) {
  Value v;
  v.kind_ = Kind::Loop;
  v.p_ = std::move(l);
  return v;
}

// Kinds that are not numeric give 0.0, the same as a real zero, so check the kind first where that
// difference matters.
double Value::to_double() const {
  switch (kind_) {
    case Kind::Bool:
      return b_ ? 1.0 : 0.0;
    case Kind::Int:
      return static_cast<double>(i_);
    case Kind::Float:
      return f_;
    default:
      return 0.0;
  }
}

bool Value::truthy() const {
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return false;
    case Kind::Bool:
      return b_;
    case Kind::Int:
      return i_ != 0;
    case Kind::Float:
      // NaN compares unequal to zero and so counts as true, while -0.0 counts as false.
      return f_ != 0.0;
    case Kind::String:
      return !str().empty();
    case Kind::List:
    case Kind::Tuple:
      return !list_data().items.empty();
    case Kind::Dict:
      return dict_data().size() != 0;
    // Objects, namespaces, functions, macros, methods and loops are true even when they hold
    // nothing.
    default:
      return true;
  }
}

const char* Value::type_name() const {
  switch (kind_) {
    case Kind::Undefined:
      return "Undefined";
    case Kind::None:
      return "NoneType";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::String:
      return "str";
    case Kind::List:
      return "list";
    case Kind::Tuple:
      return "tuple";
    case Kind::Dict:
      return "dict";
    case Kind::Object:
      return "object";
    case Kind::Namespace:
      return "Namespace";
    case Kind::Function:
      return "function";
    case Kind::Macro:
      return "Macro";
    case Kind::Method:
      return "method";
    case Kind::Loop:
      return "LoopContext";
  }
  return "object";
}

// Encodes a key as text whose first letter separates the types: true and 1 both give "i1", the
// string "1" gives "s1", and 1.5 gives "f1.5". Returns nullopt for kinds that cannot be keys, such
// as lists and dicts.
std::optional<std::string> DictData::key_of(const Value& key) {
  switch (key.kind()) {
    case Kind::None:
      return std::string("n");
    case Kind::Bool:
      return "i" + std::to_string(key.as_bool() ? 1 : 0);
    case Kind::Int:
      return "i" + std::to_string(key.as_int());
    case Kind::Float: {
      double d = key.as_float();
      // 1.0 and 1 are the same key, as in Python.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        // The 9.2e18 bound sits just under 2^63, so this cast cannot overflow. Larger whole floats
        // keep the "f" form.
        return "i" + std::to_string(static_cast<int64_t>(d));
      }
      return "f" + float_repr(d);
    }
    case Kind::String:
      return "s" + key.str();
    case Kind::Tuple: {
      std::string k = "t(";
      for (const Value& item : key.list_data().items) {
        auto part = key_of(item);
        if (!part) return std::nullopt;
        // The length prefix keeps item boundaries clear. (1, "a") becomes "t(2:i12:sa)"; without
        // lengths, ("a", "b") and ("asb",) would both contain "sasb".
        k += std::to_string(part->size());
        k += ':';
        k += *part;
      }
      k += ')';
      return k;
    }
    default:
      return std::nullopt;
  }
}

// Null means either absent or unusable as a key. The pointer refers into entries, so adding or
// erasing an entry can invalidate it.
Value* DictData::find(const Value& key) {
  auto k = key_of(key);
  if (!k) return nullptr;
  auto it = index.find(*k);
  return it == index.end() ? nullptr : &entries[it->second].second;
}

Value* DictData::find(std::string_view key) {
  // Must match the prefix key_of gives strings; building it here avoids making a Value for the
  // lookup.
  std::string k = "s";
  k += key;
  auto it = index.find(k);
  return it == index.end() ? nullptr : &entries[it->second].second;
}

// Returns false, changing nothing, when the key cannot be encoded. Replacing a value keeps the
// entry's position and its first key: setting 1.0 over 1 leaves the key as 1.
bool DictData::set(Value key, Value value) {
  auto k = key_of(key);
  if (!k) return false;
  auto it = index.find(*k);
  if (it != index.end()) {
    entries[it->second].second = std::move(value);
  } else {
    // The size before the append is the position the new entry will take, so this comes first.
    index.emplace(std::move(*k), entries.size());
    entries.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

bool DictData::erase(const Value& key) {
  auto k = key_of(key);
  if (!k) return false;
  auto it = index.find(*k);
  if (it == index.end()) return false;
  size_t pos = it->second;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pos));
  index.erase(it);
  // Entries after the removed one have moved down a place. Erasing b from a, b, c takes c from 2
  // to 1. This makes erase linear in the size of the dictionary.
  for (auto& [name, i] : index) {
    if (i > pos) --i;
  }
  return true;
}

const Value* ObjectData::find(std::string_view name) const {
  for (const auto& [k, v] : attrs) {
    if (k == name) return &v;
  }
  return nullptr;
}

Value* NamespaceData::find(std::string_view name) {
  for (auto& [k, v] : attrs) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Overwrites the first attribute of that name or appends a new one. Appending can invalidate
// pointers returned earlier by find.
void NamespaceData::set(std::string_view name, Value v) {
  if (Value* slot = find(name)) {
    *slot = std::move(v);
  } else {
    attrs.emplace_back(std::string(name), std::move(v));
  }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so "é", stored as C3 A9, counts
// once. The input is not validated.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Cuts before each byte that is not a continuation byte. Joining the pieces gives back the input
// exactly, even if it is malformed.
std::vector<std::string> utf8_chars(std::string_view s) {
  std::vector<std::string> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string float_repr(double d) {
  // NaN and infinity must leave early: their text has no exponent, and the std::stoi below would
  // throw on it.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, laid out as Python's repr does: positional for exponents in
  // [-4, 16), scientific otherwise.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // to_chars writes no terminating null, so r.ptr marks the end.
  std::string sci(buf, r.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  // With the point removed, digits and exp describe the number: 1234.5 gives "1.2345e+03", so
  // digits are "12345" and exp is 3.
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  std::string out;
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      // 0.00012 has digits "12" and exp -4, so three zeros follow the point.
      out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      // Whole numbers are padded with zeros up to the units place: 100.0 has digit "1" and exp 2,
      // giving "100" and then ".0".
      out = digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(exp) + 1) + "." +
            digits.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    // The exponent always has a sign and at least two digits, as in 1e-05 and 1.5e+16.
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
  }
  return neg ? "-" + out : out;
}

std::string string_repr(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only when they avoid escaping, as for it's. Text holding both kinds
  // gets single quotes, with each inner single quote escaped.
  char q = (has_single && !has_double) ? '"' : '\'';
  std::string out;
  out.reserve(s.size() + 2);
  out += q;
  // Unsigned matters here: as negative chars, UTF-8 bytes from 0x80 up would pass the c < 0x20
  // test and be escaped instead of copied through.
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c == static_cast<unsigned char>(q)) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += q;
  return out;
}

}  // namespace tovek_core::extract::jinja
