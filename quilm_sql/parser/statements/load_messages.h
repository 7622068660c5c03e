// Error texts of the MERGE, COPY, PUT, LOAD DATA, EXPORT DATA and TRUNCATE readers.
#pragma once

#include <string_view>

namespace quilm_sql::parser::load_messages {

// Holds the fixed error texts of the statement readers as compile-time string views, with no logic
// of its own. A reader copies one into a std::string and passes it to fail, as the MERGE reader
// does when USING or THEN is missing. The two texts about a name after a dot reach the shared
// column reader as an argument, so INSERT lists and UPDATE assignments report different errors.
// The views refer to string literals, which live as long as the program.
inline constexpr std::string_view kExpectedMergeUsing = "Expected USING in MERGE statement";
inline constexpr std::string_view kExpectedThenInWhen = "Expected THEN in WHEN clause";
inline constexpr std::string_view kExpectedNothing = "Expected NOTHING after DO";
inline constexpr std::string_view kExpectedInsertColumnAfterDot =
    "Expected column name after dot in MERGE INSERT";
inline constexpr std::string_view kExpectedColumnAfterDot = "Expected column name after dot";
inline constexpr std::string_view kExpectedMergeAction =
    "Expected INSERT, UPDATE, DELETE, or action keyword";
inline constexpr std::string_view kExpectedFileLocation = "Expected file location";
inline constexpr std::string_view kExpectedCopyValue = "Expected value for COPY parameter";
inline constexpr std::string_view kExpectedStage = "Expected stage reference starting with @";
inline constexpr std::string_view kExpectedDataAfterLoad = "Expected DATA after LOAD";
inline constexpr std::string_view kExpectedInpathString = "Expected string literal after INPATH";
inline constexpr std::string_view kExpectedInputFormatString =
    "Expected string literal after INPUTFORMAT";
inline constexpr std::string_view kExpectedSerdeString = "Expected string literal after SERDE";
inline constexpr std::string_view kExpectedDataAfterExport = "Expected DATA after EXPORT";

}  // namespace quilm_sql::parser::load_messages
