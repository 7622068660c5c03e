#include "tovek_core/column_lineage/star_guard.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <type_traits>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/columns_chooser.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/child_walk.h"
#include "tovek_core/column_lineage/internal.h"

namespace tovek_core::column_lineage {

namespace {

namespace ex = quilm_sql::expressions;
using ex::Kind;

bool is_set_operation(const Expression& e) {
  return e.is(Kind::Union) || e.is(Kind::Intersect) || e.is(Kind::Except);
}

// The inner node of a wrapper (Paren, Annotated, Subquery, and Cte when `with_cte`), else null.
template <class E>
E* wrapped(E& e, bool with_cte = true) {
  switch (e.kind()) {
    case Kind::Paren: return &e.template as<ex::Paren>().this_;
    case Kind::Annotated: return &e.template as<ex::Annotated>().this_;
    case Kind::Subquery: return &e.template as<ex::Subquery>().this_;
    case Kind::Cte: return with_cte ? &e.template as<ex::Cte>().this_ : nullptr;
    default: return nullptr;
  }
}

const Expression& look_through(const Expression& e) {
  const Expression* cur = &e;
  while (const Expression* inner = wrapped(*cur)) cur = inner;
  return *cur;
}

// A query's own WITH when it has one, const or not as the query is.
template <class E>
auto* with_of(E& e) {
  auto* w = quilm_sql::analysis::query_with(e);
  return w && w->has_value() ? &**w : nullptr;
}

template <class E>
std::pair<E*, E*> branches(E& e) {
  switch (e.kind()) {
    case Kind::Union: return {&e.template as<ex::Union>().left, &e.template as<ex::Union>().right};
    case Kind::Intersect:
      return {&e.template as<ex::Intersect>().left, &e.template as<ex::Intersect>().right};
    case Kind::Except:
      return {&e.template as<ex::Except>().left, &e.template as<ex::Except>().right};
    default: return {nullptr, nullptr};
  }
}

// Visits the query blocks of a statement depth-first: wrappers, each SELECT with the queries of
// its CTEs, its FROM items and its joined tables, each set operation with its CTEs and branches.
// Subqueries inside expressions are not reached. Iterative, since column jobs run on worker
// threads with small stacks. A visit that returns a bool ends the walk by returning true. The
// children of a node go onto the one stack in their order and are then turned round there, so
// no node costs an allocation of its own.
template <class E, class F>
void walk_blocks(E& root, bool cte_nodes, F&& visit) {
  std::vector<E*> stack{&root};
  while (!stack.empty()) {
    E* node = stack.back();
    stack.pop_back();
    if constexpr (std::is_same_v<decltype(visit(*node)), bool>) {
      if (visit(*node)) return;
    } else {
      visit(*node);
    }
    const std::size_t first = stack.size();
    if (E* inner = wrapped(*node, cte_nodes)) {
      stack.push_back(inner);
    } else if (node->is(Kind::Select)) {
      auto& s = node->template as<ex::Select>();
      if (auto* w = with_of(*node))
        for (auto& cte : w->ctes) stack.push_back(&cte.this_);
      if (s.from)
        for (auto& item : s.from->expressions) stack.push_back(&item);
      for (auto& j : s.joins) stack.push_back(&j.this_);
    } else if (is_set_operation(*node)) {
      if (auto* w = with_of(*node))
        for (auto& cte : w->ctes) stack.push_back(&cte.this_);
      auto [l, r] = branches(*node);
      stack.push_back(l);
      stack.push_back(r);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}

bool is_star_projection(const Expression& projection) {
  const Expression& p = quilm_sql::analysis::skip_annotated(projection);
  return p.is(Kind::Star) || (p.is(Kind::Column) && p.as<ex::Column>().name.name == "*");
}

bool select_has_star(const ex::Select& s) {
  return std::any_of(s.expressions.begin(), s.expressions.end(), is_star_projection);
}

std::string lower(std::string_view s) { return quilm_sql::analysis::lowercase(s); }

std::optional<std::size_t> position_named(const ex::Select& s, const std::string& folded,
                                          DialectType d) {
  for (std::size_t i = 0; i < s.expressions.size(); ++i) {
    auto name = projection_output_name(s.expressions[i], d);
    if (name && fold_column_name(*name, d) == folded) return i;
  }
  return std::nullopt;
}

bool names_column_explicitly(const Expression& query, const std::string& folded, DialectType d) {
  const Expression& q = look_through(query);
  if (q.is(Kind::Select)) return position_named(q.as<ex::Select>(), folded, d).has_value();
  if (is_set_operation(q)) {
    auto [l, r] = branches(q);
    return names_column_explicitly(*l, folded, d) || names_column_explicitly(*r, folded, d);
  }
  return false;
}

bool star_reads_table_at_position(const ProjectionKnowledgeCache& cache, const Expression& query,
                                  std::size_t pos) {
  const Expression& q = look_through(query);
  if (is_set_operation(q)) {
    auto [l, r] = branches(q);
    return star_reads_table_at_position(cache, *l, pos) ||
           star_reads_table_at_position(cache, *r, pos);
  }
  if (!q.is(Kind::Select)) return false;
  const auto& s = q.as<ex::Select>();
  auto first_star = std::find_if(s.expressions.begin(), s.expressions.end(), is_star_projection);
  if (first_star == s.expressions.end()) return false;
  if (pos < static_cast<std::size_t>(first_star - s.expressions.begin())) return false;
  if (!s.from || s.from->expressions.empty()) return false;
  for (const auto& item : s.from->expressions) {
    if (!item.is(Kind::Table)) continue;
    if (cache.cte_names.empty() || !cache.cte_names.count(lower(item.as<ex::TableRef>().name.name)))
      return true;
  }
  return false;
}

// "_3" or "_+3": the position a generated name stands for.
std::optional<std::size_t> generated_position(std::string_view part) {
  if (part.size() < 2 || part[0] != '_') return std::nullopt;
  std::string_view digits = part.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

const Expression* leftmost_select(const Expression& query) {
  const Expression* cur = &look_through(query);
  while (is_set_operation(*cur)) cur = &look_through(*branches(*cur).first);
  return cur->is(Kind::Select) ? cur : nullptr;
}

// Replaces one star projection by the REPLACE or RENAME entry that produces `folded`; with a
// const projection only tells whether it would.
template <class E>
bool rewrite_star_projection(E& projection, const std::string& folded, DialectType d) {
  constexpr bool kApply = !std::is_const_v<E>;
  E* p = &projection;
  while (p->is(Kind::Annotated)) p = &p->template as<ex::Annotated>().this_;
  if (!p->is(Kind::Star)) return false;
  const auto& star = p->template as<ex::Star>();
  if (star.except)
    for (const auto& id : *star.except)
      if (fold_column_name(id.name, d) == folded) return false;
  if (star.replace) {
    for (const auto& alias : *star.replace) {
      if (fold_column_name(alias.alias.name, d) == folded) {
        if constexpr (kApply) {
          Expression replacement = Expression::make(Kind::Alias, ex::Alias(alias));
          *p = std::move(replacement);
        }
        return true;
      }
    }
  }
  if (star.rename) {
    for (const auto& [old_name, new_name] : *star.rename) {
      if (fold_column_name(new_name.name, d) == folded) {
        if constexpr (kApply) {
          ex::Column col;
          col.name.name = old_name.name;
          if (star.table) col.table = *star.table;
          ex::Alias alias;
          alias.this_ = Expression::make(Kind::Column, std::move(col));
          alias.alias = new_name;
          Expression replacement = Expression::make(Kind::Alias, std::move(alias));
          *p = std::move(replacement);
        }
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string fold_column_name(std::string_view name, DialectType dialect) {
  return quilm_sql::analysis::normalize_name(name, dialect, false, true);
}

std::optional<std::string> projection_output_name(const Expression& projection,
                                                  DialectType dialect) {
  const Expression& p = quilm_sql::analysis::skip_annotated(projection);
  switch (p.kind()) {
    case Kind::Identifier: return p.as<ex::Identifier>().name;
    case Kind::Column: return p.as<ex::Column>().name.name;
    case Kind::Alias: return p.as<ex::Alias>().alias.name;
    default: return quilm_sql::analysis::unaliased_item_name(p, dialect);
  }
}

namespace {

// Calls `star()` for each star projection of the query's block and `name(text)` for each name it
// is known to project, unfolded, in projection order (see ProjectionKnowledge).
template <class Star, class Name>
void visit_projection_knowledge(const Expression& query, DialectType dialect, Star&& star,
                                Name&& name) {
  const Expression& q = look_through(query);
  if (!q.is(Kind::Select)) return;
  for (const auto& projection : q.as<ex::Select>().expressions) {
    if (is_star_projection(projection)) {
      star();
      if (!projection.is(Kind::Star)) continue;
      const auto& s = projection.as<ex::Star>();
      if (s.replace)
        for (const auto& a : *s.replace) name(std::string_view(a.alias.name));
      if (s.rename)
        for (const auto& pair : *s.rename) name(std::string_view(pair.second.name));
      continue;
    }
    if (auto n = projection_output_name(projection, dialect)) name(std::string_view(*n));
  }
}

// Whether `name` folds to `folded`, a name folded already: ASCII names are compared letter by
// letter, as folding changes only their letters' case.
bool folds_to(std::string_view name, std::string_view folded, DialectType dialect) {
  if (name.size() != folded.size()) {
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return false;
    return fold_column_name(name, dialect) == folded;
  }
  const bool upper = dialect == DialectType::Snowflake;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) return fold_column_name(name, dialect) == folded;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (static_cast<char>(c) != folded[i]) return false;
  }
  return true;
}

}  // namespace

ProjectionKnowledge compute_projection_knowledge(const Expression& query, DialectType dialect) {
  ProjectionKnowledge k;
  visit_projection_knowledge(
      query, dialect, [&] { k.has_star = true; },
      [&](std::string_view name) { k.exposed_names.push_back(fold_column_name(name, dialect)); });
  return k;
}

// A block's knowledge is a function of the block's tree alone, computed from its select list as
// fast as a kept copy of the block would be compared with it.
ProjectionKnowledge ProjectionKnowledgeCache::lookup(const Expression& query) const {
  return compute_projection_knowledge(query, dialect);
}

ProjectionKnowledgeCache build_projection_knowledge_cache(const Expression& statement,
                                                          DialectType dialect) {
  ProjectionKnowledgeCache cache;
  cache.dialect = dialect;
  walk_blocks(statement, true, [&](const Expression& node) {
    if (node.is(Kind::Select) || is_set_operation(node))
      if (const auto* w = with_of(node))
        for (const auto& cte : w->ctes) cache.cte_names.insert(lower(cte.alias.name));
  });
  return cache;
}

bool contains_select_star(const Expression& statement) {
  bool found = false;
  walk_blocks(statement, true, [&](const Expression& node) {
    found = node.is(Kind::Select) && select_has_star(node.as<ex::Select>());
    return found;
  });
  return found;
}

bool contains_struct_spread(const Expression& statement) {
  bool found = false;
  walk_blocks(statement, true, [&](const Expression& node) {
    if (!node.is(Kind::Select)) return false;
    const auto& items = node.as<ex::Select>().expressions;
    found = std::any_of(items.begin(), items.end(), quilm_sql::lineage::is_struct_spread_item);
    return found;
  });
  return found;
}

// A star projection, a struct spread, or (DuckDB) an item choosing columns with COLUMNS(...),
// which is spelled out as a star's: one walk that stops at the first block holding one.
bool contains_star_to_spell(const Expression& statement) {
  bool found = false;
  walk_blocks(statement, true, [&](const Expression& node) {
    if (!node.is(Kind::Select)) return false;
    for (const auto& item : node.as<ex::Select>().expressions)
      if (is_star_projection(item) || quilm_sql::lineage::is_struct_spread_item(item) ||
          quilm_sql::analysis::holds_columns_call(item))
        return found = true;
    return false;
  });
  return found;
}

namespace {

// The checks below are asked of every node of every model's statement: a name is told to be "*"
// or "columns" by its length first, and the walk's stack made once per thread.
bool is_star_name(const std::string& name) { return name.size() == 1 && name[0] == '*'; }

bool is_columns_function(const Expression& e) {
  constexpr std::size_t kColumnsLength = std::string_view("columns").size();
  return e.as<ex::Function>().name.size() == kColumnsLength &&
         quilm_sql::analysis::is_columns_call(e);
}

// A node a star of the statement is written as: a star, PIVOT or UNPIVOT, a COLUMNS selector.
bool writes_a_star(const Expression& e) {
  switch (e.kind()) {
    case Kind::Star:
    case Kind::Pivot:
    case Kind::Unpivot:
    case Kind::Columns:
      return true;
    case Kind::Column:
      return is_star_name(e.as<ex::Column>().name.name);
    case Kind::Function:
      return is_columns_function(e);
    default:
      return false;
  }
}

std::vector<const Expression*>& walk_stack(const Expression& root) {
  thread_local std::vector<const Expression*> stack;
  stack.clear();
  stack.push_back(&root);
  return stack;
}

}  // namespace

bool holds_no_star(const Expression& statement) {
  // Any order of the nodes answers: they are taken as they come, not turned round first.
  std::vector<const Expression*>& stack = walk_stack(statement);
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    quilm_sql::walk::append_children(*e, stack);
    if (e->is(Kind::JoinedTable) || writes_a_star(*e)) return false;
  }
  return true;
}

StatementStars scan_stars(const Expression& statement, StatementReads* reads) {
  StatementStars out;
  std::vector<const Expression*>& stack = walk_stack(statement);
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    const ex::Opt<ex::With>* with = nullptr;
    switch (e->kind()) {
      case Kind::JoinedTable:
        out.no_star = false;
        out.joined_table = true;
        // Every answer is known: a star for holds_no_star, and no WITH without such a join.
        if (!reads) return out;
        break;
      case Kind::Table:
        if (reads) reads->tables.push_back(e);
        break;
      case Kind::Dot:
        if (is_star_name(e->as<ex::DotAccess>().field.name)) out.no_spread = false;
        break;
      case Kind::Select: with = &e->as<ex::Select>().with; break;
      case Kind::Union: with = &e->as<ex::Union>().with; break;
      case Kind::Intersect: with = &e->as<ex::Intersect>().with; break;
      case Kind::Except: with = &e->as<ex::Except>().with; break;
      default:
        if (out.no_star && writes_a_star(*e)) out.no_star = false;
        break;
    }
    if (with && *with) {
      out.with = true;
      if (reads) {
        for (const auto& cte : (*with)->ctes) reads->ctes.push_back(cte.alias.name);
        reads->repeated_cte =
            reads->repeated_cte || quilm_sql::analysis::repeated_cte_in(**with) != nullptr;
      }
    }
    // A CREATE TABLE's own WITH, beside its query's.
    if (reads && e->is(Kind::CreateTable))
      if (const auto& own = e->as<ex::CreateTable>().with_cte; own)
        reads->repeated_cte =
            reads->repeated_cte || quilm_sql::analysis::repeated_cte_in(*own) != nullptr;
    quilm_sql::walk::append_children(*e, stack);
  }
  return out;
}

bool with_and_no_joined_table(const Expression& statement) {
  bool with = false;
  std::vector<const Expression*> stack{&statement};
  stack.reserve(64);
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    switch (e->kind()) {
      case Kind::JoinedTable: return false;
      case Kind::Select: with = with || e->as<ex::Select>().with; break;
      case Kind::Union: with = with || e->as<ex::Union>().with; break;
      case Kind::Intersect: with = with || e->as<ex::Intersect>().with; break;
      case Kind::Except: with = with || e->as<ex::Except>().with; break;
      default: break;
    }
    quilm_sql::walk::append_children(*e, stack);
  }
  return with;
}

namespace {

template <class E>
bool rewrite_stars(E& statement, std::string_view column, DialectType dialect) {
  std::string folded = fold_column_name(column, dialect);
  bool changed = false;
  walk_blocks(statement, false, [&](E& node) {
    if (!node.is(Kind::Select)) return;
    for (auto& projection : node.template as<ex::Select>().expressions)
      changed = rewrite_star_projection(projection, folded, dialect) || changed;
  });
  return changed;
}

}  // namespace

namespace {

// A SELECT over exactly one FROM item (no join, no lateral view), whose star passes that item's
// columns.
bool reads_one_item(const ex::Select& s) {
  return s.from && s.from->expressions.size() == 1 && s.joins.empty() && s.lateral_views.empty();
}

// Replaces the block's first star by the columns of `names` that the block does not name
// itself; nothing when its star excepts one of them. True when something changed.
bool pass_star_as(ex::Select& s, const std::vector<std::string>& names, DialectType dialect) {
  std::vector<std::string> passed;
  for (const auto& n : names)
    if (!position_named(s, fold_column_name(n, dialect), dialect)) passed.push_back(n);
  if (passed.empty()) return false;
  const auto sources = quilm_sql::lineage::collect_select_sources(s);
  for (auto it = s.expressions.begin(); it != s.expressions.end(); ++it) {
    Expression* p = &*it;
    while (p->is(Kind::Annotated)) p = &p->as<ex::Annotated>().this_;
    // A star over a struct column passes the struct's fields, no column of the item.
    if (quilm_sql::lineage::is_struct_column_star(*p, sources)) continue;
    bool star = p->is(Kind::Star);
    if (star && p->as<ex::Star>().except)
      for (const auto& id : *p->as<ex::Star>().except)
        for (const auto& n : passed)
          if (fold_column_name(id.name, dialect) == fold_column_name(n, dialect)) return false;
    if (!star && !(p->is(Kind::Column) && p->as<ex::Column>().name.name == "*")) continue;
    std::vector<Expression> columns;
    for (const auto& n : passed) {
      ex::Column col;
      col.name.name = n;
      columns.push_back(Expression::make(Kind::Column, std::move(col)));
    }
    std::size_t at = static_cast<std::size_t>(it - s.expressions.begin());
    s.expressions.erase(it);
    s.expressions.insert(s.expressions.begin() + static_cast<std::ptrdiff_t>(at),
                         std::make_move_iterator(columns.begin()),
                         std::make_move_iterator(columns.end()));
    return true;
  }
  return false;
}

// The name a lineage node reads in its source block: the last part of its reference when that
// is qualified, else its own name's last part.
std::string read_name(const quilm_sql::lineage::LineageNode& node) {
  const std::string& ref = node.reference_node_name;
  if (std::size_t dot = ref.rfind('.'); dot != std::string::npos) return ref.substr(dot + 1);
  std::size_t dot = node.name.rfind('.');
  return dot == std::string::npos ? node.name : node.name.substr(dot + 1);
}

// Over several FROM items only a qualified star, the block's only one, tells which item a name
// comes from: it becomes the column of that item. True when something changed.
bool pass_qualified_star(ex::Select& s, std::string_view column, DialectType dialect) {
  std::string folded = fold_column_name(column, dialect);
  if (!s.from || !s.lateral_views.empty() || position_named(s, folded, dialect)) return false;
  Expression* only_star = nullptr;
  for (auto& projection : s.expressions) {
    Expression* p = &projection;
    while (p->is(Kind::Annotated)) p = &p->as<ex::Annotated>().this_;
    bool star = p->is(Kind::Star);
    if (!star && !(p->is(Kind::Column) && p->as<ex::Column>().name.name == "*")) continue;
    if (only_star) return false;
    only_star = p;
  }
  if (!only_star ||
      quilm_sql::lineage::is_struct_column_star(
          *only_star, quilm_sql::lineage::collect_select_sources(s)))
    return false;
  ex::Column col;
  col.name.name = std::string(column);
  if (only_star->is(Kind::Star)) {
    const auto& star = only_star->as<ex::Star>();
    if (star.except)
      for (const auto& id : *star.except)
        if (fold_column_name(id.name, dialect) == folded) return false;
    if (star.table) col.table = *star.table;
  } else {
    col.table = only_star->as<ex::Column>().table;
  }
  if (!col.table) return false;
  *only_star = Expression::make(Kind::Column, std::move(col));
  return true;
}

}  // namespace

namespace {

// The SELECT branches of a set operation in their order, left first, through parentheses and
// nested set operations.
template <class E>
std::vector<E*> set_operation_selects(E& set_operation) {
  std::vector<E*> out;
  std::vector<E*> stack{&set_operation};
  while (!stack.empty()) {
    E* cur = stack.back();
    stack.pop_back();
    while (E* inner = wrapped(*cur, false)) cur = inner;
    if (is_set_operation(*cur)) {
      auto [l, r] = branches(*cur);
      stack.push_back(r);
      stack.push_back(l);
    } else if (cur->is(Kind::Select)) {
      out.push_back(cur);
    }
  }
  return out;
}

// The star branches of the set operations in which another branch names its columns itself:
// their columns line up with that branch's by position, which a star passed as the one column
// asked for would shift.
std::set<const Expression*> positional_star_branches(const Expression& statement) {
  std::set<const Expression*> out;
  walk_blocks(statement, true, [&](const Expression& node) {
    if (!is_set_operation(node)) return;
    std::vector<const Expression*> selects = set_operation_selects(node);
    bool explicit_branch = std::any_of(selects.begin(), selects.end(), [](const Expression* s) {
      return !select_has_star(s->as<ex::Select>());
    });
    if (!explicit_branch) return;
    for (const Expression* s : selects)
      if (select_has_star(s->as<ex::Select>())) out.insert(s);
  });
  return out;
}

// The blocks inside the FROM items that a bare star reads beside other items: a name that no
// item is known to hold may be any of theirs, and a star passed as that name would make the one
// item seem to hold it.
std::set<const Expression*> blocks_beside_other_items(const Expression& statement) {
  std::map<std::string, std::vector<const Expression*>> ctes;
  walk_blocks(statement, true, [&](const Expression& node) {
    if (const auto* w = with_of(node))
      for (const auto& cte : w->ctes) ctes[lower(cte.alias.name)].push_back(&cte.this_);
  });
  std::set<const Expression*> out;
  auto enclose = [&](const Expression& item) {
    walk_blocks(item, true, [&](const Expression& node) {
      if (node.is(Kind::Select)) out.insert(&node);
    });
  };
  walk_blocks(statement, true, [&](const Expression& node) {
    if (!node.is(Kind::Select)) return;
    const auto& s = node.as<ex::Select>();
    if (std::none_of(s.expressions.begin(), s.expressions.end(), [](const Expression& p) {
          const Expression& star = quilm_sql::analysis::skip_annotated(p);
          return star.is(Kind::Star) && !star.as<ex::Star>().table;
        }))
      return;
    std::vector<const Expression*> items;
    if (s.from)
      for (const auto& item : s.from->expressions) items.push_back(&item);
    for (const auto& j : s.joins)
      if (!quilm_sql::lineage::joins_no_relation(j.kind)) items.push_back(&j.this_);
    if (items.size() + s.lateral_views.size() < 2) return;
    for (const Expression* item : items) {
      const Expression& bare = quilm_sql::analysis::skip_parens(*item);
      if (bare.is(Kind::Table)) {
        const auto& table = bare.as<ex::TableRef>();
        if (table.schema || table.catalog) continue;
        if (auto found = ctes.find(lower(table.name.name)); found != ctes.end())
          for (const Expression* body : found->second) enclose(*body);
        continue;
      }
      enclose(bare);
    }
  });
  return out;
}

// DuckDB: the blocks whose star must not be taken to pass `column`. A block whose star stands
// beside an item of that name would then name the item `column_1` (the star's column keeps the
// name): the item is what the column was found as, so nothing under that star, through the
// derived tables and the CTEs it reads, passes the column.
std::set<const Expression*> blocks_under_named_stars(Expression& statement, std::string_view column,
                                                     DialectType dialect) {
  std::set<const Expression*> out;
  if (dialect != DialectType::DuckDB) return out;
  const std::string folded = fold_column_name(column, dialect);
  std::map<std::string, Expression*> ctes;
  walk_blocks(statement, true, [&](Expression& node) {
    if (auto* w = with_of(node))
      for (auto& cte : w->ctes) ctes.emplace(lower(cte.alias.name), &cte.this_);
  });
  std::vector<Expression*> roots;
  walk_blocks(statement, true, [&](Expression& node) {
    if (!node.is(Kind::Select)) return;
    auto& s = node.as<ex::Select>();
    if (!select_has_star(s) || !position_named(s, folded, dialect) || !s.from) return;
    for (auto& item : s.from->expressions) roots.push_back(&item);
    for (auto& join : s.joins) roots.push_back(&join.this_);
  });
  while (!roots.empty()) {
    Expression* root = roots.back();
    roots.pop_back();
    walk_blocks(*root, true, [&](Expression& node) {
      if (!out.insert(&node).second) return;
      const Expression& bare = look_through(node);
      if (!bare.is(Kind::Table) || bare.as<ex::TableRef>().schema) return;
      auto cte = ctes.find(lower(bare.as<ex::TableRef>().name.name));
      if (cte != ctes.end() && !out.count(cte->second)) roots.push_back(cte->second);
    });
  }
  return out;
}

}  // namespace

bool pass_single_item_stars(Expression& statement, std::string_view column, DialectType dialect) {
  const std::vector<std::string> names{std::string(column)};
  std::set<const Expression*> kept = positional_star_branches(statement);
  kept.merge(blocks_beside_other_items(statement));
  kept.merge(blocks_under_named_stars(statement, column, dialect));
  bool changed = false;
  walk_blocks(statement, true, [&](Expression& node) {
    if (!node.is(Kind::Select) || kept.count(&node)) return;
    auto& s = node.as<ex::Select>();
    if (reads_one_item(s))
      changed = pass_star_as(s, names, dialect) || changed;
    else
      changed = pass_qualified_star(s, column, dialect) || changed;
  });
  return changed;
}

bool pass_single_item_stars_as_read(Expression& statement,
                                    const quilm_sql::lineage::LineageNode& tree,
                                    DialectType dialect) {
  // The names read through star blocks, by the one FROM item of the block. The tree's blocks
  // are the engine's copies, whose columns may have been qualified; their FROM items are not.
  std::vector<std::pair<const Expression*, std::vector<std::string>>> reads;
  std::vector<const quilm_sql::lineage::LineageNode*> stack{&tree};
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->downstream) stack.push_back(&child);
    const Expression& block = look_through(node->source);
    if (!block.is(Kind::Select)) continue;
    const auto& s = block.as<ex::Select>();
    if (!reads_one_item(s) || !select_has_star(s)) continue;
    const Expression* item = &s.from->expressions.front();
    auto known = std::find_if(reads.begin(), reads.end(),
                              [&](const auto& r) { return *r.first == *item; });
    if (known == reads.end()) known = reads.insert(reads.end(), {item, {}});
    std::string name = read_name(*node);
    std::string folded = fold_column_name(name, dialect);
    if (std::none_of(known->second.begin(), known->second.end(), [&](const std::string& n) {
          return fold_column_name(n, dialect) == folded;
        }))
      known->second.push_back(std::move(name));
  }
  for (auto& [item, names] : reads)
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return fold_column_name(a, dialect) < fold_column_name(b, dialect);
    });
  const std::set<const Expression*> positional = positional_star_branches(statement);
  bool changed = false;
  walk_blocks(statement, true, [&](Expression& node) {
    if (!node.is(Kind::Select) || !reads_one_item(node.as<ex::Select>()) ||
        positional.count(&node))
      return;
    auto& s = node.as<ex::Select>();
    const Expression& item = s.from->expressions.front();
    for (const auto& [read_item, names] : reads)
      if (*read_item == item) {
        changed = pass_star_as(s, names, dialect) || changed;
        break;
      }
  });
  return changed;
}

namespace {

// The query a chain of plain star wrappers passes on unchanged, in their order: `select * from
// (<query>) as q`, or `with c as (<query>) select * from c` with no other CTE. A wrapper that
// renames, leaves out, joins or has other CTEs in scope of the query inside is no plain pass,
// and the walk stops at it. Walked as a loop: the nesting is the query's.
template <class E>
E& under_star_wrappers(E& statement) {
  E* cur = &statement;
  for (;;) {
    while (E* inner = wrapped(*cur, false)) cur = inner;
    if (!cur->is(Kind::Select)) return *cur;
    auto& s = cur->template as<ex::Select>();
    if (!reads_one_item(s) || s.expressions.size() != 1 || !is_star_projection(s.expressions[0]))
      return *cur;
    const Expression& star = quilm_sql::analysis::skip_annotated(s.expressions[0]);
    if (star.is(Kind::Star)) {
      const auto& st = star.as<ex::Star>();
      if (st.except || st.replace || st.rename) return *cur;
    }
    E* item = &s.from->expressions.front();
    while (item->is(Kind::Paren)) item = &item->template as<ex::Paren>().this_;
    if (!s.with && item->is(Kind::Subquery)) {
      auto& sq = item->template as<ex::Subquery>();
      if (!sq.column_aliases.empty()) return *cur;
      cur = &sq.this_;
      continue;
    }
    if (!s.with || s.with->recursive || s.with->ctes.size() != 1 || !item->is(Kind::Table))
      return *cur;
    const auto& table = item->template as<ex::TableRef>();
    auto& cte = s.with->ctes.front();
    if (table.schema || table.catalog || !cte.columns.empty() ||
        lower(table.name.name) != lower(cte.alias.name))
      return *cur;
    cur = &cte.this_;
  }
}

}  // namespace

bool spell_out_first_branch_star(Expression& statement, const std::vector<std::string>& outputs,
                                 const quilm_sql::analysis::Schema* schema, DialectType dialect) {
  Expression* top = &under_star_wrappers(statement);
  if (!is_set_operation(*top) || outputs.empty()) return false;
  std::vector<Expression*> selects = set_operation_selects(*top);
  if (selects.empty()) return false;
  std::optional<std::size_t> width;
  for (const Expression* branch : selects)
    if (!select_has_star(branch->as<ex::Select>())) {
      width = branch->as<ex::Select>().expressions.size();
      break;
    }
  if (!width || *width != outputs.size()) return false;
  auto& first = selects.front()->as<ex::Select>();
  std::optional<std::size_t> star_at;
  for (std::size_t i = 0; i < first.expressions.size(); ++i) {
    if (!is_star_projection(first.expressions[i])) continue;
    if (star_at) return false;
    star_at = i;
  }
  if (!star_at) return false;
  const std::size_t before = *star_at;
  const std::size_t after = first.expressions.size() - *star_at - 1;
  if (before + after > outputs.size()) return false;
  // The branch's own items stand where the YAML names them, or its order is not the output's.
  for (std::size_t i = 0; i < first.expressions.size(); ++i) {
    if (i == *star_at) continue;
    std::size_t at = i < before ? i : outputs.size() - (first.expressions.size() - i);
    auto name = projection_output_name(first.expressions[i], dialect);
    if (!name || fold_column_name(*name, dialect) != fold_column_name(outputs[at], dialect))
      return false;
  }
  const Expression& star = quilm_sql::analysis::skip_annotated(first.expressions[*star_at]);
  std::optional<ex::Identifier> qualifier;
  if (star.is(Kind::Star)) {
    const auto& st = star.as<ex::Star>();
    if (st.except || st.replace || st.rename) return false;
    if (st.table) qualifier = *st.table;
  } else if (star.as<ex::Column>().table) {
    qualifier = *star.as<ex::Column>().table;
  }
  if (!qualifier && !reads_one_item(first)) return false;
  // A relation the schema lists stands for its own columns, which the trace spells out.
  if (schema && first.from)
    for (const Expression* item : [&] {
           std::vector<const Expression*> items;
           for (const auto& f : first.from->expressions) items.push_back(&f);
           for (const auto& j : first.joins) items.push_back(&j.this_);
           return items;
         }()) {
      const Expression& bare = look_through(*item);
      if (!bare.is(Kind::Table)) continue;
      const auto& table = bare.as<ex::TableRef>();
      std::string name = table.alias ? table.alias->name : table.name.name;
      if (qualifier && lower(qualifier->name) != lower(name) &&
          lower(qualifier->name) != lower(table.name.name))
        continue;
      auto listed = schema->column_names(table_path(table));
      if (listed.ok() && !listed->empty()) return false;
    }
  std::vector<Expression> columns;
  for (std::size_t i = before; i < outputs.size() - after; ++i) {
    ex::Column col;
    col.name.name = outputs[i];
    if (qualifier) col.table = *qualifier;
    columns.push_back(Expression::make(Kind::Column, std::move(col)));
  }
  auto at = first.expressions.begin() + static_cast<std::ptrdiff_t>(*star_at);
  at = first.expressions.erase(at);
  first.expressions.insert(at, std::make_move_iterator(columns.begin()),
                           std::make_move_iterator(columns.end()));
  return true;
}

bool rewrite_star_for_column(Expression& statement, std::string_view column, DialectType dialect) {
  return rewrite_stars(statement, column, dialect);
}

bool star_rewrite_applies(const Expression& statement, std::string_view column,
                          DialectType dialect) {
  return rewrite_stars(statement, column, dialect);
}

std::size_t set_operation_branch_count(const Expression& source) {
  const Expression& query = look_through(source);
  return is_set_operation(query) ? set_operation_selects(query).size() : 0;
}

bool hides_column_behind_star(const ProjectionKnowledgeCache& cache, const Expression& node_source,
                              std::string_view part, bool unresolved_kind) {
  const DialectType d = cache.dialect;
  const Expression& source = look_through(node_source);
  if (is_set_operation(source)) {
    std::string folded = fold_column_name(part, d);
    std::optional<std::size_t> pos;
    if (const Expression* left = leftmost_select(source))
      pos = position_named(left->as<ex::Select>(), folded, d);
    if (!pos) pos = generated_position(part);
    return pos && !names_column_explicitly(source, folded, d) &&
           star_reads_table_at_position(cache, source, *pos);
  }
  // The block's knowledge (cache.lookup), asked only whether it has a star and exposes the name.
  // Most blocks a trace passes have no star: that is told before any name is folded.
  if (!unresolved_kind || !source.is(Kind::Select) || !select_has_star(source.as<ex::Select>()))
    return false;
  const std::string folded = fold_column_name(part, d);
  bool exposed = false;
  visit_projection_knowledge(
      node_source, d, [] {},
      [&](std::string_view name) { exposed = exposed || folds_to(name, folded, d); });
  if (exposed) return false;
  // A name a star over a struct column passes is a field of that column, which the trace read.
  if (source.is(Kind::Select) &&
      quilm_sql::lineage::spreads_one_struct_column(source.as<ex::Select>()))
    return false;
  // A bare star over several FROM items passes a column from the one item known to hold it, or,
  // when no item known holds it, from the one item of unknown columns: the trace followed it
  // there, as it does inside a CTE.
  return !(source.is(Kind::Select) &&
           quilm_sql::lineage::bare_star_item(source.as<ex::Select>(), part, d));
}

NodeSourceShape node_source_shape(const Expression& node_source, bool unresolved_kind) {
  const Expression& source = look_through(node_source);
  if (is_set_operation(source)) return {set_operation_selects(source).size(), true};
  return {0, unresolved_kind && source.is(Kind::Select) &&
                 select_has_star(source.as<ex::Select>())};
}

bool lines_up_by_position(const Expression& statement) {
  return is_set_operation(under_star_wrappers(statement));
}

std::optional<std::vector<std::pair<const Expression*, std::string>>> positional_candidates(
    const Expression& statement, std::string_view column, DialectType dialect,
    bool* star_branch) {
  const Expression& top = under_star_wrappers(statement);
  if (!is_set_operation(top)) return std::nullopt;
  std::string folded = fold_column_name(column, dialect);
  std::vector<const Expression*> selects;
  std::vector<const Expression*> stack{&top};
  while (!stack.empty()) {
    const Expression& node = look_through(*stack.back());
    stack.pop_back();
    if (is_set_operation(node)) {
      if (with_of(node)) return std::nullopt;
      auto [l, r] = branches(node);
      stack.push_back(r);
      stack.push_back(l);
    } else if (node.is(Kind::Select)) {
      selects.push_back(&node);
    } else {
      return std::nullopt;
    }
  }
  std::optional<std::size_t> position;
  for (const Expression* s : selects) {
    const auto& exprs = s->as<ex::Select>().expressions;
    for (std::size_t i = 0; i < exprs.size(); ++i) {
      auto name = projection_output_name(exprs[i], dialect);
      if (!name || fold_column_name(*name, dialect) != folded) continue;
      if (position && *position != i) return std::nullopt;
      position = i;
    }
  }
  if (!position) return std::nullopt;
  std::vector<std::pair<const Expression*, std::string>> out;
  for (const Expression* s : selects) {
    const auto& exprs = s->as<ex::Select>().expressions;
    // A star at or before the position shifts the columns after it by a number nothing tells:
    // the branches that name their columns say where the column stands, and the star passes
    // it under its own name.
    bool star_before = false;
    for (std::size_t i = 0; i <= *position && i < exprs.size(); ++i)
      star_before = star_before || is_star_projection(exprs[i]);
    if (star_before) {
      if (star_branch) *star_branch = true;
      out.emplace_back(s, std::string(column));
      continue;
    }
    if (*position >= exprs.size()) continue;
    if (auto name = projection_output_name(exprs[*position], dialect))
      out.emplace_back(s, *name);
  }
  return out;
}

}  // namespace tovek_core::column_lineage
