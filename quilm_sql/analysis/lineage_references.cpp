// The reference steps of the tracer: a column read with or without a qualifier is followed into
// the FROM item it belongs to (a CTE, a derived table, a VALUES list, a table function, an
// UNNEST-like source) or ends there as a leaf.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_shapes.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/table_functions.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;
using Target = ColumnResolutionTarget;

namespace {

// A lateral view, an UNNEST, an aliased UNNEST or OPENJSON list, or a table function the table
// of them knows (under an alias, LATERAL or TABLE()): a virtual source whose columns its own shape
// names.
bool has_shaped_columns(const Expression& e, DialectType dialect) {
  if (e.is(Kind::LateralView) || e.is(Kind::Unnest)) return true;
  if (e.is(Kind::Alias)) {
    const Expression& inner = e.as<qe::Alias>().this_;
    if (inner.is(Kind::Unnest) || inner.is(Kind::OpenJSON)) return true;
  }
  if (e.is(Kind::Lateral) && !lateral_output_columns(e.as<qe::Lateral>(), dialect).empty())
    return true;
  return analysis::table_function_columns(e, dialect).has_value();
}

std::vector<std::string> virtual_record_columns(const analysis::SourceInfo& r, DialectType dialect) {
  std::vector<std::string> cols = virtual_source_columns(r.expression, dialect);
  if (!has_shaped_columns(r.expression, dialect) && r.alias) cols.push_back(*r.alias);
  return cols;
}

// A virtual source whose columns are fixed by its shape (FLATTEN's six, an UNNEST's or a lateral
// view's names) and do not include `column` cannot be where an unqualified `column` comes from.
bool virtual_source_lacks(const analysis::Scope& s, const std::string& name,
                          const std::string& column, DialectType dialect) {
  const analysis::SourceInfo* r = find_source(s.sources, name);
  if (!r || record_kind(*r) != SourceKind::Virtual) return false;
  if (!has_shaped_columns(r->expression, dialect)) return false;
  for (const std::string& c : virtual_record_columns(*r, dialect))
    if (ascii_iequals(c, column)) return false;
  return true;
}

// The position in `candidates`, from `from` on, of the first virtual source exposing `column`.
std::optional<std::size_t> find_virtual_source_with_column(const analysis::Scope& s,
                                                           const std::vector<std::string>& candidates,
                                                           const std::string& column,
                                                           std::size_t from,
                                                           DialectType dialect) {
  for (std::size_t i = from; i < candidates.size(); ++i) {
    const analysis::SourceInfo* r = find_source(s.sources, candidates[i]);
    if (!r || record_kind(*r) != SourceKind::Virtual) continue;
    for (const std::string& c : virtual_record_columns(*r, dialect))
      if (ascii_iequals(c, column)) return i;
  }
  return std::nullopt;
}

// Whether a FROM item or joined table of the scope's SELECT has no source record (a table
// function under its alias, say): what columns it makes is unknown, so it may hold any.
bool has_unrecorded_item(const analysis::Scope& s) {
  const Expression& q = unwrap_scope_expression(s.expression);
  if (!q.is(Kind::Select)) return false;
  const auto& select = q.as<qe::Select>();
  auto unrecorded = [&](const Expression& item) {
    auto key = analysis::scope_source_key(skip_parens(item));
    return !key || !find_source(s.sources, *key);
  };
  if (select.from)
    for (const Expression& e : select.from->expressions)
      if (unrecorded(e)) return true;
  for (const qe::Join& j : select.joins)
    if (unrecorded(j.this_)) return true;
  return false;
}

// A column of a table function whose arguments read no column: a value the function makes
// itself (a generator's, of literals), a literal of no table; or, for a function the table of
// them does not hold (a user's table function), data it reads: a relation named by the call.
void end_without_columns(LineageNode& n, const Expression& source, DialectType dialect) {
  auto tf = analysis::table_function_item_of(source, dialect);
  if (tf && !analysis::makes_literals(*tf))
    if (auto text = call_relation_text(*tf->call)) {
      n.source_kind = SourceKind::Table;
      n.source_name = std::move(*text);
      return;
    }
  n.source_name.clear();
  n.source_kind = SourceKind::Unknown;
}

}  // namespace

Tracer::ColumnHolder Tracer::column_holder(std::size_t scope_index, const std::string& column,
                                           const Indices& visible_ctes,
                                           const std::string* own_source) {
  const analysis::Scope& s = at(scope_index).scope;
  std::vector<std::string> candidates = select_source_names(s);
  if (own_source)
    candidates.erase(std::remove(candidates.begin(), candidates.end(), *own_source),
                     candidates.end());
  auto first = find_virtual_source_with_column(s, candidates, column, 0, dialect_);
  std::optional<std::size_t> second;
  if (first) second = find_virtual_source_with_column(s, candidates, column, *first + 1, dialect_);
  if (first && !second) return {candidates[*first], {}};
  if (!first)
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const std::string& name) {
                                      return virtual_source_lacks(s, name, column, dialect_);
                                    }),
                     candidates.end());
  if (candidates.size() == 1) return {candidates.front(), {}};
  // Several sources: the one whose known columns include it (a query the database runs names no
  // column two of its sources hold, so a source of unknown columns beside it lacks it), or the
  // one whose columns are unknown while every other's known columns lack it.
  ColumnHolder out;
  std::vector<std::string> holders;
  for (const std::string& name : candidates) {
    auto cols = known_source_columns(scope_index, name, visible_ctes);
    bool can_hold = !cols;
    if (cols) {
      for (const std::string& c : *cols)
        if (same_in_dialect_case(c, column, dialect_)) can_hold = true;
      if (can_hold) holders.push_back(name);
    }
    if (can_hold) out.candidates.push_back(name);
  }
  if (holders.size() == 1) {
    out.source = std::move(holders.front());
    out.candidates.clear();
  } else if (out.candidates.size() == 1 && holders.empty()) {
    out.source = std::move(out.candidates.front());
    out.candidates.clear();
  }
  return out;
}

void Tracer::ambiguous_column(const std::string& column, const std::vector<std::string>& candidates) {
  if (missing_column_) return;
  std::string names;
  for (const std::string& c : candidates) {
    if (!names.empty()) names += ", ";
    names += c;
  }
  std::string text =
      analysis::ResolverError{analysis::ResolverError::Kind::AmbiguousColumn, column, names}
          .message();
  note_ambiguity(text);
  missing_column_ = Error::invalid_input(std::move(text));
}

void Tracer::unknown_qualifier(const std::string& qualifier) {
  if (missing_column_) return;
  std::string text =
      analysis::ResolverError{analysis::ResolverError::Kind::UnknownTable, qualifier, {}}.message();
  note_ambiguity(text);
  missing_column_ = Error::invalid_input(std::move(text));
}

bool names_no_from_item(const Error& e) {
  if (e.kind() != Error::Kind::InvalidInput) return false;
  static const std::string prefix =
      analysis::ResolverError{analysis::ResolverError::Kind::UnknownTable, {}, {}}.message();
  return e.message().substr(0, prefix.size()) == prefix;
}

bool Tracer::fails_the_column(const Error& e) const {
  return e.kind() == Error::Kind::ColumnResolution ||
         (e.kind() == Error::Kind::InvalidInput && ambiguities_.count(std::string(e.message())));
}

bool Tracer::inside_recursive_cte(std::size_t scope_index, const std::string& name) const {
  if (!at(scope_index).under_recursive_cte) return false;
  for (std::size_t i = scope_index; i < scopes_.size(); i = parent_of(i))
    if (cte_sees_itself(i) && is_cte_scope_named(at(i), name)) return true;
  return false;
}

bool Tracer::names_outer_source(std::size_t scope_index, const std::string& name) {
  std::size_t i = scope_index;
  while (at(i).scope.can_be_correlated && parent_of(i) < scopes_.size()) {
    i = parent_of(i);
    for (const auto& [key, record] : at(i).scope.sources)
      if (ascii_iequals(key, name)) return true;
  }
  return false;
}

std::optional<std::size_t> Tracer::outer_scope_with_source(std::size_t scope_index,
                                                           const std::string& name) {
  std::size_t i = scope_index;
  while (at(i).scope.can_be_correlated && parent_of(i) < scopes_.size()) {
    i = parent_of(i);
    for (const auto& [key, record] : at(i).scope.sources)
      if (ascii_iequals(key, name)) return i;
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, Tracer::ColumnHolder>> Tracer::outer_holder(
    std::size_t scope_index, const std::string& column, const Indices& visible_ctes) {
  const std::string wanted = dialect_case(column, dialect_);
  auto lacks = [&](std::size_t i, const std::string& name) {
    auto cols = known_source_columns(i, name, visible_ctes);
    return cols && std::none_of(cols->begin(), cols->end(), [&](const std::string& c) {
             return dialect_case(c, dialect_) == wanted;
           });
  };
  std::size_t i = scope_index;
  while (at(i).scope.can_be_correlated && parent_of(i) < scopes_.size()) {
    i = parent_of(i);
    if (at(i).scope.sources.empty()) continue;
    ColumnHolder holder = column_holder(i, column, visible_ctes, nullptr);
    if (holder.source && lacks(i, *holder.source)) holder.source.reset();
    // Several sources around that can hold it: the nearest query decides, not one further out.
    if (holder.source || !holder.candidates.empty()) return std::pair{i, std::move(holder)};
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::string>> Tracer::outer_column_holder(
    std::size_t scope_index, const std::string& column, const Indices& visible_ctes) {
  auto outer = outer_holder(scope_index, column, visible_ctes);
  if (!outer || !outer->second.source) return std::nullopt;
  return std::pair{outer->first, std::move(*outer->second.source)};
}

std::optional<std::string> Tracer::whole_row_item(std::size_t scope_index,
                                                  const std::string& column,
                                                  const Indices& visible_ctes,
                                                  const std::string* own_source) const {
  switch (dialect_) {
    case DialectType::PostgreSQL: case DialectType::CockroachDB: case DialectType::Materialize:
    case DialectType::RisingWave: case DialectType::BigQuery: case DialectType::DuckDB:
      break;
    default:
      return std::nullopt;
  }
  const analysis::Scope& s = at(scope_index).scope;
  std::optional<std::string> row;
  for (const auto& [key, record] : s.sources)
    if (record_kind(record) == SourceKind::Virtual && ascii_iequals(key, column) &&
        !(own_source && *own_source == key))
      row = key;
  if (!row || !item_columns(scope_index, *row, visible_ctes)) return std::nullopt;
  // An item known to have a column of that name: the name is that column.
  const std::string wanted = dialect_case(column, dialect_);
  for (const std::string& name : select_source_names(s)) {
    if (own_source && *own_source == name) continue;
    auto cols = item_columns(scope_index, name, visible_ctes);
    if (cols && std::any_of(cols->begin(), cols->end(), [&](const std::string& c) {
          return dialect_case(c, dialect_) == wanted;
        }))
      return std::nullopt;
  }
  return row;
}

void Tracer::trace_unqualified_column(LineageNode& node, std::size_t scope_index,
                                      const std::string& column,
                                      const std::string& reference_node_name,
                                      const Indices& visible_ctes, std::size_t depth,
                                      const std::string* own_source) {
  const analysis::Scope& s = at(scope_index).scope;
  // The whole row of a FROM item, read for one field of the struct it makes.
  if (field_)
    for (const std::string& name : select_source_names(s))
      if (ascii_iequals(name, column) && !(own_source && *own_source == name)) {
        trace_qualified_column(node, scope_index, name, column, reference_node_name, visible_ctes,
                               depth);
        return;
      }
  if (auto row = whole_row_item(scope_index, column, visible_ctes, own_source)) {
    trace_qualified_column(node, scope_index, *row, column, reference_node_name, visible_ctes,
                           depth);
    return;
  }
  ColumnHolder holder = column_holder(scope_index, column, visible_ctes, own_source);
  if (holder.source) {
    trace_qualified_column(node, scope_index, *holder.source, column, reference_node_name,
                           visible_ctes, depth);
    return;
  }
  // No FROM item of a correlated subquery can hold it: a column of the query around it, traced
  // through that query's FROM item like any column of its own.
  if (holder.candidates.empty() && s.can_be_correlated && !has_unrecorded_item(s))
    if (auto outer = outer_column_holder(scope_index, column, visible_ctes)) {
      trace_qualified_column(node, outer->first, outer->second, column, reference_node_name,
                             visible_ctes, depth);
      return;
    }
  // A column that several sources can hold is none of theirs in particular; a reference of a
  // correlated subquery may also belong to a query around it.
  if (holder.candidates.size() > 1 && !s.can_be_correlated) {
    ambiguous_column(column, holder.candidates);
    return;
  }
  node.downstream.push_back(
      fresh_node(column, column_expression(column, std::nullopt), node.source));
}

bool Tracer::trace_field_of_column(LineageNode& node, std::size_t scope_index,
                                   const std::string& root, const std::string& field,
                                   const std::string& reference_node_name,
                                   const Indices& visible_ctes, std::size_t depth) {
  const IndexedScope& entry = at(scope_index);
  const analysis::Scope& s = entry.scope;
  if (s.sources.empty() || find_source(s.cte_sources, root) ||
      cte_scope_named(entry, root, visible_ctes) || table_function_item(s, root))
    return false;
  for (const std::string& name : select_source_names(s))
    if (ascii_iequals(name, root)) return false;
  // `raw.t.c` reads column c of the FROM item t: its first two parts name a table, no struct.
  for (const auto& [key, record] : s.sources) {
    if (ascii_iequals(key, field)) return false;
    if (record.expression.is(Kind::Table) &&
        ascii_iequals(record.expression.as<qe::TableRef>().name.name, field))
      return false;
  }
  if (names_outer_source(scope_index, root)) return false;
  // A FROM item the scope keeps no record of may go by the qualifier.
  if (has_unrecorded_item(s)) return false;
  // Where `x.y` is never a field, x names nothing the query reads.
  if (!analysis::reads_fields_with_dots(dialect_)) {
    unknown_qualifier(root);
    return true;
  }
  const std::string wanted = dialect_case(root, dialect_);
  auto can_hold = [&](std::size_t i, const std::string& name) {
    auto cols = item_columns(i, name, visible_ctes);
    return !cols || std::any_of(cols->begin(), cols->end(), [&](const std::string& c) {
      return c == "*" || dialect_case(c, dialect_) == wanted;
    });
  };
  // The column x of this query's FROM items, else, in a correlated subquery, of a query around
  // it (`unnest(tags.items)` of an outer item's column tags).
  std::size_t at_scope = scope_index;
  ColumnHolder holder = column_holder(scope_index, root, visible_ctes, nullptr);
  if (!holder.source && holder.candidates.empty() && s.can_be_correlated)
    if (auto outer = outer_holder(scope_index, root, visible_ctes)) {
      at_scope = outer->first;
      holder = std::move(outer->second);
    }
  // Of several items that may hold it, those the schema does not know to lack it.
  if (!holder.source && holder.candidates.size() > 1) {
    std::vector<std::string> left;
    for (std::string& name : holder.candidates)
      if (can_hold(at_scope, name)) left.push_back(std::move(name));
    if (left.size() == 1) holder.source = std::move(left.front());
    holder.candidates = left.size() == 1 ? std::vector<std::string>{} : std::move(left);
  }
  if (holder.source && can_hold(at_scope, *holder.source)) {
    std::optional<std::string> outer = std::move(field_);
    field_ = field;
    trace_qualified_column(node, at_scope, *holder.source, root, reference_node_name,
                           visible_ctes, depth);
    field_ = std::move(outer);
    return true;
  }
  if (holder.candidates.size() > 1) {
    ambiguous_column(root, holder.candidates);
    return true;
  }
  // Every FROM item that could hold a column x is known to lack it.
  unknown_qualifier(root);
  return true;
}

std::optional<std::vector<std::string>> Tracer::item_columns(std::size_t scope_index,
                                                             const std::string& name,
                                                             const Indices& visible_ctes) const {
  if (auto cols = known_source_columns(scope_index, name, visible_ctes)) return cols;
  const analysis::SourceInfo* r = find_source(at(scope_index).scope.sources, name);
  if (!schema_ || !r || r->has_scope || !r->expression.is(Kind::Table)) return std::nullopt;
  auto columns = schema_->column_names(table_dotted_name(r->expression.as<qe::TableRef>()));
  if (!columns || columns->empty()) return std::nullopt;
  return std::move(*columns);
}

std::optional<std::vector<std::string>> Tracer::known_source_columns(
    std::size_t scope_index, const std::string& name, const Indices& visible_ctes) const {
  const IndexedScope& entry = at(scope_index);
  const analysis::SourceInfo* r = find_source(entry.scope.sources, name);
  if (!r) return std::nullopt;
  if (record_kind(*r) == SourceKind::Virtual) {
    std::vector<std::string> cols = virtual_record_columns(*r, dialect_);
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
    // A CTE's SELECT was laid out once with its scope: its names are read off that layout.
    auto names_of = [&](std::size_t k) -> std::optional<std::vector<std::string>> {
      const IndexedScope& cte_scope = at(k);
      if (!cte_scope.layout) return known_output_names(cte_scope.scope.expression, dialect_);
      std::vector<std::string> out;
      out.reserve(cte_scope.layout->size());
      for (const OutputLayoutEntry& en : *cte_scope.layout) {
        if (en.kind != OutputLayoutEntry::Kind::Named) return std::nullopt;
        out.emplace_back(en.name);
      }
      return out;
    };
    for (std::size_t k : entry.cte_scopes)
      if (named(k)) return names_of(k);
    for (std::size_t k : visible_ctes)
      if (named(k)) return names_of(k);
    return std::nullopt;
  }
  std::vector<std::string> aliases = record_column_aliases(r->expression);
  if (!aliases.empty()) return aliases;
  if (values_query(r->expression)) return std::nullopt;
  const Expression* dq = record_query(r->expression);
  if (!dq) return std::nullopt;
  return known_output_names(*dq, dialect_);
}

bool Tracer::trace_columns_read_by(LineageNode& node, std::size_t scope_index, const Expression& e,
                                   const std::string& reference_node_name,
                                   const Indices& visible_ctes, std::size_t depth,
                                   const std::string* own_source) {
  bool any = false;
  for (const ColumnRead& ref : column_reads_of(e, dialect_, nullptr)) {
    any = true;
    if (ref.table)
      trace_qualified_column(node, scope_index, ref.table->name, *ref.name, reference_node_name,
                             visible_ctes, depth);
    else
      trace_unqualified_column(node, scope_index, *ref.name, reference_node_name, visible_ctes,
                               depth, own_source);
  }
  return any;
}

LineageNode Tracer::function_column_node(std::size_t scope_index, const Expression& call,
                                         const std::string& table, const std::string& column,
                                         const Indices& visible_ctes, std::size_t depth) {
  LineageNode n = fresh_node(dotted_name(table, column),
                             synthetic_column(table, column, std::nullopt), call);
  n.source_kind = SourceKind::Virtual;
  n.source_name = table;
  // A function reading stored data is the relation of its columns; its other arguments are
  // options (`header = true`), no columns.
  if (auto relation = stored_data_relation(call)) {
    n.source_kind = SourceKind::Table;
    n.source_name = std::move(*relation);
    return n;
  }
  // The columns its arguments read, from the FROM items before it.
  if (depth > kMaxTraceDepth) {
    depth_exceeded(n.name);
  } else {
    const std::string f_name = n.name;
    // Only the arguments its columns are made from: the others are options.
    if (auto tf = analysis::table_function_item_of(call, dialect_)) {
      for (const Expression* arg : analysis::data_arguments(*tf))
        trace_columns_read_by(n, scope_index, *arg, f_name, visible_ctes, depth + 1, &table);
    } else {
      trace_columns_read_by(n, scope_index, call, f_name, visible_ctes, depth + 1, &table);
    }
  }
  // A function of literals only (generate_series(1, 10)) gives values of no table.
  if (n.downstream.empty()) end_without_columns(n, call, dialect_);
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
      reads_columns |= trace_columns_read_by(n, scope_index, row.expressions[*position], v_name,
                                             visible_ctes, depth + 1, &table);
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
  // The FROM item the qualifier names, looked up once: every step below asks for it.
  const analysis::SourceInfo* by_table = find_source(s.sources, written);
  if (!by_table) {
    const std::string* only = nullptr;
    const analysis::SourceInfo* only_record = nullptr;
    std::size_t matches = 0;
    for (const auto& [key, record] : s.sources)
      if (ascii_iequals(key, written)) {
        only = &key;
        only_record = &record;
        ++matches;
      }
    if (matches == 1) {
      table_key = only;
      by_table = only_record;
    }
  }
  const std::string& table = *table_key;

  // A whole-row reference (`e`, read as `e.e`) traced for one field of the struct it makes: that
  // field of the FROM item, unless the item has a column of the row's name.
  if (field_ && ascii_iequals(table, column) && by_table) {
    auto cols = known_source_columns(scope_index, table, visible_ctes);
    bool has_column = false;
    if (cols)
      for (const std::string& c : *cols) has_column |= ascii_iequals(c, column);
    if (!has_column) {
      std::string field = *field_;
      std::optional<std::string> outer = std::move(field_);
      field_.reset();
      trace_qualified_column(node, scope_index, table, field, reference_node_name, visible_ctes,
                             depth);
      field_ = std::move(outer);
      return;
    }
  }
  // A qualifier naming no FROM item of a correlated subquery but one of a query around it: the
  // column is that query's, traced through its FROM item (a CTE, a derived table, a table).
  if (!by_table && s.can_be_correlated)
    if (auto outer = outer_scope_with_source(scope_index, table)) {
      trace_qualified_column(node, *outer, table, column, reference_node_name, visible_ctes,
                             depth);
      return;
    }
  // ClickHouse: `x.y` whose x names no FROM item reads the column a FROM item names "x.y" (a
  // select item written `x.y` without an alias is named so), before any field of a column x.
  if (dialect_ == DialectType::ClickHouse && !by_table) {
    const std::string dotted = table + "." + column;
    std::optional<std::string> holder;
    bool several = false;
    for (const std::string& name : select_source_names(s)) {
      auto cols = known_source_columns(scope_index, name, visible_ctes);
      if (!cols || std::find(cols->begin(), cols->end(), dotted) == cols->end()) continue;
      several = several || holder.has_value();
      holder = name;
    }
    if (holder && !several) {
      trace_qualified_column(node, scope_index, *holder, dotted, reference_node_name,
                             visible_ctes, depth);
      return;
    }
  }
  if (!by_table &&
      trace_field_of_column(node, scope_index, table, column, reference_node_name, visible_ctes,
                            depth))
    return;

  auto trace_into = [&](std::size_t k, const std::string& key) -> bool {
    // Every derived table without an alias is shown by the empty name, whatever its key.
    static const std::string kUnaliased;
    const std::string& n = analysis::is_unaliased_derived_table_key(key) ? kUnaliased : key;
    auto child = trace_column(Target::name(column), k, reference_node_name, n,
                              reference_node_name, visible_ctes, depth + 1);
    if (!child) {
      // A reference of a correlated subquery may belong to an outer query, so only the others
      // make the column fail.
      if (fails_the_column(child.error()) && !s.can_be_correlated && !missing_column_)
        missing_column_ = child.error();
      return false;
    }
    node.downstream.push_back(std::move(*child));
    return true;
  };

  // The effective name: a CTE read through an alias given in FROM counts as the CTE, whatever
  // the alias is (another CTE's name included: the alias hides it). A FROM item that is no CTE
  // (a qualified table name, a derived table) is never one, even under a CTE's name.
  const bool by_table_is_cte =
      by_table && by_table->has_scope && by_table->expression.is(Kind::Cte);
  const std::string& t = by_table_is_cte ? by_table->expression.as<qe::Cte>().alias.name : table;

  const analysis::SourceInfo* r = by_table ? by_table : find_source(s.sources, t);
  if (r && (r->expression.is(Kind::Unpivot) ||
            (r->expression.is(Kind::Pivot) && !r->expression.as<qe::Pivot>().unpivot))) {
    if (trace_pivot_source(node, scope_index, *r, column, visible_ctes, depth)) return;
  }

  // A table function in FROM: its columns come from what its arguments read.
  const Expression* call = nullptr;
  if (!by_table)
    call = table_function_item(s, table);
  else if (record_kind(*by_table) == SourceKind::Virtual)
    call = analysis::table_function_call(by_table->expression);
  if (call) {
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
  // A recursive CTE's reference to itself brings back only rows its other branches made: it
  // adds no origin of its own.
  if (t_is_cte && inside_recursive_cte(scope_index, t)) return;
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
        // Among several FROM items, the one whose known columns hold it, as for any column.
        std::optional<std::string> holder;
        if (names.size() == 1) {
          holder = names.front();
        } else if (names.size() > 1) {
          ColumnHolder h = column_holder(scope_index, ref.name, visible_ctes, &table);
          if (h.source && std::find(names.begin(), names.end(), *h.source) != names.end())
            holder = std::move(h.source);
        }
        if (holder)
          trace_qualified_column(n, scope_index, *holder, ref.name, v, visible_ctes, depth + 1);
        else if (names.empty() && s.can_be_correlated)
          trace_unqualified_column(n, scope_index, ref.name, v, visible_ctes, depth + 1, &table);
      } else if (*qual != table) {
        trace_qualified_column(n, scope_index, *qual, ref.name, v, visible_ctes, depth + 1);
      }
    }
    // What reads no column is a value the source makes itself, never an empty answer.
    if (n.downstream.empty()) end_without_columns(n, by_table->expression, dialect_);
  }
  node.downstream.push_back(std::move(n));
}

}  // namespace quilm_sql::lineage
