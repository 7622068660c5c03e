// Column qualification: in every SELECT of a statement, column references name the source they
// come from, star projections become explicit columns, every projection carries an output
// name, USING joins become ON conditions, and references to projection aliases and GROUP BY
// positions are replaced by what they stand for. Runs before lineage tracing with a schema.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

struct QualifyColumnsOptions {
  bool resolve_alias_references = false;
  bool expand_star_projections = false;
  // Leave a column that cannot be placed as it is, and accept a qualified column without
  // checking its source's columns.
  bool allow_unresolved_columns = false;
  // With allow_unresolved_columns: leave a column whose qualifier names no source of the
  // statement and no table of the schema as it is, instead of failing the whole statement; the
  // column lineage's trace refuses that column alone.
  bool leave_unknown_qualifiers = false;
  // Unset: true exactly when the schema is empty.
  std::optional<bool> infer_schema;
  // ClickHouse: a read of another item's alias nested in a call or a lambda (where nothing reads
  // the shape of the item around it) stays as written, an unqualified column of the alias's
  // name, for the lineage trace to read as that item's columns; the item is not spelled out
  // there. The items' own columns are qualified all the same. For a caller that reads only the
  // sources and kinds of a trace's nodes, not the expressions they print.
  bool leave_nested_alias_reads = false;
  // The dialect that names the select items that have no alias (else the schema's dialect names
  // them) and the columns a PIVOT makes; the folding follows the schema's own dialect.
  std::optional<DialectType> dialect;
};

// Whether the dialect reads `x.y`, where x names no FROM item, as field y of a column x
// (BigQuery's and DuckDB's structs, the Spark family's, Trino's rows, Redshift's SUPER). The
// others read x as a relation alone (PostgreSQL needs `(x).y` for a field, Snowflake `x:y`), so
// there such a query is one the warehouse refuses. Without a dialect: true.
bool reads_fields_with_dots(std::optional<DialectType> dialect);

// The first failure of a qualification run. `text` is the table, column, walker message or
// position; UnresolvedColumn has a second text; ResolverFailure holds the resolver's error.
struct QualifyColumnsError {
  enum class Kind : std::uint8_t {
    UnknownTable,
    UnknownColumn,
    AmbiguousColumn,
    CannotJoinAutomatically,
    UnknownOutputColumn,
    UnresolvedColumn,
    ResolverFailure,
  };
  Kind kind = Kind::UnknownTable;
  std::string text;
  std::string second;
  std::optional<ResolverError> resolver;

  static QualifyColumnsError unknown_table(std::string table) {
    return {Kind::UnknownTable, std::move(table), {}, std::nullopt};
  }
  static QualifyColumnsError unknown_column(std::string column) {
    return {Kind::UnknownColumn, std::move(column), {}, std::nullopt};
  }
  static QualifyColumnsError cannot_join(std::string walker_message) {
    return {Kind::CannotJoinAutomatically, std::move(walker_message), {}, std::nullopt};
  }
  static QualifyColumnsError unknown_output_column(std::string position) {
    return {Kind::UnknownOutputColumn, std::move(position), {}, std::nullopt};
  }

  std::string message() const;
  friend bool operator==(const QualifyColumnsError&, const QualifyColumnsError&) = default;
};

template <class T>
using QualifyResult = base::Result<T, QualifyColumnsError>;

// Column name to the sources whose column of that name a USING join merged, in the order met.
using UsingMap = OrderedMap<std::vector<std::string>>;

// The entry point: consumes the statement; on failure the partly rewritten tree is dropped.
QualifyResult<Expression> qualify_columns(Expression expression, const Schema& schema,
                                          const QualifyColumnsOptions& options);

// ---- The qualification pass ---------------------------------------------------------------

// Qualifies the select list, WHERE, GROUP BY, HAVING, QUALIFY, ORDER BY and each join's table
// expression and ON condition, in that order; stops at the first error.
// `statement_sources`, when given, holds the source names of every scope of the statement: a
// column qualified by one of them is not an unknown table, since an inner query's columns are
// met again, already qualified by the inner query's names, when the enclosing SELECT is done.
using SourceNames = std::unordered_set<std::string>;
QualifyResult<void> qualify_select_columns(expressions::Select& select, const Scope& scope,
                                           Resolver& resolver, bool allow_unresolved_columns,
                                           const SourceNames* statement_sources = nullptr,
                                           const SourceNames* enclosing_sources = nullptr);
// Qualifies every column below the expression, nested subqueries included; the expression is
// replaced only on success.
QualifyResult<void> qualify_expression_columns(Expression& expression, const Scope& scope,
                                               Resolver& resolver, bool allow_unresolved_columns,
                                               const SourceNames* statement_sources = nullptr,
                                               const SourceNames* enclosing_sources = nullptr);
// Places an unqualified column in its source, or checks a qualified one against it.
// `enclosing_sources`, when given, holds the names a correlated subquery of the statement can
// read from the queries around it: a column no FROM item of its own holds is placed in a schema
// table outside the SELECT only under one of these names.
QualifyResult<void> qualify_column(expressions::Column& column, const Scope& scope,
                                   Resolver& resolver, bool allow_unresolved_columns,
                                   const SourceNames* statement_sources = nullptr,
                                   const SourceNames* enclosing_sources = nullptr);
// The source names of every scope of the statement's scope tree.
SourceNames statement_source_names(const Expression& statement);
// The source names a correlated scope of the statement's scope tree reads from the scopes
// around it: those of the scope around it, and further out while the scope reached is
// correlated too.
SourceNames enclosing_source_names(const Expression& statement);
// The names of the FROM items, then of the joins that are not semi or anti joins, in order
// (source_alias_or_name, naming.h); items without a name are left out.
std::vector<std::string> selected_source_names(const expressions::Select& select);
bool is_semi_or_anti_join(expressions::JoinKind kind) noexcept;
// NATURAL, NATURAL LEFT, RIGHT and FULL: joins over every name their sides share.
bool is_natural_join(expressions::JoinKind kind) noexcept;

// ---- Star expansion -----------------------------------------------------------------------

// Replaces `*` and `t.*` projections by the qualified columns of their sources; USING columns
// appear once, as a COALESCE. Leaves every star when a source's columns are unknown. The
// statement's dialect, when given, names the columns (else the resolver's).
QualifyResult<void> expand_select_stars(expressions::Select& select, Resolver& resolver,
                                        const UsingMap& using_map,
                                        std::optional<DialectType> dialect = std::nullopt);

// DuckDB names a column whose name an earlier item of the select list took `name_1` (`_2`,
// ... while those are taken too; duckdb_repeated_names, output_names.h): a star spelled out
// over a join whose sides share a name keeps both columns. Each such item of `items` gets its
// new name as its alias, in `names` too when given (parallel to `items`); of two columns that
// `from_star` marks as a star's and that the star reads from one relation, the second is that
// relation's one column again. Nothing for another dialect, nor for a SELECT of `select` whose
// NATURAL join merges the shared names.
void name_repeated_star_columns(const expressions::Select& select, std::vector<Expression>& items,
                                const std::vector<bool>& from_star,
                                std::vector<std::string>* names,
                                std::optional<DialectType> dialect);

// ---- USING joins, aliases, output names and positions ---------------------------------------

// Gives the body of a CTE with a column list (WITH c(x, y) AS ...) those names as aliases.
void apply_source_column_aliases(expressions::With& with);
// Turns each USING join into an ON condition and merged column references into COALESCE; a
// NATURAL join whose sides' columns are known is read as a USING join over the names they share.
UsingMap expand_using_joins(expressions::Select& select, Resolver& resolver);
void update_source_columns(std::string_view name, OrderedMap<std::string>& first_source,
                           Resolver& resolver);
void replace_using_columns(Expression& expression, const UsingMap& using_map);
// Replaces references to select-list aliases in later projections and in WHERE, GROUP BY,
// HAVING, QUALIFY and ORDER BY by the aliased expression; in ClickHouse, references in earlier
// projections too, an alias shadowing a column of its name. Where the dialect binds a FROM
// column first (lateral_aliases, naming.h), an alias whose name a source of `resolver`'s scope
// is known to have is never read.
void expand_alias_references(expressions::Select& select,
                             std::optional<dialects::DialectType> dialect = std::nullopt,
                             Resolver* resolver = nullptr);
struct AliasTarget {
  // Borrowed from the select list, which the replacements leave alone: an alias read many
  // times is copied only into the places that read it.
  const Expression* expression;
  std::size_t position;  // 1-based
  // Read only where no source of `resolver` (replace_alias_references) is known to have a
  // column of the alias's name.
  Resolver* after_from_columns = nullptr;
};
// The alias reads of a ClickHouse select list (an alias of any item read anywhere in the list
// and in the clauses after it), found before anything is replaced: where each is, and which
// item it reads.
struct GlobalAliasReads {
  struct Read {
    Expression* place;   // the column that names the alias
    std::size_t target;  // the item it reads, 0-based
    // In GROUP BY, an item that is a literal: read as its position.
    bool position = false;
  };
  // Each item's own expression (below its alias), by position.
  std::vector<Expression*> expressions;
  // Every item with the reads of its own expression, each after the items it reads.
  std::vector<std::pair<std::size_t, std::vector<Read>>> items;
  // The reads of WHERE, GROUP BY, HAVING, QUALIFY and ORDER BY.
  std::vector<Read> clauses;
  // Whether every read, spelled out, means what its item means where the item is written:
  // no lambda around a read binds a name the item reads. Only then is `read_at` filled: each
  // place with the item's expression it reads (null for a position). Columns are then
  // qualified as the items are written and the qualified items copied where they are read, in
  // place of qualifying every copy.
  bool context_free = false;
  std::unordered_map<const Expression*, Expression*> read_at;
  // Whether some item reads, through the aliases it names, an item that reads it.
  bool cyclic = false;
};
GlobalAliasReads plan_global_alias_reads(expressions::Select& select);
// Replaces each read by the item it reads, spelled out, in parentheses (a position by its
// number), the items in the plan's order; the reads of `left`, when given, stay as they are.
void apply_global_alias_reads(const GlobalAliasReads& plan,
                              const std::unordered_set<const Expression*>* left = nullptr);
// The reads of the select list that the lineage trace reads as the columns of their items
// just as it reads the items spelled out there (leave_nested_alias_reads): below a call or a
// lambda, of an item that reads some column and holds no query, inside an item no clause
// reads; none when the plan is not context free, some items read each other, two aliases are
// one name to the trace, or an item names an alias where it reads no alias. Asked once the
// items' own columns are qualified.
std::unordered_set<const Expression*> alias_reads_left_in_place(
    const GlobalAliasReads& plan, const expressions::Select& select);
// Snowflake reads an alias of the select list in the arguments of a table function of its FROM
// (`LATERAL FLATTEN(input => arr)` beside `... AS arr`) when no FROM item has a column of that
// name: such a reference is replaced by the aliased expression.
void expand_aliases_in_table_functions(expressions::Select& select, Resolver& resolver,
                                       std::optional<dialects::DialectType> dialect);
// The aliases of a select list to what each names, keyed by the names the list's items hold:
// the replacements leave those items' aliases where they are.
using AliasMap = OrderedMap<AliasTarget, std::string_view>;
void replace_alias_references(Expression& expression, const AliasMap& alias_map,
                              bool in_group_by);
// Names every projection that is neither a star nor an alias.
void alias_select_outputs(expressions::Select& select,
                          std::optional<dialects::DialectType> dialect);
// Replaces GROUP BY positions by the projection at that position.
QualifyResult<void> expand_positional_references(expressions::Select& select);

}  // namespace quilm_sql::analysis
