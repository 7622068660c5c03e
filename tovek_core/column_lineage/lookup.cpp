// Finding a model of the manifest by the name a user gives, and the hash of what its column
// lineage depends on.
#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::string_view kAmbiguousModel =
    "model name '{}' is ambiguous (matched: {}); using '{}'";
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
  HashParts() = default;
  // Continues from the value after at least one part.
  static HashParts after(std::uint64_t value) {
    HashParts p;
    p.h_ = value;
    p.first_ = false;
    return p;
  }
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

std::string decimal_part(std::string_view prefix, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string out(prefix);
  out.append(digits, end);
  return out;
}

// hash_step with each node's own parts (its columns, SQL and sorted dependencies) worked out
// once per command: the walk from every model visits most of what lies upstream of it.
std::uint64_t hash_step_remembered(const manifest::Manifest& m, const manifest::ManifestNode& node,
                                   std::unordered_set<std::string_view>& visited,
                                   CommandMemo& memo) {
  auto [slot, fresh] = memo.hash_parts.try_emplace(&node);
  NodeHashParts& own = slot->second;
  if (fresh) {
    HashParts parts;
    for (const auto& name : sorted_column_names(node.columns)) parts.add(name);
    if (node.compiled_code) parts.add(decimal_part("sql:", fnv1a64(*node.compiled_code)));
    parts.add("|");
    own.value_after_own_parts = parts.value();
    for (const auto& id : node.depends_on.nodes) own.sorted_dependencies.push_back(&id);
    std::sort(own.sorted_dependencies.begin(), own.sorted_dependencies.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
  }
  HashParts parts = HashParts::after(own.value_after_own_parts);
  for (const std::string* id : own.sorted_dependencies) {
    parts.add(*id);
    if (!visited.insert(*id).second) continue;
    if (const auto* up = m.nodes.find(*id)) {
      parts.add(decimal_part("node:", hash_step_remembered(m, *up, visited, memo)));
    } else if (const auto* src = m.sources.find(*id)) {
      for (const auto& name : sorted_column_names(src->columns)) parts.add(name);
      if (src->database) parts.add("db:" + *src->database);
      if (src->schema) parts.add("schema:" + *src->schema);
      if (src->identifier) parts.add("id:" + *src->identifier);
    }
  }
  return parts.value();
}

}  // namespace

std::uint64_t walk_with_visited_set(const manifest::Manifest& manifest,
                                    const manifest::ManifestNode& node, CommandMemo& memo) {
  std::unordered_set<std::string_view> visited;
  return hash_step_remembered(manifest, node, visited, memo);
}

const manifest::ManifestNode* find_model_by_name(const manifest::Manifest& manifest,
                                                 std::string_view name) {
  if (const auto* exact = manifest.nodes.find(name);
      exact && exact->resource_type == kModelResource)
    return exact;
  std::string suffix = "." + std::string(name);
  std::vector<const manifest::ManifestNode*> found;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != kModelResource) continue;
    const std::string& uid = node.unique_id;
    if (uid.size() >= suffix.size() &&
        uid.compare(uid.size() - suffix.size(), suffix.size(), suffix) == 0)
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

std::uint64_t walk_with_visited_set(const manifest::Manifest& manifest,
                                    const manifest::ManifestNode& node) {
  std::set<std::string> visited;
  return hash_step(manifest, node, visited);
}

std::string qualified_relation_name(const std::optional<std::string>& database,
                                    const std::optional<std::string>& schema,
                                    std::string_view identifier) {
  if (database && schema) return fmt::format("{}.{}.{}", *database, *schema, identifier);
  if (schema) return fmt::format("{}.{}", *schema, identifier);
  return std::string(identifier);
}

}  // namespace tovek_core::column_lineage
