// Values of the template language: Python-like scalars, shared mutable containers and callables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tovek_core::extract::jinja {

class Value;

struct CallArgs;

// A host function. It fails by returning an error message, which fails the render.
using Function = std::function<base::Result<Value, std::string>(const CallArgs&)>;

enum class Kind : uint8_t {
  Undefined,
  None,
  Bool,
  Int,
  Float,
  String,
  List,
  Tuple,
  Dict,
  Object,     // host object: display text and read-only attributes
  Namespace,  // namespace(): mutable attributes
  Function,   // host or built-in function
  Macro,      // template macro (and the caller of a call block)
  Method,     // a method bound to its receiver ('a'.upper, list.append)
  Loop,       // the loop variable of a for loop
};

struct ListData;
struct DictData;
struct ObjectData;
struct NamespaceData;
struct FunctionData;
struct MethodData;
struct MacroData;  // defined by the interpreter
struct LoopData;   // defined by the interpreter

class Value {
 public:
  Value() = default;  // undefined without a name

  static Value undefined(std::string_view name);
  static Value none();
  static Value boolean(bool b);
  static Value integer(int64_t i);
  static Value number(double d);
  static Value string(std::string s);
  static Value list(std::vector<Value> items = {});
  static Value tuple(std::vector<Value> items);
  static Value dict();
  static Value object(std::string display, std::vector<std::pair<std::string, Value>> attrs);
  static Value namespace_(std::vector<std::pair<std::string, Value>> attrs);
  static Value function(std::string name, Function fn);
  static Value method(Value receiver, std::string name);
  static Value macro(std::shared_ptr<MacroData> m);
  static Value loop(std::shared_ptr<LoopData> l);

  Kind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == Kind::Undefined; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_number() const {
    return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool;
  }
  bool is_sequence() const { return kind_ == Kind::List || kind_ == Kind::Tuple; }
  bool is_callable() const {
    return kind_ == Kind::Function || kind_ == Kind::Macro || kind_ == Kind::Method;
  }

  bool as_bool() const { return b_; }
  int64_t as_int() const { return i_; }
  double as_float() const { return f_; }
  // Int, Bool and Float as a double.
  double to_double() const;

  const std::string& str() const { return *static_cast<const std::string*>(p_.get()); }
  // Name of an undefined value (empty when unknown).
  const std::string& undefined_name() const;
  ListData& list_data() const { return *static_cast<ListData*>(p_.get()); }
  DictData& dict_data() const { return *static_cast<DictData*>(p_.get()); }
  const ObjectData& object_data() const { return *static_cast<const ObjectData*>(p_.get()); }
  NamespaceData& namespace_data() const { return *static_cast<NamespaceData*>(p_.get()); }
  const FunctionData& function_data() const { return *static_cast<const FunctionData*>(p_.get()); }
  const MethodData& method_data() const { return *static_cast<const MethodData*>(p_.get()); }
  const std::shared_ptr<MacroData> macro_data() const {
    return std::static_pointer_cast<MacroData>(p_);
  }
  LoopData& loop_data() const { return *static_cast<LoopData*>(p_.get()); }
  // Identity of the shared payload, for `is sameas`.
  const void* payload() const { return p_.get(); }

  // Python truthiness.
  bool truthy() const;
  // The type name Python would report ('str', 'int', 'list', ...), for messages.
  const char* type_name() const;

 private:
  Kind kind_ = Kind::Undefined;
  union {
    bool b_;
    int64_t i_ = 0;
    double f_;
  };
  std::shared_ptr<void> p_;
};

// Arguments of a call as written (after Value: clang needs the element type complete): positional
// values, then keyword values in call order.
struct CallArgs {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keyword;

  const Value* find(std::string_view name) const;
  size_t size() const { return positional.size() + keyword.size(); }
};

struct ListData {
  std::vector<Value> items;
  ~ListData();
};

// Insertion-ordered mapping; keys are hashable scalars and tuples of them.
struct DictData {
  std::vector<std::pair<Value, Value>> entries;
  std::unordered_map<std::string, size_t> index;

  ~DictData();
  // The hash key of a value, or nothing when the value cannot be a key.
  static std::optional<std::string> key_of(const Value& key);
  Value* find(const Value& key);
  Value* find(std::string_view key);
  // False when the key is unhashable.
  bool set(Value key, Value value);
  bool erase(const Value& key);
  size_t size() const { return entries.size(); }
};

struct ObjectData {
  std::string display;
  std::vector<std::pair<std::string, Value>> attrs;
  ~ObjectData();
  const Value* find(std::string_view name) const;
};

struct NamespaceData {
  std::vector<std::pair<std::string, Value>> attrs;
  ~NamespaceData();
  Value* find(std::string_view name);
  void set(std::string_view name, Value v);
};

struct FunctionData {
  std::string name;
  Function fn;
};

struct MethodData {
  Value receiver;
  std::string name;
  ~MethodData();
};

// Number of code points of UTF-8 text (invalid bytes count one each).
size_t utf8_length(std::string_view s);
// Splits UTF-8 text into code points.
std::vector<std::string> utf8_chars(std::string_view s);

// Python's repr() of a float.
std::string float_repr(double d);
// Python's repr() of a string.
std::string string_repr(std::string_view s);

}  // namespace tovek_core::extract::jinja
