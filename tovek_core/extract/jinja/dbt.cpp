#include "tovek_core/extract/jinja/dbt.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace tovek_core::extract::jinja {

namespace {

using Ret = base::Result<Value, std::string>;

// Stand-in globals: dbt objects a model may name, as plain texts.
struct TextGlobal {
  std::string_view name;
  std::string_view text;
};
constexpr TextGlobal kTextGlobals[] = {
    {"this", "__dbt_this__"},
    {"adapter", "__dbt_adapter__"},
    {"exceptions", "__dbt_exceptions__"},
    {"api", "__dbt_api__"},
    {"graph", "__dbt_graph__"},
    {"target", "__dbt_target__"},
    {"invocation_id", "__dbt_invocation_id__"},
    {"run_started_at", "2025-01-01T00:00:00Z"},
    {"flags", "__dbt_flags__"},
    {"modules", "__dbt_modules__"},
    {"dbt_version", "1.0.0"},
    {"model", "__dbt_model__"},
};

// The display text of a value: what the template would print for it.
std::string display(const Value& v) {
  auto r = display_text(v);
  return r.ok() ? std::move(r).value() : std::string();
}

// Everything one render records, shared by its recording functions.
struct Capture {
  JinjaExtraction record;
};

std::optional<std::string> version_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == Kind::Int) return std::to_string(v->as_int());
  if (v->kind() == Kind::Float) {
    double d = v->as_float();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
      return std::to_string(static_cast<int64_t>(d));
    }
    return std::nullopt;
  }
  if (v->is_string()) return normalize_version(v->str());
  return std::nullopt;
}

}  // namespace

Value to_template_value(const project::Value& v) {
  using K = project::Value::Kind;
  switch (v.kind()) {
    case K::Null:
      return Value::none();
    case K::Bool:
      return Value::boolean(v.as_bool());
    case K::UInt:
      if (v.as_uint() > static_cast<uint64_t>(INT64_MAX))
        return Value::number(static_cast<double>(v.as_uint()));
      return Value::integer(static_cast<int64_t>(v.as_uint()));
    case K::Int:
      return Value::integer(v.as_int());
    case K::Float:
      return Value::number(v.as_float());
    case K::Text:
      return Value::string(v.as_text());
    case K::Sequence: {
      // Depth is bounded by the YAML reader's nesting limit.
      std::vector<Value> items;
      items.reserve(v.as_sequence().size());
      for (const project::Value& item : v.as_sequence()) items.push_back(to_template_value(item));
      return Value::list(std::move(items));
    }
    case K::Mapping: {
      Value d = Value::dict();
      for (const auto& [k, item] : v.as_mapping())
        d.dict_data().set(Value::string(k), to_template_value(item));
      return d;
    }
  }
  return Value::none();
}

namespace {

// Registers the recording functions and stand-in globals of one render.
void register_dbt(Environment& env, Capture& cap, bool is_incremental, const Vars& vars) {
  env.add_function("ref", [&cap](const CallArgs& a) -> Ret {
    std::optional<std::string> version = version_of(a.find("version"));
    if (!version) version = version_of(a.find("v"));
    RefCall call;
    if (a.positional.size() == 1) {
      call.name = display(a.positional[0]);
    } else if (a.positional.size() == 2) {
      call.package = display(a.positional[0]);
      call.name = display(a.positional[1]);
    } else {
      return base::err(std::string(kRefArity));
    }
    call.version = std::move(version);
    std::string out = fmt::format(kRefPlaceholder, call.name);
    cap.record.refs.push_back(std::move(call));
    return Value::string(std::move(out));
  });
  env.add_function("source", [&cap](const CallArgs& a) -> Ret {
    // The keyword arguments count as one argument, as one trailing mapping.
    std::vector<Value> args = a.positional;
    if (!a.keyword.empty()) {
      Value kw = Value::dict();
      for (const auto& [k, v] : a.keyword) kw.dict_data().set(Value::string(k), v);
      args.push_back(std::move(kw));
    }
    if (args.size() < 2) return base::err(std::string(kSourceArity));
    SourceCall call{display(args[0]), display(args[1])};
    if (args[0].kind() == Kind::Dict || args[1].kind() == Kind::Dict) {
      return base::err(std::string(kSourceArity));
    }
    std::string out = fmt::format(kSourcePlaceholder, call.source_name, call.table_name);
    cap.record.sources.push_back(std::move(call));
    return Value::string(std::move(out));
  });
  env.add_function("config", [&cap](const CallArgs& a) -> Ret {
    if (!a.positional.empty()) return base::err(std::string(kConfigPositional));
    if (const Value* m = a.find("materialized"); m != nullptr && m->is_string()) {
      cap.record.config.materialized = m->str();
    }
    if (const Value* t = a.find("tags")) {
      // A single text is one tag, not a sequence of characters.
      if (t->is_string()) {
        cap.record.config.tags = {t->str()};
      } else if (t->is_sequence() || t->kind() == Kind::Dict) {
        std::vector<std::string> tags;
        if (t->kind() == Kind::Dict) {
          for (const auto& [k, v] : t->dict_data().entries) tags.push_back(display(k));
        } else {
          for (const Value& item : t->list_data().items) tags.push_back(display(item));
        }
        cap.record.config.tags = std::move(tags);
      }
    }
    return Value::string("");
  });
  env.add_function("is_incremental", [is_incremental](const CallArgs& a) -> Ret {
    if (a.size() != 0) return base::err(std::string(kIsIncrementalArgs));
    return Value::boolean(is_incremental);
  });
  for (const TextGlobal& g : kTextGlobals)
    env.add_global(std::string(g.name), Value::string(std::string(g.text)));
  // Each variable is converted when first asked for, and the same value is handed out after.
  auto converted = std::make_shared<std::unordered_map<std::string, Value>>();
  env.add_function("var", [&vars, converted](const CallArgs& a) -> Ret {
    if (a.size() == 0) return Value::string(std::string(kVarUnknown));
    std::vector<Value> args = a.positional;
    if (!a.keyword.empty()) {
      Value kw = Value::dict();
      for (const auto& [k, v] : a.keyword) kw.dict_data().set(Value::string(k), v);
      args.push_back(std::move(kw));
    }
    if (args[0].is_string()) {
      const std::string& name = args[0].str();
      if (auto it = converted->find(name); it != converted->end()) return it->second;
      if (auto it = vars.find(name); it != vars.end()) {
        Value v = to_template_value(it->second);
        converted->emplace(name, v);
        return v;
      }
    }
    if (args.size() == 1) return Value::string(std::string(kVarUnknown));
    return args[1];
  });
  env.add_function("env_var", [](const CallArgs& a) -> Ret {
    if (a.positional.size() >= 2) return a.positional[1];
    if (a.positional.size() == 1 && !a.keyword.empty()) {
      Value kw = Value::dict();
      for (const auto& [k, v] : a.keyword) kw.dict_data().set(Value::string(k), v);
      return kw;
    }
    return Value::string("");
  });
  env.add_function("return", [](const CallArgs& a) -> Ret {
    if (!a.positional.empty()) return a.positional[0];
    if (!a.keyword.empty()) {
      Value kw = Value::dict();
      for (const auto& [k, v] : a.keyword) kw.dict_data().set(Value::string(k), v);
      return kw;
    }
    return Value::string("");
  });
  for (const char* name : {"log", "run_query", "statement"}) {
    env.add_function(name, [](const CallArgs&) -> Ret { return Value::string(""); });
  }
  env.add_global("execute", Value::boolean(true));
}

JinjaRender render_parts(std::span<const Template* const> parts, bool is_incremental,
                         const Vars& vars) {
  Capture cap;
  bool ok;
  {
    Environment env;
    env.set_undefined(UndefinedBehavior::Lenient);
    register_dbt(env, cap, is_incremental, vars);
    ok = env.render(parts).ok();
  }
  return JinjaRender{std::move(cap.record), ok};
}

JinjaRender merge_renders(JinjaRender first, JinjaRender second) {
  bool ok = first.success && second.success;
  merge_into(first.extraction, std::move(second.extraction));
  first.success = ok;
  return first;
}

// The compiled form of the prefix text last used, so that the renders of a project's models do
// not compile the same prefix again for every model.
std::shared_ptr<const CompiledPrefix> compiled_prefix_for(std::string_view text) {
  static std::mutex mu;
  static std::shared_ptr<const CompiledPrefix> last;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (last && last->text() == text) return last;
  }
  auto fresh = std::make_shared<const CompiledPrefix>(std::string(text));
  std::lock_guard<std::mutex> lock(mu);
  last = fresh;
  return fresh;
}

}  // namespace

std::string build_macro_prefix(const std::vector<std::string>& macro_files) {
  // Like dbt, a macro file contributes its macro definitions and nothing else: text, calls and
  // assignments at its top level would otherwise run in every model's render, and a ref() there
  // would make every model, the referenced one included, depend on it.
  std::vector<std::string> definitions;
  definitions.reserve(macro_files.size());
  for (const std::string& file : macro_files) {
    auto compiled = compile(file);
    if (!compiled.ok()) continue;
    std::string defs;
    for (std::string_view block : top_level_macros(*compiled, file)) {
      defs += block;
      defs += '\n';
    }
    definitions.push_back(std::move(defs));
  }
  std::string prefix;
  for (const std::string& defs : definitions) prefix += defs;
  // Files that compile alone compile together too; should that ever not hold, fall back to
  // adding them one at a time and keeping each only while the whole still compiles.
  if (compile(prefix).ok()) return prefix;
  prefix.clear();
  for (const std::string& defs : definitions) {
    size_t keep = prefix.size();
    prefix += defs;
    if (!compile(prefix).ok()) prefix.resize(keep);
  }
  return prefix;
}

CompiledPrefix::CompiledPrefix(std::string text) : text_(std::move(text)) {
  if (text_.empty()) return;
  auto t = compile(text_);
  if (t.ok()) {
    compiled_ = std::move(t).value();
  } else {
    ok_ = false;
  }
}

JinjaRender render_with_incremental(std::string_view template_text, bool is_incremental,
                                    const Vars& vars) {
  auto t = compile(template_text);
  if (!t.ok()) return JinjaRender{};
  const Template* parts[] = {&*t};
  return render_parts(std::span<const Template* const>(parts), is_incremental, vars);
}

JinjaRender extract_with_prefix(std::string_view model_sql, const CompiledPrefix& prefix,
                                const Vars& vars) {
  if (!prefix.ok()) return JinjaRender{};
  auto model = compile(model_sql);
  if (!model.ok()) return JinjaRender{};
  // The prefix and the model render as one template, the prefix first: the same as rendering
  // the two texts joined by a line feed, without compiling the prefix for every model.
  const Template* parts[] = {&prefix.compiled(), &*model};
  std::span<const Template* const> span(parts);
  JinjaRender first = render_parts(span, false, vars);
  JinjaRender second = render_parts(span, true, vars);
  return merge_renders(std::move(first), std::move(second));
}

JinjaRender extract_via_jinja_with_vars(std::string_view model_sql, std::string_view macro_prefix,
                                        const Vars& vars) {
  if (macro_prefix.empty()) {
    static const CompiledPrefix kEmpty{std::string()};
    return extract_with_prefix(model_sql, kEmpty, vars);
  }
  return extract_with_prefix(model_sql, *compiled_prefix_for(macro_prefix), vars);
}

JinjaRenderer make_renderer(std::shared_ptr<const CompiledPrefix> prefix,
                            std::shared_ptr<const Vars> vars) {
  return [prefix = std::move(prefix), vars = std::move(vars)](std::string_view model_sql) {
    static const Vars kNoVars;
    static const CompiledPrefix kEmpty{std::string()};
    return extract_with_prefix(model_sql, prefix ? *prefix : kEmpty, vars ? *vars : kNoVars);
  };
}

}  // namespace tovek_core::extract::jinja
