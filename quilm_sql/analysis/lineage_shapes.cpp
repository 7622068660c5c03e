// The shapes of queries, FROM items and scopes the tracer reads: what a source record stands
// for, the names a query's output is known by, and the flattened list of a statement's scopes.
#include "quilm_sql/analysis/lineage_shapes.h"

#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;

bool is_set_operation(const Expression& e) {
  return e.is(Kind::Union) || e.is(Kind::Intersect) || e.is(Kind::Except);
}

// The name is compared exactly, with no dialect case folding, so it has to be given as the CTE
// wrote it.
bool is_cte_scope_named(const IndexedScope& s, const std::string& name) {
  return s.scope.expression.is(Kind::Cte) && s.scope.expression.as<qe::Cte>().alias.name == name;
}

// Gives a pointer into the record's own tree, valid only as long as the record is. An aliased
// Subquery comes back as the Subquery node, not its body, so a caller that needs the SELECT itself
// still has to unwrap the result.
const Expression* record_query(const Expression& expression) {
  const Expression& e = skip_parens(expression);
  if (e.is(Kind::Select) || is_set_operation(e)) return &e;
  // The body is returned whatever its kind is: for `(VALUES ...)` this is the Values node, not a
  // SELECT.
  if (e.is(Kind::Subquery)) return &e.as<qe::Subquery>().this_;
  if (e.is(Kind::Alias)) {
    const Expression& inner = skip_parens(e.as<qe::Alias>().this_);
    if (inner.is(Kind::Select) || is_set_operation(inner) || inner.is(Kind::Subquery)) return &inner;
  }
  return nullptr;
}

// Peels the three wrappers in whatever order they are nested. An Alias stops the walk, so callers
// that accept aliased records, such as values_query, step through the alias first.
const Expression& unwrap_scope_expression(const Expression& e) {
  const Expression* p = &e;
  while (p->is(Kind::Subquery) || p->is(Kind::Cte) || p->is(Kind::Paren)) {
    if (p->is(Kind::Subquery)) p = &p->as<qe::Subquery>().this_;
    else if (p->is(Kind::Cte)) p = &p->as<qe::Cte>().this_;
    else p = &p->as<qe::Paren>().this_;
  }
  return *p;
}

// A bare Values node gives null: only a record that wraps the list in a Subquery or an Alias
// counts as a derived table over VALUES.
const Expression* values_query(const Expression& record) {
  const Expression& e = skip_parens(record);
  const Expression* inner = nullptr;
  if (e.is(Kind::Subquery))
    inner = &e.as<qe::Subquery>().this_;
  else if (e.is(Kind::Alias))
    inner = &e.as<qe::Alias>().this_;
  else
    return nullptr;
  // An alias may stand over a Subquery that holds the list in parentheses, so the inner expression
  // is unwrapped before its kind is tested.
  const Expression& v = unwrap_scope_expression(*inner);
  return v.is(Kind::Values) ? &v : nullptr;
}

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

// Looks among the written names first, then among default names. With `AS u(a, b)` over rows of
// three values, `a` gives 0, and the third column is found only by the default name of position 2.
std::optional<std::size_t> values_column_position(const Expression& record,
                                                  const qe::Values& values,
                                                  const std::string& column, DialectType dialect) {
  std::vector<std::string> names = record_column_aliases(record);
  // The Values node's own list counts only when the record has none; the two lists are never
  // merged.
  if (names.empty())
    for (const qe::Identifier& id : values.column_aliases) names.push_back(id.name);
  std::string wanted = dialect_case(column, dialect);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (dialect_case(names[i], dialect) == wanted) return i;
  // The columns the list leaves unnamed, by the names the dialect gives them.
  if (analysis::values_column_name(0, dialect)) {
    // The first row stands for the width of all rows. An empty list has width 0, so the loop below
    // finds nothing.
    std::size_t width = values.expressions.empty() ? 0 : values.expressions.front().expressions.size();
    // Starting after the written names keeps a renamed column from also answering to its default
    // name.
    for (std::size_t i = names.size(); i < width; ++i)
      if (dialect_case(*analysis::values_column_name(i, dialect), dialect) == wanted) return i;
    // Once the dialect's own names are known, a miss is final and the guesses below are not tried.
    return std::nullopt;
  }
  // Where the dialect's names are not known: column1 or col1 for the first.
  for (std::string_view prefix : {std::string_view("column"), std::string_view("col")}) {
    // At least one character must follow the prefix. `column2` cannot match a second time as
    // `col`, because the rest, `umn2`, is not all digits.
    if (column.size() <= prefix.size() || !ascii_iequals(column.substr(0, prefix.size()), prefix))
      continue;
    std::size_t n = 0;
    bool digits = true;
    for (char c : column.substr(prefix.size())) {
      // The bound is tested before the next digit is added, so `n` never exceeds 100000 * 10 + 9
      // and a long run of digits cannot overflow it.
      if (c < '0' || c > '9' || n > 100000) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Default names count from 1, and `n >= 1` keeps `column0` from wrapping below zero. With two
    // written names, `column3` gives 2, while `column2` is refused because position 1 already has
    // a name.
    if (digits && n >= 1 && n - 1 >= names.size()) return n - 1;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> known_output_names(const Expression& query,
                                                           DialectType dialect) {
  const Expression* left = &unwrap_scope_expression(query);
  // Each branch is unwrapped again after the step left, since it may be parenthesised: `(a UNION
  // b) EXCEPT c` ends at `a`.
  while (is_set_operation(*left)) {
    if (left->is(Kind::Union)) left = &left->as<qe::Union>().left;
    else if (left->is(Kind::Intersect)) left = &left->as<qe::Intersect>().left;
    else left = &left->as<qe::Except>().left;
    left = &unwrap_scope_expression(*left);
  }
  if (!left->is(Kind::Select)) return std::nullopt;
  std::vector<std::string> out;
  for (const OutputLayoutEntry& en : output_layout(left->as<qe::Select>().expressions, dialect)) {
    // One wildcard or unnamed item makes the whole list unknown; a partial list would be taken for
    // a complete one.
    if (en.kind != OutputLayoutEntry::Kind::Named) return std::nullopt;
    // The entry's name is only a view, possibly into a string the layout owns, and the layout ends
    // with the loop, so the name is copied.
    out.emplace_back(en.name);
  }
  return out;
}

const Expression* table_function_item(const analysis::Scope& s, const std::string& name) {
  const Expression* q = &s.expression.get();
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
    // Whatever is not listed here is taken for a function call, so a new kind of relation has to
    // be added or it would be returned as one.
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

// For `with m(a, b) as (...)`, `b` gives 1. A CTE is answered from its own list alone, other
// scopes from `outer_columns`; none means there is no list or the name is not in it.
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

std::optional<std::size_t> match_derived_table(const ScopeList& scopes, const IndexedScope& s,
                                               const Expression& query) {
  const Expression& unwrapped = unwrap_scope_expression(query);
  for (std::size_t d : s.derived_table_scopes) {
    const Expression& e = scopes.at(d).scope.expression;
    // Comparing the unwrapped forms as well lets a query match whether or not either side still
    // has its Subquery or parentheses.
    if (e == query || unwrap_scope_expression(e) == unwrapped) return d;
  }
  return std::nullopt;
}

// The source name, alias and kind keep their defaults here; callers fill them in afterwards, for
// instance through apply_source_info.
LineageNode fresh_node(std::string name, NodeExpression expression, SourceQuery source) {
  LineageNode n;
  n.name = std::move(name);
  n.expression = std::move(expression);
  n.source = std::move(source);
  return n;
}

Expression synthetic_column(const std::string& table, const std::string& column,
                            std::optional<qe::DataType> type) {
  // Made in its place, as a column is for every leaf of a trace: no record made aside is moved
  // in and destroyed.
  Expression out(Kind::Column);
  qe::Column& c = out.as<qe::Column>();
  c.name.name.assign(column);
  c.table.emplace().name.assign(table);
  if (type) c.inferred_type = std::move(*type);
  return out;
}

// --- scope list ------------------------------------------------------------------------------

namespace {

// Counts the scope itself and everything under it. It must walk the same four lists as
// flatten_into, or the room reserved from this count would fall short.
std::size_t scope_count(const analysis::Scope& s) {
  std::size_t n = 1;
  for (const auto* kids : {&s.subquery_scopes, &s.derived_table_scopes, &s.cte_scopes,
                           &s.set_operation_scopes})
    for (const analysis::Scope& c : *kids) n += scope_count(c);
  return n;
}

// `s` moved into its entry, its children first; the list has room for all of them, so no entry
// is moved again as it grows. The lists the children stood in are given back as they are
// emptied: the entry would keep each one's room as long as the preparation lives.
std::size_t flatten_into(ScopeList& list, analysis::Scope& s) {
  auto children = [&list](std::vector<analysis::Scope>& kids) {
    Indices out;
    out.reserve(kids.size());
    for (analysis::Scope& c : kids) out.push_back(flatten_into(list, c));
    // Swapping with an empty vector releases the storage, which clear() would keep. It has to come
    // after the loop, which still moves the children out of `kids`.
    std::vector<analysis::Scope>().swap(kids);
    return out;
  };
  // The children must be taken out before `s` is moved below. Their order fixes the indices: a
  // scope with one derived table and one CTE, both without children, yields 0 for the derived
  // table, 1 for the CTE and 2 for itself.
  Indices subquery = children(s.subquery_scopes);
  Indices derived = children(s.derived_table_scopes);
  Indices cte = children(s.cte_scopes);
  Indices set_operation = children(s.set_operation_scopes);
  list.push_back(IndexedScope{std::move(s), std::move(subquery), std::move(derived),
                              std::move(cte), std::move(set_operation)});
  return list.size() - 1;
}

}  // namespace

// The tree is counted before anything is moved out of it. The index returned is the root's, which
// is the last entry added. Growing a list that already has entries may move them, so hold on to
// indices, not references.
std::size_t flatten_scope_tree(ScopeList& list, analysis::Scope s) {
  list.reserve(list.size() + scope_count(s));
  return flatten_into(list, s);
}

}  // namespace quilm_sql::lineage
