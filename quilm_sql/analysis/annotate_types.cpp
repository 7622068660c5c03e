/*
 * Stores inferred types in the expressions of a query and works out the names and types of its
 * named output columns. For a SELECT, annotate_query opens a QueryScope, fills it with the CTEs,
 * then the FROM items and joins, and only then types the select list, whose column references are
 * looked up in that scope. CTE bodies and derived tables go through annotate_query again with the
 * current scope as their schema, so scopes form a chain that ends at the caller's schema. The
 * order matters, because later steps read the tables registered and the types stored by earlier
 * ones.
 */
#include "quilm_sql/analysis/annotate_types.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using Columns = std::vector<OutputColumn>;

namespace {

DataType unknown_type() { return DataType(qe::DataType_Unknown{}); }
DataType bigint_type() { return DataType(qe::DataType_BigInt{}); }

// A missing type, or one that is not an array, gives unknown, so callers need no check of their
// own.
DataType element_type(const DataType* type) {
  if (type != nullptr)
    if (const auto* a = type->get_if<qe::DataType_Array>()) return *a->element_type;
  return unknown_type();
}

// Renames by position and stops at the shorter list: the alias x over columns a, b gives x, b, and
// surplus aliases are ignored.
void relabel(Columns& columns, const std::vector<qe::Identifier>& aliases) {
  for (std::size_t i = 0; i < columns.size() && i < aliases.size(); ++i)
    columns[i].name = aliases[i].name;
}

std::vector<std::string> alias_names(const std::vector<qe::Identifier>& ids) {
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (const auto& id : ids) names.push_back(id.name);
  return names;
}

using ColumnMap = OrderedMap<ColumnInfo>;

// The schema of one query while it is typed: the typed columns of its CTEs, FROM tables, derived
// tables and table functions, by folded name, over the schema of the enclosing query. It answers
// as ScopedSchema does, but a relation that only reads another one under a new name (a CTE read
// in a FROM clause, `agg a`) shares that one's columns instead of holding a copy: most FROM items
// of a chain of CTEs are such reads.
class QueryScope final : public Schema {
 public:
  // `parent` (may be null) is borrowed for the whole life of this scope.
  QueryScope(const Schema* parent, std::optional<DialectType> dialect)
      : parent_(parent),
        parent_scope_(dynamic_cast<const QueryScope*>(parent)),
        dialect_(dialect) {}

  // Registers `columns` under `table`, replacing a table of that name in its place.
  void add(std::string_view table, Columns columns) {
    // Appending to a deque leaves its existing elements where they are, so pointers to earlier
    // maps, held in tables_ here and in inner scopes, stay valid.
    ColumnMap& map = owned_.emplace_back();
    map.reserve(columns.size());
    std::string buffer;
    for (auto& column : columns) {
      // Most names are stored as written: folding leaves them as they are.
      std::string_view key = normalized_view(column.name, dialect_, false, true, buffer);
      // The name can be moved only when the view refers to the name itself. Otherwise the key
      // lives in `buffer`, which the next round may overwrite, so it is copied. Columns whose
      // names fold alike share one entry, with the later type.
      map.insert_or_assign(key.data() == column.name.data() ? std::move(column.name)
                                                            : std::string(key),
                           ColumnInfo{std::move(column.type)});
    }
    tables_.insert_or_assign(normalize_name(table, dialect_, true, true), &map);
  }

  // Registers under `table` the columns a FROM clause's table reference named `dotted` reads:
  // those of a CTE of this or an enclosing query of that name, else the enclosing schema's.
  // `aliases` rename its first columns.
  void add_reference(std::string_view table, std::string_view dotted,
                     const std::vector<qe::Identifier>& aliases) {
    std::string buffer;
    const std::string_view key = normalized_view(dotted, dialect_, true, true, buffer);
    const Schema* outer = nullptr;
    // `outer` matters only when no scope in the chain has the table; a hit in any of them takes
    // precedence over the schema beyond.
    if (const ColumnMap* shared = reach(key, outer)) {
      if (aliases.empty()) {
        tables_.insert_or_assign(normalize_name(table, dialect_, true, true), shared);
        return;
      }
      // Renaming needs a map of its own, since the shared one is still read under its original
      // column names.
      Columns columns;
      columns.reserve(shared->size());
      for (const auto& [name, info] : *shared) columns.push_back({name, info.data_type});
      relabel(columns, aliases);
      add(table, std::move(columns));
      return;
    }
    Columns columns;
    if (outer != nullptr)
      if (auto names = outer->column_names(key)) {
        // The types are fetched before the loop below moves the names out of the list.
        std::vector<std::optional<DataType>> types = outer->column_types(dotted, *names);
        columns.reserve(names->size());
        for (std::size_t i = 0; i < names->size(); ++i)
          columns.push_back(
              {std::move((*names)[i]), types[i] ? std::move(*types[i]) : unknown_type()});
      }
    // A table that is found nowhere is still registered, with no columns, so its alias hides a
    // table of the same name in an enclosing query.
    relabel(columns, aliases);
    add(table, std::move(columns));
  }

  std::optional<DialectType> dialect() const override {
    if (dialect_) return dialect_;
    if (parent_ != nullptr) return parent_->dialect();
    return std::nullopt;
  }

  SchemaResult<void> add_table(std::string_view table, const std::vector<OutputColumn>& columns,
                               std::optional<DialectType> /*dialect*/) override {
    // The columns are copied, the scope's own dialect is used instead of the argument, and the
    // call always reports success.
    add(table, columns);
    return {};
  }

  SchemaResult<std::vector<std::string>> column_names(std::string_view table) const override {
    std::string key = normalize_name(table, dialect_, true, true);
    if (const ColumnMap* const* own = tables_.find(key)) {
      std::vector<std::string> names;
      names.reserve((*own)->size());
      for (const auto& entry : **own) names.push_back(entry.first);
      return names;
    }
    if (parent_ != nullptr) return parent_->column_names(key);
    return base::err(SchemaError::table_not_found(std::move(key)));
  }

  // An empty table name looks for the column among the own tables first: one holding it gives
  // its type, several make it ambiguous.
  SchemaResult<DataType> get_column_type(std::string_view table,
                                         std::string_view column) const override {
    std::string column_buffer;
    const std::string_view column_key = normalized_view(column, dialect_, false, true, column_buffer);
    if (table.empty()) {
      const ColumnInfo* found = nullptr;
      for (const auto& [name, columns] : tables_)
        if (const ColumnInfo* info = columns->find(column_key)) {
          // The scan goes on after a first hit because a second table with the same column makes
          // the name ambiguous. That error is returned at once, without asking the enclosing
          // schema.
          if (found != nullptr)
            return base::err(SchemaError::ambiguous_table(std::string(), std::string()));
          found = info;
        }
      if (found != nullptr) return found->data_type;
      if (parent_ != nullptr) return parent_->get_column_type(table, column);
      return base::err(SchemaError::column_not_found(std::string(), std::string(column)));
    }
    std::string table_buffer;
    if (const ColumnMap* const* own =
            tables_.find(normalized_view(table, dialect_, true, true, table_buffer))) {
      // Once this scope holds the table the answer is final: a missing column is an error here,
      // even if an enclosing query has a table of that name with such a column.
      if (const ColumnInfo* info = (*own)->find(column_key)) return info->data_type;
      return base::err(SchemaError::column_not_found(std::string(table), std::string(column)));
    }
    if (parent_ != nullptr) return parent_->get_column_type(table, column);
    return base::err(SchemaError::column_not_found(std::string(table), std::string(column)));
  }

  bool has_column(std::string_view table, std::string_view column) const override {
    // Any error counts as no, so an unqualified column held by two of the scope's own tables gives
    // false.
    return get_column_type(table, column).ok();
  }

  std::vector<std::optional<DataType>> column_types(
      std::string_view table, const std::vector<std::string>& names) const override {
    // The code below searches one named table, so an empty table name is left to the base class.
    if (table.empty()) return Schema::column_types(table, names);
    std::string buffer;
    if (const ColumnMap* const* own =
            tables_.find(normalized_view(table, dialect_, true, true, buffer))) {
      // The table lookup that used `buffer` is finished, so the loop may reuse it for the column
      // names. A name that is not found leaves nullopt at its position.
      std::vector<std::optional<DataType>> types(names.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        if (const ColumnInfo* info =
                (*own)->find(normalized_view(names[i], dialect_, false, true, buffer)))
          types[i] = info->data_type;
      return types;
    }
    if (parent_ != nullptr) return parent_->column_types(table, names);
    return std::vector<std::optional<DataType>>(names.size());
  }

  std::vector<std::string_view> supported_table_args() const override {
    return {"this", "db", "catalog"};
  }

  bool is_empty() const override {
    if (!tables_.empty()) return false;
    return parent_ == nullptr || parent_->is_empty();
  }

  std::size_t depth() const override {
    if (parent_ == nullptr) return 1;
    return std::max<std::size_t>(1, parent_->depth());
  }

  std::vector<std::string> find_tables_for_column(std::string_view column) const override {
    std::string buffer;
    const std::string_view key = normalized_view(column, dialect_, false, true, buffer);
    std::vector<std::string> names;
    for (const auto& [name, columns] : tables_)
      if (columns->contains(key)) names.push_back(name);
    // Tables of the enclosing schema follow the scope's own, and a name found in both is listed
    // once.
    if (parent_ != nullptr)
      for (auto& name : parent_->find_tables_for_column(column))
        if (std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(std::move(name));
    return names;
  }

 private:
  // The columns of the table `key` (folded) of this scope or the nearest enclosing one holding
  // it; none when no scope does, with `outer` set to the schema beyond them all (may be null).
  const ColumnMap* reach(std::string_view key, const Schema*& outer) const {
    // The nearest scope wins, so an inner CTE hides an outer one of the same name. `outer` is
    // overwritten at each step and ends as the parent of the outermost scope.
    for (const QueryScope* s = this; s != nullptr; s = s->parent_scope_) {
      if (const ColumnMap* const* own = s->tables_.find(key)) return *own;
      outer = s->parent_;
    }
    return nullptr;
  }

  // Every table this scope was given, in stable storage: a table replaced under its name may
  // still be read by a scope inside this one.
  std::deque<ColumnMap> owned_;
  // Maps a folded table name to its columns, which may sit in owned_ of this scope or of an
  // enclosing one. An enclosing scope must therefore outlive this one.
  OrderedMap<const ColumnMap*> tables_;
  const Schema* parent_;
  // Set only when the parent is itself a QueryScope, which lets reach() get at its column maps
  // directly; null otherwise.
  const QueryScope* parent_scope_;
  std::optional<DialectType> dialect_;
};

void register_ctes(qe::With& with, QueryScope& scoped, std::optional<DialectType> dialect);
void register_from_item(Expression& item, QueryScope& scoped, std::optional<DialectType> dialect);

// Both sides see the CTEs of the WITH clause. The result takes its names and types from the left
// side alone; the right side is annotated for the types stored in its nodes, and its columns are
// dropped.
Columns annotate_set_operation(const Schema* schema, std::optional<DialectType> dialect,
                               qe::Opt<qe::With>& with, Expression& left, Expression& right) {
  QueryScope scoped(schema, dialect);
  if (with) register_ctes(*with, scoped, dialect);
  Columns columns = annotate_query(left, &scoped, dialect);
  annotate_query(right, &scoped, dialect);
  return columns;
}

void register_ctes(qe::With& with, QueryScope& scoped, std::optional<DialectType> dialect) {
  for (auto& cte : with.ctes) {
    // Each CTE is added once its body is typed, so later ones can read it: in WITH a AS (...), b
    // AS (SELECT x FROM a), typing b finds a in `scoped`.
    Columns columns = annotate_query(cte.this_, &scoped, dialect);
    relabel(columns, cte.columns);
    scoped.add(cte.alias.name, std::move(columns));
  }
}

void register_from_item(Expression& item_in, QueryScope& scoped,
                        std::optional<DialectType> dialect) {
  Expression& item = skip_parens(item_in);
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      // The alias, or else the bare table name, becomes the name in the scope: s.orders without an
      // alias is looked up as s.orders but registered as orders.
      const std::string& table = t.alias ? t.alias->name : t.name.name;
      if (!t.catalog && !t.schema) {
        scoped.add_reference(table, t.name.name, t.column_aliases);
        return;
      }
      std::string dotted;
      // Joins only the parts that are present, giving c.s.t with both qualifiers and s.t with the
      // schema alone.
      if (t.catalog) dotted = t.catalog->name + ".";
      if (t.schema) dotted += t.schema->name + ".";
      dotted += t.name.name;
      scoped.add_reference(table, dotted, t.column_aliases);
      return;
    }
    case Kind::Subquery: {
      auto& sub = item.as<qe::Subquery>();
      // The derived table is typed against the scope as filled so far, so it sees the CTEs and the
      // FROM items before it.
      Columns columns = annotate_query(sub.this_, &scoped, dialect);
      relabel(columns, sub.column_aliases);
      // The type is read here because the next step moves the columns into the scope.
      if (!columns.empty()) item.set_inferred_type(columns.front().type);
      if (sub.alias) scoped.add(sub.alias->name, std::move(columns));
      return;
    }
    case Kind::Alias: {
      auto& alias = item.as<qe::Alias>();
      if (alias.this_.is(Kind::Subquery)) {
        Columns columns =
            annotate_query(alias.this_.as<qe::Subquery>().this_, &scoped, dialect);
        relabel(columns, alias.column_aliases);
        scoped.add(alias.alias.name, std::move(columns));
        return;
      }
      // Typing comes first because table_function_columns reads the inferred types of the
      // function's arguments. For expressions it does not handle it returns no columns, and then
      // no table is added.
      TypeAnnotator(&scoped, dialect).annotate_in_place(alias.this_);
      Columns columns =
          table_function_columns(alias.this_, alias.alias.name, alias_names(alias.column_aliases));
      if (!columns.empty()) scoped.add(alias.alias.name, std::move(columns));
      return;
    }
    case Kind::Unnest: {
      TypeAnnotator(&scoped, dialect).annotate_in_place(item);
      const auto& unnest = item.as<qe::UnnestFunc>();
      if (unnest.alias) {
        std::vector<DataType> types = unnest_column_types(unnest);
        // The alias serves as both table and column name: UNNEST(arr) AS x gives a table x with
        // one column x of the element type.
        Columns columns{{unnest.alias->name, types.empty() ? unknown_type() : types.front()}};
        scoped.add(unnest.alias->name, std::move(columns));
      }
      return;
    }
    case Kind::Lateral: {
      auto& lateral = item.as<qe::Lateral>();
      // As with an aliased function, the argument types must be stored before the columns can be
      // derived from them.
      TypeAnnotator(&scoped, dialect).annotate_in_place(lateral.this_);
      if (lateral.alias) {
        Columns columns = table_function_columns(lateral.this_, *lateral.alias,
                                                 lateral.column_aliases);
        if (!columns.empty()) scoped.add(*lateral.alias, std::move(columns));
      }
      return;
    }
    default:
      // Other items have their types stored but add no table to the scope.
      TypeAnnotator(&scoped, dialect).annotate_in_place(item);
      return;
  }
}

}  // namespace

void annotate_types(Expression& expression, const Schema* schema,
                    std::optional<DialectType> dialect) {
  annotate_query(expression, schema, dialect);
}

// Steps through CTE and parenthesis wrappers in a loop, then acts on the query inside. The
// returned columns are what an enclosing query registers under an alias; an expression that is not
// a query is typed in place against `schema` and returns none.
Columns annotate_query(Expression& expression, const Schema* schema,
                       std::optional<DialectType> dialect) {
  Expression* at = &expression;
  while (true) {
    switch (at->kind()) {
      case Kind::Cte:
        at = &at->as<qe::Cte>().this_;
        continue;
      case Kind::Paren:
        at = &at->as<qe::Paren>().this_;
        continue;
      case Kind::Subquery: {
        auto& sub = at->as<qe::Subquery>();
        Columns columns = annotate_query(sub.this_, schema, dialect);
        // Used as an expression, a subquery takes the type of its first column; with no columns
        // its type is left as it was.
        if (!columns.empty()) at->set_inferred_type(columns.front().type);
        return columns;
      }
      case Kind::Select: {
        auto& select = at->as<qe::Select>();
        QueryScope scoped(schema, dialect);
        // CTEs go in before the FROM items, which look up their table names among them.
        if (select.with) register_ctes(*select.with, scoped, dialect);
        if (select.from)
          for (auto& item : select.from->expressions) register_from_item(item, scoped, dialect);
        // Joined items come after the FROM list, so a joined subquery or table function can refer
        // to the tables listed there.
        for (auto& join : select.joins) register_from_item(join.this_, scoped, dialect);
        TypeAnnotator annotator(&scoped, dialect);
        for (auto& item : select.expressions) annotator.annotate_in_place(item);
        Columns columns;
        columns.reserve(select.expressions.size());
        // Runs after the select list is typed, because output_column_type reads the stored types.
        // An item without an output name adds no column, so the result can be shorter than the
        // select list.
        for (const auto& item : select.expressions)
          if (auto column = output_column_type(item)) columns.push_back(std::move(*column));
        return columns;
      }
      case Kind::Union: {
        auto& u = at->as<qe::Union>();
        return annotate_set_operation(schema, dialect, u.with, u.left, u.right);
      }
      case Kind::Intersect: {
        auto& u = at->as<qe::Intersect>();
        return annotate_set_operation(schema, dialect, u.with, u.left, u.right);
      }
      case Kind::Except: {
        auto& u = at->as<qe::Except>();
        return annotate_set_operation(schema, dialect, u.with, u.left, u.right);
      }
      default: {
        TypeAnnotator annotator(schema, dialect);
        annotator.annotate_in_place(*at);
        return {};
      }
    }
  }
}

// The types follow the output order: the first array, the further arrays, then at most one bigint
// counter. UNNEST(a, b) WITH ORDINALITY over arrays of int and text gives int, text, bigint.
// Arguments not yet typed come out as unknown.
std::vector<DataType> unnest_column_types(const qe::UnnestFunc& unnest) {
  std::vector<DataType> types;
  types.push_back(element_type(unnest.this_.inferred_type()));
  for (const auto& e : unnest.expressions) types.push_back(element_type(e.inferred_type()));
  if (unnest.with_ordinality || unnest.offset_alias) types.push_back(bigint_type());
  return types;
}

Columns table_function_columns(const Expression& node, const std::string& alias,
                               const std::vector<std::string>& column_aliases) {
  std::vector<DataType> types;
  if (node.is(Kind::Explode) || node.is(Kind::ExplodeOuter)) {
    types.push_back(element_type(node.as<qe::UnaryFunc>().this_.inferred_type()));
  } else if (node.is(Kind::Function) && ascii_iequals(node.as<qe::Function>().name, "unnest")) {
    for (const auto& arg : node.as<qe::Function>().args)
      types.push_back(element_type(arg.inferred_type()));
  } else if (node.is(Kind::Unnest)) {
    types = unnest_column_types(node.as<qe::UnnestFunc>());
  } else {
    // The empty list tells callers that this node is not one of the table functions handled here.
    return {};
  }
  Columns columns;
  if (!column_aliases.empty()) {
    // Explicit column names pair with the types by position, up to the end of the shorter list.
    for (std::size_t i = 0; i < column_aliases.size() && i < types.size(); ++i)
      columns.push_back({column_aliases[i], types[i]});
    return columns;
  }
  // Without column names the alias names the first column, and further arrays get none. An offset
  // alias adds a column of its own: arr unnested as x with offset alias o gives x of the element
  // type and o as bigint.
  if (!types.empty()) columns.push_back({alias, types.front()});
  if (node.is(Kind::Unnest) && node.as<qe::UnnestFunc>().offset_alias)
    columns.push_back({node.as<qe::UnnestFunc>().offset_alias->name, bigint_type()});
  return columns;
}

std::optional<OutputColumn> output_column_type(const Expression& item) {
  auto name = typed_output_name(item);
  if (!name) return std::nullopt;
  const DataType* type = item.inferred_type();
  // When an alias node carries no type itself, the type of the expression under it is used; if
  // that is missing too, the column is reported as unknown.
  if (type == nullptr && item.is(Kind::Alias)) type = item.as<qe::Alias>().this_.inferred_type();
  return OutputColumn{std::move(*name), type != nullptr ? *type : unknown_type()};
}

}  // namespace quilm_sql::analysis
