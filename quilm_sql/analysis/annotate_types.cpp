#include "quilm_sql/analysis/annotate_types.h"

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

DataType element_type(const DataType* type) {
  if (type != nullptr)
    if (const auto* a = type->get_if<qe::DataType_Array>()) return *a->element_type;
  return unknown_type();
}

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

Columns annotate_set_operation(const Schema* schema, std::optional<DialectType> dialect,
                               qe::Opt<qe::With>& with, Expression& left, Expression& right) {
  ScopedSchema scoped(schema, dialect);
  if (with) register_ctes(*with, scoped, dialect);
  Columns columns = annotate_query(left, &scoped, dialect);
  annotate_query(right, &scoped, dialect);
  return columns;
}

}  // namespace

void annotate_types(Expression& expression, const Schema* schema,
                    std::optional<DialectType> dialect) {
  annotate_query(expression, schema, dialect);
}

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
        if (!columns.empty()) at->set_inferred_type(columns.front().type);
        return columns;
      }
      case Kind::Select: {
        auto& select = at->as<qe::Select>();
        ScopedSchema scoped(schema, dialect);
        if (select.with) register_ctes(*select.with, scoped, dialect);
        if (select.from)
          for (auto& item : select.from->expressions) register_from_item(item, scoped, dialect);
        for (auto& join : select.joins) register_from_item(join.this_, scoped, dialect);
        TypeAnnotator annotator(&scoped, dialect);
        for (auto& item : select.expressions) annotator.annotate_in_place(item);
        Columns columns;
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

void register_ctes(qe::With& with, ScopedSchema& scoped, std::optional<DialectType> dialect) {
  for (auto& cte : with.ctes) {
    Columns columns = annotate_query(cte.this_, &scoped, dialect);
    relabel(columns, cte.columns);
    (void)scoped.add_table(cte.alias.name, columns, std::nullopt);
  }
}

void register_from_item(Expression& item_in, ScopedSchema& scoped,
                        std::optional<DialectType> dialect) {
  Expression& item = skip_parens(item_in);
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      std::string dotted;
      if (t.catalog) dotted = t.catalog->name + ".";
      if (t.schema) dotted += t.schema->name + ".";
      dotted += t.name.name;
      Columns columns;
      if (auto names = scoped.column_names(dotted)) {
        std::vector<std::optional<DataType>> types = scoped.column_types(dotted, *names);
        columns.reserve(names->size());
        for (std::size_t i = 0; i < names->size(); ++i)
          columns.push_back({std::move((*names)[i]), types[i] ? std::move(*types[i]) : unknown_type()});
      }
      relabel(columns, t.column_aliases);
      (void)scoped.add_table(t.alias ? t.alias->name : t.name.name, columns, std::nullopt);
      return;
    }
    case Kind::Subquery: {
      auto& sub = item.as<qe::Subquery>();
      Columns columns = annotate_query(sub.this_, &scoped, dialect);
      relabel(columns, sub.column_aliases);
      if (!columns.empty()) item.set_inferred_type(columns.front().type);
      if (sub.alias) (void)scoped.add_table(sub.alias->name, columns, std::nullopt);
      return;
    }
    case Kind::Alias: {
      auto& alias = item.as<qe::Alias>();
      if (alias.this_.is(Kind::Subquery)) {
        Columns columns =
            annotate_query(alias.this_.as<qe::Subquery>().this_, &scoped, dialect);
        relabel(columns, alias.column_aliases);
        (void)scoped.add_table(alias.alias.name, columns, std::nullopt);
        return;
      }
      TypeAnnotator(&scoped, dialect).annotate_in_place(alias.this_);
      Columns columns =
          table_function_columns(alias.this_, alias.alias.name, alias_names(alias.column_aliases));
      if (!columns.empty()) (void)scoped.add_table(alias.alias.name, columns, std::nullopt);
      return;
    }
    case Kind::Unnest: {
      TypeAnnotator(&scoped, dialect).annotate_in_place(item);
      const auto& unnest = item.as<qe::UnnestFunc>();
      if (unnest.alias) {
        std::vector<DataType> types = unnest_column_types(unnest);
        Columns columns{{unnest.alias->name, types.empty() ? unknown_type() : types.front()}};
        (void)scoped.add_table(unnest.alias->name, columns, std::nullopt);
      }
      return;
    }
    case Kind::Lateral: {
      auto& lateral = item.as<qe::Lateral>();
      TypeAnnotator(&scoped, dialect).annotate_in_place(lateral.this_);
      if (lateral.alias) {
        Columns columns = table_function_columns(lateral.this_, *lateral.alias,
                                                 lateral.column_aliases);
        if (!columns.empty()) (void)scoped.add_table(*lateral.alias, columns, std::nullopt);
      }
      return;
    }
    default:
      TypeAnnotator(&scoped, dialect).annotate_in_place(item);
      return;
  }
}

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
    return {};
  }
  Columns columns;
  if (!column_aliases.empty()) {
    for (std::size_t i = 0; i < column_aliases.size() && i < types.size(); ++i)
      columns.push_back({column_aliases[i], types[i]});
    return columns;
  }
  if (!types.empty()) columns.push_back({alias, types.front()});
  if (node.is(Kind::Unnest) && node.as<qe::UnnestFunc>().offset_alias)
    columns.push_back({node.as<qe::UnnestFunc>().offset_alias->name, bigint_type()});
  return columns;
}

std::optional<OutputColumn> output_column_type(const Expression& item) {
  auto name = typed_output_name(item);
  if (!name) return std::nullopt;
  const DataType* type = item.inferred_type();
  if (type == nullptr && item.is(Kind::Alias)) type = item.as<qe::Alias>().this_.inferred_type();
  return OutputColumn{std::move(*name), type != nullptr ? *type : unknown_type()};
}

}  // namespace quilm_sql::analysis
