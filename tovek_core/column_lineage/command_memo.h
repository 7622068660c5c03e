// What one command learns about a manifest while it traces many models: each model's output
// columns, its lineage across models and the columns traced directly in it. A command asks for
// every model of a project, and each model reaches most of what lies upstream of it, so without
// this every model would be parsed, inferred and followed again for each model downstream of it.
// The ColumnLineageCache, which all calls of a command share, holds it; it is valid while the
// manifest object it was made for lives unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/relation_names.h"
#include "tovek_core/column_lineage/types.h"

namespace quilm_sql::expressions {
class Expression;
}  // namespace quilm_sql::expressions

namespace tovek_core::manifest {
struct Manifest;
struct ManifestNode;
struct ManifestSource;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

struct LineageContext;

// The relations a node's SQL reads without depends_on listing them (a name written instead of a
// ref, or chosen by a macro at compile time): models, seeds and snapshots, and sources.
struct UndeclaredRelations {
  std::vector<const manifest::ManifestNode*> nodes;
  std::vector<const manifest::ManifestSource*> sources;
};

struct ModelLookup {
  const manifest::ManifestNode* node = nullptr;
  // Several models matched: find_model_by_name warned, as it does on every such lookup, so
  // nothing that depends on this lookup may be reused in place of doing it again.
  bool ambiguous = false;
};

// A node's output column names, and whether they are the whole of its output: read off its own
// SQL with no star left that nothing could spell out, over relations whose columns are so known
// too. Only then does a name missing from them prove that the relation lacks that column; a
// YAML list documents columns and never proves one missing.
struct KnownColumns {
  std::vector<std::string> names;
  bool complete = false;
};

using UpstreamTrace = std::optional<std::pair<std::vector<ColumnSource>, TransformationType>>;

// A model's single-model lineage computed ahead of the walk that asks for it.
struct ComputedModel {
  ModelColumnLineage lineage;
  bool cacheable = false;  // what the cache would have been given
  const manifest::ManifestNode* node = nullptr;
};

// A node's own share of the manifest columns hash: the hash value after its columns and SQL,
// and its dependencies in the order the hash takes them.
struct NodeHashParts {
  std::uint64_t value_after_own_parts = 0;
  std::vector<const std::string*> sorted_dependencies;
};

// The memo's tables by name are hashed: the walks of a whole project look names up tens of
// thousands of times, and never go through a table in order.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A table by views of texts that stay put for its life, made on one thread and then only read,
// from any: its entries lie in one array (open addressing, probed in order), with no block of
// memory for each, as a hashed map takes for each of the tens of thousands of names a memo
// tables on the command's critical path.
template <class V>
class ViewTable {
 public:
  void reserve(std::size_t entries) {
    if (!fits(entries)) grow(entries);
  }
  // The key's entry, made with V's default first when the table has none.
  V& operator[](std::string_view key) {
    if (!fits(size_ + 1)) grow(size_ + 1);
    Slot& slot = slots_[place(key)];
    if (!slot.used) {
      slot.used = true;
      slot.key = key;
      ++size_;
    }
    return slot.value;
  }
  const V* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[place(key)];
    return slot.used ? &slot.value : nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  struct Slot {
    std::string_view key;
    bool used = false;
    V value{};
  };
  // At most three quarters of the slots used, so that a probe ends soon.
  bool fits(std::size_t entries) const { return 4 * entries <= 3 * slots_.size(); }
  // The slot that holds the key, else the free slot where it goes.
  std::size_t place(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(key) & mask;
    while (slots_[at].used && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }
  void grow(std::size_t entries) {
    std::size_t capacity = 16;
    while (4 * entries > 3 * capacity) capacity *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(capacity);
    for (Slot& slot : old)
      if (slot.used) slots_[place(slot.key)] = std::move(slot);
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// The texts a whole project's walk asks the models by, with the models they find: each
// requested text that finds one model without ambiguity, then the name of each model upstream of
// those through depends_on that finds it so; each text once. Found by one walk of the
// dependencies, which the single-model work done ahead and the walk across models ahead both read.
struct AskedModels {
  struct Asked {
    // A requested text, or the memo's name of an upstream model: both outlive the command's work.
    const std::string* text = nullptr;
    const manifest::ManifestNode* node = nullptr;
    // Whether the walk across models ahead may answer for it: not a requested text that names a
    // model other than the one it finds (whose answer the memo may not keep), nor a model
    // upstream only of such texts.
    bool walked_ahead = false;
  };
  std::vector<Asked> asked;
  // For each requested text, in the order given, the place of its text in `asked`; kNotAsked
  // for a text that finds no model, or several.
  static constexpr std::uint32_t kNotAsked = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> of_requested;
};

class CommandMemo {
 public:
  CommandMemo(const manifest::Manifest& manifest, quilm_sql::dialects::DialectType dialect);
  ~CommandMemo();
  CommandMemo(const CommandMemo&) = delete;
  CommandMemo& operator=(const CommandMemo&) = delete;

  quilm_sql::dialects::DialectType dialect() const { return dialect_; }
  // Told apart from every other memo of the process, even one made later at the same address:
  // what a thread keeps for a memo is keyed by it.
  std::uint64_t serial() const { return serial_; }
  bool made_for(const manifest::Manifest& manifest,
                quilm_sql::dialects::DialectType dialect) const {
    return &manifest == manifest_ && dialect == dialect_;
  }

  // find_model_by_name, with the same warning (once per name), without scanning every node.
  ModelLookup find_model(std::string_view name);
  // The same without the warning.
  ModelLookup find_model_quietly(std::string_view name) const;
  // Whether some model's results go by this name (model_display_name): the walk asks for the
  // models upstream by these names.
  bool is_model_name(std::string_view name) const { return model_names_.contains(name); }
  // The model whose relation a table name as the SQL writes it reads, as the dialect resolves
  // names (relation_key): a name that leaves out the database, or the schema too, reads a model
  // only when that model is the one relation of the project (model, seed, snapshot or source)
  // it fits. Null otherwise: the name stays the relation as written. The one place that tells
  // which model a relation name not listed in depends_on stands for.
  const manifest::ManifestNode* model_of_relation(std::string_view table) const {
    return model_of_relation_key(relation_key(table, dialect_));
  }
  // The same for a table's relation_key.
  const manifest::ManifestNode* model_of_relation_key(std::string_view key) const;
  // The name a model's results go by (model_display_name), the names its SQL may read its
  // relation under (model_relation_names) and its node_relation_keys, worked out once per
  // command: the walks across models read them for every model that depends on it.
  struct ModelNames {
    std::string shown;
    std::vector<std::string> relations;
    std::vector<std::string> keys;
    // Whether find_model_quietly(shown) finds this model, without ambiguity: only then is the
    // model asked for by that name as an upstream model.
    bool found_by_shown = false;
  };
  // Empty for a node that is no model of the manifest.
  const ModelNames& model_names(const manifest::ManifestNode& model) const;
  // node_relation_keys of a model (model_names' keys).
  const std::vector<std::string>& relation_keys(const manifest::ManifestNode& model) const {
    return model_names(model).keys;
  }
  // The requested texts of a whole project's walk and the names of the models upstream of them.
  AskedModels asked_models(const std::vector<std::string>& models) const;
  // The node's place among the manifest's nodes; none for a node of another manifest.
  std::optional<std::size_t> place_of(const manifest::ManifestNode* node) const;
  std::size_t node_count() const;
  // By place, the nodes the node lists in depends_on that the manifest has, each as often as it
  // is listed.
  std::span<const manifest::ManifestNode* const> upstream_of(std::size_t place) const {
    return {upstream_.data() + upstream_start_[place],
            upstream_.data() + upstream_start_[place + 1]};
  }

  // The relations of the project that the node's SQL reads without depends_on listing them,
  // each the one relation of the project its name fits (as model_of_relation tells a model),
  // never the node itself: their columns resolve its references as a dependency's do. `parsed`
  // is its statement, parsed here when null. Safe to call from several threads at once.
  const UndeclaredRelations& undeclared_relations(
      const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed);
  // Those of them whose columns a star of the node may be spelled out over: all but the models
  // that read the node through depends_on, which would make the node's columns depend on which
  // of the two was asked first.
  UndeclaredRelations undeclared_relations_read_by_stars(
      const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed);

  // The node's manifest columns with the columns inferred from its compiled SQL, each once, in
  // the relation's order (unite_column_names). The inference knows the columns of the models
  // it reads the same way, upstream models first. Safe to call from several threads at once.
  const std::vector<std::string>& output_columns(const manifest::ManifestNode& node,
                                                 const quilm_sql::expressions::Expression* parsed) {
    return known_columns(node, parsed).names;
  }
  const KnownColumns& known_columns(const manifest::ManifestNode& node,
                                    const quilm_sql::expressions::Expression* parsed);
  // The columns of an upstream node as an inference may use them: a node on or below a cycle of
  // models gives its YAML columns only, so the answer is the same whichever model of the cycle
  // is asked first. Computes them when needed; kept for the memo's life (most callers only ask
  // whether they are complete).
  const KnownColumns& upstream_columns(const manifest::ManifestNode& up);

  // known_columns of each of `nodes` and of every node upstream of them, on the worker pool,
  // each node once the nodes it lists in depends_on have theirs (nodes on or below a cycle of
  // dependencies last); `then` is called with each of `nodes` once its columns are known, on the
  // worker that inferred them. What known_columns asked in any order would give.
  void infer_columns_in_order(const std::vector<const manifest::ManifestNode*>& nodes,
                              const std::function<void(const manifest::ManifestNode&)>& then);
  // Whether infer_columns_in_order has nodes ready that no worker has taken yet: then every
  // worker is busy with a node of its own, and one that hands out parts of its own work to the
  // pool only has them run beside other nodes' work, far from the memory they read.
  bool nodes_waiting() const { return waiting_nodes_.count.load(std::memory_order_relaxed) > 0; }

  // The column names, folded as the dialect folds them, that some model reading the node makes
  // a bare NULL of under that very name (`cast(null as int) as c`) where a macro that writes
  // such a NULL for each column the relation lacks compiled it (fill_staging_columns, which the
  // common source packages call over a star model of their source). A NULL written otherwise
  // says nothing of the columns upstream. Safe to call from several threads at once.
  const std::set<std::string>& columns_readers_fill(const manifest::ManifestNode& node);

  // Cross-model results that no cycle cut short and no ambiguous lookup touched, by the model
  // text they were computed for: the same whichever model asked first.
  TextMap<ModelColumnLineage> cross_model;
  // Texts that another text's entry of cross_model answers for: both find the one model, and
  // its walk by the other text never came back to the model itself, so would read the same.
  TextMap<std::string> cross_model_same_as;
  // The entry of cross_model for a text, its own or the one that answers for it, with its key.
  std::optional<std::pair<ModelColumnLineage*, const std::string*>> kept_cross_model(
      std::string_view text);

  std::map<const manifest::ManifestNode*, NodeHashParts> hash_parts;

  // Single-model results worked out on the worker pool before the walk, by the model text the
  // walk will ask with; each is taken out when it is asked for.
  TextMap<ComputedModel> precomputed;
  // Drops the entries of precomputed whose results were taken (their node unset).
  void drop_taken_precomputed();
  // The same, later: the cache drops them before it hands the memo out again
  // (ColumnLineageCache::command_memo). A whole project's walk takes thousands, each freed on its
  // own: dropped at once, they would hold up the command's output, and a command that answers
  // once never asks for the memo again.
  void drop_taken_precomputed_later() { taken_precomputed_left_ = true; }
  void drop_taken_precomputed_left() {
    if (taken_precomputed_left_) drop_taken_precomputed();
  }

  // trace_upstream_column of (model, column), for models found without ambiguity.
  std::map<std::pair<std::string, std::string>, UpstreamTrace> upstream_traces;
  // The prepared model those traces ran in, made by the first trace that needs it; null when the
  // model could not be prepared.
  struct UpstreamContext {
    std::once_flag made;
    std::unique_ptr<LineageContext> context;
  };
  std::unordered_map<const manifest::ManifestNode*, std::unique_ptr<UpstreamContext>>
      upstream_contexts;

  // Held, while the walk across models runs on the worker pool, around every use of
  // upstream_traces and upstream_contexts (cross_model stays as it is meanwhile).
  std::mutex walk_mutex;

 private:
  const manifest::Manifest* manifest_;
  quilm_sql::dialects::DialectType dialect_;
  std::uint64_t serial_;
  bool taken_precomputed_left_ = false;
  // The tables below are keyed by views of texts that stay put for the memo's life: the
  // manifest's own strings, model_names_of_'s and the memo's own lists of names below. Made
  // before any model is worked out, on the command's critical path, they copy no text.
  // The models whose ids end with a text after a dot: the first, and any others in order (most
  // such texts end one id only).
  struct ModelsOfSuffix {
    const manifest::ManifestNode* first = nullptr;
    std::vector<const manifest::ManifestNode*> others;
    void add(const manifest::ManifestNode* node) {
      if (!first) first = node;
      else others.push_back(node);
    }
  };
  ViewTable<ModelsOfSuffix> by_id_suffix_;
  // The ids of versioned models without their version, which no node has (latest_model_versions).
  std::vector<std::pair<std::string, const manifest::ManifestNode*>> unversioned_ids_;
  ViewTable<char> model_names_;
  // One relation of the project: a node (model, seed or snapshot) or a source.
  struct ProjectRelation {
    const manifest::ManifestNode* node = nullptr;
    const manifest::ManifestSource* source = nullptr;
  };
  // The relations a key reads: the first, and how many times a relation gave the key. Only a key
  // given once names a relation; one given twice (by two relations, or twice by one) names none.
  struct RelationsOfKey {
    ProjectRelation first;
    std::size_t count = 0;
  };
  // Every relation key of every relation of the project, with the relations it reads: made on
  // the worker pool once the keys are known, while the command goes on with what needs no
  // relation found by its key (the models asked for and the plan of their work), and read only
  // through relations_by_key(), which waits for it, or makes it when no worker has begun.
  ViewTable<RelationsOfKey> relations_by_key_;
  mutable std::once_flag relations_by_key_made_;
  mutable std::atomic<bool> relations_by_key_ready_{false};
  const ViewTable<RelationsOfKey>& relations_by_key() const;
  void make_relations_by_key();
  // The relation keys of the seeds, snapshots and sources, which relations_by_key_ views.
  std::vector<std::vector<std::string>> other_relation_keys_;
  // Every table of the memo about nodes is a vector in the manifest's order, found by the node's
  // place, with no hashing (the walks of a whole project ask them hundreds of thousands of
  // times, from every worker).
  // By place; empty for nodes that are no models.
  std::vector<ModelNames> model_names_of_;
  // By place: whether the node is a model.
  std::vector<char> is_model_;
  std::set<std::string, std::less<>> warned_ambiguous_;
  // By place, each set once (the first inference to finish) and never changed: read without a
  // lock. Nodes of no place (not the manifest's own) are kept in the map, under the mutex.
  std::unique_ptr<std::atomic<const KnownColumns*>[]> known_columns_;
  std::mutex output_columns_mutex_;
  std::map<const manifest::ManifestNode*, KnownColumns> output_columns_;
  // The YAML columns upstream_columns gives of a node on or below a cycle: by place as
  // known_columns_, and in the map, under the same mutex, for nodes of no place.
  std::unique_ptr<std::atomic<const KnownColumns*>[]> documented_columns_;
  std::map<const manifest::ManifestNode*, KnownColumns> documented_elsewhere_;
  std::mutex undeclared_mutex_;
  // By place, the nodes each node lists in depends_on that the manifest has (each as often as it
  // is listed), and the nodes that list it so: node i's are from the i-th start to the next.
  // Read by every walk in dependency order, which then looks no id up by its text.
  std::vector<std::uint32_t> upstream_start_;
  std::vector<const manifest::ManifestNode*> upstream_;
  std::vector<std::uint32_t> readers_start_;
  std::vector<const manifest::ManifestNode*> readers_;
  std::span<const manifest::ManifestNode* const> readers_of(std::size_t place) const {
    return {readers_.data() + readers_start_[place],
            readers_.data() + readers_start_[place + 1]};
  }
  std::mutex filled_mutex_;
  std::map<const manifest::ManifestNode*, std::set<std::string>> filled_;
  std::map<const manifest::ManifestNode*, UndeclaredRelations> undeclared_;
  // By place, as known_columns_ (undeclared_ for the nodes of no place).
  std::unique_ptr<std::atomic<const UndeclaredRelations*>[]> undeclared_by_place_;
  // Nodes with no cycle of dependencies anywhere upstream of them.
  // By place.
  std::vector<char> acyclic_;
  bool is_acyclic(const manifest::ManifestNode* node) const {
    const std::optional<std::size_t> place = place_of(node);
    return place && acyclic_[*place];
  }

  // Fills upstream_, readers_ and acyclic_.
  void find_acyclic_nodes();
  const KnownColumns* remembered_columns(const manifest::ManifestNode* node);
  const KnownColumns& infer_and_remember(const manifest::ManifestNode& node,
                                         const quilm_sql::expressions::Expression* parsed);

  // The nodes ready in infer_columns_in_order that no worker has taken yet. On a line of its
  // own: every worker writes it as it takes a node and as it makes others ready.
  struct alignas(64) WaitingNodes {
    std::atomic<std::ptrdiff_t> count{0};
  } waiting_nodes_;

  // The work that makes relations_by_key_, with the places of the models and of the seeds and
  // snapshots it reads. Last, so that it ends first: the work reads the tables above.
  struct RelationsByKeyWork;
  std::unique_ptr<RelationsByKeyWork> relations_by_key_work_;
};

}  // namespace tovek_core::column_lineage
