// The lineage of one output column of a parsed statement: which source columns, through which
// CTEs, derived tables, set operations, stars, PIVOTs and UNNESTs, it is computed from.
//
// The statement is only read; every call builds its own copy, scopes and tree, so calls may run
// on several threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/error.h"

namespace json {
class Writer;
}

namespace quilm_sql::analysis {
class Schema;
}

namespace quilm_sql::lineage {

using expressions::Expression;
using dialects::DialectType;

// What a lineage node reads from: the kinds of the scope source records, plus "root" and
// "unknown".
using analysis::SourceKind;
using analysis::source_kind_name;

enum class SetOperator : std::uint8_t { Union, Intersect, Except };

// "union", "intersect", "except".
std::string_view set_operator_name(SetOperator op);

// Where a direct child of a set-operation node comes from: which operator, which branch (counted
// from 0, left first) and whether the operator is ALL.
struct SetBranch {
  SetOperator operator_ = SetOperator::Union;
  std::uint64_t ordinal = 0;
  bool all = false;
  friend bool operator==(const SetBranch&, const SetBranch&) = default;
};

// A field that few lineage nodes hold, read as an optional is: held out of the node, so that
// the nodes without it (nearly all of them) spend one pointer on it, and shared by the copies of
// the node, which never change it in place (setting it again puts another value in its place).
// The count of holders is atomic: copies of a tree are read and freed on several threads.
template <typename T>
class SharedOptional {
 public:
  SharedOptional() = default;
  SharedOptional(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): as optional
  SharedOptional(T value)  // NOLINT(google-explicit-constructor): as optional
      : held_(new Held{std::move(value)}) {}
  SharedOptional(const std::optional<T>& value)  // NOLINT(google-explicit-constructor)
      : held_(value ? new Held{*value} : nullptr) {}
  SharedOptional(const SharedOptional& other) noexcept : held_(other.held_) {
    if (held_) held_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedOptional(SharedOptional&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
  SharedOptional& operator=(SharedOptional other) noexcept {
    std::swap(held_, other.held_);
    return *this;
  }
  ~SharedOptional() { release(); }

  explicit operator bool() const noexcept { return held_ != nullptr; }
  const T& operator*() const noexcept { return held_->value; }
  const T* operator->() const noexcept { return &held_->value; }
  void reset() noexcept {
    release();
    held_ = nullptr;
  }

  friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
    if (a.held_ == b.held_) return true;
    return a.held_ && b.held_ && a.held_->value == b.held_->value;
  }
  friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.held_; }

 private:
  struct Held {
    T value;
    std::atomic<std::uint32_t> holders{1};
  };
  void release() noexcept {
    if (held_ && held_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
  }
  Held* held_ = nullptr;
};

// The query a lineage node was read from. Every node of one scope holds the same query, and a
// trace visits a scope once per column it reads there: one shared copy per scope, instead of a
// copy per node, keeps a trace of a long chain of CTEs to megabytes where it took gigabytes. The
// query is never changed once read, so sharing it is safe across copies of the tree and threads.
class SourceQuery {
 public:
  // A node made without a query (most leaves are given one at once) holds none and reads as an
  // empty expression: no counter shared by every thread is touched to make or free it.
  SourceQuery() = default;
  SourceQuery(Expression query)  // NOLINT(google-explicit-constructor): a query is its source
      : query_(std::make_shared<const Expression>(std::move(query))) {}
  explicit SourceQuery(std::shared_ptr<const Expression> query) : query_(std::move(query)) {}

  operator const Expression&() const noexcept { return get(); }  // NOLINT: read as the query
  const Expression& get() const noexcept { return query_ ? *query_ : kNone; }
  const Expression* operator->() const noexcept { return &get(); }
  const Expression& operator*() const noexcept { return get(); }

  expressions::Kind kind() const noexcept { return get().kind(); }
  bool is(expressions::Kind kind) const noexcept { return get().is(kind); }
  template <typename R>
  const R& as() const {
    return get().template as<R>();
  }
  template <typename R>
  const R* get_if() const noexcept {
    return get().template get_if<R>();
  }

  friend bool operator==(const SourceQuery& a, const SourceQuery& b) {
    return a.query_ == b.query_ || a.get() == b.get();
  }

 private:
  static inline const Expression kNone{};
  std::shared_ptr<const Expression> query_;
};

// The expression of a lineage node. A trace hands one column's subtree to every place that reads
// the column again, and copies of a tree share the expressions of its nodes instead of copying
// each: they are never changed once set.
class NodeExpression {
 public:
  NodeExpression() = default;
  NodeExpression(Expression e)  // NOLINT(google-explicit-constructor): an expression is its node's
      : e_(std::make_shared<const Expression>(std::move(e))) {}
  // An expression its owner lends: `e` shares the owner's ownership, which changes it no more.
  explicit NodeExpression(std::shared_ptr<const Expression> e) : e_(std::move(e)) {}
  NodeExpression& operator=(Expression e) {
    e_ = std::make_shared<const Expression>(std::move(e));
    return *this;
  }

  operator const Expression&() const noexcept { return get(); }  // NOLINT: read as the node
  const Expression& get() const noexcept { return e_ ? *e_ : kNone; }
  const Expression* operator->() const noexcept { return &get(); }

  expressions::Kind kind() const noexcept { return get().kind(); }
  bool is(expressions::Kind kind) const noexcept { return get().is(kind); }
  template <typename R>
  const R& as() const {
    return get().template as<R>();
  }
  template <typename R>
  const R* get_if() const noexcept {
    return get().template get_if<R>();
  }

  friend bool operator==(const NodeExpression& a, const NodeExpression& b) {
    return a.e_ == b.e_ || a.get() == b.get();
  }
  friend bool operator==(const NodeExpression& a, const Expression& b) { return a.get() == b; }

 private:
  static inline const Expression kNone{};
  std::shared_ptr<const Expression> e_;
};

struct LineageNode;

// The nodes a lineage node is derived from, read as a vector is. A trace hands the subtree of one
// column to every place that reads the column again, and a prepared statement keeps the subtrees
// it traced for all its later traces: copies of a node share its list, and with it everything
// under it, instead of copying every node below. A list is copied (one level, the nodes in it
// sharing their own lists in turn) only when one of the nodes holding it changes it, which the
// tracer does to lists it is still building. The count of holders is atomic: trees sharing lists
// may be read, copied and freed on several threads at once.
class NodeList {
 public:
  using value_type = LineageNode;
  using const_iterator = const LineageNode*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const LineageNode*>;
  using size_type = std::size_t;

  // Defined below LineageNode, which they need complete.
  bool empty() const noexcept { return size() == 0; }
  inline std::size_t size() const noexcept;
  inline const LineageNode& operator[](std::size_t i) const;
  inline const LineageNode& front() const;
  inline const LineageNode& back() const;
  inline const_iterator begin() const;
  inline const_iterator end() const;
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  inline void push_back(const LineageNode& node);
  inline void push_back(LineageNode&& node);
  inline void reserve(std::size_t n);

  NodeList() = default;
  inline NodeList(const NodeList& other) noexcept;
  NodeList(NodeList&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  NodeList& operator=(NodeList other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  inline ~NodeList();

  // Whether another holder shares the list: changing it would copy it first.
  inline bool shared() const noexcept;
  // What tells the list apart: the same for every node that shares it, while they do, and
  // never the same for two lists that differ; null for an empty list. A reader of a whole tree
  // that only gathers what it finds (its leaves, as a set) reads a shared list once.
  const void* identity() const noexcept { return empty() ? nullptr : block_; }

  inline friend bool operator==(const NodeList& a, const NodeList& b);

 private:
  // The count of the lists holding the nodes and the nodes themselves, in one allocation: a list
  // is one pointer in its node, and a list made or freed is one block made or freed.
  struct alignas(16) Block {
    std::atomic<std::uint32_t> holders{1};
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    LineageNode* nodes() noexcept;
  };
  // A block of room for `capacity` nodes, none made yet.
  static inline Block* allocate(std::size_t capacity);
  // Frees a block whose nodes are destroyed.
  static inline void deallocate(Block* block) noexcept;
  // Makes this list the only holder of its nodes, moved (or copied, when shared) to a block of
  // room for `capacity`, with `extra` nodes (none or one) made after them by `make` first: the
  // node it makes may be a copy of one of the list's own, which stays where it is until then.
  template <class Make>
  void rehome(std::size_t capacity, std::size_t extra, Make&& make);
  inline void release() noexcept;
  Block* block_ = nullptr;
};

// One node of a column's lineage tree. `downstream` holds the nodes it is derived from, in the
// order they were found.
struct LineageNode {
  std::string name;
  NodeExpression expression;
  SourceQuery source;
  NodeList downstream;
  std::string source_name;
  SourceKind source_kind = SourceKind::Unknown;
  SharedOptional<std::string> source_alias;
  SharedOptional<SetBranch> set_branch;
  std::string reference_node_name;
  // On the root only: the error of a set-operation branch that could not answer while the
  // others did, so that the column, answered from those, is known to be answered in part.
  SharedOptional<Error::ColumnResolution> incomplete;

  friend bool operator==(const LineageNode&, const LineageNode&) = default;
};

inline LineageNode* NodeList::Block::nodes() noexcept {
  static_assert(sizeof(Block) % alignof(LineageNode) == 0);
  return reinterpret_cast<LineageNode*>(this + 1);
}

NodeList::Block* NodeList::allocate(std::size_t capacity) {
  void* raw = ::operator new(sizeof(Block) + capacity * sizeof(LineageNode));
  Block* block = new (raw) Block;
  block->capacity = static_cast<std::uint32_t>(capacity);
  return block;
}

void NodeList::deallocate(Block* block) noexcept {
  block->~Block();
  ::operator delete(static_cast<void*>(block));
}

template <class Make>
void NodeList::rehome(std::size_t capacity, std::size_t extra, Make&& make) {
  const std::size_t n = size();
  Block* fresh = allocate(capacity);
  LineageNode* to = fresh->nodes();
  try {
    if (extra) make(to + n);
  } catch (...) {
    deallocate(fresh);
    throw;
  }
  if (n > 0 && shared()) {
    const LineageNode* from = block_->nodes();
    std::size_t done = 0;
    try {
      for (; done < n; ++done) new (to + done) LineageNode(from[done]);
    } catch (...) {
      for (std::size_t i = 0; i < done; ++i) to[i].~LineageNode();
      if (extra) to[n].~LineageNode();
      deallocate(fresh);
      throw;
    }
    release();
  } else if (block_) {
    // A node moves without allocating, so without throwing.
    LineageNode* from = block_->nodes();
    for (std::size_t i = 0; i < n; ++i) {
      new (to + i) LineageNode(std::move(from[i]));
      from[i].~LineageNode();
    }
    // An empty list's block may be shared, and read meanwhile by another thread: only a block
    // this list holds alone, whose nodes have just moved out, is marked empty.
    if (n > 0) block_->size = 0;
    release();
  }
  fresh->size = static_cast<std::uint32_t>(n + extra);
  block_ = fresh;
}

NodeList::NodeList(const NodeList& other) noexcept : block_(other.block_) {
  if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

void NodeList::release() noexcept {
  if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    LineageNode* nodes = block_->nodes();
    for (std::size_t i = 0; i < block_->size; ++i) nodes[i].~LineageNode();
    deallocate(block_);
  }
}

NodeList::~NodeList() { release(); }

bool NodeList::shared() const noexcept {
  return block_ && block_->holders.load(std::memory_order_acquire) > 1;
}

std::size_t NodeList::size() const noexcept { return block_ ? block_->size : 0; }
const LineageNode& NodeList::operator[](std::size_t i) const { return block_->nodes()[i]; }
const LineageNode& NodeList::front() const { return block_->nodes()[0]; }
const LineageNode& NodeList::back() const { return block_->nodes()[block_->size - 1]; }
NodeList::const_iterator NodeList::begin() const { return block_ ? block_->nodes() : nullptr; }
NodeList::const_iterator NodeList::end() const {
  return block_ ? block_->nodes() + block_->size : nullptr;
}

// Held by this list alone and with room left, a node is added where it goes: no other holder
// can start sharing the nodes meanwhile, since it would need this list to copy from. Otherwise
// the nodes go to a block of twice the room, as a vector's do.
void NodeList::push_back(const LineageNode& node) {
  if (block_ && block_->size < block_->capacity && !shared()) {
    new (block_->nodes() + block_->size) LineageNode(node);
    ++block_->size;
    return;
  }
  rehome(std::max<std::size_t>(size() + 1, block_ ? 2 * std::size_t{block_->capacity} : 1), 1,
         [&node](LineageNode* at) { new (at) LineageNode(node); });
}

void NodeList::push_back(LineageNode&& node) {
  if (block_ && block_->size < block_->capacity && !shared()) {
    new (block_->nodes() + block_->size) LineageNode(std::move(node));
    ++block_->size;
    return;
  }
  rehome(std::max<std::size_t>(size() + 1, block_ ? 2 * std::size_t{block_->capacity} : 1), 1,
         [&node](LineageNode* at) { new (at) LineageNode(std::move(node)); });
}

void NodeList::reserve(std::size_t n) {
  if (n <= size() || (block_ && n <= block_->capacity && !shared())) return;
  rehome(n, 0, [](LineageNode*) {});
}

bool operator==(const NodeList& a, const NodeList& b) {
  return a.block_ == b.block_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The lineage of output column `column` of `statement`, without a schema: no qualification and
// no type annotation, only the expansion of stars over CTEs. `trim_selects` reduces each node's
// source SELECT to the traced item.
base::Result<LineageNode, Error> lineage(std::string_view column, const Expression& statement,
                                         DialectType dialect, bool trim_selects = false);

// The same after qualifying the statement's columns against `schema` and annotating types. A
// failed qualification is the Internal error "Lineage qualification failed with schema: {}".
base::Result<LineageNode, Error> lineage_with_schema(std::string_view column,
                                                     const Expression& statement,
                                                     const analysis::Schema& schema,
                                                     DialectType dialect,
                                                     bool trim_selects = false);

// How lineage_with_schema makes a statement ready, beyond its schema and dialect: the choices
// prepare_lineage takes, under the same names (see there).
struct PreparationChoices {
  bool leave_unknown_qualifiers = false;
  bool typed = true;
  bool leave_nested_alias_reads = false;
  friend bool operator==(const PreparationChoices&, const PreparationChoices&) = default;
};

// lineage_with_schema of the statement prepared as `choices` tell. The preparations of the last
// few statements traced are kept for every later call with an equal statement, schema content,
// dialect and choices, as they are for lineage_with_schema: a caller tracing several columns of
// one statement prepares it once. A caller that reads only the names, kinds and sources of the
// nodes leaves the types out and is spared the annotation.
base::Result<LineageNode, Error> lineage_with_schema(std::string_view column,
                                                     const Expression& statement,
                                                     const analysis::Schema& schema,
                                                     DialectType dialect, bool trim_selects,
                                                     const PreparationChoices& choices);

// A statement made ready once for tracing any number of its output columns: the query found
// inside it, qualified and typed against the schema when there is one, its stars over CTEs
// expanded and its scopes built. None of that depends on the column, and redoing it per column
// costs far more than the trace itself. Tracing only reads the preparation, so one serves
// several threads at once; copies share it.
class TraceStore;

class PreparedLineage {
 public:
  // The same as `lineage` or `lineage_with_schema` of the prepared statement.
  base::Result<LineageNode, Error> trace(std::string_view column, bool trim_selects = false) const;

  // Whether the root query tells at once that it has no column `column`: a SELECT whose every
  // item has a name, none of them `column` as the dialect folds names, and none a star or a
  // struct's spread that could bring more. A trace of it then fails where it starts.
  bool root_lacks(std::string_view column) const;

  struct State;

 private:
  friend base::Result<PreparedLineage, Error> prepare_lineage(const Expression&, const analysis::Schema*,
                                                              DialectType, const analysis::Schema*,
                                                              bool, bool, bool);
  friend base::Result<PreparedLineage, Error> prepare_lineage(Expression&&, const analysis::Schema*,
                                                              DialectType, const analysis::Schema*,
                                                              bool, bool, bool);
  friend base::Result<PreparedLineage, Error> reusable_preparation(const Expression&,
                                                                   const analysis::Schema*,
                                                                   DialectType,
                                                                   const PreparationChoices&);
  std::shared_ptr<const State> state_;
  // The traces of the columns of nested scopes, kept for every later trace of the preparation.
  // Their nodes share the state's queries, so the store is held beside the state, never by it:
  // the last copy of the preparation frees both.
  std::shared_ptr<TraceStore> traces_;
  // Borrowed: asked for the columns of a table where a trace needs them.
  const analysis::Schema* schema_ = nullptr;
};

// Without a schema when `schema` is null. Fails as `lineage_with_schema` does when the
// qualification fails. A schema given must outlive the preparation: a trace may ask it for the
// columns of a table. `tables`, given without `schema`, is one that only the trace asks so (the
// trace without the schema beside one with it, which still knows what a table is known to hold).
// `leave_unknown_qualifiers`: a column whose qualifier names nothing the statement reads fails
// its own trace only, instead of the qualification of the whole statement.
// `typed`: the nodes of the traces carry the types the annotation infers. Nothing a trace
// decides reads them; a caller that reads only the names, kinds and sources of its nodes leaves
// them out and is spared the annotation.
// `leave_nested_alias_reads`: ClickHouse's reads of another item's alias nested in a call or a
// lambda stay as written (QualifyColumnsOptions), the trace reading them as the item's columns:
// the nodes' sources and kinds are the same, the expressions they hold are not spelled out.
base::Result<PreparedLineage, Error> prepare_lineage(const Expression& statement,
                                                     const analysis::Schema* schema, DialectType dialect,
                                                     const analysis::Schema* tables = nullptr,
                                                     bool leave_unknown_qualifiers = false,
                                                     bool typed = true,
                                                     bool leave_nested_alias_reads = false);
// The same of a statement handed over: a caller that reads the statement no more spares the
// copy of its query that the preparation rewrites.
base::Result<PreparedLineage, Error> prepare_lineage(Expression&& statement,
                                                     const analysis::Schema* schema, DialectType dialect,
                                                     const analysis::Schema* tables = nullptr,
                                                     bool leave_unknown_qualifiers = false,
                                                     bool typed = true,
                                                     bool leave_nested_alias_reads = false);

// Rewrites in place the `*` and `t.*` select items of a statement that has a WITH clause, at its
// top or nested anywhere in it (a CTE body, a derived table, a subquery), into explicit columns
// wherever the CTE bodies in scope (in order), derived tables or the schema tell them; what cannot
// be told stays a star. A statement without any WITH clause is left as it is. Running it again
// changes nothing. The dialect names the select items that have no alias.
void expand_cte_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect);

// The same for every statement, with or without a WITH clause: a top-level `SELECT *` over a
// table the schema lists is spelled out too.
void expand_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect);
// The same, giving the statement's output names (its first branch's for a set operation) as
// the expansion learns them. A star left over a relation known in part gives "*" and the names
// known of that relation, which the select list no longer spells; one over nothing known, "*".
// Empty for a statement that is no query.
std::vector<std::string> expand_stars_naming(Expression& statement, const analysis::Schema* schema,
                                             DialectType dialect);

// Whether a trace failed because the column reads `x.y` where x names nothing the query reads:
// no FROM item, and no column of one that could hold fields (SQL the warehouse refuses, which
// no other reading of the statement answers).
bool names_no_from_item(const Error& error);

// A node's name in its parts: the table it is qualified by, when it is, and the column. A
// column of a FROM item is named "table.column" and its expression is built from the two parts,
// which are read back from there: a quoted name may hold a dot itself, so a name is never split
// at one. Every other name is one column name, dots and all; a star of a source is "table.*".
struct NodeNameParts {
  std::optional<std::string> table;
  std::string column;
};
NodeNameParts node_name_parts(const LineageNode& node);
// The same parts as views of the node's own strings, for readers of many nodes.
struct NodeNamePartViews {
  std::optional<std::string_view> table;
  std::string_view column;
};
NodeNamePartViews node_name_part_views(const LineageNode& node);

// The node as one JSON object (keys in field order, expressions in the tree's JSON form,
// "source_alias" and "set_branch" only when present). Returns writer.ok().
bool write_lineage_json(const LineageNode& node, json::Writer& writer);

}  // namespace quilm_sql::lineage
