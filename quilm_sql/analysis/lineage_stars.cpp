// Star expansion over CTEs: each CTE's output names are learnt from its own select list (or its
// column list) in WITH order, so the stars of later CTEs and of the main query can be spelled out.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>

#include "quilm_sql/analysis/columns_chooser.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_adapter.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_shapes.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/lineage_trace.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/resolver.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;

namespace {

// The output names of the CTEs in scope, by key; beside them, each CTE's query, where a star
// over a struct column of it finds the struct's fields.
struct CteColumns : std::map<std::string, std::vector<std::string>> {
  std::map<std::string, const qe::Cte*> bodies;
  // The statement reads Snowflake's positional columns somewhere, to be spelled out as well.
  bool positional_columns = false;
  // Some expression of the statement may hold a query (a scalar subquery, IN's, EXISTS's, ...),
  // whose stars are spelled out as well. False only where every query is known to stand in the
  // statement's structure (structural_queries).
  bool expression_queries = true;
};
using Pairs = std::vector<std::pair<std::string, std::string>>;

using analysis::projection_output_name;
using analysis::skip_annotated;

// The key the n-th derived table without an alias of a SELECT is known by among its FROM
// items: the empty name for the first, and for the others names no query can write.
std::string unaliased_key(std::size_t n) {
  return n == 0 ? std::string() : "\x1f" + std::to_string(n);
}

std::vector<std::string> identifier_names(const std::vector<qe::Identifier>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const qe::Identifier& id : ids) out.push_back(id.name);
  return out;
}

// The columns of the relation a PIVOT or UNPIVOT reads: a CTE in scope, a table of the schema,
// or a derived table whose stars are already spelled out.
std::optional<std::vector<std::string>> pivot_input_columns(const Expression& raw,
                                                            const CteColumns& ctes,
                                                            const analysis::Schema* schema,
                                                            DialectType dialect) {
  const Expression& input = skip_parens(raw);
  // An operator over another reads the columns that one gives.
  if (input.is(Kind::Pivot) || input.is(Kind::Unpivot)) {
    auto in = pivot_input_columns(input.is(Kind::Pivot) ? input.as<qe::Pivot>().this_
                                                        : input.as<qe::Unpivot>().this_,
                                  ctes, schema, dialect);
    if (!in) return std::nullopt;
    auto out = analysis::pivoted_columns(input, std::move(*in), dialect, dialect);
    if (out.empty()) return std::nullopt;
    return out;
  }
  if (input.is(Kind::Table)) {
    const auto& t = input.as<qe::TableRef>();
    if (!t.schema && !t.catalog) {
      std::string key = t.name.quoted ? t.name.name : lower_text(t.name.name);
      if (auto it = ctes.find(key); it != ctes.end()) return it->second;
    }
    return schema_table_columns(schema, table_dotted_name(t));
  }
  if (!input.is(Kind::Subquery)) return std::nullopt;
  const auto& sq = input.as<qe::Subquery>();
  std::vector<std::string> names = analysis::get_output_column_names(sq.this_, dialect);
  if (names.empty() || std::find(names.begin(), names.end(), "*") != names.end())
    return std::nullopt;
  return renamed_by_column_list(names, identifier_names(sq.column_aliases));
}

// The columns columns_of gives a FROM item when they are a CTE's or a derived table's list as
// it stands, which a star reads in place; null for the others, which are made for the call.
const std::vector<std::string>* listed_columns_of(const SourceInfo& s, const CteColumns& ctes,
                                                  const CteColumns& derived) {
  if (s.pivoted || s.made_columns) return nullptr;
  if (!s.table) {
    auto it = derived.find(s.normalized_name);
    return it != derived.end() ? &it->second : nullptr;
  }
  if (s.schema_qualified || !s.column_list.empty()) return nullptr;
  auto it = ctes.find(s.normalized_name);
  return it != ctes.end() ? &it->second : nullptr;
}

// The columns of one FROM item. Only a table reads a CTE (when named without a schema) or a
// relation of the schema; any other item (a derived table, a call, an UNNEST) is known by its
// alias alone, and a CTE or a schema relation that bears the same name is another relation.
// `derived` holds the columns of the derived tables of the item's own SELECT, by alias.
std::optional<std::vector<std::string>> columns_of(const SourceInfo& s, const CteColumns& ctes,
                                                   const CteColumns& derived,
                                                   const analysis::Schema* schema,
                                                   DialectType dialect) {
  // A PIVOT or UNPIVOT goes by its input's name but has columns of its own: the input's it
  // leaves alone, then those it makes, named as the dialect names them.
  if (s.pivoted) {
    if (s.pivot == nullptr) return std::nullopt;
    const Expression& input = s.pivot->is(Kind::Pivot) ? s.pivot->as<qe::Pivot>().this_
                                                       : s.pivot->as<qe::Unpivot>().this_;
    auto in = pivot_input_columns(input, ctes, schema, dialect);
    if (!in) return std::nullopt;
    auto out = analysis::pivoted_columns(*s.pivot, std::move(*in), dialect, dialect);
    if (out.empty()) return std::nullopt;
    return out;
  }
  if (s.made_columns) return s.made_columns;
  if (const std::vector<std::string>* listed = listed_columns_of(s, ctes, derived)) return *listed;
  if (!s.table) return std::nullopt;
  std::optional<std::vector<std::string>> own;
  if (!s.schema_qualified)
    if (auto it = ctes.find(s.normalized_name); it != ctes.end()) own = it->second;
  if (!own) own = schema_table_columns(schema, s.qualified_name);
  if (s.column_list.empty()) return own;
  return renamed_by_column_list(own, s.column_list);
}

// The FROM item a star's qualifier names: the one of that alias (or of that name, when it has
// none); only when no item is known by it, a table of that own name under an alias.
const SourceInfo* qualified_source(const qe::Identifier& qualifier,
                                   const std::vector<SourceInfo>& sources) {
  std::string key = qualifier.quoted ? qualifier.name : lower_text(qualifier.name);
  for (const SourceInfo& s : sources)
    if (s.name == qualifier.name || lower_text(s.name) == key) return &s;
  for (const SourceInfo& s : sources)
    if (s.table && s.normalized_name == key) return &s;
  return nullptr;
}

// Appends the columns of `s`, each beside its name, to `pairs`; false when they are unknown.
bool append_source_columns(const SourceInfo& s, const CteColumns& ctes, const CteColumns& derived,
                           const analysis::Schema* schema, DialectType dialect, Pairs& pairs) {
  if (const std::vector<std::string>* listed = listed_columns_of(s, ctes, derived)) {
    if (pairs.empty()) pairs.reserve(listed->size());
    for (const std::string& c : *listed) pairs.emplace_back(s.name, c);
    return true;
  }
  auto cols = columns_of(s, ctes, derived, schema, dialect);
  if (!cols) return false;
  if (pairs.empty()) pairs.reserve(cols->size());
  for (std::string& c : *cols) pairs.emplace_back(s.name, std::move(c));
  return true;
}

std::optional<Pairs> star_source_columns(const std::optional<qe::Identifier>& qualifier,
                                         const std::vector<SourceInfo>& sources,
                                         const CteColumns& ctes, const CteColumns& derived,
                                         const analysis::Schema* schema, DialectType dialect) {
  Pairs pairs;
  if (qualifier) {
    const SourceInfo* s = qualified_source(*qualifier, sources);
    if (s == nullptr) return std::nullopt;
    if (!append_source_columns(*s, ctes, derived, schema, dialect, pairs)) return std::nullopt;
    return pairs;
  }
  if (sources.empty()) return std::nullopt;
  for (const SourceInfo& s : sources)
    if (!append_source_columns(s, ctes, derived, schema, dialect, pairs)) return std::nullopt;
  return pairs;
}

// Whether a column named in a star's EXCEPT or RENAME list is the column of `source`: named
// alone, or qualified by the source (DuckDB's `* EXCLUDE (t.a)`, `* RENAME (t.a AS b)`). A
// dotted name whose qualifier names no FROM item is the name of one column, dots and all.
bool names_column(const qe::Identifier& id, const std::vector<SourceInfo>& sources,
                  const std::string& source, const std::string& column) {
  std::size_t dot = id.quoted ? std::string::npos : id.name.rfind('.');
  if (dot != std::string::npos) {
    qe::Identifier qualifier = qe::make_identifier(id.name.substr(0, dot));
    if (const SourceInfo* named = qualified_source(qualifier, sources))
      return named->name == source && ascii_iequals(id.name.substr(dot + 1), column);
  }
  return ascii_iequals(id.name, column);
}

// Whether `* EXCEPT (...)` leaves out the column of `source`.
bool excepted(const std::vector<qe::Identifier>& except, const std::vector<SourceInfo>& sources,
              const std::string& source, const std::string& column) {
  for (const qe::Identifier& id : except)
    if (names_column(id, sources, source, column)) return true;
  return false;
}

// The name `* RENAME (a AS b)` gives the column of `source`, if it renames it.
const qe::Identifier* renamed_to(const qe::Star& star, const std::vector<SourceInfo>& sources,
                                 const std::string& source, const std::string& column) {
  if (!star.rename) return nullptr;
  for (const auto& [from, to] : *star.rename)
    if (names_column(from, sources, source, column)) return &to;
  return nullptr;
}

const qe::Alias* replacement(const qe::Star& star, const std::string& column) {
  if (!star.replace) return nullptr;
  for (const qe::Alias& a : *star.replace)
    if (lower_text(a.alias.name) == lower_text(column)) return &a;
  return nullptr;
}

// The sources each join's USING list merges, by the lower-cased column: those before the join
// that give the column, and the joined one. A bare star writes such a column once.
std::map<std::string, std::vector<std::string>> using_groups(const qe::Select& select,
                                                             const Pairs& pairs) {
  std::map<std::string, std::vector<std::string>> groups;
  auto gives = [&](const std::string& source, const std::string& key) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
      return p.first == source && lower_text(p.second) == key;
    });
  };
  auto add = [](std::vector<std::string>& group, const std::string& source) {
    if (std::find(group.begin(), group.end(), source) == group.end()) group.push_back(source);
  };
  std::vector<std::string> before;
  if (select.from)
    for (const Expression& item : select.from->expressions)
      if (auto s = source_info_of(item)) before.push_back(s->name);
  for (const qe::Join& join : select.joins) {
    if (joins_no_relation(join.kind)) continue;
    auto s = source_info_of(join.this_);
    if (!s) continue;
    auto merge = [&](const std::string& key) {
      std::vector<std::string>& group = groups[key];
      for (const std::string& b : before)
        if (gives(b, key)) add(group, b);
      add(group, s->name);
    };
    for (const qe::Identifier& id : join.using_) merge(lower_text(id.name));
    // A NATURAL join merges every name the joined source shares with those before it.
    if (join.using_.empty() && analysis::is_natural_join(join.kind))
      for (const auto& [source, column] : pairs) {
        if (source != s->name) continue;
        std::string key = lower_text(column);
        if (std::any_of(before.begin(), before.end(),
                        [&](const std::string& b) { return gives(b, key); }))
          merge(key);
      }
    before.push_back(s->name);
  }
  return groups;
}

// The query a FROM item reads and the names its column list gives them, where the fields of a
// struct column of it are found: a CTE in scope, or a derived table of `select`.
struct MadeBy {
  const Expression* query = nullptr;
  const std::vector<qe::Identifier>* renamed = nullptr;
};

std::optional<MadeBy> query_of_source(const SourceInfo& s, const qe::Select& select,
                                      const CteColumns& ctes) {
  if (s.table) {
    if (s.schema_qualified || !ctes.count(s.normalized_name)) return std::nullopt;
    auto it = ctes.bodies.find(s.normalized_name);
    if (it == ctes.bodies.end()) return std::nullopt;
    return MadeBy{&it->second->this_, &it->second->columns};
  }
  auto derived = [&](const Expression& raw) -> std::optional<MadeBy> {
    const Expression& item = skip_parens(raw);
    // A derived table without an alias goes by the empty name.
    if (s.name.empty() && is_unaliased_derived_table(raw)) {
      const Expression& query = item.is(Kind::Subquery) ? item.as<qe::Subquery>().this_ : item;
      static const std::vector<qe::Identifier> kNone;
      return MadeBy{&query, item.is(Kind::Subquery) ? &item.as<qe::Subquery>().column_aliases
                                                     : &kNone};
    }
    if (from_item_name(item) != s.name) return std::nullopt;
    if (item.is(Kind::Subquery))
      return MadeBy{&item.as<qe::Subquery>().this_, &item.as<qe::Subquery>().column_aliases};
    if (item.is(Kind::Alias) && skip_parens(item.as<qe::Alias>().this_).is(Kind::Subquery))
      return MadeBy{&skip_parens(item.as<qe::Alias>().this_).as<qe::Subquery>().this_,
                    &item.as<qe::Alias>().column_aliases};
    return std::nullopt;
  };
  if (select.from)
    for (const Expression& item : select.from->expressions)
      if (auto made = derived(item)) return made;
  for (const qe::Join& join : select.joins)
    if (auto made = derived(join.this_)) return made;
  return std::nullopt;
}

// The fields of the struct that `column` of a query holds, when its first branch builds it
// (`struct(a, b) as s`, SELECT AS STRUCT): what a star over that column spreads.
std::optional<std::vector<std::string>> struct_column_fields(const MadeBy& made,
                                                             const std::string& column,
                                                             DialectType dialect) {
  const Expression* q = made.query;
  for (;;) {
    if (q->is(Kind::Paren)) q = &q->as<qe::Paren>().this_;
    else if (q->is(Kind::Subquery)) q = &q->as<qe::Subquery>().this_;
    else if (q->is(Kind::Annotated)) q = &q->as<qe::Annotated>().this_;
    else if (q->is(Kind::Union)) q = &q->as<qe::Union>().left;
    else if (q->is(Kind::Intersect)) q = &q->as<qe::Intersect>().left;
    else if (q->is(Kind::Except)) q = &q->as<qe::Except>().left;
    else break;
  }
  if (!q->is(Kind::Select)) return std::nullopt;
  const std::vector<Expression>& items = q->as<qe::Select>().expressions;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < items.size() && !at; ++i) {
    // A column list names the items by position, which a star before them leaves unknown.
    if (is_wildcard_item(skip_annotated(items[i])) || is_struct_spread_item(items[i])) break;
    std::optional<std::string> name;
    if (!made.renamed->empty())
      name = i < made.renamed->size() ? std::optional((*made.renamed)[i].name) : std::nullopt;
    else
      name = projection_output_name(items[i], dialect);
    if (name && ascii_iequals(*name, column)) at = i;
  }
  if (!at) return std::nullopt;
  const Expression& item = skip_annotated(items[*at]);
  auto fields =
      built_struct_fields(item.is(Kind::Alias) ? item.as<qe::Alias>().this_ : item, dialect);
  if (!fields) return std::nullopt;
  std::vector<std::string> names;
  for (BuiltField& f : *fields) names.push_back(std::move(f.name));
  return names;
}

using Spelled = std::vector<std::pair<std::string, Expression>>;

// A star whose qualifier names no FROM item but a struct column of one (`s.*`, `t.s.*`) over
// a CTE or a derived table that builds it: each field, read as the column's field.
std::optional<Spelled> struct_column_star(const qe::Identifier& qualifier,
                                          const qe::Select& select,
                                          const std::vector<SourceInfo>& sources,
                                          const CteColumns& ctes, const CteColumns& derived,
                                          const analysis::Schema* schema, DialectType dialect) {
  if (qualified_source(qualifier, sources) != nullptr) return std::nullopt;
  const std::size_t dot = qualifier.name.rfind('.');
  const std::string column = dot == std::string::npos ? qualifier.name : qualifier.name.substr(dot + 1);
  std::optional<qe::Identifier> root;
  const SourceInfo* holder = nullptr;
  if (dot != std::string::npos) {
    root = qe::make_identifier(qualifier.name.substr(0, dot));
    holder = qualified_source(*root, sources);
  } else {
    for (const SourceInfo& s : sources) {
      auto cols = columns_of(s, ctes, derived, schema, dialect);
      if (!cols || std::none_of(cols->begin(), cols->end(),
                                [&](const std::string& c) { return ascii_iequals(c, column); }))
        continue;
      if (holder != nullptr) return std::nullopt;
      holder = &s;
    }
  }
  if (holder == nullptr) return std::nullopt;
  auto made = query_of_source(*holder, select, ctes);
  if (!made) return std::nullopt;
  auto fields = struct_column_fields(*made, column, dialect);
  if (!fields) return std::nullopt;
  Spelled out;
  for (std::string& f : *fields) {
    Expression read;
    if (root) {
      qe::DotAccess access;
      access.this_ = column_expression(column, root);
      access.field = qe::make_identifier(f);
      // A field of a qualified column has no name of its own in the select list.
      read = analysis::aliased(Expression::make(Kind::Dot, std::move(access)), f);
    } else {
      qe::Identifier struct_name = qualifier;
      read = column_expression(f, struct_name);
    }
    out.emplace_back(std::move(f), std::move(read));
  }
  return out;
}

// The fields a `<struct>.*` item spreads, each as an item of its own, when they are known: a
// whole row's, its FROM item's columns when all are known (one of them read through a star of
// its own is not); a struct the item builds itself, each field's value.
std::optional<Spelled> spread_fields(const Expression& item,
                                     const std::optional<std::string>& row,
                                     const std::vector<SourceInfo>& sources,
                                     const CteColumns& ctes, const CteColumns& derived,
                                     const analysis::Schema* schema, DialectType dialect) {
  Spelled out;
  if (row) {
    qe::Identifier qualifier = qe::make_identifier(*row);
    auto pairs = star_source_columns(qualifier, sources, ctes, derived, schema, dialect);
    if (!pairs || std::any_of(pairs->begin(), pairs->end(),
                              [](const auto& p) { return p.second == "*"; }))
      return std::nullopt;
    for (auto& [source, column] : *pairs) {
      Expression read = column_expression(column, qualifier);
      out.emplace_back(std::move(column), std::move(read));
    }
    return out;
  }
  const Expression& bare = skip_annotated(item);
  const Expression& spread = bare.is(Kind::Alias) ? bare.as<qe::Alias>().this_ : bare;
  const Expression& value = skip_parens(spread.as<qe::DotAccess>().this_);
  auto fields = built_struct_fields(value, dialect);
  if (!fields) return std::nullopt;
  for (BuiltField& f : *fields) {
    Expression field_value;
    if (value.is(Kind::Subquery)) {
      // One field of SELECT AS STRUCT: the same query selecting that one item.
      field_value = value;
      qe::Select& one = skip_parens(field_value.as<qe::Subquery>().this_).as<qe::Select>();
      one.kind.reset();
      one.expressions = {*f.value};
    } else {
      field_value = *f.value;
    }
    out.emplace_back(f.name, analysis::aliased(std::move(field_value), f.name));
  }
  return out;
}

// The expression places of a SELECT node but its WITH's CTE bodies, its FROM items and its
// joined tables, which are queries and relations of their own.
std::vector<Expression*> own_expression_places(Expression& select_node) {
  const qe::Select& select = select_node.as<qe::Select>();
  // Sorted by address: a SELECT has few of them and many places, each looked up once.
  std::vector<const Expression*> skipped;
  if (select.with)
    for (const qe::Cte& cte : select.with->ctes) skipped.push_back(&cte.this_);
  if (select.from)
    for (const Expression& item : select.from->expressions) skipped.push_back(&item);
  for (const qe::Join& join : select.joins) skipped.push_back(&join.this_);
  std::sort(skipped.begin(), skipped.end(), std::less<>{});
  std::vector<Expression*> places;
  walk::append_child_places(select_node, places);
  std::erase_if(places, [&skipped](Expression* place) {
    return std::binary_search(skipped.begin(), skipped.end(), place, std::less<>{});
  });
  return places;
}

// Snowflake's positional columns: `$n` reads the n-th column of the SELECT's FROM items taken
// in order, `t.$n` the n-th of the item t. Each is spelled out as the column at that position
// where the columns before it are known, else as the column `$n` of the item it falls in (a
// staged file's, or a relation's whose columns no one lists); never a literal.
std::optional<std::uint32_t> positional_index(const Expression& e) {
  if (e.is(Kind::Parameter)) {
    const auto& p = e.as<qe::Parameter>();
    if (p.style == qe::ParameterMarkerStyle::Dollar && p.index && !p.name) return *p.index;
    return std::nullopt;
  }
  if (!e.is(Kind::Column) || !e.as<qe::Column>().table) return std::nullopt;
  const qe::Identifier& name = e.as<qe::Column>().name;
  if (name.quoted || name.name.size() < 2 || name.name[0] != '$') return std::nullopt;
  std::uint32_t n = 0;
  for (std::size_t i = 1; i < name.name.size(); ++i) {
    const char c = name.name[i];
    if (c < '0' || c > '9' || n > 100000) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// The column `$n` (or `t.$n`) reads among `sources`, their columns told by `columns`.
template <class Columns>
Expression positional_column(std::uint32_t n, const std::vector<const SourceInfo*>& sources,
                             Columns&& columns) {
  const std::string written = "$" + std::to_string(n);
  auto of = [](const SourceInfo& s) {
    return s.name.empty() ? std::nullopt : std::optional(qe::make_identifier(s.name));
  };
  for (std::size_t k = 0; k < sources.size() && n > 0; ++k) {
    std::optional<std::vector<std::string>> cols = columns(*sources[k]);
    std::size_t known = 0;
    if (cols)
      while (known < cols->size() && (*cols)[known] != "*") ++known;
    if (n <= known) return column_expression((*cols)[n - 1], of(*sources[k]));
    // The rest of this item's columns are unknown: n falls among them in the last item, or when
    // it is the first of them (an item has a column at least); else no one can tell where.
    if (!cols || known < cols->size()) {
      if (k + 1 != sources.size() && n != known + 1) break;
      return column_expression("$" + std::to_string(n - known), of(*sources[k]));
    }
    n -= static_cast<std::uint32_t>(known);
  }
  // Past every column, or in an item no one can tell: a column of the FROM items, unplaced.
  return column_expression(written, std::nullopt);
}

void spell_positional_columns(Expression& select_node, const CteColumns& ctes,
                              const CteColumns& derived, const analysis::Schema* schema,
                              DialectType dialect) {
  qe::Select& select = select_node.as<qe::Select>();
  std::vector<SourceInfo> sources = collect_select_sources(select, dialect);
  // Its one derived table without an alias, known by the empty name.
  if (sources.empty() && reads_one_unaliased_derived_table(select)) sources.emplace_back();
  if (sources.empty()) return;
  auto columns = [&](const SourceInfo& s) { return columns_of(s, ctes, derived, schema, dialect); };
  auto spelled = [&](const Expression& e, std::uint32_t n) {
    std::vector<const SourceInfo*> over;
    if (e.is(Kind::Parameter)) {
      for (const SourceInfo& s : sources) over.push_back(&s);
    } else if (const SourceInfo* s = qualified_source(*e.as<qe::Column>().table, sources)) {
      over.push_back(s);
    } else {
      return e;
    }
    return positional_column(n, over, columns);
  };
  // An item that is a positional column alone keeps the name Snowflake gives it, `$n`.
  for (Expression& item : select.expressions)
    if (auto n = positional_index(item))
      item = analysis::aliased(spelled(item, *n), "$" + std::to_string(*n));
  // Its other reads anywhere in the SELECT but its WITH and FROM items, which read their own.
  std::vector<Expression*> stack = own_expression_places(select_node);
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (auto n = positional_index(*e)) {
      *e = spelled(*e, *n);
      continue;
    }
    // A nested query reads its own FROM items; it is spelled out where its SELECT is.
    if (e->is(Kind::Select) || e->is(Kind::Union) || e->is(Kind::Intersect) ||
        e->is(Kind::Except) || e->is(Kind::Subquery))
      continue;
    walk::append_child_places(*e, stack);
  }
}

// An item COLUMNS(...) chooses columns in: anywhere in it in DuckDB; in ClickHouse, which names
// an expression over the call otherwise, only the call alone.
bool chooses_columns(const Expression& item, DialectType dialect) {
  if (dialect == DialectType::DuckDB) return analysis::holds_columns_call(item);
  return dialect == DialectType::ClickHouse && analysis::is_columns_call(skip_annotated(item));
}

std::vector<std::string> expand_select_list(qe::Select& select, const CteColumns& ctes,
                                            const CteColumns& derived,
                                            const analysis::Schema* schema, DialectType dialect) {
  std::vector<std::string> names;
  bool any_star = false;
  for (const Expression& item : select.expressions)
    if (is_wildcard_item(skip_annotated(item)) || is_struct_spread_item(item) ||
        chooses_columns(item, dialect))
      any_star = true;
  if (!any_star) {
    for (const Expression& item : select.expressions)
      if (auto n = projection_output_name(item, dialect)) names.push_back(std::move(*n));
    return names;
  }
  // A derived table without an alias is known by a key no query can write (unaliased_key): a
  // star over it is spelled out as unqualified columns.
  std::size_t unaliased = 0;
  std::vector<SourceInfo> sources = collect_select_sources(select, dialect, [&] {
    SourceInfo s;
    s.normalized_name = unaliased_key(unaliased++);
    return s;
  });
  // BigQuery spells the fields of a STRUCT element out under a star: what an UNNEST adds there
  // depends on a type the query does not state.
  if (dialect == DialectType::BigQuery)
    for (SourceInfo& s : sources)
      if (s.unnest) s.made_columns.reset();
  const std::optional<std::string> spread_row = spread_row_source(select, sources, dialect);
  std::vector<Expression> items;
  std::vector<bool> from_star;
  auto spell = [&](Spelled spelled) {
    for (auto& [name, read] : spelled) {
      items.push_back(std::move(read));
      names.push_back(std::move(name));
    }
  };
  // The columns a star whose sources are known stands for, each read from its source, appended
  // to `out` under the names in `out_names`; a source known only in part is read through its own
  // star, once.
  auto spell_star = [&](const qe::Star* star, bool column_star,
                        const std::optional<qe::Identifier>& qualifier, Pairs& pairs,
                        const std::set<std::string>& partly_known, std::vector<Expression>& out,
                        std::vector<std::string>& out_names) {
    // Room for every pair at once, growing as push_back would: a star often spells many.
    auto make_room = [&pairs](auto& v) {
      if (v.capacity() < v.size() + pairs.size())
        v.reserve(std::max(2 * v.capacity(), v.size() + pairs.size()));
    };
    make_room(out);
    make_room(out_names);
    std::set<std::string> read_through_star;
    std::map<std::string, std::vector<std::string>> merged_by_using;
    if (!qualifier) merged_by_using = using_groups(select, pairs);
    std::set<std::string> merged;
    for (auto& [source, column] : pairs) {
      if (!partly_known.empty() && partly_known.count(source)) {
        out_names.push_back(column);
        if (read_through_star.insert(source).second)
          out.push_back(column_expression("*", qe::make_identifier(source)));
        continue;
      }
      // A USING column is one column of the join, the first of its sources' to be non-null.
      const std::vector<std::string>* group = nullptr;
      if (!merged_by_using.empty()) {
        auto g = merged_by_using.find(lower_text(column));
        if (g != merged_by_using.end() && g->second.size() > 1 &&
            std::find(g->second.begin(), g->second.end(), source) != g->second.end())
          group = &g->second;
      }
      // The sources the column is read from: those of its USING group, else its own.
      const std::span<const std::string> froms =
          group ? std::span<const std::string>(*group) : std::span<const std::string>(&source, 1);
      // `* EXCEPT (c)` leaves c out and `* REPLACE (e AS c)` puts e in its place: spelling
      // them out as plain columns would change the query's output. A USING column is left
      // out when one of the columns it merges is.
      if (star && star->except) {
        bool left_out = false;
        for (const std::string& from : froms)
          left_out = left_out || excepted(*star->except, sources, from, column);
        if (left_out) continue;
      }
      if (group && !merged.insert(lower_text(column)).second) continue;
      // `* RENAME (c AS d)` gives the column, or its replacement, the name d.
      const qe::Identifier* rename = nullptr;
      if (star && star->rename)
        for (const std::string& from : froms)
          if (!rename) rename = renamed_to(*star, sources, from, column);
      if (const qe::Alias* r = star ? replacement(*star, column) : nullptr) {
        qe::Alias replaced = *r;
        if (rename) replaced.alias = *rename;
        out.push_back(Expression::make(Kind::Alias, std::move(replaced)));
        out_names.push_back(rename ? rename->name : std::move(column));
        continue;
      }
      Expression read;
      if (group)
        read = analysis::aliased(analysis::coalesce_of(*group, column), column);
      else if (column_star)
        read = column_expression(column, qualifier);
      else if (source.empty())
        read = column_expression(column, std::nullopt);
      else {
        // Qualified by the source's plain name, made in its place: an identifier copied from one
        // made for the source would copy each of its fields for every column.
        read = Expression(Kind::Column);
        qe::Column& c = read.as<qe::Column>();
        c.name.name.assign(column);
        c.table.emplace().name.assign(source);
      }
      if (rename) {
        if (read.is(Kind::Alias)) read.as<qe::Alias>().alias = *rename;
        else read = analysis::aliased(std::move(read), rename->name);
        column = rename->name;
      }
      out.push_back(std::move(read));
      out_names.push_back(std::move(column));
    }
  };
  // DuckDB's COLUMNS(...) in an item: one item per column it chooses, each with the call read
  // as that column. The item that is the call alone is the column itself (a star's column, under
  // its RENAME); an expression over the call is named after the column. Every call of one item
  // must choose alike, as DuckDB requires; none when the choice cannot be told here.
  auto spell_columns = [&](const Expression& item) -> std::optional<Spelled> {
    const Expression& bare = skip_annotated(item);
    if (bare.is(Kind::Alias)) return std::nullopt;
    std::vector<const Expression*> calls;
    std::vector<const Expression*> stack{&bare};
    while (!stack.empty()) {
      const Expression* e = stack.back();
      stack.pop_back();
      // An unpacking `*COLUMNS(...)` stands for several arguments, no single column.
      if (e->is(Kind::Columns)) return std::nullopt;
      if (analysis::is_columns_call(*e)) {
        if (!calls.empty() && !(*e == *calls.front())) return std::nullopt;
        calls.push_back(e);
        continue;
      }
      if (e->is(Kind::Select) || e->is(Kind::Union) || e->is(Kind::Intersect) ||
          e->is(Kind::Except) || e->is(Kind::Subquery))
        continue;
      walk::append_children(*e, stack);
    }
    if (calls.empty()) return std::nullopt;
    const Expression& chooser = calls.front()->as<qe::Function>().args.front();
    const Expression* over = analysis::chooser_star(chooser);
    const Expression plain = Expression::make(Kind::Star, qe::Star{});
    const Expression& star_node = over ? *over : plain;
    const bool column_star = star_node.is(Kind::Column);
    std::optional<qe::Identifier> qualifier = column_star
                                                  ? std_opt(star_node.as<qe::Column>().table)
                                                  : std_opt(star_node.as<qe::Star>().table);
    auto pairs = star_source_columns(qualifier, sources, ctes, derived, schema, dialect);
    if (!pairs || std::any_of(pairs->begin(), pairs->end(),
                              [](const auto& p) { return p.second == "*"; }))
      return std::nullopt;
    const qe::Star* star = column_star ? nullptr : &star_node.as<qe::Star>();
    const bool whole = &bare == calls.front();
    if (!whole && dialect != DialectType::DuckDB) return std::nullopt;
    // Inside an expression a replaced or renamed column is named by DuckDB's printing of it.
    if (!whole && star && (star->replace || star->rename)) return std::nullopt;
    std::vector<Expression> reads;
    std::vector<std::string> read_names;
    spell_star(star, column_star, qualifier, *pairs, {}, reads, read_names);
    std::vector<bool> keep(reads.size(), true);
    if (&skip_parens(chooser) != over) {
      auto chosen = analysis::chosen_names(chooser, read_names);
      if (!chosen) return std::nullopt;
      keep = std::move(*chosen);
    }
    Spelled out;
    for (std::size_t k = 0; k < reads.size(); ++k) {
      if (!keep[k]) continue;
      if (whole) {
        out.emplace_back(read_names[k], reads[k]);
        continue;
      }
      // A USING column's merged value, without the name the star gives it.
      const Expression& value =
          reads[k].is(Kind::Alias) ? reads[k].as<qe::Alias>().this_ : reads[k];
      Expression copy = bare;
      std::vector<Expression*> places{&copy};
      while (!places.empty()) {
        Expression* e = places.back();
        places.pop_back();
        if (analysis::is_columns_call(*e)) {
          *e = value;
          continue;
        }
        if (e->is(Kind::Select) || e->is(Kind::Union) || e->is(Kind::Intersect) ||
            e->is(Kind::Except) || e->is(Kind::Subquery))
          continue;
        walk::append_child_places(*e, places);
      }
      out.emplace_back(read_names[k], analysis::aliased(std::move(copy), read_names[k]));
    }
    // DuckDB refuses a COLUMNS(...) that chooses nothing.
    if (out.empty()) return std::nullopt;
    return out;
  };
  for (Expression& item : select.expressions) {
    from_star.resize(items.size(), true);
    // A struct's fields spread: spelled out where they are known, else a star of the query.
    if (is_struct_spread_item(item)) {
      if (auto spelled =
              spread_fields(item, spread_row, sources, ctes, derived, schema, dialect)) {
        spell(std::move(*spelled));
        continue;
      }
      items.push_back(std::move(item));
      names.emplace_back("*");
      continue;
    }
    // A comment beside a star leaves it wrapped; the star is spelled out all the same.
    const Expression& bare = skip_annotated(item);
    bool column_star = bare.is(Kind::Column) && bare.as<qe::Column>().name.name == "*";
    if (column_star || bare.is(Kind::Star)) {
      std::optional<qe::Identifier> qualifier =
          column_star ? std_opt(bare.as<qe::Column>().table) : std_opt(bare.as<qe::Star>().table);
      auto pairs = star_source_columns(qualifier, sources, ctes, derived, schema, dialect);
      const bool plain = column_star || (!bare.as<qe::Star>().except &&
                                         !bare.as<qe::Star>().replace &&
                                         !bare.as<qe::Star>().rename);
      if (!pairs && qualifier && plain)
        if (auto fields = struct_column_star(*qualifier, select, sources, ctes, derived, schema,
                                             dialect)) {
          spell(std::move(*fields));
          continue;
        }
      if (!pairs) {
        items.push_back(std::move(item));
        names.emplace_back("*");
        continue;
      }
      const qe::Star* star = column_star ? nullptr : &bare.as<qe::Star>();
      // A source whose columns are known only in part (a star of its own that stayed) is read
      // through its own star, once: `j.*` already stands for its named columns too, so writing
      // them out beside it would repeat them, and a second expansion would repeat them again.
      // A star over that one source stays as written (EXCEPT and REPLACE cannot be carried over
      // to another star either); its names are still recorded for the queries that read it.
      std::set<std::string> partly_known;
      bool one_source = true;
      for (const auto& [source, column] : *pairs) {
        one_source = one_source && source == pairs->front().first;
        if (column == "*") partly_known.insert(source);
      }
      const bool modified = star && (star->except || star->replace || star->rename);
      if (!partly_known.empty() && (qualifier || one_source || modified)) {
        items.push_back(std::move(item));
        if (modified)
          names.emplace_back("*");
        else
          for (auto& [source, column] : *pairs) names.push_back(std::move(column));
        continue;
      }
      spell_star(star, column_star, qualifier, *pairs, partly_known, items, names);
      continue;
    }
    if (chooses_columns(bare, dialect))
      if (auto spelled = spell_columns(item)) {
        spell(std::move(*spelled));
        continue;
      }
    // A COLUMNS(...) selector left as written: its columns are read through it, like a star's.
    if (analysis::is_columns_selector(bare)) names.emplace_back("*");
    else if (auto n = projection_output_name(item, dialect)) names.push_back(std::move(*n));
    from_star.resize(items.size(), true);
    items.push_back(std::move(item));
    from_star.push_back(false);
  }
  from_star.resize(items.size(), true);
  if (names.size() == items.size())
    analysis::name_repeated_star_columns(select, items, from_star, &names, dialect);
  select.expressions = std::move(items);
  return names;
}

// Calls `visit` on each SELECT of a query, through subqueries, parentheses and set operations, left
// branch first; stops at the first SELECT for which it returns true and says whether it did.
template <class E, class F>
bool visit_select_branches(E& query, F&& visit) {
  std::vector<E*> stack{&query};
  while (!stack.empty()) {
    E* t = stack.back();
    switch (t->kind()) {
      case Kind::Subquery:
        stack.back() = &t->template as<qe::Subquery>().this_;
        break;
      case Kind::Paren:
        stack.back() = &t->template as<qe::Paren>().this_;
        break;
      case Kind::Annotated:
        stack.back() = &t->template as<qe::Annotated>().this_;
        break;
      case Kind::Union:
        stack.back() = &t->template as<qe::Union>().right;
        stack.push_back(&t->template as<qe::Union>().left);
        break;
      case Kind::Intersect:
        stack.back() = &t->template as<qe::Intersect>().right;
        stack.push_back(&t->template as<qe::Intersect>().left);
        break;
      case Kind::Except:
        stack.back() = &t->template as<qe::Except>().right;
        stack.push_back(&t->template as<qe::Except>().left);
        break;
      case Kind::Select:
        stack.pop_back();
        if (visit(t->template as<qe::Select>())) return true;
        break;
      default:
        stack.pop_back();
    }
  }
  return false;
}

std::optional<std::vector<std::string>> expand_query(Expression& query, const CteColumns& visible,
                                                     const analysis::Schema* schema,
                                                     DialectType dialect);
bool references_itself(const Expression& body, const std::string& key);

// The two branches of a set operation; nulls for anything else.
std::pair<Expression*, Expression*> set_branches(Expression& e) {
  switch (e.kind()) {
    case Kind::Union: return {&e.as<qe::Union>().left, &e.as<qe::Union>().right};
    case Kind::Intersect: return {&e.as<qe::Intersect>().left, &e.as<qe::Intersect>().right};
    case Kind::Except: return {&e.as<qe::Except>().left, &e.as<qe::Except>().right};
    default: return {nullptr, nullptr};
  }
}

// How many queries stand where expand_query reaches them through the statement's structure,
// the statement's own among them: the body of each CTE, the branches of a set operation, and
// the FROM items and joined relations that are queries, each through the parentheses, Subquery
// nodes and comments around it (a Subquery counted as a query). A query anywhere else (in a
// SELECT's expressions, under an alias, a LATERAL or a PIVOT of a FROM item) is not counted:
// when the count is every query the statement holds, none stands in an expression.
std::size_t structural_queries(Expression& query) {
  std::size_t count = 0;
  std::vector<Expression*> pending{&query};
  while (!pending.empty()) {
    Expression* q = pending.back();
    pending.pop_back();
    while (q->is(Kind::Paren) || q->is(Kind::Subquery) || q->is(Kind::Annotated)) {
      if (q->is(Kind::Subquery)) ++count;
      q = q->is(Kind::Paren)      ? &q->as<qe::Paren>().this_
          : q->is(Kind::Subquery) ? &q->as<qe::Subquery>().this_
                                  : &q->as<qe::Annotated>().this_;
    }
    switch (q->kind()) {
      case Kind::Union:
      case Kind::Intersect:
      case Kind::Except: {
        ++count;
        auto [left, right] = set_branches(*q);
        pending.push_back(left);
        pending.push_back(right);
        break;
      }
      case Kind::Select: {
        ++count;
        qe::Select& select = q->as<qe::Select>();
        if (select.from)
          for (Expression& item : select.from->expressions) pending.push_back(&item);
        for (qe::Join& join : select.joins) pending.push_back(&join.this_);
        break;
      }
      default:
        continue;
    }
    if (qe::Opt<qe::With>* with = analysis::query_with(*q); with != nullptr && *with)
      for (qe::Cte& cte : (*with)->ctes) pending.push_back(&cte.this_);
  }
  return count;
}

// What a derived table in FROM or JOIN makes known, its own stars spelled out first: under its
// alias, its column list when it has one, else what its query projects; nothing (no columns)
// when that cannot be told.
using DerivedColumns = std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>>;

void learn_derived_table(Expression& item, const CteColumns& visible, const analysis::Schema* schema,
                         DialectType dialect, DerivedColumns& known, std::size_t& unaliased) {
  Expression* e = &item;
  while (e->is(Kind::Paren)) e = &e->as<qe::Paren>().this_;
  // A PIVOT or UNPIVOT over a derived table: the derived table's stars are spelled out so its
  // columns, and so the operator's, are known.
  if (e->is(Kind::Pivot) || e->is(Kind::Unpivot)) {
    Expression* input = e->is(Kind::Pivot) ? &e->as<qe::Pivot>().this_ : &e->as<qe::Unpivot>().this_;
    while (input->is(Kind::Paren)) input = &input->as<qe::Paren>().this_;
    if (input->is(Kind::Subquery)) expand_query(input->as<qe::Subquery>().this_, visible, schema, dialect);
    return;
  }
  // Known in part when a star stayed beside names of its own: like a CTE's, those names are
  // kept with the "*" for the queries that read it, whose stars over it stay.
  auto told = [](const std::optional<std::vector<std::string>>& names) {
    return names && std::any_of(names->begin(), names->end(),
                                [](const std::string& n) { return n != "*"; });
  };
  // A derived table without an alias goes by a key no CTE has, counted in FROM order.
  auto learn_unaliased = [&](std::optional<std::vector<std::string>> names) {
    std::string key = unaliased_key(unaliased++);
    if (told(names)) known.emplace_back(std::move(key), std::move(*names));
  };
  if (!e->is(Kind::Subquery)) {
    if (e != &item && (e->is(Kind::Select) || e->is(Kind::Union) || e->is(Kind::Intersect) ||
                       e->is(Kind::Except)))
      learn_unaliased(expand_query(*e, visible, schema, dialect));
    return;
  }
  auto& sq = e->as<qe::Subquery>();
  auto names = expand_query(sq.this_, visible, schema, dialect);
  if (!sq.alias) {
    learn_unaliased(std::move(names));
    return;
  }
  std::string key = sq.alias->quoted ? sq.alias->name : lower_text(sq.alias->name);
  if (!sq.column_aliases.empty()) {
    known.emplace_back(std::move(key),
                       renamed_by_column_list(names, identifier_names(sq.column_aliases)));
  } else if (told(names)) {
    known.emplace_back(std::move(key), std::move(*names));
  } else {
    // A star over it stays, even where a CTE of the same name is visible.
    known.emplace_back(std::move(key), std::nullopt);
  }
}

// The queries inside the expressions of a SELECT (scalar subqueries, IN and EXISTS, ...) see
// the CTEs in scope where the SELECT stands; their stars are spelled out like any other's. The
// SELECT's own WITH, FROM items and joined tables are the caller's.
void expand_expression_subqueries(Expression& select_node, const CteColumns& visible,
                                  const analysis::Schema* schema, DialectType dialect) {
  std::vector<Expression*> stack = own_expression_places(select_node);
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    switch (e->kind()) {
      case Kind::Subquery:
      case Kind::Select:
      case Kind::Union:
      case Kind::Intersect:
      case Kind::Except:
        expand_query(*e, visible, schema, dialect);
        break;
      default:
        walk::append_child_places(*e, stack);
    }
  }
}

// Spells out the stars of every SELECT of a query whose sources' columns are known: a CTE in
// scope, a derived table (after its own stars), a table of the schema. Each WITH brings its
// CTEs into scope for the queries below it, nested WITHs included, in WITH order. Returns the
// query's output names (its first branch's for a set operation; "*" for a star left in place).
std::optional<std::vector<std::string>> expand_query(Expression& query, const CteColumns& visible,
                                                     const analysis::Schema* schema,
                                                     DialectType dialect) {
  // A comment before a set operator is kept on the branch it follows, as an Annotated wrapper.
  Expression* q = &query;
  while (q->is(Kind::Paren) || q->is(Kind::Subquery) || q->is(Kind::Annotated))
    q = q->is(Kind::Paren)      ? &q->as<qe::Paren>().this_
        : q->is(Kind::Subquery) ? &q->as<qe::Subquery>().this_
                                : &q->as<qe::Annotated>().this_;
  qe::Opt<qe::With>* with = analysis::query_with(*q);
  CteColumns scope_storage;
  const CteColumns* scope = &visible;
  if (with != nullptr && *with) {
    scope_storage = visible;
    scope = &scope_storage;
    for (qe::Cte& cte : (*with)->ctes) {
      std::string key = cte.alias.quoted ? cte.alias.name : lower_text(cte.alias.name);
      std::optional<std::vector<std::string>> explicit_names;
      if (!cte.columns.empty()) explicit_names = identifier_names(cte.columns);
      if ((*with)->recursive && references_itself(cte.this_, key)) {
        // Its output is named by its anchor, the first branch, which reads no row of its own:
        // expanded with the CTE itself unknown, the body gives the anchor's names.
        scope_storage.erase(key);
        scope_storage.bodies.erase(key);
        auto anchor = expand_query(cte.this_, scope_storage, schema, dialect);
        if (explicit_names)
          scope_storage[key] = renamed_by_column_list(anchor, std::move(*explicit_names));
        else if (anchor && std::find(anchor->begin(), anchor->end(), "*") == anchor->end())
          scope_storage[key] = std::move(*anchor);
        continue;
      }
      auto names = expand_query(cte.this_, scope_storage, schema, dialect);
      scope_storage.bodies[key] = &cte;
      if (explicit_names)
        scope_storage[key] = renamed_by_column_list(names, std::move(*explicit_names));
      else if (names)
        scope_storage[key] = std::move(*names);
      else
        scope_storage.erase(key);
    }
  }
  switch (q->kind()) {
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except: {
      auto [left, right] = set_branches(*q);
      // A long chain of branches nests on the left: walked as a loop, not a recursion per link.
      std::vector<Expression*> rights{right};
      for (;;) {
        Expression* l = left;
        while (l->is(Kind::Paren) || l->is(Kind::Annotated))
          l = l->is(Kind::Paren) ? &l->as<qe::Paren>().this_ : &l->as<qe::Annotated>().this_;
        qe::Opt<qe::With>* own = analysis::query_with(*l);
        if (own != nullptr && *own) break;
        auto [ll, lr] = set_branches(*l);
        if (ll == nullptr) break;
        rights.push_back(lr);
        left = ll;
      }
      auto names = expand_query(*left, *scope, schema, dialect);
      for (auto it = rights.rbegin(); it != rights.rend(); ++it)
        expand_query(**it, *scope, schema, dialect);
      // Its branches spelled out, a set operation BY NAME may now be paired by position, its
      // links innermost first.
      std::vector<Expression*> links;
      for (Expression* at = q; set_branches(*at).first != nullptr;) {
        links.push_back(at);
        at = set_branches(*at).first;
        while (at->is(Kind::Paren) || at->is(Kind::Annotated))
          at = at->is(Kind::Paren) ? &at->as<qe::Paren>().this_ : &at->as<qe::Annotated>().this_;
      }
      bool paired = false;
      for (auto it = links.rbegin(); it != links.rend(); ++it)
        paired = analysis::pair_set_operation_by_name(**it, dialect) || paired;
      if (paired) return known_output_names(*q, dialect);
      return names;
    }
    case Kind::Select: {
      if (scope->expression_queries) expand_expression_subqueries(*q, *scope, schema, dialect);
      qe::Select& select = q->as<qe::Select>();
      DerivedColumns derived;
      std::size_t unaliased = 0;
      if (select.from)
        for (Expression& item : select.from->expressions)
          learn_derived_table(item, *scope, schema, dialect, derived, unaliased);
      // A filtering join's derived table is no FROM item a star reads: it takes no key.
      std::size_t not_read = 0;
      for (qe::Join& join : select.joins)
        learn_derived_table(join.this_, *scope, schema, dialect, derived,
                            joins_no_relation(join.kind) ? not_read : unaliased);
      CteColumns known;
      for (auto& [key, names] : derived)
        if (names) known[key] = std::move(*names);
      if (scope->positional_columns) spell_positional_columns(*q, *scope, known, schema, dialect);
      return expand_select_list(select, *scope, known, schema, dialect);
    }
    // A VALUES list's columns are named by the dialect, unless a column list around it names them.
    case Kind::Values:
      return analysis::values_output_names(q->as<qe::Values>(), {}, dialect);
    default:
      return std::nullopt;
  }
}

bool references_itself(const Expression& body, const std::string& key) {
  return visit_select_branches(body, [&](const qe::Select& select) {
    for (const SourceInfo& s : collect_select_sources(select))
      if (s.normalized_name == key) return true;
    return false;
  });
}

// A star over a struct (`array_agg(e ...)[offset(0)].*`, `s.*` of a struct column s) in the
// select list: spelled out like the stars over CTEs, with or without a WITH around it.
bool spreads_struct(const qe::Select& select) {
  bool qualified_star = false;
  for (const Expression& raw : select.expressions) {
    if (is_struct_spread_item(raw)) return true;
    const Expression& item = skip_annotated(raw);
    qualified_star = qualified_star || (item.is(Kind::Star) && item.as<qe::Star>().table);
  }
  if (!qualified_star) return false;
  const std::vector<SourceInfo> sources = collect_select_sources(select);
  for (const Expression& raw : select.expressions) {
    const Expression& item = skip_annotated(raw);
    if (item.is(Kind::Star) && item.as<qe::Star>().table &&
        qualified_source(*item.as<qe::Star>().table, sources) == nullptr)
      return true;
  }
  return false;
}

// The kinds opens_with and spells_out read.
bool is_query_kind(Kind kind) {
  return kind == Kind::Select || kind == Kind::Union || kind == Kind::Intersect ||
         kind == Kind::Except;
}

// Whether the query `e` has a WITH or a star over a struct.
bool opens_with(const Expression& e) {
  switch (e.kind()) {
    case Kind::Select:
      return e.as<qe::Select>().with || spreads_struct(e.as<qe::Select>());
    case Kind::Union:
      return e.as<qe::Union>().with.has_value();
    case Kind::Intersect:
      return e.as<qe::Intersect>().with.has_value();
    case Kind::Except:
      return e.as<qe::Except>().with.has_value();
    default:
      return false;
  }
}

// Whether some query of the statement, at the top or nested anywhere in it, has a WITH or a
// star over a struct.
bool has_with_anywhere(const Expression& statement) {
  walk::DfsIter it(statement);
  while (const Expression* e = it.next())
    if (opens_with(*e)) return true;
  return false;
}

// Whether `e` is a select list holding an item expand_select_list spells out (a star, a struct's
// spread, a choice of COLUMNS), or a set operation pairing its branches by name (BY NAME,
// CORRESPONDING).
bool spells_out(const Expression& e, DialectType dialect) {
  switch (e.kind()) {
    case Kind::Select:
      for (const Expression& item : e.as<qe::Select>().expressions)
        if (is_wildcard_item(skip_annotated(item)) || is_struct_spread_item(item) ||
            chooses_columns(item, dialect))
          return true;
      return false;
    case Kind::Union:
      return e.as<qe::Union>().by_name || e.as<qe::Union>().corresponding;
    case Kind::Intersect:
      return e.as<qe::Intersect>().by_name || e.as<qe::Intersect>().corresponding;
    case Kind::Except:
      return e.as<qe::Except>().by_name || e.as<qe::Except>().corresponding;
    default:
      return false;
  }
}

// Whether expanding the statement's stars could change it: some node of it spells_out. Without
// one, expand_query would walk the whole statement and change nothing.
bool has_anything_to_spell(const Expression& statement, DialectType dialect) {
  walk::DfsIter it(statement);
  while (const Expression* e = it.next())
    if (spells_out(*e, dialect)) return true;
  return false;
}

Expression* query_of(Expression& statement) {
  Expression* s = &statement;
  while (s->is(Kind::Prepare)) s = &s->as<qe::PrepareStatement>().statement;
  while (s->is(Kind::Paren) || s->is(Kind::Subquery))
    s = s->is(Kind::Paren) ? &s->as<qe::Paren>().this_ : &s->as<qe::Subquery>().this_;
  return s;
}

}  // namespace

bool is_positional_column(const Expression& e, DialectType dialect) {
  return dialect == DialectType::Snowflake && positional_index(e).has_value();
}

void expand_cte_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect) {
  expand_cte_stars(statement, schema, dialect, false);
}

void expand_cte_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect,
                      bool positional_columns, bool may_spell) {
  Expression* s = query_of(statement);
  if (analysis::query_with(*s) == nullptr) return;
  CteColumns top;
  top.positional_columns = positional_columns && dialect == DialectType::Snowflake;
  const bool spell = top.positional_columns || may_spell;
  // Nothing to spell, and no array a star could count to read either: the walks below would
  // change nothing.
  if (!spell && analysis::navigation_record(dialect) == nullptr) return;
  if (!top.positional_columns && !has_with_anywhere(*s)) return;
  // A navigated array (`b.tags AS t AT i`) is no item a star can count until it is read as the
  // UNNEST it stands for.
  read_navigated_arrays(*s, dialect);
  if (!top.positional_columns && (!spell || !has_anything_to_spell(*s, dialect))) return;
  expand_query(*s, top, schema, dialect);
}

analysis::QueryHolders expand_cte_stars_holding(Expression& statement,
                                                const analysis::Schema* schema,
                                                DialectType dialect, bool positional_columns,
                                                bool may_spell, bool may_hold_query,
                                                bool may_navigate) {
  auto holders_of = [&] {
    return may_hold_query ? analysis::QueryHolders(statement) : analysis::QueryHolders();
  };
  Expression* s = query_of(statement);
  const bool positional = positional_columns && dialect == DialectType::Snowflake;
  // Where no FROM item can navigate an array, reading them is a walk that changes nothing.
  const bool navigation = may_navigate && analysis::navigation_record(dialect) != nullptr;
  if (analysis::query_with(*s) == nullptr || (!positional && !may_spell && !navigation))
    return holders_of();
  if (positional || navigation) {
    // Arrays read before the stars are looked for, or positions spelled out whatever the stars:
    // the walks of expand_cte_stars, then one of the statement as they leave it.
    expand_cte_stars(statement, schema, dialect, positional_columns, may_spell);
    return holders_of();
  }
  // The walk that looks for a WITH and for something to spell finds the holders as well (the
  // nodes above `s` are wrappers, which are neither); the statement stays as that walk found it
  // unless there is something to spell.
  bool with = false;
  bool to_spell = false;
  auto note = [&](const Expression& e) {
    if (!is_query_kind(e.kind())) return;
    with = with || opens_with(e);
    to_spell = to_spell || spells_out(e, dialect);
  };
  analysis::QueryHolders holders(statement, note);
  if (!with || !to_spell) return holders;
  CteColumns top;
  expand_query(*s, top, schema, dialect);
  return holders_of();
}

void expand_stars(Expression& statement, const analysis::Schema* schema, DialectType dialect) {
  (void)expand_stars_naming(statement, schema, dialect);
}

std::vector<std::string> expand_stars_naming(Expression& statement, const analysis::Schema* schema,
                                             DialectType dialect) {
  // A star over a query passes its columns under the names ClickHouse gives them.
  if (dialect == DialectType::ClickHouse) analysis::read_clickhouse_dotted_names(statement);
  Expression* s = query_of(statement);
  if (analysis::query_with(*s) == nullptr) return {};
  // The arrays it reads are items of no query.
  const std::size_t queries = read_joins_and_navigated_arrays(*s, dialect);
  CteColumns top;
  // Most statements hold their queries in their structure alone: then no SELECT's expressions
  // are walked for one, and a star spells out none.
  top.expression_queries = structural_queries(*s) != queries;
  auto names = expand_query(*s, top, schema, dialect);
  return names ? std::move(*names) : std::vector<std::string>{};
}

}  // namespace quilm_sql::lineage
