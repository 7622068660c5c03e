// `tovek column upstream` over struct values the query makes itself: a SELECT AS STRUCT
// subquery (alone or under ARRAY(...)) is traced through every one of its items, and one field
// of it through that item alone; a field of a struct that an expression builds and passes on
// (IF and CASE branches, COALESCE, a subscript, array_agg and the other functions that return
// one of their values) reads that field's value and what chooses it (an IF's condition, a
// max_by's key), not the other fields, nor an aggregate's own ORDER BY. Each case is pinned to
// its JSON in every dialect that writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace struct_value_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

struct StructValueCase {
  std::string name;
  const char* adapter;
  std::string sql;  // the model m
  std::string json;
};

void PrintTo(const StructValueCase& c, std::ostream* os) { *os << c.name; }

const Source kEvents = raw("ev", {"id", "a", "b"});
const Source kOrders = raw("orders", {"id", "shop"});
const Source kLines = raw("lines", {"order_id", "qty", "sku"});
const Source kTouches = raw("touches", {"k", "c", "user_sk", "channel", "touched_at"});
const std::vector<Source> kSources{kEvents, kOrders, kLines, kTouches};

class StructValueAnswers : public ::testing::TestWithParam<StructValueCase> {};

TEST_P(StructValueAnswers, PinnedJson) {
  const StructValueCase& c = GetParam();
  RunResult r = upstream_output("struct_value_" + c.name, {model_reading("m", c.sql, kSources, {})},
                                kSources, c.adapter, {"m"});
  EXPECT_EQ(r.out, c.json) << r.err;
}

// One column's answer; `sources` as JSON objects, `{"table":...,"column":...}`.
std::string column(const std::string& name, const char* transformation,
                   const std::string& sources) {
  return R"({"column":")" + name + R"(","transformation":")" + transformation +
         R"(","sources":[)" + sources + "]}";
}
std::string from(const std::string& table, const std::string& name) {
  return R"({"table":")" + table + R"(","column":")" + name + R"("})";
}
std::string literal(const std::string& name) { return from("", name); }
std::string result(const std::vector<std::string>& columns) {
  std::string joined;
  for (const auto& c : columns) joined += (joined.empty() ? "" : ",") + c;
  const std::string n = std::to_string(columns.size());
  return R"([{"model":"m","traced_columns":)" + n + R"(,"total_columns":)" + n +
         R"(,"columns":[)" + joined + R"(],"errors":[]}])";
}

const std::string kEvId = column("id", "direct", from("db.raw.ev", "id"));
const std::string kEvAB = from("db.raw.ev", "a") + "," + from("db.raw.ev", "b");

// BigQuery's SELECT AS STRUCT: the struct's value is every item's, a literal first among them.
std::vector<StructValueCase> select_as_struct_cases() {
  return {
      {"array_of_select_as_struct", "bigquery",
       "select id, array(select as struct 'x' as tag, e.a, e.b) as items from db.raw.ev e",
       result({kEvId, column("items", "expression", literal("tag") + "," + kEvAB)})},
      {"array_of_select_as_struct_with_its_own_from", "bigquery",
       "select o.id, array(select as struct 'k' as kind, l.qty, l.sku from db.raw.lines l "
       "where l.order_id = o.id) as lines from db.raw.orders o",
       result({column("id", "direct", from("db.raw.orders", "id")),
               column("lines", "expression",
                      literal("kind") + "," + from("db.raw.lines", "qty") + "," +
                          from("db.raw.lines", "sku"))})},
      {"scalar_select_as_struct", "bigquery",
       "select id, (select as struct 1 as one, e.a, e.b) as st from db.raw.ev e",
       result({kEvId, column("st", "unknown", literal("one") + "," + kEvAB)})},
      {"scalar_select_as_struct_read_through_a_cte", "bigquery",
       "with c as (select id, (select as struct 1 as one, e.a, e.b) as st from db.raw.ev e) "
       "select id, st from c",
       result({kEvId, column("st", "unknown", literal("one") + "," + kEvAB)})},
      // One field of it is its item of that name alone.
      {"field_of_select_as_struct", "bigquery",
       "select id, (select as struct 1 as one, e.a, e.b).a as x from db.raw.ev e",
       result({kEvId, column("x", "unknown", from("db.raw.ev", "a"))})},
      {"field_of_select_as_struct_in_a_cte", "bigquery",
       "with c as (select id, (select as struct 1 as one, e.a, e.b) as st from db.raw.ev e) "
       "select id, st.b from c",
       result({column("b", "unknown", from("db.raw.ev", "b")), kEvId})},
      {"literal_field_of_select_as_struct_in_a_cte", "bigquery",
       "with c as (select id, (select as struct 1 as one, e.a, e.b) as st from db.raw.ev e) "
       "select id, st.one from c",
       result({kEvId, column("one", "unknown", literal("one"))})},
  };
}

const std::string kK = column("k", "direct", from("db.raw.touches", "k"));
const std::string kUserAndCondition =
    from("db.raw.touches", "c") + "," + from("db.raw.touches", "user_sk");
const std::string kUserAndKey =
    from("db.raw.touches", "touched_at") + "," + from("db.raw.touches", "user_sk");

// A field of a struct built and passed on in the query. The same shapes in each dialect that
// builds structs with named fields: BigQuery, Databricks and Spark (struct, named_struct),
// DuckDB ({...}, struct_pack).
std::vector<StructValueCase> built_struct_field_cases() {
  struct Spelled {
    const char* adapter;
    std::string pair;    // a struct of user_sk and channel, its fields so named
    std::string triple;  // a struct of user_sk, channel and touched_at
    const char* first;   // the first element of an array
    const char* by_max;  // the function giving its first argument at the row of the greatest second
  };
  const Spelled spellings[] = {
      {"bigquery", "struct(user_sk, channel)", "struct(user_sk, channel, touched_at)",
       "[safe_offset(0)]", nullptr},
      {"databricks", "named_struct('user_sk', user_sk, 'channel', channel)",
       "struct(user_sk, channel, touched_at)", "[0]", "max_by"},
      {"spark", "struct(user_sk, channel)", "struct(user_sk, channel, touched_at)", "[0]",
       "max_by"},
      {"duckdb", "{'user_sk': user_sk, 'channel': channel}",
       "struct_pack(user_sk := user_sk, channel := channel, touched_at := touched_at)", "[1]",
       "arg_max"},
  };
  std::vector<StructValueCase> out;
  for (const Spelled& s : spellings) {
    const std::string a = s.adapter;
    const std::string user = column("user_sk", "unknown", kUserAndCondition);
    // The usual dedupe: the first struct of an ordered aggregate, kept only where c holds.
    out.push_back({a + "_field_of_the_first_of_an_ordered_array_agg", s.adapter,
                   "select k, array_agg(if(c, " + s.triple + ", null) order by touched_at)" +
                       s.first + ".user_sk as first_user from db.raw.touches group by k",
                   result({column("first_user", "unknown", kUserAndCondition), kK})});
    out.push_back({a + "_the_same_read_through_a_cte", s.adapter,
                   "with x as (select k, array_agg(if(c, " + s.triple +
                       ", null) order by touched_at)" + s.first +
                       " as s from db.raw.touches group by k) select k, s.user_sk from x",
                   result({kK, user})});
    out.push_back({a + "_field_of_a_case_over_coalesce", s.adapter,
                   "select k, coalesce(case when c then " + s.pair +
                       " end, null).user_sk as u from db.raw.touches",
                   result({kK, column("u", "expression", kUserAndCondition)})});
    out.push_back({a + "_field_of_any_value", s.adapter,
                   "select k, any_value(" + s.pair +
                       ").user_sk as u from db.raw.touches group by k",
                   result({kK, column("u", "unknown", from("db.raw.touches", "user_sk"))})});
    if (s.by_max)
      out.push_back({a + "_field_of_the_struct_at_the_greatest_key", s.adapter,
                     std::string("with x as (select k, ") + s.by_max + "(" + s.pair +
                         ", touched_at) as s from db.raw.touches group by k) select k, "
                         "s.user_sk from x",
                     result({kK, column("user_sk", "unknown", kUserAndKey)})});
  }
  // The dedupe as it is usually written, with IGNORE NULLS and LIMIT.
  out.push_back({"bigquery_field_of_the_first_kept_struct", "bigquery",
                 "select k, array_agg(if(c, struct(user_sk, channel, touched_at), null) ignore "
                 "nulls order by touched_at limit 1)[safe_offset(0)].user_sk as first_user from "
                 "db.raw.touches group by k",
                 result({column("first_user", "unknown", kUserAndCondition), kK})});
  return out;
}

INSTANTIATE_TEST_SUITE_P(SelectAsStruct, StructValueAnswers,
                         ::testing::ValuesIn(select_as_struct_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(BuiltStructFields, StructValueAnswers,
                         ::testing::ValuesIn(built_struct_field_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace struct_value_answers_test
