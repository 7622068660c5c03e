/*
 * Rewrites a SQL statement into another spelling, first on the parsed tree and, further down, on
 * the text itself. The tree rewrites change the statement in place and report whether they touched
 * anything; they share two walkers, one for nodes and one that also reaches the identifiers and
 * spans inside a node's record. Several collect CTE names or aliases in a first walk, since a name
 * may be used before the place that settles what it means. The text rewrites tokenize the
 * statement, find token patterns, and splice new text between byte ranges copied unchanged, giving
 * no value when nothing matched. Throughout, a construct that does not fit the expected shape is
 * left as it stands.
 */
#include "equivalence_rewrites.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/tokens/tokenizer.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/walk_engine.h"

namespace equivalence {

namespace {

namespace rf = quilm_sql::expressions::reflect;

// Every node of the tree, parents before children and children in source order; `f` may change
// a node before its children are taken.
template <class F>
void each_node(qe::Expression& root, F&& f) {
  // Pointers to nodes wait here while `f` runs, so `f` may rebuild its own node and what lies
  // below it, but must not move or free siblings or ancestors whose addresses are still queued.
  std::vector<qe::Expression*> stack{&root};
  while (!stack.empty()) {
    qe::Expression* e = stack.back();
    stack.pop_back();
    f(*e);
    std::size_t at = stack.size();
    quilm_sql::walk::for_each_child_place(*e, [&](qe::Expression& c) { stack.push_back(&c); });
    // The stack pops from the back, so children pushed as a, b, c are turned to c, b, a and come
    // out as a, b, c. Only the part pushed for this node is reversed.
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
  bool clear_comments = false;

  // Chooses by field type at compile time, and the order of the tests matters: Expression, the
  // optional span and Identifier come before the general optional and record cases, which would
  // otherwise take them and skip the callbacks.
  template <class T>
  void value(T& v) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_same_v<U, qe::Expression>) {
      stack.push_back(&v);
    } else if constexpr (std::is_same_v<U, qe::Opt<qe::Span>>) {
      // The callback gets the optional itself, not the span in it, so it can reset it. A span that
      // is not optional is passed over by a later branch.
      on_span(v);
    } else if constexpr (std::is_same_v<U, qe::Identifier>) {
      on_identifier(v);
      // An identifier is a record too; going into it after the callback reaches its own span and
      // comments.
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
      // A field type that none of the branches handles stops the build here instead of being
      // silently skipped by the walk.
      static_assert(rf::kDependentFalse<T>, "field shape without walk");
    }
  }

  template <class R>
  void record(R& r) {
    rf::Record<std::remove_const_t<R>>::walked_fields(r, [&](std::string_view name, auto& f) {
      // Both type and name must match: only a list of texts whose field name ends in "comments" is
      // emptied. Other text lists go on to the ordinary walk.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, qe::Texts>)
        if (clear_comments && name.ends_with("comments")) {
          f.clear();
          return;
        }
      value(f);
    });
  }
};

// Runs the visitor over the whole tree. Children are popped in the reverse of the order they were
// pushed, so unlike each_node this gives no source order, and callbacks must not depend on one.
template <class OnIdentifier, class OnSpan>
void each_record_field(qe::Expression& root, OnIdentifier on_identifier, OnSpan on_span,
                       bool clear_comments = false) {
  std::vector<qe::Expression*> stack{&root};
  while (!stack.empty()) {
    qe::Expression* e = stack.back();
    stack.pop_back();
    RecordVisitor<OnIdentifier, OnSpan> v{stack, on_identifier, on_span, clear_comments};
    quilm_sql::walk::detail::walk_node(*e, v);
  }
}

bool is_set_operation(const qe::Expression& e) {
  return e.is(qe::Kind::Union) || e.is(qe::Kind::Intersect) || e.is(qe::Kind::Except);
}

bool is_query(const qe::Expression& e) { return e.is(qe::Kind::Select) || is_set_operation(e); }

// Gives the address of the node's WITH slot, so a caller can also create a clause there. Null
// means the node kind has no slot handled here; a pointer to an empty optional means it has one
// but no clause.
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

// Folds ASCII letters only, independent of locale; bytes of multi-byte characters pass through
// unchanged. Names compared with one another here must both go through it.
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

// Builds `SELECT * FROM from_item`, taking ownership of the item.
qe::Expression star_of(qe::Expression from_item) {
  qe::Select s;
  s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  qe::From from;
  from.expressions.push_back(std::move(from_item));
  s.from = std::move(from);
  return qe::Expression::make(qe::Kind::Select, std::move(s));
}

// Puts each bare branch of a set operation into a subquery. A branch already in a subquery or
// parentheses is left alone, so a second run changes nothing.
template <class R>
void wrap_branches(R& op, bool& changed) {
  for (qe::Expression* branch : {&op.left, &op.right}) {
    // A set operation below another is a link of the same chain, or one the parser bound
    // tighter (INTERSECT); its own branches are wrapped when the walk reaches it.
    if (is_set_operation(*branch) || branch->is(qe::Kind::Subquery) ||
        branch->is(qe::Kind::Paren))
      continue;
    qe::Subquery s;
    // The branch is moved out first and its slot filled again on the next line, so the address of
    // the slot stays valid for the parent.
    s.this_ = std::move(*branch);
    *branch = qe::Expression::make(qe::Kind::Subquery, std::move(s));
    changed = true;
  }
}

}  // namespace

// Relies on each_node taking children after the callback. For a union of (a union b) with c, the
// outer node wraps c and skips the inner union; the walk then reaches the inner one, which wraps a
// and b.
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

// Turns a query Q into `SELECT * FROM (Q) as q`. A WITH clause belongs to the query node, so it
// moves inside the parentheses with it. Anything but a SELECT or a set operation is refused before
// it is touched.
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
        // A table without an alias is referred to by its own name, so that name must not be
        // renamed as if it were an alias.
        if (t.alias) aliases.push_back(lower(t.alias->name));
        else taken.insert(lower(t.name.name));
        break;
      }
      case qe::Kind::Subquery:
        if (const auto& a = e.as<qe::Subquery>().alias) aliases.push_back(lower(a->name));
        break;
      case qe::Kind::Column:
        // An unqualified name can stand for a whole row, as in `select o from orders o`. Such a
        // column puts o among the taken names, and the alias o then keeps its name everywhere.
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
        // This alias is a plain string, unlike the identifiers of the other FROM items.
        if (const auto& a = e.as<qe::Lateral>().alias) taken.insert(lower(*a));
        break;
      case qe::Kind::Identifier: taken.insert(lower(e.as<qe::Identifier>().name)); break;
      default: break;
    }
  });
  // Maps a folded old alias to its new name. The same alias used in two scopes has one entry, so
  // both scopes get the same new name and their qualifiers still match.
  std::map<std::string, std::string> fresh;
  for (const std::string& a : aliases)
    if (!taken.count(a) && !fresh.count(a))
      fresh.emplace(a, "a__" + std::to_string(fresh.size() + 1));
  if (fresh.empty()) return false;
  // Looks names up folded, so `O.id` follows the alias `o`. Only the span is carried over from the
  // old identifier; names without an entry, such as qualifiers that are table names, stay.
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

// Tells whether `Foo` and `foo` written without quotes name the same thing in the dialect. A
// dialect not listed counts as one where they may differ.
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

// Swaps the case of every ASCII letter in unquoted names: `Orders` becomes `oRDERS`. Quoted names
// are skipped because their case is part of the name. Running it twice restores the text, and
// names without letters, such as `_1`, do not count as a change.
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

// Joins the parts that are present with dots, in the case they were written: `s.orders` or just
// `orders`. This is the key handed to the lookup callbacks below.
std::string table_name(const qe::TableRef& table) {
  std::string out;
  if (table.catalog) out += table.catalog->name + ".";
  if (table.schema) out += table.schema->name + ".";
  return out + table.name.name;
}

// Moves each known table into a CTE of its own and reads that instead: `select orders.id from
// s.orders` becomes `with t__1 as (select * from s.orders) select orders.id from t__1 as orders`.
// The caller decides through `known` which tables take part.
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
    // An unqualified name equal to a CTE of the statement is taken as that CTE and not as a table.
    // With a schema or catalog it can only be a table.
    if (!t->schema && !t->catalog && ctes.count(lower(t->name.name))) return;
    // A reading with a clause of its own (time travel, sampling, hints, partitions, a name
    // computed by IDENTIFIER()) says something of the table a CTE cannot carry.
    if (t->when || t->only || t->final_ || t->table_sample || !t->hints.empty() ||
        t->system_time || !t->partitions.empty() || t->identifier_func || t->changes ||
        t->version)
      return;
    std::string name = table_name(*t);
    if (!known(name)) return;
    // One CTE serves all readings of the same written name. The number is taken before the
    // insertion, so the first table gets t__1, the second t__2.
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
      // The new CTEs are held aside until the walk is over. Placed in the tree now, they could
      // move nodes the walk still points to, and their own table readings would be visited and
      // redirected in turn.
      added.push_back(std::move(cte));
    }
    // The old table name becomes the alias so that qualifiers such as `orders.id` still resolve.
    // This must happen before the name is replaced below. The copy loses its span, which belongs
    // to the place where the name was written.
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
  // The new CTEs go in front because the bodies of the existing ones were rewritten by the same
  // walk and may now read t__1, and a CTE sees those defined before it.
  for (qe::Cte& c : with.ctes) added.push_back(std::move(c));
  with.ctes = std::move(added);
  return true;
}

namespace {

// The joins a star over both sides stands for the columns of each side in turn.
bool keeps_both_sides(const qe::Join& join) {
  // USING merges the named columns into one, so a list made of both sides' columns would show them
  // twice.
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

// The qualifier points into the SELECT's FROM clause or joins, so an item is usable only while
// those are neither moved nor changed.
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
    // Giving up here applies to the whole SELECT, while an unknown item further down only blocks
    // the stars that cover it.
    if (!keeps_both_sides(j)) return std::nullopt;
    items.push_back(&j.this_);
  }
  // A lateral view adds columns of its own to what a bare star returns, and they are not known
  // here.
  if (!select.lateral_views.empty()) return std::nullopt;
  std::vector<KnownItem> out;
  for (const qe::Expression* i : items) {
    KnownItem k;
    // A column alias list, as in `t(a, b)`, renames the columns, so the names found by table
    // lookup would no longer be right; such an item counts as unknown.
    if (const auto* t = i->get_if<qe::TableRef>(); t && i->is(qe::Kind::Table) &&
                                                   t->column_aliases.empty() &&
                                                   !t->identifier_func) {
      bool cte = !t->schema && !t->catalog && ctes.count(lower(t->name.name));
      // A CTE can share its name with a real table, so its name is never looked up. An empty
      // column list counts as unknown too, since a star would otherwise be replaced by nothing.
      if (auto cols = cte ? std::nullopt : columns_of(table_name(*t)); cols && !cols->empty()) {
        k.qualifier = t->alias ? &*t->alias : &t->name;
        k.columns = std::move(*cols);
      }
    }
    out.push_back(std::move(k));
  }
  return out;
}

// Accepts ASCII letters, digits and underscores, not starting with a digit. Empty names and those
// with other characters are not plain and get quotes.
bool plain_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// For an item `t` with columns `id` and `unit price` this appends `t.id` and `t."unit price"`. The
// item must have a qualifier, as it is dereferenced without a check.
void append_columns(const KnownItem& item, std::vector<qe::Expression>& out) {
  for (const std::string& c : item.columns) {
    qe::Column col;
    col.name = qe::make_identifier(c);
    col.name.quoted = !plain_name(c);
    qe::Identifier qualifier = *item.qualifier;
    // The copied qualifier would otherwise claim the position of the one written in the FROM
    // clause.
    qualifier.span = std::nullopt;
    col.table = std::move(qualifier);
    out.push_back(qe::Expression::make(qe::Kind::Column, std::move(col)));
  }
}

}  // namespace

// Replaces `*` and `t.*` by the columns they stand for, SELECT by SELECT. The callback finishes
// with a node before its children are collected, so the walk goes on over the new select list and
// not over the replaced one.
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
    // Leaves before any columns are asked for, so `columns_of` is not called for a SELECT without
    // a star.
    if (!has_star) return;
    auto items = known_items(*select, ctes, columns_of);
    if (!items) return;
    std::vector<qe::Expression> spelled;
    bool spelled_one = false;
    for (qe::Expression& item : select->expressions) {
      const auto* star = item.get_if<qe::Star>();
      // A star that excludes, replaces or renames columns is moved over as it is, since the plain
      // column list would not match what it returns.
      if (!star || !item.is(qe::Kind::Star) || star->except || star->replace || star->rename) {
        spelled.push_back(std::move(item));
        continue;
      }
      std::vector<const KnownItem*> over;
      bool all_known = true;
      for (const KnownItem& k : *items) {
        // A qualified star needs only its own item to be known, a bare one needs all of them. With
        // `from a, (select 1) s`, where a is known, `a.*` is spelled out while `*` stays.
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
      // The span covers just the columns made for this star and is good only during the call:
      // pushing the next items may reallocate the list. The star itself is still intact at this
      // point.
      if (on_spelled)
        on_spelled(*star, std::span<qe::Expression>(spelled.data() + first, spelled.size() - first));
      spelled_one = true;
    }
    // Kept items were moved into the new list, so it has to be stored even when no star was
    // spelled out.
    select->expressions = std::move(spelled);
    changed |= spelled_one;
  });
  return changed;
}

// Gathers the FROM items, join operands and lateral views of each SELECT in the statement. The
// pointers lead into the statement and end with any change that moves its nodes.
std::vector<const qe::Expression*> from_items(const qe::Expression& statement) {
  std::vector<const qe::Expression*> out;
  quilm_sql::walk::DfsIter it(statement);
  while (const qe::Expression* e = it.next()) {
    const auto* select = e->get_if<qe::Select>();
    if (!select || !e->is(qe::Kind::Select)) continue;
    if (select->from)
      for (const qe::Expression& i : select->from->expressions) out.push_back(&i);
    for (const qe::Join& j : select->joins) {
      const bool array_join = j.kind == qe::JoinKind::Array || j.kind == qe::JoinKind::LeftArray;
      // An array join over several arrays holds them in one tuple; its members are listed one by
      // one, not the tuple.
      if (array_join && j.this_.is(qe::Kind::Tuple)) {
        for (const qe::Expression& i : j.this_.as<qe::Tuple>().expressions) out.push_back(&i);
      } else {
        out.push_back(&j.this_);
      }
    }
    for (const qe::LateralView& v : select->lateral_views) out.push_back(&v.this_);
  }
  return out;
}

void clear_spans(qe::Expression& tree) {
  each_record_field(
      tree, [](qe::Identifier&) {}, [](qe::Opt<qe::Span>& span) { span = std::nullopt; });
}

void clear_spans_and_comments(qe::Expression& tree) {
  // A node that only holds comments goes with them.
  each_node(tree, [](qe::Expression& e) {
    // Annotations can be nested, hence the loop. The child is moved to a local first, because
    // assigning it straight to the node would overwrite the node that still owns it.
    while (e.is(qe::Kind::Annotated)) {
      qe::Expression inner = std::move(e.as<qe::Annotated>().this_);
      e = std::move(inner);
    }
  });
  // This has to follow the unwrapping; the flag at the end makes the walk empty the comment lists
  // as well.
  each_record_field(
      tree, [](qe::Identifier&) {}, [](qe::Opt<qe::Span>& span) { span = std::nullopt; }, true);
}

}  // namespace equivalence

// ---- Rewrites of the text ----------------------------------------------------------------------

namespace equivalence {

namespace {

namespace tok = quilm_sql::tokens;
using T = tok::TokenType;

// The statement's tokens, each with its byte range in the text.
struct Tokens {
  std::vector<tok::Token> list;
  std::vector<std::pair<std::size_t, std::size_t>> bytes;  // [begin, end) of each token

  std::size_t size() const { return list.size(); }
  // Past the last token this answers Semicolon, so code looking several tokens ahead needs no
  // bounds check and sees the end of the statement.
  T type(std::size_t i) const { return i < list.size() ? list[i].token_type : T::Semicolon; }
};

std::optional<Tokens> tokens_of(std::string_view sql, DialectType dialect) {
  auto t = quilm_sql::dialects::Dialect::get(dialect).tokenizer().tokenize(sql);
  if (!t.ok()) return std::nullopt;
  // Span positions count characters where the text is not all ASCII.
  std::vector<std::size_t> offsets;
  // Records where each character starts by skipping UTF-8 continuation bytes. For `é=1` the table
  // is 0, 2, 3 and then 4 for the end, so a token at character 1 starts at byte 2. For ASCII text
  // each entry equals its index.
  for (std::size_t i = 0; i < sql.size(); ++i)
    if ((static_cast<unsigned char>(sql[i]) & 0xC0) != 0x80) offsets.push_back(i);
  offsets.push_back(sql.size());
  // Positions beyond the end are clamped to the text size, the last entry.
  auto byte = [&](std::size_t at) { return offsets[std::min(at, offsets.size() - 1)]; };
  Tokens out;
  out.list = std::move(*t);
  for (const tok::Token& k : out.list) out.bytes.emplace_back(byte(k.span.start), byte(k.span.end));
  return out;
}

bool plain_word(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// The token's text as written, folded.
std::string word_at(const Tokens& t, std::size_t i, std::string_view sql) {
  if (i >= t.size()) return "";
  auto [b, e] = t.bytes[i];
  return lower(std::string(sql.substr(b, e - b)));
}

// Whether token i is a bare word (a name or a keyword as written), not quoted.
bool is_word(const Tokens& t, std::size_t i, std::string_view sql) {
  return i < t.size() && plain_word(word_at(t, i, sql));
}

// The index of the token closing the bracket opened at `open`, or the token count.
std::size_t closing(const Tokens& t, std::size_t open) {
  const T o = t.type(open);
  const T c = o == T::LParen ? T::RParen : T::RBracket;
  std::size_t depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (t.type(i) == o) ++depth;
    else if (t.type(i) == c && --depth == 0) return i;
  }
  return t.size();
}

// Words that end a FROM item (the start of a join or of a clause) and so are no alias.
bool ends_from_item(const std::string& w) {
  static const std::set<std::string> kWords = {
      "on",     "using", "where",  "join",     "cross",     "left",    "right",  "inner",
      "full",   "natural", "group", "having",  "qualify",   "order",   "limit",  "window",
      "union",  "except", "intersect", "lateral", "pivot",  "unpivot", "outer",  "fetch",
      "offset", "for",    "into",   "with",     "tablesample", "sample", "asof", "semi",
      "anti",   "positional", "straight_join", "connect", "start", "returning", "select"};
  return kWords.count(w) != 0;
}

// Which spellings are recognised and written: Lateral takes any function with the LATERAL keyword
// optional, Unnest takes only a bare `unnest(...)` without it, and Snowflake demands either
// LATERAL or a `table(...)` wrapper.
enum class Style { Lateral, Unnest, Snowflake };

std::optional<Style> lateral_style(DialectType d) {
  switch (d) {
    case DialectType::PostgreSQL:
    case DialectType::DuckDB:
      return Style::Lateral;
    case DialectType::Snowflake:
      return Style::Snowflake;
    case DialectType::BigQuery:
    case DialectType::Trino:
    case DialectType::Presto:
    case DialectType::Athena:
      return Style::Unnest;
    default:
      return std::nullopt;
  }
}

// One function of a FROM clause joined to the items before it, as written.
struct LateralItem {
  LateralForm form;
  std::size_t begin, end;          // bytes of the whole item, joiner and ON TRUE included
  std::size_t call_begin, call_end;  // bytes of the call, `f(...)`
  std::size_t tail_begin, tail_end;  // bytes of WITH ORDINALITY, the alias and WITH OFFSET
  bool first_comma = false;          // the first comma of its FROM clause
  bool join_follows = false;         // a join comes right after it
};

// The item whose joiner starts at token i, when it is one.
std::optional<LateralItem> lateral_item_at(const Tokens& t, std::size_t i, std::string_view sql,
                                           Style style) {
  LateralItem item{};
  std::size_t at = i;
  bool lateral = false, table_call = false;
  if (t.type(at) == T::Comma) {
    item.form = LateralForm::Comma;
    ++at;
  } else if (word_at(t, at, sql) == "cross" && word_at(t, at + 1, sql) == "join") {
    item.form = LateralForm::CrossJoin;
    at += 2;
  } else if (word_at(t, at, sql) == "left") {
    // Skips LEFT and, when present, OUTER; the word there must then be JOIN. A call such as
    // `left(s, 2)` fails at this test.
    at += word_at(t, at + 1, sql) == "outer" ? 2 : 1;
    if (word_at(t, at, sql) != "join") return std::nullopt;
    item.form = LateralForm::LeftJoinOnTrue;
    ++at;
  } else {
    return std::nullopt;
  }
  if (word_at(t, at, sql) == "lateral") {
    lateral = true;
    ++at;
  }
  // The wrapper is noted and stepped over, so the call recorded below is the inner function alone
  // and can be written with or without `table(...)`.
  if (style == Style::Snowflake && !lateral && item.form == LateralForm::Comma &&
      word_at(t, at, sql) == "table" && t.type(at + 1) == T::LParen) {
    table_call = true;
    item.form = LateralForm::TableCall;
    at += 2;
  }
  // The call: a dotted name and its arguments.
  std::size_t name = at;
  while (is_word(t, at, sql) && t.type(at + 1) == T::Dot && is_word(t, at + 2, sql)) at += 2;
  if (!is_word(t, at, sql) || t.type(at + 1) != T::LParen) return std::nullopt;
  const std::string function = word_at(t, at, sql);
  // The last comparison rejects a dotted name such as `x.unnest(...)`, which is some other
  // function.
  if (style == Style::Unnest && (lateral || function != "unnest" || name != at))
    return std::nullopt;
  if (style == Style::Snowflake && !lateral && !table_call) return std::nullopt;
  std::size_t close = closing(t, at + 1);
  if (close >= t.size()) return std::nullopt;
  item.call_begin = t.bytes[name].first;
  item.call_end = t.bytes[close].second;
  at = close + 1;
  if (table_call) {
    if (t.type(at) != T::RParen) return std::nullopt;
    ++at;
  }
  // The tail starts out empty, right after the call or the wrapper's closing parenthesis, and
  // grows with each part taken below. Starting at the end of a token keeps the spacing before the
  // alias.
  item.tail_begin = item.tail_end = t.bytes[at - 1].second;
  auto take = [&](std::size_t to) {
    item.tail_end = t.bytes[to - 1].second;
    at = to;
  };
  if (word_at(t, at, sql) == "with" && word_at(t, at + 1, sql) == "ordinality") take(at + 2);
  // AS is optional, but once written it must be followed by a usable name; otherwise the item is
  // rejected further down.
  std::size_t alias = word_at(t, at, sql) == "as" ? at + 1 : at;
  if (t.type(alias) == T::QuotedIdentifier ||
      (is_word(t, alias, sql) && !ends_from_item(word_at(t, alias, sql)))) {
    take(alias + 1);
    if (t.type(at) == T::LParen) {
      std::size_t c = closing(t, at);
      if (c >= t.size()) return std::nullopt;
      take(c + 1);
    }
  } else if (alias != at) {
    return std::nullopt;
  }
  if (word_at(t, at, sql) == "with" && word_at(t, at + 1, sql) == "offset") {
    std::size_t o = word_at(t, at + 2, sql) == "as" ? at + 3 : at + 2;
    // The name after WITH OFFSET is optional: a following clause word such as WHERE is not taken,
    // and the tail then ends at OFFSET.
    take(is_word(t, o, sql) && !ends_from_item(word_at(t, o, sql)) ? o + 1 : at + 2);
  }
  std::size_t end = at;
  if (item.form == LateralForm::LeftJoinOnTrue) {
    // Only a literal ON TRUE is accepted, because any other join condition would be lost when the
    // item is written in another form.
    if (word_at(t, at, sql) != "on" || word_at(t, at + 1, sql) != "true") return std::nullopt;
    end = at + 2;
  }
  // What follows: the end of the FROM item, never a condition of its own.
  const std::string next = word_at(t, end, sql);
  const T after = t.type(end);
  if (end < t.size() && after != T::Comma && after != T::RParen && after != T::Semicolon &&
      !(is_word(t, end, sql) && ends_from_item(next) && next != "on" && next != "using" &&
        next != "lateral" && next != "with"))
    return std::nullopt;
  item.join_follows = next == "join" || next == "cross" || next == "left" || next == "right" ||
                      next == "inner" || next == "full" || next == "natural" || next == "outer";
  item.begin = t.bytes[i].first;
  item.end = t.bytes[end - 1].second;
  return item;
}

// Each function item of the statement's FROM clauses, in text order.
std::vector<LateralItem> lateral_items(const Tokens& t, std::string_view sql, Style style) {
  struct Level {
    bool in_from = false;
    std::size_t commas = 0;
  };
  std::vector<Level> levels(1);
  std::vector<LateralItem> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const T k = t.type(i);
    if (k == T::LParen || k == T::LBracket) {
      levels.emplace_back();
      continue;
    }
    if (k == T::RParen || k == T::RBracket) {
      // The outermost level is never removed, so a stray closing bracket leaves a state to work
      // with.
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    Level& level = levels.back();
    const std::string w = is_word(t, i, sql) ? word_at(t, i, sql) : "";
    if (w == "from") {
      level = Level{true, 0};
      continue;
    }
    if (w == "where" || w == "group" || w == "having" || w == "qualify" || w == "order" ||
        w == "limit" || w == "window" || w == "union" || w == "except" || w == "intersect" ||
        w == "select" || k == T::Semicolon) {
      level.in_from = false;
      continue;
    }
    if (!level.in_from || (k != T::Comma && w != "cross" && w != "left")) continue;
    auto item = lateral_item_at(t, i, sql, style);
    // Every comma of the FROM clause counts, also one before an ordinary table: in `from a, b,
    // f(a.x)` the function's comma is the second.
    if (k == T::Comma) ++level.commas;
    if (!item) continue;
    item->first_comma = k == T::Comma && level.commas == 1;
    out.push_back(*item);
  }
  return out;
}

}  // namespace

// A dialect without a style writes no form at all. LEFT JOIN ... ON TRUE is ruled out for
// Snowflake, and the TABLE call is possible only there.
bool writes_lateral_form(DialectType dialect, LateralForm form) {
  auto style = lateral_style(dialect);
  if (!style) return false;
  switch (form) {
    case LateralForm::Comma:
    case LateralForm::CrossJoin:
      return true;
    case LateralForm::LeftJoinOnTrue: return *style != Style::Snowflake;
    case LateralForm::TableCall: return *style == Style::Snowflake;
  }
  return false;
}

// Rewrites the function items it can into `form` and copies all other text byte for byte. In
// PostgreSQL, `from t, f(t.x) as a` asked for as a cross join gives `from t cross join lateral
// f(t.x) as a`.
std::optional<std::string> write_lateral_functions(std::string_view sql, DialectType dialect,
                                                   LateralForm form) {
  auto style = lateral_style(dialect);
  if (!style || !writes_lateral_form(dialect, form)) return std::nullopt;
  auto tokens = tokens_of(sql, dialect);
  if (!tokens) return std::nullopt;
  const bool keyword = *style != Style::Unnest;
  std::string out;
  std::size_t at = 0;
  bool changed = false;
  for (const LateralItem& item : lateral_items(*tokens, sql, *style)) {
    if (item.form == form) continue;
    const bool comma_now = item.form == LateralForm::Comma || item.form == LateralForm::TableCall;
    const bool comma_then = form == LateralForm::Comma || form == LateralForm::TableCall;
    // A join binds tighter than a comma. Turning the second comma of `from a, b, f(a.x)` into a
    // join would attach f to b alone, where a is out of reach, so only the first comma is
    // converted.
    if (comma_now && !comma_then && !item.first_comma) continue;
    // The same rule the other way round: in `a cross join f(a.x) join b on a.id = b.id`, a comma
    // before f would make the next join one of f and b, and its condition could no longer see a.
    if (!comma_now && comma_then && item.join_follows) continue;
    std::string call(sql.substr(item.call_begin, item.call_end - item.call_begin));
    std::string tail(sql.substr(item.tail_begin, item.tail_end - item.tail_begin));
    std::string text;
    switch (form) {
      case LateralForm::Comma:
        text = *style == Style::Snowflake ? ", lateral " + call + tail : ", " + call + tail;
        break;
      case LateralForm::CrossJoin:
        text = std::string("cross join ") + (keyword ? "lateral " : "") + call + tail;
        break;
      case LateralForm::LeftJoinOnTrue:
        text = std::string("left join ") + (keyword ? "lateral " : "") + call + tail + " on true";
        break;
      case LateralForm::TableCall: text = ", table(" + call + ")" + tail; break;
    }
    // A comma right after the item before it, a join one space after it.
    std::string before(sql.substr(at, item.begin - at));
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (comma_then) {
      while (!before.empty() && space(before.back())) before.pop_back();
    } else if (before.empty() || !space(before.back())) {
      before += ' ';
    }
    out += before + text;
    // Marks the first byte not yet copied. This works because items come in text order, so
    // `item.begin` does not fall before it.
    at = item.end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out + std::string(sql.substr(at));
}

// Converts between `v[0]:a.b` and `v[0]['a']['b']`, but only for a path that directly follows a
// numeric subscript. Bracket output takes the whole chain of keys; colon output changes just the
// first key after the number.
std::optional<std::string> write_subscript_paths(std::string_view sql, DialectType dialect,
                                                 bool as_brackets) {
  if (dialect != DialectType::Snowflake && dialect != DialectType::Databricks) return std::nullopt;
  auto tokens = tokens_of(sql, dialect);
  if (!tokens) return std::nullopt;
  const Tokens& t = *tokens;
  std::string out;
  std::size_t at = 0;
  bool changed = false;
  auto key_text = [&](std::size_t i) -> std::optional<std::string> {
    if (t.type(i) == T::QuotedIdentifier) return t.list[i].text;
    // A bare key is taken from the source with its case unchanged, because keys in such paths can
    // be case-sensitive.
    if (is_word(t, i, sql)) return std::string(sql.substr(t.bytes[i].first,
                                                          t.bytes[i].second - t.bytes[i].first));
    return std::nullopt;
  };
  for (std::size_t i = 0; i + 3 < t.size(); ++i) {
    // A numeric subscript: `[`, a number, `]`.
    if (t.type(i) != T::LBracket || t.type(i + 1) != T::Number || t.type(i + 2) != T::RBracket)
      continue;
    std::size_t step = i + 3;
    if (as_brackets) {
      // `:k`, then any `:k` and `.k` steps: each as `['k']`.
      if (t.type(step) != T::Colon) continue;
      std::string steps;
      std::size_t end = step;
      // The path must open with a colon; dots count as steps only after that.
      while ((t.type(end) == T::Colon || (end != step && t.type(end) == T::Dot))) {
        auto key = key_text(end + 1);
        // A key holding a single quote would end the string literal early, so the path is cut
        // there: steps already gathered are written and the rest stays as it was.
        if (!key || key->find('\'') != std::string::npos) break;
        steps += "['" + *key + "']";
        end += 2;
      }
      if (steps.empty()) continue;
      out += std::string(sql.substr(at, t.bytes[step].first - at)) + steps;
      at = t.bytes[end - 1].second;
      // The loop's increment then lands right after the last step, where another numeric subscript
      // may begin: `v[0]:a[1]:b` becomes `v[0]['a'][1]['b']`.
      i = end - 1;
      changed = true;
    } else {
      // `['k']` as `:k` (quoted when k is no plain name).
      if (t.type(step) != T::LBracket || t.type(step + 1) != T::String ||
          t.type(step + 2) != T::RBracket)
        continue;
      const std::string& key = t.list[step + 1].text;
      // An empty key has no colon form here, and a double quote inside would end the quoted name
      // early. Otherwise `unit` gives `:unit`, and `unit price`, not being a plain word, gives
      // `:"unit price"`.
      if (key.empty() || key.find('"') != std::string::npos) continue;
      out += std::string(sql.substr(at, t.bytes[step].first - at)) +
             (plain_word(key) ? ":" + key : ":\"" + key + "\"");
      at = t.bytes[step + 2].second;
      i = step + 2;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out + std::string(sql.substr(at));
}

}  // namespace equivalence
