#include "quilm_sql/analysis/scope_tree.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

// What a build knows of the expressions it reads. `node`: the node that owns them, when it is
// the scope's own query (or a part of it): the scopes and records made from them share it. Null:
// each keeps a copy. `holders`: the nodes of the tree read that hold a query an expression
// stands for (expression_queries), the only ones a clause's walk need enter; null, every node is
// entered. They tell nodes by their place, and so serve no copy.
struct Owner {
  const SharedNode* node = nullptr;
  const QueryHolders* holders = nullptr;
  // The owner of a part of this tree, or of a copy of it where this shares none.
  Owner of(const SharedNode& part) const { return {&part, node != nullptr ? holders : nullptr}; }
  // Without the holders, a node that holds any other (a leaf holds no query).
  bool may_hold_query(const Expression& e) const {
    return holders == nullptr
               ? walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(e.kind())]
               : holders->holds(e);
  }
};

SharedNode share(Owner owner, const Expression& e) {
  return owner.node ? owner.node->part(e) : SharedNode(e);
}

void build_scope(const Expression& expression, Scope& scope, Nesting nesting, Owner owner);
void add_source(const Expression& item, Scope& scope, bool applied, Nesting nesting, Owner owner);
void build_subquery_scopes_in(const Expression& expression, Scope& scope, Owner owner);
void build_pivot_source_scope_in(const Expression& source, Scope& scope, Owner owner);
void build_ctes(const qe::With& with, Scope& scope, Nesting nesting, Owner owner);

// A Cte node over a CTE record of the owner's tree: its payload is the record itself, handed
// back unfreed when the last reader lets go, and the owner's tree lives as long. Every scope
// tree a statement with CTEs is read through would otherwise copy each CTE's query whole.
SharedNode cte_node(Owner owner, const qe::Cte& cte) {
  if (owner.node == nullptr) return Expression::make(Kind::Cte, cte);
  struct View {
    Expression node;
    SharedNode keep;
    View(const SharedNode& owner, const qe::Cte& cte) : keep(owner) {
      qe::detail::NodeAccess::set(node, Kind::Cte, const_cast<qe::Cte*>(&cte));
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View() { qe::detail::NodeAccess::take(node); }
  };
  auto view = std::make_shared<const View>(*owner.node, cte);
  return SharedNode(std::shared_ptr<const Expression>(view, &view->node));
}
// A child scope of `kind` over `query`, built: it shares `query` when `owner` holds it, else
// keeps a copy, and the scopes nested in it share that.
Scope built_child(const Scope& scope, const Expression& query, ScopeKind kind, Owner owner,
                  std::vector<std::string> outer_columns = {}, bool lateral = false) {
  Scope child = scope.branch(share(owner, query), kind, std::move(outer_columns));
  if (lateral) child.can_be_correlated = true;
  build_scope(child.expression.get(), child, Nesting::Tree, owner.of(child.expression));
  return child;
}

const qe::Opt<qe::With>* set_operation_with(const Expression& e) {
  if (e.is(Kind::Union)) return &e.as<qe::Union>().with;
  if (e.is(Kind::Intersect)) return &e.as<qe::Intersect>().with;
  if (e.is(Kind::Except)) return &e.as<qe::Except>().with;
  return nullptr;
}

void set_operation_branches(const Expression& e, const Expression*& left,
                            const Expression*& right) {
  if (e.is(Kind::Union)) {
    left = &e.as<qe::Union>().left;
    right = &e.as<qe::Union>().right;
  } else if (e.is(Kind::Intersect)) {
    left = &e.as<qe::Intersect>().left;
    right = &e.as<qe::Intersect>().right;
  } else {
    left = &e.as<qe::Except>().left;
    right = &e.as<qe::Except>().right;
  }
}

void build_select(const qe::Select& select, Scope& scope, Nesting nesting, Owner owner) {
  // Room at once for the sources that most SELECTs' items make, one each.
  scope.sources.reserve(scope.sources.size() + (select.with ? select.with->ctes.size() : 0) +
                        (select.from ? select.from->expressions.size() : 0) +
                        select.joins.size() + select.lateral_views.size());
  if (select.with) build_ctes(*select.with, scope, nesting, owner);
  if (select.from)
    for (const auto& item : select.from->expressions) add_source(item, scope, false, nesting, owner);
  for (const auto& join : select.joins) {
    if (!is_array_join(join.kind)) {
      add_source(join.this_, scope,
                 join.kind == qe::JoinKind::CrossApply || join.kind == qe::JoinKind::OuterApply,
                 nesting, owner);
      continue;
    }
    for (const qe::Alias* alias : array_join_aliases(join.this_))
      scope.add_virtual_source(alias->alias.name, Expression::make(Kind::Alias, *alias));
  }
  for (const auto& view : select.lateral_views) add_lateral_view_source(view, scope);
  if (nesting == Nesting::OwnSourcesOnly || (owner.holders != nullptr && owner.holders->empty()))
    return;
  if (select.where_clause) build_subquery_scopes_in(select.where_clause->this_, scope, owner);
  for (const auto& item : select.expressions) build_subquery_scopes_in(item, scope, owner);
  if (select.having) build_subquery_scopes_in(select.having->this_, scope, owner);
}

template <class R>
bool same_link(const R& outer, const R& inner) {
  return outer.all == inner.all && outer.distinct == inner.distinct && !outer.by_name &&
         !inner.by_name && !outer.corresponding && !inner.corresponding && outer.side == inner.side &&
         outer.kind == inner.kind && outer.on_columns.empty() && inner.on_columns.empty() &&
         !inner.with && !inner.order_by && !inner.limit && !inner.offset && !inner.distribute_by &&
         !inner.sort_by && !inner.cluster_by;
}

// Whether `inner`, an unparenthesised operand of the set operation `outer`, continues its chain:
// `a UNION ALL b UNION ALL c` is read as ((a UNION ALL b) UNION ALL c), and a long chain as a
// balanced tree of such links, but its branches are siblings of one operation, not a nest one
// level deeper per link.
bool continues_chain(const Expression& outer, const Expression& inner) {
  if (outer.kind() != inner.kind()) return false;
  switch (outer.kind()) {
    case Kind::Union:
      return same_link(outer.as<qe::Union>(), inner.as<qe::Union>());
    case Kind::Intersect:
      return same_link(outer.as<qe::Intersect>(), inner.as<qe::Intersect>());
    case Kind::Except:
      return same_link(outer.as<qe::Except>(), inner.as<qe::Except>());
    default:
      return false;
  }
}

void build_set_operation(const Expression& e, Scope& scope, Nesting nesting, Owner owner) {
  const auto* with = set_operation_with(e);
  if (with != nullptr && *with) build_ctes(**with, scope, nesting, owner);
  if (nesting == Nesting::OwnSourcesOnly) return;
  // The chain's branches in their order, gathered without recursion.
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* at = stack.back();
    stack.pop_back();
    if (at != &e && !continues_chain(e, *at)) {
      scope.set_operation_scopes.push_back(built_child(scope, *at, ScopeKind::SetOperation, owner));
      continue;
    }
    const Expression* left = nullptr;
    const Expression* right = nullptr;
    set_operation_branches(*at, left, right);
    stack.push_back(right);
    stack.push_back(left);
  }
}

const SourceInfo* find_cte(const Scope& scope, std::string_view name) {
  if (const SourceInfo* exact = scope.cte_sources.find(name)) return exact;
  for (const auto& [key, info] : scope.cte_sources)
    if (ascii_iequals(key, name)) return &info;
  return nullptr;
}

// A lateral derived table (LATERAL, CROSS/OUTER APPLY) reads the FROM items before it as a
// correlated subquery reads the query around it.
void add_derived_table(const Expression& query, const Expression& record, std::string key,
                       std::vector<std::string> outer_columns, Scope& scope, Nesting nesting,
                       Owner owner, bool lateral = false) {
  if (key.empty()) {
    std::size_t earlier = 0;
    for (const auto& [k, info] : scope.sources)
      if (is_unaliased_derived_table_key(k)) ++earlier;
    key = unaliased_derived_table_key(earlier);
  }
  SourceInfo info;
  info.expression = share(owner, record);
  info.has_scope = true;
  info.kind = SourceKind::DerivedTable;
  if (nesting == Nesting::OwnSourcesOnly) {
    scope.sources.insert_or_assign(std::move(key), std::move(info));
    scope.clear_cache();
    return;
  }
  Scope child =
      built_child(scope, query, ScopeKind::DerivedTable, owner, std::move(outer_columns), lateral);
  scope.sources.insert_or_assign(std::move(key), std::move(info));
  scope.clear_cache();
  scope.derived_table_scopes.push_back(std::move(child));
}

}  // namespace

namespace {

void build_scope(const Expression& expression, Scope& scope, Nesting nesting, Owner owner) {
  const Expression* at = &expression;
  while (true) {
    switch (at->kind()) {
      case Kind::Paren:
        at = &at->as<qe::Paren>().this_;
        continue;
      case Kind::Subquery:
        at = &at->as<qe::Subquery>().this_;
        continue;
      case Kind::Prepare:
        at = &at->as<qe::PrepareStatement>().statement;
        continue;
      case Kind::CreateTable: {
        const auto& create = at->as<qe::CreateTable>();
        if (create.with_cte) build_ctes(*create.with_cte, scope, nesting, owner);
        if (!create.as_select) return;
        at = &*create.as_select;
        continue;
      }
      case Kind::Select:
        build_select(at->as<qe::Select>(), scope, nesting, owner);
        return;
      case Kind::Union:
      case Kind::Intersect:
      case Kind::Except:
        build_set_operation(*at, scope, nesting, owner);
        return;
      default:
        return;
    }
  }
}

}  // namespace

namespace {

// A build of the scope's own query shares it; one of another expression copies what it keeps.
Owner owner_of(const Expression& expression, const Scope& scope) {
  return {&expression == &scope.expression.get() ? &scope.expression : nullptr, nullptr};
}

}  // namespace

void build_scope_tree(const Expression& expression, Scope& scope) {
  // One plain walk of the whole tree costs less than the walk of each select item, WHERE and
  // HAVING of every scope that looks for the queries they hold, and most hold none.
  build_scope_tree(expression, scope, QueryHolders(expression));
}

void build_scope_tree(const Expression& expression, Scope& scope, const QueryHolders& holders) {
  Owner owner = owner_of(expression, scope);
  owner.holders = &holders;
  build_scope(expression, scope, Nesting::Tree, owner);
}

namespace {

// The kinds stands_for_query may answer true for.
bool may_stand_for_query(Kind kind) {
  switch (kind) {
    case Kind::Subquery:
    case Kind::In:
    case Kind::Exists:
    case Kind::Any:
    case Kind::All:
    case Kind::Function:
      return true;
    default:
      return false;
  }
}

}  // namespace

QueryHolders::QueryHolders(const Expression& root)
    : QueryHolders(root, [](const Expression&) {}) {}

QueryHolders::QueryHolders(const Expression& root,
                           walk::FunctionRef<void(const Expression&)> visit) {
  // Depth first, with the path from the root to the node taken: a node that stands for a query
  // marks it up to the first ancestor marked before, whose own ancestors are marked already.
  // A node whose kind holds no expression is neither a holder nor an ancestor: it is passed over
  // where its parent lists it.
  struct Pending {
    const Expression* node;
    std::size_t depth;
  };
  struct OnPath {
    const Expression* node;
    bool marked;
  };
  std::vector<Pending> stack;
  if (walk::kind_can_have_children(root.kind())) stack.push_back({&root, 0});
  std::vector<OnPath> path;
  std::vector<const Expression*> children;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    visit(*at.node);
    // The node's ancestors are the path's first entries: the children of a node are taken before
    // any node pending beside it.
    path.erase(path.begin() + static_cast<std::ptrdiff_t>(at.depth), path.end());
    path.push_back({at.node, false});
    if (may_stand_for_query(at.node->kind()) && stands_for_query(*at.node))
      for (std::size_t i = path.size(); i-- > 0 && !path[i].marked;) {
        path[i].marked = true;
        nodes_.push_back(path[i].node);
      }
    // The children of the shapes most expressions are made of are taken without a listing.
    const Expression* few[2];
    const std::size_t n = common_children(*at.node, few);
    if (n == 0) {
      children.clear();
      walk::append_children(*at.node, children);
    }
    for (const Expression* c : n == 0 ? std::span<const Expression* const>(children)
                                      : std::span<const Expression* const>(few, n))
      if (walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(c->kind())])
        stack.push_back({c, at.depth + 1});
  }
  std::sort(nodes_.begin(), nodes_.end());
}

bool QueryHolders::holds(const Expression& node) const {
  return std::binary_search(nodes_.begin(), nodes_.end(), &node);
}

void build_scope_sources(const Expression& expression, Scope& scope) {
  build_scope(expression, scope, Nesting::OwnSourcesOnly, owner_of(expression, scope));
}

std::optional<std::string> repeated_cte_name(const Expression& statement) {
  // In pre-order, as walk::DfsIter takes them, but only the nodes that can hold children: a
  // leaf owns no WITH.
  std::vector<const Expression*> stack{&statement};
  std::vector<const Expression*> children;
  while (!stack.empty()) {
    const Expression* node = stack.back();
    stack.pop_back();
    // Stacked last to first, so that the first child is taken next. The children of the
    // shapes most expressions are made of are taken without a listing; neither owns a WITH.
    const Expression* few[2];
    if (std::size_t n = common_children(*node, few)) {
      while (n-- > 0)
        if (walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(few[n]->kind())])
          stack.push_back(few[n]);
      continue;
    }
    children.clear();
    walk::append_children(*node, children);
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      if (walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>((*c)->kind())])
        stack.push_back(*c);
    const qe::Opt<qe::With>* with = node->is(Kind::CreateTable)
                                        ? &node->as<qe::CreateTable>().with_cte
                                        : query_with(*node);
    if (with == nullptr || !*with) continue;  // no other node owns a WITH
    if (const qe::Identifier* repeated = repeated_cte_in(**with)) return repeated->name;
  }
  return std::nullopt;
}

const qe::Identifier* repeated_cte_in(const qe::With& with) {
  const std::vector<qe::Cte>& ctes = with.ctes;
  for (std::size_t i = 1; i < ctes.size(); ++i)
    for (std::size_t k = 0; k < i; ++k) {
      const qe::Identifier& a = ctes[i].alias;
      const qe::Identifier& b = ctes[k].alias;
      if (a.quoted || b.quoted ? a.name == b.name : ascii_iequals(a.name, b.name)) return &a;
    }
  return nullptr;
}

void build_cte_scopes(const qe::With& with, Scope& scope, Nesting nesting) {
  build_ctes(with, scope, nesting, Owner{});
}

namespace {

void build_ctes(const qe::With& with, Scope& scope, Nesting nesting, Owner owner) {
  if (nesting == Nesting::Tree) scope.cte_scopes.reserve(scope.cte_scopes.size() + with.ctes.size());
  // Each CTE is one more visible CTE and one more source: room for all of them at once.
  scope.cte_sources.reserve(scope.cte_sources.size() + with.ctes.size());
  scope.sources.reserve(scope.sources.size() + with.ctes.size());
  for (const auto& cte : with.ctes) {
    std::string name = cte.alias.name;
    SharedNode node = cte_node(owner, cte);
    if (nesting == Nesting::OwnSourcesOnly) {
      scope.add_cte_source(std::move(name), std::move(node));
      continue;
    }
    Scope child = scope.branch(node, ScopeKind::Cte);
    if (with.recursive && reads_itself(cte.this_, name)) child.add_cte_source(name, node);
    // Built from the CTE's node, whose parts the scopes nested in it share.
    build_scope(node.get().as<qe::Cte>().this_, child, Nesting::Tree, owner.of(child.expression));
    scope.add_cte_source(std::move(name), std::move(node));
    scope.cte_scopes.push_back(std::move(child));
  }
}

}  // namespace

void add_from_source(const Expression& item, Scope& scope, bool applied, Nesting nesting) {
  add_source(item, scope, applied, nesting, Owner{});
}

namespace {

void add_source(const Expression& item_in, Scope& scope, bool applied, Nesting nesting,
                Owner owner) {
  const Expression& item = skip_parens(item_in);
  switch (item.kind()) {
    case Kind::Table: {
      const auto& table = item.as<qe::TableRef>();
      std::string key = table.alias ? table.alias->name : table.name.name;
      const SourceInfo* cte = nullptr;
      if (!table.schema && !table.catalog && !scope.cte_sources.empty())
        cte = find_cte(scope, table.name.name);
      if (cte != nullptr) {
        SourceInfo copy = *cte;
        scope.sources.insert_or_assign(std::move(key), std::move(copy));
      } else {
        SourceInfo info;
        info.expression = share(owner, item);
        if (table.alias) info.alias = table.alias->name;
        info.kind = SourceKind::Table;
        scope.sources.insert_or_assign(std::move(key), std::move(info));
      }
      scope.clear_cache();
      return;
    }
    case Kind::Subquery: {
      const auto& sub = item.as<qe::Subquery>();
      std::vector<std::string> outer;
      outer.reserve(sub.column_aliases.size());
      for (const auto& id : sub.column_aliases) outer.push_back(id.name);
      add_derived_table(sub.this_, item, sub.alias ? sub.alias->name : std::string(),
                        std::move(outer), scope, nesting, owner, applied || sub.lateral);
      return;
    }
    case Kind::Alias: {
      const auto& alias = item.as<qe::Alias>();
      if (alias.this_.is(Kind::Unnest) || is_flatten_call(alias.this_) ||
          alias.this_.is(Kind::OpenJSON)) {
        scope.add_virtual_source(alias.alias.name, share(owner, item));
        return;
      }
      if (auto name = table_function_source_name(item)) {
        scope.add_virtual_source(std::move(*name), share(owner, item));
        return;
      }
      if (!is_query_or_subquery(skip_parens(alias.this_))) return;
      std::vector<std::string> outer;
      outer.reserve(alias.column_aliases.size());
      for (const auto& id : alias.column_aliases) outer.push_back(id.name);
      add_derived_table(alias.this_, item, alias.alias.name, std::move(outer), scope, nesting,
                        owner, applied);
      return;
    }
    case Kind::Pivot:
    case Kind::Unpivot: {
      const qe::Opt<qe::Identifier>& alias = item.is(Kind::Pivot)
                                                 ? item.as<qe::Pivot>().alias
                                                 : item.as<qe::Unpivot>().alias;
      const Expression& source =
          item.is(Kind::Pivot) ? item.as<qe::Pivot>().this_ : item.as<qe::Unpivot>().this_;
      SourceInfo info;
      info.expression = share(owner, item);
      info.kind = SourceKind::DerivedTable;
      scope.sources.insert_or_assign(pivot_source_name(alias ? &*alias : nullptr, source),
                                     std::move(info));
      scope.clear_cache();
      if (nesting == Nesting::Tree) build_pivot_source_scope_in(source, scope, owner);
      return;
    }
    case Kind::Unnest: {
      const auto& unnest = item.as<qe::UnnestFunc>();
      if (unnest.alias) scope.add_virtual_source(unnest.alias->name, share(owner, item));
      return;
    }
    case Kind::Lateral: {
      if (auto name = lateral_source_name(item.as<qe::Lateral>()))
        scope.add_virtual_source(std::move(*name), share(owner, item));
      return;
    }
    case Kind::LateralView:
      add_lateral_view_source(item.as<qe::LateralView>(), scope);
      return;
    case Kind::Function:
    case Kind::OpenJSON:
    case Kind::XMLTable:
      if (auto name = table_function_source_name(item))
        scope.add_virtual_source(std::move(*name), share(owner, item));
      return;
    case Kind::Select:
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
      // `((SELECT ...) UNION ALL (SELECT ...))`: a derived table without an alias that some
      // dialects read as a parenthesis around the query rather than a subquery.
      if (&item != &item_in)
        add_derived_table(item, item_in, std::string(), {}, scope, nesting, owner);
      return;
    default:
      return;
  }
}

void build_pivot_source_scope_in(const Expression& source_in, Scope& scope, Owner owner) {
  const Expression& source = skip_parens(source_in);
  if (!source.is(Kind::Subquery)) return;
  const Expression& query = source.as<qe::Subquery>().this_;
  scope.derived_table_scopes.push_back(
      built_child(scope, query, ScopeKind::DerivedTable, owner));
}

void build_subquery_scopes_in(const Expression& expression, Scope& scope, Owner owner) {
  if (!owner.may_hold_query(expression)) return;
  std::unordered_set<const Expression*> seen;
  auto enter = [&owner](const Expression& e) { return owner.may_hold_query(e); };
  WalkInScopeIter it(expression, WalkInScopeIter::Mode::DepthFirst, enter);
  while (const Expression* node = it.next()) {
    if (!stands_for_query(*node)) continue;
    for (const Expression* target : expression_queries(*node)) {
      if (!seen.insert(target).second) continue;
      scope.subquery_scopes.push_back(built_child(scope, *target, ScopeKind::Subquery, owner));
    }
  }
}

}  // namespace

void build_pivot_source_scope(const Expression& source, Scope& scope) {
  build_pivot_source_scope_in(source, scope, Owner{});
}

void add_lateral_view_source(const qe::LateralView& view, Scope& scope) {
  std::string name;
  if (view.table_alias) {
    name = view.table_alias->name;
  } else if (!view.column_aliases.empty()) {
    name = view.column_aliases.front().name;
  } else {
    return;
  }
  scope.add_virtual_source(std::move(name), Expression::make(Kind::LateralView, view));
}

void build_subquery_scopes(const Expression& expression, Scope& scope) {
  build_subquery_scopes_in(expression, scope, Owner{});
}

std::vector<const Expression*> expression_queries(const Expression& node) {
  switch (node.kind()) {
    case Kind::Subquery:
      if (!node.as<qe::Subquery>().alias) return {&node.as<qe::Subquery>().this_};
      return {};
    case Kind::In:
      if (node.as<qe::In>().query) return {&*node.as<qe::In>().query};
      return {};
    case Kind::Exists:
      return {&node.as<qe::Exists>().this_};
    case Kind::Any:
    case Kind::All:
      return {&node.as<qe::QuantifiedExpr>().subquery};
    case Kind::Function: {
      std::vector<const Expression*> out;
      for (const Expression& arg : node.as<qe::Function>().args)
        if (arg.is(Kind::Select) || arg.is(Kind::Union) || arg.is(Kind::Intersect) ||
            arg.is(Kind::Except))
          out.push_back(&arg);
      return out;
    }
    default:
      return {};
  }
}

bool stands_for_query(const Expression& node) {
  switch (node.kind()) {
    case Kind::Subquery:
      return !node.as<qe::Subquery>().alias;
    case Kind::In:
      return static_cast<bool>(node.as<qe::In>().query);
    case Kind::Exists:
    case Kind::Any:
    case Kind::All:
      return true;
    case Kind::Function:
      for (const Expression& arg : node.as<qe::Function>().args)
        if (arg.is(Kind::Select) || arg.is(Kind::Union) || arg.is(Kind::Intersect) ||
            arg.is(Kind::Except))
          return true;
      return false;
    default:
      return false;
  }
}

bool reads_itself(const Expression& body, std::string_view name) {
  walk::DfsIter it(body);
  while (const Expression* node = it.next()) {
    if (!node->is(Kind::Table)) continue;
    const auto& t = node->as<qe::TableRef>();
    if (!t.schema && !t.catalog && ascii_iequals(t.name.name, name)) return true;
  }
  return false;
}

}  // namespace quilm_sql::analysis
