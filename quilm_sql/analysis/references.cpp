// The passes around qualification that rename and replace: CTE column lists, alias references,
// output names and GROUP BY positions.
#include <charconv>

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/transform/transform.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using transform::TransformResult;

namespace {

// The position a GROUP BY literal stands for: digits only, after at most one leading "+", and
// the value fits in 64 unsigned bits.
std::optional<std::uint64_t> position_of(const Expression& e) {
  if (!e.is(Kind::Literal)) return std::nullopt;
  const auto* number = e.as<qe::Literal>().get_if<qe::Literal_Number>();
  if (number == nullptr) return std::nullopt;
  std::string_view text = number->_0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void apply_source_column_aliases(qe::With& with) {
  for (auto& cte : with.ctes) {
    if (cte.columns.empty() || !cte.this_.is(Kind::Select)) continue;
    auto& items = cte.this_.as<qe::Select>().expressions;
    for (std::size_t i = 0; i < items.size() && i < cte.columns.size(); ++i) {
      const qe::Identifier& name = cte.columns[i];
      if (items[i].is(Kind::Alias)) {
        items[i].as<qe::Alias>().alias = name;
      } else {
        items[i] = aliased(std::move(items[i]), name.name);
      }
    }
  }
}

void replace_alias_references(Expression& expression, const OrderedMap<AliasTarget>& alias_map,
                              bool in_group_by) {
  if (alias_map.empty()) return;
  const LambdaParameterColumns parameters(expression);
  // Columns are leaves: each reference is replaced in its place.
  std::vector<Expression*> stack{&expression};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (!e->is(Kind::Column)) {
      walk::for_each_child_place(*e, [&](Expression& child) { stack.push_back(&child); });
      continue;
    }
    const auto& column = e->as<qe::Column>();
    if (column.table || parameters.contains(column)) continue;
    const AliasTarget* target = alias_map.find(column.name.name);
    if (target == nullptr) continue;
    if (target->after_from_columns != nullptr &&
        target->after_from_columns->source_lists_column(column.name.name))
      continue;
    if (in_group_by && target->expression->is(Kind::Literal)) {
      *e = Expression::number(static_cast<std::int64_t>(target->position));
      continue;
    }
    qe::Paren paren;
    paren.this_ = *target->expression;
    *e = Expression::make(Kind::Paren, std::move(paren));
  }
}

namespace {

// The unqualified column names an expression reads.
std::vector<std::string> unqualified_names(const Expression& expression) {
  std::vector<std::string> out;
  walk::DfsIter it(expression);
  while (const Expression* n = it.next())
    if (n->is(Kind::Column) && !n->as<qe::Column>().table)
      out.push_back(n->as<qe::Column>().name.name);
  return out;
}

// ClickHouse reads an alias of the select list wherever the query names it, before its item or
// after, and the alias shadows a column of its name. Each aliased item is spelled out with the
// aliases it names replaced by their own spelled-out expressions: inside its own expression, and
// along a cycle of aliases (which ClickHouse rejects), the name is the column's. Returns every
// alias with its spelled-out expression.
OrderedMap<AliasTarget> spell_out_global_aliases(qe::Select& select) {
  auto& items = select.expressions;
  OrderedMap<std::size_t> first;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k].is(Kind::Alias) && !first.find(items[k].as<qe::Alias>().alias.name))
      first.insert_or_assign(items[k].as<qe::Alias>().alias.name, k);
  enum : char { kUnseen, kOnPath, kDone };
  std::vector<char> state(items.size(), kUnseen);
  struct Frame {
    std::size_t k;
    std::vector<std::size_t> deps;
    std::size_t next = 0;
  };
  auto deps_of = [&](std::size_t k, const Expression& e) {
    std::vector<std::size_t> deps;
    for (const std::string& name : unqualified_names(e))
      if (const std::size_t* j = first.find(name); j && *j != k) deps.push_back(*j);
    return deps;
  };
  auto expression_of = [&](std::size_t k) -> Expression& {
    return items[k].is(Kind::Alias) ? items[k].as<qe::Alias>().this_ : items[k];
  };
  for (std::size_t root = 0; root < items.size(); ++root) {
    if (state[root] != kUnseen) continue;
    std::vector<Frame> stack;
    state[root] = kOnPath;
    stack.push_back(Frame{root, deps_of(root, expression_of(root))});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.deps.size()) {
        std::size_t j = f.deps[f.next++];
        if (state[j] != kUnseen) continue;
        state[j] = kOnPath;
        stack.push_back(Frame{j, deps_of(j, expression_of(j))});
        continue;
      }
      OrderedMap<AliasTarget> done;
      for (std::size_t j : f.deps)
        if (state[j] == kDone)
          done.insert_or_assign(items[j].as<qe::Alias>().alias.name,
                                AliasTarget{&expression_of(j), j + 1});
      replace_alias_references(expression_of(f.k), done, false);
      state[f.k] = kDone;
      stack.pop_back();
    }
  }
  OrderedMap<AliasTarget> all;
  for (const auto& [name, k] : first) all.insert_or_assign(name, AliasTarget{&expression_of(k), k + 1});
  return all;
}

// The clauses after the select list that may name its aliases.
void replace_in_clauses(qe::Select& select, const OrderedMap<AliasTarget>& alias_map) {
  if (select.where_clause) replace_alias_references(select.where_clause->this_, alias_map, false);
  if (select.group_by)
    for (auto& item : select.group_by->expressions) replace_alias_references(item, alias_map, true);
  if (select.having) replace_alias_references(select.having->this_, alias_map, false);
  if (select.qualify) replace_alias_references(select.qualify->this_, alias_map, false);
  if (select.order_by)
    for (auto& item : select.order_by->expressions)
      replace_alias_references(item.this_, alias_map, false);
}

}  // namespace

void expand_alias_references(qe::Select& select, std::optional<dialects::DialectType> dialect,
                             Resolver* resolver) {
  const LateralAliases rule = lateral_aliases(dialect);
  if (rule == LateralAliases::Anywhere) {
    replace_in_clauses(select, spell_out_global_aliases(select));
    return;
  }
  OrderedMap<AliasTarget> alias_map;
  for (std::size_t k = 0; k < select.expressions.size(); ++k) {
    Expression& item = select.expressions[k];
    replace_alias_references(item, alias_map, false);
    const Expression& bare = skip_annotated(item);
    if (!bare.is(Kind::Alias)) continue;
    const auto& alias = bare.as<qe::Alias>();
    // The FROM column of the name, where one is known, is what the name reads.
    alias_map.insert_or_assign(
        alias.alias.name,
        AliasTarget{&alias.this_, k + 1,
                    rule == LateralAliases::AfterFromColumns ? resolver : nullptr});
  }
  replace_in_clauses(select, alias_map);
}

void expand_aliases_in_table_functions(qe::Select& select, Resolver& resolver,
                                       std::optional<dialects::DialectType> dialect) {
  if (dialect != dialects::DialectType::Snowflake) return;
  auto is_function_item = [](const Expression& item) {
    return table_function_item_of(item).has_value();
  };
  bool any = false;
  if (select.from)
    for (const Expression& item : select.from->expressions) any |= is_function_item(item);
  for (const qe::Join& j : select.joins) any |= is_function_item(j.this_);
  if (!any) return;
  OrderedMap<AliasTarget> alias_map;
  const bool unknown_columns = resolver.has_source_with_unknown_columns();
  for (std::size_t k = 0; k < select.expressions.size() && !unknown_columns; ++k) {
    const Expression& item = select.expressions[k];
    if (!item.is(Kind::Alias)) continue;
    const auto& alias = item.as<qe::Alias>();
    if (resolver.get_table(alias.alias.name)) continue;
    // Its own expression may read the function's columns: those stay the function's.
    alias_map.insert_or_assign(alias.alias.name, AliasTarget{&alias.this_, k + 1});
  }
  if (alias_map.empty()) return;
  if (select.from)
    for (Expression& item : select.from->expressions)
      if (is_function_item(item)) replace_alias_references(item, alias_map, false);
  for (qe::Join& j : select.joins)
    if (is_function_item(j.this_)) replace_alias_references(j.this_, alias_map, false);
}

void alias_select_outputs(qe::Select& select, std::optional<dialects::DialectType> dialect) {
  for (std::size_t i = 0; i < select.expressions.size(); ++i) {
    Expression& item = select.expressions[i];
    auto name = alias_output_name(item, i, dialect);
    if (!name) continue;
    item = aliased(std::move(item), std::move(*name));
  }
}

QualifyResult<void> expand_positional_references(qe::Select& select) {
  if (!select.group_by) return {};
  const std::vector<Expression>& projections = select.expressions;
  for (auto& item : select.group_by->expressions) {
    auto position = position_of(item);
    if (!position) continue;
    if (*position == 0 || *position > projections.size())
      return base::err(QualifyColumnsError::unknown_output_column(std::to_string(*position)));
    const Expression& projection = projections[*position - 1];
    item = projection.is(Kind::Alias) ? projection.as<qe::Alias>().this_ : projection;
  }
  return {};
}

}  // namespace quilm_sql::analysis
