// Printing, comparison, arithmetic, membership, iteration and access of values.
#include <fmt/format.h>

#include <cmath>

#include "tovek_core/extract/jinja/interpreter.h"
#include "tovek_core/extract/jinja/messages.h"

namespace tovek_core::extract::jinja {

namespace {

// Bool passes as a number, as in Python, where True + 1 is 2. Arithmetic, equality and ordering
// all ask this first, so a kind added here must also be readable through int_of or to_double.
bool is_numeric(const Value& v) {
  return v.kind() == Kind::Int || v.kind() == Kind::Bool || v.kind() == Kind::Float;
}
// The value must be an Int or a Bool. Callers check the kind first, because whatever is not a Bool
// is read with as_int.
int64_t int_of(const Value& v) {
  return v.kind() == Kind::Bool ? (v.as_bool() ? 1 : 0) : v.as_int();
}
// Chooses between exact 64-bit arithmetic and doubles. One Float operand is enough to send the
// pair down the double path, so 1 + 2.0 gives 3.0.
bool both_int(const Value& a, const Value& b) {
  return (a.kind() == Kind::Int || a.kind() == Kind::Bool) &&
         (b.kind() == Kind::Int || b.kind() == Kind::Bool);
}

// The text is used in error messages, which is why the unary forms are spelled out: they complete
// "bad operand type for unary -".
const char* op_text(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::FloorDiv: return "//";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Neg: return "unary -";
    case Op::Pos: return "unary +";
    case Op::Eq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "in";
    case Op::NotIn: return "not in";
  }
  return "?";
}

}  // namespace

// Callers rely on this not returning. In get_item and get_attr the next case label follows the
// call directly, so a return would run that case on an undefined value.
void Interp::fail_undefined(const Value& v) const {
  const std::string& n = v.undefined_name();
  // A value with no recorded name gets the general message, as there is nothing to quote.
  if (n.empty()) fail("undefined value");
  fail(fmt::format(kUndefinedCall, n));
}

// In Strict mode even testing an undefined value in a condition is an error; in the other modes
// truthy decides.
bool Interp::truth(const Value& v) const {
  if (v.is_undefined() && env_.undefined() == UndefinedBehavior::Strict) fail_undefined(v);
  return v.truthy();
}

std::string Interp::to_str(const Value& v) {
  std::string s;
  append_str(s, v);
  return s;
}

// Plays the part of Python's str(), with append_repr as repr(). A string is written raw here, but
// inside a container it goes through string_repr, because append_repr calls itself for the
// elements.
void Interp::append_str(std::string& out, const Value& v, int depth) {
  switch (v.kind()) {
    case Kind::Undefined:
      // Outside Strict mode an undefined value prints as nothing at all.
      if (env_.undefined() == UndefinedBehavior::Strict) fail_undefined(v);
      return;
    case Kind::String:
      out += v.str();
      return;
    case Kind::Object:
      out += v.object_data().display;
      return;
    default:
      append_repr(out, v, depth);
  }
}

// Appends to the caller's buffer instead of returning text, so nested calls share one string and
// the size check sees everything written so far.
void Interp::append_repr(std::string& out, const Value& v, int depth) {
  // Bounds the recursion. A value that reaches itself through its own contents ends in this error
  // too, rather than using up the stack.
  if (depth > lim_.max_nesting) fail(fmt::format(kValueTooDeep, lim_.max_nesting));
  if (out.size() > lim_.max_output_bytes) fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
  switch (v.kind()) {
    // The undefined mode is not consulted here, unlike in append_str. An undefined element of a
    // list prints as this word even in Strict mode.
    case Kind::Undefined:
      out += "Undefined";
      return;
    case Kind::None:
      out += "None";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "True" : "False";
      return;
    case Kind::Int:
      out += std::to_string(v.as_int());
      return;
    case Kind::Float:
      out += float_repr(v.as_float());
      return;
    case Kind::String:
      out += string_repr(v.str());
      return;
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = v.list_data().items;
      out += v.kind() == Kind::List ? '[' : '(';
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        append_repr(out, items[i], depth + 1);
      }
      // A tuple of one keeps its comma, as in (1,), since (1) would read as a number in
      // parentheses.
      if (v.kind() == Kind::Tuple && items.size() == 1) out += ',';
      out += v.kind() == Kind::List ? ']' : ')';
      return;
    }
    case Kind::Dict: {
      out += '{';
      bool first = true;
      for (const auto& [k, val] : v.dict_data().entries) {
        if (!first) out += ", ";
        first = false;
        append_repr(out, k, depth + 1);
        out += ": ";
        append_repr(out, val, depth + 1);
      }
      out += '}';
      return;
    }
    case Kind::Object:
      out += v.object_data().display;
      return;
    case Kind::Namespace: {
      out += "<Namespace {";
      bool first = true;
      for (const auto& [k, val] : v.namespace_data().attrs) {
        if (!first) out += ", ";
        first = false;
        out += string_repr(k);
        out += ": ";
        append_repr(out, val, depth + 1);
      }
      out += "}>";
      return;
    }
    case Kind::Function:
      out += fmt::format("<function {}>", v.function_data().name);
      return;
    case Kind::Macro:
      out += fmt::format("<Macro '{}'>", v.macro_data()->name);
      return;
    case Kind::Method:
      out += fmt::format("<built-in method {}>", v.method_data().name);
      return;
    case Kind::Loop: {
      const LoopData& l = v.loop_data();
      // The stored index counts from zero, so the second of three items shows as 2/3.
      out += fmt::format("<LoopContext {}/{}>", l.index + 1, l.items.size());
      return;
    }
  }
}

// Equality by content, which gives an answer for mixed kinds instead of failing: values of
// different kinds are unequal, so [1] and (1,) differ. The depth argument grows with each
// container level and is checked against max_nesting.
bool Interp::equals(const Value& a, const Value& b, int depth) {
  if (depth > lim_.max_nesting) fail(fmt::format(kValueTooDeep, lim_.max_nesting));
  // This has to come before the kind check below, which would otherwise make 1 == 1.0 and True ==
  // 1 false.
  if (is_numeric(a) && is_numeric(b)) {
    // Two integers are compared as integers because a double cannot hold every 64-bit value:
    // 9007199254740992 and 9007199254740993 become the same double.
    if (both_int(a, b)) return int_of(a) == int_of(b);
    return a.to_double() == b.to_double();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    // Two undefined values are equal whatever their names, and no mode makes this comparison fail.
    case Kind::Undefined:
    case Kind::None:
      return true;
    case Kind::String:
      return a.str() == b.str();
    case Kind::List:
    case Kind::Tuple: {
      const auto& x = a.list_data().items;
      const auto& y = b.list_data().items;
      // Besides settling the answer early, this makes it valid to index y with positions taken
      // from x.
      if (x.size() != y.size()) return false;
      charge(x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        if (!equals(x[i], y[i], depth + 1)) return false;
      }
      return true;
    }
    case Kind::Dict: {
      DictData& x = a.dict_data();
      DictData& y = b.dict_data();
      // With equal sizes, looking up the keys of x in y is enough, given that the keys within a
      // dict are distinct. The order of entries plays no part.
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x.entries) {
        Value* other = y.find(k);
        if (other == nullptr || !equals(v, *other, depth + 1)) return false;
      }
      return true;
    }
    default:
      // The remaining kinds, such as Object, Namespace and Macro, are not walked field by field;
      // comparing their payloads decides.
      return a.payload() == b.payload();
  }
}

// Three-way comparison that returns -1, 0 or 1, of which compare_op reads the sign. It orders
// numbers, strings, and sequences of the same kind; other pairs fail, whereas equals would call
// them unequal.
int Interp::compare(const Value& a, const Value& b, int depth) {
  if (depth > lim_.max_nesting) fail(fmt::format(kValueTooDeep, lim_.max_nesting));
  if (is_numeric(a) && is_numeric(b)) {
    if (both_int(a, b)) {
      int64_t x = int_of(a);
      int64_t y = int_of(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.to_double();
    double y = b.to_double();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string() && b.is_string()) {
    // std::string compares bytes as unsigned values, and for UTF-8 that is the same order as by
    // code point. The result may be any positive or negative number, so it is reduced to the three
    // agreed values.
    int c = a.str().compare(b.str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.kind() == b.kind() && a.is_sequence()) {
    const auto& x = a.list_data().items;
    const auto& y = b.list_data().items;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // The first unequal pair decides. For [1, "a"] and [2, 3] that is 1 against 2, so "a" is not
      // compared with 3. Testing equality first also lets equal pairs that have no order, such as
      // two None values, be passed over instead of failing.
      if (!equals(x[i], y[i], depth + 1)) return compare(x[i], y[i], depth + 1);
    }
    // All shared positions were equal, so the shorter sequence sorts first: [1] comes before [1,
    // 0].
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  // Ordering an undefined value fails in every mode. These checks precede the type error so that
  // the message can name the missing variable.
  if (a.is_undefined()) fail_undefined(a);
  if (b.is_undefined()) fail_undefined(b);
  // The operator is not passed down to this point, so the message names '<' for all four ordering
  // operators.
  fail(fmt::format("'<' not supported between instances of '{}' and '{}'", a.type_name(),
                   b.type_name()));
}

bool Interp::compare_op(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::Eq:
      return equals(a, b);
    case Op::Ne:
      return !equals(a, b);
    case Op::Lt:
      return compare(a, b) < 0;
    case Op::Le:
      return compare(a, b) <= 0;
    case Op::Gt:
      return compare(a, b) > 0;
    case Op::Ge:
      return compare(a, b) >= 0;
    case Op::In:
      // The operands change places: in "x in xs" the item is on the left, while contains takes the
      // container first.
      return contains(b, a);
    case Op::NotIn:
      return !contains(b, a);
    default:
      fail("bad comparison");
  }
}

namespace {

// Python's floor division and modulo on integers.
int64_t floor_div(int64_t a, int64_t b) {
  // C++ division cuts toward zero where Python rounds down. For -7 and 2, q is -3 with a
  // remainder, and the signs differ, so q drops to -4. The caller must rule out b == 0 and
  // INT64_MIN with b == -1, which are undefined in C++.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t floor_mod(int64_t a, int64_t b) {
  // The C++ remainder takes the sign of a, Python's that of b. For -7 and 3, m is -1 and becomes
  // 2; for 7 and -3, m is 1 and becomes -2. This keeps floor_div(a, b) * b + floor_mod(a, b) equal
  // to a. The limits on b are those of floor_div.
  int64_t m = a % b;
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

}  // namespace

// Operand pairs are tried in turn: numbers, then joining, then repetition, then string formatting.
// What no branch returns for ends in the type error at the bottom. Undefined operands fail first,
// in every mode, and integer results that leave 64 bits fail instead of growing as they would in
// Python.
Value Interp::binary(Op op, const Value& a, const Value& b) {
  if (a.is_undefined()) fail_undefined(a);
  if (b.is_undefined()) fail_undefined(b);
  if (is_numeric(a) && is_numeric(b)) {
    if (both_int(a, b)) {
      int64_t x = int_of(a);
      int64_t y = int_of(b);
      int64_t r = 0;
      switch (op) {
        case Op::Add:
          // The builtin reports overflow as true and stores the wrapped result, which avoids the
          // undefined behaviour of a plain signed addition.
          if (__builtin_add_overflow(x, y, &r)) fail("integer overflow");
          return Value::integer(r);
        case Op::Sub:
          if (__builtin_sub_overflow(x, y, &r)) fail("integer overflow");
          return Value::integer(r);
        case Op::Mul:
          if (__builtin_mul_overflow(x, y, &r)) fail("integer overflow");
          return Value::integer(r);
        case Op::Div:
          if (y == 0) fail("division by zero");
          // True division yields a float even for integers: 7 / 2 is 3.5 and 4 / 2 is 2.0.
          return Value::number(static_cast<double>(x) / static_cast<double>(y));
        case Op::FloorDiv:
          if (y == 0) fail("integer division or modulo by zero");
          // The quotient would be 2 to the power 63, one more than int64_t can hold, and floor_div
          // would run into undefined behaviour.
          if (x == INT64_MIN && y == -1) fail("integer overflow");
          return Value::integer(floor_div(x, y));
        case Op::Mod:
          if (y == 0) fail("integer division or modulo by zero");
          // A whole number modulo -1 is 0. Answering here keeps INT64_MIN % -1, which is undefined
          // in C++, away from floor_mod.
          if (y == -1) return Value::integer(0);
          return Value::integer(floor_mod(x, y));
        case Op::Pow: {
          // A negative exponent leaves the integers: 2 ** -1 is 0.5.
          if (y < 0) return Value::number(std::pow(static_cast<double>(x), static_cast<double>(y)));
          int64_t result = 1;
          int64_t base = x;
          int64_t e = y;
          // Exponentiation by squaring, one round per bit of the exponent. For 3 ** 5, the first
          // round sets result to 3 and base to 9, the second makes base 81, and the third
          // multiplies them to 243. An exponent of 0 skips the loop and gives 1.
          while (e > 0) {
            if (e & 1) {
              if (__builtin_mul_overflow(result, base, &result)) fail("integer overflow");
            }
            e >>= 1;
            // The base is squared only when another round will use it. For 2 ** 32 the last round
            // already holds the base 4294967296; squaring it once more would report an overflow
            // although the result fits.
            if (e > 0 && __builtin_mul_overflow(base, base, &base)) fail("integer overflow");
          }
          return Value::integer(result);
        }
        default:
          break;
      }
    } else {
      double x = a.to_double();
      double y = b.to_double();
      switch (op) {
        case Op::Add:
          return Value::number(x + y);
        case Op::Sub:
          return Value::number(x - y);
        case Op::Mul:
          return Value::number(x * y);
        case Op::Div:
          // C++ would give infinity or NaN here; Python treats it as an error, and so does this.
          if (y == 0) fail("float division by zero");
          return Value::number(x / y);
        case Op::FloorDiv:
          if (y == 0) fail("float floor division by zero");
          return Value::number(std::floor(x / y));
        case Op::Mod: {
          if (y == 0) fail("float modulo");
          double m = std::fmod(x, y);
          // fmod takes the sign of x, Python's modulo that of y. For -7.5 and 2, m is -1.5 and
          // becomes 0.5.
          if (m != 0 && ((m < 0) != (y < 0))) m += y;
          return Value::number(m);
        }
        case Op::Pow:
          return Value::number(std::pow(x, y));
        default:
          break;
      }
    }
  }
  if (op == Op::Add) {
    if (a.is_string() && b.is_string()) {
      // Checked before joining, so that an oversized string is not built first.
      if (a.str().size() + b.str().size() > lim_.max_output_bytes) {
        fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
      }
      return make_string(a.str() + b.str());
    }
    // The kinds must match, so a list plus a tuple falls through to the type error, as in Python.
    if (a.kind() == b.kind() && a.is_sequence()) {
      const auto& x = a.list_data().items;
      const auto& y = b.list_data().items;
      check_items(x.size() + y.size());
      charge(x.size() + y.size());
      // The left operand is copied and the copy extended. Appending in place would change a list
      // that other variables may still refer to.
      std::vector<Value> items = x;
      items.insert(items.end(), y.begin(), y.end());
      return a.kind() == Kind::List ? Value::list(std::move(items))
                                    : Value::tuple(std::move(items));
    }
  }
  if (op == Op::Mul) {
    // Repetition works in either order, "ab" * 3 or 3 * "ab", so the roles are sorted out first. A
    // Float count matches neither branch and ends in the type error.
    const Value* seq = nullptr;
    const Value* count = nullptr;
    if ((a.is_string() || a.is_sequence()) && (b.kind() == Kind::Int || b.kind() == Kind::Bool)) {
      seq = &a;
      count = &b;
    } else if ((b.is_string() || b.is_sequence()) &&
               (a.kind() == Kind::Int || a.kind() == Kind::Bool)) {
      seq = &b;
      count = &a;
    }
    if (seq != nullptr) {
      // A negative count is treated as zero and gives an empty result, as in Python.
      int64_t n = std::max<int64_t>(0, int_of(*count));
      if (seq->is_string()) {
        const std::string& s = seq->str();
        // Dividing the limit avoids a product that could overflow. With a limit of 1000 bytes and
        // a text of 3, the largest allowed count is 333. The empty check prevents a division by
        // zero.
        if (!s.empty() && static_cast<uint64_t>(n) > lim_.max_output_bytes / s.size()) {
          fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
        }
        std::string out;
        out.reserve(s.size() * static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) out += s;
        return make_string(std::move(out));
      }
      const auto& items = seq->list_data().items;
      if (!items.empty() && static_cast<uint64_t>(n) > lim_.max_container_items / items.size()) {
        // The real total might not fit the integer type, so a count just past the limit is passed
        // on to report the excess.
        check_items(lim_.max_container_items + 1);
      }
      charge(items.size() * static_cast<uint64_t>(n));
      std::vector<Value> out;
      for (int64_t i = 0; i < n; ++i) out.insert(out.end(), items.begin(), items.end());
      return seq->kind() == Kind::List ? Value::list(std::move(out)) : Value::tuple(std::move(out));
    }
  }
  // With a string on the left, % means formatting. An undefined right operand has already failed
  // above, so it does not print as empty text here.
  if (op == Op::Mod && a.is_string()) return percent_format(a, b);
  fail(fmt::format("unsupported operand type(s) for {}: '{}' and '{}'", op_text(op), a.type_name(),
                   b.type_name()));
}

// Bool operands turn into integers: -true is -1 and +true is 1. For integers, any operator other
// than Pos is taken as negation.
Value Interp::unary(Op op, const Value& v) {
  if (v.is_undefined()) fail_undefined(v);
  if (v.kind() == Kind::Int || v.kind() == Kind::Bool) {
    int64_t x = int_of(v);
    if (op == Op::Pos) return Value::integer(x);
    // The positive counterpart of INT64_MIN does not fit in 64 bits.
    if (x == INT64_MIN) fail("integer overflow");
    return Value::integer(-x);
  }
  if (v.kind() == Kind::Float) return Value::number(op == Op::Neg ? -v.as_float() : v.as_float());
  fail(fmt::format("bad operand type for {}: '{}'", op_text(op), v.type_name()));
}

// Strings are searched for a substring, sequences element by element with equals, and dicts and
// namespaces by key. Because equals is used, 1.0 is found in [1].
bool Interp::contains(const Value& container, const Value& item) {
  charge_size(container);
  switch (container.kind()) {
    case Kind::String:
      if (!item.is_string()) {
        fail(
            fmt::format("'in <string>' requires string as left operand, not {}", item.type_name()));
      }
      return container.str().find(item.str()) != std::string::npos;
    case Kind::List:
    case Kind::Tuple:
      for (const Value& v : container.list_data().items) {
        if (equals(v, item)) return true;
      }
      return false;
    case Kind::Dict: {
      // An item that cannot be a dict key, such as a list, is an error rather than simply not
      // found.
      if (!DictData::key_of(item)) fail(fmt::format("unhashable type: '{}'", item.type_name()));
      return container.dict_data().find(item) != nullptr;
    }
    case Kind::Undefined:
      if (env_.undefined() == UndefinedBehavior::Strict) fail_undefined(container);
      // Outside Strict mode an undefined container behaves as an empty one.
      return false;
    case Kind::Namespace:
      return item.is_string() && container.namespace_data().find(item.str()) != nullptr;
    default:
      fail(fmt::format("argument of type '{}' is not iterable", container.type_name()));
  }
}

// Returns the elements as a separate vector, so a caller can go on looping over what was there at
// the start even if the container changes meanwhile. A dict gives its keys, in the order of its
// entries.
std::vector<Value> Interp::iterate(const Value& v) {
  charge_size(v);
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple:
      return v.list_data().items;
    case Kind::Dict: {
      std::vector<Value> keys;
      keys.reserve(v.dict_data().size());
      for (const auto& [k, val] : v.dict_data().entries) keys.push_back(k);
      return keys;
    }
    case Kind::String: {
      // The count is tested before the vector is filled, since each character becomes a Value of
      // its own.
      check_items(utf8_length(v.str()));
      std::vector<Value> chars;
      for (std::string& c : utf8_chars(v.str())) chars.push_back(Value::string(std::move(c)));
      return chars;
    }
    case Kind::Undefined:
      if (env_.undefined() == UndefinedBehavior::Strict) fail_undefined(v);
      // Outside Strict mode, looping over an undefined value means zero rounds.
      return {};
    default:
      fail(fmt::format("'{}' object is not iterable", v.type_name()));
  }
}

// Text is measured in code points, not bytes: "é" takes two bytes in UTF-8 and has length 1. An
// undefined value has length 0 in every mode, since the mode is not consulted.
int64_t Interp::length(const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      return static_cast<int64_t>(utf8_length(v.str()));
    case Kind::List:
    case Kind::Tuple:
      return static_cast<int64_t>(v.list_data().items.size());
    case Kind::Dict:
      return static_cast<int64_t>(v.dict_data().size());
    case Kind::Undefined:
      return 0;
    case Kind::Namespace:
      return static_cast<int64_t>(v.namespace_data().attrs.size());
    default:
      fail(fmt::format("object of type '{}' has no len()", v.type_name()));
  }
}

namespace {

// Code point offsets of a text, so that Python's character indexing works on UTF-8.
std::vector<size_t> char_offsets(const std::string& s) {
  std::vector<size_t> offs;
  for (size_t i = 0; i < s.size(); ++i) {
    // UTF-8 continuation bytes have 10 as their top bits, so a byte without that pattern starts a
    // character. In "aéb" the bytes are 61 C3 A9 62 and the starts are 0, 1 and 3.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) offs.push_back(i);
  }
  // The closing offset lets character i be cut as offs[i] up to offs[i + 1], the last one
  // included. The number of characters is therefore offs.size() - 1, which is 0 for an empty text.
  offs.push_back(s.size());
  return offs;
}

}  // namespace

// Subscripting with []. A missing element gives an undefined value, which the template can still
// test, while subscripting a value that is itself undefined fails in every mode.
Value Interp::get_item(const Value& obj, const Value& key) {
  switch (obj.kind()) {
    case Kind::Undefined:
      fail_undefined(obj);
    case Kind::List:
    case Kind::Tuple:
    case Kind::String: {
      // A string key on a list, tuple or string is looked up as an attribute, so xs["name"] means
      // the same as xs.name.
      if (key.is_string()) return get_attr(obj, key.str());
      if (key.kind() != Kind::Int && key.kind() != Kind::Bool) {
        fail(fmt::format("indices must be integers, not {}", key.type_name()));
      }
      int64_t i = int_of(key);
      if (obj.is_string()) {
        charge_size(obj);
        std::vector<size_t> offs = char_offsets(obj.str());
        int64_t n = static_cast<int64_t>(offs.size()) - 1;
        // Negative positions count from the end. With n = 3, -1 becomes 2, while -4 becomes -1 and
        // yields undefined.
        if (i < 0) i += n;
        if (i < 0 || i >= n) return Value::undefined("");
        auto idx = static_cast<size_t>(i);
        return Value::string(obj.str().substr(offs[idx], offs[idx + 1] - offs[idx]));
      }
      const auto& items = obj.list_data().items;
      int64_t n = static_cast<int64_t>(items.size());
      if (i < 0) i += n;
      if (i < 0 || i >= n) return Value::undefined("");
      return items[static_cast<size_t>(i)];
    }
    case Kind::Dict: {
      if (!DictData::key_of(key)) fail(fmt::format("unhashable type: '{}'", key.type_name()));
      // Entries come before methods here, the reverse of get_attr: d["items"] finds an entry of
      // that name, d.items finds the method. A string key with no entry then goes to get_attr,
      // which may still find a method.
      if (Value* v = obj.dict_data().find(key)) return *v;
      if (key.is_string()) return get_attr(obj, key.str());
      return Value::undefined("");
    }
    default:
      if (key.is_string()) return get_attr(obj, key.str());
      return Value::undefined("");
  }
}

// An omitted bound or step arrives as None. Positions are worked out first and collected in picks,
// so strings and sequences share the same index arithmetic.
Value Interp::slice(const Value& obj, const Value& start, const Value& stop, const Value& step) {
  if (obj.is_undefined()) fail_undefined(obj);
  auto as_index = [&](const Value& v) -> std::optional<int64_t> {
    if (v.is_none()) return std::nullopt;
    if (v.kind() != Kind::Int && v.kind() != Kind::Bool)
      fail("slice indices must be integers or None");
    return int_of(v);
  };
  std::optional<int64_t> a = as_index(start);
  std::optional<int64_t> b = as_index(stop);
  int64_t st = as_index(step).value_or(1);
  if (st == 0) fail("slice step cannot be zero");
  charge_size(obj);
  // Filled for strings only. Sequences are indexed directly and leave it empty.
  std::vector<size_t> offs;
  int64_t n = 0;
  if (obj.is_string()) {
    offs = char_offsets(obj.str());
    n = static_cast<int64_t>(offs.size()) - 1;
  } else if (obj.is_sequence()) {
    n = static_cast<int64_t>(obj.list_data().items.size());
  } else {
    fail(fmt::format("'{}' object is not subscriptable", obj.type_name()));
  }
  // Python's slice index normalisation.
  auto norm = [&](std::optional<int64_t> v, int64_t dflt, int64_t lo, int64_t hi) {
    // A default is returned as it stands; a given index is shifted if negative and then clamped.
    // With n = 5, a start of -2 becomes 3 and a stop of 99 becomes 5, so bounds outside the value
    // shorten the slice instead of failing.
    if (!v) return dflt;
    int64_t x = *v;
    if (x < 0) x += n;
    return std::clamp(x, lo, hi);
  };
  // Walking backwards, the usable range moves down by one, from -1 to n - 1. For [::-1] with n = 3
  // the walk starts at 2.
  int64_t lo_idx = st > 0 ? norm(a, 0, 0, n) : norm(a, n - 1, -1, n - 1);
  // The default stop of -1 means "before the first element", so [::-1] picks 2, 1, 0; stopping at
  // 0 would lose the first. A stop of -1 written in the template goes through norm instead and
  // means the last element.
  int64_t hi_idx = st > 0 ? norm(b, n, 0, n) : norm(b, -1, -1, n - 1);
  std::vector<int64_t> picks;
  if (st > 0) {
    for (int64_t i = lo_idx; i < hi_idx; i += st) picks.push_back(i);
  } else {
    for (int64_t i = lo_idx; i > hi_idx; i += st) picks.push_back(i);
  }
  if (obj.is_string()) {
    std::string out;
    for (int64_t i : picks) {
      auto idx = static_cast<size_t>(i);
      // The offsets turn a character position into a byte range, so a character of several bytes
      // stays whole.
      out += obj.str().substr(offs[idx], offs[idx + 1] - offs[idx]);
    }
    return make_string(std::move(out));
  }
  std::vector<Value> out;
  for (int64_t i : picks) out.push_back(obj.list_data().items[static_cast<size_t>(i)]);
  return obj.kind() == Kind::List ? Value::list(std::move(out)) : Value::tuple(std::move(out));
}

// Attribute access with a dot, also used by get_item for string keys. An unknown name gives an
// undefined value that carries the name, so a later fail_undefined can report it.
Value Interp::get_attr(const Value& obj, std::string_view name) {
  switch (obj.kind()) {
    case Kind::Undefined:
      fail_undefined(obj);
    case Kind::Dict:
      // A method hides an entry with the same key. Such an entry remains reachable with [], where
      // get_item looks at the entries first.
      if (has_method(obj, name)) return Value::method(obj, std::string(name));
      if (Value* v = obj.dict_data().find(name)) return *v;
      return Value::undefined(name);
    case Kind::Object:
      if (const Value* v = obj.object_data().find(name)) return *v;
      return Value::undefined(name);
    case Kind::Namespace:
      if (Value* v = obj.namespace_data().find(name)) return *v;
      return Value::undefined(name);
    case Kind::Loop: {
      const LoopData& l = obj.loop_data();
      auto n = static_cast<int64_t>(l.items.size());
      auto i = static_cast<int64_t>(l.index);
      if (name == "index") return Value::integer(i + 1);
      if (name == "index0") return Value::integer(i);
      // revindex counts down to 1 and revindex0 to 0: with three items, the first has 3 and 2, the
      // last 1 and 0.
      if (name == "revindex") return Value::integer(n - i);
      if (name == "revindex0") return Value::integer(n - i - 1);
      if (name == "first") return Value::boolean(i == 0);
      if (name == "last") return Value::boolean(i == n - 1);
      if (name == "length") return Value::integer(n);
      // The parser rejects recursive loops, so the depth is a constant.
      if (name == "depth") return Value::integer(1);
      if (name == "depth0") return Value::integer(0);
      // At either end of the loop there is no neighbour, and the result is undefined rather than
      // an error.
      if (name == "previtem") return i > 0 ? l.items[l.index - 1] : Value::undefined("previtem");
      if (name == "nextitem")
        return i + 1 < n ? l.items[l.index + 1] : Value::undefined("nextitem");
      if (name == "cycle" || name == "changed") return Value::method(obj, std::string(name));
      return Value::undefined(name);
    }
    case Kind::Macro:
      if (name == "name") return Value::string(obj.macro_data()->name);
      if (name == "arguments") {
        std::vector<Value> names;
        // The names come from the macro's parsed statement, in the order of declaration.
        for (const Param& p : obj.macro_data()->stmt->params)
          names.push_back(Value::string(p.name));
        return Value::tuple(std::move(names));
      }
      return Value::undefined(name);
    default:
      if (has_method(obj, name)) return Value::method(obj, std::string(name));
      return Value::undefined(name);
  }
}

// printf-style formatting: "%s-%d" % (a, b).
Value Interp::percent_format(const Value& fmt_value, const Value& args) {
  // One pass over the format. After a '%' the parts are read in a fixed order: key in parentheses,
  // flags, width, precision, conversion letter. i moves along with them and rests on the
  // conversion letter, which the loop's own increment then passes.
  const std::string& f = fmt_value.str();
  std::vector<Value> vals;
  // A dict serves keyed specifiers and is also the single positional value, so "%s" with a dict
  // prints the whole dict.
  const bool mapping = args.kind() == Kind::Dict;
  // Only a tuple is spread over the specifiers. A list counts as one value, so "%s" % [1, 2]
  // prints the list.
  if (args.kind() == Kind::Tuple) vals = args.list_data().items;
  else vals.push_back(args);
  size_t next = 0;
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= f.size()) fail("incomplete format");
    Value v;
    if (f[i] == '%') {
      out += '%';
      continue;
    }
    if (f[i] == '(') {
      size_t close = f.find(')', i);
      if (close == std::string::npos || !mapping) fail("format requires a mapping");
      // i is at '(' and close at ')'. In "%(name)s" they are 1 and 6, which gives the four
      // characters from position 2.
      Value* found = args.dict_data().find(std::string_view(f).substr(i + 1, close - i - 1));
      if (found == nullptr) fail("format key not found");
      v = *found;
      i = close + 1;
      if (i >= f.size()) fail("incomplete format");
    } else {
      if (next >= vals.size()) fail("not enough arguments for format string");
      v = vals[next++];
    }
    std::string flags;
    // Flags are read before the width, so in "%05d" the 0 is a flag and 5 is the width.
    while (i < f.size() && std::string_view("-+ 0#").find(f[i]) != std::string_view::npos)
      flags += f[i++];
    int width = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
      width = width * 10 + (f[i++] - '0');
    // -1 means that no precision was given, which must stay distinct from the 0 of "%.0f".
    int prec = -1;
    if (i < f.size() && f[i] == '.') {
      ++i;
      prec = 0;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
        prec = prec * 10 + (f[i++] - '0');
    }
    if (i >= f.size()) fail("incomplete format");
    char conv = f[i];
    std::string piece;
    switch (conv) {
      case 's':
        piece = to_str(v);
        if (prec >= 0 && piece.size() > static_cast<size_t>(prec))
          piece.resize(static_cast<size_t>(prec));
        break;
      case 'r':
        append_repr(piece, v);
        break;
      case 'd':
      case 'i':
        if (!is_numeric(v))
          fail(fmt::format("%{} format: a number is required, not {}", conv, v.type_name()));
        // A float is cut toward zero, so 3.9 prints as 3 and -3.9 as -3.
        piece = std::to_string(v.kind() == Kind::Float ? static_cast<int64_t>(v.as_float())
                                                       : int_of(v));
        break;
      case 'f':
      case 'F':
        if (!is_numeric(v))
          fail(fmt::format("%{} format: a number is required, not {}", conv, v.type_name()));
        // Without a precision there are six decimals: 1.5 prints as 1.500000.
        piece = fmt::format("{:.{}f}", v.to_double(), prec < 0 ? 6 : prec);
        break;
      default:
        fail(fmt::format(kUnsupportedFeature, fmt::format("format conversion '%{}'", conv)));
    }
    if (static_cast<int>(piece.size()) < width) {
      bool left = flags.find('-') != std::string::npos;
      // Left alignment overrides zero padding, and the text conversions are padded with spaces.
      bool zero = !left && flags.find('0') != std::string::npos && conv != 's' && conv != 'r';
      std::string pad(static_cast<size_t>(width) - piece.size(), zero ? '0' : ' ');
      // The zeros belong between the sign and the digits. For "%05d" with -42 the pad is "00" and
      // the result -0042; padding in front would give 00-42.
      if (zero && !piece.empty() && (piece[0] == '-' || piece[0] == '+')) {
        piece = piece.substr(0, 1) + pad + piece.substr(1);
      } else {
        piece = left ? piece + pad : pad + piece;
      }
    }
    out += piece;
  }
  // Unused positional values are an error. A dict is exempt, since a format need not mention all
  // its keys.
  if (!mapping && next < vals.size()) fail("not all arguments converted during string formatting");
  return make_string(std::move(out));
}

}  // namespace tovek_core::extract::jinja
