/*
 * Renders small in-memory graphs as DOT and Mermaid text and compares the result with golden files
 * or exact strings. The `dot` and `mermaid` helpers point a writer at a local string and return
 * the whole document. A shared table of groupings runs the formats flat, by node type and by
 * directory, and its names form part of the golden file names. One test also writes files under
 * the build directory and runs Graphviz on them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fixture_graphs.h"
#include "tovek_core/render/dot.h"
#include "tovek_core/render/mermaid.h"

using namespace tovek_core;
using namespace tovek_core::render;
using render_fixtures::expect_golden;

namespace {

std::string dot(const graph::LineageGraph& g, std::optional<GroupBy> gb, Direction d = Direction::Lr) {
  std::string s;
  Out out = Out::to_string(&s);
  render_dot_to_writer(out, g, gb, d);
  return s;
}

std::string mermaid(const graph::LineageGraph& g, std::optional<GroupBy> gb, bool cols,
                    Direction d = Direction::Lr) {
  std::string s;
  Out out = Out::to_string(&s);
  render_mermaid_to_writer(out, g, gb, d, cols);
  return s;
}

struct Variant {
  const char* name;
  std::optional<GroupBy> group_by;
};
const Variant kVariants[] = {
    {"flat", std::nullopt}, {"by_type", GroupBy::NodeType}, {"by_dir", GroupBy::Directory}};

TEST(DotOutput, Goldens) {
  for (const auto& v : kVariants) {
    expect_golden(std::string("every_kind_") + v.name + ".dot",
                  dot(render_fixtures::every_kind_graph(), v.group_by));
  }
  expect_golden("chain_tb.dot", dot(render_fixtures::chain_graph(), std::nullopt, Direction::Tb));
  // Even with no nodes the header and the two blank lines of the empty body are written.
  EXPECT_EQ(dot(graph::LineageGraph{}, std::nullopt),
            "digraph tovek {\n  rankdir=LR;\n  node [shape=box, style=filled, "
            "fontname=\"Helvetica\"];\n\n\n}\n");
}

TEST(DotOutput, GraphvizAcceptsEveryDocument) {
  // `command -v` fails when no `dot` program can be found; the test is then skipped, not failed.
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "graphviz not installed";
  std::string dir = std::string(TOVEK_BUILD_DIR) + "/dot_check";
  std::filesystem::create_directories(dir);
  int i = 0;
  for (const auto& g : {render_fixtures::every_kind_graph(), render_fixtures::chain_graph(), graph::LineageGraph{}}) {
    for (const auto& v : kVariants) {
      // The running number gives each of the nine pairs of graph and grouping its own file.
      std::string file = dir + "/g" + std::to_string(i++) + ".dot";
      std::ofstream(file) << dot(g, v.group_by);
      std::string err = file + ".err";
      int rc = std::system(("dot -Tsvg " + file + " -o " + file + ".svg 2>" + err).c_str());
      std::ifstream e(err);
      std::string msg((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
      EXPECT_EQ(rc, 0) << file;
      // Graphviz can warn and still exit with 0, so its error output must be empty too.
      EXPECT_EQ(msg, "") << file;
    }
  }
}

TEST(MermaidOutput, Goldens) {
  for (const auto& v : kVariants) {
    expect_golden(std::string("every_kind_") + v.name + ".mmd",
                  mermaid(render_fixtures::every_kind_graph(), v.group_by, false));
  }
  expect_golden("every_kind_columns.mmd", mermaid(render_fixtures::every_kind_graph(), std::nullopt, true));
  EXPECT_EQ(mermaid(graph::LineageGraph{}, std::nullopt, false, Direction::Tb), "flowchart TB\n");
}

TEST(MermaidOutput, IdsThatCollideAfterCleaningStayDistinct) {
  graph::LineageGraph g;
  auto a = g.add_node(render_fixtures::node("model.a_b", "x", graph::NodeType::Model, "my-dir/x.sql"));
  auto b = g.add_node(render_fixtures::node("model_a.b", "y", graph::NodeType::Model, "my_dir/y.sql"));
  g.add_edge(a, b, {graph::EdgeType::Ref, std::nullopt});
  // Both ids clean to `model_a_b` and both directories to `my_dir`; the first keeps the plain name
  // and the next gets `_2`. Labels keep the uncleaned text. Edges must use the numbered ids, or
  // they would join the wrong nodes.
  std::string s = mermaid(g, GroupBy::Directory, false);
  EXPECT_NE(s.find("subgraph my_dir[\"my-dir\"]"), std::string::npos) << s;
  EXPECT_NE(s.find("subgraph my_dir_2[\"my_dir\"]"), std::string::npos) << s;
  EXPECT_NE(s.find("model_a_b[\"x\"]"), std::string::npos) << s;
  EXPECT_NE(s.find("model_a_b_2[\"y\"]"), std::string::npos) << s;
  EXPECT_NE(s.find("model_a_b -->|ref| model_a_b_2"), std::string::npos) << s;
  std::string d = dot(g, GroupBy::Directory);
  // Graphviz draws a box for subgraphs whose name starts with `cluster`, so the prefix goes before
  // the cleaned name.
  EXPECT_NE(d.find("subgraph cluster_my_dir {"), std::string::npos) << d;
  EXPECT_NE(d.find("subgraph cluster_my_dir_2 {"), std::string::npos) << d;
}

}  // namespace
