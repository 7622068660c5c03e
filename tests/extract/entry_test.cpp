/*
 * Checks how the entry points combine a Jinja renderer with the regular-expression pass. A
 * successful render is the whole answer, a failed one is completed by the patterns, and without a
 * renderer the patterns answer alone. The first tests use a canned renderer, which separates these
 * rules from the template engine; the later ones repeat them with a real renderer and so also
 * depend on what it records before failing.
 */
#include "tovek_core/extract/entry.h"

#include <gtest/gtest.h>

#include "ref_calls.h"
#include "tovek_core/extract/jinja/dbt.h"

namespace tovek_core::extract {
namespace {

// Ignores the SQL it is given and returns the same records and flag on each call. The records are
// captured by value, but `calls` is a bare pointer, so the counter must outlive the returned
// function.
JinjaRenderer fixed(JinjaExtraction e, bool success, int* calls = nullptr) {
  return [e, success, calls](std::string_view) {
    if (calls) ++*calls;
    return JinjaRender{e, success};
  };
}

TEST(EntryPoints, SuccessfulRenderIsReturnedAsIsWithoutRegexResults) {
  // The patterns would find b here, but a clean render is trusted as it is.
  JinjaExtraction rendered{{R("a"), R("a")}, {}, {"view", {}}};
  int calls = 0;
  JinjaExtraction got =
      extract_all("{{ ref('a') }} {% if false %}{{ ref('b') }}{% endif %}",
                  fixed(rendered, true, &calls));
  EXPECT_EQ(got, rendered);
  EXPECT_EQ(calls, 1);
}

TEST(EntryPoints, FailedRenderKeepsItsRecordsFirstThenNewRegexFinds) {
  const char* sql =
      "{{ config(materialized='table', tags=['x']) }}\n"
      "{{ ref('a') }} {{ ref('x', 'y', 'z') }} {{ ref('b') }} {{ source('s', 't') }}";
  // Plays a render that stopped after `ref('a')`. The patterns find `a` again, which is not added
  // twice, then `b`; the call with three arguments matches nothing.
  JinjaExtraction rendered{{R("a")}, {}, {std::nullopt, {"rendered"}}};
  JinjaExtraction got = extract_all(sql, fixed(rendered, false));
  EXPECT_EQ(got.refs, (std::vector<RefCall>{R("a"), R("b")}));
  EXPECT_EQ(got.sources, (std::vector<SourceCall>{{"s", "t"}}));
  // Materialized comes from the pass because the render recorded none; tags are never mixed.
  EXPECT_EQ(got.config, (SqlConfig{"table", {"rendered"}}));
}

TEST(EntryPoints, WithoutRendererTheRegexPassAnswers) {
  const char* sql = "select * from {{ ref('a') }} join {{ source('s', 't') }}";
  EXPECT_EQ(extract_refs(sql, nullptr), std::vector<RefCall>{R("a")});
  EXPECT_EQ(extract_sources(sql, nullptr), (std::vector<SourceCall>{{"s", "t"}}));
  RefsAndSources both = extract_refs_and_sources(sql, {});
  EXPECT_EQ(both.refs, std::vector<RefCall>{R("a")});
  EXPECT_EQ(both.sources.size(), 1u);
  EXPECT_EQ(extract_all("no jinja at all", nullptr), JinjaExtraction{});
}

// The same front door with the project's own Jinja renderer.

JinjaRenderer project_renderer(std::string prefix = {}) {
  // Both arguments are shared pointers to const data, so the renderer can go on using them after
  // this function has returned.
  return jinja::make_renderer(std::make_shared<const jinja::CompiledPrefix>(std::move(prefix)),
                              std::make_shared<const jinja::Vars>());
}

TEST(EntryPointsWithJinja, CleanRenderIgnoresWhatOnlyThePatternsWouldSee) {
  EXPECT_EQ(extract_refs("{{ ref('a') }}{% if false %}{{ ref('b') }}{% endif %}",
                         project_renderer()),
            std::vector<RefCall>{R("a")});
  // Both calls run and both are recorded: a clean render does not collapse duplicates.
  EXPECT_EQ(extract_refs("{{ ref('a') }} {{ ref('a') }}", project_renderer()),
            (std::vector<RefCall>{R("a"), R("a")}));
}

// The template is rendered first with `is_incremental()` false, which records `b`, then with it
// true, which adds `a`. Reading the text from left to right would give the opposite order.
TEST(EntryPointsWithJinja, IncrementalBranchComesAfterTheOtherOne) {
  EXPECT_EQ(extract_refs("{% if is_incremental() %}{{ ref('a') }}{% else %}{{ ref('b') }}"
                         "{% endif %}",
                         project_renderer()),
            (std::vector<RefCall>{R("b"), R("a")}));
}

TEST(EntryPointsWithJinja, FailedRenderIsCompletedByThePatterns) {
  JinjaExtraction got = extract_all(
      "{{ config(materialized='table') }}{{ ref('a') }} {{ ref('x', 'y', 'z') }} {{ ref('b') }}",
      project_renderer());
  // The render stops at the call with three arguments, so `b`, which stands after it, can come
  // from the patterns alone.
  EXPECT_EQ(got.refs, (std::vector<RefCall>{R("a"), R("b")}));
  EXPECT_EQ(got.config.materialized, "table");
}

TEST(EntryPointsWithJinja, MacroPrefixRefsCountButThePatternsReadOnlyTheModel) {
  std::string prefix = "{% macro upstream() %}{{ ref('from_macro') }}{% endmacro %}\n";
  // The model holds no literal `ref`, so this record proves that the macro body was run.
  EXPECT_EQ(extract_refs("select * from {{ upstream() }}", project_renderer(prefix)),
            std::vector<RefCall>{R("from_macro")});
  // A broken model falls back to its own text: the macro's ref is not in it.
  EXPECT_EQ(extract_refs("{{ upstream() }} {{ ref('a') }} {% if %}", project_renderer(prefix)),
            std::vector<RefCall>{R("a")});
}

}  // namespace
}  // namespace tovek_core::extract
