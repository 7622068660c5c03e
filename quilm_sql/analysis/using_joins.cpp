// USING joins made explicit: each USING list becomes an ON condition, and unqualified references
// to a merged column become a COALESCE over the joined sources.
#include <optional>
#include <unordered_set>

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/transform/transform.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using transform::TransformResult;

namespace {

Expression binary(Kind kind, Expression left, Expression right) {
  qe::BinaryOp op;
  op.left = std::move(left);
  op.right = std::move(right);
  return Expression::make(kind, std::move(op));
}

void append_unique(std::vector<std::string>& list, const std::string& value) {
  for (const auto& v : list)
    if (v == value) return;
  list.push_back(value);
}

// The nearest source joined before the last of `ordered` whose columns the resolver cannot
// tell: a CTE of an enclosing WITH, seen from a SELECT qualified on its own. It may hold a USING
// column that no source of known columns holds; a source of known columns without it cannot.
std::optional<std::string> nearest_unknown_source(const std::vector<std::string>& ordered,
                                                  Resolver& resolver) {
  for (std::size_t k = ordered.size() - 1; k-- > 0;) {
    const std::vector<std::string>* columns = resolver.source_columns(ordered[k]);
    if (!columns || columns->empty()) return ordered[k];
  }
  return std::nullopt;
}

// A NATURAL join is a USING join over every name the joined source shares with the sources
// before it, in their order; none when the columns of one of them are unknown, which leaves
// what is shared untold.
std::vector<qe::Identifier> natural_join_columns(const std::vector<std::string>& ordered,
                                                 Resolver& resolver) {
  std::vector<qe::Identifier> shared;
  const std::vector<std::string>* joined = resolver.source_columns(ordered.back());
  if (!joined || joined->empty()) return shared;
  std::unordered_set<std::string> right(joined->begin(), joined->end());
  std::unordered_set<std::string> taken;
  for (std::size_t k = 0; k + 1 < ordered.size(); ++k) {
    const std::vector<std::string>* columns = resolver.source_columns(ordered[k]);
    if (!columns || columns->empty()) return {};
    for (const auto& c : *columns)
      if (right.count(c) && taken.insert(c).second) shared.push_back(qe::make_identifier(c));
  }
  return shared;
}

}  // namespace

bool is_natural_join(qe::JoinKind kind) noexcept {
  return kind == qe::JoinKind::Natural || kind == qe::JoinKind::NaturalLeft ||
         kind == qe::JoinKind::NaturalRight || kind == qe::JoinKind::NaturalFull;
}

void update_source_columns(std::string_view name, OrderedMap<std::string>& first_source,
                           Resolver& resolver) {
  const std::vector<std::string>* columns = resolver.source_columns(name);
  if (!columns) return;
  for (const auto& column : *columns)
    if (!first_source.contains(column)) first_source.insert_or_assign(column, std::string(name));
}

void replace_using_columns(Expression& expression, const UsingMap& using_map) {
  Expression work = expression;
  const LambdaParameterColumns parameters(work);
  auto replace = [&](Expression node) -> TransformResult {
    if (!node.is(Kind::Column)) return node;
    const auto& column = node.as<qe::Column>();
    if (column.table || parameters.contains(column)) return node;
    const std::vector<std::string>* entry = using_map.find(column.name.name);
    if (entry == nullptr) return node;
    return coalesce_of(*entry, column.name.name);
  };
  auto rewritten =
      transform::transform_recursive_inner(std::move(work), replace, transform::Reach::EveryChild);
  if (rewritten) expression = std::move(rewritten).value();
}

UsingMap expand_using_joins(qe::Select& select, Resolver& resolver) {
  UsingMap using_map;
  // Most joins are ON joins: then nothing below rewrites anything, and the columns of the
  // sources need not be gathered (each source's record is made when a column asks for it).
  bool merges = false;
  for (const auto& join : select.joins)
    merges = merges || !join.using_.empty() || is_natural_join(join.kind);
  if (!merges) return using_map;
  std::unordered_set<std::string> join_names;
  for (const auto& join : select.joins)
    if (auto name = source_alias_or_name(join.this_)) join_names.insert(std::move(*name));
  if (join_names.empty()) return using_map;

  std::vector<std::string> ordered;
  for (auto& name : selected_source_names(select))
    if (!join_names.count(name)) ordered.push_back(std::move(name));
  OrderedMap<std::string> first_source;
  for (const auto& name : ordered) update_source_columns(name, first_source, resolver);

  for (std::size_t i = 0; i < select.joins.size(); ++i) {
    qe::Join& join = select.joins[i];
    std::string left = ordered.empty() ? std::string() : ordered.back();
    if (!left.empty()) update_source_columns(left, first_source, resolver);
    std::string source = source_alias_or_name(join.this_).value_or(std::string());
    ordered.push_back(source);
    if (join.using_.empty() && is_natural_join(join.kind) && !source.empty())
      join.using_ = natural_join_columns(ordered, resolver);
    if (join.using_.empty()) continue;

    std::vector<Expression> conditions;
    for (const auto& id : join.using_) {
      const std::string& c = id.name;
      const std::string* first = first_source.find(c);
      std::string table =
          first != nullptr ? *first : nearest_unknown_source(ordered, resolver).value_or(left);
      Expression left_side;
      if (i == 0 || join.using_.size() == 1) {
        left_side = Expression::qualified_column(table, c);
      } else {
        std::vector<std::string> holders;
        for (std::size_t k = 0; k + 1 < ordered.size(); ++k) {
          const std::vector<std::string>* columns = resolver.source_columns(ordered[k]);
          if (!columns) continue;
          for (const auto& name : *columns) {
            if (name == c) {
              holders.push_back(ordered[k]);
              break;
            }
          }
        }
        left_side = holders.size() >= 2 ? coalesce_of(holders, c)
                                        : Expression::qualified_column(table, c);
      }
      conditions.push_back(
          binary(Kind::Eq, std::move(left_side), Expression::qualified_column(source, c)));
      if (!is_semi_or_anti_join(join.kind)) {
        std::vector<std::string>* entry = using_map.find(c);
        if (entry == nullptr) entry = &using_map.insert_or_assign(c, {});
        append_unique(*entry, table);
        append_unique(*entry, source);
      }
    }
    Expression on = std::move(conditions.front());
    for (std::size_t k = 1; k < conditions.size(); ++k)
      on = binary(Kind::And, std::move(on), std::move(conditions[k]));
    join.on = std::move(on);
    join.using_.clear();
  }

  if (using_map.empty()) return using_map;
  for (auto& written : select.expressions) {
    // A comment before the item stays around it: the item is the column all the same.
    Expression& item = skip_annotated(written);
    if (item.is(Kind::Column)) {
      const auto& column = item.as<qe::Column>();
      const std::vector<std::string>* entry =
          column.table ? nullptr : using_map.find(column.name.name);
      if (entry != nullptr) {
        std::string name = column.name.name;
        qe::Alias alias;
        alias.this_ = coalesce_of(*entry, name);
        alias.alias.name = name;
        item = Expression::make(Kind::Alias, std::move(alias));
        continue;
      }
    }
    replace_using_columns(item, using_map);
  }
  if (select.where_clause) replace_using_columns(select.where_clause->this_, using_map);
  if (select.group_by)
    for (auto& item : select.group_by->expressions) replace_using_columns(item, using_map);
  if (select.having) replace_using_columns(select.having->this_, using_map);
  if (select.qualify) replace_using_columns(select.qualify->this_, using_map);
  if (select.order_by)
    for (auto& item : select.order_by->expressions) replace_using_columns(item.this_, using_map);
  return using_map;
}

}  // namespace quilm_sql::analysis
