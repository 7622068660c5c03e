// The front door of column lineage: find the query inside the statement, prepare a copy of it
// (qualification and types with a schema, star expansion over CTEs), build its scopes and trace.
#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/analysis/columns_chooser.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/lineage_trace.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/scalar_with.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/transform/transform.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;

inline constexpr std::string_view kQualificationFailed =
    "Lineage qualification failed with schema: {}";

bool has_with_clause(const Expression& query) {
  const Expression* q = &query;
  while (q->is(Kind::Paren)) q = &q->as<qe::Paren>().this_;
  switch (q->kind()) {
    case Kind::Select:
      return q->as<qe::Select>().with.has_value();
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except: {
      const qe::Union* u = q->get_if<qe::Union>();
      const Expression* left;
      const Expression* right;
      bool own;
      if (u) {
        own = u->with.has_value(), left = &u->left, right = &u->right;
      } else if (const auto* i = q->get_if<qe::Intersect>()) {
        own = i->with.has_value(), left = &i->left, right = &i->right;
      } else {
        const auto& x = q->as<qe::Except>();
        own = x.with.has_value(), left = &x.left, right = &x.right;
      }
      return own || has_with_clause(*left) || has_with_clause(*right);
    }
    default:
      return false;
  }
}

void attach_with_clause(Expression& query, qe::With with) {
  Expression* q = &query;
  while (q->is(Kind::Paren)) q = &q->as<qe::Paren>().this_;
  qe::Opt<qe::With>* slot = analysis::query_with(*q);
  if (slot && !*slot) *slot = std::move(with);
}

namespace {

// Where the query inside statements that wrap one stands, and the WITH clause an INSERT or a
// CREATE TABLE holds for it apart from it (null where there is none). `E` is Expression or const
// Expression.
template <class E>
struct QueryPlace {
  E* query;
  std::conditional_t<std::is_const_v<E>, const qe::With*, qe::With*> with = nullptr;
};

template <class E>
QueryPlace<E> query_place(E& statement) {
  E* n = &statement;
  while (true) {
    if (n->is(Kind::Prepare)) {
      n = &n->template as<qe::PrepareStatement>().statement;
    } else if (n->is(Kind::CreateView)) {
      n = &n->template as<qe::CreateView>().query;
    } else if (n->is(Kind::Insert) && n->template as<qe::Insert>().query) {
      auto& ins = n->template as<qe::Insert>();
      return {&*ins.query, ins.with ? &*ins.with : nullptr};
    } else if (n->is(Kind::CreateTable) && n->template as<qe::CreateTable>().as_select) {
      auto& ct = n->template as<qe::CreateTable>();
      return {&*ct.as_select, ct.with_cte ? &*ct.with_cte : nullptr};
    } else {
      return {n};
    }
  }
}

// The query inside statements that wrap one.
Expression find_query(const Expression& statement) {
  QueryPlace<const Expression> place = query_place(statement);
  Expression q = *place.query;
  if (place.with) attach_with_clause(q, *place.with);
  return q;
}

// The same, taken out of a statement handed over: nothing is copied.
Expression take_query(Expression statement) {
  QueryPlace<Expression> place = query_place(statement);
  Expression q = std::move(*place.query);
  if (place.with) attach_with_clause(q, std::move(*place.with));
  return q;
}

// `a.f(x)` and `db.a.f(x)` read as calls of `f` on a value, which only DuckDB makes; elsewhere
// the names before the call qualify the function, and the call becomes one of a function.
bool schema_qualified_call(const Expression& e, DialectType dialect) {
  if (!e.is(Kind::MethodCall)) return false;
  const auto& call = e.as<qe::MethodCall>();
  return !calls_method_on_value(dialect, call.method) &&
         call_qualifier_name(call.this_).has_value();
}

void read_schema_qualified_calls(Expression& query, DialectType dialect) {
  if (calls_methods_on_values(dialect)) return;
  auto rewrite = [dialect](Expression node) -> transform::TransformResult {
    if (!schema_qualified_call(node, dialect)) return node;
    auto& call = node.as<qe::MethodCall>();
    qe::Function f;
    f.name = *call_qualifier_name(call.this_) + "." + call.method.name;
    f.args = std::move(call.args);
    return Expression::make(Kind::Function, std::move(f));
  };
  auto rewritten =
      transform::transform_recursive_inner(query, rewrite, transform::Reach::EveryChild);
  if (rewritten) query = std::move(rewritten).value();
}

// `FROM t AS b, b.tags AS e [AT i]`: a FROM item written `alias.column`, whose alias names an
// earlier item of the same FROM, navigates that item's array (Redshift's SUPER, BigQuery's
// implicit UNNEST) and is never a relation: it reads as `UNNEST(b.tags) AS e [WITH OFFSET AS i]`,
// the element named by its alias and its position by AT's name.
bool navigates_array(const Expression& item, const std::vector<std::string_view>& earlier) {
  const Expression* e = &item;
  if (e->is(Kind::AtIndex)) e = &e->as<qe::AtIndex>().this_;
  if (e->is(Kind::Alias)) e = &e->as<qe::Alias>().this_;
  if (e != &item && e->is(Kind::Column)) {
    const auto& c = e->as<qe::Column>();
    // After AT, the parser keeps `b.tags` as one name.
    std::string_view lead = c.table ? std::string_view(c.table->name) : std::string_view();
    if (!c.table && !c.name.quoted) lead = std::string_view(c.name.name).substr(0, c.name.name.find('.'));
    if (lead.empty() || (!c.table && lead.size() == c.name.name.size())) return false;
    for (std::string_view n : earlier)
      if (ascii_iequals(n, lead)) return true;
    return false;
  }
  if (e != &item || !e->is(Kind::Table)) return false;
  // Unaliased, the element is named like the array (`FROM t, t.tags` reads `tags`).
  const auto& t = e->as<qe::TableRef>();
  if (!t.schema || t.catalog) return false;
  for (std::string_view n : earlier)
    if (ascii_iequals(n, t.schema->name)) return true;
  return false;
}

Expression navigated_unnest(Expression item) {
  qe::Opt<qe::Identifier> position;
  if (item.is(Kind::AtIndex)) {
    auto& at = item.as<qe::AtIndex>();
    if (at.expression.is(Kind::Identifier)) position = at.expression.as<qe::Identifier>();
    else if (at.expression.is(Kind::Column)) position = at.expression.as<qe::Column>().name;
    Expression inner = std::move(at.this_);
    item = std::move(inner);
  }
  qe::UnnestFunc u;
  if (item.is(Kind::Alias) || item.is(Kind::Column)) {
    Expression column;
    if (item.is(Kind::Alias)) {
      u.alias = std::move(item.as<qe::Alias>().alias);
      column = std::move(item.as<qe::Alias>().this_);
    } else {
      column = std::move(item);
    }
    auto& c = column.as<qe::Column>();
    if (!c.table) {
      const std::size_t dot = c.name.name.find('.');
      c.table = qe::make_identifier(std::string_view(c.name.name).substr(0, dot));
      c.name.name.erase(0, dot + 1);
    }
    // Unaliased, the element is named like the array.
    if (!u.alias) u.alias = qe::make_identifier(c.name.name);
    u.this_ = std::move(column);
  } else {
    auto& t = item.as<qe::TableRef>();
    qe::Column c;
    c.name = std::move(t.name);
    c.table = std::move(*t.schema);
    u.alias = t.alias ? std::move(*t.alias) : c.name;
    u.this_ = Expression::make(Kind::Column, std::move(c));
  }
  u.offset_alias = std::move(position);
  return Expression::make(Kind::Unnest, std::move(u));
}

// The tables of the query written with their schema (and catalog) and without an alias, which a
// column may name in full: `raw.t.a` and `db.raw.t.a` are column a of the table `db.raw.t`.
struct QualifiedTables {
  std::vector<const qe::TableRef*> tables;
  // The names under which FROM items are seen (aliases, or table names), and CTE names: a
  // chain led by one of them reads as a column of that item and its fields.
  std::vector<std::string_view> visible;
};

QualifiedTables qualified_tables_of(const Expression& query) {
  QualifiedTables out;
  std::vector<const Expression*> stack{&query};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Table)) {
      const auto& t = e->as<qe::TableRef>();
      out.visible.push_back(t.alias ? t.alias->name : t.name.name);
      if (!t.alias && t.schema) out.tables.push_back(&t);
    } else if (e->is(Kind::Subquery) && e->as<qe::Subquery>().alias) {
      out.visible.push_back(e->as<qe::Subquery>().alias->name);
    } else if (e->is(Kind::Cte)) {
      out.visible.push_back(e->as<qe::Cte>().alias.name);
    }
    walk::append_children(*e, stack);
  }
  return out;
}

// The parts of a chain of field accesses on a qualified column, first part first; empty for
// anything else.
std::vector<const qe::Identifier*> dotted_parts(const Expression& e) {
  std::vector<const qe::Identifier*> parts;  // last part first
  const Expression* at = &e;
  while (at->is(Kind::Dot)) {
    parts.push_back(&at->as<qe::DotAccess>().field);
    at = &at->as<qe::DotAccess>().this_;
  }
  if (parts.empty() || !at->is(Kind::Column) || !at->as<qe::Column>().table) return {};
  parts.push_back(&at->as<qe::Column>().name);
  parts.push_back(&*at->as<qe::Column>().table);
  return {parts.rbegin(), parts.rend()};
}

bool names_table(std::span<const qe::Identifier* const> lead, const qe::TableRef& t) {
  if (!ascii_iequals(lead.back()->name, t.name.name)) return false;
  if (!ascii_iequals(lead[lead.size() - 2]->name, t.schema->name)) return false;
  return lead.size() == 2 || (t.catalog && ascii_iequals(lead[0]->name, t.catalog->name));
}

// The table of the query that the leading parts of the chain name (three parts, else two), and
// how many parts name it; none when no table or a FROM item of that first name is meant.
std::pair<const qe::TableRef*, std::size_t> named_table(
    const std::vector<const qe::Identifier*>& parts, const QualifiedTables& tables) {
  for (std::string_view v : tables.visible)
    if (ascii_iequals(v, parts[0]->name)) return {nullptr, 0};
  for (std::size_t lead : {std::size_t{3}, std::size_t{2}}) {
    if (parts.size() <= lead) continue;
    std::span<const qe::Identifier* const> names(parts.data(), lead);
    for (const qe::TableRef* t : tables.tables)
      if (names_table(names, *t)) return {t, lead};
  }
  return {nullptr, 0};
}

qe::Identifier plain_name(const qe::Identifier& from) {
  qe::Identifier id;
  id.name = from.name;
  id.quoted = from.quoted;
  return id;
}

// The column after the table's parts, qualified by the table's name as the FROM writes it (the
// name its source goes by), and the fields read from it.
Expression table_column(const std::vector<const qe::Identifier*>& parts, const qe::TableRef& table,
                        std::size_t lead) {
  qe::Column c;
  c.name = plain_name(*parts[lead]);
  c.table = plain_name(table.name);
  Expression out = Expression::make(Kind::Column, std::move(c));
  for (std::size_t i = lead + 1; i < parts.size(); ++i) {
    qe::DotAccess d;
    d.this_ = std::move(out);
    d.field = plain_name(*parts[i]);
    out = Expression::make(Kind::Dot, std::move(d));
  }
  return out;
}

// BigQuery names a column by its table's alias or last name only: there a.b.c reads fields of a
// column a, whatever table paths the query writes.
void read_table_qualified_columns(Expression& query, DialectType dialect) {
  if (dialect == DialectType::BigQuery) return;
  const QualifiedTables tables = qualified_tables_of(query);
  if (tables.tables.empty()) return;
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Dot)) {
      std::vector<const qe::Identifier*> parts = dotted_parts(*e);
      if (!parts.empty()) {
        if (auto [table, lead] = named_table(parts, tables); table) {
          *e = table_column(parts, *table, lead);
          continue;
        }
      }
    }
    walk::append_child_places(*e, stack);
  }
}

// A comment written before UNION, or around a CTE body or a derived table, wraps that query in
// a comment node; lineage reads the query inside, as it reads a commented select item.
bool is_commentable_query_kind(Kind kind) {
  switch (kind) {
    case Kind::Select:
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
    case Kind::Subquery:
    case Kind::Paren:
      return true;
    default:
      return false;
  }
}

bool is_commentable_query(const Expression& e) { return is_commentable_query_kind(e.kind()); }

void unwrap_commented_queries(Expression& query) {
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Annotated)) {
      const Expression& inner = analysis::skip_annotated(*e);
      if (is_commentable_query(inner)) {
        Expression kept = inner;
        *e = std::move(kept);
        stack.push_back(e);
        continue;
      }
    }
    walk::append_child_places(*e, stack);
  }
}

// What the reading passes below would change, found in one walk: most statements have no dotted
// reference, commented query or schema-qualified call, and then those passes need not walk them
// again.
struct QueryShapes {
  bool dotted = false;
  bool commented_query = false;
  bool schema_call = false;
  bool scalar_with = false;  // ClickHouse's WITH <expression> AS <name>
  bool qualified_item = false;  // a ClickHouse select item `x.y`, which may be named so
  // Of those, one whose x may name no FROM item of its SELECT (read_clickhouse_dotted_names
  // names it by the whole), or a `x.y.z` anywhere: without either, and with no reading before it
  // that could make one, that reading changes nothing. Most `x.y` read a FROM item's column.
  bool renamed_item = false;
  bool navigation = false;  // a FROM item that may navigate an earlier item's array
  // A FROM item that may be read as the UNNEST of an earlier item's array once the columns are
  // qualified (may_navigate_array): without one the reading after qualification changes nothing.
  bool navigable_item = false;
  bool derived_table = false;  // DuckDB: a derived table not marked LATERAL
  bool staged_file = false;  // Snowflake: a stage read in FROM
  bool positional = false;  // Snowflake: a positional column, `$n` or `t.$n`
  bool columns_call = false;  // DuckDB, ClickHouse: COLUMNS(...) choosing columns
  bool joined_table = false;  // a join in parentheses, which read_parenthesised_joins reads
  // Some select item the star expansion spells out (a star, a struct's spread, a choice of
  // COLUMNS), or a set operation paired by name; none of the readings below makes one.
  bool spellable = false;
  // The queries whose output names read_output_names_of reads, in the walk's order.
  std::vector<const Expression*> named_queries;
  // Some node may stand for a query of its own (analysis::stands_for_query), or may become one
  // as the readings below rewrite it: a query below a node that is no query, no wrapper of one
  // and no statement. Without one, no reading, qualification or expansion makes one (each
  // makes columns, or copies what the tree holds), and the prepared tree holds no query holder.
  bool expression_query = false;
};

// The kinds of node a query stands below in its place in a statement: a set operation's
// branch, a CTE's body, a FROM item, a wrapper, a statement's query. A query below any other is
// an argument, which may stand for a query once a reading rewrites its node.
bool holds_query_in_place(Kind kind) {
  if (is_commentable_query_kind(kind)) return true;
  switch (kind) {
    case Kind::Annotated:
    case Kind::Cte:
    case Kind::With:
    case Kind::From:
    case Kind::Join:
    case Kind::Prepare:
    case Kind::Insert:
    case Kind::CreateTable:
    case Kind::CreateView:
      return true;
    default:
      return false;
  }
}

bool is_bare_query(const Expression& e) {
  return e.is(Kind::Select) || e.is(Kind::Union) || e.is(Kind::Intersect) || e.is(Kind::Except);
}

// Whether `e` is a SELECT with an item the star expansion spells out in every dialect (a star, a
// COLUMNS selector, a struct's spread) or a set operation paired by name. The COLUMNS calls of
// DuckDB and ClickHouse are found as calls.
template <class R>
bool paired_by_name(const R& op) {
  return op.by_name || op.corresponding;
}

// Whether a select item is a star (is_wildcard_item, inside its comments) or a struct's spread
// (is_struct_spread_item). Asked of every item of every SELECT: the two kinds nearly every item
// is, a column and an alias, are told from their names.
bool spelled_out_item(const Expression& raw) {
  const Expression& item = analysis::skip_annotated(raw);
  if (item.is(Kind::Column)) return item.as<qe::Column>().name.name == "*";
  if (item.is(Kind::Alias)) {
    const Expression& value = item.as<qe::Alias>().this_;
    return value.is(Kind::Dot) && value.as<qe::DotAccess>().field.name == "*";
  }
  return is_wildcard_item(item) || is_struct_spread_item(raw);
}

bool spells_out(const Expression& e) {
  switch (e.kind()) {
    case Kind::Select:
      for (const Expression& item : e.as<qe::Select>().expressions)
        if (spelled_out_item(item)) return true;
      return false;
    case Kind::Union:
      return paired_by_name(e.as<qe::Union>());
    case Kind::Intersect:
      return paired_by_name(e.as<qe::Intersect>());
    case Kind::Except:
      return paired_by_name(e.as<qe::Except>());
    default:
      return false;
  }
}

// Whether a FROM item of the SELECT may navigate an earlier item's array (navigates_array) as
// the tree stands or once its columns are qualified: an item after the first of a FROM of two or
// more that is a navigation with AT, an aliased expression (whose column the qualification may
// give the name of an earlier item), or a table under a schema alone. None of the readings before
// the stars are spelled, nor the qualification, turns a FROM item or join of another kind into
// one of these, or adds one.
bool may_navigate_array(const qe::Select& select) {
  if (!select.from || select.from->expressions.size() + select.joins.size() < 2) return false;
  auto may = [](const Expression& item) {
    if (item.is(Kind::AtIndex) || item.is(Kind::Alias)) return true;
    if (!item.is(Kind::Table)) return false;
    const auto& t = item.as<qe::TableRef>();
    return t.schema && !t.catalog;
  };
  // The first item has none before it to navigate.
  const auto& items = select.from->expressions;
  for (std::size_t i = 1; i < items.size(); ++i)
    if (may(items[i])) return true;
  for (std::size_t i = 0; i < select.joins.size(); ++i)
    if ((i > 0 || !items.empty()) && may(select.joins[i].this_)) return true;
  return false;
}

// DuckDB lets a derived table of a FROM read the items before it without the LATERAL keyword.
bool reads_derived_tables_laterally(DialectType dialect) { return dialect == DialectType::DuckDB; }

// Whether read_clickhouse_dotted_names surely knows `name` as a FROM item of the SELECT itself
// (append_from_item_names): a table by its name or alias, a derived table by its alias. Other
// items are not asked, and the answer is then no.
bool names_from_item(const qe::Select& select, const std::string& name) {
  auto names = [&](const Expression& raw) {
    const Expression& item = analysis::skip_parens(raw);
    if (item.is(Kind::Table)) {
      const auto& t = item.as<qe::TableRef>();
      return t.name.name == name || (t.alias && t.alias->name == name);
    }
    return item.is(Kind::Subquery) && item.as<qe::Subquery>().alias &&
           item.as<qe::Subquery>().alias->name == name;
  };
  if (select.from)
    for (const Expression& item : select.from->expressions)
      if (names(item)) return true;
  for (const qe::Join& join : select.joins)
    if (join.kind != qe::JoinKind::Array && join.kind != qe::JoinKind::LeftArray &&
        names(join.this_))
      return true;
  return false;
}

// Whether a ClickHouse select item may be one read_clickhouse_dotted_names names by its whole
// dotted name: a `x.y.z`, or a `x.y` whose x is no FROM item of the SELECT itself.
bool may_name_dotted(const qe::Select& select, const Expression& raw) {
  const Expression& item = analysis::skip_annotated(raw);
  if (item.is(Kind::Dot)) return true;
  if (!item.is(Kind::Column)) return false;
  const auto& column = item.as<qe::Column>();
  return column.table && column.name.name != "*" && !names_from_item(select, column.table->name);
}

// Whether a `x.y.z` is a column x.y with a field z, which read_clickhouse_dotted_names may make
// the column of the name "y.z" wherever it stands.
bool dotted_column(const Expression& dot) {
  const Expression* at = &dot;
  while (at->is(Kind::Dot)) at = &at->as<qe::DotAccess>().this_;
  return at->is(Kind::Column) && at->as<qe::Column>().table &&
         at->as<qe::Column>().name.name != "*";
}

QueryShapes query_shapes(const Expression& query, DialectType dialect) {
  QueryShapes out;
  std::vector<const Expression*> stack{&query};
  const bool clickhouse = dialect == DialectType::ClickHouse;
  const bool implicit_laterals = reads_derived_tables_laterally(dialect);
  const bool stages = dialect == DialectType::Snowflake;
  const bool columns_calls = implicit_laterals || clickhouse;
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    // Each reading below asks for a few kinds alone: one switch tells which applies.
    switch (e->kind()) {
      case Kind::Dot:
        out.dotted = true;
        if (clickhouse && !out.renamed_item) out.renamed_item = dotted_column(*e);
        break;
      case Kind::Select:
      case Kind::Union:
      case Kind::Intersect:
      case Kind::Except:
        if (clickhouse && e->is(Kind::Select))
          for (const Expression& item : e->as<qe::Select>().expressions) {
            out.qualified_item = out.qualified_item || item.is(Kind::Dot) ||
                                 (item.is(Kind::Column) && item.as<qe::Column>().table);
            if (!out.renamed_item) out.renamed_item = may_name_dotted(e->as<qe::Select>(), item);
          }
        if (!out.spellable) out.spellable = spells_out(*e);
        // Told in every dialect, the few loads cost less than asking whether the dialect reads
        // navigations at all; only those that do read it.
        if (!out.navigable_item && e->is(Kind::Select))
          out.navigable_item = may_navigate_array(e->as<qe::Select>());
        // Only a query owns a WITH, and only a query's output is named.
        if (clickhouse && analysis::owns_scalar_bindings(*e)) out.scalar_with = true;
        if (analysis::names_read_in(*e, dialect)) out.named_queries.push_back(e);
        break;
      case Kind::JoinedTable:
        out.joined_table = true;
        break;
      case Kind::MethodCall:
        if (schema_qualified_call(*e, dialect)) out.schema_call = true;
        break;
      case Kind::AtIndex:
        out.navigation = true;
        break;
      case Kind::Table:
        if (e->as<qe::TableRef>().schema && !e->as<qe::TableRef>().catalog) out.navigation = true;
        break;
      case Kind::Annotated:
        if (is_commentable_query(analysis::skip_annotated(*e))) out.commented_query = true;
        break;
      case Kind::Subquery:
        if (implicit_laterals && !e->as<qe::Subquery>().lateral) out.derived_table = true;
        break;
      case Kind::StageReference:
        if (stages) out.staged_file = true;
        break;
      case Kind::Function:
        if (columns_calls && analysis::is_columns_call(*e)) out.columns_call = true;
        break;
      case Kind::Columns:
        // COLUMNS written anywhere, not only as an item: what the expansion asks of the items
        // is then asked again.
        if (columns_calls) out.spellable = true;
        break;
      case Kind::Column:
      case Kind::Parameter:
        if (stages && is_positional_column(*e, dialect)) out.positional = true;
        break;
      default:
        break;
    }
    const std::size_t listed = stack.size();
    walk::append_children(*e, stack);
    // As analysis::stands_for_query, whose calls stand for a query by a query among their
    // arguments: their children, which any other node that is no place of a query is asked for.
    if (!out.expression_query) {
      switch (e->kind()) {
        case Kind::Exists:
        case Kind::Any:
        case Kind::All:
        case Kind::In:
        case Kind::Subquery:
          out.expression_query = analysis::stands_for_query(*e);
          break;
        default:
          // A comment before a query argument wraps it until unwrap_commented_queries takes
          // the wrapper away: the query is then the call's own argument.
          if (!holds_query_in_place(e->kind()))
            for (std::size_t i = listed; i < stack.size() && !out.expression_query; ++i)
              out.expression_query = is_bare_query(analysis::skip_annotated(*stack[i]));
      }
    }
  }
  if (out.columns_call) out.spellable = true;
  return out;
}

// The name a later item of the same FROM reads a FROM item by: its alias, or a table's name.
std::optional<std::string_view> earlier_item_name(const Expression& named) {
  if (named.is(Kind::Table)) {
    const auto& t = named.as<qe::TableRef>();
    return t.alias ? t.alias->name : t.name.name;
  }
  if (named.is(Kind::Alias)) return named.as<qe::Alias>().alias.name;
  if (named.is(Kind::Subquery) && named.as<qe::Subquery>().alias)
    return named.as<qe::Subquery>().alias->name;
  if (named.is(Kind::Unnest) && named.as<qe::UnnestFunc>().alias)
    return named.as<qe::UnnestFunc>().alias->name;
  return std::nullopt;
}

// Whether the query names one of `earlier` as the qualifier of a column, where no name of its
// own (a table, an alias, a CTE) is spelt so, or, without a FROM of its own, reads a column at
// all: there, only an earlier item can hold it.
bool reads_earlier_item(const Expression& query, const std::vector<std::string_view>& earlier) {
  const Expression& body = analysis::skip_parens(query);
  const bool own_rows = !body.is(Kind::Select) || body.as<qe::Select>().from ||
                        !body.as<qe::Select>().joins.empty();
  std::vector<std::string_view> own;
  std::vector<std::string_view> qualifiers;
  walk::DfsIter it(query);
  while (const Expression* e = it.next()) {
    switch (e->kind()) {
      case Kind::Table: {
        const auto& t = e->as<qe::TableRef>();
        own.push_back(t.alias ? t.alias->name : t.name.name);
        break;
      }
      case Kind::Subquery:
        if (e->as<qe::Subquery>().alias) own.push_back(e->as<qe::Subquery>().alias->name);
        break;
      case Kind::Alias:
        own.push_back(e->as<qe::Alias>().alias.name);
        break;
      case Kind::Unnest:
        if (e->as<qe::UnnestFunc>().alias) own.push_back(e->as<qe::UnnestFunc>().alias->name);
        break;
      case Kind::Cte:
        own.push_back(e->as<qe::Cte>().alias.name);
        break;
      case Kind::Column:
        if (e->as<qe::Column>().table) qualifiers.push_back(e->as<qe::Column>().table->name);
        else if (!own_rows) return true;
        break;
      default:
        break;
    }
  }
  auto among = [](const std::vector<std::string_view>& names, std::string_view name) {
    for (std::string_view n : names)
      if (ascii_iequals(n, name)) return true;
    return false;
  };
  for (std::string_view q : qualifiers)
    if (among(earlier, q) && !among(own, q)) return true;
  return false;
}

// DuckDB reads a derived table of a FROM that names an earlier item of it as a lateral one, the
// keyword written or not (`from t, (select t.a + 1 as b) s`): marked LATERAL, its names of
// earlier items are those items, never relations of their own.
// Calls `visit` on each FROM item and join target of every SELECT in `query`, in the order they
// are written, with the names of the items before it in the same FROM (read once `visit` has
// seen the item, which may rewrite it); then walks on into the items.
void for_each_from_item(
    Expression& query,
    walk::FunctionRef<void(Expression& item, const std::vector<std::string_view>& earlier)> visit) {
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Select) && e->as<qe::Select>().from) {
      auto& select = e->as<qe::Select>();
      std::vector<std::string_view> earlier;
      std::vector<Expression*> items;
      for (Expression& item : select.from->expressions) items.push_back(&item);
      for (qe::Join& j : select.joins) items.push_back(&j.this_);
      for (Expression* item : items) {
        visit(*item, earlier);
        if (auto name = earlier_item_name(analysis::skip_parens(*item))) earlier.push_back(*name);
      }
    }
    walk::append_child_places(*e, stack);
  }
}

// Snowflake's staged files in FROM (`@stage/path (file_format => ...) t`): a relation named as
// written, whose columns, `$1` and on, no one lists.
Expression staged_file_table(const Expression& stage, qe::Opt<qe::Identifier> alias) {
  const auto& r = stage.as<qe::StageReference>();
  qe::TableRef t;
  t.name = qe::make_identifier(r.name + r.path.value_or(std::string()));
  t.name.quoted = true;
  t.alias = std::move(alias);
  return Expression::make(Kind::Table, std::move(t));
}

void read_staged_files(Expression& query) {
  for_each_from_item(query, [](Expression& item, const std::vector<std::string_view>&) {
    Expression& named = analysis::skip_parens(item);
    if (named.is(Kind::StageReference)) {
      named = staged_file_table(named, std::nullopt);
    } else if (named.is(Kind::Alias) && named.as<qe::Alias>().this_.is(Kind::StageReference)) {
      const auto& a = named.as<qe::Alias>();
      named = staged_file_table(a.this_, a.alias);
    }
  });
}

void read_implicit_laterals(Expression& query) {
  for_each_from_item(query, [](Expression& item, const std::vector<std::string_view>& earlier) {
    Expression& named = analysis::skip_parens(item);
    if (!named.is(Kind::Subquery) || earlier.empty()) return;
    auto& sub = named.as<qe::Subquery>();
    if (!sub.lateral && reads_earlier_item(sub.this_, earlier)) sub.lateral = true;
  });
}

}  // namespace

namespace {

// The join in parentheses a FROM item is, and the alias and column list it goes by.
struct JoinedItem {
  qe::JoinedTable* joined = nullptr;
  const qe::Identifier* alias = nullptr;
  const std::vector<qe::Identifier>* columns = nullptr;
};

JoinedItem joined_item(Expression& raw) {
  Expression& item = analysis::skip_parens(raw);
  if (item.is(Kind::JoinedTable)) {
    auto& j = item.as<qe::JoinedTable>();
    return {&j, j.alias ? &*j.alias : nullptr, nullptr};
  }
  if (item.is(Kind::Alias)) {
    auto& a = item.as<qe::Alias>();
    Expression& inner = analysis::skip_parens(a.this_);
    if (inner.is(Kind::JoinedTable)) return {&inner.as<qe::JoinedTable>(), &a.alias, &a.column_aliases};
  }
  return {};
}

// An aliased join in parentheses as the derived table that selects all its columns.
Expression joined_as_derived_table(const JoinedItem& j) {
  qe::Select select;
  select.expressions.push_back(Expression::make(Kind::Star, qe::Star{}));
  qe::From from;
  from.expressions.push_back(std::move(j.joined->left));
  select.from = std::move(from);
  select.joins = std::move(j.joined->joins);
  select.lateral_views = std::move(j.joined->lateral_views);
  qe::Subquery derived;
  derived.this_ = Expression::make(Kind::Select, std::move(select));
  derived.alias = *j.alias;
  if (j.columns) derived.column_aliases = *j.columns;
  return Expression::make(Kind::Subquery, std::move(derived));
}

qe::Join cross_join(Expression item) {
  qe::Join join;
  join.this_ = std::move(item);
  join.kind = qe::JoinKind::Cross;
  return join;
}

// One SELECT's FROM items and joins with its joins in parentheses read in place; true when one
// was.
bool flatten_parenthesised_joins(qe::Select& select) {
  bool changed = false;
  std::vector<Expression> items;
  std::vector<qe::Join> joins;
  // Once a join in parentheses has given joins, the FROM items after it follow them as cross
  // joins, so the relations keep the order they are written in.
  bool joined = false;
  auto add_item = [&](Expression item, std::optional<qe::Join> as_join) {
    // An item taken apart may hold a join in parentheses again: taken apart in turn, on a stack.
    std::vector<std::pair<Expression, std::optional<qe::Join>>> pending;
    pending.emplace_back(std::move(item), std::move(as_join));
    bool gave_joins = false;
    while (!pending.empty()) {
      auto [e, join] = std::move(pending.back());
      pending.pop_back();
      JoinedItem j = joined_item(e);
      if (j.joined != nullptr && j.alias != nullptr) {
        e = joined_as_derived_table(j);
        changed = true;
        j = {};
      }
      if (j.joined == nullptr) {
        if (join) {
          join->this_ = std::move(e);
          joins.push_back(std::move(*join));
        } else if (joined) {
          joins.push_back(cross_join(std::move(e)));
        } else {
          items.push_back(std::move(e));
        }
        continue;
      }
      changed = true;
      qe::JoinedTable& inner = *j.joined;
      // The inner joins come after the left relation; the pending list is a stack.
      for (auto it = inner.joins.rbegin(); it != inner.joins.rend(); ++it) {
        Expression target = std::move(it->this_);
        pending.emplace_back(std::move(target), std::move(*it));
      }
      pending.emplace_back(std::move(inner.left), std::move(join));
      for (auto& view : inner.lateral_views) select.lateral_views.push_back(std::move(view));
      inner.lateral_views.clear();
      gave_joins = gave_joins || !inner.joins.empty();
    }
    // Later FROM items follow the joins this one gave.
    if (gave_joins) joined = true;
  };
  const bool any = [&] {
    if (select.from)
      for (Expression& item : select.from->expressions)
        if (joined_item(item).joined) return true;
    for (qe::Join& join : select.joins)
      if (joined_item(join.this_).joined) return true;
    return false;
  }();
  if (!any) return false;
  if (select.from)
    for (Expression& item : select.from->expressions) add_item(std::move(item), std::nullopt);
  for (qe::Join& join : select.joins) {
    Expression target = std::move(join.this_);
    add_item(std::move(target), std::move(join));
  }
  if (!select.from) select.from.emplace();
  select.from->expressions = std::move(items);
  select.joins = std::move(joins);
  return changed;
}

}  // namespace

namespace {

// The FROM items of one SELECT that navigate an array of an earlier item, read as the UNNEST
// each stands for (navigates_array): as for_each_from_item visits them, in the order written.
void read_navigated_items(qe::Select& select) {
  // The first item has none before it to navigate: a FROM of one item reads none.
  if (!select.from || select.from->expressions.size() + select.joins.size() < 2) return;
  std::vector<std::string_view> earlier;
  std::vector<Expression*> items;
  for (Expression& item : select.from->expressions) items.push_back(&item);
  for (qe::Join& j : select.joins) items.push_back(&j.this_);
  for (Expression* item : items) {
    if (navigates_array(*item, earlier)) *item = navigated_unnest(std::move(*item));
    if (auto name = earlier_item_name(analysis::skip_parens(*item))) earlier.push_back(*name);
  }
}

std::size_t read_joins_walk(Expression& query, bool navigated_arrays) {
  // The kinds counted as queries, told by one load for every node of the statement.
  static constexpr auto kQuery = [] {
    std::array<bool, qe::kKindCount> kinds{};
    for (Kind k : {Kind::Select, Kind::Union, Kind::Intersect, Kind::Except, Kind::Subquery})
      kinds[static_cast<std::size_t>(k)] = true;
    return kinds;
  }();
  std::size_t queries = 0;
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Select)) {
      flatten_parenthesised_joins(e->as<qe::Select>());
      // A SELECT's items are navigated once its own joins are read; what the joins of the
      // queries inside it become changes none of its items, nor which queries there are.
      if (navigated_arrays) read_navigated_items(e->as<qe::Select>());
    }
    queries += kQuery[static_cast<std::size_t>(e->kind())] ? 1 : 0;
    // The children are listed once the joins are read: the derived tables made are counted.
    walk::append_child_places(*e, stack);
  }
  return queries;
}

}  // namespace

std::size_t read_parenthesised_joins(Expression& query) { return read_joins_walk(query, false); }

std::size_t read_joins_and_navigated_arrays(Expression& query, DialectType dialect) {
  return read_joins_walk(query, analysis::navigation_record(dialect) != nullptr);
}

void read_navigated_arrays(Expression& query, DialectType dialect) {
  if (!analysis::navigation_record(dialect)) return;
  // As for_each_from_item walks, each SELECT's items read before the walk goes into them; most
  // FROMs have one item, which navigates nothing and lists none.
  std::vector<Expression*> stack{&query};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Select)) read_navigated_items(e->as<qe::Select>());
    walk::append_child_places(*e, stack);
  }
}

// The name of the derived table a statement that is a bare VALUES list is read from.
constexpr std::string_view kBareValuesName = "_values";

// A statement that is a bare VALUES list (`VALUES (1, 'a'), (2, 'b')`) is traced as the query
// that selects each of its columns, by the names the dialect gives them, from it as a derived
// table: a column is then the values at its position, as any derived VALUES list's.
void read_bare_values(Expression& query, DialectType dialect) {
  const Expression* at = &query;
  while (at->is(Kind::Paren) || at->is(Kind::Subquery))
    at = at->is(Kind::Paren) ? &at->as<qe::Paren>().this_ : &at->as<qe::Subquery>().this_;
  if (!at->is(Kind::Values)) return;
  auto names = analysis::values_output_names(at->as<qe::Values>(), {}, dialect);
  if (!names) return;
  qe::Subquery derived;
  derived.this_ = *at;
  derived.alias = qe::make_identifier(kBareValuesName);
  qe::Select select;
  for (const std::string& name : *names)
    select.expressions.push_back(Expression::qualified_column(kBareValuesName, name));
  qe::From from;
  from.expressions.push_back(Expression::make(Kind::Subquery, std::move(derived)));
  select.from = std::move(from);
  query = Expression::make(Kind::Select, std::move(select));
}

namespace {

// prepare_lineage_expression of the query `q` found in the statement (find_query); `holders`,
// when given, gets the query holders of the statement prepared, found by a walk the preparation
// makes anyway.
base::Result<Expression, Error> prepare_query(Expression q, const analysis::Schema* schema,
                                              DialectType dialect, bool leave_unknown_qualifiers,
                                              bool typed,
                                              std::optional<analysis::QueryHolders>* holders,
                                              bool leave_nested_alias_reads = false) {
  read_bare_values(q, dialect);
  QueryShapes shapes = query_shapes(q, dialect);
  // Joins in parentheses are read first, and the shapes are those of the query so read.
  if (shapes.joined_table) {
    read_parenthesised_joins(q);
    shapes = query_shapes(q, dialect);
  }
  // Names the dialect gives that the tree does not show are read first, off the items as written.
  analysis::read_output_names_of(shapes.named_queries, dialect);
  if (shapes.commented_query) unwrap_commented_queries(q);
  if (shapes.scalar_with) analysis::spell_out_scalar_with(q);
  // Read only where it may rename: the readings just before it may bring an item of their own
  // (a scalar's expression, a commented query unwrapped, branches paired by name).
  if (shapes.qualified_item && (shapes.renamed_item || shapes.scalar_with ||
                                shapes.commented_query || !shapes.named_queries.empty()))
    analysis::read_clickhouse_dotted_names(q);
  if (shapes.schema_call) read_schema_qualified_calls(q, dialect);
  if (shapes.navigation) read_navigated_arrays(q, dialect);
  if (shapes.derived_table) read_implicit_laterals(q);
  if (shapes.staged_file) read_staged_files(q);
  if (shapes.dotted) read_table_qualified_columns(q, dialect);
  // COLUMNS(...) chooses its columns as the query is bound, before anything reads the items:
  // they are spelled out first, over the names the relations have as written.
  if (shapes.columns_call) expand_stars(q, schema, dialect);
  auto expand = [&](Expression& prepared) {
    if (holders == nullptr)
      expand_cte_stars(prepared, schema, dialect, shapes.positional, shapes.spellable);
    else
      holders->emplace(expand_cte_stars_holding(prepared, schema, dialect, shapes.positional,
                                                shapes.spellable, shapes.expression_query,
                                                shapes.navigable_item));
  };
  if (schema == nullptr) {
    expand(q);
    return q;
  }
  auto qualified = qualify_for_lineage(std::move(q), *schema, dialect, leave_unknown_qualifiers,
                                       leave_nested_alias_reads);
  if (!qualified)
    return base::err(
        Error::internal(fmt::format(fmt::runtime(kQualificationFailed), qualified.error())));
  Expression q2 = std::move(*qualified);
  if (typed) annotate_for_lineage(q2, *schema, dialect);
  expand(q2);
  return q2;
}

}  // namespace

base::Result<Expression, Error> prepare_lineage_expression(const Expression& statement,
                                                           const analysis::Schema* schema,
                                                           DialectType dialect,
                                                           bool leave_unknown_qualifiers,
                                                           bool typed) {
  return prepare_query(find_query(statement), schema, dialect, leave_unknown_qualifiers, typed,
                       nullptr);
}

struct PreparedLineage::State {
  ScopeList scopes;
  std::size_t root = 0;
  DialectType dialect = DialectType::Generic;
  // What root_lacks reads of the root query, for every column at once: made on its first call,
  // as most preparations are never asked.
  mutable std::once_flag root_names_once;
  // The root may have any column: it is no SELECT, or an item may bring columns it does not name.
  mutable bool root_open = false;
  // The names of the root's items as the dialect folds them.
  mutable std::unordered_set<std::string> root_names;
};

namespace {

// `holders`: those of `expression`, if known.
std::shared_ptr<const PreparedLineage::State> scopes_of(
    Expression expression, DialectType dialect, const analysis::QueryHolders* holders = nullptr) {
  // Moved whole, the tree keeps its nodes where the holders found them.
  analysis::Scope root(std::move(expression));
  if (holders != nullptr)
    analysis::build_scope_tree(root.expression, root, *holders);
  else
    analysis::build_scope_tree(root.expression, root);
  auto state = std::make_shared<PreparedLineage::State>();
  state->root = flatten_scope_tree(state->scopes, std::move(root));
  lay_out_select_scopes(state->scopes, dialect);
  state->dialect = dialect;
  return state;
}

// `schema`, borrowed, is asked for the columns of a table where the trace needs them.
// `traces`, when given, keeps the traces of nested scopes' columns for the later traces.
base::Result<LineageNode, Error> trace_in(const std::shared_ptr<const PreparedLineage::State>& state,
                                          const analysis::Schema* schema, std::string_view column,
                                          bool trim_selects, TraceStore* traces = nullptr) {
  Tracer tracer(state->scopes, state, state->dialect, trim_selects, schema, traces);
  auto traced = tracer.trace_column(ColumnResolutionTarget::name(std::string(column)), state->root,
                                    "", "", "", {}, 0);
  // One object returned on every path: the tree is handed over where it was made, not moved.
  if (tracer.stopped())
    traced = base::err(*tracer.stopped());
  else if (traced && tracer.incomplete())
    traced->incomplete = tracer.incomplete();
  return traced;
}

}  // namespace

base::Result<LineageNode, Error> build_lineage(std::string_view column, const Expression& expression,
                                               DialectType dialect, bool trim_selects) {
  return trace_in(scopes_of(expression, dialect), nullptr, column, trim_selects);
}

base::Result<PreparedLineage, Error> prepare_lineage(const Expression& statement,
                                                     const analysis::Schema* schema,
                                                     DialectType dialect,
                                                     const analysis::Schema* tables,
                                                     bool leave_unknown_qualifiers, bool typed,
                                                     bool leave_nested_alias_reads) {
  // The copy of the query found is handed over: taking the query out of it again copies nothing.
  return prepare_lineage(find_query(statement), schema, dialect, tables, leave_unknown_qualifiers,
                         typed, leave_nested_alias_reads);
}

base::Result<PreparedLineage, Error> prepare_lineage(Expression&& statement,
                                                     const analysis::Schema* schema,
                                                     DialectType dialect,
                                                     const analysis::Schema* tables,
                                                     bool leave_unknown_qualifiers, bool typed,
                                                     bool leave_nested_alias_reads) {
  std::optional<analysis::QueryHolders> holders;
  auto prepared = prepare_query(take_query(std::move(statement)), schema, dialect,
                                leave_unknown_qualifiers, typed, &holders,
                                leave_nested_alias_reads);
  if (!prepared) return base::propagate(std::move(prepared));
  PreparedLineage out;
  out.state_ = scopes_of(std::move(*prepared), dialect, holders ? &*holders : nullptr);
  out.schema_ = schema ? schema : tables;
  out.traces_ = std::make_shared<TraceStore>();
  return out;
}

base::Result<LineageNode, Error> PreparedLineage::trace(std::string_view column,
                                                        bool trim_selects) const {
  return trace_in(state_, schema_, column, trim_selects, traces_.get());
}

bool PreparedLineage::root_lacks(std::string_view column) const {
  const State& state = *state_;
  std::call_once(state.root_names_once, [&state] {
    const IndexedScope& root = state.scopes.at(state.root);
    const Expression& q = unwrap_query(root.scope.expression.get());
    state.root_open = !q.is(Kind::Select);
    if (state.root_open) return;
    const auto& items = q.as<qe::Select>().expressions;
    // The layout the preparation made of the root's SELECT, when it made one.
    std::vector<OutputLayoutEntry> own;
    if (!root.layout) own = output_layout(items, state.dialect);
    for (const OutputLayoutEntry& e : root.layout ? *root.layout : own) {
      if (e.kind == OutputLayoutEntry::Kind::Wildcard) state.root_open = true;
      if (e.kind == OutputLayoutEntry::Kind::Named)
        state.root_names.insert(dialect_case(e.name, state.dialect));
    }
    for (const Expression& raw : items) {
      const Expression& item = analysis::skip_annotated(raw);
      if (is_wildcard_item(item) || is_struct_spread_item(item)) state.root_open = true;
    }
  });
  return !state.root_open && !state.root_names.contains(dialect_case(column, state.dialect));
}

namespace {

// The statements the entry points prepared last. A caller tracing every column of one
// statement calls them once per column with the same statement and schema, and the preparation
// costs many times the trace. A preparation is a function of the statement's content, the
// schema's content and the dialect alone, so one made for an equal statement (compared node by
// node, never by address) against a schema under the same content stamp serves as well as a new
// one; a schema without a stamp is never matched. The choices of the preparation are part of
// what an entry is matched by. A few entries, each owning a copy of its statement, bound what is
// kept; an entry is never changed once made, so threads compare it without the lock.
struct ReusablePreparation {
  Expression statement;
  bool with_schema = false;
  std::uint64_t schema_stamp = 0;
  DialectType dialect = DialectType::Generic;
  PreparationChoices choices;
  base::Result<PreparedLineage, Error> prepared;
};

constexpr std::size_t kReusablePreparations = 4;

struct ReusablePreparations {
  std::mutex mutex;
  std::vector<std::shared_ptr<const ReusablePreparation>> kept;  // the latest last
};

ReusablePreparations& reusable_preparations() {
  // Never destroyed: its trees are not freed while the process ends and the allocators of its
  // threads go away.
  static auto* kept = new ReusablePreparations;
  return *kept;
}

}  // namespace

base::Result<PreparedLineage, Error> reusable_preparation(const Expression& statement,
                                                          const analysis::Schema* schema,
                                                          DialectType dialect,
                                                          const PreparationChoices& choices) {
  auto prepare = [&] {
    return prepare_lineage(statement, schema, dialect, nullptr, choices.leave_unknown_qualifiers,
                           choices.typed, choices.leave_nested_alias_reads);
  };
  const std::uint64_t stamp = schema ? schema->content_stamp() : 0;
  if (schema != nullptr && stamp == 0) return prepare();
  ReusablePreparations& reusable = reusable_preparations();
  std::vector<std::shared_ptr<const ReusablePreparation>> kept;
  {
    std::lock_guard<std::mutex> lock(reusable.mutex);
    kept = reusable.kept;
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const ReusablePreparation& p = **it;
    if (p.with_schema != (schema != nullptr) || p.schema_stamp != stamp || p.dialect != dialect ||
        !(p.choices == choices) || !(p.statement == statement))
      continue;
    {
      std::lock_guard<std::mutex> lock(reusable.mutex);
      auto& live = reusable.kept;
      auto at = std::find(live.begin(), live.end(), *it);
      if (at != live.end()) std::rotate(at, at + 1, live.end());
    }
    base::Result<PreparedLineage, Error> out = p.prepared;
    // The schema given now is the one the traces ask: equal in content to the one prepared
    // against, and alive for this call.
    if (out.ok()) out->schema_ = schema;
    return out;
  }
  auto prepared = prepare();
  auto entry = std::make_shared<ReusablePreparation>(
      ReusablePreparation{statement, schema != nullptr, stamp, dialect, choices, prepared});
  // The kept copy borrows no schema: each reuse lends the one of its own call.
  if (entry->prepared.ok()) entry->prepared->schema_ = nullptr;
  std::lock_guard<std::mutex> lock(reusable.mutex);
  auto& live = reusable.kept;
  if (live.size() >= kReusablePreparations) live.erase(live.begin());
  live.push_back(std::move(entry));
  return prepared;
}

base::Result<LineageNode, Error> lineage(std::string_view column, const Expression& statement,
                                         DialectType dialect, bool trim_selects) {
  auto prepared = reusable_preparation(statement, nullptr, dialect, PreparationChoices{});
  if (!prepared) return base::propagate(std::move(prepared));
  return prepared->trace(column, trim_selects);
}

base::Result<LineageNode, Error> lineage_with_schema(std::string_view column,
                                                     const Expression& statement,
                                                     const analysis::Schema& schema,
                                                     DialectType dialect, bool trim_selects) {
  return lineage_with_schema(column, statement, schema, dialect, trim_selects,
                             PreparationChoices{});
}

base::Result<LineageNode, Error> lineage_with_schema(std::string_view column,
                                                     const Expression& statement,
                                                     const analysis::Schema& schema,
                                                     DialectType dialect, bool trim_selects,
                                                     const PreparationChoices& choices) {
  auto prepared = reusable_preparation(statement, &schema, dialect, choices);
  if (!prepared) return base::propagate(std::move(prepared));
  return prepared->trace(column, trim_selects);
}

}  // namespace quilm_sql::lineage
