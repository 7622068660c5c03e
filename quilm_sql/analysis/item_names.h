// The names the dialects give select items written without an alias: one table, per dialect and
// per kind of item, read by every pass that names a projection. A star, an alias and an Aliases
// node are named by each pass itself; everything else is named here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

// What an unaliased select item is, its comments, parentheses and (for the cast kinds) casts
// looked through.
enum class ItemKind : std::uint8_t {
  Column,               // `a`
  QualifiedColumn,      // `t.a`
  FieldPath,            // `s.f`, `t.s.f`
  FieldOfValue,         // `(f(x)).k`, `(struct_pack(k := 1)).k`: a field of a value that is no column
  CastOfColumn,         // `a::int`, `CAST(t.a AS INT)`
  ParenthesisedColumn,  // `(a)`, `DISTINCT(t.a)`
  Call,                 // `lower(a)`, `count(*)`, a cast of a call (`sum(a)::int`)
  Constant,             // `1`, `'x'`, `NULL`, `TRUE`
  Other,                // any other expression: `a + 1`, `CASE ...`, a cast of a constant
};
inline constexpr std::size_t kItemKindCount = 9;

// How a dialect names an item of one kind.
enum class ItemName : std::uint8_t {
  None,            // the item has no name
  ColumnName,      // the name of the column it reads, its qualifier left out
  FieldName,       // the path's last field
  CalledFunction,  // the function it calls (through casts), in lower case
  Text,            // the item as the warehouse prints it back (DuckDB: `CAST(k AS VARCHAR)`)
};

struct DialectItemNames {
  dialects::DialectType dialect;
  std::array<ItemName, kItemKindCount> names;  // by ItemKind
};

// The table, one row per dialect in the order of DialectType.
std::span<const DialectItemNames> item_naming_table();

// The kind of an unaliased item; none for a star, an alias or an Aliases node, which the passes
// name themselves.
std::optional<ItemKind> item_kind(const expressions::Expression& item);

// The rule of `dialect` (Generic without one) for items of `kind`.
ItemName item_name_rule(std::optional<dialects::DialectType> dialect, ItemKind kind);

// The WINDOW clause of `select`, empty without one.
std::span<const expressions::NamedWindow> select_windows(const expressions::Select& select);

// The name `dialect` gives an unaliased item, as the table says; none where it gives none, and
// where the item is a star, an alias or an Aliases node. `windows` is the WINDOW clause of the
// item's query, which DuckDB's text of a windowed item spells out.
std::optional<std::string> unaliased_item_name(const expressions::Expression& item,
                                               std::optional<dialects::DialectType> dialect,
                                               std::span<const expressions::NamedWindow> windows = {});

}  // namespace quilm_sql::analysis
