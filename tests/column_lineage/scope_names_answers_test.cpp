// `tovek column upstream` where the answer turns on which name a reference means: an outer FROM
// item's alias read inside a lateral subquery or an APPLY (DuckDB's without the keyword too), a
// CTE named like the relation it reads, a CTE name defined twice, a star beside a derived table
// of known columns or beside one reading another relation of unknown columns, a set operation
// one of whose branches cannot answer, the key of a NATURAL or USING join under a star. Each
// shape is pinned to its JSON in every dialect listed for it, which all answer alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

namespace scope_names_answers_test {

struct ScopeNameShape {
  const char* name;
  std::vector<const char*> dialects;
  std::vector<Source> sources;
  // Models in order, each reading the sources and the models before it that its SQL names.
  std::vector<std::pair<const char*, std::string>> models;
  const char* json;  // standard output without its final line feed, the same in every dialect
};

void PrintTo(const ScopeNameShape& c, std::ostream* os) { *os << c.name; }

void expect_pinned(const ScopeNameShape& c) {
  std::vector<Model> models;
  for (const auto& [name, sql] : c.models)
    models.push_back(model_reading(name, sql, c.sources, models));
  for (const char* adapter : c.dialects) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("scope_names_") + c.name + "_" + adapter, models,
                                  c.sources, adapter, {models.back().name});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

#define SCOPE_NAME_SUITE(Suite, table)                                                          \
  class Suite : public ::testing::TestWithParam<ScopeNameShape> {};                           \
  TEST_P(Suite, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }                       \
  INSTANTIATE_TEST_SUITE_P(Shapes, Suite, ::testing::ValuesIn(table),                          \
                           [](const auto& param_info) { return std::string(param_info.param.name); })

// db.raw.people documents id and status; the models base and people_m read it.
const std::vector<Source> kPeople{raw("people", {"id", "status"})};
const std::pair<const char*, std::string> kBase{"base", "select id, status from db.raw.people"};
const std::pair<const char*, std::string> kPeopleM{"people_m",
                                                   "select id, status from db.raw.people"};
const std::vector<const char*> kLateralDialects{"postgres", "snowflake", "duckdb", "databricks",
                                                "spark", "trino", "mysql"};
const std::vector<const char*> kApplyDialects{"sqlserver", "fabric"};

#define PEOPLE_ID                                                                         \
  R"j({"column":"id","transformation":"direct","sources":[{"table":"db.raw.people","column":"id","model_path":[["base","id","direct"]]}]})j"

// An outer FROM item's alias read inside a lateral subquery is that item, never a relation of
// its own name, with or without a FROM inside the subquery.
const ScopeNameShape kOuterAliasInLateral[] = {
    {"lateral_without_from", kLateralDialects, kPeople,
     {kBase, {"m", "select u.id, f.flag from db.s.base u cross join lateral (select (u.status in ('gone') or u.status is null) as flag) f"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"unknown","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"comma_lateral", kLateralDialects, kPeople,
     {kBase, {"m", "select u.id, f.flag from db.s.base u, lateral (select u.status as flag) f"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"direct","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"left_join_lateral_with_from", kLateralDialects, kPeople,
     {kPeopleM, kBase, {"m", "select u.id, f.flag from db.s.base u left join lateral (select u.status as flag from db.s.people_m o where o.id = u.id limit 1) f on true"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"direct","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"cross_apply", kApplyDialects, kPeople,
     {kBase, {"m", "select u.id, f.flag from db.s.base u cross apply (select u.status as flag) f"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"direct","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"outer_apply_with_from", kApplyDialects, kPeople,
     {kPeopleM, kBase, {"m", "select u.id, f.flag from db.s.base u outer apply (select top 1 u.status as flag from db.s.people_m o where o.id = u.id) f"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"direct","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    // Inside a CTE, over a CTE, reading a column of a source beside the outer one.
    {"lateral_in_a_cte_over_a_cte", {"postgres", "duckdb", "trino", "mysql"},
     {raw("people", {"id", "status"}), raw("other", {"id", "n"})},
     {{"m", "with base as (select id, status from db.raw.people), j as (select u.id, f.flag from base u left join lateral (select o.n + length(u.status) as flag from db.raw.other o where o.id = u.id) f on true) select * from j"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"flag","transformation":"expression","sources":[{"table":"db.raw.other","column":"n"},{"table":"db.raw.people","column":"status"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.people","column":"id"}]}],"errors":[]}])j"},
};
SCOPE_NAME_SUITE(OuterAliasInLateralSubquery, kOuterAliasInLateral);

// DuckDB reads a derived table that names an earlier FROM item as a lateral one without the
// keyword: the name is that item, never a relation of its own; a name the derived table gives
// one of its own items is that item.
const std::vector<Source> kPeopleOther{raw("people", {"id", "status"}), raw("other", {"id", "n"})};
#define PEOPLE_STATUS_AS_B(transformation)                                                          \
  R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":")j" transformation R"j(","sources":[{"table":"db.raw.people","column":"status"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.people","column":"id"}]}],"errors":[]}])j"
const ScopeNameShape kImplicitLateral[] = {
    {"comma_without_from", {"duckdb"}, kPeople,
     {kBase, {"m", "select u.id, s.b from db.s.base u, (select u.status || 'x' as b) s"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"expression","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    // Without a FROM of its own, only an earlier item can hold a column it reads.
    {"comma_without_from_unqualified", {"duckdb"}, kPeople,
     {kBase, {"m", "select u.id, s.b from db.s.base u, (select status || 'x' as b) s"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"expression","sources":[{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"alias_of_its_own_beside_an_unqualified_column", {"duckdb"}, kPeople,
     {{"m", "select u.id, s.b from db.raw.people u, (select 'x' as k, k || status as b) s"}},
     PEOPLE_STATUS_AS_B("expression")},
    {"cross_join_with_from", {"duckdb"}, kPeopleOther,
     {kBase, {"m", "select u.id, s.b from db.s.base u cross join (select o.n + length(u.status) as b from db.raw.other o where o.id = u.id) s"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"expression","sources":[{"table":"db.raw.other","column":"n"},{"table":"db.raw.people","column":"status","model_path":[["base","status","direct"]]}]},)j" PEOPLE_ID R"j(],"errors":[]}])j"},
    {"joined_in_a_cte_over_a_cte", {"duckdb"}, kPeople,
     {{"m", "with base as (select id, status from db.raw.people), j as (select u.id, s.b from base u join (select u.status as b) s on true) select * from j"}},
     PEOPLE_STATUS_AS_B("direct")},
    {"unaliased_table_and_column_list", {"duckdb"}, kPeople,
     {{"m", "select people.id, s.b from db.raw.people, (select people.status) s(b)"}},
     PEOPLE_STATUS_AS_B("direct")},
    {"own_item_of_the_same_name", {"duckdb"}, {raw("people", {"id", "status"}), raw("other", {"id", "status"})},
     {{"m", "select u.id, s.b from db.raw.people u, (select u.status as b from db.raw.other u) s"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.other","column":"status"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.people","column":"id"}]}],"errors":[]}])j"},
};
SCOPE_NAME_SUITE(ImplicitLateralDerivedTable, kImplicitLateral);

// Inside the WITH, a CTE's name hides the relation of that name: a bare column of a later CTE
// that joins it comes from the side that holds it, not from the hidden model's columns.
const std::vector<const char*> kEveryDialect{"postgres", "snowflake", "duckdb", "bigquery",
                                             "databricks", "trino", "redshift", "sqlserver"};
const std::vector<Source> kEvGrp{raw("ev", {"k", "ts"}), raw("grp", {"k", "g", "ts"})};
const std::pair<const char*, std::string> kMEv{"m_ev", "select k, ts from db.raw.ev"};
const std::pair<const char*, std::string> kGrp{"grp", "select k, g, ts from db.raw.grp"};
#define CTE_NAMED_LIKE_MODEL_JSON                                                           \
  R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"db.raw.grp","column":"g","model_path":[["grp","g","direct"]]}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.ev","column":"k","model_path":[["m_ev","k","direct"]]}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.ev","column":"ts","model_path":[["m_ev","ts","direct"]]}]}],"errors":[]}])j"
const ScopeNameShape kCteNamedLikeItsRelation[] = {
    {"joined_in_a_later_cte", kEveryDialect, kEvGrp,
     {kMEv, kGrp, {"m", "with a as (select k, ts from db.s.m_ev), grp as (select k, g from db.s.grp), w as (select a.k, g, ts from a join grp on a.k = grp.k) select * from w"}},
     CTE_NAMED_LIKE_MODEL_JSON},
    {"joined_in_a_derived_table_of_a_later_cte", kEveryDialect, kEvGrp,
     {kMEv, kGrp, {"m", "with a as (select k, ts from db.s.m_ev), grp as (select k, g from db.s.grp), w as (select * from (select a.k, g, ts from a join grp on a.k = grp.k) x) select * from w"}},
     CTE_NAMED_LIKE_MODEL_JSON},
    {"joined_at_the_top", kEveryDialect, kEvGrp,
     {kMEv, kGrp, {"m", "with a as (select k, ts from db.s.m_ev), grp as (select k, g from db.s.grp) select a.k, g, ts from a join grp on a.k = grp.k"}},
     CTE_NAMED_LIKE_MODEL_JSON},
};
SCOPE_NAME_SUITE(CteNamedLikeItsRelation, kCteNamedLikeItsRelation);

// A CTE name given twice in one WITH clause is SQL the warehouse refuses: reported, naming the
// CTE, instead of answered from the first definition. Letter case does not make a name new.
const std::vector<Source> kMetersSites{raw("meters", {"mid"}), raw("sites", {"zone"})};
#define REPEATED_CTE_JSON(cte)                                                                 \
  R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"parse_failure","what":"failed to parse SQL for 'm'","why":"WITH query name ')j" cte R"j(' specified more than once","hint":"Give each CTE of the WITH clause a name of its own: the warehouse refuses the SQL as it is"}]}])j"
const ScopeNameShape kRepeatedCteName[] = {
    {"at_the_top", kEveryDialect, kMetersSites,
     {{"m", "with q as (select mid as a from db.raw.meters), q as (select zone as a from db.raw.sites) select a from q"}},
     REPEATED_CTE_JSON("q")},
    {"in_another_case", kEveryDialect, kMetersSites,
     {{"m", "with q as (select mid as a from db.raw.meters), Q as (select zone as a from db.raw.sites) select a from q"}},
     REPEATED_CTE_JSON("Q")},
    {"in_a_derived_table", kEveryDialect, kMetersSites,
     {{"m", "select * from (with q as (select mid as a from db.raw.meters), q as (select zone as a from db.raw.sites) select a from q) x"}},
     REPEATED_CTE_JSON("q")},
    // The same name in two WITH clauses, one inside the other, is no repetition: the inner hides
    // the outer.
    {"in_nested_clauses", kEveryDialect, kMetersSites,
     {{"m", "with q as (select mid as a from db.raw.meters) select a from (with q as (select zone as a from db.raw.sites) select a from q) x"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.sites","column":"zone"}]}],"errors":[]}])j"},
};
SCOPE_NAME_SUITE(RepeatedCteName, kRepeatedCteName);

// A branch of a set operation whose reference resolves to nothing: the column is answered from
// the other branches, and the gap is reported beside the answer, as the branch alone reports it.
const std::vector<Source> kOrdersIdShop{raw("orders", {"id", "shop"})};
#define BRANCH_GAP_JSON                                                                         \
  R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"sku","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[{"kind":"column_not_found","what":"column 'sku': Cannot find column 'nosuch' in query"}]}])j"
const ScopeNameShape kSetBranchThatCannotAnswer[] = {
    {"first_branch_reads_a_cte_without_it", kEveryDialect, kOrdersIdShop,
     {{"m", "with c as (select id from db.raw.orders) select id, nosuch as sku from c union all select id, shop from db.raw.orders"}},
     BRANCH_GAP_JSON},
    {"one_of_three_branches", kEveryDialect, kOrdersIdShop,
     {{"m", "with c as (select id from db.raw.orders) select id, nosuch as sku from c union all select id, shop from db.raw.orders union all select id, shop from db.raw.orders"}},
     BRANCH_GAP_JSON},
    {"later_branch_reads_a_derived_table_without_it", kEveryDialect, kOrdersIdShop,
     {{"m", "select id, shop as sku from db.raw.orders union all select o.id, c.nosuch from db.raw.orders o join (select id from db.raw.orders) c on o.id = c.id"}},
     BRANCH_GAP_JSON},
    {"inside_a_cte", kEveryDialect, kOrdersIdShop,
     {{"m", "with c as (select id from db.raw.orders), u as (select id, nosuch as sku from c union all select id, shop from db.raw.orders) select sku from u"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"sku","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[{"kind":"column_not_found","what":"column 'sku': Cannot find column 'nosuch' in query"}]}])j"},
};
SCOPE_NAME_SUITE(SetBranchThatCannotAnswer, kSetBranchThatCannotAnswer);

// A bare star over a relation of unknown columns beside a derived table (or a CTE) of known ones:
// a column the derived table is known to hold is its own, and the other relation holds the rest. The
// model documents slot_id and tok.
const std::vector<Source> kSlotsPrices{raw("slots", {}), raw("prices", {"tok", "p"})};
#define STAR_BESIDE_KNOWN_JSON                                                                  \
  R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"slot_id","transformation":"direct","sources":[{"table":"db.raw.slots","column":"slot_id"}]},{"column":"tok","transformation":"direct","sources":[{"table":"db.raw.prices","column":"tok"}]}],"errors":[]}])j"

void expect_pinned_documented(const ScopeNameShape& c, std::vector<std::string> columns) {
  for (const char* adapter : c.dialects) {
    SCOPED_TRACE(adapter);
    Model m = model_reading(c.models.back().first, c.models.back().second, c.sources, {});
    m.columns = columns;
    RunResult r = upstream_output(std::string("scope_names_") + c.name + "_" + adapter, {m},
                                  c.sources, adapter, {m.name});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const ScopeNameShape kStarBesideKnownDerivedTable[] = {
    {"unaliased_in_a_cte", kEveryDialect, kSlotsPrices,
     {{"m", "with x as (select * from db.raw.slots cross join (select distinct tok from db.raw.prices)) select * from x"}},
     STAR_BESIDE_KNOWN_JSON},
    {"aliased_in_a_cte", kEveryDialect, kSlotsPrices,
     {{"m", "with x as (select * from db.raw.slots s cross join (select distinct tok from db.raw.prices) p) select slot_id, tok from x"}},
     STAR_BESIDE_KNOWN_JSON},
    {"joined_in_a_derived_table", kEveryDialect, kSlotsPrices,
     {{"m", "select q.slot_id, q.tok from (select * from db.raw.slots s join (select tok from db.raw.prices) p on s.tok_id = p.tok) q"}},
     STAR_BESIDE_KNOWN_JSON},
    // At the model's top level the star's columns are answered as inside a CTE.
    {"unaliased_at_the_top", kEveryDialect, kSlotsPrices,
     {{"m", "select * from db.raw.slots cross join (select distinct tok from db.raw.prices)"}},
     STAR_BESIDE_KNOWN_JSON},
    {"aliased_at_the_top", kEveryDialect, kSlotsPrices,
     {{"m", "select * from db.raw.slots s cross join (select distinct tok from db.raw.prices) p"}},
     STAR_BESIDE_KNOWN_JSON},
    {"joined_at_the_top", kEveryDialect, kSlotsPrices,
     {{"m", "select * from db.raw.slots s join (select tok from db.raw.prices) p on s.tok_id = p.tok"}},
     STAR_BESIDE_KNOWN_JSON},
    // A CTE of known columns in the derived table's place, at the top and inside a CTE.
    {"cte_of_known_columns_at_the_top", kEveryDialect, kSlotsPrices,
     {{"m", "with p as (select distinct tok from db.raw.prices) select * from db.raw.slots cross join p"}},
     STAR_BESIDE_KNOWN_JSON},
    {"cte_of_listed_columns_in_a_cte", kEveryDialect, kSlotsPrices,
     {{"m", "with p(tok) as (select distinct tok from db.raw.prices), x as (select * from db.raw.slots s cross join p) select * from x"}},
     STAR_BESIDE_KNOWN_JSON},
    // Two relations of unknown columns: a column the derived table does not hold may be either's.
    {"two_unknown_relations_at_the_top", kEveryDialect,
     {raw("slots", {}), raw("other", {}), raw("prices", {"tok", "p"})},
     {{"m", "select * from db.raw.slots, db.raw.other, (select distinct tok from db.raw.prices) p"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"tok","transformation":"direct","sources":[{"table":"db.raw.prices","column":"tok"}]}],"errors":[{"kind":"column_not_found","what":"column 'slot_id': Cannot find column 'slot_id' in query","hint":"column may be introduced via SELECT * over 'db.raw.other', 'db.raw.slots', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"},
};
class StarBesideKnownDerivedTable : public ::testing::TestWithParam<ScopeNameShape> {};
TEST_P(StarBesideKnownDerivedTable, PinnedJsonInEveryDialect) {
  expect_pinned_documented(GetParam(), {"slot_id", "tok"});
}
INSTANTIATE_TEST_SUITE_P(Shapes, StarBesideKnownDerivedTable,
                         ::testing::ValuesIn(kStarBesideKnownDerivedTable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A star over a relation of unknown columns beside a derived table (or a CTE) whose own star
// reads another such relation: a column may be either relation's, as over the two relations
// joined directly, so it gets the error record. The derived table alone passes its relation's.
const std::vector<Source> kTwoUnknown{raw("a", {}), raw("b", {})};
#define EITHER_UNKNOWN_RELATION_JSON                                                               \
  R"j([{"model":"m","traced_columns":0,"total_columns":2,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'id': Cannot find column 'id' in query","hint":"column may be introduced via SELECT * over 'db.raw.a', 'db.raw.b', whose columns cannot be known; document those columns in YAML to let tovek list them"},{"kind":"column_not_found","what":"column 'v': Cannot find column 'v' in query","hint":"column may be introduced via SELECT * over 'db.raw.a', 'db.raw.b', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"
const ScopeNameShape kStarBesideUnknownDerivedTable[] = {
    {"relations_joined_directly", kEveryDialect, kTwoUnknown,
     {{"m", "select * from db.raw.a join db.raw.b on a.id = b.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"derived_table_at_the_top", kEveryDialect, kTwoUnknown,
     {{"m", "select * from db.raw.a join (select * from db.raw.b) x on a.id = x.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"aliased_relation_beside_a_derived_table", kEveryDialect, kTwoUnknown,
     {{"m", "select * from db.raw.a p join (select q.* from db.raw.b q) x on p.id = x.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"comma_join", kEveryDialect, kTwoUnknown,
     {{"m", "select * from db.raw.a, (select * from db.raw.b) x"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"derived_tables_on_both_sides", kEveryDialect, kTwoUnknown,
     {{"m", "select * from (select * from db.raw.a) y join (select * from db.raw.b) x on y.id = x.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"nested_derived_table", kEveryDialect, kTwoUnknown,
     {{"m", "select * from db.raw.a join (select * from (select * from db.raw.b) z) x on a.id = x.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"cte_in_the_derived_tables_place", kEveryDialect, kTwoUnknown,
     {{"m", "with x as (select * from db.raw.b) select * from db.raw.a join x on a.id = x.id"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"inside_a_cte", kEveryDialect, kTwoUnknown,
     {{"m", "with j as (select * from db.raw.a join (select * from db.raw.b) x on a.id = x.id) select * from j"}},
     EITHER_UNKNOWN_RELATION_JSON},
    {"derived_table_alone", kEveryDialect, kTwoUnknown,
     {{"m", "select * from (select * from db.raw.b) x"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.b","column":"id"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.b","column":"v"}]}],"errors":[]}])j"},
};
class StarBesideUnknownDerivedTable : public ::testing::TestWithParam<ScopeNameShape> {};
TEST_P(StarBesideUnknownDerivedTable, PinnedJsonInEveryDialect) {
  expect_pinned_documented(GetParam(), {"id", "v"});
}
INSTANTIATE_TEST_SUITE_P(Shapes, StarBesideUnknownDerivedTable,
                         ::testing::ValuesIn(kStarBesideUnknownDerivedTable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// DuckDB keeps both columns of a star over a join whose sides share a name, the second named
// name_1; USING and NATURAL merge the key into one column.
const std::vector<Source> kPeopleScores{raw("people", {"pid", "name"}), raw("scores", {"pid", "score"})};
const ScopeNameShape kDuckdbRepeatedStarNames[] = {
    {"top_level_join", {"duckdb"}, kPeopleScores,
     {{"m", "select * from db.raw.people p join db.raw.scores s on p.pid = s.pid"}},
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"name","transformation":"direct","sources":[{"table":"db.raw.people","column":"name"}]},{"column":"pid","transformation":"direct","sources":[{"table":"db.raw.people","column":"pid"}]},{"column":"pid_1","transformation":"direct","sources":[{"table":"db.raw.scores","column":"pid"}]},{"column":"score","transformation":"direct","sources":[{"table":"db.raw.scores","column":"score"}]}],"errors":[]}])j"},
    {"read_by_its_new_name_from_a_cte", {"duckdb"}, kPeopleScores,
     {{"m", "with j as (select * from db.raw.people p join db.raw.scores s on p.pid = s.pid) select pid_1 from j"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"pid_1","transformation":"direct","sources":[{"table":"db.raw.scores","column":"pid"}]}],"errors":[]}])j"},
    {"using_merges_the_key", {"duckdb"}, kPeopleScores,
     {{"m", "with j as (select * from db.raw.people p join db.raw.scores s using (pid)) select * from j"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"name","transformation":"direct","sources":[{"table":"db.raw.people","column":"name"}]},{"column":"pid","transformation":"expression","sources":[{"table":"db.raw.people","column":"pid"},{"table":"db.raw.scores","column":"pid"}]},{"column":"score","transformation":"direct","sources":[{"table":"db.raw.scores","column":"score"}]}],"errors":[]}])j"},
};
SCOPE_NAME_SUITE(DuckdbRepeatedStarNames, kDuckdbRepeatedStarNames);

// DuckDB keeps every item of a select list whose name an earlier one took, named name_1 (then
// _2, ... while those are taken), letter case aside: two aliases, a star beside an alias of one
// of its columns, DuckDB's text names; read by the new name in a CTE, through a derived table's
// star and by a model downstream. The other dialects refuse such a relation: the record stays.
const std::vector<Source> kOrdersShop{raw("orders", {"order_id", "amount", "shop"})};
#define ORDERS_COLUMN(name, column)                                                            \
  R"j({"column":")j" name R"j(","transformation":"direct","sources":[{"table":"db.raw.orders","column":")j" column R"j("}]})j"
#define ORDERS_STAR_AND_SHOP_1_JSON                                                            \
  R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[)j" ORDERS_COLUMN("amount", "amount") "," ORDERS_COLUMN("order_id", "order_id") "," ORDERS_COLUMN("shop", "shop") "," ORDERS_COLUMN("shop_1", "amount") R"j(],"errors":[]}])j"
#define K_K1_K2_JSON                                                                             \
  R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" ORDERS_COLUMN("k", "order_id") "," ORDERS_COLUMN("k_1", "shop") "," ORDERS_COLUMN("k_2", "amount") R"j(],"errors":[]}])j"
const ScopeNameShape kDuckdbRepeatedNames[] = {
    {"two_aliases", {"duckdb"}, kOrdersShop,
     {{"m", "select order_id as k, shop as k from db.raw.orders"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[)j" ORDERS_COLUMN("k", "order_id") "," ORDERS_COLUMN("k_1", "shop") R"j(],"errors":[]}])j"},
    {"a_star_beside_an_alias_of_its_column", {"duckdb"}, kOrdersShop,
     {{"m", "select *, amount as shop from db.raw.orders"}}, ORDERS_STAR_AND_SHOP_1_JSON},
    {"a_star_over_a_cte_beside_an_alias", {"duckdb"}, kOrdersShop,
     {{"m", "with c as (select * from db.raw.orders) select *, amount as shop from c"}},
     ORDERS_STAR_AND_SHOP_1_JSON},
    {"a_star_over_a_cte_of_an_undocumented_relation", {"duckdb"}, {raw("u", {})},
     {{"m", "with c as (select a as k from db.raw.u) select *, upper(k) as k from c"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.u","column":"a"}]},{"column":"k_1","transformation":"expression","sources":[{"table":"db.raw.u","column":"a"}]}],"errors":[]}])j"},
    {"the_next_name_taken_already", {"duckdb"}, kOrdersShop,
     {{"m", "select order_id as k, shop as k_1, amount as k from db.raw.orders"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" ORDERS_COLUMN("k", "order_id") "," ORDERS_COLUMN("k_1", "shop") "," ORDERS_COLUMN("k_2", "amount") R"j(],"errors":[]}])j"},
    {"names_in_other_letter_case", {"duckdb"}, kOrdersShop,
     {{"m", "select order_id as K, shop as k from db.raw.orders"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[)j" ORDERS_COLUMN("K", "order_id") "," ORDERS_COLUMN("k_1", "shop") R"j(],"errors":[]}])j"},
    {"text_names", {"duckdb"}, kOrdersShop,
     {{"m", "select lower(shop), lower(shop) from db.raw.orders"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"lower(shop)","transformation":"expression","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"lower(shop)_1","transformation":"expression","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[]}])j"},
    {"read_by_its_new_name_from_a_cte", {"duckdb"}, kOrdersShop,
     {{"m", "with c as (select order_id as k, shop as k from db.raw.orders) select k_1 from c"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[)j" ORDERS_COLUMN("k_1", "shop") R"j(],"errors":[]}])j"},
    {"three_through_a_derived_tables_star", {"duckdb"}, kOrdersShop,
     {{"m", "select * from (select order_id as k, shop as k, amount as k from db.raw.orders) q"}},
     K_K1_K2_JSON},
    {"read_by_its_new_name_downstream", {"duckdb"}, kOrdersShop,
     {{"m0", "select order_id as k, shop as k from db.raw.orders"}, {"m", "select k_1 from db.s.m0"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k_1","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop","model_path":[["m0","k_1","direct"]]}]}],"errors":[]}])j"},
    {"refused_elsewhere", {"postgres", "snowflake", "bigquery"}, kOrdersShop,
     {{"m", "select order_id as k, shop as k from db.raw.orders"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'k': Cannot find column 'k' in query"}]}])j"},
};
SCOPE_NAME_SUITE(DuckdbRepeatedNames, kDuckdbRepeatedNames);

// A NATURAL join is a USING join over every name its sides share: a star over it lists each
// shared name once, from both sides, whether the star is the model's or a CTE's and whether the
// sides' columns come from the schema or from the SQL of CTEs and models before it.
const std::vector<const char*> kNaturalDialects{"postgres", "snowflake", "duckdb", "databricks",
                                                "spark", "trino", "redshift", "mysql"};
const std::vector<Source> kPeopleScoresUndocumented{raw("people", {}), raw("scores", {})};
#define MERGED_PID_JSON(path_a, path_b)                                                          \
  R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"name","transformation":"direct","sources":[{"table":"db.raw.people","column":"name")j" path_a("name") R"j(}]},{"column":"pid","transformation":"expression","sources":[{"table":"db.raw.people","column":"pid")j" path_a("pid") R"j(},{"table":"db.raw.scores","column":"pid")j" path_b("pid") R"j(}]},{"column":"score","transformation":"direct","sources":[{"table":"db.raw.scores","column":"score")j" path_b("score") R"j(}]}],"errors":[]}])j"
#define JOIN_KEY_NO_PATH(column) ""
#define JOIN_KEY_PATH_A(column) R"j(,"model_path":[["a",")j" column R"j(","direct"]])j"
#define JOIN_KEY_PATH_B(column) R"j(,"model_path":[["b",")j" column R"j(","direct"]])j"
const std::pair<const char*, std::string> kModelA{"a", "select pid, name from db.raw.people"};
const std::pair<const char*, std::string> kModelB{"b", "select pid, score from db.raw.scores"};
const ScopeNameShape kJoinKeyOnce[] = {
    {"natural_at_the_top", kNaturalDialects, kPeopleScores,
     {{"m", "select * from db.raw.people natural join db.raw.scores"}},
     MERGED_PID_JSON(JOIN_KEY_NO_PATH, JOIN_KEY_NO_PATH)},
    {"natural_in_a_cte", kNaturalDialects, kPeopleScores,
     {{"m", "with j as (select * from db.raw.people natural join db.raw.scores) select * from j"}},
     MERGED_PID_JSON(JOIN_KEY_NO_PATH, JOIN_KEY_NO_PATH)},
    {"natural_left_aliased_read_by_name", kNaturalDialects, kPeopleScores,
     {{"m", "with j as (select * from db.raw.people p natural left join db.raw.scores s) select pid from j"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"pid","transformation":"expression","sources":[{"table":"db.raw.people","column":"pid"},{"table":"db.raw.scores","column":"pid"}]}],"errors":[]}])j"},
    {"natural_in_a_derived_table", kNaturalDialects, kPeopleScores,
     {{"m", "select * from (select * from db.raw.people natural join db.raw.scores) q"}},
     MERGED_PID_JSON(JOIN_KEY_NO_PATH, JOIN_KEY_NO_PATH)},
    {"natural_over_ctes_of_untold_sources", kNaturalDialects, kPeopleScoresUndocumented,
     {{"m", "with a as (select pid, name from db.raw.people), b as (select pid, score from db.raw.scores), j as (select * from a natural full join b) select * from j"}},
     MERGED_PID_JSON(JOIN_KEY_NO_PATH, JOIN_KEY_NO_PATH)},
    {"natural_over_models_in_a_cte", kNaturalDialects, kPeopleScoresUndocumented,
     {kModelA, kModelB, {"m", "with j as (select * from db.s.a natural join db.s.b) select * from j"}},
     MERGED_PID_JSON(JOIN_KEY_PATH_A, JOIN_KEY_PATH_B)},
    {"natural_over_models_at_the_top", kNaturalDialects, kPeopleScoresUndocumented,
     {kModelA, kModelB, {"m", "select * from db.s.a natural join db.s.b"}},
     MERGED_PID_JSON(JOIN_KEY_PATH_A, JOIN_KEY_PATH_B)},
    {"using_over_models_in_a_cte", kNaturalDialects, kPeopleScoresUndocumented,
     {kModelA, kModelB, {"m", "with j as (select * from db.s.a join db.s.b using (pid)) select * from j"}},
     MERGED_PID_JSON(JOIN_KEY_PATH_A, JOIN_KEY_PATH_B)},
    {"natural_with_two_shared_names", kNaturalDialects,
     {raw("people", {"pid", "day", "name"}), raw("scores", {"pid", "day", "score"})},
     {{"m", "with j as (select * from db.raw.people natural join db.raw.scores) select * from j"}},
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"day","transformation":"expression","sources":[{"table":"db.raw.people","column":"day"},{"table":"db.raw.scores","column":"day"}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.people","column":"name"}]},{"column":"pid","transformation":"expression","sources":[{"table":"db.raw.people","column":"pid"},{"table":"db.raw.scores","column":"pid"}]},{"column":"score","transformation":"direct","sources":[{"table":"db.raw.scores","column":"score"}]}],"errors":[]}])j"},
};
SCOPE_NAME_SUITE(JoinKeyOnce, kJoinKeyOnce);

}  // namespace scope_names_answers_test
