// The debug commands: the SQL engine on raw SQL text, without a project or a manifest.
#pragma once

#include <optional>
#include <string>

#include "quilm_sql/analysis/schema.h"
#include "tovek/cli/args.h"
#include "tovek_core/error.h"

namespace tovek::commands {

inline constexpr std::string_view kNoSqlGiven = "provide SQL as an argument or via stdin";
inline constexpr std::string_view kNoSqlOnStdin = "no SQL input received from stdin";
inline constexpr std::string_view kParseErrorText = "parse error: {}";
inline constexpr std::string_view kStdinNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kSchemaNoColon =
    "invalid schema format '{}': expected table:col1,col2";
inline constexpr std::string_view kSchemaNoColumns =
    "invalid schema format '{}': table has no columns";
inline constexpr std::string_view kSchemaError = "schema error: {}";
inline constexpr std::string_view kSchemaFallback =
    "lineage_with_schema failed: {}, falling back to schema-less lineage";
inline constexpr std::string_view kLineageError = "lineage error: {}";

// The SQL argument exactly as given (even empty), else all of standard input when it is not a
// terminal.
tovek_core::Result<std::string> read_sql_input(const std::optional<std::string>& sql);

// Parses one statement and prints its tree as multi-line debug text or as JSON.
tovek_core::Result<void> run_parse_sql(cli::DebugParseSqlArgs args);

// The schema of `--schema`: "t1:c1,c2;t2:c3", every column of type unknown.
tovek_core::Result<quilm_sql::analysis::MappingSchema> parse_schema_option(std::string_view text);
std::vector<quilm_sql::analysis::OutputColumn> collect_schema_columns(std::string_view text);

// Parses one statement and prints the lineage tree of one of its output columns as JSON.
tovek_core::Result<void> run_trace_column(cli::DebugTraceColumnArgs args);

}  // namespace tovek::commands
