/*
 * Turns the FROM items, joined items and lateral views of a SELECT into SourceInfo records, so
 * that star expansion can ask which names and columns are in reach. collect_select_sources walks
 * the items in order and hands each to source_info_of, which picks a name, a lookup key and, where
 * the item's shape tells them, its columns. from_item_name gives the name alone and has to choose
 * it the same way, since callers match the two. Calls that read stored data are named by their own
 * text, built by call_relation_text. Nothing is kept between calls, but a pivot's record points
 * into the syntax tree.
 */
#include "quilm_sql/analysis/lineage_sources.h"

#include <algorithm>

#include <functional>

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/table_functions.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using dialects::DialectType;
using qe::Expression;
using qe::Kind;

// A kind not listed falls to false, so collect_select_sources then adds its right side as a source
// unless it is an array join.
bool is_filtering_join(qe::JoinKind kind) {
  switch (kind) {
    case qe::JoinKind::Semi:
    case qe::JoinKind::Anti:
    case qe::JoinKind::LeftSemi:
    case qe::JoinKind::LeftAnti:
    case qe::JoinKind::RightSemi:
    case qe::JoinKind::RightAnti:
      return true;
    default:
      return false;
  }
}

std::string table_dotted_name(const qe::TableRef& table) {
  // Made in one piece, without a text for each part: every leaf of a table names it so.
  std::string out;
  // Each qualifier counts one more for its dot: `c.s.t` reserves 2 + 2 + 1 = 5 characters, exactly
  // its length, so the appends below need no further allocation.
  out.reserve((table.catalog ? table.catalog->name.size() + 1 : 0) +
              (table.schema ? table.schema->name.size() + 1 : 0) + table.name.name.size());
  if (table.catalog) {
    out += table.catalog->name;
    out += '.';
  }
  if (table.schema) {
    out += table.schema->name;
    out += '.';
  }
  out += table.name.name;
  return out;
}

std::string literal_value_text(const qe::Literal& literal) {
  std::string out;
  // The generic visitor compiles only while each alternative of the literal keeps its payload in
  // `_0` and that payload can be assigned to a string.
  literal.v.visit([&](const auto& x) { out = x._0; });
  return out;
}

SourceInfo source_info_from_identifier(const qe::Identifier& id) {
  // Case is folded only for an unquoted name: Foo gets the key foo, while a quoted "Foo" keeps
  // Foo. `table` stays false, so columns_of never takes such a record for a CTE or a schema table.
  return SourceInfo{id.name, id.quoted ? id.name : lower_text(id.name), id.name, id.quoted};
}

namespace {

// An alias that names a query, an UNNEST or an OPENJSON list: the alias shapes a FROM item can
// be known by.
bool alias_names_source(const qe::Alias& alias) {
  return alias.this_.is(Kind::Unnest) || analysis::is_flatten_call(alias.this_) ||
         alias.this_.is(Kind::OpenJSON) || analysis::is_query_or_subquery(skip_parens(alias.this_));
}

bool reads_stored_data(std::string_view name) {
  const analysis::TableFunctionRecord* r = analysis::table_function_record(name);
  return r && r->reads_stored_data;
}

// The text of a call's argument: literals, names, lists and `option = value` pairs.
std::optional<std::string> argument_text(const Expression& root) {
  // The arguments nest only as deep as the lists written in them; a list of lists is rare
  // enough that anything deeper is left unnamed.
  std::function<std::optional<std::string>(const Expression&, int)> text =
      [&](const Expression& e, int depth) -> std::optional<std::string> {
    // The root stands at depth 0, so five levels are read. A literal inside four nested lists is
    // at depth 4 and is named; inside five it is at depth 5, and the empty result passes up and
    // leaves the whole call without a name.
    if (depth > 4) return std::nullopt;
    switch (e.kind()) {
      case Kind::Literal:
        return qe::literal_text(e.as<qe::Literal>());
      case Kind::Boolean:
        return std::string(e.as<qe::BooleanLiteral>().value ? "true" : "false");
      case Kind::Column:
        return qe::column_text(e.as<qe::Column>());
      case Kind::NamedArgument: {
        const auto& n = e.as<qe::NamedArgument>();
        auto value = text(n.value, depth + 1);
        if (!value) return std::nullopt;
        return n.name.name + " => " + *value;
      }
      case Kind::Eq: {
        auto left = text(e.as<qe::BinaryOp>().left, depth + 1);
        auto right = text(e.as<qe::BinaryOp>().right, depth + 1);
        if (!left || !right) return std::nullopt;
        return *left + "=" + *right;
      }
      case Kind::ArrayFunc: {
        const auto& a = e.as<qe::ArrayConstructor>();
        // An array written in another form than brackets gives no text, which leaves the call
        // around it unnamed too.
        if (!a.bracket_notation) return std::nullopt;
        std::string out = "[";
        for (std::size_t i = 0; i < a.expressions.size(); ++i) {
          auto item = text(a.expressions[i], depth + 1);
          if (!item) return std::nullopt;
          if (i) out += ", ";
          out += *item;
        }
        return out + "]";
      }
      default:
        // One argument of another shape, such as arithmetic or a nested call, voids the whole
        // text: a relation named by part of its call could be confused with another.
        return std::nullopt;
    }
  };
  return text(root, 0);
}

// Expects a Pivot or an Unpivot: whatever is not a Pivot is read as an Unpivot. The callers here
// reach it only from the cases of those two kinds.
std::optional<std::string> pivot_alias_name(const Expression& e) {
  if (const auto* p = e.get_if<qe::Pivot>(); p && e.is(Kind::Pivot)) {
    if (p->alias) return p->alias->name;
    return std::nullopt;
  }
  const auto& u = e.as<qe::Unpivot>();
  if (u.alias) return u.alias->name;
  return std::nullopt;
}

// The reference points into `e` and lives no longer than it does.
const Expression& pivot_input(const Expression& e) {
  if (e.is(Kind::Pivot)) return e.as<qe::Pivot>().this_;
  return e.as<qe::Unpivot>().this_;
}

std::optional<SourceInfo> lateral_view_info(const qe::LateralView& v) {
  std::optional<SourceInfo> s;
  // The table alias wins over the first column alias, the same order as from_item_name for a
  // lateral view. With table alias t and columns a, b the record is t with {a, b}; without t it is
  // named a and still makes {a, b}. With neither there is no record.
  if (v.table_alias) s = source_info_from_identifier(*v.table_alias);
  else if (!v.column_aliases.empty()) s = source_info_from_identifier(v.column_aliases.front());
  // Its column list names what it makes; without one, only the call knows.
  if (s && !v.column_aliases.empty()) {
    s->made_columns.emplace();
    for (const qe::Identifier& id : v.column_aliases) s->made_columns->push_back(id.name);
  }
  return s;
}

}  // namespace

std::optional<std::string> stored_data_relation(const Expression& call) {
  // A MethodCall is turned away here although call_relation_text can write one: the lookup of
  // stored-data functions goes by a plain function name.
  if (!call.is(Kind::Function)) return std::nullopt;
  if (!reads_stored_data(call.as<qe::Function>().name)) return std::nullopt;
  return call_relation_text(call);
}

std::optional<std::string> call_relation_text(const Expression& call) {
  std::string out;
  // Borrowed from `call`, not copied; the branch that leaves it null returns before the loop reads
  // it.
  const std::vector<Expression>* args = nullptr;
  if (call.is(Kind::Function)) {
    out = call.as<qe::Function>().name;
    args = &call.as<qe::Function>().args;
  } else if (call.is(Kind::MethodCall)) {
    // `db.fn.f(x)` as parsed before its names are read as the function's qualifier.
    const auto& m = call.as<qe::MethodCall>();
    auto qualifier = call_qualifier_name(m.this_);
    if (!qualifier) return std::nullopt;
    // For `db.fn.heights(123)` the qualifier is `db.fn`, the method adds `.heights`, and the
    // arguments close it as `(123)`. A call without arguments ends in `()`.
    out = *qualifier + "." + m.method.name;
    args = &m.args;
  } else {
    return std::nullopt;
  }
  out += "(";
  for (std::size_t i = 0; i < args->size(); ++i) {
    auto arg = argument_text((*args)[i]);
    if (!arg) return std::nullopt;
    if (i) out += ", ";
    out += *arg;
  }
  return out + ")";
}

std::string pivot_source_name(const Expression& pivoted, const std::optional<std::string>& alias) {
  if (alias) return *alias;
  const Expression& p = skip_parens(pivoted);
  if (p.is(Kind::Table)) {
    const auto& t = p.as<qe::TableRef>();
    return t.alias ? t.alias->name : t.name.name;
  }
  if (p.is(Kind::Subquery)) {
    const auto& s = p.as<qe::Subquery>();
    if (s.alias) return s.alias->name;
  }
  // Reached by a derived table without an alias and by other inputs, such as a PIVOT over another
  // PIVOT, whose own alias is not looked at here.
  return "_0";
}

std::optional<SourceInfo> source_info_of(const Expression& raw,
                                         std::optional<DialectType> dialect) {
  const Expression& item = skip_parens(raw);
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      SourceInfo s;
      s.name = t.alias ? t.alias->name : t.name.name;
      // The key comes from the table's own name, never its alias: `FROM Orders AS o` gives name o,
      // key orders and qualified name Orders. columns_of looks CTEs up by this key, so an alias
      // here would miss the CTE that the table reads.
      s.normalized_name = t.name.quoted ? t.name.name : lower_text(t.name.name);
      s.qualified_name = table_dotted_name(t);
      s.quoted = t.name.quoted;
      s.table = true;
      s.schema_qualified = t.schema || t.catalog;
      for (const qe::Identifier& id : t.column_aliases) s.column_list.push_back(id.name);
      return s;
    }
    case Kind::Subquery: {
      const auto& sq = item.as<qe::Subquery>();
      // No record for a derived table without an alias; collect_select_sources can still make one
      // through its callback.
      if (!sq.alias) return std::nullopt;
      return SourceInfo{sq.alias->name, lower_text(sq.alias->name), sq.alias->name,
                        sq.alias->quoted};
    }
    case Kind::Pivot:
    case Kind::Unpivot: {
      std::string n = pivot_source_name(pivot_input(item), pivot_alias_name(item));
      // Filled by position: the false is `quoted`, the true is `pivoted`, so reordering
      // SourceInfo's fields would change the meaning. The pointer is to the tree node itself, and
      // the record must not be used once that node is moved or replaced.
      return SourceInfo{n, lower_text(n), n, false, true, &item};
    }
    case Kind::Alias: {
      const auto& a = item.as<qe::Alias>();
      // Tested before alias_names_source, which accepts a flatten call as well but would leave its
      // columns unset.
      if (analysis::table_function_call(item) || analysis::is_flatten_call(a.this_)) {
        SourceInfo s = source_info_from_identifier(a.alias);
        s.made_columns = analysis::table_function_columns(item, dialect);
        return s;
      }
      if (!alias_names_source(a) && !stored_data_relation(skip_parens(a.this_)))
        return std::nullopt;
      SourceInfo s = source_info_from_identifier(a.alias);
      if (a.this_.is(Kind::Unnest)) {
        s.unnest = true;
        // `UNNEST(x) AS t(a, b)` makes {a, b}; `UNNEST(x) AS e` makes the one column e, named like
        // the source.
        s.made_columns.emplace();
        if (!a.column_aliases.empty())
          for (const qe::Identifier& id : a.column_aliases) s.made_columns->push_back(id.name);
        else
          s.made_columns->push_back(a.alias.name);
      } else if (a.this_.is(Kind::OpenJSON)) {
        s.made_columns = analysis::openjson_columns(a.this_);
      }
      // An aliased query or stored-data call leaves here with made_columns unset, which tells
      // columns_of to look for its columns elsewhere.
      return s;
    }
    case Kind::Function:
    case Kind::OpenJSON:
    case Kind::XMLTable: {
      // The call's text serves as name, key and qualified name unchanged: lower-casing it would
      // alter the literals written inside.
      if (auto relation = stored_data_relation(item))
        return SourceInfo{*relation, *relation, *relation, false};
      auto name = analysis::table_function_source_name(item);
      if (!name) return std::nullopt;
      SourceInfo s{*name, lower_text(*name), *name, false};
      s.made_columns = analysis::table_function_columns(item, dialect);
      return s;
    }
    case Kind::LateralView:
      return lateral_view_info(item.as<qe::LateralView>());
    // `FROM VALUES (1, 2) AS t(a, b)`: a VALUES list as a FROM item of its own.
    case Kind::Values: {
      const auto& v = item.as<qe::Values>();
      if (!v.alias) return std::nullopt;
      SourceInfo s = source_info_from_identifier(*v.alias);
      s.made_columns = analysis::values_output_names(v, {}, dialect);
      return s;
    }
    case Kind::Unnest: {
      const auto& u = item.as<qe::UnnestFunc>();
      if (!u.alias) return std::nullopt;
      SourceInfo s = source_info_from_identifier(*u.alias);
      s.unnest = true;
      // `UNNEST(x) AS e WITH OFFSET AS i` makes {e, i}, the element first, which is the order a
      // star spells them in.
      s.made_columns = std::vector<std::string>{u.alias->name};
      if (u.offset_alias) s.made_columns->push_back(u.offset_alias->name);
      return s;
    }
    case Kind::Lateral: {
      const auto& l = item.as<qe::Lateral>();
      if (!l.alias) {
        // An unaliased table function of known columns is known by the function's name, as
        // the scope names it: a star spells its columns out after the FROM items before it.
        auto tf = analysis::table_function_item_of(l, dialect);
        if (!tf || !tf->record) return std::nullopt;
        auto name = analysis::lateral_source_name(l);
        if (!name) return std::nullopt;
        SourceInfo s{*name, lower_text(*name), *name, false};
        s.made_columns = analysis::made_columns(*tf);
        return s;
      }
      // A LATERAL's alias is held as plain text with no mark of quoting, so the key is lower-cased
      // in each case.
      SourceInfo s{*l.alias, lower_text(*l.alias), *l.alias, false};
      // `LATERAL UNNEST(x) AS e` makes what the UNNEST makes, its element named by the alias.
      if (l.this_.is(Kind::Unnest)) {
        const auto& u = l.this_.as<qe::UnnestFunc>();
        s.unnest = true;
        s.made_columns.emplace(l.column_aliases);
        // Has to run before the offset is added, or a list holding just the offset would no longer
        // be empty and the element's name would be lost.
        if (s.made_columns->empty()) s.made_columns->push_back(u.alias ? u.alias->name : *l.alias);
        if (u.offset_alias) s.made_columns->push_back(u.offset_alias->name);
        return s;
      }
      if (auto tf = analysis::table_function_item_of(l, dialect))
        s.made_columns = analysis::known_columns(*tf);
      return s;
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string> renamed_by_column_list(const std::optional<std::vector<std::string>>& own,
                                                std::vector<std::string> list) {
  // A "*" stands for an unknown number of columns, so the positions after it cannot be matched to
  // the list.
  if (!own || std::find(own->begin(), own->end(), "*") != own->end()) return list;
  // Own columns {a, b, c} under the list {x, y} give {x, y, c}. A list as long as `own` or longer
  // skips the loop and is returned as it is.
  for (std::size_t i = list.size(); i < own->size(); ++i) list.push_back((*own)[i]);
  return list;
}

bool is_unaliased_derived_table(const Expression& item) {
  const Expression& e = skip_parens(item);
  if (e.is(Kind::Subquery)) return !e.as<qe::Subquery>().alias;
  // Differing addresses mean that skip_parens removed a parenthesis; a bare SELECT or set
  // operation, being no FROM item in parentheses, is refused.
  return &e != &item && (e.is(Kind::Select) || e.is(Kind::Union) || e.is(Kind::Intersect) ||
                         e.is(Kind::Except));
}

bool joins_no_relation(qe::JoinKind kind) {
  return is_filtering_join(kind) || analysis::is_array_join(kind);
}

std::vector<SourceInfo> collect_select_sources(const qe::Select& select,
                                               std::optional<DialectType> dialect) {
  // An empty callback tests as false, so derived tables without an alias are left out of the
  // result.
  return collect_select_sources(select, dialect, nullptr);
}

std::vector<SourceInfo> collect_select_sources(const qe::Select& select,
                                               std::optional<DialectType> dialect,
                                               const std::function<SourceInfo()>& unaliased) {
  std::vector<SourceInfo> out;
  auto add = [&](const Expression& e) {
    // The callback is asked only after source_info_of finds no name. Its calls must keep FROM
    // order: expand_select_list numbers its keys by them, and learn_derived_table counts the same
    // tables in the same order to file their columns.
    if (auto s = source_info_of(e, dialect)) out.push_back(std::move(*s));
    else if (unaliased && is_unaliased_derived_table(e)) out.push_back(unaliased());
  };
  if (select.from)
    for (const Expression& e : select.from->expressions) add(e);
  // Joined items follow the FROM items because a bare star and positional columns count through
  // the sources in this order.
  for (const qe::Join& j : select.joins)
    if (!joins_no_relation(j.kind)) add(j.this_);
  for (const qe::LateralView& v : select.lateral_views)
    if (auto s = lateral_view_info(v)) out.push_back(std::move(*s));
  return out;
}

std::optional<std::string> from_item_name(const qe::LateralView& v) {
  if (v.table_alias) return v.table_alias->name;
  if (!v.column_aliases.empty()) return v.column_aliases.front().name;
  return std::nullopt;
}

// Must agree with source_info_of where both name an item: query_of_source finds the derived table
// behind a record by comparing this result with the record's name.
std::optional<std::string> from_item_name(const Expression& raw) {
  const Expression& item = skip_parens(raw);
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
    case Kind::Unnest: {
      const auto& u = item.as<qe::UnnestFunc>();
      if (u.alias) return u.alias->name;
      return std::nullopt;
    }
    case Kind::Pivot:
    case Kind::Unpivot:
      return pivot_source_name(pivot_input(item), pivot_alias_name(item));
    case Kind::Alias: {
      const auto& a = item.as<qe::Alias>();
      // Together these tests accept the aliases for which source_info_of gives a record; a shape
      // added there has to be added here.
      if (alias_names_source(a) || stored_data_relation(skip_parens(a.this_)) ||
          analysis::table_function_call(item))
        return a.alias.name;
      return std::nullopt;
    }
    case Kind::Function:
    case Kind::OpenJSON:
    case Kind::XMLTable:
      if (auto relation = stored_data_relation(item)) return relation;
      return analysis::table_function_source_name(item);
    case Kind::LateralView:
      return from_item_name(item.as<qe::LateralView>());
    case Kind::Lateral:
      return analysis::lateral_source_name(item.as<qe::Lateral>());
    default:
      return std::nullopt;
  }
}

Expression column_expression(std::string_view name, const std::optional<qe::Identifier>& qualifier) {
  // Made in its place: a star spells out a column for every column of its relations, and a
  // column made aside and moved in cost a move and a destruction of every field of the record.
  Expression out(Kind::Column);
  qe::Column& col = out.as<qe::Column>();
  col.name.name.assign(name);
  // Without a qualifier the table stays unset and the column is unqualified. The name is not
  // checked, and star expansion passes "*" to build a source's own star.
  if (qualifier) col.table = *qualifier;
  return out;
}

}  // namespace quilm_sql::lineage
