// The rows against a second table of the same cases, written independently of rows.def: any
// kind whose rewritten fields, their order or their treatment differ is reported by name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/transform/rows.h"
#include "quilm_sql/transform/transform.h"

namespace {

namespace qe = quilm_sql::expressions;
namespace tf = quilm_sql::transform;
using Strings = std::vector<std::string>;

// Kinds share an entry while their rows are identical. A kind that needs another field, order or
// treatment has to move to an entry of its own.
struct Family {
  // Spelled the way kind_snake_name spells them, because the test looks a kind up by exact text.
  // "j_s_o_n_extract" and "json_extract" are two different kinds with different rows.
  Strings kinds;
  // Each step is a field path, a space and a treatment, and has to equal the text from row_steps
  // in the same position. A dot reaches into a nested part: "over.order_by ordered_list_strict" is
  // the order_by inside over, and it would not match the same path with "ordered_list".
  Strings steps;
};

const std::vector<Family>& expected_rows() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<Family> rows = {
      {{"table"}, {"when kept_kind", "changes kept_kind"}},
      {{"select"},
       {"expressions expression_list", "from.expressions expression_list", "joins join_list",
        "lateral_views lateral_view_list", "where_clause.this_ child",
        "group_by.expressions expression_list", "having.this_ child", "with.ctes cte_list",
        "order_by.expressions ordered_list", "windows.spec.order_by ordered_list",
        "qualify.this_ child"}},
      {{"union", "intersect", "except"},
       {"left child", "right child", "order_by.expressions ordered_list", "with.ctes cte_list"}},
      {{"pipe_operator"}, {"this_ child", "expression child"}},
      {{"joined_table"}, {"left child", "joins join_list", "lateral_views lateral_view_list"}},
      {{"with"}, {"ctes cte_list"}},
      {{"cte", "ordered", "lateral"}, {"this_ child"}},
      {{"historical_data"}, {"expression child"}},
      {{"changes"}, {"at_before opt_child", "end opt_child"}},

      {{"insert"},
       {"values rows", "query opt_child", "returning expression_list", "on_conflict opt_child"}},
      {{"update"},
       {"table table_ref", "extra_tables table_ref_list", "table_joins join_list_full",
        "set assignment_list", "from_clause from", "from_joins join_list_full",
        "where_clause.this_ child", "returning expression_list", "output output_clause",
        "with with", "limit opt_child", "order_by order_by"}},
      {{"delete"},
       {"table table_ref", "using_ table_ref_list", "where_clause.this_ child",
        "output output_clause", "with with", "limit opt_child", "order_by order_by",
        "returning expression_list", "tables table_ref_list", "joins join_list_full"}},
      {{"create_table"},
       {"columns.default_ opt_child", "columns.on_update opt_child", "as_select opt_child"}},
      {{"create_view"}, {"query child"}},
      {{"create_function", "create_procedure"}, {"body function_body"}},
      {{"describe"}, {"target child"}},
      {{"prepare"}, {"statement child"}},
      {{"execute"},
       {"this_ child", "arguments expression_list", "parameters execute_parameter_list"}},
      {{"create_task"}, {"body child"}},
      {{"filter"}, {"this_ child", "expression child"}},

      {{"cast", "try_cast", "safe_cast"}, {"this_ child", "to data_type"}},
      {{"case"}, {"operand opt_child", "whens when_list", "else_ opt_child"}},
      {{"in"}, {"this_ child", "expressions expression_list", "query opt_child"}},
      {{"between"}, {"this_ child", "low child", "high child"}},
      {{"aggregate_function"}, {"args expression_list", "filter opt_child"}},
      {{"window_function"},
       {"this_ child", "over.partition_by expression_list", "over.order_by ordered_list_strict"}},
      {{"within_group"}, {"order_by ordered_list"}},
      {{"struct"}, {"fields named_child_list"}},
      {{"if_func"}, {"condition child", "true_value child", "false_value opt_child"}},
      {{"lambda"}, {"body child"}},
      {{"named_argument"}, {"value child"}},
      {{"subscript"}, {"this_ child", "index child"}},
      {{"array_slice"}, {"this_ child", "start opt_child", "end opt_child"}},

      {{"upper", "lower", "length", "l_trim", "r_trim", "reverse", "abs", "sqrt", "cbrt", "ln",
        "exp", "sign", "date", "array_distinct", "explode", "parse_json", "to_json", "floor",
        "ceil", "date_trunc", "extract", "str_to_time", "unix_to_time"},
       {"this_ child"}},
      {{"power", "mod_func", "if_null", "nvl", "array_contains", "array_position", "array_except",
        "element_at", "map_from_arrays", "map_contains_key", "date_diff", "j_s_o_n_extract",
        "j_s_o_n_extract_scalar"},
       {"this_ child", "expression child"}},
      {{"concat_ws"}, {"separator child", "expressions expression_list"}},
      {{"substring"}, {"this_ child", "start child", "length opt_child"}},
      {{"trim"}, {"this_ child", "characters opt_child"}},
      {{"replace"}, {"this_ child", "old child", "new_ child"}},
      {{"left", "right"}, {"this_ child", "length child"}},
      {{"repeat"}, {"this_ child", "times child"}},
      {{"lpad", "rpad"}, {"this_ child", "length child", "fill opt_child"}},
      {{"split"}, {"this_ child", "delimiter child"}},
      {{"log"}, {"this_ child", "base opt_child"}},
      {{"date_add", "date_sub"}, {"this_ child", "interval child"}},
      {{"unnest"}, {"this_ child", "expressions expression_list"}},
      {{"map_func"}, {"keys expression_list", "values expression_list"}},
      {{"json_extract", "json_extract_scalar"}, {"this_ child", "path child"}},
      {{"json_object"}, {"pairs pair_list"}},

      {{"sum", "avg", "min", "max", "count_if", "stddev", "stddev_pop", "stddev_samp", "variance",
        "var_pop", "var_samp", "median", "mode", "first", "last", "any_value", "approx_distinct",
        "approx_count_distinct", "logical_and", "logical_or", "skewness", "array_concat_agg",
        "array_unique_agg", "bool_xor_agg", "bitwise_and_agg", "bitwise_or_agg",
        "bitwise_xor_agg"},
       {"this_ child", "filter opt_child", "order_by ordering_expressions",
        "having_max opt_pair_first", "limit opt_child"}},
      {{"array_agg", "group_concat", "list_agg"}, {"this_ child"}},
      {{"count"}, {"this_ opt_child", "filter opt_child"}},
      {{"string_agg"}, {"this_ child", "order_by ordered_list"}},
  };
  return rows;
}

// Makes failure messages readable: {"left child", "right child"} becomes "left child; right
// child", and an empty list becomes an empty string, which prints as "[]" in the message.
std::string join_steps(const Strings& steps) {
  std::string out;
  for (const auto& s : steps) out += (out.empty() ? "" : "; ") + s;
  return out;
}

TEST(TransformRowsCrossCheck, EveryKindHasTheFieldsAndOrderOfTheSecondTable) {
  // Families are flattened to one entry per kind, so the family of "lpad" and "rpad" becomes two
  // map entries with the same three steps.
  std::map<std::string, Strings> expected;
  for (const Family& f : expected_rows()) {
    for (const auto& k : f.kinds) {
      // emplace keeps the first entry and reports false for a name that is already there, so a
      // kind listed in two families fails here instead of losing its second list unnoticed.
      EXPECT_TRUE(expected.emplace(k, f.steps).second) << k << " listed twice";
    }
  }
  // Works together with the count of kinds with a row, also 126. Each of those needs an entry here
  // to match, which leaves none over for a misspelled name or for a generic kind that the loop
  // skips.
  EXPECT_EQ(expected.size(), 126u);

  std::vector<std::string> differences;
  // Each pass of the loop raises exactly one of these three counters, so the expected totals, 64 +
  // 126 + 737 = 927, also have to add up to kKindCount.
  std::size_t generic = 0;
  std::size_t with_row = 0;
  std::size_t others = 0;
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    // Relies on the kinds being numbered from 0 to kKindCount - 1 without gaps.
    qe::Kind kind = static_cast<qe::Kind>(i);
    std::string name(qe::kind_snake_name(kind));
    // These four are compared by their rows whatever uses_generic_children would answer for the
    // bare node built below.
    bool conditional = kind == qe::Kind::Select || kind == qe::Kind::Union ||
                       kind == qe::Kind::Intersect || kind == qe::Kind::Except;
    if (!conditional && tf::uses_generic_children(qe::Expression(kind))) {
      ++generic;
      // A generic kind has no steps to compare, so a row beside it is itself the difference. The
      // continue keeps the kind out of the other two counts.
      if (tf::has_row(kind)) differences.push_back(name + ": generic, and has a row");
      continue;
    }
    Strings actual = tf::row_steps(kind);
    // The two queries have to agree: a row without steps, or steps without a row, fails here.
    EXPECT_EQ(tf::has_row(kind), !actual.empty()) << name;
    tf::has_row(kind) ? ++with_row : ++others;
    auto it = expected.find(name);
    // A kind absent from the second table is expected to have no steps. Without a row it compares
    // empty with empty and passes; with a row it is reported against "second table []".
    Strings want = it == expected.end() ? Strings{} : it->second;
    if (actual != want) {
      differences.push_back(name + ": rows [" + join_steps(actual) + "], second table [" +
                            join_steps(want) + "]");
    }
  }
  // A kind that moves between generic, row and neither changes two of these totals, even if both
  // tables were edited alike. A new kind raises one of them.
  EXPECT_EQ(generic, 64u);
  EXPECT_EQ(with_row, 126u);
  EXPECT_EQ(others, 737u);
  // Differences are printed together, so one run names every kind that disagrees. The lambda is
  // called in place, and gtest evaluates the streamed message only when the expectation fails.
  EXPECT_TRUE(differences.empty()) << [&] {
    std::string all;
    for (const auto& d : differences) all += d + "\n";
    return all;
  }();
}

}  // namespace
