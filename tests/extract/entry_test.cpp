#include "tovek_core/extract/entry.h"

#include <gtest/gtest.h>

namespace tovek_core::extract {
namespace {

RefCall R(std::string name) { return RefCall{std::nullopt, std::move(name), std::nullopt}; }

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

}  // namespace
}  // namespace tovek_core::extract
