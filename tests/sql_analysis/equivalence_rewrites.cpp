#include "equivalence_rewrites.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/walk_engine.h"

namespace equivalence {

namespace {

namespace rf = quilm_sql::expressions::reflect;

// Every node of the tree, parents before children and children in source order; `f` may change
// a node before its children are taken.
template <class F>
void each_node(qe::Expression& root, F&& f) {
  std::vector<qe::Expression*> stack{&root};
  while (!stack.empty()) {
    qe::Expression* e = stack.back();
    stack.pop_back();
    f(*e);
    std::size_t at = stack.size();
    quilm_sql::walk::for_each_child_place(*e, [&](qe::Expression& c) { stack.push_back(&c); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
}

// Reaches the identifiers and spans held anywhere in one node's record (lists, optionals, nested
// records), handing child nodes to the caller's stack instead of walking them.
template <class OnIdentifier, class OnSpan>
struct RecordVisitor {
  std::vector<qe::Expression*>& stack;
  OnIdentifier& on_identifier;
  OnSpan& on_span;

  template <class T>
  void value(T& v) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_same_v<U, qe::Expression>) {
      stack.push_back(&v);
    } else if constexpr (std::is_same_v<U, qe::Opt<qe::Span>>) {
      on_span(v);
    } else if constexpr (std::is_same_v<U, qe::Identifier>) {
      on_identifier(v);
      record(v);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_arithmetic_v<U> ||
                         std::is_enum_v<U> || std::is_same_v<U, qe::Span>) {
    } else if constexpr (rf::IsOptional<U>::value || rf::IsOptBox<U>::value) {
      if (v) value(*v);
    } else if constexpr (rf::IsBox<U>::value) {
      value(*v);
    } else if constexpr (rf::IsVector<U>::value) {
      for (std::size_t i = 0; i < v.size(); ++i) value(v[i]);
    } else if constexpr (rf::IsPair<U>::value) {
      value(v.first);
      value(v.second);
    } else if constexpr (rf::IsTuple<U>::value) {
      std::apply([&](auto&... x) { (value(x), ...); }, v);
    } else if constexpr (rf::Record<U>::is) {
      record(v);
    } else if constexpr (rf::Tagged<U>::is) {
      v.v.visit([&](auto& x) { record(x); });
    } else {
      static_assert(rf::kDependentFalse<T>, "field shape without walk");
    }
  }

  template <class R>
  void record(R& r) {
    rf::Record<std::remove_const_t<R>>::walked_fields(
        r, [&](std::string_view, auto& f) { value(f); });
  }
};

template <class OnIdentifier, class OnSpan>
void each_record_field(qe::Expression& root, OnIdentifier on_identifier, OnSpan on_span) {
  std::vector<qe::Expression*> stack{&root};
  while (!stack.empty()) {
    qe::Expression* e = stack.back();
    stack.pop_back();
    RecordVisitor<OnIdentifier, OnSpan> v{stack, on_identifier, on_span};
    quilm_sql::walk::detail::walk_node(*e, v);
  }
}

bool is_set_operation(const qe::Expression& e) {
  return e.is(qe::Kind::Union) || e.is(qe::Kind::Intersect) || e.is(qe::Kind::Except);
}

bool is_query(const qe::Expression& e) { return e.is(qe::Kind::Select) || is_set_operation(e); }

qe::Opt<qe::With>* with_of(qe::Expression& e) {
  switch (e.kind()) {
    case qe::Kind::Select: return &e.as<qe::Select>().with;
    case qe::Kind::Union: return &e.as<qe::Union>().with;
    case qe::Kind::Intersect: return &e.as<qe::Intersect>().with;
    case qe::Kind::Except: return &e.as<qe::Except>().with;
    case qe::Kind::Pivot: return &e.as<qe::Pivot>().with;
    default: return nullptr;
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The names of every CTE of the statement, at any depth, folded.
std::set<std::string> cte_names(qe::Expression& statement) {
  std::set<std::string> out;
  each_node(statement, [&](qe::Expression& e) {
    if (qe::Opt<qe::With>* w = with_of(e); w && *w)
      for (const qe::Cte& c : (*w)->ctes) out.insert(lower(c.alias.name));
  });
  return out;
}

qe::Expression star_of(qe::Expression from_item) {
  qe::Select s;
  s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  qe::From from;
  from.expressions.push_back(std::move(from_item));
  s.from = std::move(from);
  return qe::Expression::make(qe::Kind::Select, std::move(s));
}

template <class R>
void wrap_branches(R& op, bool& changed) {
  for (qe::Expression* branch : {&op.left, &op.right}) {
    // A set operation below another is a link of the same chain, or one the parser bound
    // tighter (INTERSECT); its own branches are wrapped when the walk reaches it.
    if (is_set_operation(*branch) || branch->is(qe::Kind::Subquery) ||
        branch->is(qe::Kind::Paren))
      continue;
    qe::Subquery s;
    s.this_ = std::move(*branch);
    *branch = qe::Expression::make(qe::Kind::Subquery, std::move(s));
    changed = true;
  }
}

}  // namespace

bool parenthesize_set_branches(qe::Expression& statement) {
  bool changed = false;
  each_node(statement, [&](qe::Expression& e) {
    switch (e.kind()) {
      case qe::Kind::Union: wrap_branches(e.as<qe::Union>(), changed); break;
      case qe::Kind::Intersect: wrap_branches(e.as<qe::Intersect>(), changed); break;
      case qe::Kind::Except: wrap_branches(e.as<qe::Except>(), changed); break;
      default: break;
    }
  });
  return changed;
}

bool wrap_whole_query(qe::Expression& statement) {
  if (!is_query(statement)) return false;
  qe::Subquery s;
  s.this_ = std::move(statement);
  s.alias = qe::make_identifier("q");
  s.alias_explicit_as = true;
  s.alias_keyword = std::string("as");
  statement = star_of(qe::Expression::make(qe::Kind::Subquery, std::move(s)));
  return true;
}

bool rename_table_aliases(qe::Expression& statement) {
  // Names the statement gives to anything but a table or a derived table.
  std::set<std::string> taken = cte_names(statement);
  std::vector<std::string> aliases;  // in the order first met
  each_node(statement, [&](qe::Expression& e) {
    switch (e.kind()) {
      case qe::Kind::Table: {
        const qe::TableRef& t = e.as<qe::TableRef>();
        if (t.alias) aliases.push_back(lower(t.alias->name));
        else taken.insert(lower(t.name.name));
        break;
      }
      case qe::Kind::Subquery:
        if (const auto& a = e.as<qe::Subquery>().alias) aliases.push_back(lower(a->name));
        break;
      case qe::Kind::Column:
        if (!e.as<qe::Column>().table) taken.insert(lower(e.as<qe::Column>().name.name));
        break;
      case qe::Kind::Alias: taken.insert(lower(e.as<qe::Alias>().alias.name)); break;
      case qe::Kind::Unnest:
        if (const auto& a = e.as<qe::UnnestFunc>().alias) taken.insert(lower(a->name));
        break;
      case qe::Kind::Values:
        if (const auto& a = e.as<qe::Values>().alias) taken.insert(lower(a->name));
        break;
      case qe::Kind::Pivot:
        if (const auto& a = e.as<qe::Pivot>().alias) taken.insert(lower(a->name));
        break;
      case qe::Kind::Lateral:
        if (const auto& a = e.as<qe::Lateral>().alias) taken.insert(lower(*a));
        break;
      case qe::Kind::Identifier: taken.insert(lower(e.as<qe::Identifier>().name)); break;
      default: break;
    }
  });
  std::map<std::string, std::string> fresh;
  for (const std::string& a : aliases)
    if (!taken.count(a) && !fresh.count(a))
      fresh.emplace(a, "a__" + std::to_string(fresh.size() + 1));
  if (fresh.empty()) return false;
  auto rename = [&](qe::Identifier& id) {
    auto it = fresh.find(lower(id.name));
    if (it == fresh.end()) return;
    qe::Identifier renamed = qe::make_identifier(it->second);
    renamed.span = id.span;
    id = std::move(renamed);
  };
  each_node(statement, [&](qe::Expression& e) {
    switch (e.kind()) {
      case qe::Kind::Table:
        if (auto& a = e.as<qe::TableRef>().alias) rename(*a);
        break;
      case qe::Kind::Subquery:
        if (auto& a = e.as<qe::Subquery>().alias) rename(*a);
        break;
      case qe::Kind::Column:
        if (auto& t = e.as<qe::Column>().table) rename(*t);
        break;
      case qe::Kind::Star:
        if (auto& t = e.as<qe::Star>().table) rename(*t);
        break;
      default: break;
    }
  });
  return true;
}

bool folds_unquoted_names(DialectType dialect) {
  switch (dialect) {
    case DialectType::PostgreSQL:
    case DialectType::Redshift:
    case DialectType::Snowflake:
    case DialectType::DuckDB:
    case DialectType::Spark:
    case DialectType::Databricks:
      return true;
    default:
      return false;
  }
}

bool invert_unquoted_case(qe::Expression& statement) {
  bool changed = false;
  auto invert = [&](std::string& text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      else continue;
      changed = true;
    }
  };
  each_record_field(
      statement, [&](qe::Identifier& id) { if (!id.quoted) invert(id.name); },
      [](qe::Opt<qe::Span>&) {});
  // The one FROM item whose alias is plain text rather than an identifier.
  each_node(statement, [&](qe::Expression& e) {
    if (auto* l = e.get_if<qe::Lateral>(); l && l->alias && !l->alias_quoted) invert(*l->alias);
  });
  return changed;
}

std::string table_name(const qe::TableRef& table) {
  std::string out;
  if (table.catalog) out += table.catalog->name + ".";
  if (table.schema) out += table.schema->name + ".";
  return out + table.name.name;
}

bool read_tables_through_ctes(qe::Expression& statement,
                              const std::function<bool(const std::string&)>& known) {
  qe::Opt<qe::With>* top = with_of(statement);
  if (!top || statement.is(qe::Kind::Pivot)) return false;
  std::set<std::string> ctes = cte_names(statement);
  std::map<std::string, std::string> cte_of_table;
  std::vector<qe::Cte> added;
  each_node(statement, [&](qe::Expression& e) {
    auto* t = e.get_if<qe::TableRef>();
    if (!t || !e.is(qe::Kind::Table)) return;
    if (!t->schema && !t->catalog && ctes.count(lower(t->name.name))) return;
    // A reading with a clause of its own (time travel, sampling, hints, partitions, a name
    // computed by IDENTIFIER()) says something of the table a CTE cannot carry.
    if (t->when || t->only || t->final_ || t->table_sample || !t->hints.empty() ||
        t->system_time || !t->partitions.empty() || t->identifier_func || t->changes ||
        t->version)
      return;
    std::string name = table_name(*t);
    if (!known(name)) return;
    auto [it, inserted] =
        cte_of_table.emplace(name, "t__" + std::to_string(cte_of_table.size() + 1));
    if (inserted) {
      qe::TableRef read;
      read.name = t->name;
      read.schema = t->schema;
      read.catalog = t->catalog;
      qe::Cte cte;
      cte.alias = qe::make_identifier(it->second);
      cte.alias_first = true;
      cte.this_ = star_of(qe::Expression::make(qe::Kind::Table, std::move(read)));
      added.push_back(std::move(cte));
    }
    if (!t->alias) {
      t->alias = t->name;
      t->alias->span = std::nullopt;
      t->alias_explicit_as = true;
    }
    t->name = qe::make_identifier(it->second);
    t->schema = std::nullopt;
    t->catalog = std::nullopt;
  });
  if (added.empty()) return false;
  if (!*top) *top = qe::With{};
  qe::With& with = **top;
  for (qe::Cte& c : with.ctes) added.push_back(std::move(c));
  with.ctes = std::move(added);
  return true;
}

namespace {

// The joins a star over both sides stands for the columns of each side in turn.
bool keeps_both_sides(const qe::Join& join) {
  if (!join.using_.empty()) return false;
  switch (join.kind) {
    case qe::JoinKind::Inner:
    case qe::JoinKind::Left:
    case qe::JoinKind::Right:
    case qe::JoinKind::Full:
    case qe::JoinKind::Outer:
    case qe::JoinKind::Cross:
    case qe::JoinKind::Implicit:
      return true;
    default:
      return false;
  }
}

struct KnownItem {
  const qe::Identifier* qualifier = nullptr;  // the alias, or the table's own name
  std::vector<std::string> columns;
};

// The FROM items of one SELECT in order, each with its columns when it is a table of known
// columns (null qualifier otherwise); nothing when a join merges or drops columns.
std::optional<std::vector<KnownItem>> known_items(
    const qe::Select& select, const std::set<std::string>& ctes,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& columns_of) {
  std::vector<const qe::Expression*> items;
  if (select.from)
    for (const qe::Expression& i : select.from->expressions) items.push_back(&i);
  for (const qe::Join& j : select.joins) {
    if (!keeps_both_sides(j)) return std::nullopt;
    items.push_back(&j.this_);
  }
  if (!select.lateral_views.empty()) return std::nullopt;
  std::vector<KnownItem> out;
  for (const qe::Expression* i : items) {
    KnownItem k;
    if (const auto* t = i->get_if<qe::TableRef>(); t && i->is(qe::Kind::Table) &&
                                                   t->column_aliases.empty() &&
                                                   !t->identifier_func) {
      bool cte = !t->schema && !t->catalog && ctes.count(lower(t->name.name));
      if (auto cols = cte ? std::nullopt : columns_of(table_name(*t)); cols && !cols->empty()) {
        k.qualifier = t->alias ? &*t->alias : &t->name;
        k.columns = std::move(*cols);
      }
    }
    out.push_back(std::move(k));
  }
  return out;
}

bool plain_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

void append_columns(const KnownItem& item, std::vector<qe::Expression>& out) {
  for (const std::string& c : item.columns) {
    qe::Column col;
    col.name = qe::make_identifier(c);
    col.name.quoted = !plain_name(c);
    qe::Identifier qualifier = *item.qualifier;
    qualifier.span = std::nullopt;
    col.table = std::move(qualifier);
    out.push_back(qe::Expression::make(qe::Kind::Column, std::move(col)));
  }
}

}  // namespace

bool spell_out_stars(
    qe::Expression& statement,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& columns_of,
    const SpelledStar& on_spelled) {
  std::set<std::string> ctes = cte_names(statement);
  bool changed = false;
  each_node(statement, [&](qe::Expression& e) {
    auto* select = e.get_if<qe::Select>();
    if (!select || !e.is(qe::Kind::Select)) return;
    bool has_star = false;
    for (const qe::Expression& item : select->expressions) has_star |= item.is(qe::Kind::Star);
    if (!has_star) return;
    auto items = known_items(*select, ctes, columns_of);
    if (!items) return;
    std::vector<qe::Expression> spelled;
    bool spelled_one = false;
    for (qe::Expression& item : select->expressions) {
      const auto* star = item.get_if<qe::Star>();
      if (!star || !item.is(qe::Kind::Star) || star->except || star->replace || star->rename) {
        spelled.push_back(std::move(item));
        continue;
      }
      std::vector<const KnownItem*> over;
      bool all_known = true;
      for (const KnownItem& k : *items) {
        if (star->table) {
          if (k.qualifier && lower(k.qualifier->name) == lower(star->table->name))
            over.push_back(&k);
        } else if (k.qualifier) {
          over.push_back(&k);
        } else {
          all_known = false;
        }
      }
      // A qualifier two known tables answer to, or none does, is left to the engine.
      if (!all_known || over.empty() || (star->table && over.size() != 1)) {
        spelled.push_back(std::move(item));
        continue;
      }
      std::size_t first = spelled.size();
      for (const KnownItem* k : over) append_columns(*k, spelled);
      if (on_spelled)
        on_spelled(*star, std::span<qe::Expression>(spelled.data() + first, spelled.size() - first));
      spelled_one = true;
    }
    select->expressions = std::move(spelled);
    changed |= spelled_one;
  });
  return changed;
}

void clear_spans(qe::Expression& tree) {
  each_record_field(
      tree, [](qe::Identifier&) {}, [](qe::Opt<qe::Span>& span) { span = std::nullopt; });
}

}  // namespace equivalence
