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

// A relation other than the tested node that a test's arguments name (the `to` of a
// relationships test): the test depends on it too.
struct TestRelation {
  std::size_t test;  // the test's place in its group
  RelationText relation;
};

// The tests of one model, model version or source table, under the id of the node they test:
// their nodes whole, with the ids they ask for (a taken id gets a suffix when the node is added).
struct PlannedTestGroup {
  std::string parent_id;
  std::optional<NodeIndex> parent;  // the node of parent_id, when there is one
  std::vector<NodeData> tests;
  std::vector<TestRelation> relations;
  NodeIndex first = 0;  // the node of tests[0] once added; the others follow it in order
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

// Plans the tests of one group in order, each from its definition and the names that make its
// id after the test's name (model, or source and table, then the column if any).
class GroupPlanner {
 public:
  GroupPlanner(const BuildState& st, const fs::path& file, PlannedTestGroup& group)
      : st_(st), file_(file), group_(group) {}

  void add(const project::TestDefinition& t, std::initializer_list<std::string_view> names) {
    auto name = t.test_name();
    if (!name) return;
    std::string id = joined(*name, names, '.').insert(0, "test.");
    std::string label = joined(*name, names, '_');
    if (auto to = t.argument("to")) {
      if (auto relation = parse_relation_text(st_, *to))
        group_.relations.push_back(TestRelation{group_.tests.size(), std::move(*relation)});
    }
    group_.tests.push_back(make_node(std::move(id), std::move(label), NodeType::Test, file_));
  }

 private:
  const BuildState& st_;
  const fs::path& file_;
  PlannedTestGroup& group_;
};

// The columns whose tests a model's node (or one version's node) takes.
std::vector<const project::ColumnDefinition*> tested_columns(
    const project::ModelDefinition& m, const project::VersionSpec* version) {
  std::vector<const project::ColumnDefinition*> out;
  for (const project::ColumnDefinition& c : m.columns)
    if (version == nullptr || version->columns.keeps_model_column(c.name)) out.push_back(&c);
  if (version != nullptr)
    for (const project::ColumnDefinition& c : version->columns.own) out.push_back(&c);
  return out;
}

// The tests of a model as one group, named after `tested`: the model's name, or for one of its
// versions "{name}_v{version}", as dbt names a version's tests.
PlannedTestGroup plan_model_tests(const BuildState& st, const fs::path& file,
                                  const project::ModelDefinition& m, std::string parent_id,
                                  std::string_view tested,
                                  const std::vector<const project::ColumnDefinition*>& columns) {
  PlannedTestGroup g{std::move(parent_id), std::nullopt, {}, {}};
  std::size_t n = m.tests.size();
  for (const project::ColumnDefinition* c : columns) n += c->tests.size();
  g.tests.reserve(n);
  GroupPlanner plan(st, file, g);
  for (const project::TestDefinition& t : m.tests) plan.add(t, {tested});
  for (const project::ColumnDefinition* c : columns)
    for (const project::TestDefinition& t : c->tests) plan.add(t, {tested, c->name});
  return g;
}

// The tests a schema file declares, in declaration order. Only reads the file's records, so the
// files are planned in parallel (nodes, texts and paths built there) and only adding the nodes
// is left in order. A model with versions has its tests once for each version, on the
// version's node, as dbt makes them; the version's columns decide which column tests it takes.
std::vector<PlannedTestGroup> plan_schema_tests(const BuildState& st, const ReadSchemaFile& f) {
  std::vector<PlannedTestGroup> groups;
  const fs::path file(f.rel_path);
  auto keep = [&](PlannedTestGroup g) {
    if (!g.tests.empty()) groups.push_back(std::move(g));
  };
  for (const project::ModelDefinition& m : f.schema.models) {
    if (m.versions.empty()) {
      keep(plan_model_tests(st, file, m, joined("model", {m.name}, '.'), m.name,
                            tested_columns(m, nullptr)));
      continue;
    }
    for (const project::VersionSpec& v : m.versions) {
      const std::string version = project::yaml_value_to_string(v.v);
      keep(plan_model_tests(st, file, m, fmt::format("model.{}.v{}", m.name, version),
                            fmt::format("{}_v{}", m.name, version), tested_columns(m, &v)));
    }
  }
  for (const project::SourceDefinition& s : f.schema.sources) {
    for (const project::SourceTable& table : s.tables) {
      PlannedTestGroup g{joined("source", {s.name, table.name}, '.'), std::nullopt, {}, {}};
      GroupPlanner plan(st, file, g);
      for (const project::ColumnDefinition& c : table.columns)
        for (const project::TestDefinition& t : c.tests) plan.add(t, {s.name, table.name, c.name});
      keep(std::move(g));
    }
  }
  return groups;
}

// Enters the test's id, or the id with the first "_N" (N from 2) the index does not hold yet,
// into the index for the node that is added next, and adds the node so named (its label with the
// same suffix) with its edge from the node it tests.
NodeIndex add_test_node(BuildState& st, NodeIndex parent, NodeData& test) {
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
  return t;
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
      std::size_t per_node = m.tests.size();
      for (const project::ColumnDefinition& c : m.columns) per_node += c.tests.size();
      n += per_node * std::max<std::size_t>(1, m.versions.size());
      for (const project::VersionSpec& v : m.versions)
        for (const project::ColumnDefinition& c : v.columns.own) n += c.tests.size();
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
    planned[i] = plan_schema_tests(st, st.schema_files[i]);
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
    const NodeIndex first = st.graph.add_nodes_with_edges(offset.back(), [&](auto& place) {
      tbb::parallel_for(std::size_t{0}, planned.size(), [&](std::size_t i) {
        std::size_t k = offset[i];
        for (PlannedTestGroup& g : planned[i]) {
          if (!g.parent) continue;
          g.first = static_cast<NodeIndex>(k);
          for (NodeData& t : g.tests)
            place(k++, std::move(t), *g.parent, EdgeData{EdgeType::Test, std::nullopt});
        }
      });
    });
    for (std::vector<PlannedTestGroup>& groups : planned)
      for (PlannedTestGroup& g : groups) g.first += first;
  } else {
    // One edge a test: room for them all, so the slots are not moved as they grow.
    st.graph.reserve(st.graph.node_bound() + all.size(), st.graph.edge_bound() + all.size());
    for (std::vector<PlannedTestGroup>& groups : planned) {
      for (PlannedTestGroup& g : groups) {
        if (!g.parent) continue;
        for (std::size_t k = 0; k < g.tests.size(); ++k) {
          const NodeIndex t = add_test_node(st, *g.parent, g.tests[k]);
          if (k == 0) g.first = t;
        }
      }
    }
  }
  // The relations that tests name besides their parent, resolved in declaration order once
  // every test exists, so that their phantoms and warnings come in that order.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    for (const PlannedTestGroup& g : planned[i]) {
      if (!g.parent) continue;
      for (const TestRelation& r : g.relations) {
        NodeIndex from = resolve_relation(st, r.relation, st.schema_files[i].rel_path);
        add_edge(st, from, static_cast<NodeIndex>(g.first + r.test), EdgeType::Test);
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
