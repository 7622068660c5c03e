// Columns read from a PIVOT or UNPIVOT source: each output column maps to the input column
// references it is computed from, which are then traced through the operator's input.
#include <map>
#include <set>

#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/lineage_trace.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/walk_in_scope.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;

namespace {

using ColumnMap = std::map<std::string, std::vector<SimpleColumnRef>>;

// The length of this list is the stride with which pivot_column_refs shares out the made columns,
// so a filled USING list has to win over the plain expressions here.
const std::vector<Expression>& aggregations(const qe::Pivot& p) {
  return p.using_.empty() ? p.expressions : p.using_;
}

// Flattens one IN-list item to its column references in written order, which the caller relies on
// to pair them with value columns by position. Aliases are peeled off first, a bare identifier
// counts as an unqualified column, and tuples recurse: `(a, b) AS x` gives a, b.
std::vector<SimpleColumnRef> collect_item_column_refs(const Expression& raw) {
  const Expression* e = &raw;
  while (e->is(Kind::PivotAlias)) e = &e->as<qe::PivotAlias>().this_;
  std::vector<SimpleColumnRef> out;
  if (e->is(Kind::Identifier)) {
    out.push_back(SimpleColumnRef{std::nullopt, e->as<qe::Identifier>().name});
  } else if (e->is(Kind::Column)) {
    const auto& c = e->as<qe::Column>();
    out.push_back(SimpleColumnRef{std_opt(c.table), c.name.name});
  } else if (e->is(Kind::Tuple)) {
    for (const Expression& x : e->as<qe::Tuple>().expressions) {
      auto refs = collect_item_column_refs(x);
      out.insert(out.end(), refs.begin(), refs.end());
    }
  } else {
    collect_column_refs(*e, std::nullopt, nullptr, out);
  }
  return out;
}

// With dialect_rule set the dialect is dereferenced, so it must hold a value.
std::set<std::string> lower_names(const std::vector<const Expression*>& exprs,
                                  std::optional<DialectType> dialect, bool dialect_rule) {
  std::set<std::string> out;
  for (const Expression* e : exprs)
    for (const SimpleColumnRef& r : column_refs_of(*e, dialect, nullptr))
      out.insert(dialect_rule ? dialect_case(r.name, *dialect) : lower_text(r.name));
  return out;
}

// Maps each output name, folded by dialect_case, to the input references behind it. When the
// input's column names cannot be listed, the early returns give a map of the made columns alone,
// and trace_pivot_source then judges the other columns itself.
ColumnMap pivot_column_refs(const qe::Pivot& p, const analysis::Scope& s, DialectType dialect) {
  ColumnMap m;
  const auto& aggs = aggregations(p);
  std::size_t k = aggs.size();
  std::vector<std::string> names = pivot_value_column_names(p, dialect);
  if (k > 0 && !names.empty()) {
    for (std::size_t a = 0; a < k; ++a) {
      auto refs = column_refs_of(aggs[a], dialect, nullptr);
      if (refs.empty()) continue;
      // Made names run through the aggregates fastest, so aggregate a owns every k-th name from a
      // on: with k = 2 and four names, the first gets 0 and 2, the second 1 and 3.
      for (std::size_t i = a; i < names.size(); i += k) m[dialect_case(names[i], dialect)] = refs;
    }
  }
  const Expression* q = &skip_parens(p.this_);
  if (q->is(Kind::Subquery)) {
    q = &q->as<qe::Subquery>().this_;
    if (q->is(Kind::Cte)) q = &q->as<qe::Cte>().this_;
    else if (q->is(Kind::Subquery)) q = &q->as<qe::Subquery>().this_;
  } else if (q->is(Kind::Table)) {
    const auto& t = q->as<qe::TableRef>();
    // A name with a schema or catalog is not looked up among the CTEs, even when its last part
    // matches one.
    if (t.schema || t.catalog) return m;
    const analysis::SourceInfo* cte = find_source(s.cte_sources, t.name.name);
    if (!cte) return m;
    q = &cte->expression.get();
    if (q->is(Kind::Cte)) q = &q->as<qe::Cte>().this_;
    else if (q->is(Kind::Subquery)) q = &q->as<qe::Subquery>().this_;
  } else {
    return m;
  }
  std::vector<std::string> cols = analysis::get_output_column_names(*q, dialect);
  // An unexpanded star hides how many columns come first, so no position below could be fixed.
  for (const std::string& c : cols)
    if (c == "*") return m;
  std::vector<const Expression*> consumed_exprs;
  for (const Expression& e : p.fields) consumed_exprs.push_back(&e);
  for (const Expression& e : p.expressions) consumed_exprs.push_back(&e);
  for (const Expression& e : p.using_) consumed_exprs.push_back(&e);
  std::set<std::string> consumed = lower_names(consumed_exprs, dialect, true);
  std::vector<std::string> out;
  // Columns the operator uses up vanish from its output; the rest keep their order and stand
  // before the made ones. The alias list below renames by position, so this order matters.
  for (const std::string& c : cols)
    if (!consumed.count(dialect_case(c, dialect))) out.push_back(c);
  for (std::string& n : pivot_value_column_names(p, dialect)) out.push_back(std::move(n));
  std::vector<std::string> final_names;
  // A short alias list renames only the first columns: over id, x, y the list (k) gives k, x, y.
  if (!p.alias_columns.empty()) {
    for (const qe::Identifier& id : p.alias_columns) final_names.push_back(id.name);
    for (std::size_t i = p.alias_columns.size(); i < out.size(); ++i) final_names.push_back(out[i]);
  } else {
    final_names = out;
  }
  // Lookups use a copy because the loop writes to m under the new names. With x, y renamed to y,
  // x, writing y first would otherwise replace the references the second step needs to read.
  ColumnMap m2 = m;
  // An alias list longer than the output has its extra names ignored.
  for (std::size_t i = 0; i < std::min(final_names.size(), out.size()); ++i) {
    auto it = m2.find(dialect_case(out[i], dialect));
    // A made column carries its aggregate's references to its final name; another column reads the
    // input column of its old name, so id renamed to k maps k to id.
    if (it != m2.end())
      m[dialect_case(final_names[i], dialect)] = it->second;
    else
      m[dialect_case(final_names[i], dialect)] = {SimpleColumnRef{std::nullopt, out[i]}};
  }
  return m;
}

}  // namespace

std::vector<std::string> pivot_value_column_names(const qe::Pivot& p, DialectType dialect) {
  return analysis::pivot_made_columns(p, dialect);
}

// Returns true once the column has been dealt with here, and false when the operator consumed it,
// in which case trace_qualified_column goes on with its later steps.
bool Tracer::trace_pivot_source(LineageNode& node, std::size_t scope_index,
                                const analysis::SourceInfo& record, const std::string& column,
                                const Indices& visible_ctes, std::size_t depth) {
  const analysis::Scope& s = at(scope_index).scope;
  std::string key = dialect_case(column, dialect_);
  if (record.expression.is(Kind::Unpivot)) {
    const auto& u = record.expression.as<qe::Unpivot>();
    std::vector<std::string> value_names{u.value_column.name};
    for (const qe::Identifier& id : u.extra_value_columns) value_names.push_back(id.name);
    std::size_t n = value_names.size();
    std::vector<std::vector<SimpleColumnRef>> lists(n);
    std::vector<SimpleColumnRef> all;
    for (const Expression& item : u.columns) {
      auto refs = collect_item_column_refs(item);
      all.insert(all.end(), refs.begin(), refs.end());
      // An item with one column per value column is paired by position: for two value columns,
      // `(a, b)` adds a to the first and b to the second. With any other count the pairing is
      // unknown, so every value column gets all of the item's references.
      if (refs.size() == n) {
        for (std::size_t i = 0; i < n; ++i) lists[i].push_back(refs[i]);
      } else {
        for (auto& l : lists) l.insert(l.end(), refs.begin(), refs.end());
      }
    }
    ColumnMap m;
    // The name column tells which IN item a row came from, so it traces to all of them. It is
    // entered first, so a value column with the same folded name replaces it.
    m[dialect_case(u.name_column.name, dialect_)] = all;
    for (std::size_t i = 0; i < n; ++i) m[dialect_case(value_names[i], dialect_)] = lists[i];
    auto it = m.find(key);
    if (it != m.end()) {
      for (const SimpleColumnRef& r : it->second)
        trace_pivot_input_column(node, scope_index, u.this_, r, visible_ctes, depth);
      return true;
    }
    // Every input column outside the IN list passes through unchanged, as beside a PIVOT.
    for (const SimpleColumnRef& r : all)
      if (dialect_case(r.name, dialect_) == key) return false;
    trace_pivot_input_column(node, scope_index, u.this_, SimpleColumnRef{std::nullopt, column},
                             visible_ctes, depth);
    return true;
  }
  // The caller passes an Unpivot or a Pivot not flagged as unpivot, so what is left here must be a
  // Pivot.
  const auto& p = record.expression.as<qe::Pivot>();
  ColumnMap m = pivot_column_refs(p, s, dialect_);
  if (auto it = m.find(key); it != m.end()) {
    for (const SimpleColumnRef& r : it->second)
      trace_pivot_input_column(node, scope_index, p.this_, r, visible_ctes, depth);
    return true;
  }
  // Reached when the map has no entry, for instance because the input's columns could not be
  // listed. The column then passes through unless a FOR column or one of the operator's
  // expressions reads it; for `FOR q IN (a, b)` only q is consumed here, not the listed values.
  std::set<std::string> consumed;
  for (const Expression& f : p.fields)
    if (f.is(Kind::In))
      for (const SimpleColumnRef& r : column_refs_of(f.as<qe::In>().this_, std::nullopt, nullptr))
        consumed.insert(lower_text(r.name));
  for (const Expression& e : p.expressions)
    for (const SimpleColumnRef& r : column_refs_of(e, std::nullopt, nullptr))
      consumed.insert(lower_text(r.name));
  if (consumed.count(lower_text(column))) return false;
  trace_pivot_input_column(node, scope_index, p.this_, SimpleColumnRef{std::nullopt, column},
                           visible_ctes, depth);
  return true;
}

void Tracer::trace_pivot_input_column(LineageNode& node, std::size_t scope_index,
                                      const Expression& input, const SimpleColumnRef& reference,
                                      const Indices& visible_ctes, std::size_t depth) {
  const IndexedScope& entry = at(scope_index);
  const analysis::Scope& s = entry.scope;
  const Expression& x = skip_parens(input);
  const std::string node_name = node.name;
  if (x.is(Kind::Table)) {
    const auto& r = x.as<qe::TableRef>();
    // An unqualified reference belongs to the input table, which is looked up by its name and not
    // its alias, because a CTE is found by the former.
    const std::string& key = reference.table ? reference.table->name : r.name.name;
    if (!s.cte_sources.empty() && find_source(s.cte_sources, key)) {
      // The operator's own source record is known under the CTE's name too, so the CTE is
      // entered here rather than looked up among the scope's sources again.
      if (auto k = cte_scope_named(entry, key, visible_ctes)) {
        auto child = trace_column(ColumnResolutionTarget::name(reference.name), *k, node_name, key,
                                  node_name, visible_ctes, depth + 1);
        // Only the first unresolved column is kept in missing_column_; other errors just leave the
        // node without this child.
        if (child)
          node.downstream.push_back(std::move(*child));
        else if (child.error().kind() == Error::Kind::ColumnResolution && !missing_column_)
          missing_column_ = child.error();
        return;
      }
      trace_qualified_column(node, scope_index, key, reference.name, node_name, visible_ctes,
                             depth + 1);
      return;
    }
    // A plain table ends the trace. Its record is built on the spot, without a scope, and the leaf
    // goes by the alias if there is one: column a of `t AS x` is qualified by x.
    analysis::SourceInfo adhoc;
    adhoc.expression = x;
    if (r.alias) adhoc.alias = r.alias->name;
    adhoc.has_scope = false;
    adhoc.kind = SourceKind::Table;
    std::string qualifier = r.alias ? r.alias->name : r.name.name;
    node.downstream.push_back(source_column_node(qualifier, reference.name, adhoc));
    return;
  }
  if (x.is(Kind::Subquery)) {
    const Expression& inner = x.as<qe::Subquery>().this_;
    std::optional<std::size_t> d = match_derived_table(scopes_, entry, inner);
    if (!d) return;
    // Without a qualifier the reference is an output column of the subquery, so it is traced by
    // name from there; a failed trace adds nothing.
    if (!reference.table) {
      auto child = trace_column(ColumnResolutionTarget::name(reference.name), *d, "", "", "",
                                visible_ctes, depth + 1);
      if (child) node.downstream.push_back(std::move(*child));
      return;
    }
    // A qualifier names a source inside the subquery, so the trace resumes in that scope, under a
    // node standing for the subquery. The node is moved into place last, since the trace appends
    // to mid itself.
    LineageNode mid;
    mid.name = reference.name;
    mid.expression = inner;
    mid.source = inner;
    trace_qualified_column(mid, *d, reference.table->name, reference.name, node_name,
                           visible_ctes, depth + 1);
    node.downstream.push_back(std::move(mid));
    return;
  }
  // The input is neither a table nor a subquery, so an unqualified reference has no table name to
  // give its leaf and `_` takes that place.
  if (!reference.table) {
    node.downstream.push_back(table_column_node("_", reference.name));
    return;
  }
  trace_qualified_column(node, scope_index, reference.table->name, reference.name, node_name,
                         visible_ctes, depth + 1);
}

}  // namespace quilm_sql::lineage
