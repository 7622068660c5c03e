// Jinja extraction of one model with a 200-macro project prefix: the two renders with the prefix
// compiled once (as graph building runs them), the same compiling prefix and model together for
// every model, and the compile alone. The baseline is the regular-expression pass over the same
// model text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tovek_core/extract/jinja/dbt.h"
#include "tovek_core/extract/regex.h"

namespace {

namespace jinja = tovek_core::extract::jinja;

// Calls just two of the project's macros, cents and lookup_3, so the rest of the prefix is pure
// overhead for this model. The loop renders to b.x,b.y,b.z because loop.last drops the final
// comma.
std::string model_text() {
  return "{{ config(materialized='incremental', tags=['a', 'b']) }}\n"
         "with base as (select * from {{ source('raw', 'orders') }}),\n"
         "joined as (select b.id, {{ cents('b.amount') }} as amount,\n"
         "  {% for c in ['x', 'y', 'z'] %}b.{{ c }}{{ ',' if not loop.last }}{% endfor %}\n"
         "  from base b left join {{ ref('customers') }} c on c.id = b.id\n"
         "  left join {{ lookup_3() }} l on l.id = b.id)\n"
         "select *, '{{ var(\"region\", \"eu\") }}' as region from joined\n"
         "{% if is_incremental() %}where id > (select max(id) from {{ this }}){% endif %}\n";
}

// Returns 201 texts: 200 lookup macros, each with its own ref, and cents. With the default col,
// the parts list joins to "a_id, b_id".
std::vector<std::string> macro_files() {
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    files.push_back("{% macro lookup_" + n + "(col='id') %}\n"
                    "  {%- set parts = [] -%}\n"
                    "  {%- for p in ['a', 'b'] %}{% do parts.append(p ~ '_' ~ col) %}{% endfor -%}\n"
                    "  {{ ref('lookup_table_" + n + "') }} /* {{ parts | join(', ') }} */\n"
                    "{% endmacro %}\n");
  }
  files.push_back("{% macro cents(col, scale=2) %}round({{ col }} / 100, {{ scale }}){% endmacro %}\n");
  return files;
}

void BM_RegexBaseline(benchmark::State& state) {
  std::string model = model_text();
  for (auto _ : state) benchmark::DoNotOptimize(tovek_core::extract::extract_by_regex(model));
}
BENCHMARK(BM_RegexBaseline);

void BM_TwoRendersCompiledPrefix(benchmark::State& state) {
  std::string model = model_text();
  // Compiled before the loop, so an iteration pays only for the work on the model.
  jinja::CompiledPrefix prefix(jinja::build_macro_prefix(macro_files()));
  for (auto _ : state) benchmark::DoNotOptimize(jinja::extract_with_prefix(model, prefix, {}));
}
BENCHMARK(BM_TwoRendersCompiledPrefix);

void BM_TwoRendersCompilingPrefixEachTime(benchmark::State& state) {
  // The text is joined once, outside the timing; what repeats in each iteration is compiling and
  // rendering it.
  std::string text = jinja::build_macro_prefix(macro_files()) + "\n" + model_text();
  for (auto _ : state) {
    // One render with the incremental flag off and one with it on, so both outcomes of
    // is_incremental() are covered, and the prefix is compiled twice per iteration.
    benchmark::DoNotOptimize(jinja::render_with_incremental(text, false, {}));
    benchmark::DoNotOptimize(jinja::render_with_incremental(text, true, {}));
  }
}
BENCHMARK(BM_TwoRendersCompilingPrefixEachTime);

// Compiles the model text without the macro prefix and renders nothing, which shows how much of
// the compiled-prefix time goes to the model's own compile.
void BM_CompileModel(benchmark::State& state) {
  std::string model = model_text();
  for (auto _ : state) benchmark::DoNotOptimize(jinja::compile(model));
}
BENCHMARK(BM_CompileModel);

}  // namespace

BENCHMARK_MAIN();
