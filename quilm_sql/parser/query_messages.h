// The query grammar's message texts and the dialect families its decisions name. Texts with
// "{}" are fmt format strings.
#pragma once

#include <string_view>

#include "quilm_sql/parser/dialect_set.h"

namespace quilm_sql::parser {

namespace messages {
inline constexpr std::string_view kStartWithoutConnectBy = "START WITH without CONNECT BY";
inline constexpr std::string_view kExpectedLimitByExpression = "Expected expression after LIMIT BY";
// Raised by parse_interpolate_item when the part before AS is not a column or has a table in front
// of it.
inline constexpr std::string_view kInterpolateNeedsColumn =
    "Expected a column name before AS in INTERPOLATE";
inline constexpr std::string_view kExpectedSetInSearch = "Expected SET in CYCLE/SEARCH clause";
// A format string: its placeholder must be filled before the text is shown.
inline constexpr std::string_view kExpectedTableName = "Expected table name or subquery, got {}";
inline constexpr std::string_view kExpectedUnnestExpression = "Expected expression in UNNEST";
inline constexpr std::string_view kExpectedSetOperand = "Expected SELECT, VALUES, or ( after (";
// Raised by parse_nulls_order; parse_order_by_item leaves an incomplete NULLS unread instead.
inline constexpr std::string_view kExpectedFirstOrLast = "Expected FIRST or LAST after NULLS";
inline constexpr std::string_view kUnclosedPattern = "Unclosed parenthesis in PATTERN clause";
// This text and the two below contain literal braces, which fmt would reject as a malformed format
// string. They must be reported as they stand and not passed through fmt::format.
inline constexpr std::string_view kExpectedIdentifierAfterDollarBrace =
    "Expected identifier after ${";
inline constexpr std::string_view kExpectedIdentifierAfterColonInDollarBrace =
    "Expected identifier after : in ${...}";
inline constexpr std::string_view kExpectedIdentifierAfterBrace = "Expected identifier after {";
inline constexpr std::string_view kFailedXmlTable = "Failed to parse XMLTABLE";
inline constexpr std::string_view kExpectedPivotAlias =
    "Expected expression after AS in PIVOT/UNPIVOT IN clause";
inline constexpr std::string_view kExpectedUnpivotAlias =
    "Expected expression after AS in UNPIVOT IN clause";
inline constexpr std::string_view kSetOperationLimitPercent =
    "LIMIT ... PERCENT after a set operation is not supported";
}  // namespace messages

namespace query_dialects {
using D = dialects::DialectType;
// Also decides, in check_keyword_as_alias, where LIMIT and OFFSET can be aliases.
inline constexpr DialectSet kHiveFamily{D::Hive, D::Spark, D::Databricks};
inline constexpr DialectSet kStringAliases{D::MySQL, D::SQLite, D::TSQL, D::Fabric};
inline constexpr DialectSet kTsqlFamily{D::TSQL, D::Fabric};
// Differs from kPartitionSelection only by TiDB, so the two cannot stand in for each other.
inline constexpr DialectSet kMySQLModifiers{D::MySQL, D::Doris, D::StarRocks, D::SingleStore,
                                            D::TiDB};
inline constexpr DialectSet kPartitionSelection{D::MySQL, D::Doris, D::StarRocks,
                                                D::SingleStore};
inline constexpr DialectSet kParenQueryItem{D::DuckDB, D::ClickHouse};
}  // namespace query_dialects

}  // namespace quilm_sql::parser
