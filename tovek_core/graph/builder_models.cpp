// Model nodes: the schema data of every model and its versions, the parallel extraction of the
// model files and the nodes made from both.
#include <tbb/parallel_for.h>

#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/columns.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/graph/builder_state.h"
#include "tovek_core/project/text_file.h"
#include "tovek_core/heap.h"

namespace tovek_core::graph::builder {

namespace fs = std::filesystem;

YamlModelMeta schema_model_meta(const project::ModelDefinition& model) {
  YamlModelMeta meta;
  meta.description = model.description;
  for (const project::ColumnDefinition& c : model.columns) meta.columns.push_back(c.name);
  meta.tags = model.tags;
  if (model.config) {
    meta.tags.insert(meta.tags.end(), model.config->tags.begin(), model.config->tags.end());
    meta.materialization = model.config->materialized;
  }
  sort_dedup(meta.tags);
  return meta;
}

void register_schema_model(BuildState& st, const project::ModelDefinition& model,
                           YamlModelMeta meta) {
  st.yaml_models.insert_or_assign(model.name, std::move(meta));

  for (const project::VersionSpec& v : model.versions) {
    std::string version = project::yaml_value_to_string(v.v);
    std::string stem = v.defined_in ? *v.defined_in : fmt::format("{}_v{}", model.name, version);
    // The first schema model to claim a file stem keeps it.
    st.version_files.try_emplace(
        std::move(stem), VersionFile{fmt::format("model.{}.v{}", model.name, version), model.name});
  }
  if (!model.versions.empty()) {
    if (auto latest = model.resolved_latest_version_str()) {
      st.latest_versions.try_emplace(fmt::format("model.{}", model.name),
                                     fmt::format("model.{}.v{}", model.name, *latest));
    }
  }
}

namespace {

// The name under which the schema data of a model file is found: a version's model name when the
// file stem belongs to a version, else the stem.
const std::string& lookup_name(const BuildState& st, const std::string& stem) {
  auto v = st.version_files.find(stem);
  return v == st.version_files.end() ? stem : v->second.model_name;
}

const YamlModelMeta* yaml_meta(const BuildState& st, const std::string& stem) {
  auto yaml = st.yaml_models.find(lookup_name(st, stem));
  return yaml == st.yaml_models.end() ? nullptr : &yaml->second;
}

}  // namespace

bool uses_select_columns(const BuildState& st, const fs::path& path) {
  const YamlModelMeta* meta = yaml_meta(st, file_stem(path));
  return meta == nullptr || meta->columns.empty();
}

ModelFileExtraction extract_model_file(const fs::path& path, const extract::JinjaExtraction* hit,
                                       const extract::JinjaRenderer& renderer, bool need_columns) {
  ModelFileExtraction r;
  r.path = path;
  r.model_name = file_stem(path);
  if (hit != nullptr) {
    if (need_columns) {
      if (auto text = project::read_text_file(path))
        r.columns = extract::extract_select_columns(*text);
    }
    r.extraction = *hit;
    r.from_cache = true;
    return r;
  }
  auto text = project::read_text_file(path);
  if (!text) return r;
  r.extraction = extract::extract_all(*text, renderer);
  r.columns = extract::extract_select_columns(*text);
  return r;
}

std::vector<const extract::JinjaExtraction*> cache_hits(const std::vector<fs::path>& files,
                                                        const fs::path& project_dir,
                                                        const extract::ExtractionCache& cache) {
  std::vector<const extract::JinjaExtraction*> hits(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    prefer_huge_pages_for_thread_heap();
    hits[i] = cache.get(files[i], project_dir);
  });
  return hits;
}

std::vector<ModelFileExtraction> extract_model_files(
    const BuildState& st, const std::vector<fs::path>& files,
    const std::vector<const extract::JinjaExtraction*>& hits) {
  // Each job writes only its own slot, so the list keeps the input order whatever the
  // scheduling; the cache and the schema data are only read here.
  std::vector<ModelFileExtraction> out(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    prefer_huge_pages_for_thread_heap();
    out[i] = extract_model_file(files[i], hits[i], st.model_renderer,
                                uses_select_columns(st, files[i]));
  });
  return out;
}

namespace {

// The node of one model file. Reads only the schema data and the file's own extraction, so the
// nodes of all model files are made in parallel.
NodeData model_node(const BuildState& st, ModelFileExtraction& e) {
  std::vector<std::string> sql_tags;
  std::optional<std::string> sql_materialization;
  if (e.extraction) {
    sql_tags = e.extraction->config.tags;
    sql_materialization = e.extraction->config.materialized;
  }

  NodeData n;
  if (auto v = st.version_files.find(e.model_name); v != st.version_files.end()) {
    n.unique_id = v->second.versioned_id;
    std::string_view label = n.unique_id;
    if (label.substr(0, 6) == "model.") label.remove_prefix(6);
    n.label = std::string(label);
  } else {
    n.unique_id = fmt::format("model.{}", e.model_name);
    n.label = e.model_name;
  }
  const YamlModelMeta* meta = yaml_meta(st, e.model_name);

  n.materialization = sql_materialization ? sql_materialization
                      : meta             ? meta->materialization
                                         : std::nullopt;
  n.tags = std::move(sql_tags);
  if (meta) n.tags.insert(n.tags.end(), meta->tags.begin(), meta->tags.end());
  sort_dedup(n.tags);
  n.columns = meta && !meta->columns.empty() ? meta->columns : std::move(e.columns);
  if (meta) n.description = meta->description;
  n.file_path = relative_path(e.path, st.project_dir);
  n.node_type = NodeType::Model;
  return n;
}

}  // namespace

void add_model_nodes(BuildState& st, std::vector<ModelFileExtraction>& extractions,
                     extract::ExtractionCache& cache) {
  // The nodes are made and placed in parallel; entering their ids, in file order, is left here.
  const NodeIndex first = st.graph.add_nodes(extractions.size(), [&](auto& place) {
    tbb::parallel_for(std::size_t{0}, extractions.size(), [&](std::size_t i) {
      prefer_huge_pages_for_thread_heap();
      place(i, model_node(st, extractions[i]));
    });
  });

  // File stem -> the last extraction of that stem; the stems and paths stay in `extractions`.
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(extractions.size());
  st.model_file_refs.resize(extractions.size());
  for (std::size_t i = 0; i < extractions.size(); ++i) {
    ModelFileExtraction& e = extractions[i];
    auto [it, fresh] = seen.try_emplace(e.model_name, i);
    if (!fresh) {
      warn(fmt::format(kDuplicateModelWarning, e.model_name,
                       display_path(extractions[it->second].path), display_path(e.path)));
      it->second = i;
    }
    if (e.extraction) {
      if (!e.from_cache) cache.insert(e.path, st.project_dir, *e.extraction);
      st.model_file_refs[i] = extract::RefsAndSources{std::move(e.extraction->refs),
                                                      std::move(e.extraction->sources)};
    }
    const auto n = static_cast<NodeIndex>(first + i);
    st.ids.insert_or_assign(std::as_const(st.graph)[n].unique_id, n);
  }
}

}  // namespace tovek_core::graph::builder
