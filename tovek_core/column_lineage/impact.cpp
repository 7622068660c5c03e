// Downstream column impact: from one column of one model, every column of every downstream model
// computed from it, with the chain of model columns the value flows through.
#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "json/writer.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

// The five placeholders take, in order, the model and column asked about, the cap, then the model
// and column of the first entry left out.
constexpr std::string_view kPathsCut =
    "column downstream of {}.{} was cut after {} paths (at {}.{}); the result is incomplete";

// A hop links back to the hop before it, so branches that split from one column share their common
// prefix instead of copying it. The starting column has no node here: its path is null, and a
// chain begins at its direct reader.
struct PathNode {
  std::string model;
  std::string column;
  TransformationType transformation;
  std::shared_ptr<const PathNode> parent;
};

// The columns already passed on one branch, newest first, the starting column included. Each
// branch extends its own list, so a column met on one branch can still be reached by another.
struct VisitedNode {
  std::string unique_id;
  std::string column;
  std::shared_ptr<const VisitedNode> next;
};

struct WorkItem {
  std::string unique_id;
  std::string column;
  std::shared_ptr<const PathNode> path;
  std::shared_ptr<const VisitedNode> visited;
};

bool on_path(const VisitedNode* v, const std::string& id, const std::string& column) {
  for (; v; v = v->next.get())
    if (v->unique_id == id && v->column == column) return true;
  return false;
}

// Parent links run from the last column back to the first reader, so the hops are collected
// backwards and then reversed. A null path gives an empty list.
std::vector<LineageHop> hops_of(const PathNode* p) {
  std::vector<LineageHop> hops;
  for (; p; p = p->parent.get()) hops.push_back({p->model, p->column, p->transformation});
  std::reverse(hops.begin(), hops.end());
  return hops;
}

// Whether source `s` reads `column` of the model: the column as the dialect folds names (the
// model's YAML may spell it otherwise than the SQL that reads it), the table by the model's name
// or its alias, exactly or by its last part.
bool reads_column(const ColumnSource& s, const manifest::ManifestNode& model,
                  const std::string& column, DialectType dialect) {
  if (!same_column_name(s.column, column, dialect)) return false;
  if (s.table == model.name) return true;
  // A source table written `db.mart.orders` is compared here as `orders`.
  std::string last = bare_last_part(s.table);
  return last == model.name || (model.alias && last == *model.alias);
}

// Appends `model`'s error unless an equal one is there already.
void add_error(ColumnImpactResult& result, const ColumnLineageError& error,
               const std::string& model) {
  // The model is no part of the comparison: when two models give equal errors, one entry stays,
  // under the model that gave it first. The two vectors grow together, so index i of one belongs
  // to index i of the other.
  if (std::find(result.errors.begin(), result.errors.end(), error) != result.errors.end()) return;
  result.errors.push_back(error);
  result.error_models.push_back(model);
}

}  // namespace

ColumnLineageError column_not_in_output(std::string_view column) {
  return {ColumnLineageErrorKind::ColumnNotFound, fmt::format(kColumnNotInOutput, column), {}, {}};
}

// Walks depth first from the asked column. Each work item is one column reached by one path; the
// models depending on its model are traced, and each of their columns with a source reading that
// column is recorded and pushed as a new item. A name that finds no model returns at once with the
// lookup's errors.
ColumnImpactResult compute_column_impact_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, std::string_view column,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache) {
  ColumnImpactResult result;
  result.model = std::string(model_name);
  result.column = std::string(column);
  const manifest::ManifestNode* root = cache.command_memo(manifest, dialect).find_model(model_name).node;
  if (!root) {
    for (const auto& e : model_not_found_result(model_name).errors)
      add_error(result, e, result.model);
    return result;
  }

  // The manifest lists what a node depends on; this turns it round, from a model's id to the ids
  // of the models reading it. Nodes of other kinds are left out at both ends, so a chain running
  // through one is not followed.
  std::map<std::string, std::vector<std::string>> downstream;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != "model") continue;
    for (const auto& dep : node.depends_on.nodes) {
      const auto* up = manifest.nodes.find(dep);
      if (up && up->resource_type == "model") downstream[up->unique_id].push_back(node.unique_id);
    }
  }

  // Several paths and columns can lead to the same child, whose lineage is computed once per call
  // and then looked up here.
  std::map<std::string, ModelColumnLineage> memo;
  std::vector<WorkItem> stack;
  stack.push_back({root->unique_id, std::string(column), nullptr,
                   std::make_shared<const VisitedNode>(
                       VisitedNode{root->unique_id, std::string(column), nullptr})});
  bool cut = false;
  while (!stack.empty() && !cut) {
    // Moved out before the pop, since the pushes below may reallocate the stack while the item is
    // still in use.
    WorkItem item = std::move(stack.back());
    stack.pop_back();
    const auto* current = manifest.nodes.find(item.unique_id);
    if (!current) continue;
    auto children = downstream.find(item.unique_id);
    if (children == downstream.end()) continue;
    for (const auto& child_id : children->second) {
      const auto* child = manifest.nodes.find(child_id);
      if (!child) continue;
      auto memo_it = memo.find(child_id);
      if (memo_it == memo.end())
        memo_it = memo.emplace(child_id, compute_column_lineage_with_manifest_path(
                                             manifest, child_id, dialect, manifest_path, cache))
                      .first;
      const ModelColumnLineage& lineage = memo_it->second;
      bool matched = false;
      for (const auto& entry : lineage.columns) {
        // Ends cycles: no branch takes the same column twice. The check is per branch, so with a.x
        // read by b.x and c.x, and both read by d.x, d.x is recorded twice, through b and through
        // c.
        if (on_path(item.visited.get(), child_id, entry.column)) continue;
        // One matching source is enough, so a column that reads the same input through several
        // sources is recorded once per path.
        auto reader =
            std::find_if(entry.sources.begin(), entry.sources.end(),
                         [&](const ColumnSource& s) { return reads_column(s, *current, item.column, dialect); });
        if (reader == entry.sources.end()) continue;
        // Tested before the push, so exactly kMaxImpactPaths entries pass without a warning and
        // only one more sets the cut. Entries are counted before duplicates are removed.
        if (result.impacted_columns.size() >= kMaxImpactPaths) {
          warn(fmt::format(kPathsCut, model_name, column, kMaxImpactPaths, child->name,
                           entry.column));
          cut = true;
          break;
        }
        auto path = std::make_shared<const PathNode>(
            PathNode{child->name, entry.column, entry.transformation, item.path});
        result.impacted_columns.push_back(
            {child_id, child->name, entry.column, entry.transformation, hops_of(path.get())});
        stack.push_back({child_id, entry.column, path,
                         std::make_shared<const VisitedNode>(
                             VisitedNode{child_id, entry.column, item.visited})});
        matched = true;
      }
      // A child's column-not-found error matters only if one of its columns was recorded for this
      // item; other kinds are kept regardless, as they may explain a missing impact.
      for (const auto& e : lineage.errors)
        if (e.kind != ColumnLineageErrorKind::ColumnNotFound || matched)
          add_error(result, e, model_display_name(*child));
      // Leaves only after the errors of the child being read are added; the outer loop then stops
      // on the same flag.
      if (cut) break;
    }
  }

  // Sorting brings equal entries together, which std::unique needs as it drops only adjacent ones.
  std::stable_sort(result.impacted_columns.begin(), result.impacted_columns.end());
  result.impacted_columns.erase(
      std::unique(result.impacted_columns.begin(), result.impacted_columns.end()),
      result.impacted_columns.end());
  // Nothing reads the column. When the model's columns are known, read off SQL that tells all of
  // them or documented in its YAML, and none is the one asked for, the name is a mistake that an
  // empty answer would pass off as a column nothing uses.
  if (result.impacted_columns.empty()) {
    const KnownColumns& known = cache.command_memo(manifest, dialect).known_columns(*root, nullptr);
    // With neither source of column names, the answer stays empty without an error, since the
    // column may exist unseen.
    if ((known.complete || !root->columns.empty()) &&
        columns_named(known.names, column, dialect).empty())
      add_error(result, column_not_in_output(column), model_display_name(*root));
  }
  return result;
}

void write_json(json::Writer& w, const ImpactedColumn& c) {
  w.begin_object();
  w.key("unique_id");
  w.string(c.unique_id);
  w.key("model");
  w.string(c.model);
  w.key("column");
  w.string(c.column);
  w.key("transformation");
  w.string(transformation_name(c.transformation));
  // The key is left out when there are no hops, rather than written as an empty array.
  if (!c.model_path.empty()) {
    w.key("model_path");
    w.begin_array();
    for (const auto& hop : c.model_path) write_json(w, hop);
    w.end_array();
  }
  w.end_object();
}

void write_json(json::Writer& w, const ColumnImpactResult& r) {
  w.begin_object();
  w.key("model");
  w.string(r.model);
  w.key("column");
  w.string(r.column);
  w.key("impacted_columns");
  w.begin_array();
  for (const auto& c : r.impacted_columns) write_json(w, c);
  w.end_array();
  // Unlike `impacted_columns`, which is written even when empty, `errors` appears only when there
  // are some. The models in `error_models` are not written.
  if (!r.errors.empty()) {
    w.key("errors");
    w.begin_array();
    for (const auto& e : r.errors) write_json(w, e);
    w.end_array();
  }
  w.end_object();
}

}  // namespace tovek_core::column_lineage
