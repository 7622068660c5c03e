// The debug commands: the SQL engine on raw SQL text, without a project or a manifest.
#pragma once

#include <optional>
#include <string>

#include "tovek/cli/args.h"
#include "tovek_core/error.h"

namespace tovek::commands {

inline constexpr std::string_view kNoSqlGiven = "provide SQL as an argument or via stdin";
inline constexpr std::string_view kNoSqlOnStdin = "no SQL input received from stdin";
inline constexpr std::string_view kParseErrorText = "parse error: {}";
inline constexpr std::string_view kStdinNotUtf8 = "stream did not contain valid UTF-8";

// The SQL argument exactly as given (even empty), else all of standard input when it is not a
// terminal.
tovek_core::Result<std::string> read_sql_input(const std::optional<std::string>& sql);

// Parses one statement and prints its tree as multi-line debug text or as JSON.
tovek_core::Result<void> run_parse_sql(cli::DebugParseSqlArgs args);

}  // namespace tovek::commands
