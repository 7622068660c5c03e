/*
 * Works out which columns the sources of a scope yield and, from that, which source an unqualified
 * column name belongs to. Column lists are computed on first request and stored in records_ by
 * source position, with their folded spellings beside them, and the name index is built over those
 * records. An empty list means the columns are not known, and a list holding "*" counts as
 * incomplete. Names are matched in folded form, so methods that take a `folded` argument expect
 * the caller to have folded it.
 */
#include "quilm_sql/analysis/resolver.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using Names = std::vector<std::string>;

namespace {

bool is_set_operation(const Expression& e) {
  return e.is(Kind::Union) || e.is(Kind::Intersect) || e.is(Kind::Except);
}

// The argument must be a set operation: what is neither Union nor Intersect is read as Except
// without a check.
const Expression& left_branch(const Expression& e) {
  if (e.is(Kind::Union)) return e.as<qe::Union>().left;
  if (e.is(Kind::Intersect)) return e.as<qe::Intersect>().left;
  return e.as<qe::Except>().left;
}

// An item for which no name can be derived is left out, so the result can be shorter than the
// select list and its indexes need not match the select list's.
Names select_list_names(const qe::Select& select, std::optional<dialects::DialectType> dialect) {
  Names names;
  names.reserve(select.expressions.size());
  for (const auto& item : select.expressions)
    if (auto name = resolver_projection_name(item, dialect)) names.push_back(std::move(*name));
  return names;
}

// Renames by position up to the shorter of the two lists: {a, b, c} with aliases {x, y} becomes
// {x, y, c}. Surplus aliases are ignored, so an empty (unknown) list stays empty.
void relabel(Names& names, const std::vector<qe::Identifier>& aliases) {
  for (std::size_t i = 0; i < names.size() && i < aliases.size(); ++i)
    names[i] = aliases[i].name;
}

Names identifier_names(const std::vector<qe::Identifier>& ids) {
  Names names;
  names.reserve(ids.size());
  for (const auto& id : ids) names.push_back(id.name);
  return names;
}

// Column aliases win over the alias itself: `UNNEST(x) AS t(a, b)` gives {a, b}, while `UNNEST(x)
// AS e` gives {e}.
Names alias_over_unnest(const qe::Alias& alias) {
  if (!alias.column_aliases.empty()) return identifier_names(alias.column_aliases);
  return {alias.alias.name};
}

// The element comes before the offset. With neither alias the list is empty, which callers take as
// unknown.
Names unnest_names(const qe::UnnestFunc& unnest) {
  Names names;
  if (unnest.alias) names.push_back(unnest.alias->name);
  if (unnest.offset_alias) names.push_back(unnest.offset_alias->name);
  return names;
}

// The output names of a query: a SELECT's select list, a set operation's left branch, through
// Subquery, Paren and Alias (relabelled by its column aliases).
Names query_output_names(const Expression& query, std::optional<dialects::DialectType> dialect) {
  switch (query.kind()) {
    case Kind::Select:
      return select_list_names(query.as<qe::Select>(), dialect);
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
      return query_output_names(left_branch(query), dialect);
    case Kind::Subquery:
      return query_output_names(query.as<qe::Subquery>().this_, dialect);
    case Kind::Paren:
      return query_output_names(query.as<qe::Paren>().this_, dialect);
    case Kind::Alias: {
      const auto& alias = query.as<qe::Alias>();
      Names names = query_output_names(alias.this_, dialect);
      relabel(names, alias.column_aliases);
      return names;
    }
    // A kind that is no query form ends the recursion with an empty list, not with an error as in
    // get_source_columns_from_set_op.
    default:
      return {};
  }
}

bool has_star(const Names& names) {
  for (const auto& n : names)
    if (n == "*") return true;
  return false;
}

}  // namespace

std::string ResolverError::message() const {
  switch (kind) {
    case Kind::UnknownTable:
      return "Unknown table: " + text;
    case Kind::AmbiguousColumn:
      return "Ambiguous column: " + text + " appears in multiple sources: " + sources;
    case Kind::ColumnNotFound:
      return "Column not found: " + text;
    case Kind::UnknownSetOperation:
      return "Unknown set operation: " + text;
  }
  return {};
}

Resolver::Resolver(const Scope& scope, const Schema& schema, bool infer_schema)
    : Resolver(scope, schema, infer_schema, std::nullopt) {}

// Two dialects are kept: dialect_, from the schema, folds names and names projections, while
// pivot_dialect_ prefers the statement's own and serves table functions and the columns a pivot
// makes. records_ gets one empty slot per source and is indexed by position, so the order and
// number of the scope's sources must not change afterwards.
Resolver::Resolver(const Scope& scope, const Schema& schema, bool infer_schema,
                   std::optional<DialectType> statement_dialect)
    : scope_(scope),
      schema_(schema),
      dialect_(schema.dialect()),
      pivot_dialect_(statement_dialect ? statement_dialect : schema.dialect()),
      infer_schema_(infer_schema),
      records_(scope.sources.size()) {}

std::string Resolver::fold(std::string_view name) const { return dialect_case(name, dialect_); }

// The view may refer to `name` or to `buffer`, so both must outlive it and stay unchanged while it
// is in use.
std::string_view Resolver::fold_view(std::string_view name, std::string& buffer) const {
  return dialect_case_view(name, dialect_, buffer);
}

ResolverResult<Resolver::SourceColumns*> Resolver::source_record(std::string_view name) {
  const std::size_t at = scope_.sources.position(name);
  if (at == SourceMap::npos)
    return base::err(ResolverError{ResolverError::Kind::UnknownTable, std::string(name), {}});
  return source_record_at(at);
}

// The position must be below the number of sources, as it is not checked. The returned pointer
// leads into records_ and stays good because a filled slot is not replaced.
ResolverResult<Resolver::SourceColumns*> Resolver::source_record_at(std::size_t position) {
  if (records_[position]) return &*records_[position];
  const SourceInfo& source =
      (scope_.sources.begin() + static_cast<std::ptrdiff_t>(position))->second;
  SourceColumns record;
  if (source.expression.is(Kind::Table)) {
    // A table's columns are the schema's list, read where the schema keeps it.
    record.own = table_columns(source.expression.as<qe::TableRef>(), record.kept);
  } else {
    auto columns = columns_of(source.expression);
    // On failure the slot stays empty, so an error is not remembered and the next request computes
    // the columns again.
    if (!columns) return base::propagate(std::move(columns));
    record.own = std::move(*columns);
  }
  return &records_[position].emplace(std::move(record));
}

// The answer comes back in one of two ways: either `kept` points to the schema's own list and the
// returned list is empty, or `kept` is null and the returned list holds the names. Null and empty
// together mean the table's columns are unknown.
Names Resolver::table_columns(const qe::TableRef& t, const Names*& kept) const {
  kept = nullptr;
  // An unqualified name that equals an enclosing CTE, ignoring ASCII case, means that CTE. Going
  // on would give it the columns of a schema table that happens to share the name.
  if (enclosing_ctes_ != nullptr && !t.schema && !t.catalog)
    for (std::string_view cte : *enclosing_ctes_)
      if (ascii_iequals(cte, t.name.name)) return Names{};
  // Only the parts that were written are joined: catalog c, schema s and table t give "c.s.t", and
  // without a catalog "s.t".
  std::string dotted;
  if (t.catalog) dotted = t.catalog->name + ".";
  if (t.schema) dotted += t.schema->name + ".";
  dotted += t.name.name;
  // The kept list is tried first since it needs no copy; column_names is the fallback, and its
  // failure is reported as unknown columns.
  if (auto listed = schema_.kept_column_names(dotted)) {
    kept = *listed;
    return Names{};
  }
  auto names = schema_.column_names(dotted);
  if (!names) return Names{};
  return std::move(names).value();
}

// Entry i is the folded form of names()[i]. A view refers to the name itself where folding changes
// nothing and to folded_texts otherwise, so neither may be altered once the views exist.
const std::vector<std::string_view>& Resolver::folded_of(SourceColumns& record) const {
  if (!record.folded) {
    record.folded.emplace();
    const Names& names = record.names();
    record.folded->reserve(names.size());
    std::string buffer;
    for (const std::string& name : names) {
      std::string_view folded = fold_view(name, buffer);
      // A view that does not start at the name's own data lies in `buffer`, which the next turn
      // reuses. The text is therefore moved to folded_texts and the view taken again from there,
      // as moving a short string can change the address of its characters.
      if (folded.data() != name.data()) {
        // Room for every name at the first that folds: the texts placed never move.
        if (record.folded_texts.empty()) record.folded_texts.reserve(names.size());
        record.folded_texts.push_back(std::move(buffer));
        folded = record.folded_texts.back();
      }
      record.folded->push_back(folded);
    }
  }
  return *record.folded;
}

ResolverResult<Names> Resolver::get_source_columns(std::string_view name) {
  auto record = source_record(name);
  if (!record) return base::propagate(std::move(record));
  return (*record)->names();
}

// Null means the name is no source or its columns failed to resolve; a pointer to an empty list
// means the source exists but its columns are unknown.
const Names* Resolver::source_columns(std::string_view name) {
  auto record = source_record(name);
  return record ? &(*record)->names() : nullptr;
}

const std::vector<std::string_view>* Resolver::folded_source_columns(std::string_view name) {
  auto record = source_record(name);
  return record ? &folded_of(**record) : nullptr;
}

const Names* Resolver::source_columns_at(std::size_t position) {
  auto record = source_record_at(position);
  return record ? &(*record)->names() : nullptr;
}

const std::vector<std::string_view>* Resolver::folded_source_columns_at(std::size_t position) {
  auto record = source_record_at(position);
  return record ? &folded_of(**record) : nullptr;
}

// Finds the names afresh on each call; storing them is left to source_record_at. Kinds with no
// rule here give an empty list, and errors arise only from the set operation walk, directly or
// through an Alias or Paren around it.
ResolverResult<Names> Resolver::columns_of(const Expression& source) const {
  switch (source.kind()) {
    case Kind::Table: {
      const Names* kept = nullptr;
      Names names = table_columns(source.as<qe::TableRef>(), kept);
      if (kept != nullptr) return *kept;
      return names;
    }
    case Kind::Select:
      return select_list_names(source.as<qe::Select>(), dialect_);
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
      return get_source_columns_from_set_op(source);
    case Kind::Subquery:
      return query_output_names(source.as<qe::Subquery>().this_, dialect_);
    case Kind::Alias: {
      const auto& alias = source.as<qe::Alias>();
      if (alias.this_.is(Kind::Unnest)) return alias_over_unnest(alias);
      // An OPENJSON with its own column list is answered here; one without goes on to the table
      // function tests below.
      if (alias.this_.is(Kind::OpenJSON) && !alias.this_.as<qe::OpenJSON>().expressions.empty())
        return openjson_columns(alias.this_);
      // A table function of no known shape is known to make its alias's column at least, so that
      // it is never the one source a column no other source documents must come from.
      if (table_function_item_of(source, pivot_dialect_)) {
        if (auto columns = table_function_columns(source, pivot_dialect_)) return std::move(*columns);
        if (table_function_call(source)) return Names{alias.alias.name};
      }
      // An ARRAY JOIN item: the element of the array it names.
      switch (skip_parens(alias.this_).kind()) {
        // These kinds can yield several columns, so they go on to columns_of below. Another
        // expression under an alias is one column: `arr AS x` gives {x}.
        case Kind::Function: case Kind::Select: case Kind::Union: case Kind::Intersect:
        case Kind::Except: case Kind::Subquery: case Kind::Values: case Kind::Table:
          break;
        default:
          return Names{alias.alias.name};
      }
      auto names = columns_of(alias.this_);
      if (!names) return names;
      relabel(*names, alias.column_aliases);
      return names;
    }
    case Kind::Cte: {
      const auto& cte = source.as<qe::Cte>();
      // Declared columns replace the query's names altogether, so `WITH c(x, y) AS (...)` gives
      // {x, y} without the query being read.
      if (!cte.columns.empty()) return identifier_names(cte.columns);
      return query_output_names(cte.this_, dialect_);
    }
    case Kind::LateralView:
      return identifier_names(source.as<qe::LateralView>().column_aliases);
    case Kind::Unnest:
      return unnest_names(source.as<qe::UnnestFunc>());
    case Kind::Paren:
      return columns_of(source.as<qe::Paren>().this_);
    case Kind::Function:
    case Kind::OpenJSON:
    case Kind::XMLTable:
      return table_function_columns(source, pivot_dialect_).value_or(Names{});
    case Kind::Lateral: {
      const auto& lateral = source.as<qe::Lateral>();
      if (!lateral.column_aliases.empty()) return lateral.column_aliases;
      const Expression& fn = lateral.this_;
      if (fn.is(Kind::Alias) && fn.as<qe::Alias>().this_.is(Kind::Unnest))
        return alias_over_unnest(fn.as<qe::Alias>());
      if (fn.is(Kind::Unnest)) {
        // `LATERAL UNNEST(x) AS e`: the alias names the element, as without LATERAL.
        Names names = unnest_names(fn.as<qe::UnnestFunc>());
        if (names.empty() && lateral.alias) names.push_back(*lateral.alias);
        return names;
      }
      if (auto columns = table_function_columns(source, pivot_dialect_)) return std::move(*columns);
      // A function of no known shape is known to make its alias's column at least.
      if (lateral.alias && table_function_item_of(lateral)) return Names{*lateral.alias};
      return Names{};
    }
    case Kind::Pivot:
      // A Pivot node with its unpivot flag set is handled as an unpivot, like the separate Unpivot
      // kind.
      return source.as<qe::Pivot>().unpivot ? unpivot_columns(source) : pivot_columns(source);
    case Kind::Unpivot:
      return unpivot_columns(source);
    default:
      return Names{};
  }
}

// A set operation takes its names from its leftmost query: `(SELECT a UNION SELECT b) EXCEPT
// SELECT c` gives {a}. The descent is a loop, so a long chain does not deepen the stack; an Alias
// recurses because its column aliases must be applied after the inner names are found.
ResolverResult<Names> Resolver::get_source_columns_from_set_op(const Expression& expression) const {
  const Expression* at = &expression;
  while (true) {
    if (at->is(Kind::Paren)) {
      at = &at->as<qe::Paren>().this_;
    } else if (is_set_operation(*at)) {
      at = &left_branch(*at);
    } else if (at->is(Kind::Subquery)) {
      const Expression& inner = at->as<qe::Subquery>().this_;
      // A subquery that does not directly hold a set operation is left to query_output_names,
      // where an unreadable form gives an empty list instead of the error below.
      if (!is_set_operation(inner)) return query_output_names(inner, dialect_);
      at = &inner;
    } else if (at->is(Kind::Alias)) {
      const auto& alias = at->as<qe::Alias>();
      auto names = get_source_columns_from_set_op(alias.this_);
      if (!names) return names;
      relabel(*names, alias.column_aliases);
      return names;
    } else if (at->is(Kind::Select)) {
      return select_list_names(at->as<qe::Select>(), dialect_);
    } else {
      return base::err(ResolverError{ResolverError::Kind::UnknownSetOperation,
                                     qe::debug_text(*at), {}});
    }
  }
}

// Errors are turned into an empty list, which pivoted_columns takes as unknown input.
Names Resolver::pivoted_source_columns(const Expression& source_in) const {
  const Expression& source = skip_parens(source_in);
  // An operator over another reads that one's columns.
  if (source.is(Kind::Pivot))
    return source.as<qe::Pivot>().unpivot ? unpivot_columns(source) : pivot_columns(source);
  if (source.is(Kind::Unpivot)) return unpivot_columns(source);
  if (source.is(Kind::Table)) {
    const auto& t = source.as<qe::TableRef>();
    // An unqualified name is looked up among the scope's CTEs before the schema, so a CTE hides a
    // table of the same name. A qualified name skips this step.
    if (!t.schema && !t.catalog) {
      if (const SourceInfo* cte = scope_.cte_sources.find(t.name.name)) {
        auto names = columns_of(cte->expression);
        return names ? std::move(names).value() : Names{};
      }
    }
  }
  auto names = columns_of(source);
  return names ? std::move(names).value() : Names{};
}

Names Resolver::pivot_columns(const Expression& node) const {
  return pivoted_columns(node, pivoted_source_columns(node.as<qe::Pivot>().this_), dialect_,
                         pivot_dialect_);
}

Names Resolver::unpivot_columns(const Expression& node) const {
  const Expression& input =
      node.is(Kind::Pivot) ? node.as<qe::Pivot>().this_ : node.as<qe::Unpivot>().this_;
  return pivoted_columns(node, pivoted_source_columns(input), dialect_, pivot_dialect_);
}

// The output is the input without the columns the operator consumes, then the columns it makes,
// then the operator's column aliases applied by position over the whole. `fold_dialect` decides
// when two names are equal and `naming_dialect` how a pivot's made columns are spelled.
Names pivoted_columns(const Expression& node, Names input,
                      std::optional<DialectType> fold_dialect,
                      std::optional<DialectType> naming_dialect) {
  // An input of unknown columns leaves the pass-through columns unknown: the columns the
  // operator makes alone are not its output.
  if (input.empty() || has_star(input)) return {};
  // Collects columns at any depth, so SUM(amt * rate) consumes both amt and rate. Only the folded
  // last name is kept; a qualifier plays no part.
  auto consumed_by = [&](const std::vector<Expression>& list,
                         std::unordered_set<std::string>& consumed) {
    for (const auto& e : list) {
      walk::DfsIter it(e);
      while (const Expression* n = it.next())
        if (n->is(Kind::Column))
          consumed.insert(dialect_case(n->as<qe::Column>().name.name, fold_dialect));
    }
  };
  // Folding serves the comparison only: the names that stay keep the input's order and spelling.
  auto keep = [&](Names base, const std::unordered_set<std::string>& consumed) {
    Names kept;
    for (auto& name : base)
      if (!consumed.count(dialect_case(name, fold_dialect))) kept.push_back(std::move(name));
    return kept;
  };
  std::unordered_set<std::string> consumed;
  if (node.is(Kind::Pivot) && !node.as<qe::Pivot>().unpivot) {
    const auto& pivot = node.as<qe::Pivot>();
    for (const auto* list : {&pivot.fields, &pivot.expressions, &pivot.using_})
      consumed_by(*list, consumed);
    Names added = pivot_made_columns(pivot, naming_dialect);
    // If no column was consumed or no made column could be named, the output cannot be told, and
    // empty says so.
    if (consumed.empty() || added.empty()) return {};
    Names result;
    if (pivot.group && pivot.group->is(Kind::Group)) {
      // Grouped, the pivot keeps the columns it groups by and no other, spelled as its input
      // spells them.
      for (const Expression& g : pivot.group->as<qe::Group>().expressions) {
        // A grouping expression that is not a plain column has no name to look up, so the whole
        // list is given up as unknown.
        if (!g.is(Kind::Column)) return {};
        const std::string& written = g.as<qe::Column>().name.name;
        const std::string key = dialect_case(written, fold_dialect);
        auto found = std::find_if(input.begin(), input.end(), [&](const std::string& name) {
          return dialect_case(name, fold_dialect) == key;
        });
        result.push_back(found != input.end() ? *found : written);
      }
    } else {
      result = keep(std::move(input), consumed);
    }
    for (auto& name : added) result.push_back(std::move(name));
    // Aliases count from the first pass-through column, so this must follow the appending: {id, a,
    // b} with aliases {x, y} becomes {x, y, b}.
    relabel(result, pivot.alias_columns);
    return result;
  }
  // Only a Pivot with the unpivot flag set gets here, as the branch above returns for the others.
  if (node.is(Kind::Pivot)) {
    const auto& pivot = node.as<qe::Pivot>();
    consumed_by(pivot.expressions, consumed);
    Names result = keep(std::move(input), consumed);
    if (pivot.into && pivot.into->is(Kind::UnpivotColumns)) {
      const auto& into = pivot.into->as<qe::UnpivotColumns>();
      if (auto name = pivot_value_name(into.this_)) result.push_back(std::move(*name));
      for (const auto& e : into.expressions)
        if (auto name = pivot_value_name(e)) result.push_back(std::move(*name));
    }
    relabel(result, pivot.alias_columns);
    return result;
  }
  if (!node.is(Kind::Unpivot)) return {};
  const auto& unpivot = node.as<qe::Unpivot>();
  consumed_by(unpivot.columns, consumed);
  Names result = keep(std::move(input), consumed);
  // The name column precedes the value column. Input {id, jan, feb}, unpivoting jan and feb into
  // name `month` and value `amt`, gives {id, month, amt}.
  result.push_back(unpivot.name_column.name);
  result.push_back(unpivot.value_column.name);
  for (const auto& id : unpivot.extra_value_columns) result.push_back(id.name);
  relabel(result, unpivot.alias_columns);
  return result;
}

// Open addressing with linear probing: a slot holds an entry's index plus one, and 0 marks it
// free. The number of slots must be a power of two for the mask to work, and one must stay free or
// a probe for a new name would not end. listed_columns sizes the table to keep both rules.
void Resolver::ListedColumns::add(std::string_view name, const std::string* source, bool known) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots[at];
    if (slot == 0) {
      entries.push_back({name, {1, source, known ? 1u : 0u}});
      slots[at] = static_cast<std::uint32_t>(entries.size());
      return;
    }
    ListedColumn& entry = entries[slot - 1].column;
    if (entries[slot - 1].name == name) {
      // Counts listings, not sources: a name that one source lists twice counts 2. The source
      // stored with the entry stays the first that listed it.
      ++entry.count;
      if (known) ++entry.known;
      return;
    }
  }
}

// Built once, on first use. Building it also fills records_ for the sources it reads, which
// table_of_folded relies on.
const Resolver::ListedColumns& Resolver::listed_columns() {
  if (!listed_columns_) {
    ListedColumns& listed = listed_columns_.emplace();
    std::size_t position = 0;
    for (const auto& entry : scope_.sources) {
      // The position advances before any `continue`, so it stays in step with scope_.sources and
      // records_.
      const std::size_t at = position++;
      // A CTE that the query does not read must not match a name or make it ambiguous.
      if (unread_cte(entry.first)) continue;
      auto record = source_record_at(at);
      // A source whose columns fail to resolve is left out, so the others can still be searched.
      if (!record) continue;
      const Names& own = (*record)->names();
      listed.listing.push_back({&entry.first, *record, !own.empty() && !has_star(own)});
      listed.names += own.size();
    }
    if (listed.names > ListedColumns::kScanned) {
      // At least twice as many slots as names keeps the table no more than half full: 100 names
      // get 256 slots.
      std::size_t slots = 16;
      while (slots < listed.names * 2) slots *= 2;
      listed.slots.assign(slots, 0);
      listed.entries.reserve(listed.names);
      for (const ListedColumns::Listing& l : listed.listing)
        for (std::string_view name : folded_of(*l.record))
          listed.add(name, l.source, l.known);
    } else {
      listed.scanned.reserve(listed.names);
      for (std::size_t i = 0; i < listed.listing.size(); ++i)
        for (std::string_view name : folded_of(*listed.listing[i].record))
          listed.scanned.push_back({name, i});
    }
  }
  return *listed_columns_;
}

// `folded` must already be folded. A count of 0 means no indexed source lists the name. Without
// slots the short list is scanned, and the tallies follow the same rules as ListedColumns::add.
Resolver::ListedColumn Resolver::listed_column(std::string_view folded) {
  const ListedColumns& listed = listed_columns();
  if (!listed.slots.empty()) {
    const std::size_t mask = listed.slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(folded) & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = listed.slots[at];
      if (slot == 0) return {};
      if (listed.entries[slot - 1].name == folded) return listed.entries[slot - 1].column;
    }
  }
  ListedColumn out;
  for (const ListedColumns::Listed& name : listed.scanned) {
    if (!same_listed_name(name.name, folded)) continue;
    const ListedColumns::Listing& l = listed.listing[name.listing];
    if (out.count++ == 0) out.first = l.source;
    if (l.known) ++out.known;
  }
  return out;
}

// Gives no value both when no source fits and when the choice is ambiguous. The pointer found
// refers to a source's key, not to `buffer`, and the name is copied for the caller.
std::optional<std::string> Resolver::get_table(std::string_view column) {
  std::string buffer;
  const std::string* table = table_of_folded(fold_view(column, buffer));
  if (table == nullptr) return std::nullopt;
  return *table;
}

const std::string* Resolver::table_of_folded(std::string_view folded) {
  // This must come first: it makes sure the index, and with it the records read by the loop below,
  // has been built.
  const ListedColumn found = listed_column(folded);
  if (found.count == 1) return found.first;
  if (!infer_schema_) return nullptr;
  const std::string* only = nullptr;
  std::size_t unknown = 0;
  std::size_t at = 0;
  for (const auto& entry : scope_.sources) {
    const std::optional<SourceColumns>& record = records_[at++];
    // An empty slot belongs to a source that was not read or that failed, and it does not count as
    // unknown.
    if (!record) continue;
    if (record->names().empty() || has_star(record->names())) {
      ++unknown;
      only = &entry.first;
    }
  }
  // Inference needs exactly one source of unknown columns; with two, either could hold the name,
  // so null is returned.
  if (unknown == 1) return only;
  return nullptr;
}

bool Resolver::source_lists_column(std::string_view column) {
  // Star lists put "*" itself in the index, so without this test a star would be found as if it
  // were a column.
  if (column == "*") return false;
  std::string buffer;
  return listed_column(fold_view(column, buffer)).count != 0;
}

namespace {

// Whether a FROM item or joined relation goes by `name` (source_alias_or_name), without a copy
// of the name it goes by.
bool goes_by(const Expression& item, std::string_view name) {
  switch (item.kind()) {
    case Kind::Table: {
      const auto& t = item.as<qe::TableRef>();
      return (t.alias ? t.alias->name : t.name.name) == name;
    }
    case Kind::Subquery: {
      const auto& s = item.as<qe::Subquery>();
      return s.alias && s.alias->name == name;
    }
    case Kind::Pivot:
    case Kind::Unpivot:
      return source_alias_or_name(item) == name;
    default:
      return false;
  }
}

}  // namespace

// For `WITH c AS (...) SELECT x FROM t`, c is in scope but unread, so its columns should not
// compete for x. Only the FROM items and joins of the scope's own SELECT are examined; for another
// kind of query the CTE is treated as read.
bool Resolver::unread_cte(const std::string& name) {
  if (!scope_.cte_sources.contains(name)) return false;
  const Expression& query = skip_parens(scope_.expression);
  if (!query.is(Kind::Select)) return false;
  const auto& select = query.as<qe::Select>();
  if (select.from)
    for (const auto& item : select.from->expressions)
      if (goes_by(item, name)) return false;
  for (const auto& join : select.joins)
    if (goes_by(join.this_, name)) return false;
  return true;
}

const std::vector<const std::string*>& Resolver::unknown_sources() {
  if (!unknown_sources_) {
    unknown_sources_.emplace();
    std::size_t position = 0;
    for (const auto& entry : scope_.sources) {
      const std::size_t at = position++;
      if (unread_cte(entry.first)) continue;
      auto record = source_record_at(at);
      // A source that failed to resolve counts as unknown here, whereas listed_columns leaves it
      // out.
      if (!record || (*record)->names().empty() || has_star((*record)->names()))
        unknown_sources_->push_back(&entry.first);
    }
  }
  return *unknown_sources_;
}

const std::string* Resolver::only_source_that_can_hold_folded(std::string_view folded) {
  const auto& unknown = unknown_sources();
  if (unknown.size() != 1) return nullptr;
  // Some source of known columns has it.
  if (listed_column(folded).known > 0) return nullptr;
  return unknown.front();
}


// Finds the one schema table with this column whose name is not already a source of the scope. If
// t and u have it and t is in scope, u is returned; if v has it too, two are left and there is no
// answer.
std::optional<std::string> Resolver::find_column_in_outer_schema_tables(
    std::string_view column) const {
  std::optional<std::string> only;
  std::size_t left = 0;
  for (auto& table : schema_.find_tables_for_column(column)) {
    if (scope_.sources.contains(table)) continue;
    ++left;
    // Overwritten on each pass, so it is meaningful only when `left` ends at 1.
    only = std::move(table);
  }
  if (left == 1) return only;
  return std::nullopt;
}

}  // namespace quilm_sql::analysis
