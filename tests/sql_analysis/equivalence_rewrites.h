// Rewrites of a parsed statement that keep its meaning, for the lineage equivalence tests: each
// builds the tree the parser gives for the rewritten text, so a trace of the result must end at
// the same sources as a trace of the original. Each returns whether it changed anything; a
// statement it has nothing to do on is left as it was.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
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

}  // namespace equivalence
