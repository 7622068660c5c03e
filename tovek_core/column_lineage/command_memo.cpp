#include "tovek_core/column_lineage/command_memo.h"

#include <algorithm>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/column_lineage/single_model.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::string_view kModelResource = "model";

}  // namespace

CommandMemo::CommandMemo(const manifest::Manifest& manifest,
                         quilm_sql::dialects::DialectType dialect)
    : manifest_(&manifest), dialect_(dialect) {
  // find_model_by_name matches the ids that end with "." + name: every text after a dot of an id.
  auto add_suffixes = [&](const std::string& id, const manifest::ManifestNode& node) {
    for (std::size_t dot = id.find('.'); dot != std::string::npos; dot = id.find('.', dot + 1))
      by_id_suffix_[id.substr(dot + 1)].push_back(&node);
  };
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != kModelResource) continue;
    model_names_.insert(model_display_name(node));
    add_suffixes(node.unique_id, node);
  }
  // It also matches a versioned model's id without its version, and that id itself, which no
  // node has, to the version a ref without one means.
  for (const auto& [id, latest] : latest_model_versions(manifest)) {
    by_id_suffix_[id].push_back(latest);
    add_suffixes(id, *latest);
  }
}

CommandMemo::~CommandMemo() = default;

ModelLookup CommandMemo::find_model_quietly(std::string_view name) const {
  if (const auto* exact = manifest_->nodes.find(name);
      exact && exact->resource_type == kModelResource)
    return {exact, false};
  auto found = by_id_suffix_.find(name);
  if (found == by_id_suffix_.end()) return {};
  const auto& nodes = found->second;
  if (nodes.size() == 1) return {nodes.front(), false};
  return {
      *std::min_element(nodes.begin(), nodes.end(),
                        [](const auto* a, const auto* b) { return a->unique_id < b->unique_id; }),
      true};
}

ModelLookup CommandMemo::find_model(std::string_view name) {
  ModelLookup found = find_model_quietly(name);
  // One command looks a name up several times (its lineage, its upstream models, its columns
  // traced directly); the user is told of the ambiguity once.
  if (found.ambiguous && warned_ambiguous_.emplace(name).second)
    found.node = find_model_by_name(*manifest_, name);
  return found;
}

const std::vector<std::string>& CommandMemo::output_columns(
    const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed) {
  {
    std::lock_guard<std::mutex> lock(output_columns_mutex_);
    auto known = output_columns_.find(&node);
    if (known != output_columns_.end()) return known->second;
  }
  std::vector<std::string> inferred;
  if (node.compiled_code) {
    auto inference_schema = build_manifest_column_schema(*manifest_, node);
    inferred = infer_output_columns(*node.compiled_code, dialect_, inference_schema.get(), parsed);
  }
  std::vector<std::string> names = unite_column_names(node.columns, std::move(inferred), dialect_);
  // Another thread may have got there first with the same names; entries never change.
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  return output_columns_.emplace(&node, std::move(names)).first->second;
}

}  // namespace tovek_core::column_lineage
