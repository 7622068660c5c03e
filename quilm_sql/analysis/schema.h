// What the engine knows of tables and their columns: the Schema interface, read by column
// qualification, the resolver, type annotation and the lineage tracer, and MappingSchema, its
// implementation over nested catalog/database/table names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

using dialects::DialectType;
using expressions::DataType;

// One output column of a query, or one column given to Schema::add_table.
struct OutputColumn {
  std::string name;
  DataType type;
};

struct ColumnInfo {
  DataType data_type;
};

// The error of the Schema interface. Which fields are set depends on the kind:
// TableNotFound {name}, AmbiguousTable {table, matches}, ColumnNotFound {table, column},
// DepthMismatch {expected, got}, InvalidStructure {message}.
struct SchemaError {
  enum class Kind : std::uint8_t {
    TableNotFound, AmbiguousTable, ColumnNotFound, DepthMismatch, InvalidStructure,
  };
  Kind kind = Kind::TableNotFound;
  std::string name;     // TableNotFound: the table; AmbiguousTable, ColumnNotFound: the table;
                        // InvalidStructure: the message
  std::string detail;   // AmbiguousTable: the matches; ColumnNotFound: the column
  std::size_t expected = 0;
  std::size_t got = 0;

  static SchemaError table_not_found(std::string name);
  static SchemaError ambiguous_table(std::string table, std::string matches);
  static SchemaError column_not_found(std::string table, std::string column);
  static SchemaError depth_mismatch(std::size_t expected, std::size_t got);
  static SchemaError invalid_structure(std::string message);

  std::string message() const;
  friend bool operator==(const SchemaError&, const SchemaError&) = default;
};

inline constexpr const char* kTableNameEmpty = "Table name cannot be empty";
// The `matches` text of an ambiguous partial table name.
inline constexpr const char* kMultipleMatches = "multiple matches";

template <class T>
using SchemaResult = base::Result<T, SchemaError>;

class Schema {
 public:
  virtual ~Schema() = default;

  virtual std::optional<DialectType> dialect() const = 0;
  virtual SchemaResult<void> add_table(std::string_view table,
                                       const std::vector<OutputColumn>& columns,
                                       std::optional<DialectType> dialect) = 0;
  virtual SchemaResult<std::vector<std::string>> column_names(std::string_view table) const = 0;
  // column_names without a copy, for a schema that keeps each table's names as one list: the
  // list (valid while the schema is unchanged), or null where column_names fails. Nothing for a
  // schema that keeps no such lists, whose column_names makes each.
  virtual std::optional<const std::vector<std::string>*> kept_column_names(
      std::string_view /*table*/) const {
    return std::nullopt;
  }
  virtual SchemaResult<DataType> get_column_type(std::string_view table,
                                                 std::string_view column) const = 0;
  virtual bool has_column(std::string_view table, std::string_view column) const = 0;
  // get_column_type(table, name) of each name, nothing where it fails: a relation's columns
  // typed at once, the table found once instead of once per column.
  virtual std::vector<std::optional<DataType>> column_types(
      std::string_view table, const std::vector<std::string>& names) const;
  virtual std::vector<std::string_view> supported_table_args() const = 0;
  virtual bool is_empty() const = 0;
  virtual std::size_t depth() const = 0;
  virtual std::vector<std::string> find_tables_for_column(std::string_view column) const = 0;

  // A number that tells this schema as it is now from every other schema and from itself in any
  // other state: two reads of the schema under the same number give the same answers. Work
  // prepared against a schema may be reused for a later call only under its number. 0 for a
  // schema that keeps no such number, whose work is never reused.
  virtual std::uint64_t content_stamp() const noexcept { return 0; }
};

// The number of Schema::content_stamp: a new one at every change of what the schema holds, and
// for every copy (and every move, both sides), never one given before in the process.
class ContentStamp {
 public:
  ContentStamp() noexcept : value_(next()) {}
  ContentStamp(const ContentStamp&) noexcept : value_(next()) {}
  ContentStamp(ContentStamp&& other) noexcept : value_(next()) { other.renew(); }
  ContentStamp& operator=(const ContentStamp&) noexcept {
    renew();
    return *this;
  }
  ContentStamp& operator=(ContentStamp&& other) noexcept {
    renew();
    other.renew();
    return *this;
  }
  void renew() noexcept { value_ = next(); }
  std::uint64_t value() const noexcept { return value_; }

 private:
  // Every thread takes its numbers from the process's count a block at a time: schemas built on
  // several threads at once are stamped at every table they add, and one count written by all
  // of them would move its cache line from core to core at every stamp.
  static std::uint64_t next() noexcept {
    if (next_free_ == block_end_) return take_block();
    return next_free_++;
  }
  [[gnu::noinline]] static std::uint64_t take_block() noexcept;
  static constexpr std::uint64_t kBlock = 4096;
  static inline thread_local std::uint64_t next_free_ = 0;
  static inline thread_local std::uint64_t block_end_ = 0;
  std::uint64_t value_;
};

// The one folding rule for names compared with schema names: unchanged when `normalize` is off;
// BigQuery table names keep their case; Snowflake upper-cases; everything else lower-cases.
std::string normalize_name(std::string_view name, std::optional<DialectType> dialect,
                           bool is_table, bool normalize);
// The same without a copy where folding changes nothing (an ASCII name with no letter of the
// case folded away): `name` itself then, else the folded text, held in `buffer`. Lookups fold
// every name they are asked for, nearly always written as it is stored.
std::string_view normalized_view(std::string_view name, std::optional<DialectType> dialect,
                                 bool is_table, bool normalize, std::string& buffer);

// The schema a catalog's relations are read from when a name gives the catalog and the relation
// alone: DuckDB reads `db.t`, where no schema db holds a t, as db.main.t. None in the other
// dialects, where a two-part name is always schema and relation.
std::optional<std::string_view> catalog_default_schema(std::optional<DialectType> dialect);

// Tables under dotted names of one to any number of parts. A name must carry exactly as many
// parts as the path it was stored under; a partial name that begins a stored path (read from the
// table end) is ambiguous rather than unknown.
class MappingSchema final : public Schema {
 public:
  MappingSchema();

  // Reads a two-part name that no stored relation bears as catalog.<default>.name
  // (catalog_default_schema of the dialect whose SQL is read against the schema).
  void set_catalog_default_schema(std::optional<std::string_view> schema) {
    stamp_.renew();
    catalog_default_schema_ = schema ? std::optional<std::string>(*schema) : std::nullopt;
  }

  std::optional<DialectType> dialect() const override { return dialect_; }
  SchemaResult<void> add_table(std::string_view table, const std::vector<OutputColumn>& columns,
                               std::optional<DialectType> dialect) override;
  SchemaResult<std::vector<std::string>> column_names(std::string_view table) const override;
  std::optional<const std::vector<std::string>*> kept_column_names(
      std::string_view table) const override;
  SchemaResult<DataType> get_column_type(std::string_view table,
                                         std::string_view column) const override;
  bool has_column(std::string_view table, std::string_view column) const override;
  std::vector<std::optional<DataType>> column_types(
      std::string_view table, const std::vector<std::string>& names) const override;
  std::vector<std::string_view> supported_table_args() const override;
  bool is_empty() const override;
  std::size_t depth() const override { return depth_; }
  std::vector<std::string> find_tables_for_column(std::string_view column) const override;
  std::uint64_t content_stamp() const noexcept override { return stamp_.value(); }

  // The same as add_table(table, columns) where `like` was just added with `columns`: the two
  // names share its record of the columns, which a relation known under several names would
  // otherwise fold and store once per name.
  SchemaResult<void> add_table_like(std::string_view table, std::string_view like,
                                    const std::vector<OutputColumn>& columns);

  // A table's columns as the schema records them: folded for lookups, and in the order given,
  // spelt as given. Never changed once made, so any number of schemas of the same folding may
  // hold one under any number of names.
  struct TableColumns {
    TableColumns() = default;
    // The keys of `by_name` view the record's own texts.
    TableColumns(const TableColumns&) = delete;
    TableColumns& operator=(const TableColumns&) = delete;

    // The normalised column name to its info: a view of the name in `order` where normalising
    // changes nothing (nearly always), else of its text in `folded`.
    OrderedMap<ColumnInfo, std::string_view> by_name;
    std::vector<std::string> order;  // the names as given, in their order
    // The normalised names that differ from the names given; never grown past its first size,
    // so that its texts stay where the keys view them.
    std::vector<std::string> folded;
  };
  // The record add_table would make of `columns`, for add_table_columns.
  std::shared_ptr<const TableColumns> table_columns(const std::vector<OutputColumn>& columns) const;
  // The same as add_table(table, columns) for the columns `record` was made of (by table_columns
  // of a schema that folds names as this one does): a relation read by many statements, each
  // with a schema of its own, is folded and stored once for all of them.
  SchemaResult<void> add_table_columns(std::string_view table,
                                       std::shared_ptr<const TableColumns> record);

 private:
  // Nodes live in one list and refer to each other by index, so no walk over a deeply nested
  // name recurses. Node 0 is the top level; a replaced subtree stays in the list unreachable.
  struct Node {
    bool is_table = false;
    OrderedMap<std::uint32_t> children;  // a namespace: name part to node
    std::shared_ptr<const TableColumns> table;  // a table: its columns
  };

  std::vector<std::string> split_table(std::string_view table) const;
  // The parts split_table gives, as views: of `table` itself where folding changes a part in
  // nothing, else of texts `parts` keeps. Placing a table reads its name once.
  class NameParts;
  void split_table(std::string_view table, NameParts& parts) const;
  // The table's node and the folded parts it was found under.
  SchemaResult<std::pair<std::uint32_t, std::vector<std::string>>> resolve_table(
      std::string_view table) const;
  // The node of the table stored at exactly the path `table` spells, found part by part
  // without a list of the parts or a path key; nothing where it names no such table (then
  // resolve_table tells why, or finds it another way).
  std::optional<std::uint32_t> stored_table(std::string_view table) const;
  // stored_table, else resolve_table's node.
  SchemaResult<std::uint32_t> table_node(std::string_view table) const;
  SchemaResult<std::uint32_t> resolve_parts(std::string_view table,
                                            const std::vector<std::string>& parts) const;
  std::size_t compute_depth() const;
  // Places a table, made anew or one placed already under another name (its node), at the
  // folded path `parts`.
  SchemaResult<void> place_table(std::span<const std::string_view> parts,
                                 std::variant<Node, std::uint32_t> leaf);

  std::vector<Node> nodes_;
  std::size_t depth_ = 0;
  // Every table path, its folded parts in reverse order joined by dots, each character spelt
  // as it decodes (see path_key): a partial name is ambiguous when it begins one of them.
  // Ordered, the paths a name begins follow it at once.
  std::set<std::string, std::less<>> table_paths_;
  std::optional<DialectType> dialect_;
  bool normalize_ = true;
  std::optional<std::string> catalog_default_schema_;
  ContentStamp stamp_;
};

}  // namespace quilm_sql::analysis
