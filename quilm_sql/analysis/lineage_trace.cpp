// The column tracer: resolves a column in its scope's SELECT, then follows each column reference
// of the producing expression into CTEs, derived tables, set-operation branches and sources.
#include "quilm_sql/analysis/lineage_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;
using Target = ColumnResolutionTarget;

// Results of trace_column within one trace, by every argument that decides them: a statement
// whose CTEs each read the previous one several times re-traces the same columns over and over.
// A result is kept from the second time its key is asked for: most keys are asked once, and
// keeping every result would copy each subtree once per level above it. Tracing is a pure
// function of the key, so the second computation gives what the first did, and no key is
// computed more than twice however often it repeats.
struct Tracer::Memo {
  std::map<std::string, base::Result<LineageNode, Error>> results;
  std::set<std::string> asked;
};

namespace {

const Expression& unwrap_query(const Expression& e) {
  const Expression* p = &e;
  while (true) {
    if (p->is(Kind::Paren)) p = &p->as<qe::Paren>().this_;
    else if (p->is(Kind::Subquery)) p = &p->as<qe::Subquery>().this_;
    else if (p->is(Kind::Cte)) p = &p->as<qe::Cte>().this_;
    else return *p;
  }
}

bool is_set_operation(const Expression& e) {
  return e.is(Kind::Union) || e.is(Kind::Intersect) || e.is(Kind::Except);
}

Indices indices_except(const Indices& indices, std::size_t index) {
  Indices out;
  for (std::size_t i : indices)
    if (i != index) out.push_back(i);
  return out;
}

std::string memo_key(const Target& column, std::size_t scope_index, const std::string& scope_name,
                     const std::string& source_name, const std::string& reference_node_name,
                     const Indices& visible, std::size_t depth) {
  std::string key;
  if (const auto* n = std::get_if<Target::Name>(&column.value)) {
    key = "n";
    key += n->name;
  } else {
    key = fmt::format("o{}", std::get<Target::Ordinal>(column.value).ordinal);
  }
  key += fmt::format("\x1f{}\x1f{}\x1f", scope_index, depth);
  key += scope_name;
  key += '\x1f';
  key += source_name;
  key += '\x1f';
  key += reference_node_name;
  for (std::size_t v : visible) key += fmt::format("\x1f{}", v);
  return key;
}

// The nodes of one scope from `start` down, depth-first with the last child first; nested
// queries are yielded but not entered.
std::vector<const Expression*> walk_in_scope(const Expression& start) {
  std::vector<const Expression*> out;
  std::vector<const Expression*> stack{&start};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    out.push_back(e);
    if (e != &start && (e->is(Kind::Select) || is_set_operation(*e) || e->is(Kind::Subquery) ||
                        e->is(Kind::Values) || e->is(Kind::Cte)))
      continue;
    walk::append_children(*e, stack);
  }
  return out;
}

// The queries used as expressions inside one select item.
std::vector<const Expression*> scope_subqueries(const Expression& item) {
  std::vector<const Expression*> out;
  std::set<const Expression*> seen;
  auto keep = [&](const Expression* q) {
    if (seen.insert(q).second) out.push_back(q);
  };
  for (const Expression* e : walk_in_scope(item)) {
    switch (e->kind()) {
      case Kind::Subquery: {
        const auto& s = e->as<qe::Subquery>();
        if (!s.alias) keep(&s.this_);
        break;
      }
      case Kind::In: {
        const auto& in = e->as<qe::In>();
        if (in.query) keep(&*in.query);
        break;
      }
      case Kind::Exists:
        keep(&e->as<qe::Exists>().this_);
        break;
      case Kind::Any:
      case Kind::All:
        keep(&e->as<qe::QuantifiedExpr>().subquery);
        break;
      default:
        break;
    }
  }
  return out;
}

const std::vector<qe::NamedWindow>* windows_of(const Expression& query) {
  if (!query.is(Kind::Select)) return nullptr;
  const auto& w = query.as<qe::Select>().windows;
  if (!w) return nullptr;
  return &*w;
}

bool is_cte_scope_named(const IndexedScope& s, const std::string& name) {
  return s.scope.expression.is(Kind::Cte) && s.scope.expression.as<qe::Cte>().alias.name == name;
}

// The query a derived-table source record stands for, if it is one.
const Expression* record_query(const Expression& expression) {
  const Expression& e = skip_parens(expression);
  if (e.is(Kind::Select) || is_set_operation(e)) return &e;
  if (e.is(Kind::Subquery)) return &e.as<qe::Subquery>().this_;
  if (e.is(Kind::Alias)) {
    const Expression& inner = skip_parens(e.as<qe::Alias>().this_);
    if (inner.is(Kind::Select) || is_set_operation(inner) || inner.is(Kind::Subquery)) return &inner;
  }
  return nullptr;
}

const Expression& unwrap_scope_expression(const Expression& e) {
  const Expression* p = &e;
  while (p->is(Kind::Subquery) || p->is(Kind::Cte) || p->is(Kind::Paren)) {
    if (p->is(Kind::Subquery)) p = &p->as<qe::Subquery>().this_;
    else if (p->is(Kind::Cte)) p = &p->as<qe::Cte>().this_;
    else p = &p->as<qe::Paren>().this_;
  }
  return *p;
}

// The VALUES list a derived-table record stands for, if it is one: (VALUES ...) AS u(a, b).
const Expression* values_query(const Expression& record) {
  const Expression& e = skip_parens(record);
  const Expression* inner = nullptr;
  if (e.is(Kind::Subquery))
    inner = &e.as<qe::Subquery>().this_;
  else if (e.is(Kind::Alias))
    inner = &e.as<qe::Alias>().this_;
  else
    return nullptr;
  const Expression& v = unwrap_scope_expression(*inner);
  return v.is(Kind::Values) ? &v : nullptr;
}

// The names a derived-table record gives its columns: AS u(a, b).
std::vector<std::string> record_column_aliases(const Expression& record) {
  std::vector<std::string> out;
  const Expression& e = skip_parens(record);
  const std::vector<qe::Identifier>* ids = nullptr;
  if (e.is(Kind::Subquery))
    ids = &e.as<qe::Subquery>().column_aliases;
  else if (e.is(Kind::Alias))
    ids = &e.as<qe::Alias>().column_aliases;
  if (ids)
    for (const qe::Identifier& id : *ids) out.push_back(id.name);
  return out;
}

// The position of a VALUES column: by the alias list, else by the default names column1, col1.
std::optional<std::size_t> values_column_position(const Expression& record,
                                                  const qe::Values& values,
                                                  const std::string& column, DialectType dialect) {
  std::vector<std::string> names = record_column_aliases(record);
  if (names.empty())
    for (const qe::Identifier& id : values.column_aliases) names.push_back(id.name);
  std::string wanted = dialect_case(column, dialect);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (dialect_case(names[i], dialect) == wanted) return i;
  for (std::string_view prefix : {std::string_view("column"), std::string_view("col")}) {
    if (column.size() <= prefix.size() || !ascii_iequals(column.substr(0, prefix.size()), prefix))
      continue;
    std::size_t n = 0;
    bool digits = true;
    for (char c : column.substr(prefix.size())) {
      if (c < '0' || c > '9' || n > 100000) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits && n >= 1 && n - 1 >= names.size()) return n - 1;
  }
  return std::nullopt;
}

// The output names of a query when every one of them is known (no wildcard, no unnamed item);
// for a set operation, those of its leftmost branch.
std::optional<std::vector<std::string>> known_output_names(const Expression& query) {
  const Expression* left = &unwrap_scope_expression(query);
  while (is_set_operation(*left)) {
    if (left->is(Kind::Union)) left = &left->as<qe::Union>().left;
    else if (left->is(Kind::Intersect)) left = &left->as<qe::Intersect>().left;
    else left = &left->as<qe::Except>().left;
    left = &unwrap_scope_expression(*left);
  }
  if (!left->is(Kind::Select)) return std::nullopt;
  std::vector<std::string> out;
  for (const OutputLayoutEntry& en : output_layout(left->as<qe::Select>().expressions)) {
    if (en.kind != OutputLayoutEntry::Kind::Named) return std::nullopt;
    out.push_back(en.name);
  }
  return out;
}

// Whether every branch of a set operation selects a bare `*` and nothing else.
bool all_branches_bare_star(const Expression& query) {
  std::vector<const Expression*> stack{&query};
  while (!stack.empty()) {
    const Expression& e = unwrap_scope_expression(*stack.back());
    stack.pop_back();
    if (e.is(Kind::Union)) {
      stack.push_back(&e.as<qe::Union>().left);
      stack.push_back(&e.as<qe::Union>().right);
    } else if (e.is(Kind::Intersect)) {
      stack.push_back(&e.as<qe::Intersect>().left);
      stack.push_back(&e.as<qe::Intersect>().right);
    } else if (e.is(Kind::Except)) {
      stack.push_back(&e.as<qe::Except>().left);
      stack.push_back(&e.as<qe::Except>().right);
    } else if (e.is(Kind::Select)) {
      const auto& items = e.as<qe::Select>().expressions;
      if (items.size() != 1 || !items.front().is(Kind::Star) || items.front().as<qe::Star>().table)
        return false;
      const auto& star = items.front().as<qe::Star>();
      if (star.except || star.replace) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The table-function call of the FROM item aliased `name` (generate_series(1, 9) AS i), which
// the scope keeps no source record for.
const Expression* table_function_item(const analysis::Scope& s, const std::string& name) {
  const Expression* q = &s.expression;
  if (q->is(Kind::Cte)) q = &q->as<qe::Cte>().this_;
  q = &unwrap_scope_expression(*q);
  if (!q->is(Kind::Select)) return nullptr;
  const auto& select = q->as<qe::Select>();
  auto match = [&](const Expression& raw) -> const Expression* {
    const Expression& item = skip_parens(raw);
    if (!item.is(Kind::Alias)) return nullptr;
    const auto& a = item.as<qe::Alias>();
    if (!ascii_iequals(a.alias.name, name)) return nullptr;
    const Expression& inner = skip_parens(a.this_);
    if (inner.is(Kind::Select) || is_set_operation(inner) || inner.is(Kind::Subquery) ||
        inner.is(Kind::Values) || inner.is(Kind::Table) || inner.is(Kind::Unnest))
      return nullptr;
    return &inner;
  };
  if (select.from)
    for (const Expression& e : select.from->expressions)
      if (const Expression* c = match(e)) return c;
  for (const qe::Join& j : select.joins)
    if (const Expression* c = match(j.this_)) return c;
  return nullptr;
}

// The position of `name` in the column list written after a CTE's or derived table's name.
std::optional<std::size_t> alias_list_position(const analysis::Scope& s, const std::string& name,
                                               DialectType dialect) {
  if (s.expression.is(Kind::Cte)) {
    const auto& columns = s.expression.as<qe::Cte>().columns;
    if (columns.empty()) return std::nullopt;
    std::string wanted = dialect_case(name, dialect);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (dialect_case(columns[i].name, dialect) == wanted) return i;
    return std::nullopt;
  }
  if (s.outer_columns.empty()) return std::nullopt;
  std::string wanted = dialect_case(name, dialect);
  for (std::size_t i = 0; i < s.outer_columns.size(); ++i)
    if (dialect_case(s.outer_columns[i], dialect) == wanted) return i;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> match_derived_table(const ScopeList& scopes, const IndexedScope& s,
                                               const Expression& query) {
  const Expression& unwrapped = unwrap_scope_expression(query);
  for (std::size_t d : s.derived_table_scopes) {
    const Expression& e = scopes.at(d).scope.expression;
    if (e == query || unwrap_scope_expression(e) == unwrapped) return d;
  }
  return std::nullopt;
}

namespace {

LineageNode fresh_node(std::string name, Expression expression, Expression source) {
  LineageNode n;
  n.name = std::move(name);
  n.expression = std::move(expression);
  n.source = std::move(source);
  return n;
}

SourceKind record_kind(const analysis::SourceInfo& r) { return r.kind; }

}  // namespace

// --- scope list ------------------------------------------------------------------------------

std::size_t flatten_scope_tree(ScopeList& list, analysis::Scope s) {
  Indices subquery, derived, cte, set_operation;
  for (analysis::Scope& c : s.subquery_scopes)
    subquery.push_back(flatten_scope_tree(list, std::move(c)));
  for (analysis::Scope& c : s.derived_table_scopes)
    derived.push_back(flatten_scope_tree(list, std::move(c)));
  for (analysis::Scope& c : s.cte_scopes) cte.push_back(flatten_scope_tree(list, std::move(c)));
  for (analysis::Scope& c : s.set_operation_scopes)
    set_operation.push_back(flatten_scope_tree(list, std::move(c)));
  s.subquery_scopes.clear();
  s.derived_table_scopes.clear();
  s.cte_scopes.clear();
  s.set_operation_scopes.clear();
  list.push_back(IndexedScope{std::move(s), std::move(subquery), std::move(derived),
                              std::move(cte), std::move(set_operation)});
  return list.size() - 1;
}

// --- node source fields ----------------------------------------------------------------------

SourceKind source_kind_for(const analysis::Scope& s, analysis::ScopeKind scope_kind,
                           const std::string& source_name, const std::string& reference_node_name) {
  if (source_name.empty() && reference_node_name.empty()) return SourceKind::Root;
  if (const analysis::SourceInfo* r = find_source(s.sources, source_name)) return record_kind(*r);
  if (find_source(s.cte_sources, source_name)) return SourceKind::Cte;
  switch (scope_kind) {
    case analysis::ScopeKind::DerivedTable:
      return SourceKind::DerivedTable;
    case analysis::ScopeKind::Cte:
      return SourceKind::Cte;
    default:
      break;
  }
  if (scope_kind == analysis::ScopeKind::Virtual) return SourceKind::Virtual;
  return SourceKind::Unknown;
}

void set_node_source(LineageNode& node, const analysis::Scope& s, const std::string& source_name,
                     const std::string& reference_node_name) {
  node.source_name = source_name;
  node.reference_node_name = reference_node_name;
  node.source_kind = source_kind_for(s, s.kind, source_name, reference_node_name);
}

void apply_source_info(LineageNode& node, const std::string& name, const analysis::SourceInfo& r) {
  node.source_kind = record_kind(r);
  if (r.name)
    node.source_name = *r.name;
  else if (r.expression.is(Kind::Table))
    node.source_name = table_dotted_name(r.expression.as<qe::TableRef>());
  else
    node.source_name = name;
  node.source_alias = std::nullopt;
  if (r.alias) node.source_alias = *r.alias;
}

Expression trim_select(const Expression& query, const Expression& item) {
  Expression copy = query;
  if (copy.is(Kind::Select)) {
    auto& items = copy.as<qe::Select>().expressions;
    items.clear();
    items.push_back(item);
  }
  return copy;
}

// --- source column nodes ---------------------------------------------------------------------

namespace {

Expression synthetic_column(const std::string& table, const std::string& column,
                            std::optional<qe::DataType> type) {
  qe::Column c;
  c.name = qe::make_identifier(column);
  c.table = qe::make_identifier(table);
  if (type) c.inferred_type = std::move(*type);
  return Expression::make(Kind::Column, std::move(c));
}

std::vector<qe::DataType> unnest_column_types(const qe::UnnestFunc& u) {
  std::vector<qe::DataType> out;
  auto element_of = [](const Expression& e) -> qe::DataType {
    const qe::DataType* t = e.inferred_type();
    if (t)
      if (const auto* a = t->get_if<qe::DataType::Array>()) return *a->element_type;
    return qe::DataType{qe::DataType::Unknown{}};
  };
  if (u.inferred_type)
    out.push_back(*u.inferred_type);
  else
    out.push_back(element_of(u.this_));
  for (const Expression& e : u.expressions) out.push_back(element_of(e));
  if (u.with_ordinality || u.offset_alias) out.push_back(qe::DataType{qe::DataType::BigInt{}});
  return out;
}

std::optional<qe::DataType> type_for_column(const std::vector<std::string>& names,
                                            const std::string& column,
                                            const std::vector<qe::DataType>& types) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (ascii_iequals(names[i], column)) {
      if (i < types.size()) return types[i];
      return std::nullopt;
    }
  return std::nullopt;
}

std::vector<std::string> unnest_names(const qe::UnnestFunc& u) {
  std::vector<std::string> out;
  if (u.alias) out.push_back(u.alias->name);
  if (u.offset_alias) out.push_back(u.offset_alias->name);
  return out;
}

}  // namespace

LineageNode table_column_node(const std::string& table, const std::string& column) {
  qe::TableRef t;
  t.name = qe::make_identifier(table);
  LineageNode n = fresh_node(fmt::format("{}.{}", table, column),
                             synthetic_column(table, column, std::nullopt),
                             Expression::make(Kind::Table, std::move(t)));
  n.source_name = table;
  n.source_kind = SourceKind::Table;
  return n;
}

LineageNode source_column_node(const std::string& table, const std::string& column,
                               const analysis::SourceInfo& r) {
  std::string qualifier = r.name ? *r.name : table;
  std::optional<qe::DataType> type;
  if (record_kind(r) == SourceKind::Virtual) {
    const Expression& e = r.expression;
    if (e.is(Kind::Alias) && e.as<qe::Alias>().this_.is(Kind::Unnest)) {
      type = type_for_column(unnest_alias_columns(e.as<qe::Alias>()), column,
                             unnest_column_types(e.as<qe::Alias>().this_.as<qe::UnnestFunc>()));
    } else if (e.is(Kind::Unnest)) {
      const auto& u = e.as<qe::UnnestFunc>();
      type = type_for_column(unnest_names(u), column, unnest_column_types(u));
    } else if (e.is(Kind::Lateral) && e.as<qe::Lateral>().this_.is(Kind::Unnest)) {
      const auto& l = e.as<qe::Lateral>();
      type = type_for_column(lateral_output_columns(l), column,
                             unnest_column_types(l.this_.as<qe::UnnestFunc>()));
    }
  }
  LineageNode n = fresh_node(fmt::format("{}.{}", qualifier, column),
                             synthetic_column(qualifier, column, std::move(type)), r.expression);
  apply_source_info(n, table, r);
  return n;
}

// --- virtual sources -------------------------------------------------------------------------

std::vector<std::string> unnest_alias_columns(const qe::Alias& alias) {
  std::vector<std::string> out;
  for (const qe::Identifier& id : alias.column_aliases) out.push_back(id.name);
  if (out.empty()) out.push_back(alias.alias.name);
  return out;
}

std::vector<std::string> flatten_columns() {
  return {"seq", "key", "path", "index", "value", "this"};
}

std::vector<std::string> lateral_output_columns(const qe::Lateral& lateral) {
  std::vector<std::string> out = lateral.column_aliases;
  if (!out.empty()) return out;
  const Expression& t = lateral.this_;
  if (t.is(Kind::Unnest)) return unnest_names(t.as<qe::UnnestFunc>());
  if (analysis::is_flatten_call(t)) return flatten_columns();
  if (t.is(Kind::Alias) && t.as<qe::Alias>().this_.is(Kind::Unnest))
    return unnest_alias_columns(t.as<qe::Alias>());
  return out;
}

std::vector<std::string> virtual_source_columns(const Expression& e) {
  std::vector<std::string> out;
  switch (e.kind()) {
    case Kind::LateralView:
      for (const qe::Identifier& id : e.as<qe::LateralView>().column_aliases) out.push_back(id.name);
      return out;
    case Kind::Unnest:
      return unnest_names(e.as<qe::UnnestFunc>());
    case Kind::Lateral:
      return lateral_output_columns(e.as<qe::Lateral>());
    case Kind::Alias:
      if (e.as<qe::Alias>().this_.is(Kind::Unnest)) return unnest_alias_columns(e.as<qe::Alias>());
      if (analysis::is_flatten_call(e.as<qe::Alias>().this_)) return flatten_columns();
      break;
    default:
      break;
  }
  return out;
}

namespace {

// A lateral view, an UNNEST, or an aliased UNNEST or FLATTEN: a virtual source whose columns its
// own shape names.
bool has_shaped_columns(const Expression& e) {
  if (e.is(Kind::LateralView) || e.is(Kind::Unnest)) return true;
  if (!e.is(Kind::Alias)) return false;
  const Expression& inner = e.as<qe::Alias>().this_;
  return inner.is(Kind::Unnest) || analysis::is_flatten_call(inner);
}

std::vector<std::string> virtual_record_columns(const analysis::SourceInfo& r) {
  std::vector<std::string> cols = virtual_source_columns(r.expression);
  const bool known_shape = has_shaped_columns(r.expression) || r.expression.is(Kind::Lateral);
  if (!known_shape && r.alias) cols.push_back(*r.alias);
  return cols;
}

// A virtual source whose columns are fixed by its shape (FLATTEN's six, an UNNEST's or a lateral
// view's names) and do not include `column` cannot be where an unqualified `column` comes from.
bool virtual_source_lacks(const analysis::Scope& s, const std::string& name,
                          const std::string& column) {
  const analysis::SourceInfo* r = find_source(s.sources, name);
  if (!r || record_kind(*r) != SourceKind::Virtual) return false;
  const Expression& e = r->expression;
  const bool fixed = has_shaped_columns(e) ||
                     (e.is(Kind::Lateral) && !lateral_output_columns(e.as<qe::Lateral>()).empty());
  if (!fixed) return false;
  for (const std::string& c : virtual_record_columns(*r))
    if (ascii_iequals(c, column)) return false;
  return true;
}

// The position in `candidates`, from `from` on, of the first virtual source exposing `column`.
std::optional<std::size_t> find_virtual_source_with_column(const analysis::Scope& s,
                                                           const std::vector<std::string>& candidates,
                                                           const std::string& column,
                                                           std::size_t from) {
  for (std::size_t i = from; i < candidates.size(); ++i) {
    const analysis::SourceInfo* r = find_source(s.sources, candidates[i]);
    if (!r || record_kind(*r) != SourceKind::Virtual) continue;
    for (const std::string& c : virtual_record_columns(*r))
      if (ascii_iequals(c, column)) return i;
  }
  return std::nullopt;
}

void add_name(std::vector<std::string>& names, std::optional<std::string> n) {
  if (!n || n->empty()) return;
  for (const std::string& x : names)
    if (x == *n) return;
  names.push_back(std::move(*n));
}

}  // namespace

std::vector<std::string> select_source_names(const analysis::Scope& s) {
  std::vector<std::string> names;
  // A parenthesised set-operation branch is a Subquery around its SELECT.
  const Expression* q = &unwrap_scope_expression(s.expression);
  if (!q->is(Kind::Select)) return names;
  const auto& select = q->as<qe::Select>();
  // A derived table without an alias is known by the empty name; one of them can be named so.
  auto add_item = [&](const Expression& item) {
    std::optional<std::string> n = from_item_name(item);
    if (!n && is_unaliased_derived_table(item) && find_source(s.sources, "")) {
      for (const std::string& x : names)
        if (x.empty()) return;
      names.emplace_back();
      return;
    }
    add_name(names, std::move(n));
  };
  if (select.from)
    for (const Expression& e : select.from->expressions) add_item(e);
  for (const qe::Join& j : select.joins)
    if (!is_filtering_join(j.kind)) add_item(j.this_);
  for (const qe::LateralView& v : select.lateral_views) add_name(names, from_item_name(v));
  return names;
}

// --- the tracer ------------------------------------------------------------------------------

Tracer::Tracer(const ScopeList& scopes, DialectType dialect, bool trim_selects)
    : scopes_(scopes), dialect_(dialect), trim_selects_(trim_selects), memo_(new Memo) {}

Tracer::~Tracer() { delete memo_; }

Error Tracer::depth_exceeded(const std::string& scope_name) {
  Error e = Error::internal(fmt::format(fmt::runtime(kDepthExceeded), kMaxTraceDepth, scope_name));
  if (!stopped_) stopped_ = e;
  return e;
}

std::optional<std::size_t> Tracer::cte_scope_named(const IndexedScope& entry,
                                                   const std::string& name,
                                                   const Indices& visible_ctes) const {
  for (std::size_t c : entry.cte_scopes)
    if (is_cte_scope_named(at(c), name)) return c;
  for (std::size_t v : visible_ctes)
    if (is_cte_scope_named(at(v), name)) return v;
  return std::nullopt;
}

const IndexedScope& Tracer::at(std::size_t index) const {
  if (index >= scopes_.size()) std::abort();
  return scopes_[index];
}

base::Result<LineageNode, Error> Tracer::trace_column(const Target& column, std::size_t scope_index,
                                                      const std::string& scope_name,
                                                      const std::string& source_name,
                                                      const std::string& reference_node_name,
                                                      const Indices& visible_ctes,
                                                      std::size_t depth) {
  std::string key = memo_key(column, scope_index, scope_name, source_name, reference_node_name,
                             visible_ctes, depth);
  if (auto it = memo_->results.find(key); it != memo_->results.end()) return it->second;
  auto result = trace_uncached(column, scope_index, scope_name, source_name, reference_node_name,
                               visible_ctes, depth);
  if (!memo_->asked.insert(key).second) memo_->results.emplace(std::move(key), result);
  return result;
}

base::Result<LineageNode, Error> Tracer::trace_uncached(const Target& column,
                                                        std::size_t scope_index,
                                                        const std::string& scope_name,
                                                        const std::string& source_name,
                                                        const std::string& reference_node_name,
                                                        const Indices& visible_ctes,
                                                        std::size_t depth) {
  if (depth > kMaxTraceDepth) return base::err(depth_exceeded(scope_name));
  const IndexedScope& entry = at(scope_index);
  const analysis::Scope& s = entry.scope;
  Indices p = entry.cte_scopes;
  p.insert(p.end(), visible_ctes.begin(), visible_ctes.end());
  Indices p_nested = indices_except(p, scope_index);

  // A column list after the CTE's or derived table's name renames its query's columns by
  // position: the name is looked up in that list, the column by its ordinal.
  Target target = column;
  if (const auto* asked = std::get_if<Target::Name>(&column.value))
    if (auto ordinal = alias_list_position(s, asked->name, dialect_))
      target = Target::ordinal(*ordinal);

  const Expression& q = unwrap_query(s.expression);
  if (is_set_operation(q)) {
    auto traced = trace_set_operation(target, scope_index, q, s.expression.is(Kind::Cte),
                                      scope_name, source_name, reference_node_name, p_nested,
                                      depth);
    if (traced && !(target == column))
      traced->name = std::get<Target::Name>(column.value).name;
    return traced;
  }

  auto resolved = resolve_select_column(q, target, dialect_);
  if (!resolved) {
    const auto* res = resolved.error().get_if<Error::ColumnResolution>();
    if (res && !(target == column)) return base::err(Error::column_resolution(column, res->reason));
    return base::propagate(std::move(resolved));
  }
  Expression& e = *resolved;

  std::string name;
  if (const auto* n = std::get_if<Target::Name>(&column.value))
    name = n->name;
  else
    name = output_name(e).value_or("?");

  LineageNode node = fresh_node(name, e, trim_selects_ ? trim_select(q, e) : q);
  set_node_source(node, s, source_name, reference_node_name);

  if (e.is(Kind::Star)) {
    const auto& qualifier = e.as<qe::Star>().table;
    for (const auto& [key, rec] : s.sources) {
      const analysis::SourceInfo* record = &rec;
      if (qualifier) {
        const std::string& q_name = qualifier->name;
        bool match = ascii_iequals(q_name, key) ||
                     (record->alias && ascii_iequals(q_name, *record->alias)) ||
                     (record->expression.is(Kind::Table) &&
                      ascii_iequals(q_name, table_dotted_name(record->expression.as<qe::TableRef>())));
        if (!match) continue;
      }
      qe::Star star;
      star.table = qualifier;
      LineageNode child =
          fresh_node(fmt::format("{}.*", key), Expression::make(Kind::Star, std::move(star)),
                     record->expression);
      apply_source_info(child, key, *record);
      node.downstream.push_back(std::move(child));
    }
    return node;
  }

  for (const Expression* sub : scope_subqueries(e)) {
    for (std::size_t idx : entry.subquery_scopes) {
      if (!(at(idx).scope.expression == *sub)) continue;
      auto child = trace_column(Target::ordinal(0), idx, node.name, "", "", p_nested, depth + 1);
      if (child) node.downstream.push_back(std::move(*child));
      break;
    }
  }

  const auto* windows = windows_of(q);
  std::vector<SimpleColumnRef> refs = column_refs_of(e, dialect_, windows);
  const std::string node_name = node.name;
  std::optional<Error> outer_missing = std::move(missing_column_);
  missing_column_.reset();
  for (const SimpleColumnRef& r : refs) {
    if (r.table) {
      trace_qualified_column(node, scope_index, r.table->name, r.name, node_name, p, depth);
      continue;
    }
    const Expression* lateral = nullptr;
    if (q.is(Kind::Select)) {
      std::string wanted = dialect_case(r.name, dialect_);
      for (const Expression& item : q.as<qe::Select>().expressions) {
        if (item == e) break;
        if (item.is(Kind::Alias) &&
            dialect_case(item.as<qe::Alias>().alias.name, dialect_) == wanted) {
          lateral = &item.as<qe::Alias>().this_;
          break;
        }
      }
    }
    if (!lateral) {
      trace_unqualified_column(node, scope_index, r.name, node_name, p, depth);
      continue;
    }
    for (const SimpleColumnRef& r2 : column_refs_of(*lateral, dialect_, windows)) {
      if (r2.table)
        trace_qualified_column(node, scope_index, r2.table->name, r2.name, node_name, p, depth);
      else
        trace_unqualified_column(node, scope_index, r2.name, node_name, p, depth);
    }
  }
  std::optional<Error> missing = std::move(missing_column_);
  missing_column_ = std::move(outer_missing);
  if (missing) return base::err(std::move(*missing));
  // A value that reads no column (a literal, COUNT(*), CURRENT_DATE) comes from no table, though
  // it is produced inside a CTE or derived table: its table is empty, as at the top level.
  if (node.downstream.empty()) node.source_name.clear();
  return node;
}

base::Result<LineageNode, Error> Tracer::trace_set_operation(
    const Target& column, std::size_t scope_index, const Expression& query, bool cte_body,
    const std::string& scope_name, const std::string& source_name,
    const std::string& reference_node_name, const Indices& visible_ctes, std::size_t depth) {
  Target branch_target = column;
  std::string name;
  if (const auto* ord = std::get_if<Target::Ordinal>(&column.value)) {
    name = fmt::format("_{}", ord->ordinal);
  } else {
    const std::string& asked = std::get<Target::Name>(column.value).name;
    name = asked;
    std::string wanted = dialect_case(asked, dialect_);
    if (wanted != "*") {
      const Expression* left = &query;
      while (!left->is(Kind::Select)) {
        if (left->is(Kind::Union)) left = &left->as<qe::Union>().left;
        else if (left->is(Kind::Intersect)) left = &left->as<qe::Intersect>().left;
        else if (left->is(Kind::Except)) left = &left->as<qe::Except>().left;
        else if (left->is(Kind::Subquery)) left = &left->as<qe::Subquery>().this_;
        else if (left->is(Kind::Cte)) left = &left->as<qe::Cte>().this_;
        else if (left->is(Kind::Paren)) left = &left->as<qe::Paren>().this_;
        else return base::err(Error::invalid_input(std::string(kNeedsSelectOrSet)));
      }
      auto layout = output_layout(left->as<qe::Select>().expressions);
      std::vector<const OutputLayoutEntry*> matches;
      bool has_wildcard = false;
      for (const OutputLayoutEntry& en : layout) {
        if (en.kind == OutputLayoutEntry::Kind::Wildcard) has_wildcard = true;
        if (en.kind == OutputLayoutEntry::Kind::Named && dialect_case(en.name, dialect_) == wanted)
          matches.push_back(&en);
      }
      if (matches.size() > 1)
        return base::err(Error::column_resolution(column, ColumnResolutionReason::Ambiguous));
      if (matches.empty() && has_wildcard && all_branches_bare_star(query)) {
        // SELECT * in every branch: each branch passes its source's columns through, so the
        // column is looked up by name in each of them.
      } else if (matches.empty()) {
        return base::err(Error::column_resolution(
            column, has_wildcard ? ColumnResolutionReason::Indeterminate
                                 : ColumnResolutionReason::NotFound));
      } else if (!matches.front()->ordinal) {
        return base::err(Error::column_resolution(column, ColumnResolutionReason::Indeterminate));
      } else {
        branch_target = Target::ordinal(*matches.front()->ordinal);
      }
    }
  }

  const IndexedScope& entry = at(scope_index);
  LineageNode node = fresh_node(name, query, query);
  if (!cte_body) {
    set_node_source(node, entry.scope, source_name, reference_node_name);
  } else {
    node.source_name = source_name;
    node.reference_node_name = reference_node_name;
    node.source_kind =
        source_kind_for(entry.scope, analysis::ScopeKind::Root, source_name, reference_node_name);
  }
  if (entry.set_operation_scopes.empty()) return node;

  SetBranch branch;
  if (query.is(Kind::Union)) {
    branch.operator_ = SetOperator::Union;
    branch.all = query.as<qe::Union>().all;
  } else if (query.is(Kind::Intersect)) {
    branch.operator_ = SetOperator::Intersect;
    branch.all = query.as<qe::Intersect>().all;
  } else {
    branch.operator_ = SetOperator::Except;
    branch.all = query.as<qe::Except>().all;
  }

  std::optional<ColumnResolutionReason> strongest;
  for (std::size_t k = 0; k < entry.set_operation_scopes.size(); ++k) {
    auto child = trace_column(branch_target, entry.set_operation_scopes[k], scope_name, "", "",
                              visible_ctes, depth + 1);
    if (child) {
      child->set_branch = SetBranch{branch.operator_, k, branch.all};
      node.downstream.push_back(std::move(*child));
      continue;
    }
    const auto* res = child.error().get_if<Error::ColumnResolution>();
    if (!res) return base::propagate(std::move(child));
    if (!strongest || static_cast<int>(res->reason) > static_cast<int>(*strongest))
      strongest = res->reason;
  }
  if (node.downstream.empty() && strongest)
    return base::err(Error::column_resolution(column, *strongest));
  return node;
}

void Tracer::trace_unqualified_column(LineageNode& node, std::size_t scope_index,
                                      const std::string& column,
                                      const std::string& reference_node_name,
                                      const Indices& visible_ctes, std::size_t depth,
                                      const std::string* own_source) {
  const analysis::Scope& s = at(scope_index).scope;
  std::vector<std::string> candidates = select_source_names(s);
  if (own_source)
    candidates.erase(std::remove(candidates.begin(), candidates.end(), *own_source),
                     candidates.end());
  auto first = find_virtual_source_with_column(s, candidates, column, 0);
  std::optional<std::size_t> second;
  if (first) second = find_virtual_source_with_column(s, candidates, column, *first + 1);
  if (first && !second) {
    trace_qualified_column(node, scope_index, candidates[*first], column, reference_node_name,
                           visible_ctes, depth);
    return;
  }
  if (!first)
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const std::string& name) {
                                      return virtual_source_lacks(s, name, column);
                                    }),
                     candidates.end());
  if (candidates.size() == 1) {
    trace_qualified_column(node, scope_index, candidates.front(), column, reference_node_name,
                           visible_ctes, depth);
    return;
  }
  // Several sources: the column is that of the one source that can hold it, when every source's
  // columns are known and exactly one of them includes it.
  std::optional<std::size_t> holder;
  bool all_known = !candidates.empty();
  std::string wanted = dialect_case(column, dialect_);
  for (std::size_t i = 0; i < candidates.size() && all_known; ++i) {
    auto cols = known_source_columns(scope_index, candidates[i], visible_ctes);
    if (!cols) {
      all_known = false;
      break;
    }
    for (const std::string& c : *cols) {
      if (dialect_case(c, dialect_) != wanted) continue;
      if (holder && *holder != i) all_known = false;
      holder = i;
      break;
    }
  }
  if (all_known && holder) {
    trace_qualified_column(node, scope_index, candidates[*holder], column, reference_node_name,
                           visible_ctes, depth);
    return;
  }
  node.downstream.push_back(
      fresh_node(column, column_expression(column, std::nullopt), node.source));
}

std::optional<std::vector<std::string>> Tracer::known_source_columns(
    std::size_t scope_index, const std::string& name, const Indices& visible_ctes) const {
  const IndexedScope& entry = at(scope_index);
  const analysis::SourceInfo* r = find_source(entry.scope.sources, name);
  if (!r) return std::nullopt;
  if (record_kind(*r) == SourceKind::Virtual) {
    std::vector<std::string> cols = virtual_record_columns(*r);
    if (cols.empty() && r->alias) cols.push_back(*r->alias);
    return cols;
  }
  if (!r->has_scope) return std::nullopt;
  if (r->expression.is(Kind::Cte)) {
    const auto& cte = r->expression.as<qe::Cte>();
    if (!cte.columns.empty()) {
      std::vector<std::string> cols;
      for (const qe::Identifier& id : cte.columns) cols.push_back(id.name);
      return cols;
    }
    auto named = [&](std::size_t k) { return is_cte_scope_named(at(k), cte.alias.name); };
    for (std::size_t k : entry.cte_scopes)
      if (named(k)) return known_output_names(at(k).scope.expression);
    for (std::size_t k : visible_ctes)
      if (named(k)) return known_output_names(at(k).scope.expression);
    return std::nullopt;
  }
  std::vector<std::string> aliases = record_column_aliases(r->expression);
  if (!aliases.empty()) return aliases;
  if (values_query(r->expression)) return std::nullopt;
  const Expression* dq = record_query(r->expression);
  if (!dq) return std::nullopt;
  return known_output_names(*dq);
}

LineageNode Tracer::function_column_node(std::size_t scope_index, const Expression& call,
                                         const std::string& table, const std::string& column,
                                         const Indices& visible_ctes, std::size_t depth) {
  LineageNode n = fresh_node(fmt::format("{}.{}", table, column),
                             synthetic_column(table, column, std::nullopt), call);
  n.source_kind = SourceKind::Virtual;
  n.source_name = table;
  // The columns its arguments read, from the FROM items before it.
  if (depth > kMaxTraceDepth) {
    depth_exceeded(n.name);
  } else {
    const std::string f_name = n.name;
    for (const SimpleColumnRef& ref : column_refs_of(call, dialect_, nullptr)) {
      if (ref.table)
        trace_qualified_column(n, scope_index, ref.table->name, ref.name, f_name, visible_ctes,
                               depth + 1);
      else
        trace_unqualified_column(n, scope_index, ref.name, f_name, visible_ctes, depth + 1,
                                 &table);
    }
  }
  // A function of literals only (generate_series(1, 10)) gives values of no table.
  if (n.downstream.empty()) {
    n.source_name.clear();
    n.source_kind = SourceKind::Unknown;
  }
  return n;
}

LineageNode Tracer::values_column_node(std::size_t scope_index, const analysis::SourceInfo& record,
                                       const Expression& values, const std::string& table,
                                       const std::string& column, const Indices& visible_ctes,
                                       std::size_t depth) {
  LineageNode n = source_column_node(table, column, record);
  const auto& v = values.as<qe::Values>();
  auto position = values_column_position(record.expression, v, column, dialect_);
  if (!position) return n;
  // The rows' values at that position; a LATERAL list reads the columns of the FROM items
  // before it. Lists that read each other stop at the tracer's depth limit.
  if (depth > kMaxTraceDepth) {
    depth_exceeded(n.name);
  } else {
    const std::string v_name = n.name;
    const Expression* first_value = nullptr;
    bool reads_columns = false;
    for (const qe::Tuple& row : v.expressions) {
      if (*position >= row.expressions.size()) continue;
      if (!first_value) first_value = &row.expressions[*position];
      for (const SimpleColumnRef& ref : column_refs_of(row.expressions[*position], dialect_, nullptr)) {
        reads_columns = true;
        if (ref.table)
          trace_qualified_column(n, scope_index, ref.table->name, ref.name, v_name, visible_ctes,
                                 depth + 1);
        else
          trace_unqualified_column(n, scope_index, ref.name, v_name, visible_ctes, depth + 1,
                                   &table);
      }
    }
    // A column whose every value is a literal comes from no table: the leaf is the value, as
    // for a literal in a select list, not a column of the list's alias.
    if (first_value && !reads_columns) {
      n.name = column;
      n.expression = *first_value;
    }
  }
  if (n.downstream.empty()) n.source_name.clear();
  return n;
}

void Tracer::trace_qualified_column(LineageNode& node, std::size_t scope_index,
                                    const std::string& written, const std::string& column,
                                    const std::string& reference_node_name,
                                    const Indices& visible_ctes, std::size_t depth) {
  const IndexedScope& entry = at(scope_index);
  const analysis::Scope& s = entry.scope;

  // A qualifier names its FROM item in any letter case (EV.a FROM t ev), when only one matches.
  const std::string* table_key = &written;
  if (!find_source(s.sources, written)) {
    const std::string* only = nullptr;
    std::size_t matches = 0;
    for (const auto& [key, record] : s.sources)
      if (ascii_iequals(key, written)) {
        only = &key;
        ++matches;
      }
    if (matches == 1) table_key = only;
  }
  const std::string& table = *table_key;

  auto trace_into = [&](std::size_t k, const std::string& n) -> bool {
    auto child = trace_column(Target::name(column), k, reference_node_name, n,
                              reference_node_name, visible_ctes, depth + 1);
    if (!child) {
      // A reference of a correlated subquery may belong to an outer query, so only the others
      // make the column fail.
      if (child.error().kind() == Error::Kind::ColumnResolution && !s.can_be_correlated &&
          !missing_column_)
        missing_column_ = child.error();
      return false;
    }
    node.downstream.push_back(std::move(*child));
    return true;
  };

  // The effective name: a CTE read through an alias given in FROM counts as the CTE, whatever
  // the alias is (another CTE's name included: the alias hides it). A FROM item that is no CTE
  // (a qualified table name, a derived table) is never one, even under a CTE's name.
  std::string t = table;
  const analysis::SourceInfo* by_table = find_source(s.sources, table);
  const bool by_table_is_cte =
      by_table && by_table->has_scope && by_table->expression.is(Kind::Cte);
  if (by_table_is_cte) t = by_table->expression.as<qe::Cte>().alias.name;

  const analysis::SourceInfo* r = by_table ? by_table : find_source(s.sources, t);
  if (r && (r->expression.is(Kind::Unpivot) ||
            (r->expression.is(Kind::Pivot) && !r->expression.as<qe::Pivot>().unpivot))) {
    if (trace_pivot_source(node, scope_index, *r, column, visible_ctes, depth)) return;
  }

  // A table function in FROM, which has no source record.
  if (!by_table)
    if (const Expression* call = table_function_item(s, table)) {
      node.downstream.push_back(
          function_column_node(scope_index, *call, table, column, visible_ctes, depth));
      return;
    }

  bool step6 = false;
  bool step7 = false;
  bool t_is_cte = by_table_is_cte;
  if (!by_table) {
    t_is_cte = find_source(s.cte_sources, t) != nullptr;
    if (!t_is_cte)
      for (std::size_t v : visible_ctes)
        if (is_cte_scope_named(at(v), t)) t_is_cte = true;
  }
  if (t_is_cte) {
    std::optional<std::size_t> k = cte_scope_named(entry, t, visible_ctes);
    if (k) {
      if (trace_into(*k, t)) return;
      step6 = true;
    }
    if (!step6) {
      // Step 5: a derived table under the effective name.
      const analysis::SourceInfo* rt = find_source(s.sources, t);
      const Expression* dq = rt && rt->has_scope ? record_query(rt->expression) : nullptr;
      if (dq)
        if (auto d = match_derived_table(scopes_, entry, *dq))
          if (trace_into(*d, t)) return;
      step6 = true;
    }
  } else {
    step7 = true;
  }

  if (step6) {
    if (s.sources.empty()) {
      node.downstream.push_back(table_column_node(table, column));
      return;
    }
    const analysis::SourceInfo* r6 = by_table ? by_table : find_source(s.sources, t);
    if (r6 && record_kind(*r6) == SourceKind::Cte) {
      node.downstream.push_back(source_column_node(t, column, *r6));
      return;
    }
    step7 = true;
  }

  if (step7) {
    if (s.sources.empty()) {
      node.downstream.push_back(table_column_node(table, column));
      return;
    }
    if (by_table && by_table->has_scope && !by_table_is_cte) {
      if (const Expression* values = values_query(by_table->expression)) {
        node.downstream.push_back(
            values_column_node(scope_index, *by_table, *values, table, column, visible_ctes, depth));
        return;
      }
      if (const Expression* dq = record_query(by_table->expression))
        if (auto d = match_derived_table(scopes_, entry, *dq))
          if (trace_into(*d, table)) return;
    }
  }

  // Leaf.
  if (!by_table || by_table->has_scope) {
    node.downstream.push_back(table_column_node(table, column));
    return;
  }
  LineageNode n = source_column_node(table, column, *by_table);
  if (record_kind(*by_table) == SourceKind::Virtual && depth > kMaxTraceDepth) {
    depth_exceeded(n.name);
  } else if (record_kind(*by_table) == SourceKind::Virtual) {
    // An UNNEST-like source: follow the columns its own expression reads. Sources that read each
    // other stop at the tracer's depth limit.
    const std::string v = n.name;
    std::vector<std::string> names;
    for (std::string& c : select_source_names(s)) {
      const analysis::SourceInfo* cr = find_source(s.sources, c);
      if (cr && record_kind(*cr) == SourceKind::Virtual) continue;
      names.push_back(std::move(c));
    }
    std::set<std::pair<std::optional<std::string>, std::string>> seen;
    for (const SimpleColumnRef& ref : column_refs_of(by_table->expression, dialect_, nullptr)) {
      std::optional<std::string> qual;
      if (ref.table) qual = ref.table->name;
      if (!seen.emplace(qual, ref.name).second) continue;
      if (!qual) {
        if (names.size() == 1)
          trace_qualified_column(n, scope_index, names.front(), ref.name, v, visible_ctes,
                                 depth + 1);
      } else if (*qual != table) {
        trace_qualified_column(n, scope_index, *qual, ref.name, v, visible_ctes, depth + 1);
      }
    }
  }
  node.downstream.push_back(std::move(n));
}

}  // namespace quilm_sql::lineage
