/*
 * Feeds SQL texts to `extract_select_columns` and compares the output column names it returns with
 * an expected list, order and duplicates included. The rows cover how one select item gets its
 * name, how Jinja blocks are treated, and how the final select list outside parentheses is found.
 * Each row runs as a test of its own, so one wrong row does not hide the results of the others.
 */
#include "tovek_core/extract/columns.h"

#include <gtest/gtest.h>

namespace tovek_core::extract {
namespace {

using Names = std::vector<std::string>;

struct Case {
  // Ends up in the test name through the generator at the end of the table, so it must be unique
  // there and hold nothing but letters, digits and underscores.
  const char* name;
  std::string sql;
  Names want;
};

// gtest finds this overload by argument-dependent lookup and shows the row's name for the
// parameter instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SelectColumns : public testing::TestWithParam<Case> {};

TEST_P(SelectColumns, Table) {
  EXPECT_EQ(extract_select_columns(GetParam().sql), GetParam().want) << GetParam().sql;
}

// In `cast(amount as int)` the `as` lies inside parentheses and gives no alias, so the name is the
// last space-separated word, `int)`. A qualifier is dropped from `o.customer_id`, but the explicit
// alias `x.y` keeps its dot. For a union the last branch counts, and `select` must be a word of
// its own: `xselect a` starts no list. The literal `"\xc2\xa0" "b from t"` must stay in two
// pieces, because the `b` would otherwise be read as another digit of the hex escape.
const Case kCases[] = {
    // Item rules.
    {"plain", "select customer_id from t", {"customer_id"}},
    {"qualified", "select o.customer_id from o", {"customer_id"}},
    {"double_quoted_parts", R"x(select "orders"."amount" from orders)x", {"amount"}},
    {"backquoted_parts", "select `o`.`amount` from o", {"amount"}},
    {"alias", "select amount as total from t", {"total"}},
    {"alias_upper_case", "SELECT amount AS Total FROM t", {"Total"}},
    {"cast_inside_parentheses", "select cast(amount as int) as amount_int from t", {"amount_int"}},
    {"cast_without_alias", "select cast(amount as int) from t", {"int)"}},
    {"function_implicit_alias", "select coalesce(a, b) c from t", {"c"}},
    {"expression_last_word", "select a + b from t", {"b"}},
    {"count_star", "select count(*) from t", {"count(*)"}},
    {"star", "select * from t", {"*"}},
    {"qualified_star", "select o.* from o", {"*"}},
    {"parenthesised_alias", "select (a + b) as total from t", {"total"}},
    {"scalar_subquery_alias", "select (select max(x) from t) latest from u", {"latest"}},
    {"parenthesised_without_alias", "select (a + b), c from t", {"c"}},
    {"parenthesised_alias_of_quotes", R"x(select (a + b) "" from t)x", {""}},
    {"nested_parentheses", "select coalesce(nullif(a, ''), (b + (c * 2))) as v, d from t",
     {"v", "d"}},
    {"quoted_two_words_no_alias", R"x(select "Order Date" from t)x", {"Date"}},
    {"quoted_two_words_alias", R"x(select a as "Order Date" from t)x", {"Order Date"}},
    {"alias_keeps_dot", "select a as x.y from t", {"x.y"}},
    {"last_top_level_as_wins", "select a as b as c from t", {"c"}},
    {"as_across_line_break", "select a\nas\nb from t", {"b"}},
    {"form_feed_after_as_is_not_alias", "select a as\f\"x y\" from t", {"y"}},
    {"nonbreaking_space_separates_words", "select a\xc2\xa0" "b from t", {"b"}},
    {"invalid_utf8_kept", "select \xff\xfe from t", {"\xff\xfe"}},
    // Jinja.
    {"jinja_masked", "select a, {{ more_columns() }} from t", {"a", "__jinja__"}},
    {"jinja_call_item", "select {{ star_columns(ref('x')) }} from t", {"__jinja__"}},
    {"jinja_comment_removed", "select {# note #} a from t", {"a"}},
    {"jinja_statements_masked", "select a, {% if x %} b, {% endif %} c from t", {"a", "b", "c"}},
    {"jinja_from_ref", "select a from {{ ref('x') }}", {"a"}},
    {"jinja_glued_to_select", "{{ config(materialized='table') }}select a from t", {}},
    {"jinja_comma_inside_block", "select {{ f(a, b) }} as x, y from t", {"x", "y"}},
    // Finding the select list.
    {"empty", "", {}},
    {"only_a_jinja_comment", "{# nothing #}", {}},
    {"no_select", "insert into t values (1)", {}},
    {"select_only_inside_parentheses", "(select a from t)", {}},
    {"no_from", "select 1 as one", {}},
    {"select_at_end", "select", {}},
    {"select_then_spaces_only", "select   ", {}},
    {"cte_then_final_query", "with a as (select x from t) select a.x, y as z from a", {"x", "z"}},
    {"last_union_branch", "select a from t union all select b from u", {"b"}},
    {"distinct", "SELECT DISTINCT a, b FROM t", {"a", "b"}},
    {"distinctive_is_a_column", "select distinctive from t", {"distinctive"}},
    {"keywords_inside_words", "select selected, from_date from t", {"selected", "from_date"}},
    {"trailing_comma", "select a, b, from t", {"a", "b"}},
    {"from_inside_function", "select extract(year from d) as y from t", {"y"}},
    {"stray_close_paren_in_string", "select ')' as p, b from t", {"p, b"}},
    {"equal_names_kept", "select a.id, b.id from a join b on true", {"id", "id"}},
    {"multi_line", "select\n  id,\n  name\nfrom\n  x\n", {"id", "name"}},
    {"select_glued_to_word_ignored", "with x as (select 1) xselect a from t", {}},
};

// Gives names such as `Cases/SelectColumns.Table/plain`, so a single row can be picked with
// `--gtest_filter`.
INSTANTIATE_TEST_SUITE_P(Cases, SelectColumns, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tovek_core::extract
