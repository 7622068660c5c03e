// One model prepared for column tracing, and the tracing of one of its output columns into the
// sources it comes from and the kind of its derivation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/error.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct Manifest;
struct ManifestNode;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

using quilm_sql::lineage::LineageNode;

// Built once per model, then only read, by all of its column jobs at once.
struct LineageContext {
  Expression statement;  // after the stars over CTEs were expanded
  ProjectionKnowledgeCache projection_knowledge;
  std::unique_ptr<quilm_sql::analysis::MappingSchema> schema;
  DialectType dialect = DialectType::Generic;
};

struct TracedColumn {
  std::vector<ColumnSource> sources;
  TransformationType transformation = TransformationType::Unknown;
};

// Fails with the engine error's text when the SQL has to be parsed and does not parse.
base::Result<LineageContext, std::string> prepare_lineage_context(std::string_view compiled_sql,
                                                                  const manifest::Manifest& manifest,
                                                                  const manifest::ManifestNode& node,
                                                                  DialectType dialect, const Expression* parsed);

base::Result<TracedColumn, quilm_sql::Error> trace_column(std::string_view column, const LineageContext& context);

TracedColumn extract_leaf_sources(const LineageNode& node);
TransformationType classify_transformation(const LineageNode& node);
TracedColumn merge_lineage_results(TracedColumn accumulated, TracedColumn other);
// The text after "column '{}': " in a per-column error.
std::string lineage_error_message(const quilm_sql::Error& error);

}  // namespace tovek_core::column_lineage
