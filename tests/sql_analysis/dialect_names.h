// Short names of the dialects, for the case tables of the analysis tests.
#pragma once

#include "quilm_sql/dialects/dialect.h"

namespace analysis_dialects {

using quilm_sql::dialects::DialectType;

inline constexpr DialectType G = DialectType::Generic;
inline constexpr DialectType PG = DialectType::PostgreSQL;
inline constexpr DialectType RS = DialectType::Redshift;
inline constexpr DialectType BQ = DialectType::BigQuery;
inline constexpr DialectType SF = DialectType::Snowflake;
inline constexpr DialectType DD = DialectType::DuckDB;
inline constexpr DialectType DB = DialectType::Databricks;
inline constexpr DialectType SP = DialectType::Spark;

}  // namespace analysis_dialects
