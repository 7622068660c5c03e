/*
 * Runs `extract_by_regex` over dbt model texts and compares the refs, sources and config it finds,
 * then tests `quoted_spans`, which tells where string literals lie in a text. Nothing is rendered
 * here, so what counts is where a call is written, not whether it would run. Calls to `ref` and
 * `source` count inside Jinja blocks but not in comments, raw blocks or quoted text. Config
 * follows rules of its own: it is read from the first `{{ config(...) }}` block, even when that
 * block stands inside a raw block.
 */
#include "tovek_core/extract/regex.h"

#include <gtest/gtest.h>

#include "ref_calls.h"

namespace tovek_core::extract {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

struct RegexCase {
  const char* name;
  const char* sql;
  std::vector<RefCall> refs;
  // The defaults let a row that expects refs alone stop after its third value. Initialisation goes
  // by position, so a row with a config must still write `{}` for the lists before it.
  std::vector<SourceCall> sources = {};
  SqlConfig config = {};
};

void PrintTo(const RegexCase& c, std::ostream* os) { *os << c.name; }

class RegexExtraction : public testing::TestWithParam<RegexCase> {};

TEST_P(RegexExtraction, FindsExpectedRecords) {
  const RegexCase& c = GetParam();
  JinjaExtraction got = extract_by_regex(c.sql);
  // The three checks are `EXPECT`, not `ASSERT`, so a row that goes wrong in several parts reports
  // them all at once.
  EXPECT_EQ(got.refs, c.refs) << c.sql;
  EXPECT_EQ(got.sources, c.sources) << c.sql;
  EXPECT_EQ(got.config, c.config) << c.sql;
}

// Versions are recorded in normal form: `version=-01` gives `-1` and `v='007'` gives `7`. Quote
// handling decides several rows. In `"it's" ~ ref('a')` the apostrophe lies inside double quotes
// and opens no string; if it did, the `ref` would seem quoted and be lost. In `'x\'ref("b")'` the
// escaped quote does not end the string, so `b` stays hidden and `a` after it is found. Expected
// refs and sources go into separate lists, each in text order, so how the two kinds interleave is
// not recorded.
const RegexCase kRegexCases[] = {
    {"expression_block", "select * from {{ ref('a') }}", {R("a")}},
    {"statement_block", "{% set r = ref('a') %} select 1", {R("a")}},
    {"plain_sql_outside_jinja", "select * from ref('a')", {}},
    {"inside_quoted_text", R"x({{ 'ref("a")' }})x", {}},
    {"double_quotes", R"x({{ ref("a") }})x", {R("a")}},
    {"inner_spaces", "{{ ref( 'a' ) }}", {R("a")}},
    {"multi_line", "select *\nfrom {{\n  ref(\n    'orders'\n  )\n}}\n", {R("orders")}},
    {"two_argument", "{{ ref('pkg', 'b') }}", {RP("pkg", "b")}},
    {"two_argument_versioned", R"x({{ ref("pkg", "b", version=3) }})x", {RPV("pkg", "b", "3")}},
    {"two_argument_v_quoted", "{{ ref('pkg', 'b', v='007') }}", {RPV("pkg", "b", "7")}},
    {"version_keyword_number", "{{ ref('b', version=2) }}", {RV("b", "2")}},
    {"version_negative", "{{ ref('b', version=-01) }}", {RV("b", "-1")}},
    {"v_quoted_leading_zero", "{{ ref('b', v='02') }}", {RV("b", "2")}},
    {"v_double_quoted_text", R"x({{ ref('b', v="x") }})x", {RV("b", "x")}},
    {"version_plus", "{{ ref('b', version='+2') }}", {RV("b", "2")}},
    {"version_text", "{{ ref('b', version='beta') }}", {RV("b", "beta")}},
    {"version_empty_quotes", "{{ ref('b', version='') }}", {RV("b", "")}},
    {"three_arguments", "{{ ref('a', 'b', 'c') }}", {}},
    {"non_literal_argument", "{{ ref(var('m')) }} {{ ref(name) }}", {}},
    {"mismatched_quotes", R"x({{ ref('a") }})x", {R("a")}},
    {"prefixed_word_is_not_ref", "{{ myref('a') }} {{ pref('b') }}", {}},
    {"several_in_one_block", "{% for m in [ref('a'), ref('b')] %}{% endfor %}", {R("a"), R("b")}},
    {"duplicates_kept", "{{ ref('a') }} {{ ref('a') }}", {R("a"), R("a")}},
    {"quote_inside_block_then_ref", R"x({{ "it's" ~ ref('a') }})x", {R("a")}},
    {"escaped_quote_in_string", R"x({{ 'x\'ref("b")' ~ ref('a') }})x", {R("a")}},
    {"comment_removed", "{# {{ ref('x') }} #} {{ ref('a') }}", {R("a")}},
    {"multi_line_comment", "{#\n {{ ref('x') }}\n#}", {}},
    {"raw_block_removed", "{% raw %}{{ ref('x') }}{% endraw %}{{ ref('a') }}", {R("a")}},
    {"raw_block_trimmed", "{%- raw -%}{{ ref('x') }}{%- endraw -%}", {}},
    {"source", "{{ source('raw', 'orders') }}", {}, {{"raw", "orders"}}},
    {"source_double_quotes_multi_line", "{{ source(\n\"raw\",\n\"orders\"\n) }}", {},
     {{"raw", "orders"}}},
    {"source_one_argument", "{{ source('raw') }}", {}},
    {"source_inside_quotes", R"x({{ "source('a', 'b')" }})x", {}},
    {"refs_and_sources_in_order",
     "{{ source('s', 't1') }} {{ ref('a') }} {{ source('s', 't2') }} {{ ref('b') }}",
     {R("a"), R("b")},
     {{"s", "t1"}, {"s", "t2"}}},
    {"config_materialized_and_tags",
     R"x({{ config(materialized='incremental', tags=["x", 'y']) }} select 1)x",
     {},
     {},
     {"incremental", {"x", "y"}}},
    {"config_trimmed_multi_line", "{{- config(\n  materialized = \"table\"\n) -}}", {}, {},
     {"table", {}}},
    // A single text is that one tag, as dbt reads it; a list still wins when both are written.
    {"config_tag_text_is_one_tag", "{{ config(tags='x') }}", {}, {}, {std::nullopt, {"x"}}},
    {"config_tag_text_double_quotes_spaced",
     "{{ config(materialized='table', tags = \"nightly\") }}", {}, {}, {"table", {"nightly"}}},
    {"config_tag_list_wins_over_text", "{{ config(other_tags='a', tags=['b']) }}", {}, {},
     {std::nullopt, {"b"}}},
    {"config_tag_call_is_no_tag", "{{ config(tags=var('t')) }}", {}, {}, {}},
    {"config_empty_tag_text", "{{ config(tags='') }}", {}, {}, {}},
    {"config_empty_tag_list", "{{ config(tags=[]) }}", {}, {}, {}},
    {"config_only_first_block",
     "{{ config(materialized='view') }} {{ config(materialized='table', tags=['t']) }}",
     {},
     {},
     {"view", {}}},
    {"config_in_statement_not_seen", "{% set c = config(materialized='table') %}", {}, {}, {}},
    {"config_inside_raw_block_seen", "{% raw %}{{ config(materialized='table') }}{% endraw %}",
     {},
     {},
     {"table", {}}},
    {"config_inside_comment_not_seen", "{# {{ config(materialized='table') }} #}", {}, {}, {}},
    // The arguments end at the first ")" that closes the block, so a call inside them cuts
    // nothing short as long as the block's own ")" comes last.
    {"config_nested_call", "{{ config(materialized=var('m', 'view'), tags=['a']) }}", {}, {},
     {std::nullopt, {"a"}}},
    {"config_with_ref", "{{ config(materialized='table') }}\nselect * from {{ ref('a') }}",
     {R("a")},
     {},
     {"table", {}}},
};

// The row's `name` is the last part of the test name; a name used twice makes gtest stop the
// program instead of running the tests.
INSTANTIATE_TEST_SUITE_P(Cases, RegexExtraction, testing::ValuesIn(kRegexCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A span is a pair of byte offsets, the start included and the end not, and it covers both quotes:
// `'a' "b"` gives 0 to 3 and 4 to 7. A quote of the other kind does not close a string, and a
// backslash skips the byte after it. A string left open runs to the end of the text, so `x 'open`,
// 7 bytes long, gives 2 to 7. The last row ends at 3, the length of its text, so even there the
// end is a valid offset.
TEST(QuotedSpans, Table) {
  struct C {
    const char* text;
    std::vector<Span> spans;
  } cases[] = {
      {"", {}},
      {"abc", {}},
      {"'a' \"b\"", {{0, 3}, {4, 7}}},
      {R"x('a"b' x)x", {{0, 5}}},
      {R"x('a\'b' x)x", {{0, 6}}},
      {"x 'open", {{2, 7}}},
      {R"x('a\)x", {{0, 3}}},  // a backslash at the end steps past the end
  };
  for (const C& c : cases) EXPECT_EQ(quoted_spans(c.text), c.spans) << c.text;
}

// Although it shares the fixture's name, this is a plain test and runs without the `Cases/`
// prefix. The name must come back byte for byte, with the lone `\xe9` neither replaced nor
// dropped.
TEST(RegexExtraction, BytesThatAreNotUtf8AroundCallsDoNotHideThem) {
  std::string sql = "select \xff\xfe from {{ ref('a\xe9') }} -- \xc3";
  JinjaExtraction got = extract_by_regex(sql);
  // Must be an `ASSERT`, since the next check reads the first element.
  ASSERT_EQ(got.refs.size(), 1u);
  EXPECT_EQ(got.refs[0].name, "a\xe9");
}

}  // namespace
}  // namespace tovek_core::extract
