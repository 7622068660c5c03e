// Rewrites of a parsed statement that keep its meaning, for the lineage equivalence tests: each
// builds the tree the parser gives for the rewritten text, so a trace of the result must end at
// the same sources as a trace of the original. Each returns whether it changed anything; a
// statement it has nothing to do on is left as it was.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace equivalence {

namespace qe = quilm_sql::expressions;
using quilm_sql::dialects::DialectType;

// Every branch of every UNION, INTERSECT and EXCEPT, at any depth, written in parentheses:
// `select a from t union all select a from u` as `(select a from t) union all (select a from u)`.
// A branch already in parentheses stays as it is.
bool parenthesize_set_branches(qe::Expression& statement);

// The whole query as `select * from (<query>) as q`. Only queries are wrapped.
bool wrap_whole_query(qe::Expression& statement);

// Every alias of a table or a derived table renamed to a fresh name (a__1, a__2, ... in the
// order they are first met; one name may be given at several places and gets one fresh name),
// together with every column and star qualified by it. An alias whose name the statement also
// uses otherwise (a CTE, a table read without an alias, an alias of another kind of FROM item,
// an unqualified column) keeps its name: which of them a qualifier means is a question of
// scopes, and leaving it out keeps the rewrite sound.
bool rename_table_aliases(qe::Expression& statement);

// The case of every letter of every unquoted identifier inverted (`Orders` as `oRDERS`).
bool invert_unquoted_case(qe::Expression& statement);

// Whether the dialect folds unquoted names, so that inverting their case keeps the meaning.
bool folds_unquoted_names(DialectType dialect);

// Every table of `known` read instead through a CTE of its own that selects all its columns,
// `with t__1 as (select * from <table>)`, the reading keeping its alias (or taking the table's
// name as one, so that qualifiers still find it). The CTEs go first in the statement's WITH
// clause. `known(name)` is asked with the table's dotted name as written.
bool read_tables_through_ctes(qe::Expression& statement,
                              const std::function<bool(const std::string&)>& known);

// Every star over tables whose columns `columns_of` knows spelled out as those tables' columns,
// in each table's order, qualified by the table's alias or name as written: `select * from s.t
// as x` with t's columns (b, a) as `select x.b, x.a from s.t as x`. A bare star is spelled out
// only when every FROM item of its SELECT is such a table; a SELECT whose joins merge or drop
// columns (USING, NATURAL, semi and anti joins and other kinds) and a star with EXCEPT, REPLACE
// or RENAME stay as written. A table whose unqualified name is a CTE of the statement is no
// table of `columns_of`. `columns_of(name)` is asked with the table's dotted name as written and
// gives nothing for a table whose columns it does not know. `spelled`, when given, is handed
// each star spelled out, in place before it goes, with the columns put in its stead; it may mark
// their names quoted (a name that is a keyword of the dialect when its text is written out).
using SpelledStar = std::function<void(const qe::Star& star, std::span<qe::Expression> columns)>;
bool spell_out_stars(
    qe::Expression& statement,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& columns_of,
    const SpelledStar& spelled = {});

// The dotted name of a table as written (`catalog.schema.name`, the parts present).
std::string table_name(const qe::TableRef& table);

// Clears every span of the tree, so that trees parsed from different texts compare equal when
// they mean the same.
void clear_spans(qe::Expression& tree);

// Clears every span and every comment of the tree, and takes away the nodes that only hold
// comments: where a comment is kept depends on the tokens around it, so the same query written
// with more around it (wrapped in a derived table) keeps the comments at its end elsewhere.
void clear_spans_and_comments(qe::Expression& tree);

// Every FROM item of every SELECT of the statement, at any depth, in the order of each FROM
// clause: its comma items, the joined items, the expressions of its LATERAL VIEWs, and each array
// of a ClickHouse ARRAY JOIN on its own.
std::vector<const qe::Expression*> from_items(const qe::Expression& statement);

// ---- Rewrites of the text ------------------------------------------------------------------
// These work on the statement's tokens and give the rewritten text (nothing when there is
// nothing to rewrite), which the caller parses: the tree is whatever the parser makes of it.

// The ways a FROM clause joins a set-returning or table function to the items before it: after a
// comma (`, jsonb_array_elements(d.body) as e`; Snowflake `, lateral flatten(input => t.items)
// f`), as CROSS JOIN LATERAL, as LEFT JOIN LATERAL ... ON TRUE, and Snowflake's `, table(...)`.
// The dialects that read an UNNEST in FROM as joined to the items before it without LATERAL
// (BigQuery, Trino) write the joins without the keyword and rewrite only their UNNESTs.
enum class LateralForm { Comma, CrossJoin, LeftJoinOnTrue, TableCall };

// Whether the dialect accepts the form for its set-returning functions in FROM.
bool writes_lateral_form(DialectType dialect, LateralForm form);

// The text with every function of a FROM clause that is joined to the items before it written in
// `form`, its alias, column list, WITH ORDINALITY and WITH OFFSET as they were. A comma item
// becomes a join only when it is the first comma of its FROM clause, and a join a comma item
// only when no join follows it: either way each item still sees the same items before it.
std::optional<std::string> write_lateral_functions(std::string_view sql, DialectType dialect,
                                                   LateralForm form);

// The text with every semi-structured path after a numeric subscript written with brackets,
// `arr[0]:k.m` as `arr[0]['k']['m']` (`as_brackets`), or its first bracketed key written as a
// `:` step, `arr[0]['k']` as `arr[0]:k` (otherwise). Snowflake and Databricks only.
std::optional<std::string> write_subscript_paths(std::string_view sql, DialectType dialect,
                                                 bool as_brackets);

}  // namespace equivalence
