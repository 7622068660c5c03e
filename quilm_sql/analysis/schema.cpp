#include "quilm_sql/analysis/schema.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <forward_list>
#include <utility>

#include "base/utf8.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/tokens/unicode.h"
#include "quilm_sql/trie.h"

namespace quilm_sql::analysis {

namespace {

constexpr const char* kExpectedNamespace = "Expected namespace at {} but found table";
constexpr const char* kExpectedMoreLevels = "Found table at {} but expected more levels";
constexpr std::array<std::string_view, 3> kTableArgs{"this", "db", "catalog"};

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

template <class Parts>
std::string join(const Parts& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out.push_back('.');
    out += parts[i];
  }
  return out;
}

// The reversed path of `parts`, each character (a byte outside UTF-8 read as U+FFFD) spelt in
// the one UTF-8 form of its value: two paths whose characters are the same are the same text, and
// a path begins another exactly when its text begins the other's. Paths are nearly always ASCII,
// which is already that form.
template <class Parts>
std::string path_key(const Parts& parts) {
  std::string reversed;
  std::size_t size = parts.size();
  for (const auto& part : parts) size += part.size();
  reversed.reserve(size);
  for (std::size_t i = parts.size(); i-- > 0;) {
    reversed += parts[i];
    if (i > 0) reversed.push_back('.');
  }
  if (base::is_ascii(reversed)) return reversed;
  std::string out;
  out.reserve(reversed.size());
  for (std::size_t i = 0; i < reversed.size();)
    base::append_utf8(out, static_cast<char32_t>(trie::detail::next_char(reversed, i)));
  return out;
}

}  // namespace

std::uint64_t ContentStamp::take_block() noexcept {
  static std::atomic<std::uint64_t> counter{0};
  next_free_ = counter.fetch_add(kBlock, std::memory_order_relaxed) + 1;
  block_end_ = next_free_ + kBlock;
  return next_free_++;
}

SchemaError SchemaError::table_not_found(std::string name) {
  SchemaError e;
  e.kind = Kind::TableNotFound;
  e.name = std::move(name);
  return e;
}
SchemaError SchemaError::ambiguous_table(std::string table, std::string matches) {
  SchemaError e;
  e.kind = Kind::AmbiguousTable;
  e.name = std::move(table);
  e.detail = std::move(matches);
  return e;
}
SchemaError SchemaError::column_not_found(std::string table, std::string column) {
  SchemaError e;
  e.kind = Kind::ColumnNotFound;
  e.name = std::move(table);
  e.detail = std::move(column);
  return e;
}
SchemaError SchemaError::depth_mismatch(std::size_t expected, std::size_t got) {
  SchemaError e;
  e.kind = Kind::DepthMismatch;
  e.expected = expected;
  e.got = got;
  return e;
}
SchemaError SchemaError::invalid_structure(std::string message) {
  SchemaError e;
  e.kind = Kind::InvalidStructure;
  e.name = std::move(message);
  return e;
}

std::string SchemaError::message() const {
  switch (kind) {
    case Kind::TableNotFound:
      return "Table not found: " + name;
    case Kind::AmbiguousTable:
      return "Ambiguous table: " + name + " matches multiple tables: " + detail;
    case Kind::ColumnNotFound:
      return "Column not found: " + detail + " in table " + name;
    case Kind::DepthMismatch:
      return "Schema nesting depth mismatch: expected " + std::to_string(expected) + ", got " +
             std::to_string(got);
    case Kind::InvalidStructure:
      return "Invalid schema structure: " + name;
  }
  return {};
}

// Beyond the two cases that keep a name as it is, the schema folds names as the dialect folds
// column names.
std::string normalize_name(std::string_view name, std::optional<DialectType> dialect,
                           bool is_table, bool normalize) {
  if (!normalize || (dialect == DialectType::BigQuery && is_table)) return std::string(name);
  return dialect_case(name, dialect);
}

std::string_view normalized_view(std::string_view name, std::optional<DialectType> dialect,
                                 bool is_table, bool normalize, std::string& buffer) {
  if (!normalize || (dialect == DialectType::BigQuery && is_table)) return name;
  return dialect_case_view(name, dialect, buffer);
}

MappingSchema::MappingSchema() {
  // Room at once for the namespaces and tables of a few relations registered under their
  // names, which most schemas hold: the nodes are not moved again and again as they come.
  nodes_.reserve(16);
  nodes_.emplace_back();
}

class MappingSchema::NameParts {
 public:
  NameParts() = default;
  NameParts(const NameParts&) = delete;
  NameParts& operator=(const NameParts&) = delete;

  std::span<const std::string_view> parts() const {
    return {more_.empty() ? few_.data() : more_.data(), size_};
  }
  void add(std::string_view part) {
    if (size_ < few_.size() && more_.empty()) {
      few_[size_++] = part;
      return;
    }
    if (more_.empty()) more_.assign(few_.begin(), few_.end());
    more_.push_back(part);
    ++size_;
  }
  // A folded part's text, kept where it never moves.
  std::string_view keep(std::string text) { return texts_.emplace_front(std::move(text)); }

 private:
  // Most names have up to three parts: those are held without an allocation.
  std::array<std::string_view, 4> few_{};
  std::vector<std::string_view> more_;
  std::size_t size_ = 0;
  std::forward_list<std::string> texts_;
};

void MappingSchema::split_table(std::string_view table, NameParts& parts) const {
  std::string buffer;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = table.find('.', start);
    const std::string_view part =
        table.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const std::string_view folded = normalized_view(tokens::unicode::trim_white_space(part),
                                                    dialect_, true, normalize_, buffer);
    parts.add(folded.data() == buffer.data() ? parts.keep(std::string(folded)) : folded);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

std::vector<std::string> MappingSchema::split_table(std::string_view table) const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = table.find('.', start);
    std::string_view part =
        table.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string buffer;
    parts.emplace_back(normalized_view(tokens::unicode::trim_white_space(part), dialect_, true,
                                       normalize_, buffer));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::shared_ptr<const MappingSchema::TableColumns> MappingSchema::table_columns(
    const std::vector<OutputColumn>& columns) const {
  auto record = std::make_shared<TableColumns>();
  record->order.reserve(columns.size());
  record->by_name.reserve(columns.size());
  // The order keeps each name as it was given: a star spelled out over the table writes its
  // columns so, and a name that only its letter case tells apart (a quoted "Address" in
  // Snowflake, any name in ClickHouse) is still that column. Lookups go by the folded name.
  for (const auto& column : columns) record->order.push_back(column.name);
  std::string buffer;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = record->order[i];
    std::string_view folded = normalized_view(name, dialect_, false, normalize_, buffer);
    if (folded.data() != name.data()) {
      // Room for every name at the first that folds: the texts placed never move.
      if (record->folded.empty()) record->folded.reserve(columns.size());
      folded = record->folded.emplace_back(folded);
    }
    record->by_name.insert_or_assign(folded, ColumnInfo{columns[i].type});
  }
  return record;
}

SchemaResult<void> MappingSchema::add_table_columns(std::string_view table,
                                                    std::shared_ptr<const TableColumns> record) {
  stamp_.renew();
  if (table.empty()) return base::err(SchemaError::invalid_structure(kTableNameEmpty));
  Node leaf;
  leaf.is_table = true;
  leaf.table = std::move(record);
  NameParts parts;
  split_table(table, parts);
  return place_table(parts.parts(), std::move(leaf));
}

SchemaResult<void> MappingSchema::add_table(std::string_view table,
                                            const std::vector<OutputColumn>& columns,
                                            std::optional<DialectType> /*dialect*/) {
  if (table.empty()) {
    stamp_.renew();
    return base::err(SchemaError::invalid_structure(kTableNameEmpty));
  }
  return add_table_columns(table, table_columns(columns));
}

SchemaResult<void> MappingSchema::add_table_like(std::string_view table, std::string_view like,
                                                 const std::vector<OutputColumn>& columns) {
  stamp_.renew();
  if (table.empty()) return base::err(SchemaError::invalid_structure(kTableNameEmpty));
  NameParts like_name;
  split_table(like, like_name);
  const std::span<const std::string_view> like_parts = like_name.parts();
  // The table stored at `like`'s path, found as add_table placed it.
  std::optional<std::uint32_t> stored;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < like_parts.size(); ++i) {
    const std::uint32_t* child = nodes_[at].children.find(like_parts[i]);
    if (child == nullptr) break;
    if (nodes_[*child].is_table) {
      if (i + 1 == like_parts.size()) stored = *child;
      break;
    }
    at = *child;
  }
  if (!stored) return add_table(table, columns, std::nullopt);
  NameParts parts;
  split_table(table, parts);
  return place_table(parts.parts(), *stored);
}

SchemaResult<void> MappingSchema::place_table(std::span<const std::string_view> parts,
                                              std::variant<Node, std::uint32_t> leaf) {
  table_paths_.insert(path_key(parts));

  std::uint32_t at = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::uint32_t* child = nodes_[at].children.find(parts[i]);
    if (child == nullptr) {
      auto fresh = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
      nodes_[at].children.insert_or_assign(std::string(parts[i]), fresh);
      at = fresh;
    } else if (nodes_[*child].is_table) {
      return base::err(
          SchemaError::invalid_structure(fill(kExpectedNamespace, join(parts, i + 1))));
    } else {
      at = *child;
    }
  }
  std::uint32_t leaf_index;
  if (auto* own = std::get_if<Node>(&leaf)) {
    leaf_index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(std::move(*own));
  } else {
    // Tables are never changed once placed, so two names may share one.
    leaf_index = std::get<std::uint32_t>(leaf);
  }
  const std::uint32_t* replaced = nodes_[at].children.find(parts.back());
  const bool namespace_replaced = replaced != nullptr && !nodes_[*replaced].is_table;
  nodes_[at].children.insert_or_assign(std::string(parts.back()), leaf_index);
  // A table only deepens the schema to its own path, unless it takes the place of a namespace,
  // whose tables then leave it.
  depth_ = namespace_replaced ? compute_depth() : std::max(depth_, parts.size());
  return {};
}

std::size_t MappingSchema::compute_depth() const {
  std::size_t deepest = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    auto [node, level] = stack.back();
    stack.pop_back();
    if (nodes_[node].children.empty()) continue;
    deepest = std::max(deepest, level + 1);
    for (const auto& [name, child] : nodes_[node].children)
      if (!nodes_[child].is_table) stack.emplace_back(child, level + 1);
  }
  return deepest;
}

std::optional<std::string_view> catalog_default_schema(std::optional<DialectType> dialect) {
  if (dialect == DialectType::DuckDB) return std::string_view("main");
  return std::nullopt;
}

SchemaResult<std::pair<std::uint32_t, std::vector<std::string>>> MappingSchema::resolve_table(
    std::string_view table) const {
  std::vector<std::string> parts = split_table(table);
  auto found = resolve_parts(table, parts);
  if (found) return std::pair{*found, std::move(parts)};
  if (catalog_default_schema_ && parts.size() == 2) {
    std::vector<std::string> in_default{parts[0], normalize_name(*catalog_default_schema_, dialect_, true, normalize_),
                                        parts[1]};
    if (auto again = resolve_parts(table, in_default)) return std::pair{*again, std::move(in_default)};
  }
  return base::propagate(std::move(found));
}

SchemaResult<std::uint32_t> MappingSchema::resolve_parts(std::string_view table,
                                                         const std::vector<std::string>& parts) const {
  const std::string key = path_key(parts);
  auto found = key.empty() ? table_paths_.end() : table_paths_.lower_bound(key);
  if (found == table_paths_.end() || !std::string_view(*found).starts_with(key))
    return base::err(SchemaError::table_not_found(std::string(table)));
  if (*found != key)
    return base::err(SchemaError::ambiguous_table(std::string(table), kMultipleMatches));

  std::uint32_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Node& node = nodes_[at];
    const std::uint32_t* child = node.children.find(parts[i]);
    if (child == nullptr)
      return base::err(SchemaError::table_not_found(join(parts, parts.size())));
    if (nodes_[*child].is_table) {
      if (i + 1 == parts.size()) return *child;
      return base::err(
          SchemaError::invalid_structure(fill(kExpectedMoreLevels, join(parts, i + 1))));
    }
    at = *child;
  }
  return base::err(SchemaError::table_not_found(join(parts, parts.size())));
}

std::optional<std::uint32_t> MappingSchema::stored_table(std::string_view table) const {
  // A path placed is a key of table_paths_, so the checks resolve_parts makes of the key before
  // its walk pass for it, and the walk finds what this one finds. A name of one empty part has
  // an empty key, which resolve_parts never looks up.
  std::string buffer;
  std::uint32_t at = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = table.find('.', start);
    const bool last = dot == std::string_view::npos;
    const std::string_view part =
        normalized_view(tokens::unicode::trim_white_space(
                            table.substr(start, last ? std::string_view::npos : dot - start)),
                        dialect_, true, normalize_, buffer);
    if (last && start == 0 && part.empty()) return std::nullopt;
    const std::uint32_t* child = nodes_[at].children.find(part);
    if (child == nullptr) return std::nullopt;
    if (nodes_[*child].is_table) {
      if (last) return *child;
      return std::nullopt;
    }
    if (last) return std::nullopt;
    at = *child;
    start = dot + 1;
  }
}

SchemaResult<std::uint32_t> MappingSchema::table_node(std::string_view table) const {
  if (auto stored = stored_table(table)) return *stored;
  auto node = resolve_table(table);
  if (!node) return base::propagate(std::move(node));
  return node->first;
}

SchemaResult<std::vector<std::string>> MappingSchema::column_names(std::string_view table) const {
  auto node = table_node(table);
  if (!node) return base::propagate(std::move(node));
  return nodes_[*node].table->order;
}

std::optional<const std::vector<std::string>*> MappingSchema::kept_column_names(
    std::string_view table) const {
  auto node = table_node(table);
  if (!node) return nullptr;
  return &nodes_[*node].table->order;
}

SchemaResult<DataType> MappingSchema::get_column_type(std::string_view table,
                                                      std::string_view column) const {
  auto node = table_node(table);
  if (!node) return base::propagate(std::move(node));
  std::string buffer;
  const ColumnInfo* info =
      nodes_[*node].table->by_name.find(normalized_view(column, dialect_, false, normalize_, buffer));
  if (info == nullptr)
    return base::err(SchemaError::column_not_found(std::string(table), std::string(column)));
  return info->data_type;
}

std::vector<std::optional<DataType>> Schema::column_types(
    std::string_view table, const std::vector<std::string>& names) const {
  std::vector<std::optional<DataType>> types;
  types.reserve(names.size());
  for (const auto& name : names) {
    auto type = get_column_type(table, name);
    types.push_back(type ? std::optional<DataType>(std::move(*type)) : std::nullopt);
  }
  return types;
}

std::vector<std::optional<DataType>> MappingSchema::column_types(
    std::string_view table, const std::vector<std::string>& names) const {
  std::vector<std::optional<DataType>> types(names.size());
  auto node = table_node(table);
  if (!node) return types;
  const auto& columns = nodes_[*node].table->by_name;
  std::string buffer;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (const ColumnInfo* info =
            columns.find(normalized_view(names[i], dialect_, false, normalize_, buffer)))
      types[i] = info->data_type;
  return types;
}

bool MappingSchema::has_column(std::string_view table, std::string_view column) const {
  return get_column_type(table, column).ok();
}

std::vector<std::string_view> MappingSchema::supported_table_args() const {
  std::size_t n = std::min<std::size_t>(depth_, kTableArgs.size());
  return {kTableArgs.begin(), kTableArgs.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool MappingSchema::is_empty() const { return nodes_[0].children.empty(); }

std::vector<std::string> MappingSchema::find_tables_for_column(std::string_view column) const {
  // As get_column_type asks of each table, the column normalised once and no error made.
  std::vector<std::string> tables;
  std::string buffer;
  const std::string_view wanted = normalized_view(column, dialect_, false, normalize_, buffer);
  std::string fold_buffer;
  for (const auto& [name, child] : nodes_[0].children) {
    std::optional<std::uint32_t> node;
    // A name that trimming and folding leave as it is names the entry itself: a table, or a
    // namespace, which no one-part name finds. An empty name is never found.
    if (!name.empty() && tokens::unicode::trim_white_space(name).size() == name.size() &&
        normalized_view(name, dialect_, true, normalize_, fold_buffer).data() == name.data()) {
      if (nodes_[child].is_table) node = child;
    } else if (auto found = table_node(name)) {
      node = *found;
    }
    if (node && nodes_[*node].table->by_name.find(wanted) != nullptr) tables.push_back(name);
  }
  return tables;
}

}  // namespace quilm_sql::analysis
