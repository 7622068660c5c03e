#include "quilm_sql/analysis/qualify_columns.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <span>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

void collect_source_names(const Expression& statement, SourceNames* all, SourceNames* enclosing,
                          bool expression_queries = true);

// The source names of the statement (statement_source_names) and those its correlated scopes
// read from the scopes around them (enclosing_source_names), as a column asks them: given, or
// found in the statement the first time a column asks. Most statements never ask: a column of
// a source of its own SELECT needs neither. Qualification renames no source and adds none (an
// item spelled out elsewhere brings the names its copy had), so the names found midway are
// those the statement had before it was rewritten.
class StatementNames {
 public:
  StatementNames(const SourceNames* all, const SourceNames* enclosing)
      : all_(all), enclosing_(enclosing) {}
  StatementNames(const Expression& statement, bool expression_queries)
      : statement_(&statement), expression_queries_(expression_queries) {}
  // Once found, the names point into the object itself.
  StatementNames(const StatementNames&) = delete;
  StatementNames& operator=(const StatementNames&) = delete;

  const SourceNames* all() {
    find();
    return all_;
  }
  const SourceNames* enclosing() {
    find();
    return enclosing_;
  }

 private:
  void find() {
    if (statement_ == nullptr) return;
    collect_source_names(*statement_, &own_all_, &own_enclosing_, expression_queries_);
    statement_ = nullptr;
    all_ = &own_all_;
    enclosing_ = &own_enclosing_;
  }

  const SourceNames* all_ = nullptr;
  const SourceNames* enclosing_ = nullptr;
  // Until the names are found.
  const Expression* statement_ = nullptr;
  bool expression_queries_ = true;
  SourceNames own_all_;
  SourceNames own_enclosing_;
};

struct Run {
  const Schema& schema;
  const QualifyColumnsOptions& options;
  bool infer_schema;
  StatementNames names;
  std::vector<std::string_view> cte_tables;
  std::optional<QualifyColumnsError> slot;
};

const qe::With* with_clause(const Expression& e) {
  const qe::Opt<qe::With>* with = nullptr;
  switch (e.kind()) {
    case Kind::Select: with = &e.as<qe::Select>().with; break;
    case Kind::Union: with = &e.as<qe::Union>().with; break;
    case Kind::Intersect: with = &e.as<qe::Intersect>().with; break;
    case Kind::Except: with = &e.as<qe::Except>().with; break;
    case Kind::CreateTable: with = &e.as<qe::CreateTable>().with_cte; break;
    default: return nullptr;
  }
  return *with ? &**with : nullptr;
}

// Whether a node of the kind can hold another in the fields the walks take.
constexpr bool holds_nodes(Kind kind) noexcept {
  return walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}
// The walks below pass over a leaf without taking it: no kind they look for is one.
static_assert(holds_nodes(Kind::Select) && holds_nodes(Kind::Union) &&
              holds_nodes(Kind::Intersect) && holds_nodes(Kind::Except) &&
              holds_nodes(Kind::CreateTable) && holds_nodes(Kind::Subquery) &&
              holds_nodes(Kind::In) && holds_nodes(Kind::Exists) && holds_nodes(Kind::Any) &&
              holds_nodes(Kind::All) && holds_nodes(Kind::Function) &&
              holds_nodes(Kind::Lambda) && holds_nodes(Kind::Comprehension));

// Whether a column's name is the star of `*` or `t.*`: asked of every column, without a call.
inline bool is_star_name(const std::string& name) noexcept {
  return name.size() == 1 && name[0] == '*';
}

// A list the thread keeps from its last use, lent to one use at a time: a new list would grow
// anew (an allocation at every doubling) for every statement or SELECT. A use that starts
// another meanwhile finds the thread's list lent out, and grows one of its own.
template <class T>
class SpareList {
 public:
  explicit SpareList(std::vector<T>& home) : home_(home), list_(std::move(home)) { list_.clear(); }
  SpareList(const SpareList&) = delete;
  SpareList& operator=(const SpareList&) = delete;
  ~SpareList() {
    list_.clear();
    home_ = std::move(list_);
  }
  std::vector<T>& get() noexcept { return list_; }

 private:
  std::vector<T>& home_;
  std::vector<T> list_;
};

// The kinds expression_queries finds a query in; it is asked of no other node.
bool may_hold_expression_query(const Expression& node) {
  switch (node.kind()) {
    case Kind::Subquery: case Kind::In: case Kind::Exists: case Kind::Any: case Kind::All:
    case Kind::Function:
      return true;
    default:
      return false;
  }
}

// The CTE names that every unqualified table of the statement written with one stands for the
// CTE where it is read: a CTE's body sees the CTEs before it (and itself when recursive),
// everything else under the clause sees them all. A name some table reads as a relation (a CTE
// named after what its body reads, read there) is left out.
// The same walk lists every SELECT and set operation of the statement, in walk order with the
// last child taken first, into `queries`.
// And it tells whether some node of the statement holds a query of its own
// (expression_queries): without one, no scope of the statement has a subquery scope.
std::vector<std::string_view> names_only_ctes_take(Expression& statement,
                                              std::vector<Expression*>& queries,
                                              bool& holds_expression_queries) {
  holds_expression_queries = false;
  // Names are borrowed from the statement, which the walk does not change.
  using Names = std::vector<const std::string*>;
  thread_local Names spare_all;
  thread_local Names spare_read_as_relations;
  SpareList<const std::string*> all_list(spare_all);
  SpareList<const std::string*> read_list(spare_read_as_relations);
  Names& all = all_list.get();
  Names& read_as_relations = read_list.get();
  // The CTE names a place sees: those of its context and of the contexts around it, each
  // context adding the first `count` CTEs of one WITH, with no copy of the names around it.
  constexpr std::size_t kTop = static_cast<std::size_t>(-1);
  struct Context {
    std::size_t outer;
    const std::vector<qe::Cte>* ctes;
    std::size_t count;
  };
  thread_local std::vector<Context> spare_contexts;
  SpareList<Context> context_list(spare_contexts);
  std::vector<Context>& contexts = context_list.get();
  contexts.push_back({kTop, nullptr, 0});
  auto sees = [&contexts](std::size_t context, const std::string& name) {
    for (std::size_t c = context; c != kTop; c = contexts[c].outer)
      for (std::size_t k = 0; k < contexts[c].count; ++k)
        if (ascii_iequals((*contexts[c].ctes)[k].alias.name, name)) return true;
    return false;
  };
  // The walk's stack and lists are the thread's, kept from its last call (SpareList).
  thread_local std::vector<std::pair<Expression*, std::size_t>> spare_stack;
  SpareList<std::pair<Expression*, std::size_t>> stack_list(spare_stack);
  auto& stack = stack_list.get();
  stack.emplace_back(&statement, 0);
  thread_local std::vector<const Expression*> spare_children;
  SpareList<const Expression*> children_list(spare_children);
  std::vector<const Expression*>& children = children_list.get();
  // Where the contexts of the bodies of the WITH being read begin.
  std::size_t bodies = 0;
  auto has = [](const Names& names, const std::string& name) {
    for (const std::string* n : names)
      if (ascii_iequals(*n, name)) return true;
    return false;
  };
  while (!stack.empty()) {
    auto [node, context] = stack.back();
    stack.pop_back();
    if (node->is(Kind::Select) || node->is(Kind::Union) || node->is(Kind::Intersect) ||
        node->is(Kind::Except))
      queries.push_back(node);
    if (!holds_expression_queries && may_hold_expression_query(*node))
      holds_expression_queries = stands_for_query(*node);
    if (node->is(Kind::Table)) {
      const auto& t = node->as<qe::TableRef>();
      if (!t.schema && !t.catalog && !sees(context, t.name.name))
        read_as_relations.push_back(&t.name.name);
    }
    const qe::With* with = with_clause(*node);
    std::size_t inner = context;
    if (with != nullptr) {
      inner = contexts.size();
      contexts.push_back({context, &with->ctes, with->ctes.size()});
      for (const qe::Cte& cte : with->ctes) all.push_back(&cte.alias.name);
      // A CTE's body is read with the names before it only.
      bodies = contexts.size();
      for (std::size_t i = 0; i < with->ctes.size(); ++i)
        contexts.push_back({context, &with->ctes, i + (with->recursive ? 1 : 0)});
    }
    // A leaf (most of the tree) has no child to list, and one that is no table is not taken.
    if (!holds_nodes(node->kind())) continue;
    // The children of the shapes most expressions are made of, taken without a listing; none
    // has a WITH.
    Expression* few[2];
    if (const std::size_t n = common_children(*node, few)) {
      for (std::size_t i = 0; i < n; ++i)
        if (holds_nodes(few[i]->kind()) || few[i]->is(Kind::Table))
          stack.emplace_back(few[i], context);
      continue;
    }
    children.clear();
    walk::append_children(*node, children);
    for (const Expression* child : children) {
      if (!holds_nodes(child->kind()) && !child->is(Kind::Table)) continue;
      std::size_t at = inner;
      if (with != nullptr)
        for (std::size_t i = 0; i < with->ctes.size(); ++i)
          if (&with->ctes[i].this_ == child) at = bodies + i;
      // A place of the statement, which is ours to change.
      stack.emplace_back(const_cast<Expression*>(child), at);
    }
  }
  // Borrowed from the statement too: qualification renames no CTE.
  std::vector<std::string_view> out;
  for (const std::string* name : all) {
    if (has(read_as_relations, *name)) continue;
    bool taken = false;
    for (std::string_view o : out) taken = taken || ascii_iequals(o, *name);
    if (!taken) out.push_back(*name);
  }
  return out;
}

// The alias reads of a select list being qualified before they are spelled out
// (GlobalAliasReads), with the items whose columns are qualified already.
struct ItemReads {
  const GlobalAliasReads& plan;
  std::unordered_set<const Expression*> qualified;
};
// `leave_unknown_qualifiers`: see QualifyColumnsOptions.
// The expressions `roots` in their order; a failure puts back what was rewritten in the root it
// met, and leaves the roots before it rewritten.
QualifyResult<void> qualify_in(std::span<Expression* const> roots, const Scope& scope,
                               Resolver& resolver, bool allow_unresolved_columns,
                               StatementNames& names, ItemReads* reads,
                               bool leave_unknown_qualifiers);
QualifyResult<void> qualify_select_in(qe::Select& select, const Scope& scope, Resolver& resolver,
                                      bool allow_unresolved_columns, StatementNames& names,
                                      const GlobalAliasReads* plan, bool leave_unknown_qualifiers);
// What a check of one column gives: nothing where it passes, else its failure. Asked of every
// column, it makes no failure record where there is none.
using Failure = std::optional<QualifyColumnsError>;
Failure qualify_column_in(qe::Column& column, const Scope& scope, Resolver& resolver,
                          bool allow_unresolved_columns, StatementNames& names);

// The step the walker runs for every SELECT, innermost first. A failure fills the slot, after
// which every later SELECT passes through untouched.
void qualify_scope_columns(Expression& node, Run& run) {
  qe::Select& select = node.as<qe::Select>();
  if (select.with) apply_source_column_aliases(*select.with);
  // The scope of the SELECT's own sources and CTEs, read where they stand: its records share
  // the FROM items, the joined relations and the CTEs of the SELECT itself (owned by none of
  // them), nothing is copied, and the scope ends before the SELECT is read again. The passes
  // below rewrite the select list and the clauses, and of the sources only the columns inside
  // a joined relation (or a table function's arguments): the names every source goes by and
  // the columns of tables, CTEs and derived tables stay as they are.
  Scope scope(SharedNode(std::shared_ptr<const Expression>(std::shared_ptr<const Expression>(),
                                                           &node)));
  build_scope_sources(scope.expression.get(), scope);
  Resolver resolver(scope, run.schema, run.infer_schema, run.options.dialect);
  if (!run.cte_tables.empty()) resolver.hide_tables_named(&run.cte_tables);
  // The columns of a source read from the columns it is written with (a PIVOT of a joined
  // relation, a table function) are found before those columns are rewritten. Every source
  // but an unread CTE has its record made at the first bare column anyway, so the records made
  // here change no inference of a column's source.
  for (const auto& [key, info] : scope.sources)
    if (!info.has_scope && info.kind != SourceKind::Cte && !info.expression.is(Kind::Table))
      (void)resolver.source_columns(key);

  UsingMap using_map = expand_using_joins(select, resolver);
  std::optional<GlobalAliasReads> reads;
  if (run.options.resolve_alias_references) {
    const auto dialect = run.options.dialect ? run.options.dialect : run.schema.dialect();
    if (lateral_aliases(dialect) == LateralAliases::Anywhere) {
      // An item read many times is qualified once, as written, and copied qualified: the
      // copies would otherwise be qualified one by one, each as the item is.
      reads.emplace(plan_global_alias_reads(select));
      if (!reads->context_free) {
        apply_global_alias_reads(*reads);
        reads.reset();
      }
    } else {
      expand_alias_references(select, dialect, &resolver);
    }
    expand_aliases_in_table_functions(select, resolver, dialect);
  }
  auto qualified = qualify_select_in(
      select, scope, resolver, run.options.allow_unresolved_columns, run.names,
      reads ? &*reads : nullptr,
      run.options.allow_unresolved_columns && run.options.leave_unknown_qualifiers);
  if (!qualified) {
    run.slot = std::move(qualified).error();
    return;
  }
  if (reads) {
    if (run.options.leave_nested_alias_reads) {
      const auto left = alias_reads_left_in_place(*reads, select);
      apply_global_alias_reads(*reads, &left);
    } else {
      apply_global_alias_reads(*reads);
    }
  }
  if (run.options.expand_star_projections) {
    auto expanded = expand_select_stars(
        select, resolver, using_map,
        run.options.dialect ? run.options.dialect : run.schema.dialect());
    if (!expanded) {
      run.slot = std::move(expanded).error();
      return;
    }
  }
  alias_select_outputs(select, run.options.dialect ? run.options.dialect : run.schema.dialect());
  auto positions = expand_positional_references(select);
  if (!positions) run.slot = std::move(positions).error();
}

// A FROM item that is a query: `(SELECT ...) b`, `LATERAL (SELECT ...) b`, parenthesised or not.
bool is_derived_query_item(const Expression& item) {
  const Expression* at = &item;
  while (true) {
    if (at->is(Kind::Paren)) at = &at->as<qe::Paren>().this_;
    else if (at->is(Kind::Alias)) at = &at->as<qe::Alias>().this_;
    else if (at->is(Kind::Lateral)) at = &at->as<qe::Lateral>().this_;
    else break;
  }
  return at->is(Kind::Subquery) || at->is(Kind::Select) || at->is(Kind::Union) ||
         at->is(Kind::Intersect) || at->is(Kind::Except);
}

// Whether `x.y` may read field y of a column x of one of the scope's sources: x names no
// source, and `x.y` is no qualified table name of one (`raw.t` of `raw.t.c`).
bool may_be_field_of_column(const qe::Column& column, const Scope& scope) {
  if (!column.table || scope.sources.empty() || scope.sources.contains(column.table->name))
    return false;
  for (const auto& [key, info] : scope.sources) {
    if (ascii_iequals(key, column.table->name) || ascii_iequals(key, column.name.name)) return false;
    if (info.expression.is(Kind::Table) &&
        ascii_iequals(info.expression.as<qe::TableRef>().name.name, column.name.name))
      return false;
  }
  return !scope.cte_sources.contains(column.table->name);
}

// `x.y` as field y of the column x of the one source that holds x, when the schema tells it.
std::optional<Expression> field_of_source_column(const qe::Column& column, const Scope& scope,
                                                 Resolver& resolver, StatementNames& names) {
  if (!may_be_field_of_column(column, scope) ||
      !reads_fields_with_dots(resolver.statement_dialect()))
    return std::nullopt;
  const std::string& root = column.table->name;
  if (resolver.schema().column_names(root)) return std::nullopt;
  const SourceNames* statement_sources = names.all();
  if (statement_sources != nullptr && statement_sources->count(root)) return std::nullopt;
  auto table = resolver.get_table(root);
  if (!table) return std::nullopt;
  qe::Column holder;
  holder.name = column.table.value();
  holder.table = qe::make_identifier(*table);
  qe::DotAccess dot;
  dot.this_ = Expression::make(Kind::Column, std::move(holder));
  dot.field = column.name;
  return Expression::make(Kind::Dot, std::move(dot));
}

// ClickHouse: `x.y` whose x names no source reads the column a source names "x.y" (a select
// item written `x.y` without an alias is named so), when exactly one source has it.
std::optional<Expression> dotted_column_of_source(const qe::Column& column, const Scope& scope,
                                                  Resolver& resolver) {
  if (resolver.statement_dialect() != dialects::DialectType::ClickHouse || !column.table ||
      scope.sources.contains(column.table->name))
    return std::nullopt;
  const std::string dotted = column.table->name + "." + column.name.name;
  std::string buffer;
  const std::string_view wanted = resolver.fold_view(dotted, buffer);
  const std::string* holder = nullptr;
  for (const auto& [key, info] : scope.sources) {
    const std::vector<std::string_view>* columns = resolver.folded_source_columns(key);
    if (columns == nullptr) continue;
    for (std::string_view c : *columns) {
      if (c != wanted) continue;
      if (holder && *holder != key) return std::nullopt;
      holder = &key;
    }
  }
  if (!holder) return std::nullopt;
  Expression out = Expression::qualified_column(*holder, dotted);
  out.as<qe::Column>().name.quoted = true;
  return out;
}

// Whether the name a source goes by was quoted where the query declares it.
bool declared_quoted(const SourceInfo& info) {
  const Expression& e = skip_parens(info.expression);
  switch (e.kind()) {
    case Kind::Table: {
      const auto& t = e.as<qe::TableRef>();
      return t.alias ? t.alias->quoted : t.name.quoted;
    }
    case Kind::Subquery:
      return e.as<qe::Subquery>().alias && e.as<qe::Subquery>().alias->quoted;
    case Kind::Alias:
      return e.as<qe::Alias>().alias.quoted;
    case Kind::Cte:
      return e.as<qe::Cte>().alias.quoted;
    case Kind::Unnest:
      return e.as<qe::UnnestFunc>().alias && e.as<qe::UnnestFunc>().alias->quoted;
    default:
      return false;
  }
}

// A qualifier spelt otherwise than the name of the FROM item (or the name some query of the
// statement declares) it names, as the dialect resolves names (`z.a` of `JOIN t Z`): respelt as
// declared. Nothing changes when it names no one item so.
void spell_qualifier_as_declared(qe::Identifier& qualifier, const Scope& scope,
                                 const Resolver& resolver, StatementNames& names) {
  if (scope.sources.contains(qualifier.name)) return;
  const SourceNames* statement_sources = names.all();
  if (statement_sources != nullptr && statement_sources->count(qualifier.name)) return;
  const auto dialect = resolver.statement_dialect();
  const std::string* found = nullptr;
  bool quoted = false;
  std::size_t matches = 0;
  for (const auto& [key, info] : scope.sources)
    if (same_declared_name(key, declared_quoted(info), qualifier.name, qualifier.quoted, dialect)) {
      found = &key;
      quoted = declared_quoted(info);
      ++matches;
    }
  if (matches == 0 && statement_sources != nullptr)
    for (const std::string& name : *statement_sources)
      if (same_declared_name(name, false, qualifier.name, qualifier.quoted, dialect)) {
        found = &name;
        ++matches;
      }
  if (matches != 1) return;
  qualifier.name = *found;
  qualifier.quoted = quoted;
}

// The source names of every scope of the statement, and those of the scopes around its
// correlated subqueries as each subquery sees them: the scopes build_scope_tree makes of the
// statement, each read for the names of its sources alone. No scope is built and nothing is
// copied; a qualification needs the names before it rewrites anything.
class SourceNameWalk {
 public:
  // `expression_queries`: whether some node of the statement may hold a query of its own;
  // without one, the clauses are not searched for subqueries.
  explicit SourceNameWalk(bool expression_queries = true)
      : expression_queries_(expression_queries) {}

  void run(const Expression& statement, SourceNames* all, SourceNames* enclosing) {
    scopes_.push_back({{}, kNone, false});
    query(statement, 0);
    for (const NameScope& scope : scopes_) {
      if (all != nullptr)
        for (std::string_view key : scope.keys) all->emplace(key);
      // A correlated scope reads the scope around it, and that one's around it while it is
      // correlated too: a subquery inside a derived table sees no further than the derived
      // table.
      if (enclosing == nullptr || !scope.correlated) continue;
      for (std::size_t k = scope.parent; k != kNone; k = scopes_[k].parent) {
        for (std::string_view key : scopes_[k].keys) enclosing->emplace(key);
        if (!scopes_[k].correlated) break;
      }
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct NameScope {
    // In the order the sources are added, each once: names of the statement (which the walk
    // does not change) or of `made_`.
    std::vector<std::string_view> keys;
    std::size_t parent;
    bool correlated;
  };

  // As Scope::branch makes a child: a subquery (and a lateral derived table) may read the
  // scopes around it, every other kind reads them where its parent does.
  std::size_t child(std::size_t parent, ScopeKind kind, bool lateral = false) {
    const bool correlated = kind == ScopeKind::Subquery || lateral || scopes_[parent].correlated;
    scopes_.push_back({{}, parent, correlated});
    return scopes_.size() - 1;
  }
  // A name the statement holds, borrowed.
  void add(std::size_t scope, const std::string& key) {
    auto& keys = scopes_[scope].keys;
    if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end())
      keys.push_back(key);
  }
  // A name made for the source, kept.
  void add(std::size_t scope, std::string&& key) {
    auto& keys = scopes_[scope].keys;
    if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end())
      keys.push_back(made_.emplace_back(std::move(key)));
  }

  void query(const Expression& expression, std::size_t scope) {
    const Expression* at = &expression;
    while (true) {
      switch (at->kind()) {
        case Kind::Paren: at = &at->as<qe::Paren>().this_; continue;
        case Kind::Subquery: at = &at->as<qe::Subquery>().this_; continue;
        case Kind::Prepare: at = &at->as<qe::PrepareStatement>().statement; continue;
        case Kind::CreateTable: {
          const auto& create = at->as<qe::CreateTable>();
          if (create.with_cte) ctes(*create.with_cte, scope);
          if (!create.as_select) return;
          at = &*create.as_select;
          continue;
        }
        case Kind::Select: select(at->as<qe::Select>(), scope); return;
        case Kind::Union: case Kind::Intersect: case Kind::Except:
          set_operation(*at, scope);
          return;
        default: return;
      }
    }
  }

  void select(const qe::Select& select, std::size_t scope) {
    if (select.with) ctes(*select.with, scope);
    if (select.from)
      for (const auto& item : select.from->expressions) source(item, scope, false);
    for (const auto& join : select.joins) {
      if (!is_array_join(join.kind)) {
        source(join.this_, scope,
               join.kind == qe::JoinKind::CrossApply || join.kind == qe::JoinKind::OuterApply);
        continue;
      }
      for (const qe::Alias* alias : array_join_aliases(join.this_)) add(scope, alias->alias.name);
    }
    for (const auto& view : select.lateral_views) lateral_view(view, scope);
    if (select.where_clause) subqueries(select.where_clause->this_, scope);
    for (const auto& item : select.expressions) subqueries(item, scope);
    if (select.having) subqueries(select.having->this_, scope);
  }

  // The scope tree makes no scope of a branch that continues the chain of the operation around
  // it (`a UNION ALL b UNION ALL c`), which has no WITH of its own: here it is a scope without
  // sources, correlated as the one around it, which changes none of the names.
  void set_operation(const Expression& e, std::size_t scope) {
    const qe::Opt<qe::With>* with = nullptr;
    const Expression* left = nullptr;
    const Expression* right = nullptr;
    if (e.is(Kind::Union)) {
      with = &e.as<qe::Union>().with;
      left = &e.as<qe::Union>().left;
      right = &e.as<qe::Union>().right;
    } else if (e.is(Kind::Intersect)) {
      with = &e.as<qe::Intersect>().with;
      left = &e.as<qe::Intersect>().left;
      right = &e.as<qe::Intersect>().right;
    } else {
      with = &e.as<qe::Except>().with;
      left = &e.as<qe::Except>().left;
      right = &e.as<qe::Except>().right;
    }
    if (*with) ctes(**with, scope);
    for (const Expression* branch : {left, right})
      query(*branch, child(scope, ScopeKind::SetOperation));
  }

  void ctes(const qe::With& with, std::size_t scope) {
    for (const auto& cte : with.ctes) {
      const std::size_t body = child(scope, ScopeKind::Cte);
      if (with.recursive && reads_itself(cte.this_, cte.alias.name)) add(body, cte.alias.name);
      query(cte.this_, body);
      add(scope, cte.alias.name);
    }
  }

  void derived(const Expression& query_node, std::string key, std::size_t scope, bool lateral) {
    if (key.empty()) {
      std::size_t earlier = 0;
      for (std::string_view k : scopes_[scope].keys)
        if (is_unaliased_derived_table_key(k)) ++earlier;
      key = unaliased_derived_table_key(earlier);
    }
    query(query_node, child(scope, ScopeKind::DerivedTable, lateral));
    add(scope, std::move(key));
  }

  void source(const Expression& item_in, std::size_t scope, bool applied) {
    const Expression& item = skip_parens(item_in);
    switch (item.kind()) {
      case Kind::Table: {
        const auto& table = item.as<qe::TableRef>();
        add(scope, table.alias ? table.alias->name : table.name.name);
        return;
      }
      case Kind::Subquery: {
        const auto& sub = item.as<qe::Subquery>();
        derived(sub.this_, sub.alias ? sub.alias->name : std::string(), scope,
                applied || sub.lateral);
        return;
      }
      case Kind::Alias: {
        const auto& alias = item.as<qe::Alias>();
        if (alias.this_.is(Kind::Unnest) || is_flatten_call(alias.this_) ||
            alias.this_.is(Kind::OpenJSON)) {
          add(scope, alias.alias.name);
          return;
        }
        if (auto name = table_function_source_name(item)) {
          add(scope, std::move(*name));
          return;
        }
        if (!is_query_or_subquery(skip_parens(alias.this_))) return;
        derived(alias.this_, alias.alias.name, scope, applied);
        return;
      }
      case Kind::Pivot:
      case Kind::Unpivot: {
        const qe::Opt<qe::Identifier>& alias =
            item.is(Kind::Pivot) ? item.as<qe::Pivot>().alias : item.as<qe::Unpivot>().alias;
        const Expression& pivoted =
            item.is(Kind::Pivot) ? item.as<qe::Pivot>().this_ : item.as<qe::Unpivot>().this_;
        add(scope, pivot_source_name(alias ? &*alias : nullptr, pivoted));
        const Expression& input = skip_parens(pivoted);
        if (input.is(Kind::Subquery))
          query(input.as<qe::Subquery>().this_, child(scope, ScopeKind::DerivedTable));
        return;
      }
      case Kind::Unnest:
        if (item.as<qe::UnnestFunc>().alias) add(scope, item.as<qe::UnnestFunc>().alias->name);
        return;
      case Kind::Lateral:
        if (auto name = lateral_source_name(item.as<qe::Lateral>())) add(scope, std::move(*name));
        return;
      case Kind::LateralView:
        lateral_view(item.as<qe::LateralView>(), scope);
        return;
      case Kind::Function:
      case Kind::OpenJSON:
      case Kind::XMLTable:
        if (auto name = table_function_source_name(item)) add(scope, std::move(*name));
        return;
      case Kind::Select:
      case Kind::Union:
      case Kind::Intersect:
      case Kind::Except:
        // A parenthesised query without an alias: a derived table of no name.
        if (&item != &item_in) derived(item, std::string(), scope, false);
        return;
      default:
        return;
    }
  }

  void lateral_view(const qe::LateralView& view, std::size_t scope) {
    if (view.table_alias) add(scope, view.table_alias->name);
    else if (!view.column_aliases.empty()) add(scope, view.column_aliases.front().name);
  }

  void subqueries(const Expression& expression, std::size_t scope) {
    if (!expression_queries_) return;
    // A leaf holds no query: the walk passes over the leaves, most of the tree, unvisited.
    auto enter = [](const Expression& e) { return holds_nodes(e.kind()); };
    WalkInScopeIter it(expression, WalkInScopeIter::Mode::DepthFirst, enter);
    while (const Expression* node = it.next()) {
      if (!may_hold_expression_query(*node)) continue;
      for (const Expression* target : expression_queries(*node))
        query(*target, child(scope, ScopeKind::Subquery));
    }
  }

  bool expression_queries_;
  std::vector<NameScope> scopes_;
  // The names made for sources (derived tables without an alias, table functions, pivots):
  // their places never move.
  std::deque<std::string> made_;
};

// `expression_queries`: as SourceNameWalk's.
void collect_source_names(const Expression& statement, SourceNames* all, SourceNames* enclosing,
                          bool expression_queries) {
  SourceNameWalk(expression_queries).run(statement, all, enclosing);
}

}  // namespace

bool reads_fields_with_dots(std::optional<DialectType> dialect) {
  if (!dialect) return true;
  switch (*dialect) {
    case DialectType::PostgreSQL: case DialectType::CockroachDB: case DialectType::Materialize:
    case DialectType::RisingWave: case DialectType::Snowflake: case DialectType::TSQL:
    case DialectType::Fabric: case DialectType::MySQL: case DialectType::TiDB:
    case DialectType::SingleStore: case DialectType::SQLite: case DialectType::Oracle:
    case DialectType::Teradata:
      return false;
    default:
      return true;
  }
}

std::string QualifyColumnsError::message() const {
  switch (kind) {
    case Kind::UnknownTable:
      return "Unknown table: " + text;
    case Kind::UnknownColumn:
      return "Unknown column: " + text;
    case Kind::AmbiguousColumn:
      return "Ambiguous column: " + text;
    case Kind::CannotJoinAutomatically:
      return "Cannot automatically join: " + text;
    case Kind::UnknownOutputColumn:
      return "Unknown output column: " + text;
    case Kind::UnresolvedColumn:
      return "Column could not be resolved: " + text + second;
    case Kind::ResolverFailure:
      return "Resolver error: " + (resolver ? resolver->message() : std::string());
  }
  return {};
}

bool is_semi_or_anti_join(qe::JoinKind kind) noexcept {
  switch (kind) {
    case qe::JoinKind::Semi:
    case qe::JoinKind::Anti:
    case qe::JoinKind::LeftSemi:
    case qe::JoinKind::LeftAnti:
    case qe::JoinKind::RightSemi:
    case qe::JoinKind::RightAnti:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> selected_source_names(const qe::Select& select) {
  std::vector<std::string> names;
  if (select.from)
    for (const auto& item : select.from->expressions)
      if (auto name = source_alias_or_name(item)) names.push_back(std::move(*name));
  for (const auto& join : select.joins) {
    if (is_semi_or_anti_join(join.kind)) continue;
    if (auto name = source_alias_or_name(join.this_)) names.push_back(std::move(*name));
  }
  return names;
}

QualifyResult<Expression> qualify_columns(Expression expression, const Schema& schema,
                                          const QualifyColumnsOptions& options) {
  // Each SELECT and set operation after every one below it, siblings in walk order: the
  // queries are rewritten in place, an inner one before the query around it reads it. The
  // statement is walked in walk order with the last child taken first, and that order turned
  // around.
  thread_local std::vector<Expression*> spare_queries;
  SpareList<Expression*> query_list(spare_queries);
  std::vector<Expression*>& queries = query_list.get();
  bool expression_queries = true;
  std::vector<std::string_view> cte_tables =
      names_only_ctes_take(expression, queries, expression_queries);
  Run run{schema,
          options,
          options.infer_schema.value_or(schema.is_empty()),
          StatementNames(expression, expression_queries),
          std::move(cte_tables),
          std::nullopt};
  for (auto it = queries.rbegin(); it != queries.rend() && !run.slot; ++it) {
    Expression& node = **it;
    if (node.is(Kind::Select)) {
      qualify_scope_columns(node, run);
      continue;
    }
    // Its branches spelled out, a set operation BY NAME may now be paired by position.
    if (auto dialect = run.options.dialect ? run.options.dialect : run.schema.dialect())
      pair_set_operation_by_name(node, *dialect);
  }
  if (run.slot) return base::err(std::move(*run.slot));
  return expression;
}

SourceNames statement_source_names(const Expression& statement) {
  SourceNames names;
  collect_source_names(statement, &names, nullptr);
  return names;
}

SourceNames enclosing_source_names(const Expression& statement) {
  SourceNames names;
  collect_source_names(statement, nullptr, &names);
  return names;
}

namespace {

// A column qualified by the source at `source` of the scope's sources, where unresolved
// columns are allowed: accepted as it is, without the source's columns. Where the schema is
// inferred, a CTE's record is made all the same: one the scope's FROM does not read is counted
// among the sources of unknown columns, by the inference of a bare column's source (get_table),
// once a qualified column names it. Nothing else reads whether that record is made.
inline void accept_source_column(const qe::Column& column, std::size_t source,
                                 const Scope& scope, Resolver& resolver) {
  if (resolver.infer_schema() && !resolver.has_source_columns_at(source) &&
      scope.cte_sources.contains(column.table->name))
    (void)resolver.source_columns_at(source);
}

// The same, checked where they are not: whether that source has the column.
Failure check_source_column(const qe::Column& column, std::size_t source, const Scope& scope,
                            Resolver& resolver, bool allow_unresolved_columns) {
  if (allow_unresolved_columns) {
    accept_source_column(column, source, scope, resolver);
    return {};
  }
  // Folding keeps a star a star and makes no other name one.
  const std::vector<std::string_view>* listed = resolver.folded_source_columns_at(source);
  if (listed == nullptr || listed->empty()) return {};
  std::string buffer;
  const std::string_view wanted = resolver.fold_view(column.name.name, buffer);
  for (std::string_view name : *listed)
    if (name == wanted || name == "*") return {};
  return QualifyColumnsError::unknown_column(column.name.name);
}

}  // namespace

namespace {

Failure qualify_column_in(qe::Column& column, const Scope& scope, Resolver& resolver,
                          bool allow_unresolved_columns, StatementNames& names) {
  if (is_star_name(column.name.name)) return {};
  if (!column.table) {
    // The name is folded once for every question asked of the scope's sources.
    std::string buffer;
    const std::string_view folded = resolver.fold_view(column.name.name, buffer);
    // A source of the scope (a key of its sources, borrowed).
    const std::string* source = resolver.table_of_folded(folded);
    // A schema table outside the scope, when `outside`.
    std::string outer;
    bool outside = false;
    // A SELECT is qualified on its own, so a CTE it reads from an enclosing WITH looks like a
    // table of unknown columns. Placing the column in some other schema table that happens to
    // have it would then name the wrong source; it stays for the lineage tracer, which sees
    // the whole statement.
    if (source == nullptr && !resolver.has_source_with_unknown_columns()) {
      if (auto found = resolver.find_column_in_outer_schema_tables(column.name.name)) {
        outer = std::move(*found);
        outside = true;
      }
      // A schema table of that name read in another query of the statement (a CTE's, a
      // derived table's) is no source of this one's: only a query around it can lend a column.
      if (outside) {
        const SourceNames* enclosing_sources = names.enclosing();
        if (enclosing_sources != nullptr && !enclosing_sources->count(outer)) outside = false;
      }
    }
    // Only a table the statement reads somewhere can hold it: a schema lists the other
    // relations a model reads too, and YAML lists a relation's columns only in part.
    if (outside && !scope.sources.contains(outer)) {
      const SourceNames* statement_sources = names.all();
      if (statement_sources != nullptr && !statement_sources->count(outer)) outside = false;
    }
    // For lineage, a column is never a value of its own: it belongs to the one source that
    // can hold it.
    if (source == nullptr && !outside && allow_unresolved_columns)
      source = resolver.only_source_that_can_hold_folded(folded);
    if (source == nullptr && outside) source = &outer;
    if (source != nullptr) {
      column.table.emplace().name = *source;
      return {};
    }
    if (allow_unresolved_columns) return {};
    return QualifyColumnsError::unknown_column(column.name.name);
  }
  spell_qualifier_as_declared(*column.table, scope, resolver, names);
  const std::string& table = column.table->name;
  const std::size_t source = scope.sources.position(table);
  if (source != SourceMap::npos)
    return check_source_column(column, source, scope, resolver, allow_unresolved_columns);
  if (resolver.schema().column_names(table)) return {};
  const SourceNames* statement_sources = names.all();
  if (statement_sources != nullptr && statement_sources->count(table)) return {};
  // A field of a column whose source the schema cannot tell: the lineage tracer decides.
  if (!table.empty() && may_be_field_of_column(column, scope) &&
      (resolver.get_table(table) || resolver.has_source_with_unknown_columns()))
    return {};
  return QualifyColumnsError::unknown_table(table);
}

}  // namespace

QualifyResult<void> qualify_column(qe::Column& column, const Scope& scope, Resolver& resolver,
                                   bool allow_unresolved_columns,
                                   const SourceNames* statement_sources,
                                   const SourceNames* enclosing_sources) {
  StatementNames names(statement_sources, enclosing_sources);
  if (Failure failed = qualify_column_in(column, scope, resolver, allow_unresolved_columns, names))
    return base::err(std::move(*failed));
  return {};
}

namespace {

QualifyResult<void> qualify_in(std::span<Expression* const> roots, const Scope& scope,
                               Resolver& resolver, bool allow_unresolved_columns,
                               StatementNames& names, ItemReads* reads,
                               bool leave_unknown_qualifiers) {
  // Columns are leaves: each is rewritten in its place, in the order a walk of the tree meets
  // them, and what was rewritten before a failure is put back as it was.
  struct Undo {
    Expression* place = nullptr;  // a replaced column, with the column it was
    Expression replaced;
    qe::Column* placed = nullptr;  // a column given a table, which had none
  };
  // The same walk tells the columns that read a lambda's parameter, as LambdaParameterColumns
  // does: each place carries the lambdas around it as the index of the innermost in `frames`
  // (0: none, each frame naming the one around it). A comprehension's variables are its own
  // (kVariable), and what holds them when they are no columns is read as no lambda's (kUnread).
  constexpr std::size_t kUnread = static_cast<std::size_t>(-1);
  constexpr std::size_t kVariable = kUnread - 1;
  struct Frame {
    const Expression* binder;
    std::size_t outer;
  };
  // The walk's lists are the thread's, kept from its last call: a select list is qualified an
  // item at a time, and new lists would cost allocations for each. A call that started another
  // meanwhile would find the spares empty and make its own.
  using Pending = std::vector<std::pair<Expression*, std::size_t>>;
  thread_local std::vector<Frame> spare_frames;
  thread_local Pending spare_stack;
  thread_local std::vector<Undo> spare_undo;
  struct Lent {
    std::vector<Frame>& frames_home;
    Pending& stack_home;
    std::vector<Undo>& undo_home;
    std::vector<Frame> frames;
    Pending stack;
    std::vector<Undo> undo;
    ~Lent() {
      frames_home = std::move(frames);
      stack_home = std::move(stack);
      // Emptied here, so that no moved column outlives its call.
      undo.clear();
      undo_home = std::move(undo);
    }
  } lent{spare_frames,           spare_stack,           spare_undo,
         std::move(spare_frames), std::move(spare_stack), std::move(spare_undo)};
  std::vector<Frame>& frames = lent.frames;
  Pending& stack = lent.stack;
  std::vector<Undo>& undo = lent.undo;
  undo.clear();
  frames.clear();
  frames.push_back({nullptr, 0});
  stack.clear();
  // The roots lie at the bottom of the stack, the first on top: each is walked whole before the
  // next is taken, and the stack falls below the roots not yet taken as the next one is.
  for (std::size_t i = roots.size(); i-- > 0;) stack.emplace_back(roots[i], 0);
  std::size_t roots_left = roots.size();
  // Where the rewrites of the root being walked begin.
  std::size_t root_undo = 0;
  EnclosingLambdas around;
  auto put_back = [&undo, &root_undo] {
    for (std::size_t k = undo.size(); k-- > root_undo;) {
      Undo& it = undo[k];
      if (it.place) *it.place = std::move(it.replaced);
      else it.placed->table.reset();
    }
  };
  while (!stack.empty()) {
    Expression* const e = stack.back().first;
    const std::size_t frame = stack.back().second;
    stack.pop_back();
    if (stack.size() < roots_left) {
      roots_left = stack.size();
      root_undo = undo.size();
    }
    if (!e->is(Kind::Column)) {
      const bool bound = frame != kUnread;
      std::size_t inner = frame;
      if (bound && (e->is(Kind::Lambda) || e->is(Kind::Comprehension))) {
        frames.push_back({e, frame});
        inner = frames.size() - 1;
      }
      const qe::Comprehension* comprehension =
          bound && e->is(Kind::Comprehension) ? &e->as<qe::Comprehension>() : nullptr;
      if (!holds_nodes(e->kind())) continue;
      // The children of the shapes most expressions are made of (neither binds a name), taken
      // without a listing of the node's places, last first.
      Expression* few[2];
      if (std::size_t n = common_children(*e, few)) {
        while (n-- > 0)
          if (few[n]->is(Kind::Column) || holds_nodes(few[n]->kind()))
            stack.emplace_back(few[n], inner);
        continue;
      }
      // Pushed in order and turned around, so that the first child is taken first. A leaf that
      // is no column has nothing to qualify: it is not taken.
      const std::size_t first = stack.size();
      walk::for_each_child_place(*e, [&](Expression& child) {
        if (!child.is(Kind::Column) && !holds_nodes(child.kind())) return;
        std::size_t at = inner;
        if (comprehension != nullptr) {
          const auto& c = *comprehension;
          // The list it walks is read outside the variables it binds.
          if (&child == &c.expression || (c.position && &child == &*c.position))
            at = child.is(Kind::Column) ? kVariable : kUnread;
          else if (c.iterator && &child == &*c.iterator)
            at = frame;
        }
        stack.emplace_back(&child, at);
      });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
      continue;
    }
    if (reads != nullptr) {
      // A read of an item: the item's own columns are qualified where the walk meets the read
      // first, as they would be in its copy there; the read itself stays for the copy.
      if (auto it = reads->plan.read_at.find(e); it != reads->plan.read_at.end()) {
        if (it->second != nullptr && reads->qualified.insert(it->second).second)
          stack.emplace_back(it->second, 0);
        continue;
      }
    }
    qe::Column& column = e->as<qe::Column>();
    if (frame == kVariable) continue;
    if (frame != kUnread && frame != 0) {
      around.clear();
      for (std::size_t f = frame; f != 0; f = frames[f].outer) around.push_back(frames[f].binder);
      if (reads_lambda_parameter(column, around)) continue;
    }
    // A column qualified by a source of the scope is that source's, whatever the dialect: it
    // names no field of a column and no dotted name, and its qualifier is spelt as declared.
    // The source is looked up once for all of that.
    if (column.table) {
      const std::size_t source = scope.sources.position(column.table->name);
      if (source != SourceMap::npos) {
        if (is_star_name(column.name.name)) continue;
        Failure failed =
            check_source_column(column, source, scope, resolver, allow_unresolved_columns);
        if (!failed) continue;
        put_back();
        return base::err(std::move(*failed));
      }
    }
    // A dotted name or a field of a column is written with a qualifier: a bare column (most of
    // those left) is neither, and is not asked.
    if (column.table) {
      std::optional<Expression> replacement = dotted_column_of_source(column, scope, resolver);
      if (!replacement) replacement = field_of_source_column(column, scope, resolver, names);
      if (replacement) {
        undo.push_back({e, std::move(*e), nullptr});
        *e = std::move(*replacement);
        continue;
      }
    }
    const bool had_table = column.table.has_value();
    Failure failed = qualify_column_in(column, scope, resolver, allow_unresolved_columns, names);
    if (failed && leave_unknown_qualifiers &&
        failed->kind == QualifyColumnsError::Kind::UnknownTable)
      continue;
    if (failed) {
      put_back();
      return base::err(std::move(*failed));
    }
    if (!had_table && column.table) undo.push_back({nullptr, {}, &column});
  }
  return {};
}

}  // namespace

QualifyResult<void> qualify_expression_columns(Expression& expression, const Scope& scope,
                                               Resolver& resolver, bool allow_unresolved_columns,
                                               const SourceNames* statement_sources,
                                               const SourceNames* enclosing_sources) {
  StatementNames names(statement_sources, enclosing_sources);
  Expression* const root = &expression;
  return qualify_in({&root, 1}, scope, resolver, allow_unresolved_columns, names, nullptr, false);
}

namespace {

QualifyResult<void> qualify_select_in(qe::Select& select, const Scope& scope, Resolver& resolver,
                                      bool allow_unresolved_columns, StatementNames& names,
                                      const GlobalAliasReads* plan, bool leave_unknown_qualifiers) {
  // The select list, the clauses, then each join's relation and condition, in that order.
  thread_local std::vector<Expression*> spare_roots;
  SpareList<Expression*> root_list(spare_roots);
  std::vector<Expression*>& roots = root_list.get();
  for (auto& item : select.expressions) roots.push_back(&item);
  if (select.where_clause) roots.push_back(&select.where_clause->this_);
  if (select.group_by)
    for (auto& item : select.group_by->expressions) roots.push_back(&item);
  if (select.having) roots.push_back(&select.having->this_);
  if (select.qualify) roots.push_back(&select.qualify->this_);
  if (select.order_by)
    for (auto& item : select.order_by->expressions) roots.push_back(&item.this_);
  for (auto& join : select.joins) {
    // A joined derived table is a SELECT of its own, qualified against its own FROM; this
    // SELECT's sources (the derived table itself among them) must not claim its columns.
    if (!is_derived_query_item(join.this_)) roots.push_back(&join.this_);
    if (join.on) roots.push_back(&*join.on);
  }
  // Without alias reads to follow the parts are walked as one, with no walk set up per part.
  if (plan == nullptr)
    return qualify_in(roots, scope, resolver, allow_unresolved_columns, names, nullptr,
                      leave_unknown_qualifiers);
  ItemReads reads{*plan, {}};
  const std::size_t items = select.expressions.size();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    Expression* const root = roots[i];
    // An item a read before it met is qualified already.
    if (i < items && root->is(Kind::Alias) &&
        !reads.qualified.insert(&root->as<qe::Alias>().this_).second)
      continue;
    auto r = qualify_in({&roots[i], 1}, scope, resolver, allow_unresolved_columns, names, &reads,
                        leave_unknown_qualifiers);
    if (!r) return r;
  }
  return {};
}

}  // namespace

QualifyResult<void> qualify_select_columns(qe::Select& select, const Scope& scope,
                                           Resolver& resolver, bool allow_unresolved_columns,
                                           const SourceNames* statement_sources,
                                           const SourceNames* enclosing_sources) {
  StatementNames names(statement_sources, enclosing_sources);
  return qualify_select_in(select, scope, resolver, allow_unresolved_columns, names, nullptr,
                           false);
}

}  // namespace quilm_sql::analysis
