// Data types as text and by name: the free functions beside the parser's two type readers.
// Pure functions of their arguments; no parser state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::parser {

// The SQL text of a type. Variants without a SQL spelling of their own are written as their
// single-line debug text (Uuid, Blob, Interval { ... }).
std::string data_type_to_sql(const expressions::DataType& type);
// The Oracle spelling of an Oracle type, parameters included.
std::string oracle_data_type_to_sql(const expressions::OracleDataType& type);
// A bare type name without parameters; an unknown name is Custom with the name as written.
expressions::DataType data_type_from_name(std::string_view name);
// The further names whose letter case the column-type reader normalises (upper-cased input).
bool is_known_type_name(std::string_view upper);
// Char, VarChar, String and Text become Custom "String"; other types are returned unchanged.
expressions::DataType normalize_clickhouse_string_type(expressions::DataType type);
// Writes a leading "skip " of each comma-separated item as "SKIP ".
std::string normalize_json_type_args(std::string_view text);
// The unit a date or time word names (abbreviations and plurals included).
std::optional<expressions::IntervalUnit> parse_datetime_unit(std::string_view word);
// Whether a unit word was written in a plural form (DAYS, not DAY).
bool is_plural_datetime_unit(std::string_view word);
// Whether a word names a field of an interval type (`INTERVAL DAY TO SECOND`): a unit's full
// name, singular or plural, in any letter case.
bool is_interval_field_word(std::string_view word);
// The Var holding a unit's canonical upper-case name.
expressions::Expression interval_unit_var(expressions::IntervalUnit unit);
// The dotted text of a column or a chain of Dot accesses ("a.b.c"); empty for anything else.
std::string qualified_name_text(const expressions::Expression& expr);

}  // namespace quilm_sql::parser
