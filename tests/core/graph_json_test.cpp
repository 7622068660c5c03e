/*
 * Pins the JSON text that lineage nodes, edges and whole graphs are written as, and what the
 * readers accept or refuse. Writers append to a caller's string through json::Writer; readers fill
 * a caller's object inside json::read_document, which reports success or an error. Node tests go
 * through two small helpers, while the edge and graph tests call the library directly. Since the
 * expected texts are compared literally, a change in field order or in how empty values are
 * written fails here.
 */
#include <gtest/gtest.h>

#include "tovek_core/graph/types_json.h"

using namespace tovek_core::graph;

namespace {

// A failed write is recorded but does not stop the test, so the caller then gets whatever text was
// written up to that point.
std::string node_json(const NodeData& n) {
  std::string s;
  json::Writer w(s);
  EXPECT_TRUE(write_node_json(w, n));
  return s;
}

// The reader's error is flattened to its text, position included, so that tests can search it for
// a fragment.
base::Result<NodeData, std::string> read_node(std::string_view text) {
  NodeData n;
  auto r = json::read_document(text, [&](json::Reader& rd) { return read_node_json(rd, n); });
  if (!r.ok()) return base::err(r.error().text());
  return n;
}

TEST(GraphJson, NodeWrittenFormsAndRoundTrip) {
  NodeData n;
  n.unique_id = "model.a";
  n.label = "a";
  n.tags = {"x"};
  // Unset optional fields are written as null and empty lists as [], but an empty aliases list
  // leaves no key at all; it appears after exposure once it has an entry, as below.
  EXPECT_EQ(node_json(n),
            R"({"unique_id":"model.a","label":"a","node_type":"Model","file_path":null,)"
            R"("description":null,"materialization":null,"tags":["x"],"columns":[],"exposure":null})");
  EXPECT_EQ(*read_node(node_json(n)), n);
  n.aliases = {"model.b"};
  n.node_type = NodeType::Exposure;
  // An engaged but empty exposure is written as an object full of nulls, not as null, so reading
  // can tell it from no exposure.
  n.exposure = ExposureInfo{};
  n.exposure->owner = OwnerInfo{};
  std::string s = node_json(n);
  EXPECT_NE(s.find(R"("exposure":{"label":null,"exposure_type":null,"url":null,"maturity":null,"owner":{"name":null,"email":null}},"aliases":["model.b"]})"),
            std::string::npos) << s;
  EXPECT_EQ(*read_node(s), n);
  // The byte 0xff never occurs in UTF-8, so this path has no JSON text and the write must report
  // failure.
  n.file_path = std::filesystem::path(std::string("bad\xff"));
  std::string out;
  json::Writer w(out);
  EXPECT_FALSE(write_node_json(w, n));
}

TEST(GraphJson, NodeReadingRules) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // Column 62 is the closing brace: a missing field is noticed only once the object ends. Unknown
  // keys are skipped, a unit variant may also be spelled {"Seed":null}, and an array stands for
  // the fields in written order, which takes nine elements, so eight fail.
  const Case cases[] = {
      {R"({"unique_id":"m","label":"m","node_type":"Model","columns":[]})", "missing field `tags` at line 1 column 62"},
      {R"({"unique_id":"m","label":"m","node_type":"model","tags":[],"columns":[]})", "unknown variant"},
      {R"({"unique_id":"m","label":"m","label":"n","node_type":"Model","tags":[],"columns":[]})", "duplicate field `label`"},
      {R"({"unique_id":"m","label":"m","node_type":{"Seed":null},"tags":[],"columns":[],"extra":[1,{"a":2}]})", nullptr},
      {R"({"unique_id":"m","label":null,"node_type":"Model","tags":[],"columns":[]})", "invalid type: null, expected a string"},
      {R"(["m","m","Model",null,null,null,[],[],null])", nullptr},
      {R"(["m","m","Model",null,null,null,[],[]])", "invalid length 8"},
  };
  for (const auto& c : cases) {
    auto r = read_node(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
  EXPECT_EQ(read_node(R"({"unique_id":"m","label":"m","node_type":{"Seed":null},"tags":[],"columns":[]})")->node_type,
            NodeType::Seed);
}

TEST(GraphJson, EdgeForms) {
  auto read = [](std::string_view t) {
    EdgeData out;
    auto r = json::read_document(t, [&](json::Reader& rd) { return read_edge_json(rd, out); });
    EXPECT_TRUE(r.ok()) << t;
    return out;
  };
  // A missing collapsed_through reads as unset, although the writer below spells it out as null.
  EXPECT_EQ(read(R"({"edge_type":"Test"})"), (EdgeData{EdgeType::Test, std::nullopt}));
  EXPECT_EQ(read(R"({"edge_type":"Test","collapsed_through":2})"), (EdgeData{EdgeType::Test, 2}));
  std::string s;
  json::Writer w(s);
  write_edge_json(w, EdgeData{});
  EXPECT_EQ(s, R"({"edge_type":"Ref","collapsed_through":null})");
}

TEST(GraphJson, GraphKeepsVacantSlots) {
  const char* text =
      R"({"nodes":[{"unique_id":"a","label":"a","node_type":"Model","tags":[],"columns":[]},)"
      R"({"unique_id":"c","label":"c","node_type":"Model","tags":[],"columns":[]}],)"
      R"("node_holes":[1],"edge_property":"directed","edges":[null,[0,2,{"edge_type":"Ref"}]]})";
  // The nodes list is dense and the hole takes slot 1, so "c", second in the list, lands in slot
  // 2. Edge ends name slots, not list positions, and a null edge keeps slot 0 vacant, which makes
  // the real edge number 1.
  LineageGraph g;
  ASSERT_TRUE(json::read_document(text, [&](json::Reader& r) { return read_graph_json(r, g); }).ok());
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_FALSE(g.contains_node(1));
  EXPECT_EQ(g[2].unique_id, "c");
  EXPECT_FALSE(g.contains_edge(0));
  EXPECT_EQ(g.edge_endpoints(1), (std::pair<NodeIndex, NodeIndex>{0, 2}));
  std::string out;
  json::Writer w(out);
  ASSERT_TRUE(write_graph_json(w, g));
  EXPECT_NE(out.find(R"("node_holes":[1],"edge_property":"directed","edges":[null,[0,2,)"), std::string::npos) << out;

  // Refused in turn: a hole at 1 where no nodes and one hole leave only slot 0, a graph that is
  // not directed, and an edge to slot 5 when only slot 0 exists.
  for (const char* bad : {
           R"({"nodes":[],"node_holes":[1],"edge_property":"directed","edges":[]})",
           R"({"nodes":[],"edge_property":"undirected","edges":[]})",
           R"({"nodes":[{"unique_id":"a","label":"a","node_type":"Model","tags":[],"columns":[]}],"edge_property":"directed","edges":[[0,5,{"edge_type":"Ref"}]]})",
       }) {
    LineageGraph h;
    EXPECT_FALSE(json::read_document(bad, [&](json::Reader& r) { return read_graph_json(r, h); }).ok()) << bad;
  }
}

}  // namespace
