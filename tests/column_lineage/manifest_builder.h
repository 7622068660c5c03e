// Small manifest.json documents for column lineage tests, written from a list of models and
// sources.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "tovek_core/manifest/manifest.h"

namespace cl_test {

// The folders of ../shared/corpus/manifests that hold a manifest.json, sorted; empty when the
// corpus is absent.
// The manifest folders of the corpus: manifests/ first, then catalog-manifests/ (real projects
// that each carry the catalog.json dbt wrote beside the manifest).
inline std::vector<std::filesystem::path> corpus_manifest_dirs() {
  std::vector<std::filesystem::path> out;
  for (const char* folder : {"manifests", "catalog-manifests"}) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(TOVEK_CORPUS_DIR) / folder, ec))
      if (std::filesystem::exists(e.path() / "manifest.json")) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

// A JSON string's text without its quotes; any other JSON text as it is.
inline std::string unquoted(const std::string& json_text) {
  if (json_text.size() >= 2 && json_text.front() == '"')
    return json_text.substr(1, json_text.size() - 2);
  return json_text;
}

struct Model {
  std::string name;
  std::optional<std::string> sql;  // compiled code; absent: not compiled
  std::vector<std::string> deps;   // unique ids
  std::vector<std::string> columns;
  std::string resource_type = "model";
  std::optional<std::string> alias;
  std::optional<std::string> database;
  std::optional<std::string> schema;
  std::string package = "shop";
  std::string sql_key = "compiled_code";  // manifests before schema v7: "compiled_sql"
  std::optional<std::string> materialized;
  // JSON texts, written as they are: dbt writes a version as a number or a string (`2`, `"2"`).
  std::optional<std::string> version;
  std::optional<std::string> latest_version;
  std::optional<std::string> language;
  std::vector<std::string> macros;  // depends_on.macros, unique ids
  std::string id() const {
    std::string id = resource_type + "." + package + "." + name;
    if (version) id += ".v" + unquoted(*version);
    return id;
  }
};

// A compiled model of `package`.
inline Model packaged_model(std::string name, std::string sql, std::vector<std::string> deps,
                            std::string package = "shop") {
  Model m{std::move(name), std::move(sql), std::move(deps), {}};
  m.package = std::move(package);
  return m;
}

struct Source {
  std::string source_name;
  std::string name;
  std::vector<std::string> columns;
  std::optional<std::string> identifier;
  std::optional<std::string> schema;
  std::optional<std::string> database;
  std::string package = "shop";  // the project's own; another names a package's source
  std::string id() const { return "source." + package + "." + source_name + "." + name; }
};

// raw.orders, the source of the tests' small shops.
inline const Source kOrders{"raw", "orders", {"id", "amount", "customer_id"}, std::nullopt, std::string("raw")};

inline void write_columns(json::Writer& w, const std::vector<std::string>& columns) {
  w.key("columns");
  w.begin_object();
  for (const auto& c : columns) {
    w.key(c);
    w.begin_object();
    w.key("name");
    w.string(c);
    w.end_object();
  }
  w.end_object();
}

inline void optional_member(json::Writer& w, const char* key, const std::optional<std::string>& v) {
  if (!v) return;
  w.key(key);
  w.string(*v);
}

inline std::string manifest_json(const std::vector<Model>& models, const std::vector<Source>& sources,
                                 std::optional<std::string> adapter = "duckdb") {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("metadata");
  w.begin_object();
  w.key("project_name");
  w.string("shop");
  optional_member(w, "adapter_type", adapter);
  w.end_object();
  w.key("nodes");
  w.begin_object();
  for (const auto& m : models) {
    w.key(m.id());
    w.begin_object();
    w.key("unique_id");
    w.string(m.id());
    w.key("name");
    w.string(m.name);
    w.key("resource_type");
    w.string(m.resource_type);
    w.key("package_name");
    w.string(m.package);
    w.key("path");
    w.string(m.name + ".sql");
    w.key("original_file_path");
    w.string("models/" + m.name + ".sql");
    w.key("depends_on");
    w.begin_object();
    w.key("nodes");
    w.begin_array();
    for (const auto& d : m.deps) w.string(d);
    w.end_array();
    if (!m.macros.empty()) {
      w.key("macros");
      w.begin_array();
      for (const auto& d : m.macros) w.string(d);
      w.end_array();
    }
    w.end_object();
    write_columns(w, m.columns);
    optional_member(w, m.sql_key.c_str(), m.sql);
    if (m.materialized) {
      w.key("config");
      w.begin_object();
      w.key("materialized");
      w.string(*m.materialized);
      w.end_object();
    }
    optional_member(w, "database", m.database);
    optional_member(w, "schema", m.schema);
    optional_member(w, "alias", m.alias);
    for (const auto& [key, text] : {std::pair{"version", &m.version},
                                    std::pair{"latest_version", &m.latest_version}})
      if (*text) {
        w.key(key);
        w.raw_value(**text);
      }
    optional_member(w, "language", m.language);
    w.end_object();
  }
  w.end_object();
  w.key("sources");
  w.begin_object();
  for (const auto& s : sources) {
    w.key(s.id());
    w.begin_object();
    w.key("unique_id");
    w.string(s.id());
    w.key("name");
    w.string(s.name);
    w.key("source_name");
    w.string(s.source_name);
    w.key("resource_type");
    w.string("source");
    write_columns(w, s.columns);
    optional_member(w, "identifier", s.identifier);
    optional_member(w, "schema", s.schema);
    optional_member(w, "database", s.database);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return out;
}

inline tovek_core::manifest::Manifest parse_manifest(const std::string& text) {
  auto m = tovek_core::manifest::load_manifest_from_bytes(text, "manifest.json");
  if (!m.ok()) std::abort();
  return std::move(*m);
}

// A project directory holding target/manifest.json, removed with the object.
class TempProject {
 public:
  explicit TempProject(const std::string& tag, const std::string& manifest) {
    dir_ = std::filesystem::temp_directory_path() / ("tovek_cl_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "target");
    write_manifest(manifest);
  }
  ~TempProject() { std::filesystem::remove_all(dir_); }
  void write_manifest(const std::string& manifest) const {
    std::ofstream(dir_ / "target" / "manifest.json", std::ios::trunc) << manifest;
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::string str() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace cl_test
