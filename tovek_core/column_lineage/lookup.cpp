// Finding a model of the manifest by the name a user gives, and the hash of what its column
// lineage depends on.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::string_view kAmbiguousModel = "model name '{}' is ambiguous (matched: {}); using '{}'";
constexpr std::string_view kModelResource = "model";

std::vector<std::string> sorted_column_names(const manifest::ColumnMap& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& [name, col] : columns) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class HashParts {
 public:
  void add(std::string_view part) {
    if (!first_) h_ = fnv1a64_update(h_, std::string_view("\0", 1));
    first_ = false;
    h_ = fnv1a64_update(h_, part);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = kFnvOffsetBasis;
  bool first_ = true;
};

// Recursion follows depends_on upstream; the visited set stops it at every id seen before, so its
// depth is bounded by the longest chain of distinct models.
std::uint64_t hash_step(const manifest::Manifest& m, const manifest::ManifestNode& node,
                        std::set<std::string>& visited) {
  HashParts parts;
  for (const auto& name : sorted_column_names(node.columns)) parts.add(name);
  if (node.compiled_code) parts.add(fmt::format("sql:{}", fnv1a64(*node.compiled_code)));
  parts.add("|");
  std::vector<std::string> deps = node.depends_on.nodes;
  std::sort(deps.begin(), deps.end());
  for (const auto& id : deps) {
    parts.add(id);
    if (!visited.insert(id).second) continue;
    if (const auto* up = m.nodes.find(id)) {
      parts.add(fmt::format("node:{}", hash_step(m, *up, visited)));
    } else if (const auto* src = m.sources.find(id)) {
      for (const auto& name : sorted_column_names(src->columns)) parts.add(name);
      if (src->database) parts.add("db:" + *src->database);
      if (src->schema) parts.add("schema:" + *src->schema);
      if (src->identifier) parts.add("id:" + *src->identifier);
    }
  }
  return parts.value();
}

}  // namespace

const manifest::ManifestNode* find_model_by_name(const manifest::Manifest& manifest, std::string_view name) {
  if (const auto* exact = manifest.nodes.find(name); exact && exact->resource_type == kModelResource)
    return exact;
  std::string suffix = "." + std::string(name);
  std::vector<const manifest::ManifestNode*> found;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != kModelResource) continue;
    const std::string& uid = node.unique_id;
    if (uid.size() >= suffix.size() && uid.compare(uid.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(&node);
  }
  if (found.empty()) return nullptr;
  if (found.size() == 1) return found.front();
  std::stable_sort(found.begin(), found.end(),
                   [](const auto* a, const auto* b) { return a->unique_id < b->unique_id; });
  if (!is_quiet()) {
    std::vector<std::string_view> ids;
    for (const auto* n : found) ids.push_back(n->unique_id);
    warn(fmt::format(kAmbiguousModel, name, fmt::join(ids, ", "), found.front()->unique_id));
  }
  return found.front();
}

std::uint64_t walk_with_visited_set(const manifest::Manifest& manifest, const manifest::ManifestNode& node) {
  std::set<std::string> visited;
  return hash_step(manifest, node, visited);
}

std::string qualified_relation_name(const std::optional<std::string>& database,
                                    const std::optional<std::string>& schema, std::string_view identifier) {
  if (database && schema) return fmt::format("{}.{}.{}", *database, *schema, identifier);
  if (schema) return fmt::format("{}.{}", *schema, identifier);
  return std::string(identifier);
}

}  // namespace tovek_core::column_lineage
