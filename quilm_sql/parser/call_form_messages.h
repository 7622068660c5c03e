// Message texts of the special call forms (windows, casts, aggregates, JSON and table
// functions), each once. Texts with "{}" are fmt format strings.
#pragma once

#include <string_view>

namespace quilm_sql::parser::call_form_messages {

// Keeps the error texts of the special call forms as compile-time constants that parsers pass to
// their failure calls. Being inline, each has one definition however many source files include the
// header, and the views point at string literals, so they stay valid for the whole run. A text
// without a placeholder is used as it stands; one with a placeholder has to go through fmt first.
inline constexpr std::string_view kExpectedDenseRankInKeep = "Expected DENSE_RANK in KEEP clause";
inline constexpr std::string_view kExpectedFirstOrLastInKeep = "Expected FIRST or LAST in KEEP clause";
inline constexpr std::string_view kExpectedFirstOrLastAfterNulls = "Expected FIRST or LAST after NULLS";
inline constexpr std::string_view kExpectedSideAfterUnbounded =
    "Expected PRECEDING or FOLLOWING after UNBOUNDED";
inline constexpr std::string_view kExpectedExcludeOption =
    "Expected CURRENT ROW, GROUP, TIES, or NO OTHERS after EXCLUDE";
inline constexpr std::string_view kExpectedOnConversionError = "Expected ON CONVERSION ERROR";
inline constexpr std::string_view kExpectedSequenceName = "Expected sequence name after NEXT VALUE FOR";
// parse_common_aggregate fills in the upper-case name, so sum() reports "SUM cannot have zero
// arguments". It formats through fmt::runtime, so a second placeholder added here would still
// compile and then throw when the error is raised.
inline constexpr std::string_view kZeroArguments = "{} cannot have zero arguments";
inline constexpr std::string_view kExpectedMaxOrMin = "Expected MAX or MIN after HAVING in aggregate";
inline constexpr std::string_view kExpectedJsonObjectValue = "Expected value expression in JSON_OBJECT";
inline constexpr std::string_view kFailedXmlTable = "Failed to parse XMLTABLE";
inline constexpr std::string_view kExpectedDocumentOrContent = "Expected DOCUMENT or CONTENT";
inline constexpr std::string_view kExpectedXmlName = "Expected NAME and the target's name in XMLPI";
inline constexpr std::string_view kExpectedXmlVersion = "Expected VERSION in XMLROOT";
inline constexpr std::string_view kExpectedXmlStandalone =
    "Expected STANDALONE YES, NO or NO VALUE in XMLROOT";
inline constexpr std::string_view kExpectedPassing = "Expected PASSING in XMLEXISTS";
inline constexpr std::string_view kExpectedSemanticViewExpression =
    "Expected expression in SEMANTIC_VIEW clause";

}  // namespace quilm_sql::parser::call_form_messages
