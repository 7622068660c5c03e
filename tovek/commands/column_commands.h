// column upstream and column downstream: column lineage across the models of manifest.json.
#pragma once

#include <optional>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek/cli/args.h"
#include "tovek_core/error.h"

namespace tovek_core::manifest {
struct Manifest;
}

namespace tovek::commands {

tovek_core::Result<void> run_column_upstream(cli::ColumnGraphArgs args);
tovek_core::Result<void> run_column_downstream(cli::ColumnImpactArgs args);

// --dialect when given, else the manifest's adapter type.
tovek_core::Result<quilm_sql::dialects::DialectType> resolve_dialect(
    std::optional<quilm_sql::dialects::DialectType> dialect_option,
    const tovek_core::manifest::Manifest& manifest);

}  // namespace tovek::commands
