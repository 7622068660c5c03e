/*
 * Holds a JSON value as a kind tag plus storage shared by all kinds, so strings, arrays and
 * objects are constructed and destroyed by hand as the tag changes. Copying, moving and assignment
 * all rest on copy_from, move_from and destroy, where the first two expect a target that is Null
 * and destroy leaves one behind. Work on nested values runs from explicit stacks instead of
 * recursion, so deep input can't exhaust the native stack. Objects are vectors of members in
 * insertion order, which makes lookup linear and equality sensitive to order.
 */
#include "json/value.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "json/error.h"

namespace json {

namespace {

bool is_container(const Value& v) { return v.is_array() || v.is_object(); }

// Looks at direct children only; destroy uses it to choose between its quick path and its stack.
bool has_container_child(const Value& v) {
  if (v.is_array()) {
    for (const Value& c : v.as_array())
      if (is_container(c)) return true;
  } else if (v.is_object()) {
    for (const Member& m : v.as_object())
      if (is_container(m.second)) return true;
  }
  return false;
}

}  // namespace

Value::Value(const Value& other) : kind_(Kind::Null), u_(0) { copy_from(other); }

Value::Value(Value&& other) noexcept : kind_(Kind::Null), u_(0) { move_from(std::move(other)); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before the old content goes. If copying throws, this value is
    // unchanged, and other may even be a child of it.
    Value copy(other);
    destroy();
    move_from(std::move(copy));
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before tearing this one down.
    Value taken;
    taken.move_from(std::move(other));
    destroy();
    move_from(std::move(taken));
  }
  return *this;
}

Value::~Value() { destroy(); }

// Constructs straight over the storage without releasing anything, so the target must not own a
// string or container. The source's moved-from member is destroyed by hand and its tag set to
// Null, so its own destructor finds nothing left to release.
void Value::move_from(Value&& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::String: new (&s_) std::string(std::move(other.s_)); other.s_.~basic_string(); break;
    case Kind::Array: new (&a_) json::Array(std::move(other.a_)); other.a_.~vector(); break;
    case Kind::Object: new (&o_) json::Object(std::move(other.o_)); other.o_.~vector(); break;
    default: u_ = other.u_; break;
  }
  other.kind_ = Kind::Null;
  other.u_ = 0;
}

// Nested containers are torn down from an explicit stack, so depth costs no native stack.
void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String: s_.~basic_string(); break;
    case Kind::Array:
    case Kind::Object: {
      if (has_container_child(*this)) {
        std::vector<Value> stack;
        {
          // Hands the content to the stack and leaves *this Null, so the loop below owns the
          // entire tree.
          Value self;
          self.move_from(std::move(*this));
          stack.push_back(std::move(self));
        }
        while (!stack.empty()) {
          // Nested containers are moved out of v before it dies, so its destructor takes the flat
          // path and does not descend. For [[1],2], the inner [1] goes to the stack, v is
          // destroyed as [null,2], and [1] follows on the next round.
          Value v = std::move(stack.back());
          stack.pop_back();
          if (v.kind_ == Kind::Array) {
            for (Value& c : v.a_)
              if (is_container(c)) stack.push_back(std::move(c));
          } else {
            for (Member& m : v.o_)
              if (is_container(m.second)) stack.push_back(std::move(m.second));
          }
        }
        return;  // *this was left null by the move
      }
      if (kind_ == Kind::Array) a_.~vector();
      else o_.~vector();
      break;
    }
    default: break;
  }
  // Resetting the tag lets the assignment operators call move_from right after destroy.
  kind_ = Kind::Null;
  u_ = 0;
}

void Value::copy_from(const Value& other) {
  struct Task {
    Value* dst;
    const Value* src;
  };
  std::vector<Task> stack;
  // Copies a scalar or string at once, but gives a container only an empty shell and queues it to
  // be filled later. The tag is set after the construction, so a throwing allocation never leaves
  // dst claiming a member it lacks.
  auto shallow = [&stack](Value* dst, const Value* src) {
    switch (src->kind_) {
      case Kind::String: new (&dst->s_) std::string(src->s_); dst->kind_ = Kind::String; break;
      case Kind::Array:
        new (&dst->a_) json::Array();
        dst->kind_ = Kind::Array;
        stack.push_back({dst, src});
        break;
      case Kind::Object:
        new (&dst->o_) json::Object();
        dst->kind_ = Kind::Object;
        stack.push_back({dst, src});
        break;
      default: dst->kind_ = src->kind_; dst->u_ = src->u_; break;
    }
  };
  shallow(this, &other);
  while (!stack.empty()) {
    // Taken by value because shallow pushes onto the same stack and may reallocate it.
    Task t = stack.back();
    stack.pop_back();
    // Children are reserved first so the addresses handed to the stack stay valid.
    if (t.src->kind_ == Kind::Array) {
      t.dst->a_.resize(t.src->a_.size());
      for (size_t i = 0; i < t.src->a_.size(); ++i) shallow(&t.dst->a_[i], &t.src->a_[i]);
    } else {
      t.dst->o_.resize(t.src->o_.size());
      for (size_t i = 0; i < t.src->o_.size(); ++i) {
        t.dst->o_[i].first = t.src->o_[i].first;
        shallow(&t.dst->o_[i].second, &t.src->o_[i].second);
      }
    }
  }
}

// The kind checks in these accessors are asserts, which vanish under NDEBUG, so callers must test
// the kind beforehand.
bool Value::as_bool() const { assert(kind_ == Kind::Bool); return b_; }
uint64_t Value::as_u64() const { assert(kind_ == Kind::UInt); return u_; }
int64_t Value::as_i64() const {
  assert(is_i64());
  // A non-negative number may be stored as UInt, so both integer kinds are read here.
  return kind_ == Kind::Int ? i_ : static_cast<int64_t>(u_);
}
double Value::as_f64() const {
  switch (kind_) {
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Int: return static_cast<double>(i_);
    default: assert(kind_ == Kind::Float); return f_;
  }
}
const std::string& Value::as_string() const { assert(kind_ == Kind::String); return s_; }
std::string& Value::as_string() { assert(kind_ == Kind::String); return s_; }
const json::Array& Value::as_array() const { assert(kind_ == Kind::Array); return a_; }
json::Array& Value::as_array() { assert(kind_ == Kind::Array); return a_; }
const json::Object& Value::as_object() const { assert(kind_ == Kind::Object); return o_; }
json::Object& Value::as_object() { assert(kind_ == Kind::Object); return o_; }

// Gives null both for a missing key and for a value that is not an object. The pointer leads into
// the member vector, so adding members can invalidate it.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const Member& m : o_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// An existing key keeps its position and gets the new value; a new key goes to the end. The
// returned reference lasts until the object's members are next moved or reallocated.
Value& Value::set(std::string key, Value v) {
  assert(kind_ == Kind::Object);
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  o_.emplace_back(std::move(key), std::move(v));
  return o_.back().second;
}

Value& Value::push_back(Value v) {
  assert(kind_ == Kind::Array);
  a_.push_back(std::move(v));
  return a_.back();
}

size_t Value::size() const {
  if (kind_ == Kind::Array) return a_.size();
  if (kind_ == Kind::Object) return o_.size();
  return 0;
}

void Value::sort_keys() {
  std::vector<Value*> stack{this};
  while (!stack.empty()) {
    Value* v = stack.back();
    stack.pop_back();
    if (v->kind_ == Kind::Array) {
      for (Value& c : v->a_)
        if (is_container(c)) stack.push_back(&c);
    } else if (v->kind_ == Kind::Object) {
      // Sorting moves the members, so pointers to children are taken only afterwards. Keys compare
      // bytewise, putting "Z" before "a", and repeated keys keep their relative order.
      std::stable_sort(v->o_.begin(), v->o_.end(),
                       [](const Member& a, const Member& b) { return a.first < b.first; });
      for (Member& m : v->o_)
        if (is_container(m.second)) stack.push_back(&m.second);
    }
  }
}

// Kinds must match, so a UInt 1 differs from a Float 1.0. Members are compared by position:
// {"a":1,"b":2} and {"b":2,"a":1} are unequal until sort_keys has run on both.
bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind_ != y->kind_) return false;
    switch (x->kind_) {
      case Value::Kind::Null: break;
      case Value::Kind::Bool: if (x->b_ != y->b_) return false; break;
      case Value::Kind::UInt: if (x->u_ != y->u_) return false; break;
      case Value::Kind::Int: if (x->i_ != y->i_) return false; break;
      // Follows floating-point equality: NaN is unequal even to itself, while 0.0 equals -0.0.
      case Value::Kind::Float: if (!(x->f_ == y->f_)) return false; break;
      case Value::Kind::String: if (x->s_ != y->s_) return false; break;
      case Value::Kind::Array:
        if (x->a_.size() != y->a_.size()) return false;
        for (size_t i = 0; i < x->a_.size(); ++i) stack.emplace_back(&x->a_[i], &y->a_[i]);
        break;
      case Value::Kind::Object:
        if (x->o_.size() != y->o_.size()) return false;
        for (size_t i = 0; i < x->o_.size(); ++i) {
          if (x->o_[i].first != y->o_[i].first) return false;
          stack.emplace_back(&x->o_[i].second, &y->o_[i].second);
        }
        break;
    }
  }
  return true;
}

// Uses the same message helpers as the reader's invalid_type_here, so a parsed Value and raw text
// are described in the same words.
std::string describe_unexpected(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return std::string(msg::kUnexpectedNull);
    case Value::Kind::Bool: return msg::unexpected_bool(v.as_bool());
    case Value::Kind::UInt: return msg::unexpected_u64(v.as_u64());
    case Value::Kind::Int: return msg::unexpected_i64(v.as_i64());
    case Value::Kind::Float: return msg::unexpected_f64(v.as_f64());
    case Value::Kind::String: return msg::unexpected_string(v.as_string());
    case Value::Kind::Array: return std::string(msg::kUnexpectedSeq);
    case Value::Kind::Object: return std::string(msg::kUnexpectedMap);
  }
  return {};
}

}  // namespace json
