// DuckDB's printing of a subquery: the query as DuckDB prints it back (`(SELECT b FROM t AS t2
// WHERE (t2.b = t.b) LIMIT 1)`), IN and ANY over it as `x = ANY(SELECT ...)`, EXISTS(...).
#include <string>
#include <vector>

#include "quilm_sql/analysis/duckdb_text_printer.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::analysis::duckdb_text {

// The return value has two kinds of emptiness. An empty string means there is no alias to print,
// and none means the alias can't be printed, so callers test the optional and not the text. The
// result carries its own leading space and is appended straight to the relation: name `t2` with
// columns `a` and `b` gives ` AS t2(a, b)`.
std::optional<std::string> DuckDbPrinter::relation_alias(
    const std::optional<std::string>& name, const std::vector<qe::Identifier>& columns) {
  std::string out;
  if (name) out = " AS " + identifier_text(*name);
  if (!columns.empty()) {
    // A column list needs a name in front of it, so columns without one fail the item instead of
    // being dropped.
    if (!name) return std::nullopt;
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + identifier_text(c.name);
    out += "(" + list + ")";
  }
  return out;
}

// Prints one relation of a FROM list or the right side of a join. Kinds without a branch here end
// in none, which passes up through select_clauses and leaves the whole query without a text.
std::optional<std::string> DuckDbPrinter::from_item(const Expression& item) {
  if (item.is(Kind::Table)) {
    const auto& t = item.as<qe::TableRef>();
    // None of these parts is written below. Printing the table without them would give the text of
    // a different relation, so their presence refuses it.
    if (t.when || t.only || t.final_ || t.table_sample || !t.hints.empty() || t.identifier_func ||
        t.changes || t.version || !t.partitions.empty())
      return std::nullopt;
    std::string out = identifier_text(t.name.name);
    // Each qualifier is put in front of what is already there, so the schema must come before the
    // catalog: `t`, then `s.t`, then `c.s.t`.
    if (t.schema) out = identifier_text(t.schema->name) + "." + out;
    if (t.catalog) out = identifier_text(t.catalog->name) + "." + out;
    auto alias = relation_alias(t.alias ? std::optional<std::string>(t.alias->name) : std::nullopt,
                                t.column_aliases);
    if (!alias) return std::nullopt;
    return out + *alias;
  }
  if (item.is(Kind::Subquery)) {
    const auto& sub = item.as<qe::Subquery>();
    // The text below has room for a body and an alias only, so an ordering or limit attached to
    // the parentheses themselves is refused. Those inside the inner query are printed by
    // select_clauses.
    if (sub.order_by || sub.limit || sub.offset) return std::nullopt;
    std::optional<std::string> body;
    // VALUES in FROM is DuckDB's own subquery over the list.
    if (sub.this_.is(Kind::Values)) {
      auto rows = values(sub.this_.as<qe::Values>());
      if (!rows) return std::nullopt;
      // With the parentheses and alias added below, a one-column list aliased `v(a)` becomes
      // `(SELECT * FROM (VALUES (1), (2)) AS valueslist) AS v(a)`.
      body = "SELECT * FROM (" + *rows + ") AS valueslist";
    } else {
      body = query(sub.this_);
    }
    auto alias = relation_alias(
        sub.alias ? std::optional<std::string>(sub.alias->name) : std::nullopt, sub.column_aliases);
    if (!body || !alias) return std::nullopt;
    return "(" + *body + ")" + *alias;
  }
  if (item.is(Kind::Alias)) {
    // A table function under its alias.
    const auto& a = item.as<qe::Alias>();
    // The kind is tested beneath any parentheses, but print gets the operand as it stands. Column
    // types have no place in the alias text, so they refuse the item.
    if (!skip_parens(a.this_).is(Kind::Function) || !a.column_types.empty()) return std::nullopt;
    auto call_text = print(a.this_);
    auto alias = relation_alias(a.alias.name, a.column_aliases);
    if (!call_text || !alias) return std::nullopt;
    return *call_text + *alias;
  }
  if (item.is(Kind::Function)) return print(item);
  return std::nullopt;
}

std::optional<std::string> DuckDbPrinter::values(const qe::Values& v) {
  // The alias is printed by from_item from the surrounding subquery, so one held by the VALUES
  // node itself has nowhere to go.
  if (v.alias || !v.column_aliases.empty()) return std::nullopt;
  std::string out;
  for (const qe::Tuple& row : v.expressions) {
    auto items = list(row.expressions);
    if (!items) return std::nullopt;
    out += (out.empty() ? "" : ", ") + ("(" + *items + ")");
  }
  return "VALUES " + out;
}

// Gives the join word, the right side and the condition, starting with a space because
// select_clauses appends it directly to the relations before it. For example, ` LEFT JOIN b USING
// (id)`.
std::optional<std::string> DuckDbPrinter::join(const qe::Join& j) {
  static constexpr std::pair<qe::JoinKind, std::string_view> kJoins[] = {
      {qe::JoinKind::Inner, " INNER JOIN "},
      {qe::JoinKind::Left, " LEFT JOIN "},
      {qe::JoinKind::Right, " RIGHT JOIN "},
      {qe::JoinKind::Full, " FULL JOIN "},
      {qe::JoinKind::Outer, " FULL JOIN "},
      {qe::JoinKind::Cross, " CROSS JOIN "},
      {qe::JoinKind::Natural, " NATURAL INNER JOIN "},
      {qe::JoinKind::NaturalLeft, " NATURAL LEFT JOIN "},
      {qe::JoinKind::Semi, " SEMI JOIN "},
      {qe::JoinKind::Anti, " ANTI JOIN "},
      {qe::JoinKind::AsOf, " ASOF INNER JOIN "},
      {qe::JoinKind::AsOfLeft, " ASOF LEFT JOIN "},
  };
  if (j.using_alias || j.match_condition || !j.pivots.empty() || j.directed) return std::nullopt;
  std::optional<std::string_view> word;
  for (const auto& [kind, text] : kJoins)
    if (kind == j.kind) word = text;
  // A join kind that is missing from the table is refused, so supporting another one means adding
  // a row to kJoins.
  if (!word) return std::nullopt;
  auto right = from_item(j.this_);
  if (!right) return std::nullopt;
  std::string out = std::string(*word) + *right;
  if (j.on) {
    auto condition = print(*j.on);
    if (!condition) return std::nullopt;
    // These parentheses are added on top of those an operator prints for itself, so an equality
    // comes out as ` ON ((a.x = b.x))`.
    out += " ON (" + *condition + ")";
  }
  if (!j.using_.empty()) {
    std::string keys;
    for (const auto& k : j.using_) keys += (keys.empty() ? "" : ", ") + identifier_text(k.name);
    out += " USING (" + keys + ")";
  }
  // A join without a condition is a cross join; a comma join is printed as a comma.
  if (!j.on && j.using_.empty() && j.kind == qe::JoinKind::Inner) return " , " + *right;
  return out;
}

std::optional<std::string> DuckDbPrinter::select_item(const Expression& item) {
  const Expression& bare = skip_annotated(item);
  if (bare.is(Kind::Alias)) {
    const auto& a = bare.as<qe::Alias>();
    // The item's text holds a single alias name, so an alias that spreads over several columns is
    // refused.
    if (!a.column_aliases.empty()) return std::nullopt;
    auto value = print(a.this_);
    if (!value) return std::nullopt;
    return *value + " AS " + identifier_text(a.alias.name);
  }
  if (bare.is(Kind::Star)) {
    const auto& star = bare.as<qe::Star>();
    // The star's modifiers change which columns come out, and a bare `*` would hide that.
    if (star.except || star.replace || star.rename) return std::nullopt;
    return star.table ? identifier_text(star.table->name) + ".*" : std::string("*");
  }
  return print(bare);
}

// Entries are printed in their written order, the first opened by `WITH` and later ones by a
// comma, as in `WITH c (x) AS (SELECT 1), d AS (SELECT 2)`. One entry that can't be printed fails
// the whole clause.
std::optional<std::string> DuckDbPrinter::with_clause(const qe::With& with) {
  if (with.recursive || with.search) return std::nullopt;
  std::string out;
  for (const qe::Cte& cte : with.ctes) {
    if (cte.materialized || !cte.key_expressions.empty()) return std::nullopt;
    auto body = query(cte.this_);
    if (!body) return std::nullopt;
    std::string name = identifier_text(cte.alias.name);
    if (!cte.columns.empty()) {
      std::string columns;
      for (const auto& c : cte.columns)
        columns += (columns.empty() ? "" : ", ") + identifier_text(c.name);
      name += " (" + columns + ")";
    }
    out += (out.empty() ? "WITH " : ", ") + name + " AS (" + *body + ")";
  }
  return out;
}

// Refuses clauses that select_clauses has no text for, then prints the rest with its own window
// scope. A newly supported clause must be taken off this list and printed in select_clauses.
std::optional<std::string> DuckDbPrinter::select(const qe::Select& q) {
  if (!q.lateral_views.empty() || q.prewhere || q.distribute_by || q.cluster_by || q.sort_by ||
      q.limit_by || q.fetch || q.top || q.sample || q.settings || q.format || q.windows || q.hint ||
      q.connect || q.into || !q.locks.empty() || q.kind || q.exclude ||
      !q.operation_modifiers.empty())
    return std::nullopt;
  // The query's own items name no window of the query around it.
  const auto outer_windows = windows_;
  // The clauses are printed by a separate method so that its many early returns still come back
  // here, where the outer definitions are restored. Without that, items printed after a subquery
  // would lose their named windows.
  windows_ = {};
  auto out = select_clauses(q);
  windows_ = outer_windows;
  return out;
}

// Appends clauses to one string in SQL order, so the order of the blocks is the order of the text.
// The first part without a printing abandons it all.
std::optional<std::string> DuckDbPrinter::select_clauses(const qe::Select& q) {
  std::string out;
  if (q.with) {
    auto with = with_clause(*q.with);
    if (!with) return std::nullopt;
    out += *with;
  }
  out += "SELECT ";
  // Tested before plain DISTINCT, so a query with both set prints the keyword once.
  if (q.distinct_on) {
    auto on = list(*q.distinct_on);
    if (!on) return std::nullopt;
    out += "DISTINCT ON (" + *on + ") ";
  } else if (q.distinct) {
    out += "DISTINCT ";
  }
  std::string items;
  for (const Expression& item : q.expressions) {
    auto text = select_item(item);
    if (!text) return std::nullopt;
    items += (items.empty() ? "" : ", ") + *text;
  }
  out += items;
  if (q.from) {
    std::string from;
    for (const Expression& item : q.from->expressions) {
      auto text = from_item(item);
      if (!text) return std::nullopt;
      // The separator has a space on both sides, matching the comma join printed by join: `FROM a
      // , b`.
      from += (from.empty() ? "" : " , ") + *text;
    }
    for (const qe::Join& j : q.joins) {
      auto text = join(j);
      if (!text) return std::nullopt;
      from += *text;
    }
    out += " FROM " + from;
  } else if (!q.joins.empty()) {
    // Joins are printed only after a FROM list, so without one they would silently vanish from the
    // text.
    return std::nullopt;
  }
  // Adds to the text only after the expression has printed. The word brings its own spaces, and
  // false tells the caller to give up.
  auto clause = [&](std::string_view word, const Expression& e) {
    auto text = print(e);
    if (!text) return false;
    out += std::string(word) + *text;
    return true;
  };
  if (q.where_clause && !clause(" WHERE ", q.where_clause->this_)) return std::nullopt;
  if (q.group_by) {
    if (q.group_by->totals) return std::nullopt;
    // The flag is optional, so it must be both present and true; an explicit false goes on to the
    // key list, which must not be empty.
    if (q.group_by->all && *q.group_by->all) {
      out += " GROUP BY ALL";
    } else {
      auto keys = list(q.group_by->expressions);
      if (!keys || q.group_by->expressions.empty()) return std::nullopt;
      out += " GROUP BY " + *keys;
    }
  }
  if (q.having && !clause(" HAVING ", q.having->this_)) return std::nullopt;
  if (q.qualify && !clause(" QUALIFY ", q.qualify->this_)) return std::nullopt;
  if (q.order_by) {
    auto keys = order_keys(q.order_by->expressions);
    if (!keys) return std::nullopt;
    out += " ORDER BY " + *keys;
  }
  if (q.limit) {
    if (q.limit->percent || !clause(" LIMIT ", q.limit->this_)) return std::nullopt;
  }
  if (q.offset && !clause(" OFFSET ", q.offset->this_)) return std::nullopt;
  return out;
}

// One body serves the three set operation nodes, which share these field names; query supplies the
// word.
template <typename SetOperation>
std::optional<std::string> DuckDbPrinter::set_operation(const SetOperation& op,
                                                        std::string_view word) {
  if (op.with || op.order_by || op.limit || op.offset || op.distribute_by || op.sort_by ||
      op.cluster_by || op.by_name || op.side || op.kind || op.corresponding || op.strict ||
      !op.on_columns.empty())
    return std::nullopt;
  // Each branch in parentheses; a chain of set operations carries on from the one on its
  // left without a space: `(SELECT 1) UNION (SELECT 2)UNION (SELECT 3)`.
  if (!op.right.is(Kind::Select)) return std::nullopt;
  std::optional<std::string> left;
  const bool chained =
      op.left.is(Kind::Union) || op.left.is(Kind::Except) || op.left.is(Kind::Intersect);
  if (chained) {
    // The left operation's text already has parentheses around its branches, so it gets neither
    // another pair nor a trailing space. A left side that is neither a set operation nor a SELECT
    // leaves `left` unset and fails below.
    left = query(op.left);
  } else if (op.left.is(Kind::Select)) {
    left = query(op.left);
    if (left) left = "(" + *left + ") ";
  }
  auto right = query(op.right);
  if (!left || !right) return std::nullopt;
  return *left + std::string(word) + (op.all ? " ALL (" : " (") + *right + ")";
}

// Chooses the printer by node kind and is re-entered for nested queries, CTE bodies and set
// operation branches. Other kinds leave the result none.
std::optional<std::string> DuckDbPrinter::query(const Expression& e) {
  if (++depth_ > kMaxDepth) return std::nullopt;
  std::optional<std::string> out;
  if (e.is(Kind::Select))
    out = select(e.as<qe::Select>());
  else if (e.is(Kind::Union))
    out = set_operation(e.as<qe::Union>(), "UNION");
  else if (e.is(Kind::Except))
    out = set_operation(e.as<qe::Except>(), "EXCEPT");
  else if (e.is(Kind::Intersect))
    out = set_operation(e.as<qe::Intersect>(), "INTERSECT");
  else if (e.is(Kind::Subquery)) {
    const auto& sub = e.as<qe::Subquery>();
    // Plain parentheses are dropped here, since callers add the pair their context needs. An
    // alias, ordering or limit on them would be lost, so those give none.
    if (!sub.alias && !sub.order_by && !sub.limit && !sub.offset) out = query(sub.this_);
  }
  --depth_;
  return out;
}

// A subquery operand: `ANY(SELECT ...)`, `EXISTS(SELECT ...)`.
std::optional<std::string> DuckDbPrinter::subquery_operand(const Expression& e) {
  // Because query strips plain parentheses, an operand written as `((SELECT 1))` still ends up
  // with the single pair added here.
  auto text = query(e);
  if (!text) return std::nullopt;
  return "(" + *text + ")";
}

}  // namespace quilm_sql::analysis::duckdb_text
