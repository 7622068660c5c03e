// What the column lineage files share among themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/error.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/relation_names.h"

namespace tovek_core::column_lineage {

ModelColumnLineage model_not_found_result(std::string_view model_name);

// A model's compiled SQL parsed as column lineage reads it: with the output names its dialect
// gives that the SQL does not show read into the tree (quilm_sql's read_output_names), so that
// its columns, the trace and the models reading it agree on them.
base::Result<quilm_sql::expressions::Expression, quilm_sql::Error> parse_model_sql(
    std::string_view sql, DialectType dialect);

// A model's columns are inferred just before its lineage is traced, on the same thread, and
// both parse its SQL: the statement the inference parsed is kept for the trace that follows
// (one per thread, the last one kept), which takes it instead of parsing the SQL again. Its
// ephemeral models may be inlined already (inline_ephemeral_models then changes nothing more).
// `spelled_for`, when given: the statement's stars are spelled out already, over the known
// columns of that memo, as the trace's own expansion would spell them. `no_repeated_cte`: no
// WITH of it names two CTEs alike (quilm_sql::analysis::repeated_cte_name finds none), as the
// inference's walk of it found.
void keep_parsed_model_sql(const manifest::ManifestNode& node, DialectType dialect,
                           quilm_sql::expressions::Expression statement,
                           const CommandMemo* spelled_for = nullptr, bool no_repeated_cte = false);
// The model's statement kept on this thread, parsed from its SQL as it is now; none otherwise,
// and none when its stars were spelled out for another memo than `memo`. `spelled`, when
// given, tells whether they were (for `memo`); `no_repeated_cte`, when given, whether it was
// found to name no CTE twice.
std::optional<quilm_sql::expressions::Expression> take_parsed_model_sql(
    const manifest::ManifestNode& node, DialectType dialect, const CommandMemo* memo = nullptr,
    bool* spelled = nullptr, bool* no_repeated_cte = nullptr);
// build_lineage_schema of the model whose columns this thread inferred last, through `memo`:
// the schema the inference spelled its stars out over when that was made of the same relations
// and columns, else one built afresh.
std::unique_ptr<quilm_sql::analysis::MappingSchema> lineage_schema_for_trace(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, DialectType dialect,
    CommandMemo& memo, const quilm_sql::expressions::Expression* parsed);

// The schema the stars of the model whose columns this thread inferred last are spelled out over
// for its trace (build_star_expansion_schema's), in `use`: the one its inference built for that
// when it did (then `lineage`, when that is the one), else one built afresh, returned for the
// caller to own. Forgets what the inference kept.
std::unique_ptr<quilm_sql::analysis::MappingSchema> star_expansion_schema_for_trace(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, CommandMemo& memo,
    const quilm_sql::expressions::Expression* parsed,
    const quilm_sql::analysis::MappingSchema* lineage,
    const quilm_sql::analysis::MappingSchema*& use);
// The statement this thread's last inference, for the node through `memo`, spelled its stars
// out in, when that is what expand_cte_stars makes of it over the schema
// star_expansion_schema_for_trace gives (taken before that forgets it); none otherwise.
std::optional<quilm_sql::expressions::Expression> take_spelled_statement(
    const manifest::ManifestNode& node, const CommandMemo& memo);
// Whether the statement this thread's last inference read, for the node through `memo`, has
// stars to spell out (contains_star_to_spell, once its ephemeral models are inlined); nothing
// when the last inference was another's.
std::optional<bool> kept_stars_to_spell(const manifest::ManifestNode& node,
                                        const CommandMemo& memo);
// Whether the statement this thread's last inference read, for the node through `memo`, holds
// nothing to spell out (StatementStars::nothing_to_spell); false when it was not found so, or the last
// inference was another's.
bool kept_holds_nothing_to_spell(const manifest::ManifestNode& node, const CommandMemo& memo);
// relations_read of the node's statement (its ephemeral models inlined), which the memo's
// undeclared_relations asks: what this thread's last inference found when it read that statement
// through `memo`, else read afresh.
std::vector<std::string> relations_read_of(const manifest::ManifestNode& node,
                                           const quilm_sql::expressions::Expression& statement,
                                           const CommandMemo& memo);
// Forgets the schemas this thread's last inference kept.
void forget_kept_schemas();

// A traced table name matches a relation by exact text, else by its last part without quotes.
inline std::string bare_last_part(std::string_view table) { return last_relation_part(table); }

// Reads each CTE that inlines an ephemeral model this model depends on as that model's relation:
// the CTE is dropped and the references to it name the model. True when something changed.
bool inline_ephemeral_models(quilm_sql::expressions::Expression& statement,
                             const manifest::Manifest& manifest,
                             const manifest::ManifestNode& node);
// Whether the statement has such a CTE to read so.
bool inlines_ephemeral_models(const quilm_sql::expressions::Expression& statement,
                              const manifest::Manifest& manifest,
                              const manifest::ManifestNode& node);

// The name a model's results go by: its name, and for a versioned model the version too, as dbt
// selects one version ("orders.v2"), so that each version is told apart.
std::string model_display_name(const manifest::ManifestNode& node);

// A table reference's name as written, catalog and schema included: `db.raw.t`.
std::string table_path(const quilm_sql::expressions::TableRef& t);

// For each model with versions, the id it has without one ("model.shop.orders" beside
// "model.shop.orders.v1" and "model.shop.orders.v2") with the version that id stands for, as a
// ref without a version does: the one latest_version names, else the greatest.
std::vector<std::pair<std::string, const manifest::ManifestNode*>> latest_model_versions(
    const manifest::Manifest& manifest);

// The names under which SQL may refer to a model's relation: its name, and, when dbt gives it an
// alias, the alias and the alias qualified by database and schema.
std::vector<std::string> model_relation_names(const manifest::ManifestNode& node);

// One column of a model traced directly, outside any cache: its sources and transformation, or
// nothing when the model or the column cannot be traced.
std::optional<std::pair<std::vector<ColumnSource>, TransformationType>> trace_upstream_column(
    const manifest::Manifest& manifest, std::string_view model, std::string_view column,
    DialectType dialect);

// The same, remembered in the memo for the rest of the command when the model was found
// without ambiguity; `ambiguous` is set when it was not. `on_worker`: called by a walk on the
// worker pool, which looks the model up without warning and traces nothing when the lookup is
// ambiguous (the walk is then done again, in order, by the command).
UpstreamTrace trace_upstream_column(CommandMemo& memo, const manifest::Manifest& manifest,
                                    std::string_view model, std::string_view column,
                                    DialectType dialect, bool& ambiguous, bool on_worker = false);

// walk_with_visited_set, with each node's own parts remembered in the memo.
std::uint64_t walk_with_visited_set(const manifest::Manifest& manifest,
                                    const manifest::ManifestNode& node, CommandMemo& memo);
// The same for each of `nodes`, in their order, side by side on the worker pool; with
// `code_hashes`, also the hash of each one's compiled SQL (0 for none), which the walk hashes
// anyway.
std::vector<std::uint64_t> walk_with_visited_set(
    const manifest::Manifest& manifest, const std::vector<const manifest::ManifestNode*>& nodes,
    CommandMemo& memo, std::vector<std::uint64_t>* code_hashes = nullptr);

// compute_project_column_lineage as the calls of compute_cross_model_column_lineage_with_manifest_path
// for each model in turn give it, nothing worked out ahead and every column traced on its own:
// what the whole-project work must answer, byte for byte. `clean`, when given, tells of each
// answer whether it is clean (no state of the run shaped it, no lookup warned).
std::vector<ModelColumnLineage> compute_project_column_lineage_column_by_column(
    const manifest::Manifest& manifest, const std::vector<std::string>& models,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache, std::vector<bool>* clean = nullptr);

// A cache entry a walk on the worker pool leaves for the command's thread to insert.
struct DeferredCacheEntry {
  std::string model_key;
  std::uint64_t manifest_columns_hash = 0;
  ModelColumnLineage lineage;
  // The hash of the model's compiled SQL, worked out already: inserted by it, the SQL is not
  // hashed again.
  std::uint64_t compiled_code_hash = 0;
};

// compute_column_lineage_with_manifest_path through the command's memo; `ambiguous` is set when
// the model's name matched several models. `on_worker`, for a walk on the worker pool while
// nothing else changes the cache and the precomputed results: the lookup as for
// trace_upstream_column (nothing is answered when it is ambiguous), the cache only read, and
// what would be inserted into it left in `*on_worker`. `in_place`, on a worker: where the
// lineage is already held for the rest of the walk (the cache's entry, or the entry left in
// `*on_worker`), `*in_place` points at it and what is returned is empty; a whole project's
// lineage was otherwise copied once for the cache and once for the answer.
ModelColumnLineage single_model_lineage(CommandMemo& memo, const manifest::Manifest& manifest,
                                        std::string_view model_name, DialectType dialect,
                                        const std::optional<std::filesystem::path>& manifest_path,
                                        ColumnLineageCache& cache, bool& ambiguous,
                                        std::vector<DeferredCacheEntry>* on_worker = nullptr,
                                        const ModelColumnLineage** in_place = nullptr);

// What work running beside precompute_column_lineage is told of it, each text by its place in
// the AskedModels it was given. `planned`: on the calling thread, before any model is worked out,
// the texts whose entries of the memo's precomputed results it will fill (each entry made
// already, empty, and none made or dropped until it returns). `ready`: each of those texts once
// its entry holds its result, on the worker that made it, which is then done with the entry.
struct PrecomputeWatch {
  std::function<void(const std::vector<std::uint32_t>&)> planned;
  std::function<void(std::size_t)> ready;
};
// precompute_column_lineage of the texts the memo's asked_models found, telling `watch` of its
// work.
void precompute_column_lineage(const manifest::Manifest& manifest, const AskedModels& asked,
                               DialectType dialect,
                               const std::optional<std::filesystem::path>& manifest_path,
                               ColumnLineageCache& cache, const PrecomputeWatch& watch);

// The manifest columns hashes of `nodes` remembered in the cache, those it lacks worked out side
// by side on the worker pool.
void remember_manifest_columns_hashes(const manifest::Manifest& manifest,
                                      const std::vector<const manifest::ManifestNode*>& nodes,
                                      ColumnLineageCache& cache, CommandMemo& memo);

}  // namespace tovek_core::column_lineage
