// Cross-model column lineage: every traced source that names an upstream model is followed into
// that model's own lineage, model by model, so each source names its furthest origin.
#include <algorithm>
#include <map>
#include <set>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

using UpstreamMap = std::map<std::string, std::string>;
using VisitedPairs = std::set<std::pair<std::string, std::string>>;

struct CrossModelContext {
  const manifest::Manifest& manifest;
  const std::optional<std::filesystem::path>& manifest_path;
  DialectType dialect;
  ColumnLineageCache& cache;
  std::map<std::string, ModelColumnLineage> finished;
  std::set<std::string> started;
};

UpstreamMap upstream_model_table_map(const manifest::Manifest& m, std::string_view model) {
  UpstreamMap out;
  const manifest::ManifestNode* node = find_model_by_name(m, model);
  if (!node) return out;
  for (const auto& id : node->depends_on.nodes) {
    const auto* n = m.nodes.find(id);
    if (!n || n->resource_type != "model") continue;
    for (const auto& relation : model_relation_names(*n)) out.insert_or_assign(relation, n->name);
  }
  return out;
}

void sort_and_dedup(std::vector<ColumnSource>& sources) {
  std::stable_sort(sources.begin(), sources.end(), [](const ColumnSource& a, const ColumnSource& b) {
    if (a.table != b.table) return a.table < b.table;
    return a.column < b.column;
  });
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
}

ModelColumnLineage compute_cross_model_inner(const std::string& model, CrossModelContext& ctx);

void follow_source_upstream(const ColumnSource& s, const UpstreamMap& upstream, VisitedPairs& visited,
                            std::vector<ColumnSource>& out, std::vector<ColumnLineageError>& errors,
                            CrossModelContext& ctx, const std::vector<LineageHop>& path) {
  auto record = [&] { out.push_back({s.table, s.column, path}); };
  auto found = upstream.find(s.table);
  if (found == upstream.end()) found = upstream.find(bare_last_part(s.table));
  if (found == upstream.end()) return record();
  const std::string& m = found->second;
  if (!visited.insert({m, s.column}).second) return record();
  auto done = ctx.finished.find(m);
  if (done == ctx.finished.end()) {
    if (ctx.started.count(m)) return record();
    ctx.started.insert(m);
    ModelColumnLineage r = compute_cross_model_inner(m, ctx);
    done = ctx.finished.insert_or_assign(m, std::move(r)).first;
  }
  // A reference stays valid while the walk below adds further models to `finished` (a map).
  const ModelColumnLineage& upstream_lineage = done->second;
  for (const auto& e : upstream_lineage.errors) append_unique_error(errors, e);
  auto c = std::find_if(upstream_lineage.columns.begin(), upstream_lineage.columns.end(),
                        [&](const ColumnLineageEntry& e) { return e.column == s.column; });
  if (c != upstream_lineage.columns.end()) {
    if (c->sources.empty()) return record();
    for (const auto& t : c->sources) {
      ColumnSource followed{t.table, t.column, path};
      followed.model_path.push_back({m, s.column, c->transformation});
      followed.model_path.insert(followed.model_path.end(), t.model_path.begin(), t.model_path.end());
      out.push_back(std::move(followed));
    }
    return;
  }
  auto traced = trace_upstream_column(ctx.manifest, m, s.column, ctx.dialect);
  if (!traced || traced->first.empty()) return record();
  std::vector<LineageHop> next = path;
  next.push_back({m, s.column, traced->second});
  UpstreamMap further = upstream_model_table_map(ctx.manifest, m);
  for (const auto& t : traced->first) follow_source_upstream(t, further, visited, out, errors, ctx, next);
}

ModelColumnLineage compute_cross_model_inner(const std::string& model, CrossModelContext& ctx) {
  ModelColumnLineage base =
      compute_column_lineage_with_manifest_path(ctx.manifest, model, ctx.dialect, ctx.manifest_path, ctx.cache);
  UpstreamMap upstream = upstream_model_table_map(ctx.manifest, model);
  for (auto& entry : base.columns) {
    VisitedPairs visited{{model, entry.column}};
    std::vector<ColumnSource> out;
    for (const auto& s : entry.sources) follow_source_upstream(s, upstream, visited, out, base.errors, ctx, {});
    sort_and_dedup(out);
    entry.sources = std::move(out);
  }
  return base;
}

}  // namespace

ModelColumnLineage compute_cross_model_column_lineage_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, DialectType dialect,
    const std::optional<std::filesystem::path>& manifest_path, ColumnLineageCache& cache) {
  CrossModelContext ctx{manifest, manifest_path, dialect, cache, {}, {std::string(model_name)}};
  return compute_cross_model_inner(std::string(model_name), ctx);
}

std::vector<std::string> model_relation_names(const manifest::ManifestNode& node) {
  std::vector<std::string> names{node.name};
  auto add = [&](std::string n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  add(qualified_relation_name(node.database, node.schema, node.name));
  if (node.alias && !node.alias->empty() && *node.alias != node.name) {
    add(*node.alias);
    add(qualified_relation_name(node.database, node.schema, *node.alias));
  }
  return names;
}

}  // namespace tovek_core::column_lineage
