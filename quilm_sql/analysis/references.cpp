// The passes around qualification that rename and replace: CTE column lists, alias references,
// output names and GROUP BY positions.
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/transform/transform.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using transform::TransformResult;

namespace {

// The position a GROUP BY literal stands for: digits only, after at most one leading "+", and
// the value fits in 64 unsigned bits.
std::optional<std::uint64_t> position_of(const Expression& e) {
  if (!e.is(Kind::Literal)) return std::nullopt;
  const auto* number = e.as<qe::Literal>().get_if<qe::Literal_Number>();
  if (number == nullptr) return std::nullopt;
  std::string_view text = number->_0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void apply_source_column_aliases(qe::With& with) {
  for (auto& cte : with.ctes) {
    if (cte.columns.empty() || !cte.this_.is(Kind::Select)) continue;
    auto& items = cte.this_.as<qe::Select>().expressions;
    for (std::size_t i = 0; i < items.size() && i < cte.columns.size(); ++i) {
      const qe::Identifier& name = cte.columns[i];
      if (items[i].is(Kind::Alias)) {
        items[i].as<qe::Alias>().alias = name;
      } else {
        items[i] = aliased(std::move(items[i]), name.name);
      }
    }
  }
}

namespace {

// Calls `on_read(node, target)` for each read of `alias_map`'s aliases below `expression`: its
// unqualified columns that read no lambda's parameter and name an alias. Columns are leaves, so
// `on_read` may replace the node in its place.
template <typename OnRead>
void for_each_alias_read(Expression& expression, const AliasMap& alias_map,
                         OnRead&& on_read) {
  if (alias_map.empty()) return;
  // A column alone or aliased (most items) is the whole walk: nothing around it binds a name.
  Expression* bare = &expression;
  if (bare->is(Kind::Alias) && bare->as<qe::Alias>().column_types.empty())
    bare = &bare->as<qe::Alias>().this_;
  if (bare->is(Kind::Column)) {
    const auto& column = bare->as<qe::Column>();
    if (column.table) return;
    if (const AliasTarget* target = alias_map.find(column.name.name)) on_read(*bare, *target);
    return;
  }
  // The columns that name an alias, in walk order. Most expressions name none and bind no
  // lambda parameter: the walk that tells the parameters is made only when both are met.
  std::vector<std::pair<Expression*, const AliasTarget*>> named;
  bool binds = false;
  // The walk's stack is the thread's, kept from its last call: a select list is read an item
  // at a time. It is given back before any read is handed on.
  thread_local std::vector<Expression*> spare_stack;
  std::vector<Expression*> stack = std::move(spare_stack);
  stack.clear();
  stack.push_back(&expression);
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (!e->is(Kind::Column)) {
      // The children of the shapes most expressions are made of (neither binds a name) are
      // taken without a listing of the node's places.
      Expression* few[2];
      if (const std::size_t n = common_children(*e, few)) {
        for (std::size_t i = 0; i < n; ++i) stack.push_back(few[i]);
        continue;
      }
      binds = binds || e->is(Kind::Lambda) || e->is(Kind::Comprehension);
      walk::append_child_places(*e, stack);
      continue;
    }
    const auto& column = e->as<qe::Column>();
    if (column.table) continue;
    if (const AliasTarget* target = alias_map.find(column.name.name)) named.emplace_back(e, target);
  }
  spare_stack = std::move(stack);
  if (named.empty()) return;
  std::optional<LambdaParameterColumns> parameters;
  if (binds) parameters.emplace(expression);
  for (const auto& read : named) {
    Expression& e = *read.first;
    if (parameters && parameters->contains(e.as<qe::Column>())) continue;
    on_read(e, *read.second);
  }
}

}  // namespace

void replace_alias_references(Expression& expression, const AliasMap& alias_map,
                              bool in_group_by) {
  for_each_alias_read(expression, alias_map, [&](Expression& e, const AliasTarget& target) {
    if (target.after_from_columns != nullptr &&
        target.after_from_columns->source_lists_column(e.as<qe::Column>().name.name))
      return;
    if (in_group_by && target.expression->is(Kind::Literal)) {
      e = Expression::number(static_cast<std::int64_t>(target.position));
      return;
    }
    qe::Paren paren;
    paren.this_ = *target.expression;
    e = Expression::make(Kind::Paren, std::move(paren));
  });
}

namespace {


// The reads of `alias_map`'s aliases below `expression`, found as replace_alias_references
// finds them.
void find_alias_reads(Expression& expression, const AliasMap& alias_map,
                      bool in_group_by, std::vector<GlobalAliasReads::Read>& out) {
  for_each_alias_read(expression, alias_map, [&](Expression& e, const AliasTarget& target) {
    out.push_back({&e, target.position - 1, in_group_by && target.expression->is(Kind::Literal)});
  });
}

// The names a spelled-out expression reads that no lambda of its own binds: of the columns
// (the root of a qualified one) and, where it reads an alias, of the alias's expression.
// A read inside a lambda that binds one of those names makes the reads context-bound.
class FreeNames {
 public:
  // `free_of` holds the names of every item read below `expression`.
  void collect(const Expression& expression,
               const std::unordered_map<const Expression*, std::size_t>& read_at,
               const std::vector<GlobalAliasReads::Read>& reads,
               const std::vector<FreeNames>& free_of, bool& context_free) {
    struct Frame {
      const Expression* binder;
      std::size_t outer;
    };
    // The walk's lists are the thread's, kept from its last call: an item's names are collected
    // item by item, and new lists would cost allocations for each.
    thread_local std::vector<Frame> frames;
    thread_local std::vector<std::pair<const Expression*, std::size_t>> pending;
    thread_local std::vector<const Expression*> children;
    thread_local EnclosingLambdas around;
    frames.assign(1, {nullptr, 0});
    pending.assign(1, {&expression, 0});
    while (!pending.empty() && context_free) {
      auto [node, frame] = pending.back();
      pending.pop_back();
      if (node->is(Kind::Comprehension)) {
        context_free = false;
        return;
      }
      if (node->is(Kind::Column)) {
        around.clear();
        for (std::size_t f = frame; f != 0; f = frames[f].outer) around.push_back(frames[f].binder);
        if (auto it = read_at.find(node); it != read_at.end()) {
          const GlobalAliasReads::Read& read = reads[it->second];
          if (read.position) continue;
          for (const auto* names : {&free_of[read.target].quoted_, &free_of[read.target].unquoted_})
            for (const auto& [text, name] : *names) {
              if (!around.empty() && binds_lambda_name(around, *name)) {
                context_free = false;
                return;
              }
              add(*name);
            }
          continue;
        }
        const auto& column = node->as<qe::Column>();
        if (!around.empty() && reads_lambda_parameter(column, around)) continue;
        add(column.table ? *column.table : column.name);
        continue;
      }
      std::size_t inner = frame;
      if (node->is(Kind::Lambda)) {
        frames.push_back({node, frame});
        inner = frames.size() - 1;
      }
      const Expression* few[2];
      if (const std::size_t n = common_children(*node, few)) {
        for (std::size_t i = 0; i < n; ++i) pending.emplace_back(few[i], inner);
        continue;
      }
      children.clear();
      walk::append_children(*node, children);
      for (const Expression* c : children) pending.emplace_back(c, inner);
    }
  }

 private:
  // Each name once, quoted or not: a name as the columns of the select list write it, which the
  // plan does not change while it is made.
  // Most items read a few names, which a scan of a short list finds sooner than a hash table is
  // made for them.
  void add(const qe::Identifier& name) {
    auto& names = name.quoted ? quoted_ : unquoted_;
    if (!names.contains(name.name)) names.insert_or_assign(std::string_view(name.name), &name);
  }
  OrderedMap<const qe::Identifier*, std::string_view> quoted_;
  OrderedMap<const qe::Identifier*, std::string_view> unquoted_;
};

}  // namespace

// ClickHouse reads an alias of the select list wherever the query names it, before its item or
// after, and the alias shadows a column of its name. Each aliased item is spelled out with the
// aliases it names replaced by their own spelled-out expressions: inside its own expression, and
// along a cycle of aliases (which ClickHouse rejects), the name is the column's. The clauses
// after the list read the spelled-out items.
GlobalAliasReads plan_global_alias_reads(qe::Select& select) {
  GlobalAliasReads plan;
  auto& items = select.expressions;
  for (Expression& item : items)
    plan.expressions.push_back(item.is(Kind::Alias) ? &item.as<qe::Alias>().this_ : &item);
  OrderedMap<std::size_t, std::string_view> first;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k].is(Kind::Alias) && !first.find(items[k].as<qe::Alias>().alias.name))
      first.insert_or_assign(items[k].as<qe::Alias>().alias.name, k);
  enum : char { kUnseen, kOnPath, kDone };
  std::vector<char> state(items.size(), kUnseen);
  struct Frame {
    std::size_t k;
    // The unqualified columns it reads that may name an item, in the order met, with the item
    // each names.
    std::vector<std::pair<const Expression*, std::size_t>> named;
    // Whether a lambda or a comprehension stands in it: a column may then be a parameter.
    bool binds = false;
    std::size_t next = 0;
  };
  // Each item's nodes in pre-order, the first child first; a leaf that is no column reads no
  // name and binds none, and is not taken.
  std::vector<const Expression*> walk_stack;
  std::vector<const Expression*> walk_children;
  auto taken = [](const Expression& e) {
    return e.is(Kind::Column) ||
           walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(e.kind())];
  };
  auto frame_of = [&](std::size_t k) {
    Frame f{k, {}, false, 0};
    walk_stack.assign(1, plan.expressions[k]);
    while (!walk_stack.empty()) {
      const Expression* n = walk_stack.back();
      walk_stack.pop_back();
      if (!n->is(Kind::Column)) {
        f.binds = f.binds || n->is(Kind::Lambda) || n->is(Kind::Comprehension);
        const Expression* few[2];
        if (std::size_t c = common_children(*n, few)) {
          while (c-- > 0)
            if (taken(*few[c])) walk_stack.push_back(few[c]);
          continue;
        }
        walk_children.clear();
        walk::append_children(*n, walk_children);
        for (auto c = walk_children.rbegin(); c != walk_children.rend(); ++c)
          if (taken(**c)) walk_stack.push_back(*c);
        continue;
      }
      if (n->as<qe::Column>().table) continue;
      if (const std::size_t* j = first.find(n->as<qe::Column>().name.name); j && *j != k)
        f.named.emplace_back(n, *j);
    }
    return f;
  };
  for (std::size_t root = 0; root < items.size(); ++root) {
    if (state[root] != kUnseen) continue;
    std::vector<Frame> stack;
    state[root] = kOnPath;
    stack.push_back(frame_of(root));
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.named.size()) {
        std::size_t j = f.named[f.next++].second;
        if (state[j] == kOnPath) plan.cyclic = true;
        if (state[j] != kUnseen) continue;
        state[j] = kOnPath;
        stack.push_back(frame_of(j));
        continue;
      }
      // The columns that name an item spelled out before this one, a lambda's parameter aside.
      std::vector<GlobalAliasReads::Read> reads;
      std::optional<LambdaParameterColumns> parameters;
      for (const auto& [place, j] : f.named) {
        if (state[j] != kDone) continue;
        if (f.binds && !parameters) parameters.emplace(*plan.expressions[f.k]);
        if (parameters && parameters->contains(place->as<qe::Column>())) continue;
        // The place is a column of the select list, which the plan may change.
        reads.push_back({const_cast<Expression*>(place), j, false});
      }
      plan.items.emplace_back(f.k, std::move(reads));
      state[f.k] = kDone;
      stack.pop_back();
    }
  }
  AliasMap all;
  for (const auto& [name, k] : first) all.insert_or_assign(name, AliasTarget{plan.expressions[k], k + 1});
  if (select.where_clause) find_alias_reads(select.where_clause->this_, all, false, plan.clauses);
  if (select.group_by)
    for (auto& item : select.group_by->expressions) find_alias_reads(item, all, true, plan.clauses);
  if (select.having) find_alias_reads(select.having->this_, all, false, plan.clauses);
  if (select.qualify) find_alias_reads(select.qualify->this_, all, false, plan.clauses);
  if (select.order_by)
    for (auto& item : select.order_by->expressions)
      find_alias_reads(item.this_, all, false, plan.clauses);

  bool any = !plan.clauses.empty();
  for (const auto& [k, reads] : plan.items) any |= !reads.empty();
  if (!any) return plan;
  // Whether each read means, copied, what the item means where it is written: no lambda
  // around a read binds a name the item reads.
  std::vector<GlobalAliasReads::Read> all_reads;
  std::unordered_map<const Expression*, std::size_t> read_at;
  for (const auto& [k, reads] : plan.items)
    for (const auto& read : reads) {
      read_at.emplace(read.place, all_reads.size());
      all_reads.push_back(read);
    }
  for (const auto& read : plan.clauses) {
    read_at.emplace(read.place, all_reads.size());
    all_reads.push_back(read);
  }
  std::vector<FreeNames> free_of(items.size());
  plan.context_free = true;
  for (const auto& [k, reads] : plan.items) {
    free_of[k].collect(*plan.expressions[k], read_at, all_reads, free_of, plan.context_free);
    if (!plan.context_free) return plan;
  }
  auto clause = [&](const Expression& e) {
    FreeNames ignored;
    if (plan.context_free) ignored.collect(e, read_at, all_reads, free_of, plan.context_free);
  };
  if (select.where_clause) clause(select.where_clause->this_);
  if (select.group_by)
    for (const auto& item : select.group_by->expressions) clause(item);
  if (select.having) clause(select.having->this_);
  if (select.qualify) clause(select.qualify->this_);
  if (select.order_by)
    for (const auto& item : select.order_by->expressions) clause(item.this_);
  if (!plan.context_free) return plan;
  for (const auto& read : all_reads)
    plan.read_at.emplace(read.place, read.position ? nullptr : plan.expressions[read.target]);
  return plan;
}

void apply_global_alias_reads(const GlobalAliasReads& plan,
                              const std::unordered_set<const Expression*>* left) {
  auto put = [&](const GlobalAliasReads::Read& read) {
    if (left != nullptr && left->count(read.place)) return;
    if (read.position) {
      *read.place = Expression::number(static_cast<std::int64_t>(read.target + 1));
      return;
    }
    qe::Paren paren;
    paren.this_ = *plan.expressions[read.target];
    *read.place = Expression::make(Kind::Paren, std::move(paren));
  };
  // Each item after the items it reads, so that a copy is of a spelled-out item.
  for (const auto& [k, reads] : plan.items)
    for (const auto& read : reads) put(read);
  for (const auto& read : plan.clauses) put(read);
}

namespace {

// The calls whose value a field read of the item looks through (value-passing and
// struct-building calls): a read below one of them is seen where the item's own shape is read.
constexpr std::string_view kShapeCalls[] = {
    "any_value", "array_agg", "arg_max", "arg_min", "collect_list", "collect_set", "first",
    "first_value", "last", "last_value", "list", "max_by", "min_by", "struct", "named_struct",
    "struct_pack",
};

bool is_shape_call(const std::string& name) {
  for (std::string_view call : kShapeCalls)
    if (ascii_iequals(name, call)) return true;
  return false;
}

// A node below which nothing is read for the shape of the item around it (its kind, a field it
// reads or builds, a struct it passes on): only the columns below it are read, and the lineage
// trace reads an alias named there as the columns of the alias's item.
bool hides_shape(const Expression& e) {
  switch (e.kind()) {
    case Kind::Lambda: case Kind::Anonymous: case Kind::AnonymousAggFunc:
      return true;
    case Kind::Function: return !is_shape_call(e.as<qe::Function>().name);
    case Kind::AggregateFunction: return !is_shape_call(e.as<qe::AggregateFunction>().name);
    default: return false;
  }
}

bool is_query_node(const Expression& e) {
  return is_query_or_subquery(e) || e.is(Kind::Values);
}

}  // namespace

std::unordered_set<const Expression*> alias_reads_left_in_place(const GlobalAliasReads& plan,
                                                                const qe::Select& select) {
  std::unordered_set<const Expression*> left;
  if (!plan.context_free || plan.cyclic || plan.read_at.empty()) return left;
  const auto& items = select.expressions;
  // The trace tells an alias by its name alone, in ASCII case: the names must be told apart so.
  std::vector<const std::string*> aliases;
  for (const Expression& item : items) {
    const Expression& bare = skip_annotated(item);
    if (!bare.is(Kind::Alias)) continue;
    const std::string& name = bare.as<qe::Alias>().alias.name;
    if (!base::is_ascii(name)) return left;
    for (const std::string* other : aliases)
      if (ascii_iequals(*other, name)) return left;
    aliases.push_back(&name);
  }
  auto names_alias = [&](const std::string& name) {
    for (const std::string* a : aliases)
      if (ascii_iequals(*a, name)) return true;
    return false;
  };
  const std::size_t n = plan.expressions.size();
  // The items a clause reads, and those they read: spelled out whole, as the clauses read them.
  std::vector<char> whole(n, 0);
  for (const auto& read : plan.clauses)
    if (!read.position) whole[read.target] = 1;
  for (auto it = plan.items.rbegin(); it != plan.items.rend(); ++it)
    if (whole[it->first])
      for (const auto& read : it->second) whole[read.target] = 1;
  // Of each item spelled out: whether it reads a column or a star (a value that reads none is
  // one the query makes itself), and whether it holds a query (which has a scope of its own).
  std::vector<char> reads_column(n, 0);
  std::vector<char> holds_query(n, 0);
  std::unordered_map<const Expression*, std::size_t> target_of;
  std::vector<std::pair<const Expression*, bool>> pending;
  std::vector<const Expression*> children;
  for (const auto& [k, reads] : plan.items) {
    target_of.clear();
    for (const auto& read : reads) target_of.emplace(read.place, read.target);
    pending.assign(1, {plan.expressions[k], false});
    // A column of an alias's name that is no read (inside its own item, a lambda's parameter
    // aside) is one the trace would read as the alias from another item than its own.
    bool names_an_alias = false;
    while (!pending.empty()) {
      auto [e, hidden] = pending.back();
      pending.pop_back();
      // Most items read no other item: their nodes are not looked up.
      if (auto it = target_of.empty() ? target_of.end() : target_of.find(e);
          it != target_of.end()) {
        const std::size_t t = it->second;
        reads_column[k] |= reads_column[t];
        holds_query[k] |= holds_query[t];
        if (hidden && !whole[k] && reads_column[t] && !holds_query[t]) left.insert(e);
        continue;
      }
      if (e->is(Kind::Column) || e->is(Kind::Star)) reads_column[k] = 1;
      if (e->is(Kind::Column) && !e->as<qe::Column>().table &&
          names_alias(e->as<qe::Column>().name.name))
        names_an_alias = true;
      if (is_query_node(*e)) holds_query[k] = 1;
      const bool below = hidden || hides_shape(*e);
      const Expression* few[2];
      if (const std::size_t held = common_children(*e, few)) {
        for (std::size_t i = 0; i < held; ++i) pending.emplace_back(few[i], below);
        continue;
      }
      children.clear();
      walk::append_children(*e, children);
      for (const Expression* c : children) pending.emplace_back(c, below);
    }
    if (!names_an_alias) continue;
    LambdaParameterColumns parameters(*plan.expressions[k]);
    walk::DfsIter it(*plan.expressions[k]);
    while (const Expression* e = it.next()) {
      if (!e->is(Kind::Column) || target_of.count(e)) continue;
      const auto& column = e->as<qe::Column>();
      if (!column.table && names_alias(column.name.name) && !parameters.contains(column))
        return {};
    }
  }
  return left;
}

namespace {

// Whether the SELECT has one of the clauses after its list that replace_in_clauses reads.
bool has_clauses_after_list(const qe::Select& select) {
  return select.where_clause || select.group_by || select.having || select.qualify ||
         select.order_by;
}

// The clauses after the select list that may name its aliases (has_clauses_after_list lists them
// too).
void replace_in_clauses(qe::Select& select, const AliasMap& alias_map) {
  if (select.where_clause) replace_alias_references(select.where_clause->this_, alias_map, false);
  if (select.group_by)
    for (auto& item : select.group_by->expressions) replace_alias_references(item, alias_map, true);
  if (select.having) replace_alias_references(select.having->this_, alias_map, false);
  if (select.qualify) replace_alias_references(select.qualify->this_, alias_map, false);
  if (select.order_by)
    for (auto& item : select.order_by->expressions)
      replace_alias_references(item.this_, alias_map, false);
}

}  // namespace

void expand_alias_references(qe::Select& select, std::optional<dialects::DialectType> dialect,
                             Resolver* resolver) {
  const LateralAliases rule = lateral_aliases(dialect);
  if (rule == LateralAliases::Anywhere) {
    apply_global_alias_reads(plan_global_alias_reads(select));
    return;
  }
  // Where only the clauses after the list read its aliases, a SELECT without those clauses has
  // no alias read to replace: no map is made of its aliases.
  if (rule == LateralAliases::Never && !has_clauses_after_list(select)) return;
  // The map is the thread's, kept from its last SELECT with its room: a new one would cost an
  // allocation (and past a few aliases an index) for every SELECT. A call that started another
  // meanwhile would find it lent out, and make its own.
  thread_local AliasMap spare_map;
  struct Lent {
    AliasMap& home;
    AliasMap map;
    ~Lent() {
      map.clear();
      home = std::move(map);
    }
  } lent{spare_map, std::move(spare_map)};
  AliasMap& alias_map = lent.map;
  alias_map.clear();
  alias_map.reserve(select.expressions.size());
  for (std::size_t k = 0; k < select.expressions.size(); ++k) {
    Expression& item = select.expressions[k];
    if (rule != LateralAliases::Never) replace_alias_references(item, alias_map, false);
    const Expression& bare = skip_annotated(item);
    if (!bare.is(Kind::Alias)) continue;
    const auto& alias = bare.as<qe::Alias>();
    // The FROM column of the name, where one is known, is what the name reads.
    alias_map.insert_or_assign(
        alias.alias.name,
        AliasTarget{&alias.this_, k + 1,
                    rule == LateralAliases::AfterFromColumns ? resolver : nullptr});
  }
  replace_in_clauses(select, alias_map);
}

void expand_aliases_in_table_functions(qe::Select& select, Resolver& resolver,
                                       std::optional<dialects::DialectType> dialect) {
  if (dialect != dialects::DialectType::Snowflake) return;
  auto is_function_item = [](const Expression& item) {
    return table_function_item_of(item).has_value();
  };
  bool any = false;
  if (select.from)
    for (const Expression& item : select.from->expressions) any |= is_function_item(item);
  for (const qe::Join& j : select.joins) any |= is_function_item(j.this_);
  if (!any) return;
  AliasMap alias_map;
  const bool unknown_columns = resolver.has_source_with_unknown_columns();
  for (std::size_t k = 0; k < select.expressions.size() && !unknown_columns; ++k) {
    const Expression& item = select.expressions[k];
    if (!item.is(Kind::Alias)) continue;
    const auto& alias = item.as<qe::Alias>();
    if (resolver.get_table(alias.alias.name)) continue;
    // Its own expression may read the function's columns: those stay the function's.
    alias_map.insert_or_assign(alias.alias.name, AliasTarget{&alias.this_, k + 1});
  }
  if (alias_map.empty()) return;
  if (select.from)
    for (Expression& item : select.from->expressions)
      if (is_function_item(item)) replace_alias_references(item, alias_map, false);
  for (qe::Join& j : select.joins)
    if (is_function_item(j.this_)) replace_alias_references(j.this_, alias_map, false);
}

void alias_select_outputs(qe::Select& select, std::optional<dialects::DialectType> dialect) {
  for (std::size_t i = 0; i < select.expressions.size(); ++i) {
    Expression& item = select.expressions[i];
    const Expression& bare = skip_annotated(item);
    if (bare.is(Kind::Column)) {
      // Most items are columns, named as alias_output_name names them: the name is copied
      // straight into the alias.
      Expression named(Kind::Alias);
      auto& alias = named.as<qe::Alias>();
      alias.alias.name = bare.as<qe::Column>().name.name;
      alias.this_.swap(item);
      item.swap(named);
      continue;
    }
    auto name = alias_output_name(item, i, dialect);
    if (!name) continue;
    Expression named = aliased(std::move(item), std::move(*name));
    item.swap(named);
  }
}

QualifyResult<void> expand_positional_references(qe::Select& select) {
  if (!select.group_by) return {};
  const std::vector<Expression>& projections = select.expressions;
  for (auto& item : select.group_by->expressions) {
    auto position = position_of(item);
    if (!position) continue;
    if (*position == 0 || *position > projections.size())
      return base::err(QualifyColumnsError::unknown_output_column(std::to_string(*position)));
    const Expression& projection = projections[*position - 1];
    item = projection.is(Kind::Alias) ? projection.as<qe::Alias>().this_ : projection;
  }
  return {};
}

}  // namespace quilm_sql::analysis
