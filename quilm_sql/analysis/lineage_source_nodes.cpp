// The nodes that end a path at a FROM source, the source fields every node carries, and the
// columns virtual sources (UNNEST, FLATTEN, LATERAL, lateral views) are known to have.
#include <fmt/format.h>

#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_shapes.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/table_functions.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;

// --- node source fields ----------------------------------------------------------------------

SourceKind source_kind_for(const analysis::Scope& s, analysis::ScopeKind scope_kind,
                           const std::string& source_name, const std::string& reference_node_name) {
  // This test comes before the lookups, so a node with neither name is the root whatever its scope
  // reads.
  if (source_name.empty() && reference_node_name.empty()) return SourceKind::Root;
  // A CTE's or a derived table's own node carries the name the query around it reads it by: a
  // FROM item or CTE of its body under that name (`with m as (select ... from db.s.m)`) is
  // another relation and tells nothing of what the node is.
  const bool read_from_outside =
      scope_kind == analysis::ScopeKind::Cte || scope_kind == analysis::ScopeKind::DerivedTable;
  if (!read_from_outside) {
    // FROM sources are asked before CTE names, so a name present in both takes the kind its record
    // gives.
    if (const analysis::SourceInfo* r = find_source(s.sources, source_name)) return record_kind(*r);
    if (find_source(s.cte_sources, source_name)) return SourceKind::Cte;
  }
  // Reached when no source of the scope has the name, or when the node is read from outside; the
  // scope's own kind then decides.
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

// Leaves `source_alias` as it was, unlike apply_source_info, which replaces it.
void set_node_source(LineageNode& node, const analysis::Scope& s, const std::string& source_name,
                     const std::string& reference_node_name) {
  node.source_name = source_name;
  node.reference_node_name = reference_node_name;
  node.source_kind = source_kind_for(s, s.kind, source_name, reference_node_name);
}

// Picks the source name in order: the record's own name, the dotted name of a table, then the name
// passed in.
void apply_source_info(LineageNode& node, const std::string& name, const analysis::SourceInfo& r) {
  node.source_kind = record_kind(r);
  if (r.name)
    node.source_name = *r.name;
  else if (r.expression.is(Kind::Table))
    node.source_name = table_dotted_name(r.expression.as<qe::TableRef>());
  else
    node.source_name = name;
  // Cleared first, so a node that had an alias from another source does not keep it when this
  // record has none.
  node.source_alias = std::nullopt;
  if (r.alias) node.source_alias = *r.alias;
}

// Narrows a copy of the query to the one item and keeps its other clauses; `query` is left
// unchanged. Anything but a SELECT is returned whole, so a set operation keeps both of its
// branches.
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

// Gives one type per output column, in order: the first argument, further arguments, then the
// offset. For an array of BigInt, an argument of unknown type and WITH ORDINALITY the result is
// BigInt, Unknown, BigInt.
std::vector<qe::DataType> unnest_column_types(const qe::UnnestFunc& u) {
  std::vector<qe::DataType> out;
  auto element_of = [](const Expression& e) -> qe::DataType {
    const qe::DataType* t = e.inferred_type();
    if (t)
      if (const auto* a = t->get_if<qe::DataType::Array>()) return *a->element_type;
    // An unknown element still takes a place in the list, which keeps the types after it at their
    // own positions.
    return qe::DataType{qe::DataType::Unknown{}};
  };
  // The type inferred for the UNNEST itself is used as it stands, as the element type; only an
  // argument's type has its array layer removed.
  if (u.inferred_type)
    out.push_back(*u.inferred_type);
  else
    out.push_back(element_of(u.this_));
  for (const Expression& e : u.expressions) out.push_back(element_of(e));
  // Asking for the ordinality and naming the offset both mean the same single column, so one type
  // is added even when both are set.
  if (u.with_ordinality || u.offset_alias) out.push_back(qe::DataType{qe::DataType::BigInt{}});
  return out;
}

// Pairs names and types by position. The first name that matches, ASCII case aside, decides; if
// the type list is shorter than that position, the type stays unknown.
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

// Empty when the UNNEST carries no alias of its own, which lateral_output_columns takes as the cue
// to use the alias of the LATERAL.
std::vector<std::string> unnest_names(const qe::UnnestFunc& u) {
  std::vector<std::string> out;
  if (u.alias) out.push_back(u.alias->name);
  if (u.offset_alias) out.push_back(u.offset_alias->name);
  return out;
}

}  // namespace

// For a table known by name alone, with no source record: `table` becomes a single identifier even
// if it contains dots, and the column gets no type.
LineageNode table_column_node(const std::string& table, const std::string& column) {
  qe::TableRef t;
  t.name = qe::make_identifier(table);
  LineageNode n = fresh_node(dotted_name(table, column),
                             synthetic_column(table, column, std::nullopt),
                             Expression::make(Kind::Table, std::move(t)));
  n.source_name = table;
  n.source_kind = SourceKind::Table;
  return n;
}

LineageNode source_column_node(const std::string& table, const std::string& column,
                               const analysis::SourceInfo& r) {
  // Binds to one of two existing strings without a copy, so it is valid only while `r` and `table`
  // are.
  const std::string& qualifier = r.name ? *r.name : table;
  std::optional<qe::DataType> type;
  // Only an UNNEST in one of the three forms below can tell a column's type; for other sources it
  // is left unset.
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
      // The dialect is left out because lateral_output_columns returns before using it when the
      // item is an UNNEST.
      type = type_for_column(lateral_output_columns(l), column,
                             unnest_column_types(l.this_.as<qe::UnnestFunc>()));
    }
  }
  // The record's node is shared, never changed again: the leaf reads from it without a copy.
  SourceQuery from = r.expression.shared() ? SourceQuery(r.expression.shared())
                                           : SourceQuery(r.expression.get());
  LineageNode n = fresh_node(dotted_name(qualifier, column),
                             synthetic_column(qualifier, column, std::move(type)), std::move(from));
  // Passes `table`, not `qualifier`. For a table record without a name, the column is qualified by
  // `table` while the node's source name becomes the table's dotted name.
  apply_source_info(n, table, r);
  return n;
}

// --- virtual sources -------------------------------------------------------------------------

std::vector<std::string> unnest_alias_columns(const qe::Alias& alias) {
  std::vector<std::string> out;
  for (const qe::Identifier& id : alias.column_aliases) out.push_back(id.name);
  // Without a column list the alias names the element itself: `UNNEST(x) AS e` has the column `e`,
  // while `UNNEST(x) AS t(a, b)` has `a` and `b`.
  if (out.empty()) out.push_back(alias.alias.name);
  return out;
}

std::vector<std::string> flatten_columns() {
  std::vector<std::string> out;
  // The lookup's result is dereferenced untested, so the table-function records must keep an entry
  // for `flatten`.
  for (std::string_view c : analysis::table_function_record("flatten")->columns) out.emplace_back(c);
  return out;
}

std::vector<std::string> lateral_output_columns(const qe::Lateral& lateral,
                                                std::optional<DialectType> dialect) {
  // A written column list wins over whatever the function is known to return.
  std::vector<std::string> out = lateral.column_aliases;
  if (!out.empty()) return out;
  const Expression& t = lateral.this_;
  // `LATERAL UNNEST(x) AS e`: the alias names the element, as without LATERAL.
  if (t.is(Kind::Unnest)) {
    out = unnest_names(t.as<qe::UnnestFunc>());
    if (out.empty() && lateral.alias) out.push_back(*lateral.alias);
    return out;
  }
  if (t.is(Kind::Alias) && t.as<qe::Alias>().this_.is(Kind::Unnest))
    return unnest_alias_columns(t.as<qe::Alias>());
  if (auto tf = analysis::table_function_item_of(lateral, dialect))
    if (auto known = analysis::known_columns(*tf)) return std::move(*known);
  // An empty list here means that the columns are not known, not that the item has none.
  return out;
}

std::vector<std::string> virtual_source_columns(const Expression& e,
                                                std::optional<DialectType> dialect) {
  std::vector<std::string> out;
  switch (e.kind()) {
    case Kind::LateralView:
      for (const qe::Identifier& id : e.as<qe::LateralView>().column_aliases) out.push_back(id.name);
      return out;
    case Kind::Unnest:
      return unnest_names(e.as<qe::UnnestFunc>());
    case Kind::Lateral:
      return lateral_output_columns(e.as<qe::Lateral>(), dialect);
    case Kind::Alias:
      if (e.as<qe::Alias>().this_.is(Kind::Unnest)) return unnest_alias_columns(e.as<qe::Alias>());
      // Only an OPENJSON with its own column list is answered here; one without falls through to
      // the table-function lookup at the end.
      if (e.as<qe::Alias>().this_.is(Kind::OpenJSON) &&
          !e.as<qe::Alias>().this_.as<qe::OpenJSON>().expressions.empty())
        return analysis::openjson_columns(e.as<qe::Alias>().this_);
      break;
    default:
      break;
  }
  // `out` is still empty at this point, so an item that lookup does not know yields no names.
  return analysis::table_function_columns(e, dialect).value_or(out);
}

namespace {

// Drops missing and empty names and keeps the first of equal ones, compared exactly, so the order
// is that of first appearance.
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
  // A set operation has no FROM items of its own and gives no names.
  if (!q->is(Kind::Select)) return names;
  const auto& select = q->as<qe::Select>();
  // Derived tables without an alias are known by the keys scope building gave them, counted
  // over every FROM item and joined table in order, as it counts them.
  std::size_t unaliased = 0;
  // `listed` is false for an item that must be counted but not named, such as the right side of a
  // filtering join.
  auto add_item = [&](const Expression& item, bool listed) {
    std::optional<std::string> n = from_item_name(item);
    if (!n && is_unaliased_derived_table(item)) {
      // The counter moves even for an unlisted item. With unaliased derived tables in FROM, in a
      // filtering join and in a plain join, the keys are made from 0, 1 and 2, and only those of 0
      // and 2 can be listed.
      std::string key = analysis::unaliased_derived_table_key(unaliased++);
      // A key is given only if the scope really has a source under it.
      if (!listed || !find_source(s.sources, key)) return;
      for (const std::string& x : names)
        if (x == key) return;
      names.push_back(std::move(key));
      return;
    }
    if (listed) add_name(names, std::move(n));
  };
  if (select.from)
    for (const Expression& e : select.from->expressions) add_item(e, true);
  for (const qe::Join& j : select.joins) {
    // An array join contributes the aliases of its arrays and skips add_item, so it never advances
    // the counter of unaliased derived tables.
    if (analysis::is_array_join(j.kind)) {
      for (const qe::Alias* a : analysis::array_join_aliases(j.this_)) add_name(names, a->alias.name);
      continue;
    }
    add_item(j.this_, !is_filtering_join(j.kind));
  }
  for (const qe::LateralView& v : select.lateral_views) add_name(names, from_item_name(v));
  return names;
}

}  // namespace quilm_sql::lineage
