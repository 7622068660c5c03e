// Interpreter records that values refer to: scopes, macros and loop state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovek_core/extract/jinja/ast.h"
#include "tovek_core/extract/jinja/value.h"

namespace tovek_core::extract::jinja {

// Releases values without nesting destructor calls (see value.cpp).
void release_values(std::vector<Value>& items);

// One scope: the template's top level, a macro call, a loop or a with block.
struct Frame {
  std::vector<std::pair<std::string, Value>> vars;
  std::shared_ptr<Frame> parent;

  ~Frame() {
    std::vector<Value> vals;
    vals.reserve(vars.size());
    for (auto& [k, v] : vars) vals.push_back(std::move(v));
    vars.clear();
    release_values(vals);
  }
  Value* find_local(std::string_view name) {
    for (auto& [k, v] : vars) {
      if (k == name) return &v;
    }
    return nullptr;
  }
  void set(std::string_view name, Value v) {
    if (Value* slot = find_local(name)) {
      *slot = std::move(v);
    } else {
      vars.emplace_back(std::string(name), std::move(v));
    }
  }
};

// A macro, or the caller of a call block. It sees the scope it was defined in, held weakly so
// that a macro stored in its own scope does not keep that scope alive for ever.
struct MacroData {
  std::string name;
  const Stmt* stmt = nullptr;  // Macro or CallBlock statement
  std::shared_ptr<const Program> program;  // keeps `stmt` alive
  std::weak_ptr<Frame> scope;
};

struct LoopData {
  std::vector<Value> items;
  size_t index = 0;  // 0-based position of the current item
  std::vector<Value> last_changed;
  bool has_changed = false;
  ~LoopData();
};

}  // namespace tovek_core::extract::jinja
