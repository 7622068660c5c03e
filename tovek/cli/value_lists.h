// The closed value lists of the command line. A value must equal one of a list's words exactly
// (case-sensitive, no abbreviations); the words are in declaration order, which is also the order
// help lists them in.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "tovek_core/options.h"

namespace tovek::cli {

// A word of a list with the help text that long help shows next to it (empty = none).
template <class E>
using ValueWord = tovek_core::OptionValue<E>;

enum class ErrorFormat { Text, Json };
enum class DataSource { Sql, Manifest };
enum class GraphOutputFormat { Ascii, Dot, Json, Mermaid, Plain, Svg, Html };
enum class ListOutputFormat { Plain, Json };
enum class ReportFormat { Text, Json };
enum class ColumnOutputFormat { Json, Plain, Mermaid, Dot };
enum class ParseSqlFormat { Ast, Json };

// The graph command's collapse, group-by and direction lists are the core library's.
using tovek_core::CollapseMode;
using tovek_core::Direction;
using tovek_core::GroupBy;
using tovek_core::kCollapseModeValues;
using tovek_core::kDirectionValues;
using tovek_core::kGroupByValues;

inline constexpr std::array<ValueWord<ErrorFormat>, 2> kErrorFormatValues{{
    {ErrorFormat::Text, "text", "Human-readable error messages (default)"},
    {ErrorFormat::Json, "json",
     R"(Structured JSON on stderr: {"level":"...","what":"...","why":...,"hint":...})"},
}};

inline constexpr std::array<ValueWord<DataSource>, 2> kDataSourceValues{{
    {DataSource::Sql, "sql",
     "Parse SQL files directly — no dbt/Python required. Exposures and generic tests are "
     "detected from YAML with tovek-specific IDs; use manifest mode for exact test dependency "
     "resolution"},
    {DataSource::Manifest, "manifest",
     "Use dbt manifest.json — full accuracy, requires prior `dbt compile`"},
}};

inline constexpr std::array<ValueWord<GraphOutputFormat>, 7> kGraphOutputFormatValues{{
    {GraphOutputFormat::Ascii, "ascii", {}},
    {GraphOutputFormat::Dot, "dot", {}},
    {GraphOutputFormat::Json, "json", {}},
    {GraphOutputFormat::Mermaid, "mermaid", {}},
    {GraphOutputFormat::Plain, "plain", {}},
    {GraphOutputFormat::Svg, "svg", {}},
    {GraphOutputFormat::Html, "html", {}},
}};

inline constexpr std::array<ValueWord<ListOutputFormat>, 2> kListOutputFormatValues{{
    {ListOutputFormat::Plain, "plain", {}},
    {ListOutputFormat::Json, "json", {}},
}};

inline constexpr std::array<ValueWord<ReportFormat>, 2> kReportFormatValues{{
    {ReportFormat::Text, "text", {}},
    {ReportFormat::Json, "json", {}},
}};

inline constexpr std::array<ValueWord<ColumnOutputFormat>, 4> kColumnOutputFormatValues{{
    {ColumnOutputFormat::Json, "json", "Machine-readable JSON array (default)"},
    {ColumnOutputFormat::Plain, "plain", "Human-readable plain-text table"},
    {ColumnOutputFormat::Mermaid, "mermaid", "Mermaid flowchart diagram"},
    {ColumnOutputFormat::Dot, "dot", "Graphviz DOT format (pipe to `dot -Tsvg > out.svg`)"},
}};

inline constexpr std::array<ValueWord<ParseSqlFormat>, 2> kParseSqlFormatValues{{
    {ParseSqlFormat::Ast, "ast", "Structured debug representation of the AST"},
    {ParseSqlFormat::Json, "json", "JSON serialization of the AST"},
}};

// Exact match only: "JSON" is not "json".
template <class Table>
auto value_from_word(const Table& table, std::string_view text)
    -> std::optional<decltype(table[0].value)> {
  for (const auto& v : table)
    if (v.text == text) return v.value;
  return std::nullopt;
}

template <class Table, class E>
std::string_view word_of(const Table& table, E value) {
  for (const auto& v : table)
    if (v.value == value) return v.text;
  return {};
}

}  // namespace tovek::cli
