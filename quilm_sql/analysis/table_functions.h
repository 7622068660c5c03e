// Table functions in FROM (`jsonb_array_elements(items) AS elem`, `CROSS APPLY
// OPENJSON(t.doc)`, `LATERAL FLATTEN(input => t.arr) f`, `TABLE(GENERATOR(ROWCOUNT => 5))`): FROM
// items whose rows a call makes from its arguments. The scope registers each as a source of its
// own, so that a column it makes is never taken for a column of another FROM item.
//
// What each known function makes is held in one table of records (kTableFunctions), read by the
// qualifier, the star expansion and the trace alike: the columns it makes, what its alias names,
// the column WITH ORDINALITY adds, which argument its columns are made from and whether a call of
// literals only makes literals.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

// What the alias of a table function's FROM item names.
enum class AliasNames : std::uint8_t {
  // `AS e` names the relation and its one value column both (`e`, `e.e`): PostgreSQL's
  // set-returning functions of one value per row, an UNNEST, a navigated array.
  Value,
  // `AS f` names the relation only; its columns keep the names the function gives them
  // (`f.value`, `f.index`).
  Relation,
};

// How a record's name is matched against the name of a call.
enum class NameMatch : std::uint8_t { Exact, Prefix, Suffix };

// A known table function.
struct TableFunctionRecord {
  std::string_view name;                          // lower case
  std::vector<dialects::DialectType> dialects;    // the dialects that write it
  std::vector<std::string_view> columns;          // the columns it makes, in order; the value's
                                                  // name without an alias for AliasNames::Value
  AliasNames alias_names = AliasNames::Relation;
  std::string_view ordinality;                    // the column WITH ORDINALITY adds; "" none
  // The argument its columns are made from: a position, or the name of a named argument (`input
  // => x`); none: every argument.
  std::optional<std::size_t> data_argument;
  std::string_view data_argument_name;
  // The argument whose presence adds `extra_column` (STRING_SPLIT's enable_ordinal).
  std::optional<std::size_t> extra_argument;
  std::string_view extra_column;
  // Its rows are made from its arguments alone, so a call of literals only makes literals
  // (generate_series(1, 10), GENERATOR(ROWCOUNT => 5)); a function outside the table, or one
  // that reads stored data, makes data read from elsewhere.
  bool generator = true;
  // The call reads stored data: it is a relation named by its text (`read_parquet('f')`).
  bool reads_stored_data = false;
  NameMatch match = NameMatch::Exact;
  // A FROM item `alias.column` (`b.tags AS t [AT i]`) that navigates an array of an earlier FROM
  // item of the same FROM, not a call.
  bool navigation = false;
};

// The one table of known table functions.
std::span<const TableFunctionRecord> table_function_records();

// The record of the function named `name` (ASCII case ignored), preferring one that `dialect`
// writes when several share the name; none for a name the table does not hold.
const TableFunctionRecord* table_function_record(
    std::string_view name, std::optional<dialects::DialectType> dialect = std::nullopt);

// The record of the array navigation `FROM t AS b, b.tags AS t`, when `dialect` writes it.
const TableFunctionRecord* navigation_record(dialects::DialectType dialect);

// A FROM item that is a table function, seen through its wrappers (an alias, LATERAL, TABLE(...),
// parentheses): the call, its record when known and what the item names.
struct TableFunctionItem {
  const expressions::Expression* call = nullptr;  // the call (a Function, OPENJSON or XMLTABLE)
  const TableFunctionRecord* record = nullptr;    // none for a function the table does not hold
  const std::string* alias = nullptr;             // the item's alias, when it has one
  std::vector<std::string> column_aliases;        // its column alias list
  bool ordinality = false;                        // WITH ORDINALITY
};
std::optional<TableFunctionItem> table_function_item_of(
    const expressions::Expression& item,
    std::optional<dialects::DialectType> dialect = std::nullopt);
std::optional<TableFunctionItem> table_function_item_of(
    const expressions::Lateral& lateral,
    std::optional<dialects::DialectType> dialect = std::nullopt);

// The call of a FROM item that is a table function, bare or under an alias, LATERAL or TABLE():
// a function call, an OPENJSON without a WITH list or an XMLTABLE. None for the FROM items of
// other shapes, FLATTEN (a source of its own shape) and the calls that read stored data
// (`read_parquet('f')` is a relation).
const expressions::Expression* table_function_call(const expressions::Expression& item);

// The name such an item is known by: its alias, else the function's name as written (a query
// names an unaliased call's columns by it).
std::optional<std::string> table_function_source_name(const expressions::Expression& item);

// The columns such an item makes, in order, when they are known: its column alias list; the
// columns of its record, named as its alias form says; the names of XMLTABLE's COLUMNS list; the
// column WITH ORDINALITY adds. None for a call the table does not hold. FLATTEN's are given too.
std::optional<std::vector<std::string>> table_function_columns(
    const expressions::Expression& item,
    std::optional<dialects::DialectType> dialect = std::nullopt);
std::vector<std::string> made_columns(const TableFunctionItem& item);
// The same of an item already seen through its wrappers.
std::optional<std::vector<std::string>> known_columns(const TableFunctionItem& item);

// The arguments of `call` its columns are made from, as its record says: all of them for a call
// of no record.
std::vector<const expressions::Expression*> data_arguments(const TableFunctionItem& item);

// Whether a call its arguments give no column of is a generator of literals (a function of the
// table that makes its rows itself) rather than a relation of data read from elsewhere.
bool makes_literals(const TableFunctionItem& item);

// ClickHouse's ARRAY JOIN: each `expr AS name` of its list makes the column `name`, one element
// of the array `expr` per row, and is a source of the scope under that name.
bool is_array_join(expressions::JoinKind kind);
// The aliased items of an ARRAY JOIN's list (one item, or a tuple of them), in order.
std::vector<const expressions::Alias*> array_join_aliases(const expressions::Expression& joined);

}  // namespace quilm_sql::analysis
