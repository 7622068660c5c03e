// The column tracer and the steps it hands references to. Internal to the lineage module; the
// public entry points are in lineage.h.
#pragma once

#include <cstddef>
#include <functional>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/analysis/scope_tree.h"

namespace quilm_sql::lineage {

inline constexpr std::size_t kMaxTraceDepth = 64;
inline constexpr std::string_view kDepthExceeded =
    "lineage recursion depth exceeded (>{}) — possible circular CTE reference for scope '{}'";
inline constexpr std::string_view kNeedsSelectOrSet =
    "column resolution requires a SELECT or set-operation query";

// One scope of a statement's flattened scope list; its children are entries of their own, named
// by index. Children stand before their parent, so the root is the last entry.
struct IndexedScope {
  analysis::Scope scope;
  std::vector<std::size_t> subquery_scopes;
  std::vector<std::size_t> derived_table_scopes;
  std::vector<std::size_t> cte_scopes;
  std::vector<std::size_t> set_operation_scopes;
  // The output layout of the scope's SELECT, worked out once for every column traced through
  // it (lay_out_select_scopes); absent, each resolution works it out itself.
  std::optional<std::vector<OutputLayoutEntry>> layout;
  // The layout's named entries by name, for a wide list (lay_out_names).
  OutputNameIndex names;
  // The scope this one is a child of (the list's size for the root), as lay_out_select_scopes
  // tells it: a tracer reads only scopes laid out so. Until then it reads as the root's, so a
  // walk up the parents ends.
  std::size_t parent = std::numeric_limits<std::size_t>::max();
  // Whether the scope is the body of a recursive CTE that reads itself, told with the parent.
  bool sees_itself = false;
  // The CTE's name, for the scope of a CTE's body, told with the parent (null for any other):
  // every column read from a CTE looks its scope up by that name among the CTEs seen.
  const std::string* cte_name = nullptr;
  // Whether the scope or one around it is such a body: a scope outside every one of them reads
  // no recursive CTE's reference to itself, and is spared the walk up its parents that finds so.
  bool under_recursive_cte = false;
};

using ScopeList = std::vector<IndexedScope>;
using Indices = std::vector<std::size_t>;

// Moves `scope` and its descendants into `list`; returns the index of `scope`'s entry.
std::size_t flatten_scope_tree(ScopeList& list, analysis::Scope scope);
// Gives every scope whose query is a SELECT its output layout, and every scope its parent.
void lay_out_select_scopes(ScopeList& list, DialectType dialect);

// The query a scope's expression stands for, through parentheses, subqueries and CTEs: the one
// the tracer reads.
const Expression& unwrap_query(const Expression& e);

// The traces of the columns of a statement's CTEs, derived tables and subqueries, kept for every
// later trace of the same prepared statement. The output columns of a model are traced one by
// one from its root, and those that read the same column of a CTE would each trace it again
// (with the CTEs under it): kept here, a column of a scope is traced once for all of them.
// A trace is a function of what its key holds (the column, the scope, the CTEs it sees, the
// depth, the field read and whether selects are trimmed); the names its reader gives its top
// node are set again on every use. Several threads may trace in one preparation at once: the
// store is locked around each look-up and insertion, and an entry is never changed once kept.
class TraceStore {
 public:
  struct Entry {
    // Spelled out so that the entry can be made in place by emplace on every compiler we build
    // with (clang 14 has no aggregate initialisation from parentheses).
    Entry(const base::Result<LineageNode, Error>& result_, std::vector<std::string> ambiguities_,
          std::optional<Error::ColumnResolution> incomplete_)
        : result(result_), records(recorded(std::move(ambiguities_), std::move(incomplete_))) {}
    // A trace's own node and the ambiguities it met, without the names its reader gave it (its
    // source and reference node names): every reader of a kept trace sets its own.
    struct ForReaders {};
    Entry(ForReaders, const base::Result<LineageNode, Error>& result_,
          std::vector<std::string> ambiguities_,
          std::optional<Error::ColumnResolution> incomplete_);
    base::Result<LineageNode, Error> result;
    // What the trace of the entry recorded in its tracer, recorded again in each that reuses it:
    // the texts of the ambiguous-column and unknown-qualifier errors it met, and the first error
    // of a set-operation branch that could not answer while the others did. Few traces record
    // any: the entries of the others hold none, and are the smaller for it.
    struct Records {
      std::vector<std::string> ambiguities;
      std::optional<Error::ColumnResolution> incomplete;
    };
    std::unique_ptr<const Records> records;

   private:
    static std::unique_ptr<const Records> recorded(
        std::vector<std::string> ambiguities, std::optional<Error::ColumnResolution> incomplete) {
      if (ambiguities.empty() && !incomplete) return nullptr;
      return std::make_unique<const Records>(Records{std::move(ambiguities), std::move(incomplete)});
    }
  };
  // A key as the tracer writes it, with its hash, worked out once for the look-up and the
  // keeping that follows a miss: the text is copied into the store only when an entry is kept.
  struct KeyView {
    std::string_view text;
    std::size_t hash;
  };
  // The entry kept under `key`, if any. The pointer stays valid as long as the store.
  const Entry* find(const KeyView& key) const;
  // Keeps the entry of `result`, of `nodes` nodes, under `key` unless the store holds one
  // already or is full: a statement whose traces are huge keeps only the first nodes' worth,
  // which bounds the memory of a preparation. False when full.
  bool keep(const KeyView& key, const base::Result<LineageNode, Error>& result,
            std::vector<std::string> ambiguities, std::optional<Error::ColumnResolution> incomplete,
            std::size_t nodes);
  // Room for the traces of a statement of a few CTEs from the start: most keep a few dozen, and
  // growing the table one step at a time costs more than the room.
  TraceStore() { entries_.reserve(kFirstRoom); }

 private:
  static constexpr std::size_t kFirstRoom = 32;
  static constexpr std::size_t kMaxNodes = 1u << 16;
  // Held for one look-up or one insertion, a few hundred instructions: a lock that spins (and
  // yields its thread when another holds it long) costs a fraction of a mutex's calls over the
  // hundreds of thousands of holds of a whole project, nearly all of them uncontended.
  class SpinLock {
   public:
    void lock() noexcept;
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> held_{false};
  };
  mutable SpinLock lock_;
  // A kept key's text views the store's own blocks (key_text): a statement keeps thousands of
  // keys of a few dozen bytes, which as strings of their own cost an allocation and a free each.
  struct Key {
    std::string_view text;
    std::size_t hash;
  };
  // Looked up by a view of a key, compared with the keys kept.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const noexcept { return k.hash; }
    std::size_t operator()(const KeyView& k) const noexcept { return k.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
    }
  };
  // A copy of `text` in the blocks, held with the lock; the last copy made is given back by
  // drop_last_key_text when its key was kept already.
  std::string_view key_text(std::string_view text);
  void drop_last_key_text(std::string_view text) noexcept { block_left_ += text.size(); }
  std::unordered_map<Key, Entry, KeyHash, KeyEqual> entries_;
  std::size_t nodes_ = 0;
  std::vector<std::unique_ptr<char[]>> key_blocks_;
  char* block_end_ = nullptr;
  std::size_t block_left_ = 0;
};

// What stays the same through one trace.
struct TraceContext;

class Tracer {
 public:
  // `owner` keeps `scopes` alive: the nodes of a trace share its queries instead of copying them
  // and keep it alive in turn.
  // `store`, when given, keeps the traces of the columns of nested scopes for every later tracer
  // of the same scopes, and gives those it kept.
  Tracer(const ScopeList& scopes, std::shared_ptr<const void> owner, DialectType dialect,
         bool trim_selects, const analysis::Schema* schema = nullptr,
         TraceStore* store = nullptr);
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  base::Result<LineageNode, Error> trace_column(const ColumnResolutionTarget& column,
                                                std::size_t scope_index,
                                                const std::string& scope_name,
                                                const std::string& source_name,
                                                const std::string& reference_node_name,
                                                const Indices& visible_ctes, std::size_t depth);

  void trace_qualified_column(LineageNode& node, std::size_t scope_index, const std::string& table,
                              const std::string& column, const std::string& reference_node_name,
                              const Indices& visible_ctes, std::size_t depth);
  // `own_source`: the FROM item whose own definition reads the column (a LATERAL list), which
  // cannot be where the column comes from.
  void trace_unqualified_column(LineageNode& node, std::size_t scope_index,
                                const std::string& column, const std::string& reference_node_name,
                                const Indices& visible_ctes, std::size_t depth,
                                const std::string* own_source = nullptr);

  // Traces every column that `e` reads into `node`, an unqualified one as above; true when `e`
  // reads any.
  bool trace_columns_read_by(LineageNode& node, std::size_t scope_index, const Expression& e,
                             const std::string& reference_node_name, const Indices& visible_ctes,
                             std::size_t depth, const std::string* own_source);

  // The PIVOT/UNPIVOT step: true when it settled the column.
  bool trace_pivot_source(LineageNode& node, std::size_t scope_index,
                          const analysis::SourceInfo& record, const std::string& column,
                          const Indices& visible_ctes, std::size_t depth);

  // The error of the first step that the depth limit stopped, if any: a trace cut short by the
  // limit has no answer, however much of its tree was built (its leaves would name the CTEs and
  // derived tables where it stopped).
  const std::optional<Error>& stopped() const { return stopped_; }
  // The first error of a set-operation branch that could not answer while the others did.
  const std::optional<Error::ColumnResolution>& incomplete() const { return incomplete_; }

  const ScopeList& scopes() const { return scopes_; }
  DialectType dialect() const { return dialect_; }

 private:
  base::Result<LineageNode, Error> trace_uncached(const ColumnResolutionTarget& column,
                                                  std::size_t scope_index,
                                                  const std::string& scope_name,
                                                  const std::string& source_name,
                                                  const std::string& reference_node_name,
                                                  const Indices& visible_ctes, std::size_t depth);
  base::Result<LineageNode, Error> trace_set_operation(
      const ColumnResolutionTarget& column, std::size_t scope_index, const Expression& query,
      bool cte_body, const std::string& scope_name, const std::string& source_name,
      const std::string& reference_node_name, const Indices& visible_ctes, std::size_t depth);
  void trace_pivot_input_column(LineageNode& node, std::size_t scope_index, const Expression& input,
                                const SimpleColumnRef& reference, const Indices& visible_ctes,
                                std::size_t depth);
  // Which FROM item of the scope an unqualified `column` belongs to: the one that can hold it,
  // or, when several can, their names to report the column as ambiguous between.
  struct ColumnHolder {
    std::optional<std::string> source;
    std::vector<std::string> candidates;
  };
  ColumnHolder column_holder(std::size_t scope_index, const std::string& column,
                             const Indices& visible_ctes, const std::string* own_source);
  // The FROM item whose whole row a bare `column` reads: in the dialects that read a FROM item's
  // name so (PostgreSQL, BigQuery, DuckDB), a table function's item of that name whose columns
  // are known and lack it, where no item is known to have such a column.
  std::optional<std::string> whole_row_item(std::size_t scope_index, const std::string& column,
                                            const Indices& visible_ctes,
                                            const std::string* own_source) const;
  // Records that `column` is ambiguous between `candidates`: the trace of the expression that
  // reads it fails.
  void ambiguous_column(const std::string& column, const std::vector<std::string>& candidates);
  // Whether a failed trace of a query the traced expression reads fails that expression too: a
  // column the query cannot resolve or cannot tell apart, never a limit of the walk.
  bool fails_the_column(const Error& e) const;
  // The scope `scope_index` is a child of; the list's size for the root.
  std::size_t parent_of(std::size_t scope_index) const { return at(scope_index).parent; }
  // Whether the scope is the body of a recursive CTE that reads itself.
  bool cte_sees_itself(std::size_t scope_index) const { return at(scope_index).sees_itself; }
  // Whether the scope is (inside) the body of the recursive CTE `name`, which reads itself.
  bool inside_recursive_cte(std::size_t scope_index, const std::string& name) const;
  // Whether `name` is a FROM item of a scope around `scope_index` that the scope can refer to.
  bool names_outer_source(std::size_t scope_index, const std::string& name);
  // The nearest scope around `scope_index` that the scope can refer to (through the correlated
  // scopes it sits in) with a FROM item called `name`, in any letter case.
  std::optional<std::size_t> outer_scope_with_source(std::size_t scope_index,
                                                     const std::string& name);
  // The nearest scope around `scope_index` that it can refer to where an unqualified `column`
  // has a FROM item to belong to, and that item's name.
  std::optional<std::pair<std::size_t, std::string>> outer_column_holder(
      std::size_t scope_index, const std::string& column, const Indices& visible_ctes);
  // `x.y` where `x` names no FROM item, CTE or table function of the scope but is a column of
  // one: field `y` of that column. True when it was traced (or failed) as such.
  bool trace_field_of_column(LineageNode& node, std::size_t scope_index, const std::string& root,
                             const std::string& field, const std::string& reference_node_name,
                             const Indices& visible_ctes, std::size_t depth);
  // A select item reading a field of a struct made of a FROM item's whole row
  // (`any_value(e).f`, `array_agg(e order by ...)[offset(0)].f`): that item's column f, unless
  // the item has a column of the row's name.
  std::optional<Expression> whole_row_field(const Expression& item, std::size_t scope_index,
                                            const Indices& visible_ctes) const;
  // A select item reading a field of a struct its own expression builds and passes on
  // (`array_agg(if(c, struct(a, b), null) order by t)[offset(0)].a`): the expression with that
  // field in the struct's place (built_field_value).
  std::optional<Expression> field_of_built_struct(const Expression& item) const;
  // Which FROM item of a scope around `scope_index` that it can refer to (through the correlated
  // scopes it sits in) an unqualified `column` belongs to: the nearest scope where some item can
  // hold it, and its holder there. An item known to lack the column (the derived table the
  // reference stands in, among others) holds nothing.
  std::optional<std::pair<std::size_t, ColumnHolder>> outer_holder(std::size_t scope_index,
                                                                   const std::string& column,
                                                                   const Indices& visible_ctes);
  // The columns of the FROM item `name` of the scope, when they are known: the item's own
  // (a CTE's, a derived table's, a table function's), or a table's as the schema lists them.
  std::optional<std::vector<std::string>> item_columns(std::size_t scope_index,
                                                       const std::string& name,
                                                       const Indices& visible_ctes) const;
  // Records that the qualifier `x` of `x.y` names nothing the query can read (no FROM item, no
  // column of one that could hold fields): the trace of the expression that reads it fails.
  void unknown_qualifier(const std::string& qualifier);
  // The output columns of the FROM item known in the scope under `name`, when all are known.
  std::optional<std::vector<std::string>> known_source_columns(std::size_t scope_index,
                                                               const std::string& name,
                                                               const Indices& visible_ctes) const;
  // The node of a column of a table function in FROM, with the columns its arguments read.
  LineageNode function_column_node(std::size_t scope_index, const Expression& call,
                                   const std::string& table, const std::string& column,
                                   const Indices& visible_ctes, std::size_t depth);
  // The leaf of a column of a VALUES list in FROM, with the columns its rows read.
  LineageNode values_column_node(std::size_t scope_index, const analysis::SourceInfo& record,
                                 const Expression& values, const std::string& table,
                                 const std::string& column, const Indices& visible_ctes,
                                 std::size_t depth);
  const IndexedScope& at(std::size_t index) const;
  // The layout of the branch scope of the set operation `scope_index` whose query is `select`,
  // found down its branches; null where there is none.
  const std::vector<OutputLayoutEntry>* branch_layout(std::size_t scope_index,
                                                      const Expression& select) const;
  // The query `q` of a scope as the source of the nodes read from it, shared with the scope.
  SourceQuery source_query(const Expression& q) const;
  // The CTE scope named `name` that `entry` sees: its own CTEs first, then those visible to it.
  std::optional<std::size_t> cte_scope_named(const IndexedScope& entry, const std::string& name,
                                             const Indices& visible_ctes) const;

  // What the nodes lent parts of the preparation keep alive, through `lender_`: one holder of
  // the owner per tracer, so that the nodes of tracers working on one preparation at once each
  // count their holders in a counter of their own tracer, not all in the preparation's.
  const std::shared_ptr<const void>& lender() const;

  const ScopeList& scopes_;
  std::shared_ptr<const void> owner_;
  mutable std::shared_ptr<const void> lender_;
  DialectType dialect_;
  bool trim_selects_;
  // What the trace knows of a table beyond its name: the columns the schema lists for it.
  const analysis::Schema* schema_;
  struct Memo;
  Memo* memo_;
  TraceStore* store_;
  // Every ambiguity text and set-operation gap recorded so far, in order and repeats included:
  // the slice a trace adds is what an entry of it records for the tracers that reuse it.
  std::vector<std::string> ambiguity_log_;
  std::vector<Error::ColumnResolution> incomplete_log_;
  // Set by a trace whose result depends on the scope name it was given (a star's or a set
  // operation's, which pass it on): such a result is never kept in the store.
  bool reads_scope_name_ = false;
  // Records an entry's ambiguities and gap in this tracer, as its own trace did.
  void replay(const TraceStore::Entry& entry);
  void note_ambiguity(std::string text);
  // A column that a CTE or derived table read by the traced expression does not have (or cannot
  // tell apart): the trace of that expression fails with it rather than ending at the CTE's name.
  std::optional<Error> missing_column_;
  std::optional<Error> stopped_;
  // A branch of a set operation whose trace failed while the other branches answered: the column
  // is answered from those, in part, and the failure is reported beside the answer.
  std::optional<Error::ColumnResolution> incomplete_;
  // The texts of the ambiguous-column and unknown-qualifier errors of this trace, which fail the
  // CTE or derived table read by the traced expression as a missing column does.
  std::set<std::string> ambiguities_;
  // The field of a struct column being traced (`ev.f` traces `ev` with field `f`): a whole-row
  // reference met on the way gives that field of its FROM item.
  std::optional<std::string> field_;
  Error depth_exceeded(const std::string& scope_name);
};

// Source fields of a node (from its scope, or from a scope source record).
SourceKind source_kind_for(const analysis::Scope& scope, analysis::ScopeKind scope_kind,
                           const std::string& source_name, const std::string& reference_node_name);
void set_node_source(LineageNode& node, const analysis::Scope& scope, const std::string& source_name,
                     const std::string& reference_node_name);
void apply_source_info(LineageNode& node, const std::string& name, const analysis::SourceInfo& source);

// Leaves for columns that come straight out of a FROM source.
LineageNode table_column_node(const std::string& table, const std::string& column);
LineageNode source_column_node(const std::string& table, const std::string& column,
                               const analysis::SourceInfo& source);

// Names of a scope's FROM sources, and the output columns of virtual sources.
std::vector<std::string> select_source_names(const analysis::Scope& scope);
std::vector<std::string> virtual_source_columns(const Expression& source_expression,
                                                std::optional<DialectType> dialect = std::nullopt);
// The six columns every FLATTEN has.
std::vector<std::string> flatten_columns();
std::vector<std::string> lateral_output_columns(const expressions::Lateral& lateral,
                                                std::optional<DialectType> dialect = std::nullopt);
std::vector<std::string> unnest_alias_columns(const expressions::Alias& alias);

// The pivot's generated value-column names, as the dialect names them.
std::vector<std::string> pivot_value_column_names(const expressions::Pivot& pivot,
                                                  DialectType dialect);

// The first derived-table scope of `s` whose query is `query`, compared as stored and unwrapped.
std::optional<std::size_t> match_derived_table(const ScopeList& scopes, const IndexedScope& s,
                                               const Expression& query);

// Statement preparation, for the entry points and their tests.
// `FROM t AS b, b.tags AS e [AT i]`, in the dialects that navigate arrays so: the navigating
// item rewritten as the UNNEST it stands for, `UNNEST(b.tags) AS e [WITH OFFSET AS i]`.
void read_navigated_arrays(Expression& query, DialectType dialect);
// A join in parentheses among FROM items: without an alias, its relations are FROM items and
// joins of the SELECT in its place, `FROM (a JOIN b ON p), c` read as `FROM a JOIN b ON p CROSS
// JOIN c`; under an alias, which hides the relations inside, it is the derived table `(SELECT *
// FROM a JOIN b ON p) AS j`. Which columns each item gives is what lineage reads, and neither
// reading changes it. Returns how many queries the query so read holds, itself among them: its
// SELECTs, set operations and Subquery nodes, wherever they stand.
std::size_t read_parenthesised_joins(Expression& query);
// read_parenthesised_joins, then read_navigated_arrays, in one walk of the query.
std::size_t read_joins_and_navigated_arrays(Expression& query, DialectType dialect);
bool has_with_clause(const Expression& query);
// Snowflake's positional column, `$n` or `t.$n`.
bool is_positional_column(const Expression& e, DialectType dialect);
// expand_cte_stars, spelling out Snowflake's positional columns too when the statement has them.
// `may_spell` false: the caller knows that no select list of the statement holds an item the
// expansion spells out (a star, a struct's spread, a choice of COLUMNS) and that no set operation
// pairs its branches by name, and the walks that would find none are spared.
void expand_cte_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect,
                      bool positional_columns, bool may_spell = true);
// The same, with the query holders of the statement as it leaves it: where the expansion has
// nothing to spell, the walk that finds so finds them too. `may_hold_query` false: the caller
// knows that no node of the statement stands for a query, and none is looked for.
// `may_navigate` false: the caller knows that no FROM item of the statement navigates an earlier
// item's array, and the arrays are not looked for.
analysis::QueryHolders expand_cte_stars_holding(Expression& statement,
                                                const analysis::Schema* schema,
                                                DialectType dialect, bool positional_columns,
                                                bool may_spell, bool may_hold_query = true,
                                                bool may_navigate = true);
void attach_with_clause(Expression& query, expressions::With with);
base::Result<Expression, Error> prepare_lineage_expression(const Expression& statement,
                                                           const analysis::Schema* schema,
                                                           DialectType dialect,
                                                           bool leave_unknown_qualifiers = false,
                                                           bool typed = true);
base::Result<LineageNode, Error> build_lineage(std::string_view column, const Expression& expression,
                                               DialectType dialect, bool trim_selects);

// The expression a select item list reduced to `item`, for `trim_selects`.
Expression trim_select(const Expression& query, const Expression& item);

}  // namespace quilm_sql::lineage
