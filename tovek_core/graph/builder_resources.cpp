// Resources that exist only in schema files: exposures, generic tests, semantic models, metrics
// and saved queries, with the edges that tie them to models, sources and each other.
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/text_util.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/graph/builder_state.h"
#include "tovek_core/heap.h"

namespace tovek_core::graph::builder {

namespace fs = std::filesystem;

namespace {

void add_edge(BuildState& st, NodeIndex from, NodeIndex to, EdgeType type) {
  st.graph.add_edge(from, to, EdgeData{type, std::nullopt});
}

// The tests of one model or source table, under the id of the node they test: their nodes whole,
// with the ids they ask for (a taken id gets a suffix when the node is added).
struct PlannedTestGroup {
  std::string parent_id;
  std::optional<NodeIndex> parent;  // the node of parent_id, when there is one
  std::vector<NodeData> tests;
};

// `parts` joined by `sep`, after `head` when it is not empty.
std::string joined(std::string_view head, std::initializer_list<std::string_view> parts,
                   char sep) {
  std::size_t n = head.size();
  for (std::string_view p : parts) n += p.size() + 1;
  std::string out;
  out.reserve(n);
  out += head;
  bool first = head.empty();
  for (std::string_view p : parts) {
    if (!first) out += sep;
    first = false;
    out += p;
  }
  return out;
}

// The tests a schema file declares, in declaration order. Only reads the file's records, so the
// files are planned in parallel (nodes, texts and paths built there) and only adding the nodes
// is left in order.
std::vector<PlannedTestGroup> plan_schema_tests(const ReadSchemaFile& f) {
  std::vector<PlannedTestGroup> groups;
  const fs::path file(f.rel_path);
  auto planned = [&](std::string id, std::string label) {
    return make_node(std::move(id), std::move(label), NodeType::Test, file);
  };
  for (const project::ModelDefinition& m : f.schema.models) {
    PlannedTestGroup g{joined("model", {m.name}, '.'), std::nullopt, {}};
    std::size_t n = m.tests.size();
    for (const project::ColumnDefinition& c : m.columns) n += c.tests.size();
    g.tests.reserve(n);
    for (const project::TestDefinition& t : m.tests) {
      auto name = t.test_name();
      if (!name) continue;
      g.tests.push_back(planned(joined("test", {*name, m.name}, '.'),
                                joined("", {*name, m.name}, '_')));
    }
    for (const project::ColumnDefinition& c : m.columns) {
      for (const project::TestDefinition& t : c.tests) {
        auto name = t.test_name();
        if (!name) continue;
        g.tests.push_back(planned(joined("test", {*name, m.name, c.name}, '.'),
                                  joined("", {*name, m.name, c.name}, '_')));
      }
    }
    if (!g.tests.empty()) groups.push_back(std::move(g));
  }
  for (const project::SourceDefinition& s : f.schema.sources) {
    for (const project::SourceTable& table : s.tables) {
      PlannedTestGroup g{joined("source", {s.name, table.name}, '.'), std::nullopt, {}};
      for (const project::ColumnDefinition& c : table.columns) {
        for (const project::TestDefinition& t : c.tests) {
          auto name = t.test_name();
          if (!name) continue;
          g.tests.push_back(planned(joined("test", {*name, s.name, table.name, c.name}, '.'),
                                    joined("", {*name, s.name, table.name, c.name}, '_')));
        }
      }
      if (!g.tests.empty()) groups.push_back(std::move(g));
    }
  }
  return groups;
}

// Enters the test's id, or the id with the first "_N" (N from 2) the index does not hold yet,
// into the index for the node that is added next, and adds the node so named (its label with the
// same suffix) with its edge from the node it tests.
void add_test_node(BuildState& st, NodeIndex parent, NodeData& test) {
  const auto next = static_cast<NodeIndex>(st.graph.node_bound());
  // One hash and one probe for an id that is new, as nearly all are.
  if (!st.ids.try_emplace(test.unique_id, next).second) {
    for (std::uint64_t n = 2;; ++n) {
      std::string suffix = fmt::format("_{}", n);
      std::string candidate = test.unique_id + suffix;
      if (st.ids.try_emplace(candidate, next).second) {
        test.unique_id = std::move(candidate);
        test.label += suffix;
        break;
      }
    }
  }
  NodeIndex t = st.graph.add_node(std::move(test));
  add_edge(st, parent, t, EdgeType::Test);
}

std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
  if (!s || extract::trim_unicode(*s).empty()) return std::nullopt;
  return s;
}

NodeIndex missing_metric(BuildState& st, std::string_view name, const std::string& rel_path) {
  return st.add_node(make_node(fmt::format("metric.{}", name), std::string(name),
                               NodeType::Phantom, fs::path(rel_path)));
}

// The node of a named schema resource (semantic model, metric, saved query): labelled by its
// label, else its name; none when its id is taken already.
template <class Definition>
std::optional<NodeIndex> add_resource_node(BuildState& st, const ReadSchemaFile& f,
                                           const Definition& d, std::string_view kind,
                                           NodeType type) {
  std::string id = fmt::format("{}.{}", kind, d.name);
  if (st.lookup(id)) return std::nullopt;
  return st.add_node(make_node(std::move(id), d.label ? *d.label : d.name, type,
                               fs::path(f.rel_path), d.description));
}

}  // namespace

std::size_t schema_node_estimate(const BuildState& st) {
  std::size_t n = 0;
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::ModelDefinition& m : f.schema.models) {
      n += m.tests.size();
      for (const project::ColumnDefinition& c : m.columns) n += c.tests.size();
    }
    for (const project::SourceDefinition& s : f.schema.sources)
      for (const project::SourceTable& table : s.tables)
        for (const project::ColumnDefinition& c : table.columns) n += c.tests.size();
    n += f.schema.exposures.size() + f.schema.snapshots.size() + f.schema.semantic_models.size() +
         f.schema.metrics.size() + f.schema.saved_queries.size();
  }
  return n;
}

void add_exposures(BuildState& st) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::ExposureDefinition& x : f.schema.exposures) {
      NodeData n = make_node(fmt::format("exposure.{}", x.name), x.name, NodeType::Exposure,
                             std::nullopt, x.description);
      ExposureInfo info;
      info.label = x.label;
      info.exposure_type = x.type;
      info.url = x.url;
      info.maturity = x.maturity;
      if (x.owner)
        info.owner = OwnerInfo{unless_blank(x.owner->name), unless_blank(x.owner->email)};
      n.exposure = std::move(info);
      NodeIndex node = st.add_node(std::move(n));
      for (const std::string& dep : x.depends_on) {
        auto ref = parse_ref_text(st, dep);
        if (!ref) continue;
        std::string id = ref->version ? fmt::format("model.{}.v{}", ref->name, *ref->version)
                                      : ref_target_id(st, ref->name);
        if (auto from = st.lookup(id)) add_edge(st, *from, node, EdgeType::Exposure);
      }
    }
  }
}

namespace {

// Whether some planned test's id is in the index already; then `hashes` is left as it is, else
// it gets the hash of each id, the order of no consequence.
bool plan_ids_taken(const BuildState& st, const std::vector<PlannedTestGroup>& groups,
                    std::vector<std::size_t>& hashes) {
  for (const PlannedTestGroup& g : groups) {
    if (!g.parent) continue;
    for (const NodeData& t : g.tests) {
      const std::size_t h = BuildState::IdHash{}(t.unique_id);
      if (st.ids.find(t.unique_id) != st.ids.end()) return true;
      hashes.push_back(h);
    }
  }
  return false;
}

}  // namespace

void add_schema_tests(BuildState& st) {
  std::vector<std::vector<PlannedTestGroup>> planned(st.schema_files.size());
  std::vector<std::vector<std::size_t>> hashes(st.schema_files.size());
  std::atomic<bool> taken{false};
  // Nothing enters the index while the files are planned, so it is read from every thread.
  tbb::parallel_for(std::size_t{0}, st.schema_files.size(), [&](std::size_t i) {
    prefer_huge_pages_for_thread_heap();
    planned[i] = plan_schema_tests(st.schema_files[i]);
    for (PlannedTestGroup& g : planned[i]) g.parent = st.lookup(g.parent_id);
    if (plan_ids_taken(st, planned[i], hashes[i])) taken = true;
  });
  // Nearly always every id is new and no two are equal (no two hashes are): then the tests go in
  // without entering the index, one hash and two allocations each saved (nothing after this
  // looks a test up by its id). Otherwise each claims its id in order, a taken one with a
  // suffix.
  std::vector<std::size_t> all;
  for (const std::vector<std::size_t>& h : hashes) all.insert(all.end(), h.begin(), h.end());
  bool fresh = !taken;
  if (fresh) {
    tbb::parallel_sort(all.begin(), all.end());
    fresh = std::adjacent_find(all.begin(), all.end()) == all.end();
  }
  if (fresh) {
    // The nodes and their edges are placed in parallel, each file's tests at its own offset:
    // a file has a hash for each of its tests that has a parent.
    std::vector<std::size_t> offset(planned.size() + 1, 0);
    for (std::size_t i = 0; i < planned.size(); ++i) offset[i + 1] = offset[i] + hashes[i].size();
    st.graph.add_nodes_with_edges(offset.back(), [&](auto& place) {
      tbb::parallel_for(std::size_t{0}, planned.size(), [&](std::size_t i) {
        std::size_t k = offset[i];
        for (PlannedTestGroup& g : planned[i]) {
          if (!g.parent) continue;
          for (NodeData& t : g.tests)
            place(k++, std::move(t), *g.parent, EdgeData{EdgeType::Test, std::nullopt});
        }
      });
    });
  } else {
    // One edge a test: room for them all, so the slots are not moved as they grow.
    st.graph.reserve(st.graph.node_bound() + all.size(), st.graph.edge_bound() + all.size());
    for (std::vector<PlannedTestGroup>& groups : planned) {
      for (PlannedTestGroup& g : groups) {
        if (!g.parent) continue;
        for (NodeData& t : g.tests) add_test_node(st, *g.parent, t);
      }
    }
  }
  // What is left of the plans is tens of thousands of emptied records: a one-shot process leaves
  // them to its exit instead of freeing them one by one.
  release_at_exit(std::move(planned));
}

void add_semantic_models(BuildState& st,
                         std::map<std::string, std::string, std::less<>>& measure_owners) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SemanticModelDefinition& sm : f.schema.semantic_models)
      add_resource_node(st, f, sm, "semantic_model", NodeType::SemanticModel);
  }
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SemanticModelDefinition& sm : f.schema.semantic_models) {
      auto node = st.lookup(fmt::format("semantic_model.{}", sm.name));
      if (!node) continue;
      for (const project::MeasureDefinition& m : sm.measures) {
        auto [it, fresh] = measure_owners.try_emplace(m.name, sm.name);
        if (!fresh && it->second != sm.name) {
          warn(fmt::format(kDuplicateMeasureWarning, m.name, it->second, sm.name, it->second));
        }
      }
      if (!sm.model) continue;
      if (auto ref = parse_ref_text(st, *sm.model)) {
        NodeIndex from = resolve_ref(st, ref->name, ref->version, f.rel_path);
        add_edge(st, from, *node, EdgeType::Ref);
      }
    }
  }
}

void add_metrics(BuildState& st,
                 const std::map<std::string, std::string, std::less<>>& measure_owners) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::MetricDefinition& m : f.schema.metrics)
      add_resource_node(st, f, m, "metric", NodeType::Metric);
  }
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::MetricDefinition& m : f.schema.metrics) {
      auto node = st.lookup(fmt::format("metric.{}", m.name));
      if (!node) continue;
      std::vector<NodeIndex> linked;
      for (std::string_view measure : m.measure_refs()) {
        auto owner = measure_owners.find(measure);
        if (owner == measure_owners.end()) continue;
        auto from = st.lookup(fmt::format("semantic_model.{}", owner->second));
        if (!from || std::find(linked.begin(), linked.end(), *from) != linked.end()) continue;
        linked.push_back(*from);
        add_edge(st, *from, *node, EdgeType::Ref);
      }
      std::vector<std::string_view> met;
      for (std::string_view input : m.metric_refs()) {
        if (std::find(met.begin(), met.end(), input) != met.end()) continue;
        met.push_back(input);
        NodeIndex from;
        if (auto found = st.lookup(fmt::format("metric.{}", input))) {
          from = *found;
        } else {
          warn(fmt::format(kUnresolvedMetricFromMetricWarning, input, m.name));
          from = missing_metric(st, input, f.rel_path);
        }
        add_edge(st, from, *node, EdgeType::Ref);
      }
    }
  }
}

void add_saved_queries(BuildState& st) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SavedQueryDefinition& q : f.schema.saved_queries) {
      auto node = add_resource_node(st, f, q, "saved_query", NodeType::SavedQuery);
      if (!node || !q.query_params) continue;
      for (const std::string& metric : q.query_params->metrics) {
        NodeIndex from;
        if (auto found = st.lookup(fmt::format("metric.{}", metric))) {
          from = *found;
        } else {
          warn(fmt::format(kUnresolvedMetricInSavedQueryWarning, metric, q.name));
          from = missing_metric(st, metric, f.rel_path);
        }
        add_edge(st, from, *node, EdgeType::Ref);
      }
    }
  }
}

}  // namespace tovek_core::graph::builder
