// A model's statement may keep a SELECT * that could not be expanded (a star over a table whose
// columns nothing tells). The engine then cannot resolve some columns, or resolves them to what it
// cannot vouch for. These checks tell such columns apart, so they are reported as possibly coming
// from the star instead of with a wrong source.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::lineage {
struct LineageNode;
}  // namespace quilm_sql::lineage

namespace quilm_sql::analysis {
class Schema;
}  // namespace quilm_sql::analysis

namespace tovek_core::column_lineage {

using quilm_sql::dialects::DialectType;
using quilm_sql::expressions::Expression;

// What one query block is known to project.
struct ProjectionKnowledge {
  bool has_star = false;
  std::vector<std::string> exposed_names;  // folded names, in projection order
};

// What the star guard asks of every query block of a statement, built once per model and then
// only read: a block's own knowledge is computed from the block when asked (`lookup`), as fast
// as a copy of the block kept here would be found.
struct ProjectionKnowledgeCache {
  std::set<std::string> cte_names;  // lower-cased
  DialectType dialect = DialectType::Generic;

  ProjectionKnowledge lookup(const Expression& query) const;
};

// Column names compared here are folded: upper case for Snowflake, lower case otherwise.
std::string fold_column_name(std::string_view name, DialectType dialect);

ProjectionKnowledge compute_projection_knowledge(const Expression& query, DialectType dialect);
ProjectionKnowledgeCache build_projection_knowledge_cache(const Expression& statement,
                                                          DialectType dialect);

// Whether some reachable SELECT (not a subquery in an expression) still has a star projection.
bool contains_select_star(const Expression& statement);

// Whether some reachable SELECT spreads a struct's fields with `<struct>.*`
// (`array_agg(e ...)[offset(0)].*`), which the star expansion spells out where they are known.
bool contains_struct_spread(const Expression& statement);

// Whether the star expansion has anything to spell out: a star projection or a struct spread.
bool contains_star_to_spell(const Expression& statement);

// Whether nothing in the statement, its subqueries in expressions included, is a star or stands
// for one when the trace reads it: no `*` or `t.*` anywhere, no join in parentheses (read as the
// derived table of all its columns), no PIVOT statement (read as a select of all the pivot's
// columns), no COLUMNS choice. Then no block a trace of it passes has a star projection.
bool holds_no_star(const Expression& statement);
// What one walk of a whole statement, its subqueries in expressions included, tells of its stars
// and of the queries the star expansion reads: holds_no_star and with_and_no_joined_table, and
// whether a struct's fields are spread (`<struct>.*`) anywhere. A statement that holds no star
// and spreads no struct has no star to spell out (contains_star_to_spell).
struct StatementStars {
  bool no_star = true;        // holds_no_star
  // Without reads asked for, the walk ends at a join in parentheses, which tells the rest; then
  // these two are told of what it met before it only.
  bool no_spread = true;      // no struct spread
  bool with = false;          // some query has a WITH clause
  bool joined_table = false;  // some FROM item is a join in parentheses
  bool nothing_to_spell() const { return no_star && no_spread; }
  bool with_and_no_joined_table() const { return with && !joined_table; }
};
// What the same walk finds the statement reads, when asked: its table references, and the names
// of its CTEs, as views of the statement's own (relations_read's material).
struct StatementReads {
  std::vector<const Expression*> tables;
  std::vector<std::string_view> ctes;
  // Some WITH of the statement names two of its CTEs alike, which is when
  // quilm_sql::analysis::repeated_cte_name finds one: without, that walk is spared.
  bool repeated_cte = false;
};
StatementStars scan_stars(const Expression& statement, StatementReads* reads = nullptr);

// Whether some query of the statement, its subqueries in expressions included, has a WITH
// clause, and none of it is a join in parentheses.
bool with_and_no_joined_table(const Expression& statement);

// Rewrites a star's REPLACE or RENAME entry that produces `column` into an explicit projection,
// in the caller's copy; true when something changed.
bool rewrite_star_for_column(Expression& statement, std::string_view column, DialectType dialect);

// A star over exactly one FROM item (no join, no other item) passes every name of that item
// through, so `column`, when the block does not name it otherwise, is that item's column of the
// same name; so does the one star `q.*` of a block over several items, for item q. Replaces such
// stars, in every block of the caller's copy, by the column itself; true when something changed.
// A bare star over several items, or several stars, say nothing of where a name comes from and
// stay, and so do the stars inside the items of such a bare star.
bool pass_single_item_stars(Expression& statement, std::string_view column, DialectType dialect);
// The same, with each star passing the names a lineage tree of the column reads through it
// rather than the column's own name: `select x1 as v from u` over `u as (select * from a)`
// reads x1 through the star of u. A star stands for its item's columns of the names the tree's
// nodes over that item read, in one order for every such star, so that set operations over
// them line up. True when something changed.
bool pass_single_item_stars_as_read(Expression& statement,
                                    const quilm_sql::lineage::LineageNode& tree,
                                    DialectType dialect);
// A set operation whose first branch reads a star that nothing spelled out (its relation's
// columns unknown to `schema`) has that star's columns for its output, which the model's YAML
// names: `outputs`, in the YAML's order. When as many names as another branch has columns fit
// the first branch's own items, the star is written out as the names at its positions, so the
// other branches line up with it. True when something changed.
bool spell_out_first_branch_star(Expression& statement, const std::vector<std::string>& outputs,
                                 const quilm_sql::analysis::Schema* schema, DialectType dialect);
// Whether rewrite_star_for_column would change the statement, which it leaves as it is.
bool star_rewrite_applies(const Expression& statement, std::string_view column,
                          DialectType dialect);

// The branch SELECTs of `source` when it is a set operation, through wrappers; 0 otherwise.
std::size_t set_operation_branch_count(const Expression& source);

// Whether a lineage node for column `part` of the query `source` may stand for a column that an
// unexpanded star introduced; `unresolved_kind` when the node's source kind is root or unknown.
// The walk over a lineage tree (reaches_unexpanded_star) asks this of every node whose source
// may hide a column (node_source_shape).
bool hides_column_behind_star(const ProjectionKnowledgeCache& cache, const Expression& source,
                              std::string_view part, bool unresolved_kind);
// What the walk of a traced column's tree asks of each node's source, read through its wrappers
// once: set_operation_branch_count, and whether hides_column_behind_star may tell yes of some
// column of the node (`unresolved_kind` as there): the source is a set operation, or a block with
// a star read by a node of root or unknown kind. Most nodes of a tree are told no before the
// column they stand for is worked out.
struct NodeSourceShape {
  std::size_t set_branches = 0;
  bool may_hide = false;
};
NodeSourceShape node_source_shape(const Expression& source, bool unresolved_kind);

// For a set operation: each branch SELECT with its output name at the position where the
// branches name `column`, or `column` itself for a branch with a star at or before it, which
// passes the column by name. Nothing when the statement is not a set operation or the position
// is not one and the same in all branches that name it. The set operation may stand under
// plain star wrappers (`select * from (<set operation>) as q`), which pass its columns on.
// `star_branch`, when given, is set when some branch passes the column by name.
std::optional<std::vector<std::pair<const Expression*, std::string>>> positional_candidates(
    const Expression& statement, std::string_view column, DialectType dialect,
    bool* star_branch = nullptr);
// Whether the statement is a set operation, under plain star wrappers or none: the one shape
// for which positional_candidates gives any.
bool lines_up_by_position(const Expression& statement);

// The output name of one projection: an identifier, a column's own name, an alias, or the name
// the dialect gives an item without one; comments beside it are looked through.
std::optional<std::string> projection_output_name(const Expression& projection,
                                                  DialectType dialect);

}  // namespace tovek_core::column_lineage
