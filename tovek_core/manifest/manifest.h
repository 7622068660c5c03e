// The parts of dbt's manifest.json that lineage needs, read in one pass straight into records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tovek_core/error.h"
#include "tovek_core/manifest/sha256.h"

namespace tovek_core::manifest {

// A map keyed by unique id. Iteration follows first appearance in the file (so every run over
// the same manifest visits entries in the same order); a key seen again replaces the value.
template <class T>
class IdMap {
 public:
  // The id is moved in, and the record too where the caller hands it over: every reader hands
  // over the id and record it has just built, and a record taken by value was moved once more
  // on its way in. A record the caller keeps is copied.
  void put(std::string&& key, const T& value) { put(std::move(key), T(value)); }
  void put(std::string&& key, T&& value) {
    if (index_.empty()) {
      for (auto& e : entries_)
        if (e.first == key) {
          e.second = std::move(value);
          return;
        }
      entries_.emplace_back(std::move(key), std::move(value));
      if (entries_.size() > kLinearLimit) index_all(2 * entries_.size());
      return;
    }
    const std::size_t hash = hash_of(key);
    std::size_t at = hash & (index_.size() - 1);
    for (; index_[at] != 0; at = (at + 1) & (index_.size() - 1)) {
      if (holds(index_[at], hash, key)) {
        entries_[place(index_[at])].second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
    index_[at] = slot(entries_.size() - 1, hash);
    if (entries_.size() * 2 > index_.size()) index_all(2 * entries_.size());
  }
  // Room for `n` entries in all, made at once rather than step by step as they come.
  // Room is made on an estimate, which may overshoot: where it cannot be had, the map grows as
  // entries come instead of failing the load.
  void reserve(std::size_t n) {
    try {
      entries_.reserve(n);
      if (n > kLinearLimit && index_.size() < 2 * n) index_all(n);
    } catch (const std::bad_alloc&) {
    }
  }
  const T* find(std::string_view key) const {
    if (index_.empty()) {
      for (const auto& e : entries_)
        if (e.first == key) return &e.second;
      return nullptr;
    }
    const std::size_t hash = hash_of(key);
    for (std::size_t at = hash & (index_.size() - 1); index_[at] != 0;
         at = (at + 1) & (index_.size() - 1))
      if (holds(index_[at], hash, key)) return &entries_[place(index_[at])].second;
    return nullptr;
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  // The entries in order with their values open to change (keys stay as they are).
  std::vector<std::pair<std::string, T>>& entries() { return entries_; }
  // The value at a place in that order, and the place of a value the map holds (none for one
  // held elsewhere): tables kept by place find a record's place without hashing its id.
  const T& value_at(std::size_t place) const { return entries_[place].second; }
  std::optional<std::size_t> place_of(const T* value) const {
    if (entries_.empty()) return std::nullopt;
    const auto at = reinterpret_cast<std::uintptr_t>(value);
    const auto first = reinterpret_cast<std::uintptr_t>(&entries_.front().second);
    if (at < first) return std::nullopt;
    const std::size_t place = (at - first) / sizeof(entries_.front());
    if (place >= entries_.size() || &entries_[place].second != value) return std::nullopt;
    return place;
  }

 private:
  // Most maps (a node's columns) are small: they are searched in order and get no index, which
  // spares a manifest of ten thousand nodes the index of every node's columns.
  static constexpr std::size_t kLinearLimit = 16;

  // The index is open addressing over places in the entries: a slot holds the place plus one (0
  // is free) and the upper half of the key's hash, so that it keeps no copy of the key, and the
  // key of another hash is passed over without being read.
  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static std::uint64_t slot(std::size_t place, std::size_t hash) {
    return (static_cast<std::uint64_t>(hash) & ~std::uint64_t{0xffffffff}) | (place + 1);
  }
  static std::size_t place(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffff) - 1; }
  bool holds(std::uint64_t slot, std::size_t hash, std::string_view key) const {
    return (slot >> 32) == (static_cast<std::uint64_t>(hash) >> 32) && entries_[place(slot)].first == key;
  }
  // Indexes every entry anew, in two slots or more for each of `room` entries.
  void index_all(std::size_t room) {
    std::size_t slots = 64;
    while (slots < 2 * room) slots *= 2;
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::size_t hash = hash_of(entries_[i].first);
      std::size_t at = hash & (slots - 1);
      while (index_[at] != 0) at = (at + 1) & (slots - 1);
      index_[at] = slot(i, hash);
    }
  }

  std::vector<std::pair<std::string, T>> entries_;
  std::vector<std::uint64_t> index_;  // only past kLinearLimit entries; a power of two in size
};

struct ManifestMetadata {
  std::optional<std::string> project_name;
  std::optional<std::string> adapter_type;
};

// The macro, by its name in any package, whose NULLs stand for the columns a relation lacks:
// fill_staging_columns writes each column a package expects as the column itself or, where the
// relation it reads has none of that name when the model compiles, as a NULL of that name.
inline constexpr std::string_view kFillingMacroName = "fill_staging_columns";

struct DependsOn {
  std::vector<std::string> nodes;
  // The macros that compiled the node, by unique id, of those column lineage asks about (the
  // filling macro); read for nodes, and only when the whole manifest is read
  // (ManifestReadOptions::graph_fields_only unset).
  std::vector<std::string> macros;
};

struct ManifestConfig {
  std::optional<std::string> materialized;
  std::vector<std::string> tags;
};

struct ManifestColumn {
  std::string name;
};

// Column name -> column, in file order (a repeated name replaces the earlier entry).
using ColumnMap = IdMap<ManifestColumn>;

struct ManifestNode {
  std::string unique_id;
  std::string name;
  std::string resource_type;
  DependsOn depends_on;
  ManifestConfig config;
  std::optional<std::string> description;
  std::optional<std::string> path;
  std::optional<std::string> original_file_path;
  ColumnMap columns;
  std::optional<std::string> compiled_code;
  std::optional<std::string> database;
  std::optional<std::string> schema;
  // The relation name when it differs from the model's name (dbt's alias config).
  std::optional<std::string> alias;
  // A versioned model's version and the version its bare name stands for, as text (the manifest
  // writes them as numbers or strings); absent for models without versions.
  std::optional<std::string> version;
  std::optional<std::string> latest_version;
  // "sql" or "python"; absent in manifests before models could be written in Python.
  std::optional<std::string> language;
  // The digest dbt recorded of the node's file (its `checksum` named "sha256"); absent when the
  // checksum is another kind ("none" for generic tests, "path" for large seeds) or not 64 hex
  // digits. Kept in every read: it takes no allocation, and the freshness check needs it.
  std::optional<Sha256Digest> file_sha256;
};

struct ManifestSource {
  std::string unique_id;
  std::string name;
  std::string source_name;
  std::string resource_type;
  std::optional<std::string> description;
  std::optional<std::string> path;
  std::optional<std::string> original_file_path;
  ColumnMap columns;
  std::optional<std::string> database;
  std::optional<std::string> schema;
  std::optional<std::string> identifier;
};

struct ManifestExposureOwner {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

struct ManifestExposure {
  std::string unique_id;
  std::string name;
  DependsOn depends_on;
  std::optional<std::string> description;
  std::optional<std::string> label;
  std::optional<std::string> type;
  std::optional<std::string> url;
  std::optional<std::string> maturity;
  std::optional<ManifestExposureOwner> owner;
};

// Semantic models, metrics and saved queries share one key set.
struct ManifestSemanticNode {
  std::string unique_id;
  std::string name;
  std::optional<std::string> label;
  DependsOn depends_on;
  std::optional<std::string> description;
  std::optional<std::string> path;
  std::optional<std::string> original_file_path;
};
using ManifestSemanticModel = ManifestSemanticNode;
using ManifestMetric = ManifestSemanticNode;
using ManifestSavedQuery = ManifestSemanticNode;

struct Manifest {
  ManifestMetadata metadata;
  IdMap<ManifestNode> nodes;
  IdMap<ManifestSource> sources;
  IdMap<ManifestExposure> exposures;
  IdMap<ManifestSemanticModel> semantic_models;
  IdMap<ManifestMetric> metrics;
  IdMap<ManifestSavedQuery> saved_queries;

  // Distinct file paths the entries reference, "/"-separated (slash_separated), ascending
  // (exposures contribute none).
  std::set<std::string> collect_file_paths() const;
  // The same paths with the package of the entry that references them (unique_id_package; empty
  // for an id of fewer than three parts): a path is relative to the root of that package.
  std::set<std::pair<std::string, std::string>> collect_package_file_paths() const;
  // Normalized node id -> compiled SQL, for every node that has compiled code.
  std::map<std::string, std::string> collect_sql_contents() const;
};

struct ManifestReadOptions {
  // Keep only what building the lineage graph reads: a node's own unique_id, compiled code,
  // database and schema, and the name inside each column, are still checked (so the same
  // manifests fail, with the same errors) but not kept; they are left empty.
  bool graph_fields_only = false;
};

// Receives the records of a manifest one by one, in file order, as they are read. A key seen
// again in a map comes again (keeping the maps' rule, the later record wins, is the receiver's).
struct ManifestSink {
  virtual ~ManifestSink() = default;
  virtual void metadata(ManifestMetadata meta) = 0;
  virtual void node(std::string id, ManifestNode&& n) = 0;
  virtual void source(std::string id, ManifestSource&& s) = 0;
  virtual void exposure(std::string id, ManifestExposure&& e) = 0;
  virtual void semantic_model(std::string id, ManifestSemanticNode&& n) = 0;
  virtual void metric(std::string id, ManifestSemanticNode&& n) = 0;
  virtual void saved_query(std::string id, ManifestSemanticNode&& n) = 0;

  // A large manifest's nodes map can be read on several threads, each further one taking a
  // stretch of it. A sink that allows this says so; prepare_beside then tells it how many
  // stretches there are, and node_beside receives a stretch's nodes, in order, on its thread;
  // afterwards, on the reading thread, adopt_beside puts a stretch's nodes after those received
  // so far, or drop_beside forgets them (the stretch was not usable, and the reading thread reads
  // that part itself). Stretches are adopted in order.
  virtual bool takes_nodes_beside() const { return false; }
  virtual void prepare_beside(std::size_t) {}
  // How many nodes the map holds, about, judged from the first ones read (those of the reading
  // thread's stretch, when the map is read on several threads): a sink that keeps them can make
  // room for them at once.
  virtual void expect_nodes(std::size_t) {}
  virtual void node_beside(std::size_t, std::string, ManifestNode&&) {}
  // A sink that keeps a stretch's nodes as read may give the place where the next one is read,
  // taking the id (moved from then): the node is built where it waits and is not handed over by
  // node_beside. None (null): the node comes to node_beside.
  virtual ManifestNode* node_place_beside(std::size_t, std::string&) { return nullptr; }
  virtual void adopt_beside(std::size_t) {}
  virtual void drop_beside(std::size_t) {}
};

// A sink that takes nodes beside, keeping of each node a `T` that it makes on the thread that read
// the node: a stretch's values wait until the stretch is adopted, then go to `keep_node` in order,
// as the nodes read on the reading thread do at once.
template <class T>
struct SplitNodesSink : ManifestSink {
  virtual T node_value(const std::string& id, ManifestNode&& n) = 0;
  virtual void keep_node(std::string id, T&& value) = 0;
  virtual void reserve_nodes(std::size_t) {}

  // A sink whose value is the node as read may keep it at once, as keep_node would.
  void node(std::string id, ManifestNode&& n) override {
    T value = node_value(id, std::move(n));
    keep_node(std::move(id), std::move(value));
  }
  bool takes_nodes_beside() const final { return true; }
  void prepare_beside(std::size_t stretches) final { beside_.resize(stretches); }
  void expect_nodes(std::size_t nodes) final { reserve_nodes(nodes); }
  void node_beside(std::size_t stretch, std::string id, ManifestNode&& n) final {
    T value = node_value(id, std::move(n));
    std::vector<Block>& blocks = beside_[stretch];
    if (blocks.empty() || blocks.back().size() == kBlock) blocks.emplace_back().reserve(kBlock);
    blocks.back().emplace_back(std::move(id), std::move(value));
  }
  // A node kept as read is read into its place in the stretch's last block: each move of a
  // node's large record, on the thread that reads it and again across threads at adoption, was
  // a pass over memory that another core then reads. node_value is not asked for such a node.
  ManifestNode* node_place_beside(std::size_t stretch, std::string& id) final {
    if constexpr (std::is_same_v<T, ManifestNode>) {
      std::vector<Block>& blocks = beside_[stretch];
      if (blocks.empty() || blocks.back().size() == kBlock) blocks.emplace_back().reserve(kBlock);
      return &blocks.back()
                  .emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(id)),
                                std::forward_as_tuple())
                  .second;
    } else {
      return nullptr;
    }
  }
  void adopt_beside(std::size_t stretch) final {
    for (Block& block : beside_[stretch])
      for (auto& [id, value] : block) keep_node(std::move(id), std::move(value));
    drop_beside(stretch);
  }
  void drop_beside(std::size_t stretch) final { std::vector<Block>().swap(beside_[stretch]); }

 private:
  // A stretch's values wait in blocks of a fixed size: none is moved as the stretch grows, and no
  // room is made that stays unused but in the last block (a node's record takes most of a KiB,
  // and the memory a worker touches first costs more than the moving).
  static constexpr std::size_t kBlock = 64;
  using Block = std::vector<std::pair<std::string, T>>;
  std::vector<std::vector<Block>> beside_;
};

// Parses a manifest handing its records to `sink`; the errors are load_manifest's. Records
// handed over before an error are not taken back.
Result<void> read_manifest_records(std::string_view bytes, const std::filesystem::path& path,
                                   ManifestSink& sink, ManifestReadOptions options = {});

// Parses the whole file, mapped where it is large (MappedFile) and read otherwise, or when it
// changed while mapped; errors carry the path.
Result<Manifest> load_manifest(const std::filesystem::path& path, ManifestReadOptions options = {});
// The same, handing the file's bytes to `also` as well, on another thread while they are parsed;
// it is done when this returns. The bytes of a file that changed while mapped go to it again as
// read.
Result<Manifest> load_manifest(const std::filesystem::path& path, ManifestReadOptions options,
                               const std::function<void(std::string_view)>& also);
Result<Manifest> load_manifest_from_bytes(std::string_view bytes, const std::filesystem::path& path,
                                          ManifestReadOptions options = {});

// A manifest id without dbt's package part: model.shop.orders -> model.orders,
// test.shop.not_null_x.hash -> test.not_null_x, source.shop.stripe.payments ->
// source.stripe.payments.
std::string normalize_unique_id(std::string_view id, std::string_view resource_type);

// The package part of a manifest id: "shop" in model.shop.orders; empty when it has none.
std::string_view unique_id_package(std::string_view id);

// A path as a manifest writes it, with "/" between its parts: a manifest written on Windows
// separates them with backslashes, which name the same project file.
std::string slash_separated(std::string path);

// Reads a whole file; the error is the system's message for it.
base::Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace tovek_core::manifest
