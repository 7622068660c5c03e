// `tovek column upstream` where a name in the query resolves by the scopes around it: a nested
// WITH reusing the enclosing CTE's name, an alias written in another letter case, a qualifier
// that names no FROM item, an outer column's path unnested in a correlated subquery, and a
// column a derived table reads from the query around it. Each shape is pinned to its JSON in
// every dialect listed for it, which all answer alike.
#include <gtest/gtest.h>

#include <vector>

#include "pinned_upstream.h"

using cl_test::PinnedShape;
using cl_test::raw;

namespace qualifier_scope_answers_test {

// Eight dialects for the shapes where a WITH stands inside a CTE, a derived table or a scalar
// subquery. Two of those shapes also group by position (`group by 1, 2`), so a dialect added here
// has to accept both forms. SQL Server's T-SQL takes neither and is not in the list.
const std::vector<const char*> kNestedWithDialects{"postgres", "snowflake", "bigquery", "duckdb",
                                                   "databricks", "trino", "redshift", "mysql"};
// Nine dialects, each of which resolves `Z` and `z` to the same FROM item when neither is quoted.
// MySQL is not among them: whether its table aliases are case-sensitive depends on the server's
// platform and settings. The shapes using this list write table aliases without AS, because Oracle
// rejects AS in front of a table alias; a new shape has to do the same.
const std::vector<const char*> kAliasDialects{"postgres", "snowflake", "duckdb", "bigquery",
                                              "databricks", "trino", "redshift", "sqlserver",
                                              "oracle"};
// Narrower than its name: oracle and sqlite stand in kNoFieldDots but not here. It mixes dialects
// that read a dot as a field with ones that do not, so it suits only shapes whose answer does not
// turn on that, which here means shapes where the columns under the query are known and none is
// called like the qualifier.
const std::vector<const char*> kEveryDialect{"postgres", "snowflake", "duckdb", "bigquery",
                                             "databricks", "trino", "redshift", "sqlserver",
                                             "mysql"};
// The dialects that read `x.y` as a field of a column x, and some that never do.
const std::vector<const char*> kFieldDots{"duckdb", "bigquery", "databricks", "trino", "redshift"};
// Shares no dialect with kFieldDots, and has to stay that way: the same SQL is pinned to opposite
// answers for the two lists. `select ppl.full_name as name` over undocumented folks gives source
// column ppl there and "Unknown table: ppl" here. Even a documented column addr does not help
// here, since `addr.city` can only mean column city of a relation addr.
const std::vector<const char*> kNoFieldDots{"postgres", "snowflake", "sqlserver", "mysql", "sqlite",
                                            "oracle"};
// A dialect here has to accept unnest() in FROM and also read `tags.items` as field items of
// column tags, so the list stays within kFieldDots. With a dialect that lacks the second, the path
// would name a relation tags, as the PostgreSQL shape at the end of kOuterPath shows.
const std::vector<const char*> kUnnestDialects{"bigquery", "duckdb", "trino"};
// For behaviour pinned to PostgreSQL alone: its reading of `tags.items` in kOuterPath and its
// whole-row reference in kWholeRow. It is a list of one because a shape takes a list of dialects.
const std::vector<const char*> kPostgres{"postgres"};
// Dialects that accept `limit 1` in a subquery; SQL Server, which has no LIMIT, is left out. The
// eight names equal those of kNestedWithDialects, but the lists answer different questions, so a
// change to one need not be made to the other. The last shape of kDerivedAlias has no LIMIT and
// still runs on this list.
const std::vector<const char*> kLimitDialects{"postgres", "snowflake", "bigquery", "duckdb",
                                              "databricks", "trino", "redshift", "mysql"};

// Inside a CTE's body, or a derived table's, a WITH of its own hides an enclosing CTE of the same
// name; the inner CTE's own body still reads the outer one.
const PinnedShape kNestedWith[] = {
    {"cte_body_reuses_the_name", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (with a as (select g_id, upper(g_kind) as kind_u, g_price from db.raw.gadgets) select g_id, kind_u, g_price from a) select g_id, kind_u, sum(g_price) as total from a group by 1, 2"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"kind_u","transformation":"expression","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]},{"column":"total","transformation":"aggregation","sources":[{"table":"db.raw.gadgets","column":"g_price"}]}],"errors":[]}])j"},
    {"cte_body_reuses_the_name_over_undocumented", kNestedWithDialects, {raw("gadgets", {}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (with a as (select g_id, upper(g_kind) as kind_u, g_price from db.raw.gadgets) select g_id, kind_u, g_price from a) select g_id, kind_u, sum(g_price) as total from a group by 1, 2"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"kind_u","transformation":"expression","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]},{"column":"total","transformation":"aggregation","sources":[{"table":"db.raw.gadgets","column":"g_price"}]}],"errors":[]}])j"},
    {"stars_through_both", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (with a as (select * from db.raw.gadgets) select * from a) select * from a"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"g_kind","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]},{"column":"g_price","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_price"}]}],"errors":[]}])j"},
    {"set_operation_body", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (with a as (select g_id, g_kind as kind_u from db.raw.gadgets) select g_id, kind_u from a union all select g_id, kind_u from a) select g_id, kind_u from a"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g_id","transformation":"unknown","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"kind_u","transformation":"unknown","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]}],"errors":[]}])j"},
    // The inner CTE's own body reads the outer one: a name is not visible in its own body.
    {"inner_body_reads_the_outer", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (select g_id, upper(o_kind) as kind_u from db.raw.others), b as (with a as (select g_id, lower(kind_u) as kind_u from a) select g_id, kind_u from a) select g_id, kind_u from b"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.others","column":"g_id"}]},{"column":"kind_u","transformation":"expression","sources":[{"table":"db.raw.others","column":"o_kind"}]}],"errors":[]}])j"},
    {"derived_table_hides_an_outer_cte", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (select g_id, o_kind as kind_u from db.raw.others) select g_id, kind_u from (with a as (select g_id, upper(g_kind) as kind_u from db.raw.gadgets) select g_id, kind_u from a) x"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"kind_u","transformation":"expression","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]}],"errors":[]}])j"},
    {"derived_table_inside_the_cte_of_that_name", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (select * from (with a as (select g_id, upper(g_kind) as kind_u from db.raw.gadgets) select g_id, kind_u from a) q) select g_id, kind_u from a"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.gadgets","column":"g_id"}]},{"column":"kind_u","transformation":"expression","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]}],"errors":[]}])j"},
    {"scalar_subquery_hides_an_outer_cte", kNestedWithDialects, {raw("gadgets", {"g_id", "g_kind", "g_price"}), raw("others", {"g_id", "o_kind"})},
     {{"m", "with a as (select g_id, o_kind as kind_u from db.raw.others) select g_id, (with a as (select g_id, g_kind as kind_u from db.raw.gadgets) select max(kind_u) from a) as k2 from a"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g_id","transformation":"direct","sources":[{"table":"db.raw.others","column":"g_id"}]},{"column":"k2","transformation":"unknown","sources":[{"table":"db.raw.gadgets","column":"g_kind"}]}],"errors":[]}])j"},
};
// In most shapes the table others is a decoy or an outer layer, so a name bound to the wrong scope
// shows up as a wrong table. In scalar_subquery_hides_an_outer_cte the one name `a` has two
// meanings: g_id comes from others through the outer CTE, k2 from gadgets through the inner one.
// In inner_body_reads_the_outer, lower(kind_u) goes through the outer a to others.o_kind; an inner
// a that saw itself would never reach a table. set_operation_body reads one CTE in both branches,
// and each source is still listed once.
PINNED_SHAPE_SUITE(NestedWithHidesTheOuterName, "nested_with", kNestedWith);

// Unquoted names fold as the dialect folds them, aliases included: `Z` declared, `z` used.
const PinnedShape kAliasCase[] = {
    {"join_alias_declared_upper", kAliasDialects, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "select full_name, BIRTH_DAY, z.zname from db.raw.folks p join db.raw.zones Z on p.zone = z.zone_id"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"BIRTH_DAY","transformation":"direct","sources":[{"table":"db.raw.folks","column":"BIRTH_DAY"}]},{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]},{"column":"zname","transformation":"direct","sources":[{"table":"db.raw.zones","column":"zname"}]}],"errors":[]}])j"},
    {"qualifier_written_upper", kAliasDialects, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "select P.full_name, zname from db.raw.folks p join db.raw.zones z on P.zone = z.zone_id"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]},{"column":"zname","transformation":"direct","sources":[{"table":"db.raw.zones","column":"zname"}]}],"errors":[]}])j"},
    {"outer_alias_in_a_subquery", kAliasDialects, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "select p.full_name, (select max(z.zname) from db.raw.zones z where z.zone_id = P.zone) as zn from db.raw.folks p"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]},{"column":"zn","transformation":"unknown","sources":[{"table":"db.raw.zones","column":"zname"}]}],"errors":[]}])j"},
    {"cte_name_in_another_case", kAliasDialects, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "with Src as (select full_name, zone from db.raw.folks) select SRC.full_name, zname from Src join db.raw.zones z on src.zone = z.zone_id"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]},{"column":"zname","transformation":"direct","sources":[{"table":"db.raw.zones","column":"zname"}]}],"errors":[]}])j"},
};
// Output keeps the query's spelling: BIRTH_DAY is reported in upper case as both output and source
// column, although folks documents birth_day. That column is also unqualified over a join, so it
// has to be folded to find which relation holds it. The CTE shape uses three spellings of one
// name: Src where it is declared and read, SRC in the select list, src in the join condition. In
// outer_alias_in_a_subquery, P.zone only filters, so it adds no source to zn; the shape shows that
// P still finds the outer p.
PINNED_SHAPE_SUITE(AliasesFoldAsTheDialectFolds, "alias_case", kAliasCase);

// `x.y` where x names no FROM item: SQL the warehouse refuses where the relation's columns are
// known and lack x, and wherever the dialect reads no field with a dot; only where it does and
// the columns are unknown is it field y of a column x.
const PinnedShape kNoFromItem[] = {
    {"documented_relation_lacks_it", kEveryDialect, {raw("folks", {"full_name", "birth_day"})},
     {{"m", "select ppl.full_name as name from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'name': Invalid input: Unknown table: ppl"}]}])j"},
    {"beside_columns_it_answers", kEveryDialect, {raw("folks", {"full_name", "birth_day"})},
     {{"m", "select full_name, ppl.full_name as name from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]}],"errors":[{"kind":"column_not_found","what":"column 'name': Invalid input: Unknown table: ppl"}]}])j"},
    // Over a join of documented relations the other columns keep their answers: only the
    // column reading the qualifier is refused.
    {"beside_a_join_of_documented_relations", kEveryDialect, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "select full_name, q.zname from db.raw.folks p join db.raw.zones z on p.zone = z.zone_id"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]}],"errors":[{"kind":"column_not_found","what":"column 'zname': Invalid input: Unknown table: q"}]}])j"},
    {"beside_a_join_in_a_cte", kEveryDialect, {raw("folks", {"full_name", "birth_day", "zone"}), raw("zones", {"zone_id", "zname"})},
     {{"m", "with c as (select full_name, q.zname from db.raw.folks p join db.raw.zones z on p.zone = z.zone_id) select full_name, zname from c"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"full_name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"full_name"}]}],"errors":[{"kind":"column_not_found","what":"column 'zname': Invalid input: Unknown table: q"}]}])j"},
    {"upstream_model_lacks_it", kEveryDialect, {raw("folks", {})},
     {{"people_m", "select full_name, birth_day from db.raw.folks"}, {"m", "select ppl.full_name as name from db.s.people_m"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'name': Invalid input: Unknown table: ppl"}]}])j"},
    {"cte_lacks_it", kEveryDialect, {raw("folks", {})},
     {{"m", "with c as (select full_name from db.raw.folks) select ppl.full_name as name from c"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'name': Invalid input: Unknown table: ppl"}]}])j"},
    {"undocumented_without_dot_fields", kNoFieldDots, {raw("folks", {})},
     {{"m", "select ppl.full_name as name from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'name': Invalid input: Unknown table: ppl"}]}])j"},
    // Where dots read fields, an undocumented relation may hold a struct column ppl.
    {"undocumented_with_dot_fields", kFieldDots, {raw("folks", {})},
     {{"m", "select ppl.full_name as name from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"name","transformation":"direct","sources":[{"table":"db.raw.folks","column":"ppl"}]}],"errors":[]}])j"},
    {"documented_struct_column", kFieldDots, {raw("folks", {"full_name", "addr"})},
     {{"m", "select addr.city as city from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"city","transformation":"unknown","sources":[{"table":"db.raw.folks","column":"addr"}]}],"errors":[]}])j"},
    {"documented_struct_column_without_dot_fields", kNoFieldDots, {raw("folks", {"full_name", "addr"})},
     {{"m", "select addr.city as city from db.raw.folks"}},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'city': Invalid input: Unknown table: addr"}]}])j"},
};
// A refused column still counts in total_columns, so one good and one refused column give traced 1
// of 2. The qualifier is not dropped to rescue a name: q.zname fails although zones has zname.
// Columns count as known from YAML, from an upstream model's select list (people_m over
// undocumented folks) or from a CTE's. An error inside a CTE reaches the outer column with the
// same text. Where the dot reads a field, the source is the struct column alone: ppl with kind
// direct when folks is undocumented, addr with kind unknown when it documents addr.
PINNED_SHAPE_SUITE(QualifierNamingNoFromItem, "no_from_item", kNoFromItem);

// An outer column's path unnested in a correlated subquery is that outer relation's column, or
// a record when several outer relations can hold it.
const PinnedShape kOuterPath[] = {
    {"one_outer_relation", kUnnestDialects, {raw("orders", {}), raw("shops", {})},
     {{"m", "select o_id, (select x.code from unnest(tags.items) x where x.sys = 'k' order by x.code limit 1) as first_code from db.raw.orders as o"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"tags"}]},{"column":"o_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"o_id"}]}],"errors":[]}])j"},
    {"outer_alias_written", kUnnestDialects, {raw("orders", {}), raw("shops", {})},
     {{"m", "select o_id, (select x.code from unnest(o.tags.items) x where x.sys = 'k' order by x.code limit 1) as first_code from db.raw.orders as o"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"tags"}]},{"column":"o_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"o_id"}]}],"errors":[]}])j"},
    {"two_outer_relations_of_unknown_columns", kUnnestDialects, {raw("orders", {}), raw("shops", {})},
     {{"m", "select o.o_id, (select x.code from unnest(tags.items) x limit 1) as first_code from db.raw.orders o join db.raw.shops s on o.shop_id = s.shop_id"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"o_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"o_id"}]}],"errors":[{"kind":"column_not_found","what":"column 'first_code': Invalid input: Ambiguous column: tags appears in multiple sources: o, s"}]}])j"},
    {"the_other_outer_relation_lacks_it", kUnnestDialects, {raw("orders", {}), raw("shops", {"shop_id", "sname"})},
     {{"m", "select o.o_id, (select x.code from unnest(tags.items) x limit 1) as first_code from db.raw.orders o join db.raw.shops s on o.shop_id = s.shop_id"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"tags"}]},{"column":"o_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"o_id"}]}],"errors":[]}])j"},
    // PostgreSQL writes a field (tags).items: tags.items names a relation the query lacks.
    {"postgres_reads_no_field", kPostgres, {raw("orders", {}), raw("shops", {})},
     {{"m", "select o_id, (select x.code from unnest(tags.items) x order by x.code limit 1) as first_code from db.raw.orders as o"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"o_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"o_id"}]}],"errors":[{"kind":"column_not_found","what":"column 'first_code': Invalid input: Unknown table: tags"}]}])j"},
};
// The source is the column at the head of the path: `tags.items` gives orders.tags, and
// `o.tags.items` gives the same once o is taken as the alias. x.code and x.sys belong to the
// unnested element and add no source. With two undocumented outer relations either may hold tags,
// so first_code is refused with both aliases named while o_id keeps its answer. Documenting shops
// as shop_id and sname rules it out, which leaves orders although orders itself stays
// undocumented. The kind is unknown wherever the value passes through the subquery.
PINNED_SHAPE_SUITE(OuterColumnPathInASubquery, "outer_path", kOuterPath);

// A derived table without a FROM of its own reads the query around it: its alias is never a
// final source.
const PinnedShape kDerivedAlias[] = {
    {"set_operation_without_from_over_a_cte", kLimitDialects, {raw("legacy", {})},
     {{"m", "with src as (select * from db.raw.legacy) select order_id, (select v from (select code_a as v union select code_b as v) t order by v limit 1) as first_code from src"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.legacy","column":"code_a"},{"table":"db.raw.legacy","column":"code_b"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.legacy","column":"order_id"}]}],"errors":[]}])j"},
    {"set_operation_without_from_over_a_table", kLimitDialects, {raw("legacy", {})},
     {{"m", "select order_id, (select v from (select code_a as v union select code_b as v) t order by v limit 1) as first_code from db.raw.legacy"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.legacy","column":"code_a"},{"table":"db.raw.legacy","column":"code_b"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.legacy","column":"order_id"}]}],"errors":[]}])j"},
    {"one_select_without_from", kLimitDialects, {raw("legacy", {})},
     {{"m", "select order_id, (select max(v) from (select code_a as v) t) as first_code from db.raw.legacy"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"first_code","transformation":"unknown","sources":[{"table":"db.raw.legacy","column":"code_a"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.legacy","column":"order_id"}]}],"errors":[]}])j"},
};
// In `(select code_a as v) t` nothing inside the parentheses supplies code_a, so the name has to
// be looked up in the query around it. The trace runs first_code, t.v, code_a, legacy.code_a;
// stopping at t would report an alias as if it were a table. With a union inside, both branches
// count, which gives code_a and code_b. In the first shape the surrounding relation is the CTE
// src, a star over an undocumented table, and the names pass through it unchanged.
PINNED_SHAPE_SUITE(DerivedTableAliasIsNoSource, "derived_alias", kDerivedAlias);

// PostgreSQL reads the bare name of a FROM item, where no item is known to have a column of that
// name, as the item's whole row: a table function's row is what its arguments read, never a
// column named like the function's alias.
const PinnedShape kWholeRow[] = {
    {"bare_name_of_a_table_function_item", kPostgres, {raw("enf", {})},
     {{"m", "select f.id, app_num from db.raw.enf f, json_array_elements(f.doc) with ordinality app_num(v, n)"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"app_num","transformation":"direct","sources":[{"table":"db.raw.enf","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.enf","column":"id"}]}],"errors":[]}])j"},
    {"a_relation_known_to_have_the_column", kPostgres, {raw("enf", {"doc", "app_num"})},
     {{"m", "select app_num from db.raw.enf f, json_array_elements(f.doc) with ordinality e(v, n)"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"app_num","transformation":"direct","sources":[{"table":"db.raw.enf","column":"app_num"}]}],"errors":[]}])j"},
    // A column of that name, where one is known, is that column, not the row.
    {"a_relation_known_to_have_the_name", kPostgres, {raw("enf", {"doc", "app_num"})},
     {{"m", "select app_num from db.raw.enf f, json_array_elements(f.doc) with ordinality app_num(v, n)"}},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"app_num","transformation":"direct","sources":[{"table":"db.raw.enf","column":"app_num"}]}],"errors":[]}])j"},
};
// In `json_array_elements(f.doc) with ordinality app_num(v, n)` the item is called app_num and its
// columns are v and n. Selecting app_num over undocumented enf therefore takes the item's row, and
// the source is the argument, enf.doc. Once enf documents app_num, the same select list means
// enf.app_num, with the item aliased e or app_num alike. The function may read f.doc without
// LATERAL only because f stands before it in FROM, so the order of the items matters.
PINNED_SHAPE_SUITE(WholeRowOfATableFunction, "whole_row", kWholeRow);

}  // namespace qualifier_scope_answers_test
