// Cross-model column lineage: every traced source that names an upstream model is followed into
// that model's own lineage, model by model, so each source names its furthest origin.
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

// What the walk reads off a source's table name: its relation_key, and its last part without
// quotes, worked out once for each table a model's walk meets. The sources of a model's columns
// name the same few tables over and over.
struct TableNames {
  std::string key;
  std::optional<std::string> last_part;
  // The model the table reads, as found in the upstream map of serial `found_in` (0: none yet):
  // the sources of a model's columns name the same tables, each looked up in the same map.
  std::uint64_t found_in = 0;
  const std::string* found = nullptr;

  const std::string& bare(std::string_view table) {
    if (!last_part) last_part = bare_last_part(table);
    return *last_part;
  }
};

// The hash of a table's text by its length and its first and last eight bytes: the names of one
// project's tables are long, share their database and schema, and mostly differ near their end,
// and hashing each name whole cost more than the look-up itself. Names alike there are told
// apart by the table's comparison.
struct TableTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), 8);
    std::memcpy(&head, text.data(), n);
    std::memcpy(&tail, text.data() + text.size() - n, n);
    std::uint64_t h = (text.size() * 0x9E3779B97F4A7C15ULL) ^ head;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL ^ tail;
    h = (h ^ (h >> 32)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// The models a model depends on, by the names its SQL may read them under: as model_relation_names
// writes them, and by relation key, where a key that several of them share names none.
// Names and models are the command memo's own strings, which stay as they are for the command.
// Hashed: a walk makes one for every model it goes through and looks up every source in it.
struct UpstreamMap {
  // Told apart from every other map of the walk (TableNames::found_in).
  std::uint64_t serial = 0;
  // The model whose map this is, as find_model_quietly finds it.
  const manifest::ManifestNode* node = nullptr;
  ViewTable<const std::string*> exact;
  struct OfKey {
    // Null where several models share the key.
    const std::string* model = nullptr;
    bool shared = false;
  };
  ViewTable<OfKey> by_key;

  void add_key(std::string_view key, const std::string* shown) {
    OfKey& of = by_key[key];
    if (!of.model && !of.shared) {
      of.model = shown;
    } else if (of.model && *of.model != *shown) {
      of.model = nullptr;
      of.shared = true;
    }
  }

  const std::string* find(const std::string& table, TableNames& names) const {
    if (const std::string* const* e = exact.find(table)) return *e;
    if (const std::string* const* e = exact.find(names.bare(table))) return *e;
    if (const OfKey* k = by_key.find(names.key); k && k->model && !k->model->empty())
      return k->model;
    return nullptr;
  }
};
// The places of the records one column's walk keeps (in a vector, in the order met), found by a
// key: looked through in turn while they are few, as they mostly are, and by open addressing
// over their places once they are more. Made for each column anew, its room kept.
class RecordPlaces {
 public:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

  // The place among the first `count` records of the one `same` accepts, else kNone, when the
  // record is then added at `count` (added() tells so). `key_hash()` is the hash of the key
  // looked for, `hash_of(i)` that of record i's.
  template <class KeyHash, class Same, class HashOf>
  std::uint32_t find(std::size_t count, KeyHash key_hash, Same same, HashOf hash_of) {
    if (slots_.empty()) {
      if (count < kScanned) {
        for (std::size_t i = 0; i < count; ++i)
          if (same(i)) return static_cast<std::uint32_t>(i);
        return kNone;
      }
      index(count, hash_of);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = key_hash() & mask;
    for (; slots_[at] != kFree; at = (at + 1) & mask)
      if (same(slots_[at])) return slots_[at];
    free_ = at;
    return kNone;
  }
  // The record find() found none for is added: there are `count` now.
  template <class HashOf>
  void added(std::size_t count, HashOf hash_of) {
    if (slots_.empty()) return;
    slots_[free_] = static_cast<std::uint32_t>(count - 1);
    if (4 * count > 3 * slots_.size()) index(count, hash_of);
  }
  void clear() { slots_.clear(); }

  // A hash of a name told apart by another's length and last byte: the keys of one column's
  // records mostly differ by the first name, and where two do not, a probe tells them apart.
  static std::size_t hash(std::string_view name, std::string_view other) {
    const std::size_t of_other =
        other.empty() ? 0
                      : other.size() * 0x9E3779B97F4A7C15ULL +
                            static_cast<unsigned char>(other.back());
    return std::hash<std::string_view>{}(name) ^ of_other;
  }

 private:
  // Up to this many records, the ones met are looked through in turn.
  static constexpr std::size_t kScanned = 8;
  static constexpr std::uint32_t kFree = kNone;

  // The table of places, made afresh with room for twice the records.
  template <class HashOf>
  void index(std::size_t count, HashOf hash_of) {
    std::size_t capacity = 32;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, kFree);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = hash_of(i) & mask;
      while (slots_[at] != kFree) at = (at + 1) & mask;
      slots_[at] = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<std::uint32_t> slots_;
  // Where find() found the free slot for the record it did not find.
  std::size_t free_ = 0;
};

// The (model, column) pairs met on one output column's walk, each marked while the pair's own
// walk is still going on, so that meeting it again is a cycle. The model is a view of a name
// that outlives the walk (the text walked, or the memo's name of an upstream model); the column
// is copied, as some are read off traces that end before the walk does. One for all the columns
// of a model, started anew for each.
class VisitedPairs {
 public:
  // Forgets the pairs of the column before, and puts the column's own pair on its walk.
  void start(std::string_view model, const std::string& column) {
    pairs_.clear();
    places_.clear();
    visit(model, column);
  }
  // The pair's place, and whether it is met for the first time now: it is then on its walk.
  std::pair<std::uint32_t, bool> visit(std::string_view model, const std::string& column) {
    const std::uint32_t known = places_.find(
        pairs_.size(), [&] { return RecordPlaces::hash(column, model); },
        [&](std::size_t i) { return pairs_[i].column == column && pairs_[i].model == model; },
        [&](std::size_t i) { return RecordPlaces::hash(pairs_[i].column, pairs_[i].model); });
    if (known != RecordPlaces::kNone) return {known, false};
    pairs_.emplace_back(model, column, true);
    places_.added(pairs_.size(), [&](std::size_t i) {
      return RecordPlaces::hash(pairs_[i].column, pairs_[i].model);
    });
    return {static_cast<std::uint32_t>(pairs_.size() - 1), true};
  }
  bool on_walk(std::uint32_t pair) const { return pairs_[pair].on_walk; }
  void leave(std::uint32_t pair) { pairs_[pair].on_walk = false; }

 private:
  struct Pair {
    // Made in place: the column is copied once.
    Pair(std::string_view m, const std::string& c, bool walking)
        : model(m), column(c), on_walk(walking) {}
    std::string_view model;
    std::string column;
    bool on_walk = false;
  };
  std::vector<Pair> pairs_;
  RecordPlaces places_;
};

constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);

// The results of the walk ahead on the worker pool, one slot per job, each set once by its job
// and read by the jobs after it without a lock: a job reads another's only once it is done.
struct WalkAhead {
  // By views of the jobs' texts, which outlive the walk.
  ViewTable<std::size_t> job_of_key;
  std::vector<ModelColumnLineage> results;
  std::unique_ptr<std::atomic<bool>[]> done;
};

// A result is clean when nothing of this run's state shaped it: no cycle was cut short on a
// model still being computed, no lookup was ambiguous (such lookups warn, so they must be done
// again), and every upstream result it took was clean itself. A clean result is what computing
// the model afresh would give, so the command memo keeps it for later calls.
struct CrossModelContext {
  const manifest::Manifest& manifest;
  const std::optional<std::filesystem::path>& manifest_path;
  DialectType dialect;
  ColumnLineageCache& cache;
  CommandMemo& memo;
  // False when the requested text names a model other than the one it finds: a clean result
  // that reaches that model would then differ from this run's, which cuts the walk there.
  bool reuse;
  // The models this walk met: the model walked, by its text, and those upstream, by the memo's
  // names of them, all of which outlive the walk. Each with its result once that is finished;
  // one without is still being walked further up (a cycle where it is met again).
  struct Met {
    const ModelColumnLineage* lineage = nullptr;
    bool unclean = false;
  };
  std::map<std::string_view, Met> met;
  std::map<std::string_view, ModelColumnLineage> unclean;
  // A walk on the worker pool, ahead of the command's walk in order: it takes only the upstream
  // results the memo holds already, and gives up (its result unclean, so left to the command's
  // walk) where it would compute one of them, warn, or meet a cycle.
  bool on_worker = false;
  bool gave_up = false;
  // On a worker: the job of the upstream model whose result the walk gave up on for not being
  // there yet (a relation read without the dependency declared, which the job does not wait
  // for beforehand); kNoJob where it gave up for another reason.
  std::size_t waits_for = kNoJob;
  // On a worker: the cache entries left for the command's thread.
  std::vector<DeferredCacheEntry>* deferred = nullptr;
  // On a worker: the results of the jobs done so far.
  const WalkAhead* ahead = nullptr;
  // The name of the model whose walk this is, and whether the walk followed a source into that
  // model itself: only a walk that never did reads the same whatever text the model was asked by.
  std::string_view own_name;
  bool met_itself = false;
  // The names of every table this walk met, by the table as written; entries never move. The
  // last one asked for: a column's sources most often name one table after another.
  std::unordered_map<std::string, TableNames, TableTextHash, std::equal_to<>> tables;
  std::pair<const std::string, TableNames>* last_table = nullptr;
  // The upstream maps made so far (UpstreamMap::serial).
  std::uint64_t upstream_maps = 0;
};

TableNames& table_names(CrossModelContext& ctx, const std::string& table) {
  if (ctx.last_table && ctx.last_table->first == table)
    return ctx.last_table->second;
  auto known = ctx.tables.find(std::string_view(table));
  if (known == ctx.tables.end())
    known = ctx.tables.emplace(table, TableNames{relation_key(table, ctx.dialect), std::nullopt})
                .first;
  ctx.last_table = &*known;
  return known->second;
}

// memo.cross_model, which stays as it is while the walk runs on the worker pool, else the result
// of a job done on the pool.
const ModelColumnLineage* kept_result(const CrossModelContext& ctx, const std::string& model) {
  if (auto known = ctx.memo.cross_model.find(model); known != ctx.memo.cross_model.end())
    return &known->second;
  if (!ctx.ahead) return nullptr;
  const std::size_t* job = ctx.ahead->job_of_key.find(model);
  if (!job || !ctx.ahead->done[*job].load(std::memory_order_acquire)) return nullptr;
  return &ctx.ahead->results[*job];
}

const ModelColumnLineage* keep_result(const CrossModelContext& ctx, const std::string& model,
                                      ModelColumnLineage lineage) {
  return &ctx.memo.cross_model.insert_or_assign(model, std::move(lineage)).first->second;
}

// Where a walk on the worker pool meets what it leaves to the command's walk.
void give_up_on_worker(CrossModelContext& ctx, bool& clean) {
  clean = false;
  if (ctx.on_worker) ctx.gave_up = true;
}

struct InnerResult {
  ModelColumnLineage lineage;
  bool clean = true;
};

UpstreamMap upstream_model_table_map(CrossModelContext& ctx, std::string_view model,
                                     bool& clean) {
  CommandMemo& memo = ctx.memo;
  const manifest::Manifest& m = ctx.manifest;
  UpstreamMap out;
  out.serial = ++ctx.upstream_maps;
  ModelLookup lookup = ctx.on_worker ? memo.find_model_quietly(model) : memo.find_model(model);
  // A lookup that warns of an ambiguous name may find another model than the quiet one does.
  out.node = lookup.ambiguous ? memo.find_model_quietly(model).node : lookup.node;
  if (lookup.ambiguous) give_up_on_worker(ctx, clean);
  if (!lookup.node || ctx.gave_up) return out;
  for (const auto& id : lookup.node->depends_on.nodes) {
    const auto* n = m.nodes.find(id);
    if (!n || n->resource_type != "model") continue;
    const CommandMemo::ModelNames& names = memo.model_names(*n);
    const std::string* shown = &names.shown;
    for (const auto& relation : names.relations) out.exact[relation] = shown;
    for (const auto& key : memo.relation_keys(*n)) out.add_key(key, shown);
  }
  return out;
}

// One record per origin: each distinct (table, column) a column comes from is listed once, with
// the shortest model path that reaches it, the first in walk order among paths of equal length.
// Keeping one record per distinct path instead would multiply the records with every fork of
// the DAG (a chain of diamonds doubles them at each model); since every upstream result is
// already reduced this way, the walk's work grows with the origins, not with the paths.
//
// The origins are kept so as the walk meets them: a path is only written where it is the
// shortest met so far, so that the records of paths that lose are never made (in a wide project
// a third of the paths met reach an origin met already).
class ColumnOrigins {
 public:
  // The record of the origin where a path of `length` hops to it is to be written: a new one, or
  // the one met before over a longer path (its path cleared); null when the path met before is
  // as short. The record names the table and column; the caller writes the path.
  ColumnSource* place(const std::string& table, const std::string& column, std::size_t length) {
    const std::uint32_t known = places_.find(
        records_.size(), [&] { return RecordPlaces::hash(column, table); },
        [&](std::size_t i) { return records_[i].column == column && records_[i].table == table; },
        [&](std::size_t i) { return hash_of(i); });
    if (known != RecordPlaces::kNone) {
      ColumnSource& met = records_[known];
      if (met.model_path.size() <= length) return nullptr;
      met.model_path.clear();
      return &met;
    }
    ColumnSource& made = records_.emplace_back();
    made.table = table;
    made.column = column;
    places_.added(records_.size(), [&](std::size_t i) { return hash_of(i); });
    return &made;
  }

  bool empty() const { return records_.empty(); }
  // What a walk that gave up left, forgotten.
  void forget() {
    records_.clear();
    places_.clear();
  }

  // The records in the order of (table, column), each moved once into `sorted` in the place of
  // what it held, in its room where that is enough; the collector is left empty, its room kept
  // for the next column's walk.
  void take_sorted(std::vector<ColumnSource>& sorted) {
    auto compare = [](const ColumnSource& a, const ColumnSource& b) {
      const int c = a.table.compare(b.table);
      return c != 0 ? c : a.column.compare(b.column);
    };
    sorted.clear();
    sorted.reserve(records_.size());
    // Most columns come from one origin, or from a few already in order.
    bool in_order = true;
    for (std::size_t i = 1; i < records_.size() && in_order; ++i)
      in_order = compare(records_[i - 1], records_[i]) < 0;
    if (in_order) {
      for (ColumnSource& record : records_) sorted.push_back(std::move(record));
    } else {
      order_.resize(records_.size());
      for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
      std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare(records_[a], records_[b]) < 0;
      });
      for (std::uint32_t i : order_) sorted.push_back(std::move(records_[i]));
    }
    records_.clear();
    places_.clear();
  }

 private:
  std::size_t hash_of(std::size_t i) const {
    return RecordPlaces::hash(records_[i].column, records_[i].table);
  }

  std::vector<ColumnSource> records_;
  RecordPlaces places_;
  // The places of the records in their order, when they were met out of it.
  std::vector<std::uint32_t> order_;
};

InnerResult compute_cross_model_inner(const std::string& model, CrossModelContext& ctx);

// The finished lineage of upstream model `m`, computed now when this run has none yet; null when
// `m` is still being computed further up the walk (a cycle).
const ModelColumnLineage* finished_lineage(const std::string& m, CrossModelContext& ctx,
                                           bool& clean) {
  const auto [at, first_met] = ctx.met.try_emplace(m);
  // The entry stays where it is while the walk below adds more.
  CrossModelContext::Met& met = at->second;
  if (!first_met) {
    if (!met.lineage) give_up_on_worker(ctx, clean);
    else if (met.unclean) clean = false;
    return met.lineage;
  }
  if (ctx.reuse)
    if (const ModelColumnLineage* known = kept_result(ctx, m)) return met.lineage = known;
  if (ctx.on_worker) {
    if (const std::size_t* job = ctx.ahead->job_of_key.find(m); job && !ctx.gave_up)
      ctx.waits_for = *job;
    give_up_on_worker(ctx, clean);
    return nullptr;
  }
  InnerResult r = compute_cross_model_inner(m, ctx);
  if (r.clean) return met.lineage = keep_result(ctx, m, std::move(r.lineage));
  clean = false;
  met.unclean = true;
  return met.lineage = &ctx.unclean.insert_or_assign(m, std::move(r.lineage)).first->second;
}

// The table of a value a model makes itself.
const std::string kNoTable;

// A column followed into an upstream model that has no lineage for it: a model is never the
// final source of a column.
constexpr std::string_view kUpstreamHasNoLineage =
    "column '{}': upstream model '{}' has no lineage for column '{}'";

// The start of a model's record for one of its columns (kColumnFailed, kUpstreamHasNoLineage).
constexpr std::string_view kColumnRecordPrefix = "column '{}': ";

// Whether a column of a model's result has a record of its own beside its answer: some of its
// sources could not be followed, so what it answers is not the whole.
bool answered_in_part(const ModelColumnLineage& lineage, const std::string& column) {
  if (lineage.errors.empty()) return false;
  const std::string prefix = fmt::format(kColumnRecordPrefix, column);
  return std::any_of(lineage.errors.begin(), lineage.errors.end(),
                     [&](const ColumnLineageError& e) {
                       return e.kind == ColumnLineageErrorKind::ColumnNotFound &&
                              std::string_view(e.what).substr(0, prefix.size()) == prefix;
                     });
}

// Where the walk of one output column stands: the column, and the errors it met.
struct FollowedColumn {
  const std::string& column;
  std::vector<ColumnLineageError>& errors;
  bool failed = false;
  // The model read its own relation (an incremental model reads what it wrote before): that is
  // no origin of the column.
  bool read_itself = false;
};

// Whether a source names the model's relation by a qualified name, as the dialect resolves
// names: a bare name may as well be a source's.
bool names_the_models_relation(const std::string& key, const manifest::ManifestNode* node,
                               const CommandMemo& memo) {
  if (!node || key.find('.') == std::string::npos) return false;
  const std::vector<std::string>& keys = memo.relation_keys(*node);
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An upstream model's own errors stay its own: the columns followed through it either reach
// further or end in an error of the column being traced, which names that model and column.
// `names` are the names of the source's table (table_names).
void follow_source_upstream(const ColumnSource& s, TableNames& names,
                            const UpstreamMap& upstream, VisitedPairs& visited,
                            ColumnOrigins& out, CrossModelContext& ctx,
                            const std::vector<LineageHop>& path, FollowedColumn& followed_column,
                            bool& clean) {
  auto record = [&] {
    if (ColumnSource* at = out.place(s.table, s.column, path.size())) at->model_path = path;
  };
  if (names.found_in != upstream.serial) {
    names.found_in = upstream.serial;
    names.found = upstream.find(s.table, names);
    // A model's relation read without the dependency declared is that model all the same.
    if (!names.found)
      if (const manifest::ManifestNode* read = ctx.memo.model_of_relation_key(names.key))
        names.found = &ctx.memo.model_names(*read).shown;
  }
  const std::string* found = names.found;
  if (!found) return record();
  const std::string& m = *found;
  if (m == ctx.own_name) ctx.met_itself = true;
  auto no_lineage = [&] {
    followed_column.failed = true;
    append_unique_error(followed_column.errors,
                        {ColumnLineageErrorKind::ColumnNotFound,
                         fmt::format(kUpstreamHasNoLineage, followed_column.column, m, s.column),
                         std::nullopt, std::nullopt});
  };
  // Met again on this column's walk: a cycle while its own walk goes on, else its origins are
  // those followed already.
  const auto [pair, first_visit] = visited.visit(m, s.column);
  if (!first_visit) {
    if (visited.on_walk(pair)) no_lineage();
    return;
  }
  struct Leave {
    VisitedPairs& visited;
    std::uint32_t pair;
    ~Leave() { visited.leave(pair); }
  } leave{visited, pair};
  // Results live in maps, so the reference stays valid while the walk below adds more. None
  // while the upstream model is still being computed further up this walk (a cycle of models).
  const ModelColumnLineage* done = finished_lineage(m, ctx, clean);
  if (ctx.gave_up) return;
  if (done) {
    const ModelColumnLineage& upstream_lineage = *done;
    // The column as the upstream model spells it: exactly, else as the dialect folds names.
    auto c = std::find_if(upstream_lineage.columns.begin(), upstream_lineage.columns.end(),
                          [&](const ColumnLineageEntry& e) { return e.column == s.column; });
    if (c == upstream_lineage.columns.end())
      c = std::find_if(upstream_lineage.columns.begin(), upstream_lineage.columns.end(),
                       [&](const ColumnLineageEntry& e) {
                         return same_column_name(e.column, s.column, ctx.dialect);
                       });
    if (c != upstream_lineage.columns.end()) {
      // A value the upstream model makes itself comes from no table, as a literal of the
      // model's own SQL does.
      if (c->sources.empty()) {
        if (ColumnSource* made = out.place(kNoTable, c->column, path.size() + 1)) {
          made->model_path.reserve(path.size() + 1);
          for (const LineageHop& hop : path) made->model_path.push_back(hop);
          made->model_path.push_back({m, c->column, c->transformation});
        }
      }
      for (const auto& t : c->sources) {
        // The path made to its length at once: grown hop by hop, it is moved each time.
        const std::size_t length = path.size() + 1 + t.model_path.size();
        ColumnSource* followed = out.place(t.table, t.column, length);
        if (!followed) continue;
        std::vector<LineageHop>& hops = followed->model_path;
        hops.reserve(length);
        for (const LineageHop& hop : path) hops.push_back(hop);
        hops.push_back({m, c->column, c->transformation});
        for (const LineageHop& hop : t.model_path) hops.push_back(hop);
      }
      // An upstream column answered only in part leaves this one incomplete too: what it has is
      // kept, and the column is reported beside it.
      if (answered_in_part(upstream_lineage, c->column)) no_lineage();
      return;
    }
  }
  // The upstream model's own run did not list or could not trace the column: it is often in
  // its SQL all the same, behind a star or past a fault of another column. A model still being
  // computed is read the same way, through its own SQL: a path that comes back to a column
  // already on this walk is a true loop, which the visited pairs end, and every finite path is
  // answered in full.
  bool ambiguous = false;
  const UpstreamTrace& traced = trace_upstream_column(ctx.memo, ctx.manifest, m, s.column,
                                                     ctx.dialect, ambiguous, ctx.on_worker);
  if (ambiguous) give_up_on_worker(ctx, clean);
  if (ctx.gave_up) return;
  if (!traced || traced->first.empty()) return no_lineage();
  // The upstream model's own relation, read where it adds to what it wrote before, is that
  // model again: the column comes from its other sources.
  const manifest::ManifestNode* upstream_node = ctx.memo.find_model_quietly(m).node;
  std::vector<std::pair<const ColumnSource*, TableNames*>> origins;
  for (const auto& t : traced->first)
    if (TableNames& k = table_names(ctx, t.table);
        !names_the_models_relation(k.key, upstream_node, ctx.memo))
      origins.emplace_back(&t, &k);
  if (origins.empty()) return no_lineage();
  std::vector<LineageHop> next = path;
  next.push_back({m, s.column, traced->second});
  UpstreamMap further = upstream_model_table_map(ctx, m, clean);
  for (const auto& [t, k] : origins) {
    if (ctx.gave_up) return;
    follow_source_upstream(*t, *k, further, visited, out, ctx, next, followed_column, clean);
  }
}

InnerResult compute_cross_model_inner(const std::string& model, CrossModelContext& ctx) {
  InnerResult r;
  bool ambiguous = false;
  // On a worker the model's own lineage is read where the cache's entry keeps it, and only what
  // the answer changes is made anew.
  const ModelColumnLineage* own = nullptr;
  r.lineage = single_model_lineage(ctx.memo, ctx.manifest, model, ctx.dialect, ctx.manifest_path,
                                   ctx.cache, ambiguous, ctx.deferred,
                                   ctx.deferred ? &own : nullptr);
  if (ambiguous) give_up_on_worker(ctx, r.clean);
  if (ctx.gave_up) return r;
  ModelColumnLineage& base = r.lineage;
  if (own) {
    base.model = own->model;
    base.traced_columns = own->traced_columns;
    base.total_columns = own->total_columns;
    base.errors = own->errors;
  }
  const std::vector<ColumnLineageEntry>& columns = own ? own->columns : base.columns;
  UpstreamMap upstream = upstream_model_table_map(ctx, model, r.clean);
  const manifest::ManifestNode* itself = upstream.node;
  // The columns answered, with their origins. Where the model's own lineage is this walk's (not
  // the cache entry's), its entries take them in place: each in the place of the next column
  // kept, its origins in the list of that column's sources, which its walk is done with. Most
  // lists of origins fit in the room of the sources they were followed from, so a whole
  // project's walk makes none; the list of columns is cut to those kept.
  std::vector<ColumnLineageEntry> kept;
  if (own) kept.reserve(columns.size());
  std::size_t kept_in_place = 0;
  // One of each for all the columns: what they hold is taken out or forgotten after each. On a
  // worker, those of the thread's walks before are taken up again, with their room, unless a
  // walk of the thread has them now (one that waits for the pool may run another meanwhile).
  struct Collectors {
    ColumnOrigins out;
    VisitedPairs visited;
    bool taken = false;
  };
  thread_local Collectors of_thread;
  Collectors own_collectors;
  Collectors& collectors = ctx.on_worker && !of_thread.taken ? of_thread : own_collectors;
  collectors.taken = true;
  collectors.out.forget();
  struct Give {
    Collectors& collectors;
    ~Give() { collectors.taken = false; }
  } give{collectors};
  ColumnOrigins& out = collectors.out;
  VisitedPairs& visited = collectors.visited;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnLineageEntry& entry = columns[c];
    visited.start(model, entry.column);
    FollowedColumn followed{entry.column, base.errors};
    for (const auto& s : entry.sources) {
      if (ctx.gave_up) return r;
      TableNames& names = table_names(ctx, s.table);
      if (names_the_models_relation(names.key, itself, ctx.memo)) {
        followed.read_itself = true;
        continue;
      }
      follow_source_upstream(s, names, upstream, visited, out, ctx, {}, followed, r.clean);
    }
    if (out.empty() && followed.read_itself && !followed.failed) {
      followed.failed = true;
      append_unique_error(base.errors,
                          {ColumnLineageErrorKind::ColumnNotFound,
                           fmt::format(kUpstreamHasNoLineage, entry.column, model, entry.column),
                           std::nullopt, std::nullopt});
    }
    // A column none of whose sources could be followed has its errors and no answer.
    if (followed.failed && out.empty()) continue;
    if (own) {
      kept.push_back({entry.column, entry.transformation, {}});
      out.take_sorted(kept.back().sources);
      continue;
    }
    ColumnLineageEntry& at = base.columns[kept_in_place++];
    if (&at != &entry) {
      at.column = std::move(base.columns[c].column);
      at.transformation = entry.transformation;
    }
    out.take_sorted(at.sources);
  }
  if (own) {
    base.columns = std::move(kept);
  } else {
    base.columns.erase(base.columns.begin() + static_cast<std::ptrdiff_t>(kept_in_place),
                       base.columns.end());
    // The list was grown column by column: room beyond the columns would be held as long as
    // the answer is.
    base.columns.shrink_to_fit();
  }
  base.traced_columns = base.columns.size();
  return r;
}

// The answer for one requested model: the command memo's, or this call's own when no memo
// may keep it.
struct Answer {
  ModelColumnLineage* kept = nullptr;
  ModelColumnLineage own;
  // The memo's key of `kept`: the text asked, or another text that answers for it.
  const std::string* kept_key = nullptr;
};

// Whether the memo may answer for the text: a text that names a model other than the one it
// finds must not take what was kept for that model's name.
bool may_reuse(const CommandMemo& memo, const std::string& model) {
  ModelLookup requested = memo.find_model_quietly(model);
  return !memo.is_model_name(model) || (requested.node && !requested.ambiguous &&
                                        memo.model_names(*requested.node).shown == model);
}

// The answer the memo keeps for the text, if any. Only reads the memo.
std::optional<Answer> kept_answer(CommandMemo& memo, const std::string& model) {
  if (!may_reuse(memo, model)) return std::nullopt;
  auto known = memo.kept_cross_model(model);
  if (!known) return std::nullopt;
  return Answer{known->first, {}, known->second};
}

Answer cross_model_answer(const manifest::Manifest& manifest, std::string_view model_name,
                          DialectType dialect,
                          const std::optional<std::filesystem::path>& manifest_path,
                          ColumnLineageCache& cache) {
  CommandMemo& memo = cache.command_memo(manifest, dialect);
  std::string model(model_name);
  const bool reuse = may_reuse(memo, model);
  if (reuse)
    if (auto known = memo.kept_cross_model(model)) return {known->first, {}, known->second};
  CrossModelContext ctx{manifest, manifest_path, dialect, cache, memo, reuse};
  ctx.met.try_emplace(model);
  InnerResult r = compute_cross_model_inner(model, ctx);
  if (r.clean) {
    auto kept = memo.cross_model.insert_or_assign(model, std::move(r.lineage)).first;
    return {&kept->second, {}, &kept->first};
  }
  return {nullptr, std::move(r.lineage)};
}

// What the walk ahead is to do: the texts and models of its jobs, each job's readers and the
// count of what each waits for: the jobs it reads, and its text's own lineage. Worked out on the
// worker pool beside the single-model work: it only reads the memo's tables of names and of
// dependencies, which nothing changes then.
struct WalkPlan {
  // Views of the asked texts, which outlive the plan.
  std::vector<const std::string*> keys;
  std::vector<const manifest::ManifestNode*> nodes;
  // By place in the asked models, the job of the text; kNoJob where it has none.
  std::vector<std::size_t> job_of_asked;
  // Job j's readers are readers[reader_start[j]] to readers[reader_start[j + 1]].
  std::vector<std::uint32_t> reader_start;
  std::vector<std::uint32_t> readers;
  std::vector<std::atomic<std::size_t>> pending;
  // A model asked for by its unique id is most often reached by its name as well, upstream of
  // another: its walk by name answers for both, where it never came back to the model itself
  // (then the two walks read the same). A cache that keeps entries keeps them by the text asked.
  std::vector<std::size_t> same_walk;
  // Whether the memo kept no cross-model result when the plan was made: the walk's are then the
  // only ones the walk in order could find.
  bool memo_kept_none = false;
  WalkAhead ahead;
};

WalkPlan plan_walk_ahead(const AskedModels& asked, CommandMemo& memo, bool cache_keeps_entries) {
  WalkPlan plan;
  std::vector<const std::string*>& keys = plan.keys;
  std::vector<const manifest::ManifestNode*>& nodes = plan.nodes;
  const bool kept_any = !memo.cross_model.empty() || !memo.cross_model_same_as.empty();
  plan.memo_kept_none = !kept_any;
  plan.job_of_asked.assign(asked.asked.size(), kNoJob);
  for (std::size_t i = 0; i < asked.asked.size(); ++i) {
    const auto& [text, node, walked_ahead] = asked.asked[i];
    if (!walked_ahead || (kept_any && memo.kept_cross_model(*text))) continue;
    plan.job_of_asked[i] = keys.size();
    keys.push_back(text);
    nodes.push_back(node);
  }
  const std::size_t jobs = keys.size();
  // Each job waits for the jobs of the models its model lists in depends_on; those on a cycle
  // never start, and are left to the walk in order. By the model's place: the job of its name.
  std::vector<std::size_t> job_of_model(memo.node_count(), kNoJob);
  std::vector<std::size_t> place(jobs);
  for (std::size_t j = 0; j < jobs; ++j) {
    place[j] = *memo.place_of(nodes[j]);
    if (const std::string& shown = memo.model_names(*nodes[j]).shown;
        keys[j] == &shown || shown == *keys[j])
      job_of_model[place[j]] = j;
  }
  plan.pending = std::vector<std::atomic<std::size_t>>(jobs);
  plan.same_walk.assign(jobs, kNoJob);
  if (!cache_keeps_entries)
    for (std::size_t j = 0; j < jobs; ++j)
      if (const std::size_t named = job_of_model[place[j]]; named != kNoJob && named != j)
        plan.same_walk[j] = named;
  // Calls `read` with each job that job j waits for, as often as it waits for it.
  auto each_read = [&](std::size_t j, auto&& read) {
    for (const manifest::ManifestNode* up : memo.upstream_of(place[j]))
      if (const std::size_t d = job_of_model[*memo.place_of(up)]; d != kNoJob && d != j) read(d);
    if (plan.same_walk[j] != kNoJob) read(plan.same_walk[j]);
  };
  plan.reader_start.assign(jobs + 1, 0);
  for (std::size_t j = 0; j < jobs; ++j) {
    std::size_t count = 0;
    each_read(j, [&](std::size_t d) {
      ++plan.reader_start[d + 1];
      ++count;
    });
    // And the text's own lineage: its job starts once it is precomputed, or known to be left.
    plan.pending[j].store(count + 1, std::memory_order_relaxed);
  }
  for (std::size_t j = 0; j < jobs; ++j) plan.reader_start[j + 1] += plan.reader_start[j];
  plan.readers.resize(plan.reader_start[jobs]);
  std::vector<std::uint32_t> filled(plan.reader_start.begin(), plan.reader_start.end() - 1);
  for (std::size_t j = 0; j < jobs; ++j)
    each_read(j, [&](std::size_t d) { plan.readers[filled[d]++] = static_cast<std::uint32_t>(j); });
  WalkAhead& ahead = plan.ahead;
  ahead.results.resize(jobs);
  ahead.done = std::make_unique<std::atomic<bool>[]>(jobs);
  ahead.job_of_key.reserve(jobs);
  for (std::size_t j = 0; j < jobs; ++j) ahead.job_of_key[*keys[j]] = j;
  return plan;
}

// The cross-model results of the models a whole project's walk asks for (each requested text that
// the memo may keep, and each upstream model's name), worked out on the worker pool, each once the
// models it depends on have theirs and its own lineage is worked out, beside the single-model
// work that precomputes the rest, ahead of the walk in order that answers the command: that walk
// then finds them in the memo. Only clean results are kept, the ones the walk in order would
// compute itself; the rest is left to it.
//
// While the jobs run, what they share is either not changed (the memo's tables of names and
// cross-model results, the cache, the precomputed entries' places) or owned: a job alone writes
// its slots, and reads another job's only after that job counted down its readers; it takes its
// own precomputed entry only after the single-model work said it is done with it.
class WalkAheadRun {
 public:
  WalkAheadRun(const manifest::Manifest& manifest, const AskedModels& asked, DialectType dialect,
               const std::optional<std::filesystem::path>& manifest_path,
               ColumnLineageCache& cache)
      : manifest_(manifest),
        asked_(asked),
        dialect_(dialect),
        manifest_path_(manifest_path),
        cache_(cache),
        memo_(cache.command_memo(manifest, dialect)) {}

  // The plan, made on the worker pool beside the single-model work; `precomputing`, the texts
  // whose own lineage that work makes (by their places in the asked models), on the command's
  // thread before it starts. The jobs start once both are known: those whose text is not among
  // `precomputing` wait for nothing of it.
  void plan(std::function<WalkPlan()> make) {
    planning_.run([this, make = std::move(make)] {
      WalkPlan made = make();
      std::lock_guard<std::mutex> lock(release_mutex_);
      plan_ = std::move(made);
      planned_ = true;
      release_if_known();
    });
  }
  void start(const std::vector<std::uint32_t>& precomputing) {
    // The jobs only read the cache and the hashes it remembers: those they need are worked out
    // now, while nothing else changes either.
    if (cache_.keeps_entries()) {
      planning_.wait();
      remember_manifest_columns_hashes(manifest_, plan_.nodes, cache_, memo_);
    }
    std::lock_guard<std::mutex> lock(release_mutex_);
    waiting_.assign(asked_.asked.size(), 0);
    for (std::uint32_t i : precomputing) waiting_[i] = 1;
    started_ = true;
    release_if_known();
  }

  // The text's own lineage is precomputed: its job may start once the jobs it reads are done.
  void precomputed(std::size_t asked) {
    if (!released_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(release_mutex_);
      if (!released_.load(std::memory_order_relaxed)) return ready_early_.push_back(asked);
    }
    count_down_asked(asked);
  }

  // Waits for every job that could start, and hands what they made to the memo and the cache.
  // When the memo kept nothing before and the walk answered every one of `models` (each text's
  // own job, or the job that answers for it), the answers are taken from the walk into
  // `answers`, in their order, and the memo is left as the walk in order would leave it once it
  // took them out (compute_project_column_lineage_column_by_column): it keeps only the results
  // that answer no requested text, and the texts answered for by another's result that are not
  // the last to ask for that result. Returns whether it did so.
  bool finish(const std::vector<std::string>& models, std::vector<ModelColumnLineage>& answers) {
    if (!started_) start({});
    planning_.wait();
    jobs_.wait();
    const std::vector<const std::string*>& keys = plan_.keys;
    WalkAhead& ahead = plan_.ahead;
    const std::size_t jobs = keys.size();
    // The job whose result answers each requested text.
    std::vector<std::size_t> answer_of(models.size(), kNoJob);
    bool all_answered = plan_.memo_kept_none;
    for (std::size_t i = 0; i < models.size() && all_answered; ++i) {
      const std::uint32_t asked = asked_.of_requested[i];
      const std::size_t j = asked == AskedModels::kNotAsked ? kNoJob : plan_.job_of_asked[asked];
      if (j != kNoJob)
        answer_of[i] = ahead.done[j].load(std::memory_order_relaxed) ? j : answered_by_[j];
      all_answered = answer_of[i] != kNoJob;
    }
    // By job: the last requested text its result answers, which takes it; and whether the last
    // text to take the result it answers for is its own.
    constexpr std::size_t kNoText = static_cast<std::size_t>(-1);
    std::vector<std::size_t> last_use;
    std::vector<char> taken_by_own_text;
    if (all_answered) {
      last_use.assign(jobs, kNoText);
      for (std::size_t i = 0; i < models.size(); ++i) last_use[answer_of[i]] = i;
      taken_by_own_text.assign(jobs, 0);
      for (std::size_t i = 0; i < models.size(); ++i)
        if (last_use[answer_of[i]] == i)
          taken_by_own_text[plan_.job_of_asked[asked_.of_requested[i]]] = 1;
    }
    // Each table is handed its part by a task of its own: none of them reads another's.
    tbb::parallel_invoke(
        [&] {
          for (std::size_t j = 0; j < jobs; ++j)
            if (answered_by_[j] != kNoJob && !(all_answered && taken_by_own_text[j]))
              memo_.cross_model_same_as.emplace(*keys[j], *keys[answered_by_[j]]);
        },
        [&] {
          if (!all_answered) memo_.cross_model.reserve(memo_.cross_model.size() + jobs);
          for (std::size_t j = 0; j < jobs; ++j)
            if (ahead.done[j].load(std::memory_order_relaxed) &&
                !(all_answered && last_use[j] != kNoText))
              memo_.cross_model.emplace(*keys[j], std::move(ahead.results[j]));
        },
        [&] {
          if (!all_answered) return;
          // Copied to every text but the last that takes a result, which then takes it whole.
          answers.resize(models.size());
          tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
            if (last_use[answer_of[i]] != i) answers[i] = ahead.results[answer_of[i]];
          });
          tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
            if (last_use[answer_of[i]] == i) answers[i] = std::move(ahead.results[answer_of[i]]);
          });
        },
        [&] {
          // Where the walk answered every text, the walk in order asks the memo nothing.
          if (all_answered) memo_.drop_taken_precomputed_later();
          else memo_.drop_taken_precomputed();
        },
        [&] {
          for (auto& job : deferred_)
            for (DeferredCacheEntry& e : job)
              cache_.insert_by_code_hash(std::move(e.model_key), e.compiled_code_hash, dialect_,
                                         e.manifest_columns_hash, manifest_path_,
                                         std::move(e.lineage));
        });
    return all_answered;
  }

  // Lets go of what the jobs were planned and run by, once finish() handed their results over:
  // a whole project's plan is tens of thousands of blocks, which nothing after needs to wait for
  // (left for the end of a one-shot process to reclaim).
  void release() {
    release_at_exit(std::move(plan_));
    release_at_exit(std::move(deferred_));
    release_at_exit(std::move(waiting_));
  }

 private:
  // Under release_mutex_, once the plan and the single-model work's texts are both known: from
  // then on each text said to be precomputed counts its job down at once.
  void release_if_known() {
    if (!planned_ || !started_) return;
    const std::size_t jobs = plan_.keys.size();
    deferred_.resize(jobs);
    met_itself_ = std::make_unique<bool[]>(jobs);
    walk_state_ = std::make_unique<std::atomic<std::uint8_t>[]>(jobs);
    answered_by_.assign(jobs, kNoJob);
    released_.store(true, std::memory_order_release);
    for (std::size_t i = 0; i < asked_.asked.size(); ++i)
      if (plan_.job_of_asked[i] != kNoJob && !waiting_[i]) count_down(plan_.job_of_asked[i]);
    for (std::size_t i : ready_early_) count_down_asked(i);
    ready_early_.clear();
  }

  // A text with no job of its own (not walked ahead) counts nothing down.
  void count_down_asked(std::size_t asked) {
    if (const std::size_t j = plan_.job_of_asked[asked]; j != kNoJob) count_down(j);
  }

  void count_down(std::size_t j) {
    if (--plan_.pending[j] == 0) jobs_.run([this, j] { walk(j); });
  }

  void walk(std::size_t j) {
    const std::string& key = *plan_.keys[j];
    const std::vector<const manifest::ManifestNode*>& nodes = plan_.nodes;
    WalkAhead& ahead = plan_.ahead;
    if (std::size_t named = plan_.same_walk[j]; named != kNoJob &&
        ahead.done[named].load(std::memory_order_acquire) && !met_itself_[named]) {
      answered_by_[j] = named;
      // The model's own lineage kept for this text is not asked for.
      if (auto own = memo_.precomputed.find(key);
          own != memo_.precomputed.end() && own->second.node == nodes[j]) {
        own->second.node = nullptr;
        own->second.lineage = {};
      }
    } else {
      // Walked again after waiting: only the entries of this walk are left for the cache.
      if (cache_.keeps_entries()) deferred_[j].clear();
      CrossModelContext ctx{manifest_, manifest_path_, dialect_, cache_, memo_, true};
      ctx.met.try_emplace(key);
      ctx.on_worker = true;
      ctx.own_name =
          memo_.model_names(*nodes[j]).shown == key ? std::string_view(key) : std::string_view();
      ctx.deferred = &deferred_[j];
      ctx.ahead = &ahead;
      InnerResult r = compute_cross_model_inner(key, ctx);
      met_itself_[j] = ctx.met_itself;
      if (r.clean && !ctx.gave_up) {
        ahead.results[j] = std::move(r.lineage);
        ahead.done[j].store(true, std::memory_order_release);
      } else if (ctx.waits_for != kNoJob && ctx.waits_for != j && wait_for(ctx.waits_for, j)) {
        return;
      }
    }
    walked(j);
  }

  // Job j gave up on the result of job d, which was not there yet: it is walked again once d is
  // walked, if d then has a result. Whether it waits so (or is walked again at once); false when
  // d was walked already and left its model to the walk in order, as j then is too.
  bool wait_for(std::size_t d, std::size_t j) {
    std::lock_guard<std::mutex> lock(late_mutex_);
    late_.push_back({d, j});
    if (!(walk_state_[d].fetch_or(kHasLateReaders) & kWalked)) return true;
    // d was walked meanwhile, and found no reader of its after it.
    late_.pop_back();
    if (!plan_.ahead.done[d].load(std::memory_order_acquire)) return false;
    jobs_.run([this, j] { walk(j); });
    return true;
  }

  // Job j is walked for good, with a result or without: the jobs that read it, and those that
  // waited for it, go on.
  void walked(std::size_t j) {
    if (walk_state_[j].fetch_or(kWalked) & kHasLateReaders) {
      std::vector<std::size_t> waiting;
      {
        std::lock_guard<std::mutex> lock(late_mutex_);
        std::erase_if(late_, [&](const std::pair<std::size_t, std::size_t>& late) {
          if (late.first != j) return false;
          waiting.push_back(late.second);
          return true;
        });
      }
      const bool done = plan_.ahead.done[j].load(std::memory_order_relaxed);
      for (std::size_t w : waiting) {
        if (done) jobs_.run([this, w] { walk(w); });
        else jobs_.run([this, w] { walked(w); });
      }
    }
    for (std::uint32_t r = plan_.reader_start[j]; r < plan_.reader_start[j + 1]; ++r)
      count_down(plan_.readers[r]);
  }

  const manifest::Manifest& manifest_;
  const AskedModels& asked_;
  DialectType dialect_;
  const std::optional<std::filesystem::path>& manifest_path_;
  ColumnLineageCache& cache_;
  CommandMemo& memo_;
  WalkPlan plan_;
  std::vector<std::vector<DeferredCacheEntry>> deferred_;
  std::unique_ptr<bool[]> met_itself_;
  // By job: whether it was walked for good, and whether some job waits for it in late_.
  static constexpr std::uint8_t kWalked = 1;
  static constexpr std::uint8_t kHasLateReaders = 2;
  std::unique_ptr<std::atomic<std::uint8_t>[]> walk_state_;
  // The jobs (second) that wait for another (first) to be walked; few, if any.
  std::mutex late_mutex_;
  std::vector<std::pair<std::size_t, std::size_t>> late_;
  std::vector<std::size_t> answered_by_;
  std::mutex release_mutex_;
  bool planned_ = false;
  bool started_ = false;
  std::atomic<bool> released_{false};
  // By place in the asked models: whether the single-model work makes the text's own lineage.
  std::vector<char> waiting_;
  std::vector<std::size_t> ready_early_;
  // Contexts of their own: a group's default context binds to the task that first spawns in it,
  // here often a task of the single-model work's loop, whose context ends before the group does.
  tbb::task_group_context planning_context_{tbb::task_group_context::isolated};
  tbb::task_group_context jobs_context_{tbb::task_group_context::isolated};
  tbb::task_group planning_{planning_context_};
  tbb::task_group jobs_{jobs_context_};
};

}  // namespace

ModelColumnLineage compute_cross_model_column_lineage_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, DialectType dialect,
    const std::optional<std::filesystem::path>& manifest_path, ColumnLineageCache& cache) {
  Answer a = cross_model_answer(manifest, model_name, dialect, manifest_path, cache);
  return a.kept ? *a.kept : std::move(a.own);
}

std::vector<ModelColumnLineage> compute_project_column_lineage(
    const manifest::Manifest& manifest, const std::vector<std::string>& models,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache, std::optional<std::uint64_t> manifest_file_fingerprint) {
  auto held_stat = cache.hold_manifest_stat(manifest_path);
  std::optional<std::uint64_t> fingerprint;
  if (cache.keeps_project_answers()) {
    fingerprint = manifest_file_fingerprint ? *manifest_file_fingerprint
                                            : manifest_fingerprint(manifest);
    if (auto known = cache.take_project_answers(models, dialect, *fingerprint))
      return std::move(*known);
  }
  CommandMemo& memo = cache.command_memo(manifest, dialect);
  // One walk of the dependencies finds what both the single-model work and the walk ahead ask.
  const AskedModels asked = memo.asked_models(models);
  // The walk ahead is planned beside the single-model work, and each of its jobs runs among
  // that work once what it reads is there.
  WalkAheadRun walk(manifest, asked, dialect, manifest_path, cache);
  const bool keeps_entries = cache.keeps_entries();
  walk.plan([&] { return plan_walk_ahead(asked, memo, keeps_entries); });
  PrecomputeWatch watch;
  watch.planned = [&](const std::vector<std::uint32_t>& precomputing) {
    walk.start(precomputing);
  };
  watch.ready = [&](std::size_t asked_text) { walk.precomputed(asked_text); };
  precompute_column_lineage(manifest, asked, dialect, manifest_path, cache, watch);
  std::vector<bool> clean;
  std::vector<ModelColumnLineage> out;
  if (walk.finish(models, out)) {
    // Every answer is the walk's, a clean one.
    clean.assign(models.size(), true);
    walk.release();
  } else {
    // The answers are put in order while the walk's plan is freed: the order reads only the memo.
    tbb::parallel_invoke([&] { walk.release(); },
                         [&] {
                           out = compute_project_column_lineage_column_by_column(
                               manifest, models, dialect, manifest_path, cache,
                               fingerprint ? &clean : nullptr);
                         });
  }
  if (fingerprint) cache.keep_project_answers(models, out, clean, dialect, *fingerprint);
  return out;
}

std::vector<ModelColumnLineage> compute_project_column_lineage_column_by_column(
    const manifest::Manifest& manifest, const std::vector<std::string>& models,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache, std::vector<bool>* clean) {
  // The walk goes model by model, each reusing what the ones before it kept; the answers the
  // memo keeps are taken out afterwards, side by side on the worker pool (the memo's entries
  // never move, and an entry assigned again gets the same answer): each is moved to the last
  // place that asks for it, copied to any before, and the memo forgets it, so that the answers of
  // a whole project are not held twice. A later call works such a model out again.
  // The answers the memo holds already are looked up side by side first: looking one up changes
  // nothing, and an entry, once kept, stays for the rest of the walk with the same answer.
  CommandMemo& memo = cache.command_memo(manifest, dialect);
  std::vector<Answer> answers(models.size());
  std::unique_ptr<bool[]> found = std::make_unique<bool[]>(models.size());
  tbb::parallel_for(std::size_t{0}, models.size(), [&](std::size_t i) {
    if (auto kept = kept_answer(memo, models[i])) {
      answers[i] = std::move(*kept);
      found[i] = true;
    }
  });
  for (std::size_t i = 0; i < models.size(); ++i)
    if (!found[i])
      answers[i] = cross_model_answer(manifest, models[i], dialect, manifest_path, cache);
  std::map<const ModelColumnLineage*, std::size_t> last_use;
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i].kept) last_use[answers[i].kept] = i;
  // The memo keeps only clean answers, the ones a call working alone gives without a warning.
  if (clean) {
    clean->assign(answers.size(), false);
    for (std::size_t i = 0; i < answers.size(); ++i) (*clean)[i] = answers[i].kept != nullptr;
  }
  auto moved_here = [&](std::size_t i) {
    return answers[i].kept && last_use.at(answers[i].kept) == i;
  };
  std::vector<ModelColumnLineage> out(answers.size());
  tbb::parallel_for(std::size_t{0}, answers.size(), [&](std::size_t i) {
    if (!answers[i].kept) out[i] = std::move(answers[i].own);
    else if (!moved_here(i)) out[i] = *answers[i].kept;
  });
  tbb::parallel_for(std::size_t{0}, answers.size(), [&](std::size_t i) {
    if (moved_here(i)) out[i] = std::move(*answers[i].kept);
  });
  // The two tables forget their entries side by side: neither reads the other.
  tbb::parallel_invoke(
      [&] {
        for (std::size_t i = 0; i < answers.size(); ++i)
          if (moved_here(i)) memo.cross_model_same_as.erase(models[i]);
      },
      [&] {
        for (std::size_t i = 0; i < answers.size(); ++i)
          if (moved_here(i)) memo.cross_model.erase(memo.cross_model.find(*answers[i].kept_key));
      });
  return out;
}

bool same_column_name(std::string_view a, std::string_view b, DialectType dialect) {
  if (a == b) return true;
  // Names of ASCII letters only fold to one name when they differ in letter case alone: the
  // common unequal pair is told apart without folding.
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(a) && ascii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
  }
  return fold_column_name(a, dialect) == fold_column_name(b, dialect);
}

std::vector<std::string> columns_named(const std::vector<std::string>& columns,
                                       std::string_view given, DialectType dialect) {
  std::vector<std::string> out;
  for (const auto& c : columns)
    if (c == given && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  if (!out.empty()) return out;
  for (const auto& c : columns)
    if (same_column_name(c, given, dialect) && std::find(out.begin(), out.end(), c) == out.end())
      out.push_back(c);
  return out;
}

std::vector<std::string> model_relation_names(const manifest::ManifestNode& node) {
  const bool aliased = node.alias && !node.alias->empty() && *node.alias != node.name;
  std::vector<std::string> names;
  names.reserve(aliased ? 4 : 2);
  names.push_back(node.name);
  auto add = [&](std::string n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  add(qualified_relation_name(node.database, node.schema, node.name));
  if (aliased) {
    add(*node.alias);
    add(qualified_relation_name(node.database, node.schema, *node.alias));
  }
  return names;
}

}  // namespace tovek_core::column_lineage
