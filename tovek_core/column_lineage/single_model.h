// One model prepared for column tracing, and the tracing of one of its output columns into the
// sources it comes from and the kind of its derivation.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/error.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct Manifest;
struct ManifestNode;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

class CommandMemo;
using quilm_sql::lineage::LineageNode;

// The statement made ready for tracing, with the schema and without it: each is made by the
// first column job that needs it and then serves the others.
class SharedPreparations {
 public:
  using Prepared = base::Result<quilm_sql::lineage::PreparedLineage, quilm_sql::Error>;
  // Without a schema, `tables` is what the trace alone asks for the columns of a table.
  const Prepared& get(const Expression& statement, const quilm_sql::analysis::Schema* schema,
                      DialectType dialect, const quilm_sql::analysis::Schema* tables = nullptr);
  // The preparation with `schema` (without one when it is null), made of the statement handed
  // over (see LineageContext::statement_handed_over) unless it is made already.
  void take(Expression statement, const quilm_sql::analysis::Schema* schema, DialectType dialect);
  // The preparation without a schema, `tables` as for `get`, made of the model's SQL parsed
  // again (LineageContext::parsed_again) unless it is made already.
  const Prepared& get_parsed_again(const manifest::Manifest& manifest,
                                   const manifest::ManifestNode& node, DialectType dialect,
                                   const quilm_sql::analysis::Schema* tables);

  // Told by a column job that needed the statement handed over: its answers do not stand.
  void want_statement() { statement_wanted_.store(true, std::memory_order_relaxed); }
  bool statement_wanted() const { return statement_wanted_.load(std::memory_order_relaxed); }

 private:
  std::once_flag with_schema_once_, without_schema_once_;
  std::optional<Prepared> with_schema_, without_schema_;
  std::atomic<bool> statement_wanted_{false};
};

// Built once per model, then only read, by all of its column jobs at once.
struct LineageContext {
  Expression statement;  // after the stars over CTEs were expanded
  ProjectionKnowledgeCache projection_knowledge;  // left empty when star_free: nothing reads it
  std::unique_ptr<quilm_sql::analysis::MappingSchema> schema;
  DialectType dialect = DialectType::Generic;
  // Every relation the model reads has its columns completely known: a column the schema-based
  // trace cannot resolve is missing indeed. Otherwise the trace without the schema answers it.
  bool schema_proves_missing = false;
  // Some reachable SELECT of the statement still has a star projection (contains_select_star):
  // asked by every column, told once.
  bool select_star = false;
  // Nothing in the statement is or stands for a star (holds_no_star): no trace of it reads a
  // column through one, and no star of it passes a column, so the checks for those are spared.
  bool star_free = false;
  // The statement went to the preparation with the schema (without one when there is none),
  // and `statement` is left empty: no trace of the model was to read it again.
  bool statement_handed_over = false;
  // The statement is the one the context was made of with its ephemeral models inlined, and
  // nothing more: no star of it was spelled out.
  bool only_inlined = false;
  // Given when the statement went to the preparation with the schema while a trace may still
  // want the one without: that one is made of the model's SQL parsed again.
  const manifest::Manifest* parsed_again_in = nullptr;
  const manifest::ManifestNode* parsed_again = nullptr;
  std::unique_ptr<SharedPreparations> preparations = std::make_unique<SharedPreparations>();
};

struct TracedColumn {
  std::vector<ColumnSource> sources;
  TransformationType transformation = TransformationType::Unknown;
  // A branch of a set operation that could not answer while the others did: the sources are
  // those of the others, and the column is reported beside its answer.
  std::optional<quilm_sql::Error> incomplete;
};

// Fails with the engine error's text when the SQL has to be parsed and does not parse.
base::Result<LineageContext, std::string> prepare_lineage_context(
    std::string_view compiled_sql, const manifest::Manifest& manifest,
    const manifest::ManifestNode& node, DialectType dialect, const Expression* parsed,
    CommandMemo* memo = nullptr);
// The same for a statement the caller parsed and hands over, which becomes the context's own.
// `stars_spelled`: the model's column inference, through `memo`, spelled the statement's stars
// out already, as the trace's own expansion would.
LineageContext prepare_lineage_context(Expression statement, const manifest::Manifest& manifest,
                                       const manifest::ManifestNode& node, DialectType dialect,
                                       CommandMemo* memo = nullptr, bool stars_spelled = false);

base::Result<TracedColumn, quilm_sql::Error> trace_column(std::string_view column,
                                                          const LineageContext& context);

// What the columns of one model traced together learn once about its statement, where a column
// traced alone works it out again (or, for a shortcut, does the work the shortcut spares).
// Shared by the model's column jobs, on several threads at once; made for one context.
class ModelColumnsWork {
 public:
  explicit ModelColumnsWork(const LineageContext& context) : context_(context) {}

  // Whether every trace of `column` in a statement that differs from the context's only in the
  // star items of SELECTs below its root fails where it starts: the root names its columns
  // itself (no star, no struct spread, no name a FROM item's columns could change), in each
  // preparation a trace may use, and none of them is `column`.
  bool root_lacks(std::string_view column);

 private:
  const LineageContext& context_;
  std::once_flag plain_root_once_;
  bool plain_root_ = false;
};

// trace_column, with what the model's columns share.
base::Result<TracedColumn, quilm_sql::Error> trace_column(std::string_view column,
                                                          const LineageContext& context,
                                                          ModelColumnsWork* shared);

TracedColumn extract_leaf_sources(const LineageNode& node);
TransformationType classify_transformation(const LineageNode& node);
TracedColumn merge_lineage_results(TracedColumn accumulated, TracedColumn other);
// The text after "column '{}': " in a per-column error.
std::string lineage_error_message(const quilm_sql::Error& error);

}  // namespace tovek_core::column_lineage
