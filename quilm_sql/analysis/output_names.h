// Output names the warehouse gives that the tree does not show: DuckDB's names of unaliased
// expressions (their printed text) and of a repeated name (`k_1`), and the columns of a set
// operation whose branches are paired BY NAME. Read once into the tree, as aliases and as a set
// operation paired by position, so that every pass after sees them without knowing the rules.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

// DuckDB's names for a list of output names, in order: a name met before (in any letter case)
// becomes `name_1`, or `name_2`, ... while those are met before too. An entry of the result is
// the new name of a renamed entry, none for the others; `names` entries without a name take
// part in nothing.
std::vector<std::optional<std::string>> duckdb_repeated_names(
    const std::vector<std::optional<std::string_view>>& names);

// Gives a select item the output name `name`: an alias is renamed, anything else aliased.
void rename_output_item(expressions::Expression& item, std::string name);

// A set operation BY NAME (`UNION [ALL | DISTINCT] BY NAME`, BigQuery's FULL / LEFT / INNER
// modes) whose branches' output names are all known, turned into the set operation by position
// it stands for: its columns are the branches' names united in the order they first appear
// (LEFT: the left branch's, INNER: those every branch has), and a branch lacking one gives it
// a NULL. A branch that has the columns in another order is read through a derived table that
// puts them in order. False, and nothing changed, when `e` is no such set operation or a
// branch's names are not known (a star not spelled out).
bool pair_set_operation_by_name(expressions::Expression& e, dialects::DialectType dialect);

// Reads the names above into every query of `statement`: DuckDB's PIVOT and UNPIVOT statements
// become the queries they stand for (read_pivot_statement), DuckDB's unaliased expressions become
// aliased by their text and a repeated name by its new one (a SELECT holding a star is left to
// the star's expansion, which knows all its names); then every set operation BY NAME whose
// names are known is paired by position. Calling it again changes nothing.
void read_output_names(expressions::Expression& statement, dialects::DialectType dialect);

// The same for a caller that walks the statement itself: `queries` are the nodes of the
// statement for which names_read_in holds, in the order a depth-first walk meets them (a node
// before the nodes below it), changed in place.
bool names_read_in(const expressions::Expression& e, dialects::DialectType dialect);
void read_output_names_of(std::span<const expressions::Expression* const> queries,
                          dialects::DialectType dialect);

}  // namespace quilm_sql::analysis
