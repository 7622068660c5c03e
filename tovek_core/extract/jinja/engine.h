// A Jinja subset interpreter. Templates compile once into an immutable program that any number
// of renders, on any threads, share. A render runs in an environment of host functions and global
// values registered by name. Whatever the engine does not support fails the compile or the
// render with an error; nothing unsupported is skipped silently. Every input-driven cost (nesting,
// macro calls, loop iterations, output size) is bounded by `Limits`, so no template can hang or
// crash the process.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "tovek_core/extract/jinja/value.h"

namespace tovek_core::extract::jinja {

struct Error {
  std::string message;
  int line = 0;  // 1-based line in the template, 0 when unknown

  // "line N: message" (or the message alone without a line).
  std::string text() const;
};

struct Limits {
  // Brackets, blocks and nested expressions in the source, counted together.
  int max_nesting = 100;
  // Macro calls active at once (recursion included).
  int max_call_depth = 64;
  // Macro calls in one render.
  uint64_t max_macro_calls = 200'000;
  // Items one range() may produce.
  int64_t max_range = 100'000;
  // Loop iterations in one render, all loops together.
  uint64_t max_loop_iterations = 1'000'000;
  // Size of the output and of any one text the render builds.
  size_t max_output_bytes = 16u << 20;
  // Elements of any one list or mapping the render builds.
  size_t max_container_items = 1'000'000;
  // Bytes of text built over the whole render; stops templates that build large texts repeatedly.
  uint64_t max_built_bytes = 256u << 20;
  // Work of one render: bytes scanned and items copied by the operations on texts and
  // containers (loops, membership, filters, methods). Stops loops over large values.
  uint64_t max_work = 200'000'000;
  // Machine stack a render or compile may use below its entry point; a backstop for the counters
  // above on threads with small stacks.
  size_t max_stack_bytes = 256u << 10;
};

enum class UndefinedBehavior : uint8_t {
  // An undefined value prints as "", is false and iterates as empty; calling it, taking its
  // attributes or items, or computing with it is an error.
  Lenient,
  // As lenient, but printing, iterating or testing its truth is an error too.
  Strict,
};

struct Program;

// A compiled template. Cheap to copy; copies share the immutable program.
class Template {
 public:
  Template() = default;
  explicit Template(std::shared_ptr<const Program> p) : program_(std::move(p)) {}
  const std::shared_ptr<const Program>& program() const { return program_; }
  bool empty() const { return program_ == nullptr; }

 private:
  std::shared_ptr<const Program> program_;
};

// Parses a template. Fails on a syntax error or on nesting beyond the limit.
base::Result<Template, Error> compile(std::string_view source, const Limits& limits = {});

// The source text of each {% macro %} ... {% endmacro %} block at the top level of `source`, in
// order; `t` is `source` compiled.
std::vector<std::string_view> top_level_macros(const Template& t, std::string_view source);

class Environment {
 public:
  Environment() = default;

  void set_limits(const Limits& limits) { limits_ = limits; }
  const Limits& limits() const { return limits_; }
  void set_undefined(UndefinedBehavior b) { undefined_ = b; }
  UndefinedBehavior undefined() const { return undefined_; }

  // Registers a global value under a name; a later registration of the name replaces it.
  void add_global(std::string name, Value value);
  void add_function(std::string name, Function fn);
  const Value* find_global(std::string_view name) const;

  base::Result<Template, Error> compile(std::string_view source) const {
    return jinja::compile(source, limits_);
  }

  // Renders the parts in order into one output, as one template: the top-level names (macros,
  // sets) of an earlier part are visible to the later ones. A compiled macro library can so be
  // shared by the renders of many templates without compiling it again.
  base::Result<std::string, Error> render(
      std::span<const Template* const> parts,
      const std::vector<std::pair<std::string, Value>>& context = {}) const;
  base::Result<std::string, Error> render(
      const Template& t, const std::vector<std::pair<std::string, Value>>& context = {}) const {
    const Template* parts[] = {&t};
    return render(std::span<const Template* const>(parts), context);
  }

 private:
  Limits limits_;
  UndefinedBehavior undefined_ = UndefinedBehavior::Lenient;
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Value, NameHash, std::equal_to<>> globals_;
};

// The text a template prints for a value ("None", "True", "['a']", ...). Fails only for values
// nested beyond the default nesting limit.
base::Result<std::string, Error> display_text(const Value& v);

// Compiles and renders in one step, in the given environment.
base::Result<std::string, Error> render_string(const Environment& env, std::string_view source);

}  // namespace tovek_core::extract::jinja
