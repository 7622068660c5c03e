// The parsed command line: one argument record per subcommand. A command handler takes its record
// by value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek/cli/value_lists.h"

namespace tovek::cli {

using quilm_sql::dialects::DialectType;

// What every command that loads a project and caches what it reads shares: where the project,
// its cache and its manifest are, and whether warnings are shown.
struct CachedProjectArgs {
  std::filesystem::path project_dir;
  std::optional<std::filesystem::path> cache_dir;
  bool no_cache = false;
  bool refresh_cache = false;
  std::optional<std::filesystem::path> manifest_path;
  bool quiet = false;
};

// graph, list, impact and summary: the shared options and the data source.
struct LoadingArgs : CachedProjectArgs {
  DataSource source = DataSource::Sql;
};

struct GraphArgs : LoadingArgs {
  std::vector<std::string> model;
  std::optional<std::uint64_t> upstream;
  std::optional<std::uint64_t> downstream;
  GraphOutputFormat output = GraphOutputFormat::Ascii;
  std::optional<std::string> select;
  std::optional<std::vector<std::string>> node_types;
  bool no_transitive = false;
  std::optional<CollapseMode> collapse;
  std::optional<GroupBy> group_by;
  bool show_columns = false;
  Direction direction = Direction::Lr;
  std::optional<std::vector<std::string>> json_fields;
  bool json_full = false;
};

struct ListArgs : LoadingArgs {
  std::vector<std::string> model;
  ListOutputFormat output = ListOutputFormat::Plain;
  std::optional<std::string> select;
  std::vector<std::string> search;
  std::optional<std::vector<std::string>> node_types;
  std::optional<std::vector<std::string>> json_fields;
  bool json_full = false;
};

struct Impact : LoadingArgs {
  std::vector<std::string> model;
  ReportFormat output = ReportFormat::Text;
};

struct SummaryArgs : LoadingArgs {
  ReportFormat output = ReportFormat::Text;
};

// column upstream
struct ColumnGraphArgs : CachedProjectArgs {
  std::vector<std::string> model;
  std::vector<std::string> column;
  ColumnOutputFormat output = ColumnOutputFormat::Json;
  std::optional<DialectType> dialect;  // absent: taken from the manifest's adapter type
};

// column downstream
struct ColumnImpactArgs : CachedProjectArgs {
  std::string model;
  std::vector<std::string> column;  // at least one
  ColumnOutputFormat output = ColumnOutputFormat::Json;
  std::optional<DialectType> dialect;
};

using ColumnCommands = std::variant<ColumnGraphArgs, ColumnImpactArgs>;

struct ColumnArgs {
  ColumnCommands command;
};

struct DebugParseSqlArgs {
  std::optional<std::string> sql;  // absent: read from standard input
  DialectType dialect = DialectType::Generic;
  ParseSqlFormat format = ParseSqlFormat::Ast;
};

struct DebugTraceColumnArgs {
  std::optional<std::string> sql;
  std::string column;
  DialectType dialect = DialectType::Generic;
  std::optional<std::string> schema;  // "table1:col1,col2;table2:col3,col4"
};

using DebugCommands = std::variant<DebugParseSqlArgs, DebugTraceColumnArgs>;

struct DebugArgs {
  DebugCommands command;
};

struct CheckManifestArgs {
  std::filesystem::path project_dir;
  std::optional<std::filesystem::path> manifest_path;
  ReportFormat output = ReportFormat::Text;
  bool quiet = false;
};

struct McpArgs {
  std::filesystem::path project_dir;
  std::optional<std::filesystem::path> manifest_path;
  DialectType dialect = DialectType::Generic;
};

// In the order the subcommands are declared and listed in help.
using Commands = std::variant<GraphArgs, ListArgs, Impact, SummaryArgs, ColumnArgs, DebugArgs,
                              CheckManifestArgs, McpArgs>;

struct Cli {
  ErrorFormat error_format = ErrorFormat::Text;
  Commands command;
};

}  // namespace tovek::cli
