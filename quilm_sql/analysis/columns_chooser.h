// DuckDB's COLUMNS(...) stands for columns of the relations a SELECT reads, chosen when the
// query is bound, from their names alone: all those a star gives (`COLUMNS(*)`, `COLUMNS(t.*
// EXCLUDE (a))`), those a regular expression finds (`COLUMNS('^a')`), those a lambda keeps
// (`COLUMNS(c -> c LIKE 'a%')`), those a list names (`COLUMNS(['a', 'b'])`) and those a
// comprehension over a star keeps (`COLUMNS([x for x in (*) if x <> 'a'])`). The choice is
// made here over the known names, by a small evaluator of the forms such choosers are written
// with; what it cannot decide is left undecided.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/ast/expression.h"

namespace quilm_sql::analysis {

// A call COLUMNS(x) of one argument.
bool is_columns_call(const expressions::Expression& e);

// Whether `item` holds a COLUMNS(x) call or a `*COLUMNS(x)` unpacking anywhere outside the
// queries nested in it.
bool holds_columns_call(const expressions::Expression& item);

// The star whose columns a chooser picks among: the chooser itself when it is one, the
// iterator of a comprehension over one; none when it picks among the columns of a plain star.
const expressions::Expression* chooser_star(const expressions::Expression& chooser);

// For each of `names` (a star's columns, in order), whether the chooser, which is no star
// itself, picks it; none when that cannot be told from the names alone.
std::optional<std::vector<bool>> chosen_names(const expressions::Expression& chooser,
                                              const std::vector<std::string>& names);

}  // namespace quilm_sql::analysis
