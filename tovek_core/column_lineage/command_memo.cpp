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
  // Peeled off from the nodes that read nothing: what remains lies on or below a cycle.
  std::map<const manifest::ManifestNode*, std::size_t> pending;
  std::map<const manifest::ManifestNode*, std::vector<const manifest::ManifestNode*>> readers;
  std::vector<const manifest::ManifestNode*> ready;
  for (const auto& [id, node] : manifest.nodes) {
    std::size_t count = 0;
    for (const auto& dep : node.depends_on.nodes)
      if (const auto* up = manifest.nodes.find(dep)) {
        ++count;
        readers[up].push_back(&node);
      }
    pending[&node] = count;
    if (count == 0) ready.push_back(&node);
  }
  while (!ready.empty()) {
    const manifest::ManifestNode* n = ready.back();
    ready.pop_back();
    acyclic_.insert(n);
    if (auto r = readers.find(n); r != readers.end())
      for (const auto* reader : r->second)
        if (--pending[reader] == 0) ready.push_back(reader);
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

const KnownColumns* CommandMemo::remembered_columns(const manifest::ManifestNode* node) {
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  auto known = output_columns_.find(node);
  return known == output_columns_.end() ? nullptr : &known->second;
}

const KnownColumns& CommandMemo::infer_and_remember(
    const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed) {
  KnownColumns inferred;
  if (node.compiled_code)
    inferred = infer_model_columns(*manifest_, node, dialect_, *this, parsed);
  KnownColumns out{unite_column_names(node.columns, std::move(inferred.names), dialect_),
                   inferred.complete};
  // Another thread may have got there first with the same names; entries never change.
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  return output_columns_.emplace(&node, std::move(out)).first->second;
}

const KnownColumns& CommandMemo::known_columns(const manifest::ManifestNode& node,
                                               const quilm_sql::expressions::Expression* parsed) {
  if (const KnownColumns* known = remembered_columns(&node)) return *known;
  if (!acyclic_.count(&node)) return infer_and_remember(node, parsed);
  // Upstream models first, each before the models that read it, on a stack of our own: a chain
  // of models is as long as the project makes it.
  std::vector<std::pair<const manifest::ManifestNode*, bool>> stack{{&node, false}};
  std::set<const manifest::ManifestNode*> pushed{&node};
  while (!stack.empty()) {
    auto [n, upstream_done] = stack.back();
    if (upstream_done) {
      stack.pop_back();
      if (!remembered_columns(n)) infer_and_remember(*n, n == &node ? parsed : nullptr);
      continue;
    }
    stack.back().second = true;
    for (const auto& dep : n->depends_on.nodes)
      if (const auto* up = manifest_->nodes.find(dep);
          up && !remembered_columns(up) && pushed.insert(up).second)
        stack.emplace_back(up, false);
  }
  return *remembered_columns(&node);
}

KnownColumns CommandMemo::upstream_columns(const manifest::ManifestNode& up) {
  if (acyclic_.count(&up)) return known_columns(up, nullptr);
  KnownColumns documented;
  for (const auto& [name, column] : up.columns) documented.names.push_back(name);
  std::sort(documented.names.begin(), documented.names.end());
  return documented;
}

}  // namespace tovek_core::column_lineage
