/*
 * Feeds hand-built lineage and impact results to the plain, DOT and Mermaid renderers and compares
 * the whole text, so a change of spacing, order or colour shows up here. The capture helper runs a
 * renderer against a string sink, the two sample builders supply the data, and a test that needs a
 * variant alters its own copy. In both graph forms a table or model becomes a cluster, sorted by
 * label, and its columns become nodes numbered in sorted order, so a new name shifts the ids that
 * follow it. An edge carries the transformation of the column it points to.
 */
#include <gtest/gtest.h>

#include "tovek_core/render/column_graph.h"

namespace cl = tovek_core::column_lineage;
namespace render = tovek_core::render;
using T = cl::TransformationType;

namespace {

// Whatever f writes lands in a string, so the renderers need no file or terminal. The result of
// finish is dropped: a failed write would show only as a text mismatch.
template <class F>
std::string capture(F&& f) {
  std::string s;
  {
    // The sink is given a pointer to s, so it lives in an inner block: it is finished and
    // destroyed before s is returned.
    render::Out out = render::Out::to_string(&s);
    f(out);
    (void)out.finish();
  }
  return s;
}

// One model with a column for each shape a renderer must handle: two sources with and without
// hops, a direct read, a literal, and no source. The counts are set by hand and the plain heading
// prints them as given, 3/4.
std::vector<cl::ModelColumnLineage> upstream_sample() {
  cl::ModelColumnLineage m;
  m.model = "orders";
  m.traced_columns = 3;
  m.total_columns = 4;
  // A path is stored from the model back to the source: stg_pay is the hop nearest orders, int_pay
  // the one nearest raw.pay. Plain text prints it reversed, from raw.pay.amt through
  // int_pay.amount to stg_pay.amount, and tags the cast hop in brackets but not the direct one.
  m.columns.push_back({"amount", T::Aggregation,
                       {{"raw.pay", "amt", {{"stg_pay", "amount", T::Cast}, {"int_pay", "amount", T::Direct}}},
                        {"raw.pay", "fee", {}}}});
  m.columns.push_back({"id", T::Direct, {{"raw.orders", "id", {}}}});
  // An empty table name stands for a value with no table behind it; it is shown as (literal) and
  // gets a cluster like a real table.
  m.columns.push_back({"one", T::Unknown, {{"", "one", {}}}});
  // No source means no edge, yet the column keeps its line in plain text and its node in the
  // graphs.
  m.columns.push_back({"lonely", T::Conditional, {}});
  return {m};
}

TEST(ColumnGraphPlain, AlignsColumnsAndListsHops) {
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_plain_to_writer(o, upstream_sample()); }),
            "orders (3/4 columns traced)\n"
            "  amount  \u2192  raw.pay.amt \u2192 int_pay.amount \u2192 stg_pay.amount [cast] (aggregation)\n"
            "               raw.pay.fee (aggregation)\n"
            "  id      \u2192  raw.orders.id (direct)\n"
            "  one     \u2192  (literal).one (unknown)\n"
            "  lonely  (no sources)\n");
  // No lineage gives no text at all, while the graph forms still write their frame.
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_plain_to_writer(o, {}); }), "");
  // Width counts bytes, the fill counts characters.
  cl::ModelColumnLineage wide;
  wide.model = "m";
  // This name has 5 bytes but 3 characters, so the width is 5: it gets 2 fill spaces and ab gets
  // 3, each followed by the gap of 2.
  wide.columns.push_back({"\u00e9t\u00e9", T::Direct, {}});
  wide.columns.push_back({"ab", T::Direct, {}});
  // Two models show the separator: one blank line between them, none after the last. Their unset
  // counts print as 0/0 although each has two columns, so the heading does not count columns
  // itself.
  std::vector<cl::ModelColumnLineage> two{wide, wide};
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_plain_to_writer(o, two); }),
            "m (0/0 columns traced)\n  \u00e9t\u00e9    (no sources)\n  ab     (no sources)\n\n"
            "m (0/0 columns traced)\n  \u00e9t\u00e9    (no sources)\n  ab     (no sources)\n");
}

// An id is the cluster number, then the column number: orders is the third label, so its columns
// are n2_0 to n2_3, and lonely sorts before one although it was added later. Raw columns share the
// grey of unknown. Edges come in id order, so the path of amt is scattered: n4_0 to n1_0, n1_0 to
// n5_0, n5_0 to n2_0.
TEST(ColumnGraphDot, ClustersColoursAndSortedEdges) {
  auto lineages = upstream_sample();
  lineages.push_back(lineages[0]);  // the same edges twice are written once
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_dot_to_writer(o, lineages); }),
            "digraph column_lineage {\n"
            "  compound=true;\n"
            "  newrank=true;\n"
            "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n"
            "\n"
            "  subgraph cluster_0 {\n    label=\"(literal)\";\n    style=rounded;\n\n"
            "    \"n0_0\" [label=\"one\", fillcolor=\"#D5D8DC\"];\n  }\n"
            "  subgraph cluster_1 {\n    label=\"int_pay\";\n    style=rounded;\n\n"
            "    \"n1_0\" [label=\"amount\", fillcolor=\"#AED6F1\"];\n  }\n"
            "  subgraph cluster_2 {\n    label=\"orders\";\n    style=rounded;\n\n"
            "    \"n2_0\" [label=\"amount\", fillcolor=\"#FAD7A0\"];\n"
            "    \"n2_1\" [label=\"id\", fillcolor=\"#AED6F1\"];\n"
            "    \"n2_2\" [label=\"lonely\", fillcolor=\"#F9E79F\"];\n"
            "    \"n2_3\" [label=\"one\", fillcolor=\"#D5D8DC\"];\n  }\n"
            "  subgraph cluster_3 {\n    label=\"raw.orders\";\n    style=rounded;\n\n"
            "    \"n3_0\" [label=\"id\", fillcolor=\"#D5D8DC\"];\n  }\n"
            "  subgraph cluster_4 {\n    label=\"raw.pay\";\n    style=rounded;\n\n"
            "    \"n4_0\" [label=\"amt\", fillcolor=\"#D5D8DC\"];\n"
            "    \"n4_1\" [label=\"fee\", fillcolor=\"#D5D8DC\"];\n  }\n"
            "  subgraph cluster_5 {\n    label=\"stg_pay\";\n    style=rounded;\n\n"
            "    \"n5_0\" [label=\"amount\", fillcolor=\"#D7BDE2\"];\n  }\n"
            "\n"
            "  \"n0_0\" -> \"n2_3\" [label=\"unknown\"];\n"
            "  \"n1_0\" -> \"n5_0\" [label=\"cast\"];\n"
            "  \"n3_0\" -> \"n2_1\" [label=\"direct\"];\n"
            "  \"n4_0\" -> \"n1_0\" [label=\"direct\"];\n"
            "  \"n4_1\" -> \"n2_0\" [label=\"aggregation\"];\n"
            "  \"n5_0\" -> \"n2_0\" [label=\"aggregation\"];\n"
            "}\n");
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_dot_to_writer(o, {}); }),
            "digraph column_lineage {\n  compound=true;\n  newrank=true;\n"
            "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n\n\n}\n");
}

TEST(ColumnGraphMermaid, EdgesInInsertionOrderWithoutRepeats) {
  auto lineages = upstream_sample();
  lineages.push_back(lineages[0]);
  // A quote would end the Mermaid label early, so it is written as #quot;. The rename also splits
  // the two copies into separate clusters, and as a quote sorts before d, this one takes sg2 and
  // orders sg3.
  lineages[0].model = "or\"ders";
  // The second copy keeps only amount. Its hops through int_pay and stg_pay repeat edges of the
  // first copy, so it adds just the two edges into n3_0.
  lineages[1].columns.resize(1);
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_mermaid_to_writer(o, lineages); }),
            "flowchart LR\n"
            "  subgraph sg0[\"(literal)\"]\n    n0_0[\"one\"]\n  end\n"
            "  subgraph sg1[\"int_pay\"]\n    n1_0[\"amount\"]\n  end\n"
            "  subgraph sg2[\"or#quot;ders\"]\n    n2_0[\"amount\"]\n    n2_1[\"id\"]\n    n2_2[\"lonely\"]\n"
            "    n2_3[\"one\"]\n  end\n"
            "  subgraph sg3[\"orders\"]\n    n3_0[\"amount\"]\n  end\n"
            "  subgraph sg4[\"raw.orders\"]\n    n4_0[\"id\"]\n  end\n"
            "  subgraph sg5[\"raw.pay\"]\n    n5_0[\"amt\"]\n    n5_1[\"fee\"]\n  end\n"
            "  subgraph sg6[\"stg_pay\"]\n    n6_0[\"amount\"]\n  end\n"
            "\n"
            "  n5_0 -->|\"direct\"|n1_0\n"
            "  n1_0 -->|\"cast\"|n6_0\n"
            "  n6_0 -->|\"aggregation\"|n2_0\n"
            "  n5_1 -->|\"aggregation\"|n2_0\n"
            "  n4_0 -->|\"direct\"|n2_1\n"
            "  n0_0 -->|\"unknown\"|n2_3\n"
            "  n6_0 -->|\"aggregation\"|n3_0\n"
            "  n5_1 -->|\"aggregation\"|n3_0\n");
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_graph_mermaid_to_writer(o, {}); }),
            "flowchart LR\n\n");
}

// An impact path runs away from the start column, leaves that column out and ends with the
// impacted column itself.
std::vector<cl::ColumnImpactResult> impact_sample() {
  cl::ColumnImpactResult a{"stg", "id", {}, {}};
  a.impacted_columns.push_back({"model.b", "b", "customer_id", T::Direct, {{"b", "customer_id", T::Direct}}});
  // Plain text drops the last hop from its via list because the line already names it: here
  // b.customer_id and m2.k remain, while the entry for b has nothing left and prints no via.
  a.impacted_columns.push_back({"model.c", "c", "last_id", T::Aggregation,
                                {{"b", "customer_id", T::Direct}, {"m2", "k", T::Cast}, {"c", "last_id", T::Aggregation}}});
  cl::ColumnImpactResult none{"stg", "name", {}, {}};
  cl::ColumnImpactResult one{"x", "y", {}, {}};
  one.impacted_columns.push_back({"model.z", "z", "y", T::Expression, {{"z", "y", T::Expression}}});
  return {a, none, one};
}

TEST(ColumnImpactOutput, PlainDotAndMermaid) {
  auto results = impact_sample();
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_impact_plain_to_writer(o, results); }),
            "stg.id (2 impacted columns)\n"
            "  customer_id  \u2192  b (direct)\n"
            "  last_id      \u2192  c (aggregation, via b.customer_id \u2192 m2.k [cast])\n"
            "\n"
            "stg.name (0 impacted columns)\n"
            "\n"
            "x.y (1 impacted column)\n"
            "  y  \u2192  z (expression)\n");
  // Both impacted columns are reached through the edge from stg.id to b.customer_id, which is
  // written once.
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_impact_dot_to_writer(o, {results[0]}); }),
            "digraph column_lineage {\n  compound=true;\n  newrank=true;\n"
            "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n\n"
            "  subgraph cluster_0 {\n    label=\"b\";\n    style=rounded;\n\n"
            "    \"n0_0\" [label=\"customer_id\", fillcolor=\"#AED6F1\"];\n  }\n"
            "  subgraph cluster_1 {\n    label=\"c\";\n    style=rounded;\n\n"
            "    \"n1_0\" [label=\"last_id\", fillcolor=\"#FAD7A0\"];\n  }\n"
            "  subgraph cluster_2 {\n    label=\"m2\";\n    style=rounded;\n\n"
            "    \"n2_0\" [label=\"k\", fillcolor=\"#D7BDE2\"];\n  }\n"
            "  subgraph cluster_3 {\n    label=\"stg\";\n    style=rounded;\n\n"
            "    \"n3_0\" [label=\"id\", fillcolor=\"#D5D8DC\"];\n  }\n\n"
            "  \"n0_0\" -> \"n2_0\" [label=\"cast\"];\n"
            "  \"n2_0\" -> \"n1_0\" [label=\"aggregation\"];\n"
            "  \"n3_0\" -> \"n0_0\" [label=\"direct\"];\n"
            "}\n");
  // A start column without impacts still gets a node: stg.name is n3_1, with no edge, in the
  // cluster it shares with stg.id.
  EXPECT_EQ(capture([&](render::Out& o) { render::render_column_impact_mermaid_to_writer(o, {results[0], results[1]}); }),
            "flowchart LR\n"
            "  subgraph sg0[\"b\"]\n    n0_0[\"customer_id\"]\n  end\n"
            "  subgraph sg1[\"c\"]\n    n1_0[\"last_id\"]\n  end\n"
            "  subgraph sg2[\"m2\"]\n    n2_0[\"k\"]\n  end\n"
            "  subgraph sg3[\"stg\"]\n    n3_0[\"id\"]\n    n3_1[\"name\"]\n  end\n"
            "\n"
            "  n3_0 -->|\"direct\"|n0_0\n"
            "  n0_0 -->|\"cast\"|n2_0\n"
            "  n2_0 -->|\"aggregation\"|n1_0\n");
}

}  // namespace
