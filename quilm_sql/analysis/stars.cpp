// Star expansion: `*` and `t.*` projections become the qualified columns of their sources.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/table_functions.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

struct StarForm {
  bool is_star = false;
  const qe::Identifier* table = nullptr;
  const qe::Star* modifiers = nullptr;  // EXCEPT, REPLACE and RENAME, for a Star
};

StarForm star_form(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Star)) {
    const auto& star = item.as<qe::Star>();
    return {true, star.table ? &*star.table : nullptr, &star};
  }
  if (item.is(Kind::Column)) {
    const auto& column = item.as<qe::Column>();
    if (column.name.name == "*" && column.table) return {true, &*column.table, nullptr};
  }
  return {};
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  for (const auto& v : list)
    if (v == value) return true;
  return false;
}

// The name a FROM item is a source of the scope by: a table, a derived table, a PIVOT, and the
// table functions, UNNESTs and OPENJSON lists whose columns the scope knows under their alias.
// BigQuery spells the fields of a STRUCT element out under a star, so what an UNNEST adds there
// depends on a type the query does not state: it stays unnamed.
std::optional<std::string> star_source_name(const Expression& raw,
                                            std::optional<DialectType> dialect) {
  if (auto name = source_alias_or_name(raw)) return name;
  const Expression& item = skip_parens(raw);
  const bool unnest_named = dialect != DialectType::BigQuery;
  if (item.is(Kind::Alias)) {
    const auto& alias = item.as<qe::Alias>();
    if ((unnest_named && alias.this_.is(Kind::Unnest)) || alias.this_.is(Kind::OpenJSON))
      return alias.alias.name;
  }
  if (unnest_named && item.is(Kind::Unnest) && item.as<qe::UnnestFunc>().alias)
    return item.as<qe::UnnestFunc>().alias->name;
  if (unnest_named && item.is(Kind::Lateral) && item.as<qe::Lateral>().this_.is(Kind::Unnest))
    return lateral_source_name(item.as<qe::Lateral>());
  return table_function_source_name(item);
}

// The FROM items and joined tables a star reads, in order. False when one cannot be named (an
// unaliased derived table, an UNNEST without an alias): a bare star cannot be written out
// without losing its columns. A SELECT without FROM items has nothing to write a bare star out
// from either.
bool star_sources(const qe::Select& select, std::optional<DialectType> dialect,
                  std::vector<std::string>& out) {
  bool all_named = true;
  auto add = [&](const Expression& item) {
    auto name = star_source_name(item, dialect);
    if (name) out.push_back(std::move(*name));
    else all_named = false;
  };
  if (select.from)
    for (const auto& item : select.from->expressions) add(item);
  // An ARRAY JOIN adds no relation: its arrays are the row's own columns, unnested in place, and
  // the names it gives them are aliases, which a star never spells out.
  for (const auto& join : select.joins)
    if (!is_semi_or_anti_join(join.kind) && !is_array_join(join.kind)) add(join.this_);
  // A lateral view's columns follow the FROM items' under a star, and its name qualifies them.
  for (const auto& view : select.lateral_views) {
    if (view.table_alias) out.push_back(view.table_alias->name);
    else if (!view.column_aliases.empty()) out.push_back(view.column_aliases.front().name);
    else all_named = false;
  }
  return all_named;
}

struct Expansion {
  Resolver& resolver;
  const UsingMap& using_map;
  const std::vector<std::string>& sources;
  std::unordered_set<std::string> merged;
  std::vector<Expression> list;

  // Whether a column named in a star's EXCEPT or RENAME list is the column of `source`: named
  // alone, or qualified by the source (DuckDB's `* EXCLUDE (t.a)`, `* RENAME (t.a AS b)`). A
  // dotted name whose qualifier names no source is the name of one column, dots and all.
  bool names_column(const qe::Identifier& id, const std::string& source,
                    const std::string& column) const {
    std::size_t dot = id.quoted ? std::string::npos : id.name.rfind('.');
    if (dot != std::string::npos) {
      std::string qualifier = resolver.fold(id.name.substr(0, dot));
      for (const auto& s : sources)
        if (resolver.fold(s) == qualifier)
          return qualifier == resolver.fold(source) &&
                 resolver.fold(id.name.substr(dot + 1)) == resolver.fold(column);
    }
    return resolver.fold(id.name) == resolver.fold(column);
  }

  bool left_out(const qe::Star* star, const std::string& source, const std::string& column) const {
    if (star == nullptr || !star->except) return false;
    for (const auto& id : *star->except)
      if (names_column(id, source, column)) return true;
    return false;
  }

  const qe::Identifier* renamed_to(const qe::Star* star, const std::string& source,
                                   const std::string& column) const {
    if (star == nullptr || !star->rename) return nullptr;
    for (const auto& [from, to] : *star->rename)
      if (names_column(from, source, column)) return &to;
    return nullptr;
  }

  // False when the source's columns are unknown: the whole pass gives up.
  bool expand(const std::string& source, const qe::Star* star) {
    const std::vector<std::string>* columns = resolver.source_columns(source);
    if (columns == nullptr) return true;
    if (columns->empty() || contains(*columns, "*")) return false;
    // A table function of no known shape makes columns its call alone knows.
    if (const SourceInfo* record = resolver.scope().sources.find(source))
      if (table_function_call(record->expression) &&
          !table_function_columns(record->expression, resolver.statement_dialect()))
        return false;
    for (const auto& column : *columns) {
      const std::vector<std::string>* entry = using_map.find(column);
      bool using_column = entry != nullptr && !entry->empty() && contains(*entry, source);
      // A USING column is left out when one of the columns it merges is.
      bool out = left_out(star, source, column);
      if (using_column)
        for (const auto& joined : *entry) out = out || left_out(star, joined, column);
      if (out) continue;
      if (using_column && !merged.insert(column).second) continue;
      // `* REPLACE (e AS c)` puts e in c's place; `* RENAME (c AS d)` names it d.
      const qe::Identifier* renamed = renamed_to(star, source, column);
      if (using_column)
        for (const auto& joined : *entry)
          if (!renamed) renamed = renamed_to(star, joined, column);
      const std::string& name = renamed ? renamed->name : column;
      const qe::Alias* replaced = nullptr;
      if (star != nullptr && star->replace)
        for (const auto& r : *star->replace)
          if (resolver.fold(r.alias.name) == resolver.fold(column)) replaced = &r;
      if (replaced) {
        list.push_back(aliased(replaced->this_, name));
      } else if (using_column) {
        // Written once, as a COALESCE over the joined sources; a same-named column of a source
        // outside that USING join is a column of its own and is kept.
        list.push_back(aliased(coalesce_of(*entry, column), name));
      } else if (renamed) {
        list.push_back(aliased(Expression::qualified_column(source, column), name));
      } else {
        list.push_back(Expression::qualified_column(source, column));
      }
    }
    return true;
  }
};

// A star over a struct column (`s.*`, `t.s.*`): its qualifier names no source but a column of
// one, or a column under a source's name. The fields it spreads are the struct's, which no
// source lists: it stays, for the trace to read them through the column.
bool spreads_struct_column(const std::string& qualifier, const std::vector<std::string>& sources,
                           Resolver& resolver) {
  if (std::size_t dot = qualifier.find('.'); dot != std::string::npos)
    return contains(sources, qualifier.substr(0, dot));
  return resolver.get_table(qualifier) || resolver.has_source_with_unknown_columns();
}

// A star over a struct column named alone (`s.*`) written with the source that holds the
// column, as a column is qualified (`t.s.*`), when the schema tells which does.
Expression qualified_struct_star(const Expression& item, Resolver& resolver) {
  Expression out = item;
  Expression* bare = &out;
  while (bare->is(Kind::Annotated)) bare = &bare->as<qe::Annotated>().this_;
  qe::Identifier* qualifier = nullptr;
  if (bare->is(Kind::Star) && bare->as<qe::Star>().table)
    qualifier = &*bare->as<qe::Star>().table;
  if (bare->is(Kind::Column) && bare->as<qe::Column>().table)
    qualifier = &*bare->as<qe::Column>().table;
  if (qualifier == nullptr || qualifier->name.find('.') != std::string::npos) return out;
  if (auto holder = resolver.get_table(qualifier->name))
    qualifier->name = *holder + "." + qualifier->name;
  return out;
}

}  // namespace

void name_repeated_star_columns(const qe::Select& select, std::vector<Expression>& items,
                                const std::vector<bool>& from_star,
                                std::vector<std::string>* names,
                                std::optional<DialectType> dialect) {
  if (dialect != DialectType::DuckDB || items.size() != from_star.size()) return;
  for (const qe::Join& join : select.joins)
    if (is_natural_join(join.kind)) return;
  // The relation a star's column comes from: a name a star meets twice in one relation is no
  // second column of a join (three relations of one name, their USING key merged).
  auto qualifier = [&](std::size_t i) -> std::string_view {
    const Expression& item = skip_annotated(items[i]);
    if (!from_star[i] || !item.is(Kind::Column) || !item.as<qe::Column>().table) return {};
    return item.as<qe::Column>().table->name;
  };
  std::vector<std::optional<std::string>> output(items.size());
  std::vector<std::optional<std::string_view>> spelled(items.size());
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < items.size(); ++i) {
    output[i] = projection_output_name(items[i], dialect);
    // A star left in place stands for names of its own.
    if (!output[i] || *output[i] == "*") continue;
    auto [at, fresh] = first.emplace(lowercase(*output[i]), i);
    if (!fresh && !qualifier(i).empty() && qualifier(i) == qualifier(at->second)) continue;
    spelled[i] = *output[i];
  }
  auto renamed = duckdb_repeated_names(spelled);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!renamed[i]) continue;
    if (names != nullptr && i < names->size()) (*names)[i] = *renamed[i];
    rename_output_item(items[i], std::move(*renamed[i]));
  }
}

QualifyResult<void> expand_select_stars(qe::Select& select, Resolver& resolver,
                                        const UsingMap& using_map,
                                        std::optional<DialectType> dialect) {
  // Most select lists hold no star: nothing to name the sources for.
  if (std::none_of(select.expressions.begin(), select.expressions.end(),
                   [](const Expression& item) { return star_form(item).is_star; }))
    return {};
  std::vector<std::string> sources;
  bool unnamed = !star_sources(select, resolver.dialect(), sources);
  Expansion expansion{resolver, using_map, sources, {}, {}};
  bool star_met = false;
  std::vector<bool> from_star;
  // The items kept as written, by their place in the new list: moved there once every star is
  // spelled out, as a pass that gives up leaves the select list as it was.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (std::size_t i = 0; i < select.expressions.size(); ++i) {
    const Expression& item = select.expressions[i];
    StarForm star = star_form(item);
    if (!star.is_star) {
      kept.emplace_back(expansion.list.size(), i);
      expansion.list.emplace_back();
      from_star.push_back(false);
      continue;
    }
    star_met = true;
    if (star.table != nullptr) {
      if (!contains(sources, star.table->name)) {
        if (!spreads_struct_column(star.table->name, sources, resolver))
          return base::err(QualifyColumnsError::unknown_table(star.table->name));
        expansion.list.push_back(qualified_struct_star(item, resolver));
        from_star.push_back(false);
        continue;
      }
      if (!expansion.expand(star.table->name, star.modifiers)) return {};
    } else {
      if (unnamed || sources.empty()) return {};
      for (const auto& source : sources)
        if (!expansion.expand(source, star.modifiers)) return {};
    }
    from_star.resize(expansion.list.size(), true);
  }
  if (!star_met) return {};
  for (auto [at, i] : kept) expansion.list[at] = std::move(select.expressions[i]);
  name_repeated_star_columns(select, expansion.list, from_star, nullptr,
                             dialect ? dialect : resolver.dialect());
  select.expressions = std::move(expansion.list);
  return {};
}

}  // namespace quilm_sql::analysis
