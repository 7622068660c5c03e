// Finding a model of the manifest by the name a user gives, and the hash of what its column
// lineage depends on.
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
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

// The position of the dot after the package in "model.shop.orders.v1".
std::size_t package_end(const std::string& unique_id) {
  std::size_t first = unique_id.find('.');
  return first == std::string::npos ? std::string::npos : unique_id.find('.', first + 1);
}

std::optional<double> version_number(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Versions compare as numbers when both are numbers ("10" after "9"), else as text.
bool version_before(const std::string& a, const std::string& b) {
  auto x = version_number(a);
  auto y = version_number(b);
  if (x && y) return *x < *y;
  return a < b;
}

std::string decimal_part(std::string_view prefix, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string out(prefix);
  out.append(digits, end);
  return out;
}

NodeHashParts own_hash_parts(const manifest::ManifestNode& node) {
  NodeHashParts own;
  HashParts parts;
  for (const auto& name : sorted_column_names(node.columns)) parts.add(name);
  if (node.compiled_code) parts.add(decimal_part("sql:", fnv1a64(*node.compiled_code)));
  parts.add("|");
  own.value_after_own_parts = parts.value();
  for (const auto& id : node.depends_on.nodes) own.sorted_dependencies.push_back(&id);
  std::sort(own.sorted_dependencies.begin(), own.sorted_dependencies.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  return own;
}

// hash_step with each node's own parts (its columns, SQL and sorted dependencies) worked out
// once per command: the walk from every model visits most of what lies upstream of it.
// `parts_of` gives them.
template <class PartsOf>
std::uint64_t hash_step_remembered(const manifest::Manifest& m, const manifest::ManifestNode& node,
                                   std::unordered_set<std::string_view>& visited,
                                   PartsOf& parts_of) {
  const NodeHashParts& own = parts_of(node);
  HashParts parts = HashParts::after(own.value_after_own_parts);
  for (const std::string* id : own.sorted_dependencies) {
    parts.add(*id);
    if (!visited.insert(*id).second) continue;
    if (const auto* up = m.nodes.find(*id)) {
      parts.add(decimal_part("node:", hash_step_remembered(m, *up, visited, parts_of)));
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
  auto parts_of = [&](const manifest::ManifestNode& n) -> const NodeHashParts& {
    auto [slot, fresh] = memo.hash_parts.try_emplace(&n);
    if (fresh) slot->second = own_hash_parts(n);
    return slot->second;
  };
  return hash_step_remembered(manifest, node, visited, parts_of);
}

std::vector<std::uint64_t> walk_with_visited_set(
    const manifest::Manifest& manifest, const std::vector<const manifest::ManifestNode*>& nodes,
    CommandMemo& memo, std::vector<std::uint64_t>* code_hashes) {
  // The walks of a whole project visit each upstream edge once per model downstream of it, so
  // the graph they walk is resolved first, once: each reached node's own parts, and each of its
  // dependencies as an index (a node, a source, or neither) with the bytes its parts add to the
  // hash. A walk then only hashes bytes and marks indices, instead of looking ids up and keeping
  // them in a set.
  struct Dependency {
    std::string_view id;
    std::int32_t node = -1;
    std::int32_t source = -1;
  };
  struct Reached {
    const manifest::ManifestNode* node = nullptr;
    std::uint64_t value_after_own_parts = 0;
    std::uint64_t code_hash = 0;
    std::vector<Dependency> dependencies;
  };
  std::vector<Reached> reached;
  std::unordered_map<const manifest::ManifestNode*, std::int32_t> node_index;
  std::vector<const manifest::ManifestSource*> sources;
  std::unordered_map<const manifest::ManifestSource*, std::int32_t> source_index;
  std::vector<std::int32_t> stack;
  auto reach = [&](const manifest::ManifestNode* n) {
    auto [at, fresh] = node_index.try_emplace(n, static_cast<std::int32_t>(reached.size()));
    if (fresh) {
      reached.push_back({n, 0, 0, {}});
      stack.push_back(at->second);
    }
    return at->second;
  };
  std::vector<std::int32_t> starts;
  starts.reserve(nodes.size());
  for (const auto* n : nodes) starts.push_back(reach(n));
  // Each node's own parts, side by side; then its dependencies, resolved in order.
  while (!stack.empty()) {
    std::int32_t i = stack.back();
    stack.pop_back();
    for (const auto& id : reached[i].node->depends_on.nodes)
      if (const auto* up = manifest.nodes.find(id)) reach(up);
  }
  tbb::parallel_for(std::size_t{0}, reached.size(), [&](std::size_t i) {
    const manifest::ManifestNode& n = *reached[i].node;
    if (auto known = memo.hash_parts.find(&n); known != memo.hash_parts.end()) {
      reached[i].value_after_own_parts = known->second.value_after_own_parts;
      if (code_hashes && n.compiled_code) reached[i].code_hash = fnv1a64(*n.compiled_code);
    } else {
      HashParts parts;
      for (const auto& name : sorted_column_names(n.columns)) parts.add(name);
      if (n.compiled_code) {
        reached[i].code_hash = fnv1a64(*n.compiled_code);
        parts.add(decimal_part("sql:", reached[i].code_hash));
      }
      parts.add("|");
      reached[i].value_after_own_parts = parts.value();
    }
  });
  for (Reached& r : reached) {
    std::vector<const std::string*> sorted;
    sorted.reserve(r.node->depends_on.nodes.size());
    for (const auto& id : r.node->depends_on.nodes) sorted.push_back(&id);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    r.dependencies.reserve(sorted.size());
    for (const std::string* id : sorted) {
      Dependency d{*id};
      if (const auto* up = manifest.nodes.find(*id)) {
        d.node = node_index.at(up);
      } else if (const auto* src = manifest.sources.find(*id)) {
        auto [at, fresh] =
            source_index.try_emplace(src, static_cast<std::int32_t>(sources.size()));
        if (fresh) sources.push_back(src);
        d.source = at->second;
      }
      r.dependencies.push_back(d);
    }
  }
  // What a source adds on its first visit: each part after the NUL that joins it to the parts
  // before it.
  std::vector<std::string> source_bytes(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const manifest::ManifestSource& src = *sources[i];
    std::string& out = source_bytes[i];
    auto add = [&](std::string_view prefix, std::string_view part) {
      out.push_back('\0');
      out.append(prefix);
      out.append(part);
    };
    for (const auto& name : sorted_column_names(src.columns)) add("", name);
    if (src.database) add("db:", *src.database);
    if (src.schema) add("schema:", *src.schema);
    if (src.identifier) add("id:", *src.identifier);
  }

  // Every walk from a model goes once over all that lies upstream of it, and most of that is
  // upstream of the models it reads too, walked by their own walks. What a walk adds on first
  // reaching a dependency depends only on what that dependency reaches and on which of those ids
  // the walk met before: when it met none of them, the dependency's part is its own walk's value
  // and afterwards the walk has met exactly what that walk met. So the models are walked upstream
  // first, each remembering what it met as a set of bits, and a walk takes the value of each
  // dependency whose set it has not touched instead of walking it again; it walks into the
  // others, where the same holds one step further up. Bits are numbered so that what a model
  // reaches comes before it, which keeps each set to a short run of words.
  const std::size_t count = reached.size();
  std::vector<std::uint32_t> node_bit(count), source_bit(sources.size());
  std::vector<std::int32_t> upstream_first;
  upstream_first.reserve(count);
  bool cyclic = false;
  std::uint32_t bits = 0;
  {
    enum : std::uint8_t { kNew, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kNew);
    std::vector<char> source_numbered(sources.size(), 0);
    struct Frame {
      std::int32_t node;
      std::uint32_t next;
    };
    std::vector<Frame> path;
    for (std::size_t root = 0; root < count; ++root) {
      if (state[root] != kNew) continue;
      state[root] = kOnPath;
      path.push_back({static_cast<std::int32_t>(root), 0});
      while (!path.empty()) {
        const std::int32_t i = path.back().node;
        const std::vector<Dependency>& deps = reached[i].dependencies;
        if (path.back().next < deps.size()) {
          const Dependency& d = deps[path.back().next++];
          if (d.node < 0) continue;
          if (state[d.node] == kOnPath) cyclic = true;
          if (state[d.node] != kNew) continue;
          state[d.node] = kOnPath;
          path.push_back({d.node, 0});
          continue;
        }
        for (const Dependency& d : deps)
          if (d.source >= 0 && !std::exchange(source_numbered[d.source], 1))
            source_bit[d.source] = bits++;
        node_bit[i] = bits++;
        state[i] = kDone;
        upstream_first.push_back(i);
        path.pop_back();
      }
    }
  }
  const std::size_t words = bits / 64 + 1;

  // The run of words that holds what each model reaches (empty when first > last), and where
  // its set is kept. A graph with a cycle keeps none: a model on one reaches itself, which its
  // own walk does not mark.
  struct Reach {
    std::uint32_t first = 1, last = 0;
    std::size_t at = 0;
    bool kept = false;
  };
  std::vector<Reach> reach_of(count);
  std::vector<std::uint32_t> depth(count, 0);
  std::size_t kept_words = 0;
  // Beyond this the sets are not kept (a walk then walks into those models): a bound on the
  // memory of a very wide project, far above what the largest real ones need.
  constexpr std::size_t kMaxKeptWords = std::size_t{1} << 22;
  if (!cyclic) {
    for (std::int32_t i : upstream_first) {
      Reach& r = reach_of[i];
      auto cover = [&](std::uint32_t first, std::uint32_t last) {
        if (first > last) return;
        if (r.first > r.last) {
          r.first = first;
          r.last = last;
          return;
        }
        r.first = std::min(r.first, first);
        r.last = std::max(r.last, last);
      };
      for (const Dependency& d : reached[i].dependencies) {
        if (d.node >= 0) {
          cover(node_bit[d.node] / 64, node_bit[d.node] / 64);
          cover(reach_of[d.node].first, reach_of[d.node].last);
          depth[i] = std::max(depth[i], depth[d.node] + 1);
        } else if (d.source >= 0) {
          cover(source_bit[d.source] / 64, source_bit[d.source] / 64);
        }
      }
      if (r.first <= r.last && kept_words + (r.last - r.first + 1) <= kMaxKeptWords) {
        r.at = kept_words;
        r.kept = true;
        kept_words += r.last - r.first + 1;
      }
    }
  }
  std::unique_ptr<std::uint64_t[]> kept(new std::uint64_t[kept_words]);
  std::vector<std::uint64_t> value(count, 0);
  // Each model's value as the decimal text its downstream walks hash: "\0node:" and the digits.
  struct Digits {
    char text[28] = {'\0', 'n', 'o', 'd', 'e', ':'};
    std::uint8_t size = 0;
    Digits() = default;
    explicit Digits(std::uint64_t v)
        : size(static_cast<std::uint8_t>(std::to_chars(text + 6, text + sizeof text, v).ptr -
                                         text)) {}
    std::string_view view() const { return {text, size}; }
  };
  std::vector<Digits> digits(count);

  auto met_none = [&](const std::uint64_t* met, std::int32_t i) {
    const Reach& r = reach_of[i];
    const std::uint64_t* set = kept.get() + r.at;
    for (std::uint32_t w = r.first; w <= r.last; ++w)
      if (met[w] & set[w - r.first]) return false;
    return true;
  };
  auto step = [&](auto& self, std::uint64_t* met, std::int32_t i) -> std::uint64_t {
    const Reached& r = reached[i];
    std::uint64_t h = r.value_after_own_parts;
    for (const Dependency& d : r.dependencies) {
      h = fnv1a64_update(h, std::string_view("\0", 1));
      h = fnv1a64_update(h, d.id);
      if (d.node >= 0) {
        const std::uint32_t bit = node_bit[d.node];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (met[bit / 64] & mask) continue;
        met[bit / 64] |= mask;
        const Reach& up = reach_of[d.node];
        if (up.kept && met_none(met, d.node)) {
          const std::uint64_t* set = kept.get() + up.at;
          for (std::uint32_t w = up.first; w <= up.last; ++w) met[w] |= set[w - up.first];
          h = fnv1a64_update(h, digits[d.node].view());
        } else {
          h = fnv1a64_update(h, Digits(self(self, met, d.node)).view());
        }
      } else if (d.source >= 0) {
        const std::uint32_t bit = source_bit[d.source];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (met[bit / 64] & mask) continue;
        met[bit / 64] |= mask;
        h = fnv1a64_update(h, source_bytes[d.source]);
      }
    }
    return h;
  };
  tbb::enumerable_thread_specific<std::vector<std::uint64_t>> met_of_thread(words, 0);
  if (code_hashes) {
    code_hashes->resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) (*code_hashes)[i] = reached[starts[i]].code_hash;
  }
  std::vector<std::uint64_t> out(nodes.size());
  if (cyclic) {
    tbb::parallel_for(std::size_t{0}, nodes.size(), [&](std::size_t i) {
      std::vector<std::uint64_t>& met = met_of_thread.local();
      out[i] = step(step, met.data(), starts[i]);
      std::fill(met.begin(), met.end(), 0);
    });
    return out;
  }
  // By depth: the models a walk takes values from are all walked before it.
  std::vector<std::size_t> at_depth;
  for (std::int32_t i : upstream_first) {
    if (depth[i] >= at_depth.size()) at_depth.resize(depth[i] + 1, 0);
    ++at_depth[depth[i]];
  }
  std::vector<std::size_t> depth_begin(at_depth.size() + 1, 0);
  for (std::size_t k = 0; k < at_depth.size(); ++k) depth_begin[k + 1] = depth_begin[k] + at_depth[k];
  std::vector<std::int32_t> by_depth(count);
  {
    std::vector<std::size_t> fill(depth_begin.begin(), depth_begin.end() - 1);
    for (std::int32_t i : upstream_first) by_depth[fill[depth[i]]++] = i;
  }
  for (std::size_t k = 0; k + 1 < depth_begin.size(); ++k) {
    tbb::parallel_for(depth_begin[k], depth_begin[k + 1], [&](std::size_t place) {
      const std::int32_t i = by_depth[place];
      std::vector<std::uint64_t>& met = met_of_thread.local();
      const std::uint64_t v = step(step, met.data(), i);
      value[i] = v;
      digits[i] = Digits(v);
      const Reach& r = reach_of[i];
      if (r.first > r.last) return;
      std::uint64_t* set = kept.get() + r.at;
      for (std::uint32_t w = r.first; w <= r.last; ++w) {
        if (r.kept) set[w - r.first] = met[w];
        met[w] = 0;
      }
    });
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) out[i] = value[starts[i]];
  return out;
}

std::string model_display_name(const manifest::ManifestNode& node) {
  if (!node.version) return node.name;
  std::size_t dot = package_end(node.unique_id);
  if (dot != std::string::npos) {
    std::string_view rest = std::string_view(node.unique_id).substr(dot + 1);
    if (rest.size() > node.name.size() && rest.substr(0, node.name.size()) == node.name &&
        rest[node.name.size()] == '.')
      return std::string(rest);
  }
  return node.name + ".v" + *node.version;
}

std::vector<std::pair<std::string, const manifest::ManifestNode*>> latest_model_versions(
    const manifest::Manifest& manifest) {
  std::map<std::string, std::vector<const manifest::ManifestNode*>> versions;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != kModelResource || !node.version) continue;
    std::size_t dot = package_end(node.unique_id);
    if (dot == std::string::npos) continue;
    versions[node.unique_id.substr(0, dot + 1) + node.name].push_back(&node);
  }
  std::vector<std::pair<std::string, const manifest::ManifestNode*>> out;
  for (auto& [id, nodes] : versions) {
    std::sort(nodes.begin(), nodes.end(),
              [](const auto* a, const auto* b) { return a->unique_id < b->unique_id; });
    const manifest::ManifestNode* latest = nullptr;
    for (const auto* n : nodes)
      if (n->latest_version && *n->latest_version == *n->version) {
        latest = n;
        break;
      }
    if (!latest) {
      latest = nodes.front();
      for (const auto* n : nodes)
        if (version_before(*latest->version, *n->version)) latest = n;
    }
    out.emplace_back(id, latest);
  }
  return out;
}

const manifest::ManifestNode* find_model_by_name(const manifest::Manifest& manifest,
                                                 std::string_view name) {
  if (const auto* exact = manifest.nodes.find(name);
      exact && exact->resource_type == kModelResource)
    return exact;
  std::string suffix = "." + std::string(name);
  auto ends_with_name = [&](const std::string& id) {
    return id.size() >= suffix.size() &&
           id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  std::vector<const manifest::ManifestNode*> found;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != kModelResource) continue;
    if (ends_with_name(node.unique_id)) found.push_back(&node);
  }
  // A name without a version, as a ref without one, stands for the latest version.
  for (const auto& [id, latest] : latest_model_versions(manifest))
    if (id == name || ends_with_name(id)) found.push_back(latest);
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
  // An empty part is none: ClickHouse projects leave the database empty.
  const bool has_schema = schema && !schema->empty();
  const bool has_database = has_schema && database && !database->empty();
  // Made in one piece: every relation of every schema a model's trace reads is named so.
  std::string name;
  name.reserve((has_database ? database->size() + 1 : 0) + (has_schema ? schema->size() + 1 : 0) +
               identifier.size());
  if (has_database) name.append(*database).push_back('.');
  if (has_schema) name.append(*schema).push_back('.');
  name.append(identifier);
  return name;
}

}  // namespace tovek_core::column_lineage
