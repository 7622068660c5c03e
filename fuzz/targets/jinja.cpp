// A model's SQL rendered as Jinja with dbt's functions, behind a small fixed macro prefix and a
// few vars, then completed by the regular-expression pass as every model is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/entry.h"
#include "tovek_core/extract/jinja/dbt.h"

namespace {

// The macros a fuzzed model can call by name. Between them they cover a default argument, a loop
// that calls ref, a source call with trimmed whitespace, and a call block through caller().
constexpr std::string_view kMacros[] = {
    "{% macro cents_to_dollars(col, scale=2) %}round({{ col }} / 100, {{ scale }}){% endmacro %}",
    "{% macro union_of(names) %}{% for n in names %}select * from {{ ref(n) }}"
    "{% if not loop.last %} union all {% endif %}{% endfor %}{% endmacro %}",
    "{% macro src(t) -%}{{ source('raw', t) }}{%- endmacro %}",
    "{% macro wrap() %}({{ caller() }}){% endmacro %}",
};

const tovek_core::extract::JinjaRenderer& renderer() {
  namespace j = tovek_core::extract::jinja;
  // Built on the first call and shared by every later input, so the macro prefix is compiled once
  // per process.
  static const tovek_core::extract::JinjaRenderer r = [] {
    std::vector<std::string> files(std::begin(kMacros), std::end(kMacros));
    auto prefix = std::make_shared<const j::CompiledPrefix>(j::build_macro_prefix(files));
    j::Vars vars;
    using V = tovek_core::project::Value;
    // The vars take different shapes (string, unsigned integer, sequence, mapping holding a
    // boolean), so a model that looks one up can meet each of them.
    vars.emplace("start_date", V("2020-01-01"));
    vars.emplace("limit", V(uint64_t{10}));
    vars.emplace("schemas", V(V::Sequence{V("a"), V("b")}));
    vars.emplace("flags", V(V::Mapping{{"on", V(true)}}));
    return j::make_renderer(std::move(prefix), std::make_shared<const j::Vars>(std::move(vars)));
  }();
  return r;
}

}  // namespace

// Building the renderer here keeps its cost out of the first input's run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovek_core::set_quiet(true);
  (void)renderer();
  return 0;
}

// The rendered result is dropped, so an input counts as a finding only when the extraction itself
// crashes or hangs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view model(reinterpret_cast<const char*>(data), size);
  (void)tovek_core::extract::extract_all(model, renderer());
  return 0;
}
