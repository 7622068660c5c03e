// The 34 SQL dialects the engine reads, with their text names and accepted aliases.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quilm_sql::dialects {

// Numbers are fixed: the parser tests dialects by number and settings slots are indexed by them.
enum class DialectType : std::uint8_t {
  Generic, PostgreSQL, MySQL, BigQuery, Snowflake, DuckDB, SQLite, Hive, Spark, Trino, Presto,
  Redshift, TSQL, Oracle, ClickHouse, Databricks, Athena, Teradata, Doris, StarRocks, Materialize,
  RisingWave, SingleStore, CockroachDB, TiDB, Druid, Solr, Tableau, Dune, Fabric, Drill, Dremio,
  Exasol, DataFusion,
};

inline constexpr std::size_t kDialectCount = 34;

struct DialectName {
  DialectType dialect;
  std::string_view name;                      // the lower-case text form
  std::array<std::string_view, 2> aliases;    // further names accepted when parsing; empty = none
};

// The one table of dialect names: the `--dialect` option's value list and the text form both
// come from here.
inline constexpr std::array<DialectName, kDialectCount> kDialectNames{{
    {DialectType::Generic, "generic", {}},
    {DialectType::PostgreSQL, "postgresql", {"postgres", {}}},
    {DialectType::MySQL, "mysql", {}},
    {DialectType::BigQuery, "bigquery", {}},
    {DialectType::Snowflake, "snowflake", {}},
    {DialectType::DuckDB, "duckdb", {}},
    {DialectType::SQLite, "sqlite", {}},
    {DialectType::Hive, "hive", {}},
    {DialectType::Spark, "spark", {"spark2", {}}},
    {DialectType::Trino, "trino", {}},
    {DialectType::Presto, "presto", {}},
    {DialectType::Redshift, "redshift", {}},
    {DialectType::TSQL, "tsql", {"mssql", "sqlserver"}},
    {DialectType::Oracle, "oracle", {}},
    {DialectType::ClickHouse, "clickhouse", {}},
    {DialectType::Databricks, "databricks", {}},
    {DialectType::Athena, "athena", {}},
    {DialectType::Teradata, "teradata", {}},
    {DialectType::Doris, "doris", {}},
    {DialectType::StarRocks, "starrocks", {}},
    {DialectType::Materialize, "materialize", {}},
    {DialectType::RisingWave, "risingwave", {}},
    {DialectType::SingleStore, "singlestore", {"memsql", {}}},
    {DialectType::CockroachDB, "cockroachdb", {"cockroach", {}}},
    {DialectType::TiDB, "tidb", {}},
    {DialectType::Druid, "druid", {}},
    {DialectType::Solr, "solr", {}},
    {DialectType::Tableau, "tableau", {}},
    {DialectType::Dune, "dune", {}},
    {DialectType::Fabric, "fabric", {}},
    {DialectType::Drill, "drill", {}},
    {DialectType::Dremio, "dremio", {}},
    {DialectType::Exasol, "exasol", {}},
    {DialectType::DataFusion, "datafusion", {"arrow-datafusion", "arrow_datafusion"}},
}};

constexpr std::string_view dialect_name(DialectType d) {
  return kDialectNames[static_cast<std::size_t>(d)].name;
}

// Case-insensitive over ASCII letters only; the empty text is Generic. No trimming.
inline std::optional<DialectType> dialect_from_name(std::string_view text) {
  if (text.empty()) return DialectType::Generic;
  auto eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  for (const auto& row : kDialectNames) {
    if (eq(text, row.name)) return row.dialect;
    for (auto alias : row.aliases)
      if (!alias.empty() && eq(text, alias)) return row.dialect;
  }
  return std::nullopt;
}

}  // namespace quilm_sql::dialects
