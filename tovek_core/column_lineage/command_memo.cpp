#include "tovek_core/column_lineage/command_memo.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/child_walk.h"

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/column_lineage/single_model.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::string_view kModelResource = "model";
constexpr std::string_view kSeedRelation = "seed";
constexpr std::string_view kSnapshotRelation = "snapshot";

}  // namespace

namespace {
std::uint64_t next_memo_serial() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Sets a slot that is set once: another thread may have got there first with the same value,
// and then its value stands. Entries never change once set.
template <class T>
const T& set_once(std::atomic<const T*>& slot, T value) {
  auto made = std::make_unique<const T>(std::move(value));
  const T* first = nullptr;
  if (slot.compare_exchange_strong(first, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *first;
}
}  // namespace

struct CommandMemo::RelationsByKeyWork {
  std::vector<std::size_t> models;
  std::vector<std::size_t> others;
  // A context of its own: the default one binds to the task that first spawns in the group,
  // which may end before the group does.
  tbb::task_group_context context{tbb::task_group_context::isolated};
  tbb::task_group group{context};
  ~RelationsByKeyWork() { group.wait(); }
};

CommandMemo::CommandMemo(const manifest::Manifest& manifest,
                         quilm_sql::dialects::DialectType dialect)
    : manifest_(&manifest), dialect_(dialect), serial_(next_memo_serial()) {
  known_columns_ = std::make_unique<std::atomic<const KnownColumns*>[]>(node_count());
  documented_columns_ = std::make_unique<std::atomic<const KnownColumns*>[]>(node_count());
  undeclared_by_place_ = std::make_unique<std::atomic<const UndeclaredRelations*>[]>(node_count());
  model_names_of_.resize(node_count());
  // find_model_by_name matches the ids that end with "." + name: every text after a dot of an id.
  auto add_suffixes = [&](std::string_view id, const manifest::ManifestNode& node) {
    for (std::size_t dot = id.find('.'); dot != std::string_view::npos; dot = id.find('.', dot + 1))
      by_id_suffix_[id.substr(dot + 1)].add(&node);
  };
  // The models' names and relation keys, each folded as the dialect folds names, are worked out
  // side by side, beside the tables that need none of them, and then the tables of them, each by
  // a task of its own in the order of the models. All of it runs before any model is worked
  // out, so nothing of it is left to the one thread.
  std::vector<std::size_t> models;
  // The seeds and snapshots: the other relations of the project besides its sources.
  std::vector<std::size_t> others;
  is_model_.assign(node_count(), 0);
  for (std::size_t i = 0; i < node_count(); ++i) {
    const std::string& type = manifest.nodes.value_at(i).resource_type;
    if (type == kModelResource) {
      models.push_back(i);
      is_model_[i] = 1;
    } else if (type == kSeedRelation || type == kSnapshotRelation) {
      others.push_back(i);
    }
  }
  auto node_at = [&](std::size_t place) -> const manifest::ManifestNode& {
    return manifest.nodes.value_at(place);
  };
  auto source_at = [&](std::size_t i) -> const manifest::ManifestSource& {
    return manifest.sources.value_at(i);
  };
  other_relation_keys_.resize(others.size() + manifest.sources.size());
  tbb::parallel_invoke(
      [&] {
        tbb::parallel_invoke(
            [&] {
              tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
                const manifest::ManifestNode& node = node_at(models[i]);
                model_names_of_[models[i]] = {model_display_name(node),
                                              model_relation_names(node),
                                              node_relation_keys(node, dialect)};
              });
            },
            [&] {
              tbb::parallel_for(std::size_t{0}, other_relation_keys_.size(), [&](std::size_t i) {
                other_relation_keys_[i] =
                    i < others.size()
                        ? node_relation_keys(node_at(others[i]), dialect)
                        : source_relation_keys(source_at(i - others.size()), dialect);
              });
            });
      },
      [&] {
        by_id_suffix_.reserve(3 * models.size());
        for (std::size_t place : models) add_suffixes(node_at(place).unique_id, node_at(place));
        // It also matches a versioned model's id without its version, and that id itself, which
        // no node has, to the version a ref without one means.
        unversioned_ids_ = latest_model_versions(manifest);
        for (const auto& [id, latest] : unversioned_ids_) {
          by_id_suffix_[id].add(latest);
          add_suffixes(id, *latest);
        }
      },
      [&] { find_acyclic_nodes(); });
  // The table of relation keys needs the keys only, and the first lookup by a key comes after
  // the command has found the models it asks for: it is made on the worker pool meanwhile.
  relations_by_key_work_ = std::make_unique<RelationsByKeyWork>();
  relations_by_key_work_->models = std::move(models);
  relations_by_key_work_->others = std::move(others);
  relations_by_key_work_->group.run([this] {
    // A failure is left for the first lookup, which then makes the table itself.
    try {
      (void)relations_by_key();
    } catch (...) {
    }
  });
  const std::vector<std::size_t>& model_places = relations_by_key_work_->models;
  // Whether each model is found by its name needs the names and the ids' suffixes only: it is
  // told beside the table of names.
  tbb::parallel_invoke(
      [&] {
        model_names_.reserve(model_places.size());
        for (std::size_t place : model_places) model_names_[model_names_of_[place].shown] = 1;
      },
      [&] {
        tbb::parallel_for(std::size_t{0}, model_places.size(), [&](std::size_t i) {
          ModelNames& names = model_names_of_[model_places[i]];
          const ModelLookup by_shown = find_model_quietly(names.shown);
          names.found_by_shown = by_shown.node == &node_at(model_places[i]) && !by_shown.ambiguous;
        });
      });
}

void CommandMemo::make_relations_by_key() {
  const std::vector<std::size_t>& models = relations_by_key_work_->models;
  const std::vector<std::size_t>& others = relations_by_key_work_->others;
  auto node_at = [&](std::size_t place) -> const manifest::ManifestNode& {
    return manifest_->nodes.value_at(place);
  };
  // From nothing, also where a try that failed part way left some keys counted.
  relations_by_key_ = {};
  std::size_t keys = 0;
  for (std::size_t place : models) keys += model_names_of_[place].keys.size();
  for (const auto& of_relation : other_relation_keys_) keys += of_relation.size();
  relations_by_key_.reserve(keys);
  auto add = [&](std::string_view key, ProjectRelation relation) {
    RelationsOfKey& of_key = relations_by_key_[key];
    if (of_key.count++ == 0) of_key.first = relation;
  };
  for (std::size_t place : models)
    for (const auto& key : model_names_of_[place].keys) add(key, {&node_at(place), nullptr});
  // The other relations of the project: a name that fits one of them as well reads no model.
  for (std::size_t i = 0; i < others.size(); ++i)
    for (const auto& key : other_relation_keys_[i]) add(key, {&node_at(others[i]), nullptr});
  for (std::size_t i = others.size(); i < other_relation_keys_.size(); ++i)
    for (const auto& key : other_relation_keys_[i])
      add(key, {nullptr, &manifest_->sources.value_at(i - others.size())});
}

const ViewTable<CommandMemo::RelationsOfKey>& CommandMemo::relations_by_key() const {
  // The flag spares the walks' many lookups the call, once the table is there.
  if (!relations_by_key_ready_.load(std::memory_order_acquire))
    std::call_once(relations_by_key_made_, [this] {
      const_cast<CommandMemo*>(this)->make_relations_by_key();
      relations_by_key_ready_.store(true, std::memory_order_release);
    });
  return relations_by_key_;
}


std::size_t CommandMemo::node_count() const { return manifest_->nodes.size(); }

std::optional<std::size_t> CommandMemo::place_of(const manifest::ManifestNode* node) const {
  return manifest_->nodes.place_of(node);
}

void CommandMemo::find_acyclic_nodes() {
  // Peeled off from the nodes that read nothing: what remains lies on or below a cycle.
  const manifest::Manifest& manifest = *manifest_;
  upstream_start_.assign(node_count() + 1, 0);
  readers_start_.assign(node_count() + 1, 0);
  std::vector<std::size_t> pending(node_count(), 0);
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < node_count(); ++i) {
    const manifest::ManifestNode& node = manifest.nodes.value_at(i);
    for (const auto& dep : node.depends_on.nodes)
      if (const auto* up = manifest.nodes.find(dep)) {
        upstream_.push_back(up);
        ++readers_start_[*place_of(up) + 1];
      }
    upstream_start_[i + 1] = static_cast<std::uint32_t>(upstream_.size());
    pending[i] = upstream_start_[i + 1] - upstream_start_[i];
    if (pending[i] == 0) ready.push_back(i);
  }
  // Each node's readers in the manifest's order, as the nodes list them.
  for (std::size_t i = 0; i < node_count(); ++i) readers_start_[i + 1] += readers_start_[i];
  readers_.resize(upstream_.size());
  std::vector<std::uint32_t> filled(readers_start_.begin(), readers_start_.end() - 1);
  for (std::size_t i = 0; i < node_count(); ++i)
    for (const manifest::ManifestNode* up : upstream_of(i))
      readers_[filled[*place_of(up)]++] = &manifest.nodes.value_at(i);
  acyclic_.assign(node_count(), 0);
  while (!ready.empty()) {
    const std::size_t n = ready.back();
    ready.pop_back();
    acyclic_[n] = 1;
    for (const manifest::ManifestNode* reader : readers_of(n))
      if (const std::size_t r = *place_of(reader); --pending[r] == 0) ready.push_back(r);
  }
}

AskedModels CommandMemo::asked_models(const std::vector<std::string>& models) const {
  // The walk goes by place, with no id looked up for each edge: a whole project asks for
  // thousands of models, and this runs on the command's thread before any of them is worked out.
  constexpr std::uint32_t kNone = AskedModels::kNotAsked;
  AskedModels out;
  std::vector<AskedModels::Asked>& asked = out.asked;
  asked.reserve(2 * models.size());
  out.of_requested.reserve(models.size());
  // The requested texts that find the node at a place: the first, and each the next.
  std::vector<std::uint32_t> first_text(node_count(), kNone);
  std::vector<std::uint32_t> next_text;
  next_text.reserve(models.size());
  // The place in `asked` of a requested text that finds the node at `place`, if any.
  auto requested = [&](std::size_t place, const std::string& text) {
    std::uint32_t i = first_text[place];
    while (i != kNone && *asked[i].text != text) i = next_text[i];
    return i;
  };
  // Nodes whose dependencies were walked, and nodes reached upstream of them: an upstream model
  // is named once, at the first node found to read it.
  std::vector<char> walked(node_count(), 0);
  std::vector<char> reached(node_count(), 0);
  std::vector<std::size_t> ahead_roots, other_roots;
  // Each text is looked up side by side (each lookup reads the manifest's id index, far from
  // the last): the place of the one model it finds, and whether the walk ahead may answer for it.
  constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, bool>> roots(models.size(), {kNoPlace, false});
  tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
    const ModelLookup found = find_model_quietly(models[i]);
    if (!found.node || found.ambiguous) return;
    const std::optional<std::size_t> place = place_of(found.node);
    if (!place) return;
    // A text that names a model other than the one it finds is no name the memo may answer for.
    roots[i] = {*place, model_names_of_[*place].shown == models[i] || !is_model_name(models[i])};
  });
  for (std::size_t i = 0; i < models.size(); ++i) {
    const std::string& name = models[i];
    out.of_requested.push_back(kNone);
    const auto [place, ahead] = roots[i];
    if (place == kNoPlace) continue;
    (ahead ? ahead_roots : other_roots).push_back(place);
    if (const std::uint32_t known = requested(place, name); known != kNone) {
      out.of_requested.back() = known;
      continue;
    }
    out.of_requested.back() = static_cast<std::uint32_t>(asked.size());
    next_text.push_back(first_text[place]);
    first_text[place] = static_cast<std::uint32_t>(asked.size());
    asked.push_back({&name, &manifest_->nodes.value_at(place), ahead});
  }
  // The texts the walk ahead asks for first, and what lies upstream of only the others after.
  auto walk_from = [&](std::vector<std::size_t>& stack, bool ahead) {
    while (!stack.empty()) {
      const std::size_t place = stack.back();
      stack.pop_back();
      if (walked[place]) continue;
      walked[place] = 1;
      for (const manifest::ManifestNode* up : upstream_of(place)) {
        const std::size_t up_place = *place_of(up);
        if (!is_model_[up_place] || reached[up_place]) continue;
        reached[up_place] = 1;
        if (const ModelNames& names = model_names_of_[up_place];
            names.found_by_shown && requested(up_place, names.shown) == kNone)
          asked.push_back({&names.shown, up, ahead});
        stack.push_back(up_place);
      }
    }
  };
  walk_from(ahead_roots, true);
  walk_from(other_roots, false);
  return out;
}

CommandMemo::~CommandMemo() {
  // The table's work reads the memo's tables of names.
  if (relations_by_key_work_) relations_by_key_work_->group.wait();
  for (std::size_t i = 0; i < node_count(); ++i) {
    delete known_columns_[i].load(std::memory_order_relaxed);
    delete documented_columns_[i].load(std::memory_order_relaxed);
    delete undeclared_by_place_[i].load(std::memory_order_relaxed);
  }
}

ModelLookup CommandMemo::find_model_quietly(std::string_view name) const {
  if (const auto* exact = manifest_->nodes.find(name);
      exact && exact->resource_type == kModelResource)
    return {exact, false};
  const ModelsOfSuffix* found = by_id_suffix_.find(name);
  if (!found) return {};
  if (found->others.empty()) return {found->first, false};
  // The least id, the first of those alike.
  const manifest::ManifestNode* least = found->first;
  for (const manifest::ManifestNode* other : found->others)
    if (other->unique_id < least->unique_id) least = other;
  return {least, true};
}

const manifest::ManifestNode* CommandMemo::model_of_relation_key(std::string_view key) const {
  const RelationsOfKey* found = relations_by_key().find(key);
  if (!found || found->count != 1) return nullptr;
  const manifest::ManifestNode* only = found->first.node;
  return only && only->resource_type == kModelResource ? only : nullptr;
}

const CommandMemo::ModelNames& CommandMemo::model_names(
    const manifest::ManifestNode& model) const {
  static const ModelNames kNone;
  const std::optional<std::size_t> place = place_of(&model);
  return place ? model_names_of_[*place] : kNone;
}

const UndeclaredRelations& CommandMemo::undeclared_relations(
    const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed) {
  const std::optional<std::size_t> place = place_of(&node);
  if (place) {
    if (const UndeclaredRelations* known =
            undeclared_by_place_[*place].load(std::memory_order_acquire))
      return *known;
  } else {
    std::lock_guard<std::mutex> lock(undeclared_mutex_);
    if (auto known = undeclared_.find(&node); known != undeclared_.end()) return known->second;
  }
  std::optional<quilm_sql::expressions::Expression> own;
  if (!parsed && node.compiled_code)
    if (auto statement = quilm_sql::parse_one(*node.compiled_code, dialect_); statement.ok())
      parsed = &own.emplace(std::move(*statement));
  // The relations an inlined ephemeral model reads are that model's, not the node's.
  if (parsed && inlines_ephemeral_models(*parsed, *manifest_, node)) {
    if (!own) own = *parsed;
    inline_ephemeral_models(*own, *manifest_, node);
    parsed = &*own;
  }
  UndeclaredRelations out;
  const auto& deps = node.depends_on.nodes;
  auto declared = [&](const std::string& id) {
    return std::find(deps.begin(), deps.end(), id) != deps.end();
  };
  if (parsed)
    for (const auto& table : relations_read_of(node, *parsed, *this)) {
      const RelationsOfKey* found = relations_by_key().find(relation_key(table, dialect_));
      if (!found || found->count != 1) continue;
      const ProjectRelation& read = found->first;
      if (read.node) {
        if (read.node == &node || declared(read.node->unique_id) ||
            std::find(out.nodes.begin(), out.nodes.end(), read.node) != out.nodes.end())
          continue;
        out.nodes.push_back(read.node);
      } else if (!declared(read.source->unique_id) &&
                 std::find(out.sources.begin(), out.sources.end(), read.source) ==
                     out.sources.end()) {
        out.sources.push_back(read.source);
      }
    }
  if (place) return set_once(undeclared_by_place_[*place], std::move(out));
  std::lock_guard<std::mutex> lock(undeclared_mutex_);
  return undeclared_.emplace(&node, std::move(out)).first->second;
}

namespace {

// A NULL, or a NULL cast to a type.
bool bare_null(const quilm_sql::expressions::Expression& e) {
  namespace ex = quilm_sql::expressions;
  const ex::Expression* value = &e;
  while (value->is(ex::Kind::Cast) || value->is(ex::Kind::TryCast) ||
         value->is(ex::Kind::SafeCast) || value->is(ex::Kind::Paren)) {
    value = value->is(ex::Kind::Paren) ? &value->as<ex::Paren>().this_
                                       : &value->as<ex::Cast>().this_;
  }
  return value->is(ex::Kind::Null);
}

// The manifest keeps of a node's macros the filling macro alone.
bool compiled_by_filling_macro(const manifest::ManifestNode& node) {
  return !node.depends_on.macros.empty();
}

}  // namespace

const std::set<std::string>& CommandMemo::columns_readers_fill(const manifest::ManifestNode& node) {
  {
    std::lock_guard<std::mutex> lock(filled_mutex_);
    if (auto known = filled_.find(&node); known != filled_.end()) return known->second;
  }
  namespace ex = quilm_sql::expressions;
  std::set<std::string> filled;
  if (const std::optional<std::size_t> place = place_of(&node))
    for (const manifest::ManifestNode* reader : readers_of(*place)) {
      if (!reader->compiled_code || !compiled_by_filling_macro(*reader)) continue;
      auto statement = quilm_sql::parse_one(*reader->compiled_code, dialect_);
      if (!statement.ok()) continue;
      std::vector<const ex::Expression*> stack{&*statement};
      while (!stack.empty()) {
        const ex::Expression* e = stack.back();
        stack.pop_back();
        if (e->is(ex::Kind::Alias) && bare_null(e->as<ex::Alias>().this_))
          filled.insert(fold_column_name(e->as<ex::Alias>().alias.name, dialect_));
        quilm_sql::walk::append_children(*e, stack);
      }
    }
  std::lock_guard<std::mutex> lock(filled_mutex_);
  return filled_.emplace(&node, std::move(filled)).first->second;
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
  if (const std::optional<std::size_t> place = place_of(node))
    return known_columns_[*place].load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  auto known = output_columns_.find(node);
  return known == output_columns_.end() ? nullptr : &known->second;
}

namespace {

// The nodes whose columns this thread is inferring, innermost last: a relation read without
// depends_on listing it may lead back to one of them.
thread_local std::vector<const manifest::ManifestNode*> t_inferring;

bool being_inferred(const manifest::ManifestNode* node) {
  return std::find(t_inferring.begin(), t_inferring.end(), node) != t_inferring.end();
}

}  // namespace

const KnownColumns& CommandMemo::infer_and_remember(
    const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed) {
  KnownColumns inferred;
  if (node.compiled_code) {
    t_inferring.push_back(&node);
    struct Done {
      ~Done() { t_inferring.pop_back(); }
    } done;
    inferred = infer_model_columns(*manifest_, node, dialect_, *this, parsed);
  }
  KnownColumns out{
      unite_column_names(node.columns, std::move(inferred.names), inferred.complete, dialect_),
      inferred.complete};
  if (const std::optional<std::size_t> place = place_of(&node))
    return set_once(known_columns_[*place], std::move(out));
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  return output_columns_.emplace(&node, std::move(out)).first->second;
}

const KnownColumns& CommandMemo::known_columns(const manifest::ManifestNode& node,
                                               const quilm_sql::expressions::Expression* parsed) {
  if (const KnownColumns* known = remembered_columns(&node)) return *known;
  if (!is_acyclic(&node)) return infer_and_remember(node, parsed);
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
    // An acyclic node's upstream nodes are all of the manifest, and acyclic too.
    for (const manifest::ManifestNode* up : upstream_of(*place_of(n)))
      if (!remembered_columns(up) && !being_inferred(up) && pushed.insert(up).second)
        stack.emplace_back(up, false);
  }
  return *remembered_columns(&node);
}

void CommandMemo::infer_columns_in_order(
    const std::vector<const manifest::ManifestNode*>& nodes,
    const std::function<void(const manifest::ManifestNode&)>& then) {
  // By place: a project's thousands of nodes are looked up several times each here, the first
  // times on the one thread, before anything runs beside it. A node of no place is on no path
  // of dependencies the manifest knows, so is left with the nodes on or below a cycle.
  std::vector<char> wanted(node_count(), 0);
  std::vector<char> seen(node_count(), 0);
  // The acyclic nodes to infer, each with the count of its dependencies still to infer.
  std::vector<char> planned(node_count(), 0);
  const std::unique_ptr<std::atomic<std::size_t>[]> pending =
      std::make_unique<std::atomic<std::size_t>[]>(node_count());
  std::vector<const manifest::ManifestNode*> cyclic;
  std::unordered_set<const manifest::ManifestNode*> wanted_elsewhere;
  std::unordered_set<const manifest::ManifestNode*> seen_elsewhere;
  std::vector<const manifest::ManifestNode*> stack(nodes.begin(), nodes.end());
  for (const manifest::ManifestNode* n : nodes)
    if (const std::optional<std::size_t> place = place_of(n)) wanted[*place] = 1;
    else wanted_elsewhere.insert(n);
  while (!stack.empty()) {
    const manifest::ManifestNode* n = stack.back();
    stack.pop_back();
    const std::optional<std::size_t> place = place_of(n);
    if (!place) {
      if (seen_elsewhere.insert(n).second) cyclic.push_back(n);
      continue;
    }
    if (seen[*place]) continue;
    seen[*place] = 1;
    if (!acyclic_[*place]) {
      cyclic.push_back(n);
      continue;
    }
    const std::span<const manifest::ManifestNode* const> ups = upstream_of(*place);
    stack.insert(stack.end(), ups.begin(), ups.end());
    pending[*place].store(ups.size(), std::memory_order_relaxed);
    planned[*place] = 1;
  }
  std::vector<const manifest::ManifestNode*> ready;
  for (std::size_t i = 0; i < node_count(); ++i)
    if (planned[i] && pending[i].load(std::memory_order_relaxed) == 0)
      ready.push_back(&manifest_->nodes.value_at(i));
  // The models reading a node wait for its columns only: they are free to start while its own
  // lineage, the larger part of its work, is still being traced.
  waiting_nodes_.count.store(static_cast<std::ptrdiff_t>(ready.size()), std::memory_order_relaxed);
  tbb::parallel_for_each(ready.begin(), ready.end(),
                         [&](const manifest::ManifestNode* n,
                             tbb::feeder<const manifest::ManifestNode*>& feeder) {
                           waiting_nodes_.count.fetch_sub(1, std::memory_order_relaxed);
                           // Each worker's heap grows by megabytes of parsed and traced
                           // models: on huge pages it faults a page in far fewer times.
                           prefer_huge_pages_for_thread_heap();
                           (void)known_columns(*n, nullptr);
                           const std::size_t place = *place_of(n);
                           for (const auto* reader : readers_of(place))
                             if (const std::size_t r = *place_of(reader);
                                 planned[r] && --pending[r] == 0) {
                               waiting_nodes_.count.fetch_add(1, std::memory_order_relaxed);
                               feeder.add(reader);
                             }
                           if (wanted[place]) then(*n);
                         });
  std::sort(cyclic.begin(), cyclic.end(),
            [](const auto* a, const auto* b) { return a->unique_id < b->unique_id; });
  waiting_nodes_.count.store(static_cast<std::ptrdiff_t>(cyclic.size()), std::memory_order_relaxed);
  tbb::parallel_for(std::size_t{0}, cyclic.size(), [&](std::size_t i) {
    waiting_nodes_.count.fetch_sub(1, std::memory_order_relaxed);
    (void)known_columns(*cyclic[i], nullptr);
    const std::optional<std::size_t> place = place_of(cyclic[i]);
    if (place ? wanted[*place] != 0 : wanted_elsewhere.count(cyclic[i]) > 0) then(*cyclic[i]);
  });
  waiting_nodes_.count.store(0, std::memory_order_relaxed);
}

void CommandMemo::drop_taken_precomputed() {
  std::erase_if(precomputed, [](const auto& entry) { return entry.second.node == nullptr; });
  taken_precomputed_left_ = false;
}

std::optional<std::pair<ModelColumnLineage*, const std::string*>> CommandMemo::kept_cross_model(
    std::string_view text) {
  auto known = cross_model.find(text);
  if (known == cross_model.end())
    if (auto same = cross_model_same_as.find(text); same != cross_model_same_as.end())
      known = cross_model.find(same->second);
  if (known == cross_model.end()) return std::nullopt;
  return std::make_pair(&known->second, &known->first);
}

const KnownColumns& CommandMemo::upstream_columns(const manifest::ManifestNode& up) {
  if (is_acyclic(&up) && !being_inferred(&up)) return known_columns(up, nullptr);
  auto documented = [&] {
    KnownColumns out;
    for (const auto& [name, column] : up.columns) out.names.push_back(name);
    return out;
  };
  if (const std::optional<std::size_t> place = place_of(&up)) {
    if (const KnownColumns* known = documented_columns_[*place].load(std::memory_order_acquire))
      return *known;
    return set_once(documented_columns_[*place], documented());
  }
  std::lock_guard<std::mutex> lock(output_columns_mutex_);
  auto known = documented_elsewhere_.find(&up);
  if (known == documented_elsewhere_.end())
    known = documented_elsewhere_.emplace(&up, documented()).first;
  return known->second;
}

UndeclaredRelations CommandMemo::undeclared_relations_read_by_stars(
    const manifest::ManifestNode& node, const quilm_sql::expressions::Expression* parsed) {
  const UndeclaredRelations& read = undeclared_relations(node, parsed);
  UndeclaredRelations out{{}, read.sources};
  for (const manifest::ManifestNode* up : read.nodes) {
    // Whether `up` reads the node through depends_on, at any depth: then the two form a cycle,
    // and `up` gives its YAML columns whichever of them is asked first.
    bool cycle = false;
    std::vector<const manifest::ManifestNode*> stack{up};
    std::set<const manifest::ManifestNode*> seen{up};
    while (!stack.empty() && !cycle) {
      const manifest::ManifestNode* n = stack.back();
      stack.pop_back();
      for (const auto& dep : n->depends_on.nodes)
        if (const auto* d = manifest_->nodes.find(dep); d && seen.insert(d).second) {
          if (d == &node) cycle = true;
          stack.push_back(d);
        }
    }
    if (!cycle) out.nodes.push_back(up);
  }
  return out;
}

}  // namespace tovek_core::column_lineage
