/*
 * Works out the names that SELECT items, PIVOT results, VALUES lists and FROM items are known by,
 * and rewrites two kinds of statement so that later steps can read them. Item names come first
 * from what is written (alias, identifier, column, star) and otherwise from a name derived for the
 * expression under the dialect. Source names are found by matching on the node kind, looking
 * through parentheses where a function allows it. The two rewriters change the tree in place: one
 * turns a PIVOT statement into a SELECT, the other folds ClickHouse dotted names into columns. An
 * empty optional means that no name is known.
 */
#include "quilm_sql/analysis/naming.h"

#include <algorithm>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/duckdb_text.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

std::optional<std::string> literal_text(const Expression& e) {
  const auto& lit = e.as<qe::Literal>();
  std::optional<std::string> text;
  // The `requires` test is made at compile time for each literal form: those that carry a `_0`
  // give their text, the others leave the result empty.
  lit.v.visit([&](const auto& v) {
    if constexpr (requires { v._0; }) text = std::string(v._0);
  });
  return text;
}

}  // namespace

bool is_columns_selector(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (!item.is(Kind::Function)) return false;
  const auto& f = item.as<qe::Function>();
  // The name alone is not enough: `columns(x)` with a plain column as its argument stays an
  // ordinary function call, while a lambda or a string literal chooses columns.
  if (f.args.size() != 1 || !ascii_iequals(f.name, "columns")) return false;
  const Expression& chooser = f.args.front();
  return chooser.is(Kind::Lambda) ||
         (chooser.is(Kind::Literal) && chooser.as<qe::Literal>().get_if<qe::Literal_String>());
}

namespace {

// The name of an item that is named as written: a star, an alias, a name or a column.
std::optional<std::string> written_name(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  // A COLUMNS(...) selector is a Function node, so it is caught here and named like a star;
  // otherwise the callers would go on to derive a name from the call.
  if (item.is(Kind::Star) || is_columns_selector(item)) return std::string("*");
  if (item.is(Kind::Alias)) return item.as<qe::Alias>().alias.name;
  if (item.is(Kind::Identifier)) return item.as<qe::Identifier>().name;
  if (item.is(Kind::Column)) return item.as<qe::Column>().name.name;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolver_projection_name(const Expression& item,
                                                    std::optional<dialects::DialectType> dialect) {
  // The derived name is asked for only when nothing is written, so an alias always wins over it.
  if (auto name = written_name(item)) return name;
  return unaliased_item_name(item, dialect);
}

std::optional<std::string> output_column_name(const Expression& raw,
                                              std::optional<dialects::DialectType> dialect) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Aliases)) {
    // An item with several aliases goes by its first identifier: `AS (a, b)` gives `a`. Without
    // one there is no name, and the expression's own name is not tried.
    for (const auto& e : item.as<qe::Aliases>().expressions)
      if (e.is(Kind::Identifier)) return e.as<qe::Identifier>().name;
    return std::nullopt;
  }
  return resolver_projection_name(item, dialect);
}

std::optional<std::string> typed_output_name(const Expression& item) {
  // Only a bare star is left without a name here; a COLUMNS(...) selector still gets `*` from
  // `written_name`.
  if (skip_annotated(item).is(Kind::Star)) return std::nullopt;
  if (auto name = written_name(item)) return name;
  return unaliased_item_name(item, std::nullopt);
}

std::optional<std::string> alias_output_name(const Expression& raw, std::size_t index,
                                             std::optional<dialects::DialectType> dialect) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Column)) return item.as<qe::Column>().name.name;
  // An item that already has an alias gives no name, just as a star does, so an empty result does
  // not mean that the item is nameless.
  if (item.is(Kind::Star) || item.is(Kind::Alias)) return std::nullopt;
  if (auto name = unaliased_item_name(item, dialect)) return name;
  // The index is used as the caller counts it: 2 gives `_col_2`.
  return "_col_" + std::to_string(index);
}

std::optional<std::string> projection_output_name(const Expression& item,
                                                  std::optional<dialects::DialectType> dialect) {
  return resolver_projection_name(item, dialect);
}

std::optional<std::string> output_name(const Expression& item,
                                       std::optional<dialects::DialectType> dialect) {
  return resolver_projection_name(item, dialect);
}

LateralAliases lateral_aliases(std::optional<dialects::DialectType> dialect) {
  using D = dialects::DialectType;
  using L = LateralAliases;
  // Every dialect not listed reads the alias first.
  static constexpr std::pair<D, L> kRules[] = {
      {D::Snowflake, L::AfterFromColumns}, {D::DuckDB, L::AfterFromColumns},
      {D::Spark, L::AfterFromColumns},     {D::Databricks, L::AfterFromColumns},
      {D::ClickHouse, L::Anywhere},
      {D::PostgreSQL, L::Never},           {D::Materialize, L::Never},
      {D::RisingWave, L::Never},           {D::CockroachDB, L::Never},
      {D::BigQuery, L::Never},             {D::Trino, L::Never},
      {D::Presto, L::Never},               {D::Athena, L::Never},
      {D::TSQL, L::Never},                 {D::Fabric, L::Never},
      {D::Oracle, L::Never},               {D::MySQL, L::Never},
  };
  // A missing dialect counts as Generic, which has no row above and so falls through to the
  // default rule.
  const D d = dialect.value_or(D::Generic);
  for (const auto& [rule_dialect, rule] : kRules)
    if (rule_dialect == d) return rule;
  return L::BeforeFromColumns;
}

std::optional<std::string> pivot_value_name(const Expression& item) {
  switch (item.kind()) {
    case Kind::Tuple: {
      const auto& list = item.as<qe::Tuple>().expressions;
      if (list.empty()) return std::nullopt;
      // A tuple goes by its first element alone: ('a', 'b') gives `a`. The call recurses, so that
      // element may itself be aliased or a tuple.
      return pivot_value_name(list.front());
    }
    case Kind::Alias:
      return item.as<qe::Alias>().alias.name;
    case Kind::Var:
      return item.as<qe::Var>().this_;
    case Kind::Literal:
      return literal_text(item);
    case Kind::Identifier:
      return item.as<qe::Identifier>().name;
    case Kind::Column:
      return item.as<qe::Column>().name.name;
    case Kind::PivotAlias:
      // The alias of a PivotAlias is an expression, not an identifier, so its name is found by the
      // same rules.
      return pivot_value_name(item.as<qe::PivotAlias>().alias);
    default:
      return std::nullopt;
  }
}

namespace {

std::optional<std::string> pivot_value_column(const Expression& item,
                                              std::optional<dialects::DialectType> dialect) {
  // Snowflake keeps the quotes as part of the column name: the value 'JAN' makes a column whose
  // name is five characters long. An aliased value is not a Literal node, so it goes on to
  // `pivot_value_name` and gets its alias.
  if (dialect == dialects::DialectType::Snowflake && item.is(Kind::Literal))
    if (const auto* text = item.as<qe::Literal>().get_if<qe::Literal_String>())
      return "'" + std::string(text->_0) + "'";
  // DuckDB names a column after the value as it casts it to text.
  if (dialect == dialects::DialectType::DuckDB) {
    // NULL and booleans have no case in `pivot_value_name`, so without these two lines such a
    // value would leave the whole DuckDB pivot without known columns.
    if (item.is(Kind::Null)) return std::string("NULL");
    if (item.is(Kind::Boolean)) return std::string(item.as<qe::BooleanLiteral>().value ? "true" : "false");
  }
  return pivot_value_name(item);
}

// DuckDB's columns of a PIVOT: one per combination of the IN lists' values (the first list's
// value first, joined by `_`), each one per aggregate, after the value: a lone aggregate adds
// nothing, an aliased one `_alias`, another `_` and its text; a name met before (in any letter
// case) takes DuckDB's `_1`. None where a value or an aggregate has no known name.
std::optional<std::vector<std::string>> duckdb_pivot_columns(const qe::Pivot& pivot) {
  // The single empty entry is the seed for the combinations; starting from an empty list, the
  // loops would never produce any. IN (1, 2) followed by IN ('a', 'b') gives 1_a, 1_b, 2_a, 2_b.
  std::vector<std::string> values{""};
  for (const auto& field : pivot.fields) {
    if (!field.is(Kind::In) || field.as<qe::In>().expressions.empty()) return std::nullopt;
    std::vector<std::string> combined;
    for (const std::string& before : values)
      for (const auto& v : field.as<qe::In>().expressions) {
        auto name = pivot_value_column(v, dialects::DialectType::DuckDB);
        if (!name) return std::nullopt;
        combined.push_back(before.empty() ? *name : before + "_" + *name);
      }
    // The combinations so far become the left part for the next IN list, which is why the last
    // list varies fastest.
    values = std::move(combined);
  }
  const auto& aggregations = pivot.expressions;
  std::vector<std::string> suffixes;
  for (const auto& a : aggregations) {
    if (a.is(Kind::Alias)) {
      suffixes.push_back("_" + a.as<qe::Alias>().alias.name);
    } else if (aggregations.size() == 1) {
      suffixes.emplace_back();
    } else {
      auto text = duckdb_expression_text(a);
      if (!text) return std::nullopt;
      suffixes.push_back("_" + *text);
    }
  }
  std::vector<std::string> out;
  // Values go in the outer loop, so all the aggregates of one value stand together: values x, y
  // with aliases s, n give x_s, x_n, y_s, y_n.
  for (const std::string& v : values)
    for (const std::string& suffix : suffixes) out.push_back(v + suffix);
  // These views point into `out`, so every new name is worked out before the first string of `out`
  // is replaced.
  std::vector<std::optional<std::string_view>> names(out.begin(), out.end());
  auto renamed = duckdb_repeated_names(names);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (renamed[i]) out[i] = std::move(*renamed[i]);
  return out;
}

}  // namespace

std::vector<std::string> pivot_made_columns(const qe::Pivot& pivot,
                                            std::optional<dialects::DialectType> dialect) {
  if (dialect == dialects::DialectType::DuckDB && !pivot.fields.empty()) {
    auto columns = duckdb_pivot_columns(pivot);
    // An unknown DuckDB result comes back as an empty list, so a caller can't tell it from a pivot
    // that makes no columns.
    return columns ? std::move(*columns) : std::vector<std::string>{};
  }
  std::vector<std::string> values;
  for (const auto& field : pivot.fields) {
    if (!field.is(Kind::In)) continue;
    // Here a value without a name is passed over and the others are kept, whereas the DuckDB path
    // gives up on the whole list.
    for (const auto& v : field.as<qe::In>().expressions)
      if (auto name = pivot_value_column(v, dialect)) values.push_back(std::move(*name));
  }
  // Aggregates from USING take the place of those in `expressions`; the two lists are never
  // joined.
  const auto& aggregations = pivot.using_.empty() ? pivot.expressions : pivot.using_;
  const bool alias_first = dialect == dialects::DialectType::BigQuery;
  const bool lone_alias_dropped = dialect == dialects::DialectType::Spark ||
                                  dialect == dialects::DialectType::Databricks;
  std::vector<std::string> out;
  for (const auto& v : values) {
    for (const auto& a : aggregations) {
      // For the value Q1 and a lone aggregate aliased total, BigQuery gives total_Q1, Spark and
      // Databricks give Q1, and the others give Q1_total. With two or more aggregates Spark keeps
      // the alias too.
      if (a.is(Kind::Alias) && !(lone_alias_dropped && aggregations.size() == 1)) {
        const std::string& alias = a.as<qe::Alias>().alias.name;
        out.push_back(alias_first ? alias + "_" + v : v + "_" + alias);
      } else if (aggregations.size() == 1) {
        out.push_back(v);
      } else {
        auto suffix = pivot_value_name(a);
        // An unaliased aggregate among several needs a suffix to tell its columns apart; when it
        // has no name of its own, the name of its node kind is used.
        out.push_back(v + "_" + (suffix ? *suffix : std::string(a.variant_name())));
      }
    }
  }
  return out;
}

bool is_pivot_statement(const Expression& e) {
  if (!e.is(Kind::Pivot)) return false;
  const auto& p = e.as<qe::Pivot>();
  // The clause after a table has its IN lists in `fields`; the statement never has.
  return p.fields.empty() && !p.alias && p.alias_columns.empty();
}

namespace {

// The relation a statement reads: a name of one to three parts is a table.
Expression statement_source(Expression source) {
  // The parser's column shapes are mapped onto table parts: `a` is a table, `a.b` is schema and
  // table, and `a.b.c`, a Dot over the column `a.b`, is catalog, schema and table. Any other shape
  // is handed back unchanged, so a subquery stays a subquery.
  qe::TableRef t;
  const Expression* column = &source;
  if (source.is(Kind::Dot)) {
    const auto& dot = source.as<qe::DotAccess>();
    if (!dot.this_.is(Kind::Column) || !dot.this_.as<qe::Column>().table) return source;
    column = &dot.this_;
    t.name = dot.field;
  }
  if (!column->is(Kind::Column) || column->as<qe::Column>().name.name == "*") return source;
  const auto& c = column->as<qe::Column>();
  // Without a Dot the column's own name is the table; under a Dot the table name is already set
  // from the field, and the column holds the two parts before it.
  if (column == &source) {
    t.name = c.name;
    if (c.table) t.schema = *c.table;
  } else {
    t.schema = c.name;
    t.catalog = *c.table;
  }
  return Expression::make(Kind::Table, std::move(t));
}

std::optional<qe::Identifier> unpivot_name(const Expression& e) {
  // A qualified column is refused, since the result names a new output column and can't carry a
  // table.
  if (e.is(Kind::Column) && !e.as<qe::Column>().table) return e.as<qe::Column>().name;
  if (e.is(Kind::Identifier)) return e.as<qe::Identifier>();
  if (e.is(Kind::Var)) return qe::make_identifier(e.as<qe::Var>().this_);
  return std::nullopt;
}

}  // namespace

bool read_pivot_statement(Expression& e) {
  // Each `return false` in this function comes before the first move out of `p`, so a refused
  // statement is left as it was. Keep new checks above the moves. `p` refers into `e`, so it must
  // not be used once `e` is assigned.
  if (!is_pivot_statement(e)) return false;
  auto& p = e.as<qe::Pivot>();
  // COLUMNS(...) and stars among the ON columns stand for columns chosen when the query runs.
  for (const Expression& on : p.expressions) {
    walk::DfsIter it(on);
    // The walk goes below the top of each ON expression, so a star nested deeper also stops the
    // rewrite.
    while (const Expression* n = it.next())
      if (n->is(Kind::Star) || is_columns_selector(*n) ||
          (n->is(Kind::Column) && n->as<qe::Column>().name.name == "*"))
        return false;
  }
  qe::Select select;
  if (p.expressions.empty()) {
    // Without ON, the aggregates of each group (of everything without GROUP BY).
    if (p.unpivot || p.using_.empty() || (p.group && !p.group->is(Kind::Group))) return false;
    select.with = std::move(p.with);
    if (p.group) {
      qe::GroupBy group;
      group.expressions = std::move(p.group->as<qe::Group>().expressions);
      // The keys are copied because the GROUP BY clause needs them as well. `PIVOT t USING sum(x)
      // GROUP BY g` becomes `SELECT g, sum(x) FROM t GROUP BY g`.
      for (const Expression& g : group.expressions) select.expressions.push_back(g);
      select.group_by = std::move(group);
    }
    for (Expression& a : p.using_) select.expressions.push_back(std::move(a));
    select.from.emplace();
    select.from->expressions.push_back(statement_source(std::move(p.this_)));
    e = Expression::make(Kind::Select, std::move(select));
    return true;
  }
  Expression clause;
  if (!p.unpivot) {
    // The column names come from the values, so each ON column must list them; with a bare column
    // or IN over a query they depend on the data.
    for (const Expression& on : p.expressions)
      if (!on.is(Kind::In) || on.as<qe::In>().expressions.empty() || on.as<qe::In>().query)
        return false;
    qe::Pivot c;
    c.fields = std::move(p.expressions);
    // Without USING, the pivot counts rows: count(*) becomes its only aggregate.
    if (p.using_.empty()) {
      qe::CountFunc count;
      count.star = true;
      c.expressions.push_back(Expression::make(Kind::Count, std::move(count)));
    } else {
      c.expressions = std::move(p.using_);
    }
    c.group = std::move(p.group);
    c.this_ = statement_source(std::move(p.this_));
    clause = Expression::make(Kind::Pivot, std::move(c));
  } else {
    qe::Unpivot u;
    // These names hold unless the INTO clause gives others.
    u.name_column = qe::make_identifier("name");
    u.value_column = qe::make_identifier("value");
    if (p.into && p.into->is(Kind::UnpivotColumns)) {
      const auto& into = p.into->as<qe::UnpivotColumns>();
      // A Null here means that INTO names no name column, and the default stays; an expression
      // that can't serve as a plain name refuses the statement.
      if (!into.this_.is(Kind::Null)) {
        auto name = unpivot_name(into.this_);
        if (!name) return false;
        u.name_column = std::move(*name);
      }
      for (std::size_t i = 0; i < into.expressions.size(); ++i) {
        auto value = unpivot_name(into.expressions[i]);
        if (!value) return false;
        // The first value name replaces the default and the rest are added after it: for values a,
        // b the value column is `a` and `b` is an extra one.
        if (i == 0) u.value_column = std::move(*value);
        else u.extra_value_columns.push_back(std::move(*value));
      }
    } else if (p.into) {
      return false;
    }
    u.columns = std::move(p.expressions);
    u.this_ = statement_source(std::move(p.this_));
    clause = Expression::make(Kind::Unpivot, std::move(u));
  }
  // Both forms end as `SELECT * FROM <clause>`, and the WITH list moves to the new SELECT so that
  // its names stay visible to the source.
  select.with = std::move(p.with);
  select.expressions.push_back(Expression::make(Kind::Star, qe::Star{}));
  select.from.emplace();
  select.from->expressions.push_back(std::move(clause));
  e = Expression::make(Kind::Select, std::move(select));
  return true;
}

std::optional<std::string> clickhouse_dotted_name(const Expression& raw,
                                                  const std::vector<std::string>& from_names) {
  // The parts of `a.b` (a Column with its table) and of `a.b.c` (Dots above one), last first.
  std::vector<const std::string*> parts;
  const Expression* at = &skip_annotated(raw);
  while (at->is(Kind::Dot)) {
    // The pointers refer to strings inside the tree, so the tree must not change before the name
    // is joined below.
    parts.push_back(&at->as<qe::DotAccess>().field.name);
    at = &at->as<qe::DotAccess>().this_;
  }
  if (!at->is(Kind::Column)) return std::nullopt;
  const auto& column = at->as<qe::Column>();
  // A column without a table has no dotted name, and `a.*` stands for many columns.
  if (!column.table || column.name.name == "*") return std::nullopt;
  // ClickHouse compares names as written.
  for (const std::string& n : from_names)
    if (n == column.table->name) return std::nullopt;
  std::string name = column.table->name + "." + column.name.name;
  // The parts were gathered from the outside in, so they are read backwards: for `a.b.c.d` the
  // list holds d, c and the result is `a.b.c.d`.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) name += "." + **it;
  return name;
}

void append_from_item_names(const qe::Select& select, std::vector<std::string>& out) {
  auto add = [&](const Expression& raw) {
    const Expression& item = skip_parens(raw);
    if (item.is(Kind::Table)) {
      const auto& t = item.as<qe::TableRef>();
      // Both the table's name and its alias are recorded, so a prefix that matches either one is
      // taken as a table and not as part of a dotted name.
      out.push_back(t.name.name);
      if (t.alias) out.push_back(t.alias->name);
    } else if (auto key = scope_source_key(item)) {
      out.push_back(std::move(*key));
    } else if (auto call = table_function_source_name(item)) {
      // A table function is known by its alias, else by its name (`numbers.number`).
      out.push_back(std::move(*call));
    }
  };
  if (select.from)
    for (const Expression& item : select.from->expressions) add(item);
  // The operand of an ARRAY JOIN is an array and not a relation, so it adds no source name.
  for (const qe::Join& join : select.joins)
    if (join.kind != qe::JoinKind::Array && join.kind != qe::JoinKind::LeftArray) add(join.this_);
}

namespace {

bool lists_children(Kind kind) noexcept {
  return walk::node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace

void read_clickhouse_dotted_names(Expression& statement) {
  // The FROM names of the queries around the node taken, innermost last. Only a SELECT adds
  // names, so the nodes wait on one stack, each child listed straight onto it as its parent
  // lists it, with no record per node of the names it sees: below a SELECT's children lies a
  // mark (null) that puts the names back as they were once the last of them is done.
  std::vector<std::string> names;
  // One entry for each SELECT still open, matching the null marks on the stack. If the outer query
  // has put in [t] and a nested one adds u, the nested mark is 1, and reaching its null cuts [t,
  // u] back to [t].
  std::vector<std::size_t> marks;
  // Each is a place of the statement, which is ours to change.
  std::vector<const Expression*> stack{&statement};
  while (!stack.empty()) {
    const Expression* const taken = stack.back();
    stack.pop_back();
    if (taken == nullptr) {
      names.resize(marks.back());
      marks.pop_back();
      continue;
    }
    // Only a query or a dotted name is rewritten, and neither is a leaf: a leaf, most of the
    // tree, is passed over as it is taken.
    if (!lists_children(taken->kind())) continue;
    Expression& e = const_cast<Expression&>(*taken);
    if (e.is(Kind::Select)) {
      auto& select = e.as<qe::Select>();
      // The order matters: the size is taken before this query's names are added, and the null
      // goes on the stack before the children, so that it comes off after all of them.
      marks.push_back(names.size());
      stack.push_back(nullptr);
      append_from_item_names(select, names);
      // This runs before the children are put on the stack, because wrapping an item moves it and
      // would leave pointers to it stale. The alias keeps the full written name: `a.b.c` is later
      // folded into a column beneath the alias `a.b.c`.
      for (Expression& item : select.expressions)
        if (auto name = clickhouse_dotted_name(item, names))
          item = aliased(std::move(item), std::move(*name));
    } else if (e.is(Kind::Dot) && clickhouse_dotted_name(e, names)) {
      // `x.y.z` as the column x of the name "y.z".
      std::string name;
      const Expression* at = &e;
      // A parent is taken before its children, so the outermost Dot is met first and the whole
      // chain is folded at once. For `x.y.z` the loop builds `.z`, and adding it to the column's
      // name `y` makes `y.z`.
      while (at->is(Kind::Dot)) {
        name = "." + at->as<qe::DotAccess>().field.name + name;
        at = &at->as<qe::DotAccess>().this_;
      }
      // A copy is needed, as the column lies inside `e`, which is overwritten below.
      qe::Column column = at->as<qe::Column>();
      column.name.name += name;
      column.name.quoted = true;
      e = Expression::make(Kind::Column, std::move(column));
      continue;
    }
    // The children of the shapes most expressions are made of are taken without a listing.
    const Expression* few[2];
    // A count of zero means that the shape is not one of the common ones, and the general listing
    // below takes over. Leaves are left out here so that they never reach the stack.
    if (const std::size_t n = common_children(std::as_const(e), few)) {
      for (std::size_t i = 0; i < n; ++i)
        if (lists_children(few[i]->kind())) stack.push_back(few[i]);
      continue;
    }
    walk::append_children(e, stack);
  }
}

// ---- Columns of a VALUES list -------------------------------------------------------------

namespace {

// How a dialect names the columns of a VALUES list: a prefix and the number of the first.
struct ValuesNaming {
  dialects::DialectType dialect;
  std::string_view prefix;
  std::size_t first;
};
// A dialect without a row has no known naming, and `values_column_name` then gives nothing.
constexpr ValuesNaming kValuesNaming[] = {
    {dialects::DialectType::DuckDB, "col", 0},     {dialects::DialectType::PostgreSQL, "column", 1},
    {dialects::DialectType::SQLite, "column", 1},  {dialects::DialectType::Snowflake, "COLUMN", 1},
    {dialects::DialectType::Spark, "col", 1},      {dialects::DialectType::Databricks, "col", 1},
    {dialects::DialectType::MySQL, "column_", 0},
};

}  // namespace

std::optional<std::string> values_column_name(std::size_t index,
                                              std::optional<dialects::DialectType> dialect) {
  // `index` counts from zero and the row's `first` shifts it: index 0 is `col0` in DuckDB and
  // `column1` in PostgreSQL. An absent dialect matches no row.
  for (const ValuesNaming& row : kValuesNaming)
    if (dialect == row.dialect) return std::string(row.prefix) + std::to_string(index + row.first);
  return std::nullopt;
}

std::optional<std::vector<std::string>> values_output_names(
    const qe::Values& values, const std::vector<qe::Identifier>& listed,
    std::optional<dialects::DialectType> dialect) {
  // A list given by the caller replaces the VALUES aliases as a whole; the two are not merged by
  // position.
  const std::vector<qe::Identifier>& names = listed.empty() ? values.column_aliases : listed;
  // The first row alone sets the width.
  std::size_t width = values.expressions.empty() ? 0 : values.expressions.front().expressions.size();
  std::vector<std::string> out;
  // Given names come first and the dialect fills the rest: names a, b over three columns in DuckDB
  // give a, b, col2. Names beyond the width are kept as well.
  for (std::size_t i = 0; i < std::max(width, names.size()); ++i) {
    if (i < names.size()) {
      out.push_back(names[i].name);
      continue;
    }
    auto name = values_column_name(i, dialect);
    // One column that can't be named makes the whole answer unknown, so a result never has gaps
    // that would shift positions.
    if (!name) return std::nullopt;
    out.push_back(std::move(*name));
  }
  return out;
}

std::string pivot_source_name(const qe::Identifier* pivot_alias, const Expression& source) {
  if (pivot_alias != nullptr) return pivot_alias->name;
  // Without a pivot alias, the name is that of the table or aliased subquery underneath. Other
  // sources, such as a nested pivot or a subquery without an alias, share the fixed name at the
  // end.
  const Expression& inner = skip_parens(source);
  if (inner.is(Kind::Table)) {
    const auto& t = inner.as<qe::TableRef>();
    return t.alias ? t.alias->name : t.name.name;
  }
  if (inner.is(Kind::Subquery) && inner.as<qe::Subquery>().alias)
    return inner.as<qe::Subquery>().alias->name;
  return "_0";
}

std::optional<std::string> scope_source_key(const Expression& item_in) {
  const Expression& item = skip_parens(item_in);
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      return t.alias ? t.alias->name : t.name.name;
    }
    case Kind::Subquery: {
      const auto& s = item.as<qe::Subquery>();
      // A subquery without an alias still gets a key, the empty string, whereas
      // `source_alias_or_name` reports no name for it.
      return s.alias ? s.alias->name : std::string();
    }
    case Kind::Alias: {
      const auto& a = item.as<qe::Alias>();
      const Expression& inner = skip_parens(a.this_);
      // An alias counts as a source only over a query or an UNNEST. The query may be in
      // parentheses; the UNNEST must be directly under the alias.
      if (a.this_.is(Kind::Unnest) || inner.is(Kind::Select) || inner.is(Kind::Union) ||
          inner.is(Kind::Intersect) || inner.is(Kind::Except) || inner.is(Kind::Subquery))
        return a.alias.name;
      return std::nullopt;
    }
    case Kind::Pivot: {
      const auto& p = item.as<qe::Pivot>();
      return pivot_source_name(p.alias ? &*p.alias : nullptr, p.this_);
    }
    case Kind::Unpivot: {
      const auto& p = item.as<qe::Unpivot>();
      return pivot_source_name(p.alias ? &*p.alias : nullptr, p.this_);
    }
    case Kind::Unnest: {
      const auto& u = item.as<qe::UnnestFunc>();
      if (u.alias) return u.alias->name;
      return std::nullopt;
    }
    case Kind::Lateral:
      return lateral_source_name(item.as<qe::Lateral>());
    case Kind::LateralView: {
      const auto& v = item.as<qe::LateralView>();
      if (v.table_alias) return v.table_alias->name;
      // Without a table alias, the first column alias serves as the key.
      if (!v.column_aliases.empty()) return v.column_aliases.front().name;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> source_alias_or_name(const Expression& item) {
  // Stricter than `scope_source_key`: parentheses are not looked through, and UNNEST, LATERAL and
  // aliased expressions have no name here.
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      return t.alias ? t.alias->name : t.name.name;
    }
    case Kind::Subquery: {
      const auto& s = item.as<qe::Subquery>();
      if (s.alias) return s.alias->name;
      return std::nullopt;
    }
    case Kind::Pivot: {
      const auto& p = item.as<qe::Pivot>();
      return pivot_source_name(p.alias ? &*p.alias : nullptr, p.this_);
    }
    case Kind::Unpivot: {
      const auto& p = item.as<qe::Unpivot>();
      return pivot_source_name(p.alias ? &*p.alias : nullptr, p.this_);
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string> get_output_column_names(const Expression& query,
                                                 std::optional<dialects::DialectType> dialect) {
  const Expression* at = &query;
  // A set operation takes its column names from its left side, so the loop goes down to the
  // leftmost query: `SELECT a ... UNION SELECT b ...` gives `a`.
  while (true) {
    if (at->is(Kind::Union)) {
      at = &at->as<qe::Union>().left;
    } else if (at->is(Kind::Intersect)) {
      at = &at->as<qe::Intersect>().left;
    } else if (at->is(Kind::Except)) {
      at = &at->as<qe::Except>().left;
    } else if (at->is(Kind::Subquery)) {
      at = &at->as<qe::Subquery>().this_;
    } else if (at->is(Kind::Paren)) {
      at = &at->as<qe::Paren>().this_;
    } else if (at->is(Kind::Annotated)) {
      // A comment before a set operator stays on the branch it follows.
      at = &at->as<qe::Annotated>().this_;
    } else {
      break;
    }
  }
  std::vector<std::string> names;
  if (!at->is(Kind::Select)) return names;
  // Items without a name are left out, so a position in the result need not be the item's position
  // in the SELECT list.
  for (const auto& item : at->as<qe::Select>().expressions)
    if (auto name = output_column_name(item, dialect)) names.push_back(std::move(*name));
  return names;
}

bool is_flatten_call(const Expression& e) {
  if (!e.is(Kind::Function)) return false;
  const auto& f = e.as<qe::Function>();
  if (f.name.size() == 7 && ascii_iequals(f.name, "flatten")) return true;
  // Looks through the wrapper, so that `TABLE(FLATTEN(...))` counts like a direct call.
  return f.name.size() == 5 && ascii_iequals(f.name, "table") && f.args.size() == 1 &&
         is_flatten_call(f.args.front());
}

std::optional<std::string> lateral_source_name(const qe::Lateral& lateral) {
  if (lateral.alias) return *lateral.alias;
  // The cast holds because `is_flatten_call` accepts Function nodes only. The name is returned in
  // the letter case of the query.
  if (is_flatten_call(lateral.this_)) return lateral.this_.as<qe::Function>().name;
  return table_function_source_name(lateral.this_);
}

}  // namespace quilm_sql::analysis
