// Finding the SELECT item that produces an output column, by name or by position.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/error.h"

namespace quilm_sql::lineage {

inline constexpr std::string_view kNeedsSelect = "column resolution requires a SELECT expression";

// One output column of a select list. Only the entries before the first wildcard know their
// position; the first wildcard's entry carries the position where it starts.
struct OutputLayoutEntry {
  enum class Kind : std::uint8_t { Named, Unnamed, Wildcard };
  Kind kind = Kind::Unnamed;
  // Named: the name as written. It views the item's node, which whoever reads the layout keeps
  // alive and unchanged, or `own` for a name the dialect gives an item that writes none: a layout
  // is made for every item of every scope, and a copy of each name cost an allocation for most.
  std::string_view name;
  std::shared_ptr<const std::string> own;
  // Named, in a layout that many lookups read (a scope's): whether the name is ASCII alone,
  // which an ASCII name is compared with as is, letter case aside; and, for a name that is not,
  // the name as the dialect folds it.
  bool laid_out = false;
  bool folded_ascii = false;
  std::optional<std::string> folded;
  std::optional<std::uint64_t> ordinal;
  std::size_t select_index = 0;
};

// The named entries of a laid-out layout by the hash of their names as the dialect folds them
// (ASCII letters then lowered, so that an ASCII name and its folded form hash alike): a wide
// select list is searched for each column traced through it, and a scan per column makes the
// search of every column of a list cost the square of its width. The slots are ordered by hash,
// then by position, so the entries of one hash are met in the order the list gives them. Empty
// for a layout too narrow to gain from it.
struct OutputNameIndex {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> slots;
  bool empty() const noexcept { return slots.empty(); }
  // For a narrower layout, scanned instead: each entry's ASCII name as its length and its first
  // letter lowered, in one word (kAnyName for an entry the scan must ask in full). The scan
  // reads these packed words, not the entries, and asks only those an ASCII name may match.
  static constexpr std::uint32_t kAnyName = 0xFFFFFFFF;
  std::vector<std::uint32_t> name_keys;
};
// Lays out the named entries of `layout` (their folded forms told) and gives their index.
OutputNameIndex lay_out_names(std::vector<OutputLayoutEntry>& layout, dialects::DialectType dialect);

// The name one select item produces: an alias, "*" for a wildcard, or the name the dialect
// gives an item without one (analysis::unaliased_item_name).
std::optional<std::string> output_name(const expressions::Expression& item,
                                       dialects::DialectType dialect);
std::vector<OutputLayoutEntry> output_layout(const std::vector<expressions::Expression>& items,
                                             dialects::DialectType dialect);

// Whether the SELECT's one FROM item (beside filtering joins) is a derived table without an
// alias, which goes by the empty name.
bool reads_one_unaliased_derived_table(const expressions::Select& select);

// A star item: a Star node, a Column named "*" or a COLUMNS(...) selector.
bool is_wildcard_item(const expressions::Expression& item);

// The FROM item a bare star over several items of `select` passes `column` from: the one item
// known to hold it (a derived table, a CTE of its own WITH), else, when no item known holds it,
// the one item whose columns are unknown.
// None when that is no single item, when the SELECT reads one item only, or when its list holds
// a qualified star.
std::optional<std::string> bare_star_item(const expressions::Select& select,
                                          std::string_view column, dialects::DialectType dialect);

// Whether a select item is a star over a struct column (`s.*`, `t.s.*`): its qualifier names
// none of `sources`, the FROM items of its SELECT, but a column (under one of them).
bool is_struct_column_star(const expressions::Expression& item,
                           const std::vector<SourceInfo>& sources);
// Whether the one wildcard of a SELECT is such a star: a name its list does not give is a field
// of that struct.
bool spreads_one_struct_column(const expressions::Select& select);

// A `<struct>.*` item (an alias wrapper aside), which spreads a struct-valued expression's
// fields: `array_agg(e order by e.ts limit 1)[offset(0)].*`, `any_value(e).*`.
bool is_struct_spread_item(const expressions::Expression& item);

// The FROM item whose whole row makes the struct that the one `<struct>.*` item of the select
// list spreads (`array_agg(e ...)[offset(0)].*` over `t as e`, BigQuery's alias standing for
// its row): the fields spread are that item's columns. None when the list has another wildcard
// or the struct reads no single whole row.
std::optional<std::string> spread_row_source(const expressions::Select& select,
                                             const std::vector<SourceInfo>& sources,
                                             dialects::DialectType dialect);

// Whether a SELECT is BigQuery's SELECT AS STRUCT, whose items are the fields of its value.
bool selects_as_struct(const expressions::Select& select);

// One field of a struct that an expression builds: its name and the expression of its value
// (for SELECT AS STRUCT, the select item).
struct BuiltField {
  std::string name;
  const expressions::Expression* value = nullptr;
};

// The fields, in order, of the struct `value` builds (STRUCT(a, b AS c), a typed
// STRUCT<x T>(...), named_struct('x', v), struct_pack(x := v), DuckDB's {'x': v}, SELECT AS
// STRUCT ...), when the form names every field; none for any other expression.
std::optional<std::vector<BuiltField>> built_struct_fields(const expressions::Expression& value,
                                                           dialects::DialectType dialect);

// The value of field `field` of the struct that `item` (an alias wrapper aside) builds, as an
// expression of its own, or passes on: through IF and CASE branches, COALESCE, a subscript of
// an array and the functions that return one of their values (`array_agg(if(c, struct(a, b),
// null) order by t)[offset(0)]` gives `if(c, a, null)`, its subscript kept). None when it
// builds or passes on no struct of that field, or builds it with SELECT AS STRUCT, whose items
// are no expressions of the query around it.
std::optional<expressions::Expression> built_field_value(const expressions::Expression& item,
                                                         std::string_view field,
                                                         dialects::DialectType dialect);

// The item that produces `column` in `query` (a copy, alias wrapper included), or a synthetic
// reference to the one source a wildcard can have brought a missing name from; `visible_ctes`,
// when given, tells the columns of the CTEs its FROM items may read; `layout`, when given, is
// output_layout of its select list, and `names`, when given and not empty, its index. With
// `in_place`, an item of the list is not copied: it is pointed to there, and the expression
// returned is empty.
base::Result<expressions::Expression, Error> resolve_select_column(
    const expressions::Expression& query, const ColumnResolutionTarget& column,
    dialects::DialectType dialect, const analysis::SourceMap* visible_ctes = nullptr,
    const std::vector<OutputLayoutEntry>* layout = nullptr,
    const expressions::Expression** in_place = nullptr, const OutputNameIndex* names = nullptr);

}  // namespace quilm_sql::lineage
