/*
 * Checks the JSON renderers: which fields a request resolves to, the graph, list and summary
 * documents, and a single node object. Document tests run a renderer through `capture`, which
 * collects its output in a string, then compare that with exact text or a golden file. Graph and
 * list renderers take a field set, resolved beforehand, and an optional map of SQL text by node
 * id.
 */
#include "tovek_core/render/json_output.h"

#include <gtest/gtest.h>

#include "fixture_graphs.h"
#include "json/reader.h"

using namespace tovek_core;
using namespace tovek_core::render;

namespace {

// Hands the callback a writer onto a local string and returns what was written.
template <class F>
std::string capture(F&& f) {
  std::string s;
  Out out = Out::to_string(&s);
  f(out);
  return s;
}

TEST(JsonOutput, FieldResolution) {
  EXPECT_EQ(*resolve_graph_fields(std::nullopt, false),
            (FieldSet{"unique_id", "label", "node_type", "file_path"}));
  // With the second argument true the requested list does not narrow the result: the full ten
  // fields come back.
  EXPECT_EQ(resolve_graph_fields(std::vector<std::string>{"label"}, true)->size(), 10u);
  // Unknown names are reported in the order asked for, repeats included, and the valid `label` is
  // left out.
  auto bad = resolve_graph_fields(std::vector<std::string>{"label", "foo", "bar", "foo"}, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "unknown JSON field(s): foo, bar, foo. Available fields: unique_id, label, node_type, "
            "file_path, description, materialization, tags, columns, sql_content, exposure");
  // An empty list is a request for no fields, unlike `nullopt`, which gives the four defaults.
  EXPECT_TRUE(resolve_graph_fields(std::vector<std::string>{}, false)->empty());
}

TEST(JsonOutput, GraphDocuments) {
  auto g = render_fixtures::every_kind_graph();
  FieldSet all = *resolve_graph_fields(std::nullopt, true);
  SqlContents sql{{"model.stg_orders", "select 1"}};
  std::string compact = capture([&](Out& o) { render_json_to_writer(o, g, &sql, all, json::Style::Compact); });
  render_fixtures::expect_golden("every_kind_full.json", compact);
  std::string pretty = capture([&](Out& o) {
    render_json_to_writer(o, render_fixtures::chain_graph(), nullptr, *resolve_graph_fields(std::nullopt, false),
                          json::Style::Indented);
  });
  render_fixtures::expect_golden("chain_default.json", pretty);
  // Every document parses back.
  for (const std::string& doc : {compact, pretty}) EXPECT_TRUE(json::parse(doc).ok());
  EXPECT_EQ(capture([&](Out& o) { render_json_to_writer(o, graph::LineageGraph{}, nullptr, all, json::Style::Compact); }),
            "{\"nodes\":[],\"edges\":[]}\n");
  EXPECT_EQ(capture([&](Out& o) { render_json_to_writer(o, graph::LineageGraph{}, nullptr, all, json::Style::Indented); }),
            "{\n  \"nodes\": [],\n  \"edges\": []\n}\n");
}

TEST(JsonOutput, NodeObjectKeyOrderAndNulls) {
  auto g = render_fixtures::every_kind_graph();
  // Keys come out in byte order, whatever order they are listed in here. The source node has no
  // description or exposure and no SQL map is passed, so those fields are null, not missing.
  FieldSet f{"label", "description", "sql_content", "exposure"};
  std::string s = json::to_string(build_node_value(g[0], f, nullptr));
  EXPECT_EQ(s, R"({"description":null,"exposure":null,"label":"raw.orders","sql_content":null})");
}

TEST(JsonOutput, ListAndSummaryDocuments) {
  auto g = render_fixtures::chain_graph();
  EXPECT_EQ(capture([&](Out& o) {
              render_list_json_to_writer(o, g, *resolve_list_fields(std::nullopt, false), nullptr, json::Style::Compact);
            }),
            R"([{"file_path":"models/a.sql","label":"a","node_type":"model","unique_id":"model.a"},)"
            R"({"file_path":"models/b.sql","label":"b","node_type":"model","unique_id":"model.b"},)"
            R"({"file_path":"models/c.sql","label":"c","node_type":"model","unique_id":"model.c"}])"
            "\n");
  // Summary keys keep a fixed order instead of the sorted order of list rows, and kinds with no
  // nodes are written as 0. `vars_count` and `manifest_status` are left unset and come out as 0
  // and null.
  ProjectSummary s;
  s.project_name = "p";
  s.source_mode = "sql";
  s.node_counts = count_nodes(g);
  s.edge_count = 2;
  EXPECT_EQ(capture([&](Out& o) { render_summary_json_to_writer(o, s, json::Style::Compact); }),
            R"({"project_name":"p","source_mode":"sql","node_counts":{"model":3,"source":0,"seed":0,)"
            R"("snapshot":0,"test":0,"exposure":0,"semantic_model":0,"metric":0,"saved_query":0,"phantom":0,)"
            R"("total":3},"edge_count":2,"vars_count":0,"manifest_status":null})"
            "\n");
}

}  // namespace
