// Interpreter records that values refer to: scopes, macros and loop state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tovek_core/extract/jinja/ast.h"
#include "tovek_core/extract/jinja/value.h"

namespace tovek_core::extract::jinja {

// Releases values without nesting destructor calls (see value.cpp).
void release_values(std::vector<Value>& items);

// One scope: the template's top level, a macro call, a loop or a with block. Small scopes are
// searched in order; a scope that grows large (the top level of a big macro library) gets an index.
struct Frame {
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr size_t kIndexFrom = 16;

  std::vector<std::pair<std::string, Value>> vars;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index;
  std::shared_ptr<Frame> parent;

  ~Frame() {
    std::vector<Value> vals;
    vals.reserve(vars.size());
    for (auto& [k, v] : vars) vals.push_back(std::move(v));
    vars.clear();
    release_values(vals);
  }
  const Value* find_local(std::string_view name) const {
    if (!index.empty()) {
      auto it = index.find(name);
      return it == index.end() ? nullptr : &vars[it->second].second;
    }
    for (const auto& [k, v] : vars) {
      if (k == name) return &v;
    }
    return nullptr;
  }
  Value* find_local(std::string_view name) {
    return const_cast<Value*>(static_cast<const Frame*>(this)->find_local(name));
  }
  void set(std::string_view name, Value v) {
    if (Value* slot = find_local(name)) {
      *slot = std::move(v);
      return;
    }
    vars.emplace_back(std::string(name), std::move(v));
    if (!index.empty()) {
      index.emplace(vars.back().first, vars.size() - 1);
    } else if (vars.size() > kIndexFrom) {
      for (size_t i = 0; i < vars.size(); ++i) index.emplace(vars[i].first, i);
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
