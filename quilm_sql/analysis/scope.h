// The scope of one query block: its query, the sources its FROM clause and joins make visible
// under their names, the CTEs it can see, and the scopes nested in it. Built by
// build_scope_tree (scope_tree.h); read by the resolver, column qualification and the lineage
// tracer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/ast/expression.h"

namespace quilm_sql::analysis {

using expressions::Expression;

enum class ScopeKind : std::uint8_t {
  Root = 0,
  Subquery = 1,
  DerivedTable = 2,
  Cte = 3,
  SetOperation = 4,
  // No builder makes a scope of this kind; a lineage node reads it as "virtual".
  Virtual = 5,
};

// What a source record (and a lineage node) reads from. The texts are the serialised names.
enum class SourceKind : std::uint8_t {
  Root = 0,
  Table = 1,
  DerivedTable = 2,
  Cte = 3,
  Virtual = 4,
  Unknown = 5,
};

// "root", "table", "derived_table", "cte", "virtual", "unknown".
std::string_view source_kind_name(SourceKind kind) noexcept;

// The key of the n-th derived table without an alias among a SELECT's FROM items and joined
// tables (counted from 0): the first is known by the empty name, as a query can name it; each
// later one gets a key of its own that no written name takes, so that one does not hide another.
std::string unaliased_derived_table_key(std::size_t n);
bool is_unaliased_derived_table_key(std::string_view key) noexcept;

// A node that the records naming it share, never changed once set. A scope hands its visible
// CTEs to every scope nested in it and a FROM item naming a CTE takes the CTE's record, so one
// CTE's query would otherwise be copied once per scope that can see it.
class SharedNode {
 public:
  SharedNode() = default;
  SharedNode(Expression node)  // NOLINT: implicit, a record's node is set from a node
      : node_(std::make_shared<const Expression>(std::move(node))) {}
  // A node its owner lends: the owner changes it no more while a record shares it, except in
  // parts no record reads (qualification rewrites the columns of a SELECT whose own scope
  // shares it, having read first whatever its records take from those columns).
  explicit SharedNode(std::shared_ptr<const Expression> node) : node_(std::move(node)) {}
  // A node inside this one, sharing this one's ownership: a scope nested in another holds the
  // part of the other's query it describes instead of a copy of it.
  SharedNode part(const Expression& inner) const {
    return SharedNode(std::shared_ptr<const Expression>(node_, &inner));
  }
  SharedNode& operator=(Expression node) {
    node_ = std::make_shared<const Expression>(std::move(node));
    return *this;
  }

  const Expression& get() const noexcept { return node_ ? *node_ : kNone; }
  // The node's ownership, to share it further; null for no node.
  const std::shared_ptr<const Expression>& shared() const noexcept { return node_; }
  // Node equality, the same node being equal to itself without a comparison of its tree.
  friend bool operator==(const SharedNode& a, const Expression& b) {
    return &a.get() == &b || a.get() == b;
  }
  operator const Expression&() const noexcept { return get(); }  // NOLINT: read as the node
  expressions::Kind kind() const noexcept { return get().kind(); }
  bool is(expressions::Kind kind) const noexcept { return get().is(kind); }
  template <class R>
  const R& as() const {
    return get().template as<R>();
  }
  template <class R>
  const R* get_if() const noexcept {
    return get().template get_if<R>();
  }

 private:
  static inline const Expression kNone{};
  std::shared_ptr<const Expression> node_;
};

// One source of a scope. Each record holds its node: the table reference, the subquery or
// alias node, the Cte node, the PIVOT/UNPIVOT node, or the table-function node of a virtual
// source (UNNEST, LATERAL, LATERAL VIEW).
struct SourceInfo {
  SharedNode expression;
  std::optional<std::string> alias;
  // The generated name "_N" of a virtual source.
  std::optional<std::string> name;
  // Set for CTEs and derived tables made from a query, which have scopes of their own.
  bool has_scope = false;
  SourceKind kind = SourceKind::Table;
};

using SourceMap = OrderedMap<SourceInfo>;

// A column name and its optional table qualifier, as the scope's column caches hold them.
struct ColumnRef {
  std::string name;
  std::optional<std::string> table;
};

class Scope {
 public:
  // A root scope around `expression`; build_scope_tree fills it.
  explicit Scope(Expression expression);
  explicit Scope(SharedNode expression);
  static Scope new_scope(Expression expression) { return Scope(std::move(expression)); }

  // A child scope, not attached: the caller builds it and appends it to the list of its kind.
  // It starts with a copy of this scope's visible CTEs as they are now. A Subquery (or Virtual)
  // scope may refer to columns of the scopes around it; other kinds inherit that from here.
  Scope branch_with_options(SharedNode expression, ScopeKind kind,
                            std::optional<SourceMap> initial_sources,
                            std::optional<SourceMap> lateral_sources,
                            std::optional<std::vector<std::string>> outer_columns) const;
  // The short form: no initial sources, and the column names a FROM item's alias gives it.
  Scope branch(SharedNode expression, ScopeKind kind,
               std::vector<std::string> column_aliases = {}) const;

  // Registers a CTE as a visible CTE and as a source of this scope.
  void add_cte_source(std::string name, SharedNode expression);
  // Registers a table-function source (UNNEST, LATERAL, LATERAL VIEW) with the generated name
  // "_N", N counting the virtual sources already present.
  void add_virtual_source(std::string name, SharedNode expression);
  void clear_cache();

  // The column names a referencing FROM item's alias gives this scope's output (AS t(a, b)).
  const std::vector<std::string>& column_aliases() const noexcept { return outer_columns; }

  // The query of this scope: the statement's query for the root, the whole Cte node for a CTE,
  // the query inside the subquery (or under the alias) for a derived table, the subquery's query
  // for an expression subquery, the branch's query for a set-operation branch. Never changed
  // once the scope is built: the scopes nested in it share parts of it.
  SharedNode expression;
  ScopeKind kind = ScopeKind::Root;
  // The scope may refer to columns of the scopes around it.
  bool can_be_correlated = false;
  SourceMap sources;
  SourceMap lateral_sources;
  SourceMap cte_sources;
  std::vector<std::string> outer_columns;

  std::vector<Scope> subquery_scopes;
  std::vector<Scope> derived_table_scopes;
  std::vector<Scope> cte_scopes;
  std::vector<Scope> set_operation_scopes;

  // Derived column lists; no builder fills them, every source insertion empties them.
  std::optional<std::vector<ColumnRef>> cached_columns;
  std::optional<std::vector<ColumnRef>> cached_unqualified_columns;
};

}  // namespace quilm_sql::analysis
