/*
 * Pins the exact text the SVG renderer produces, from whole golden documents down to single
 * numbers. Most tests build a small lineage graph, render it to a string and look for literal
 * fragments, so a change in attribute order, spacing or number format fails them just as a changed
 * position does. The last test hands the same golden graphs to xmllint, which checks that the
 * documents are well-formed XML and not merely unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graphs.h"
#include "tovek_core/render/svg.h"

using namespace tovek_core;
using namespace tovek_core::render;
using namespace render2_fixtures;

namespace {

// The viewBox repeats the width and height, so one user unit is one pixel and the coordinates in
// the tests read as pixels.
std::string svg_header(const std::string& w, const std::string& h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
         "\" height=\"" + h + "\">\n";
}

// Relies on a fresh graph numbering its nodes 0, 1, 2 in order of insertion: node i links back to
// i - 1 without keeping returned indices.
graph::LineageGraph chain_of(int length) {
  graph::LineageGraph g;
  for (int i = 0; i < length; ++i) {
    g.add_node(node("model.n" + std::to_string(i), "n" + std::to_string(i)));
    if (i > 0) ref(g, static_cast<graph::NodeIndex>(i - 1), static_cast<graph::NodeIndex>(i));
  }
  return g;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

TEST(SvgOutput, Goldens) {
  for (const Named& f : kGoldenGraphs) {
    std::string s = render_svg_to_string(f.make());
    expect_golden(std::string(f.name) + ".svg", s);
    std::string again;
    // The graph is built a second time and rendered through the writer, so both entry points must
    // agree and the result may not vary between two builds. The text is compared while the writer
    // still exists, so it must have arrived by then.
    Out out = Out::to_string(&again);
    render_svg_to_writer(out, f.make());
    EXPECT_EQ(again, s) << f.name;
  }
}

TEST(SvgOutput, Geometry) {
  std::string empty = render_svg_to_string(graph::LineageGraph{});
  // Cuts out the first line with its newline. Without a newline, npos + 1 wraps to 0 and the empty
  // cut fails the comparison.
  EXPECT_EQ(empty.substr(0, empty.find('\n') + 1), svg_header("1180", "100"));
  // With no nodes, neither tag may appear, not even in the legend or the arrowhead, so elsewhere
  // these tags mark edges and nodes.
  EXPECT_FALSE(contains(empty, "<path"));
  EXPECT_FALSE(contains(empty, "<g "));
  EXPECT_TRUE(contains(empty, "  <rect x=\"40\" y=\"70\" width=\"12\" height=\"12\" rx=\"2\" fill=\"#4A90D9\" />\n"));
  EXPECT_TRUE(contains(empty, "  <text x=\"1046\" y=\"80\" fill=\"#ccc\" font-family=\"Helvetica,Arial,sans-serif\" "
                              "font-size=\"10\">phantom</text>\n</svg>\n"));

  graph::LineageGraph one;
  one.add_node(node("seed.a", "a", graph::NodeType::Seed));
  std::string s = render_svg_to_string(one);
  EXPECT_EQ(s.substr(0, s.find('\n') + 1), svg_header("1180", "180"));
  EXPECT_TRUE(contains(s, "    <rect x=\"40\" y=\"40\" width=\"160\" height=\"40\" rx=\"8\" fill=\"#F39C12\" />\n"));
  EXPECT_TRUE(contains(s, "    <text x=\"120\" y=\"60\" text-anchor=\"middle\" dominant-baseline=\"central\" "
                          "fill=\"#ffffff\" font-family=\"Helvetica,Arial,sans-serif\" font-size=\"12\">seed:a</text>\n"));

  // Three layers, the widest of five nodes.
  graph::LineageGraph wide = chain_of(3);
  // Node 1 already feeds node 2, so four more targets make five in the last layer. Height is 80 +
  // 5 * 100 = 580, while three layers need only 80 + 3 * 220 = 740 and the width stays at its
  // minimum of 1180.
  for (int i = 0; i < 4; ++i) ref(wide, 1, wide.add_node(node("model.w" + std::to_string(i), "w")));
  s = render_svg_to_string(wide);
  EXPECT_EQ(s.substr(0, s.find('\n') + 1), svg_header("1180", "580"));
  // Eight layers pass that minimum: 80 + 8 * 220 = 1840.
  s = render_svg_to_string(chain_of(8));
  EXPECT_EQ(s.substr(0, s.find('\n') + 1), svg_header("1840", "180"));
}

TEST(SvgOutput, EdgesAndNodes) {
  // a feeds b, c, d in layer 1, which all feed e; d ends at position 2.
  graph::LineageGraph g;
  auto n = models(g, {"a", "b", "c", "d"});
  ref(g, n[0], n[1], graph::EdgeType::Source);
  ref(g, n[0], n[2], graph::EdgeType::Test);
  ref(g, n[0], n[3], graph::EdgeType::Exposure);
  auto e = models(g, {"e"})[0];
  ref(g, n[1], e);
  ref(g, n[2], e);
  g.add_edge(n[3], e, {graph::EdgeType::Ref, 3});  // collapsed: drawn like a plain ref
  g.add_node(node("model.ghost", "x<y & \"z\" 'w'", graph::NodeType::Phantom));
  std::string s = render_svg_to_string(g);
  // Boxes are 160 by 40 at a pitch of 220 by 100, so d at position 2 has its middle at 40 + 2 *
  // 100 + 20 = 260. The control points lie 24 in from each end, 0.4 of the 60 gap.
  EXPECT_TRUE(contains(s, "  <path d=\"M200,60 C224,60 236,260 260,260\" fill=\"none\" "
                          "style=\"stroke:#555;stroke-width:2.5\" marker-end=\"url(#arrowhead)\" "
                          "data-source=\"model.a\" data-target=\"model.d\" />\n"));
  EXPECT_TRUE(contains(s, "style=\"stroke:#555;stroke-width:1.5;stroke-dasharray:5,3\""));
  EXPECT_TRUE(contains(s, "style=\"stroke:#555;stroke-width:1;stroke-dasharray:2,2\""));
  EXPECT_TRUE(contains(s, "  <path d=\"M420,260 C444,260 456,60 480,60\" fill=\"none\" "
                          "style=\"stroke:#555;stroke-width:1.5\" marker-end=\"url(#arrowhead)\" "
                          "data-source=\"model.d\" data-target=\"model.e\" />\n"));
  EXPECT_TRUE(contains(s, "fill=\"#000000\" font-family=\"Helvetica,Arial,sans-serif\" "
                          "font-size=\"12\">?:x&lt;y &amp; &quot;z&quot; &apos;w&apos;</text>"));
  // Edges come before nodes so boxes cover the curves.
  EXPECT_LT(s.rfind("<path"), s.find("<g "));
}

// A label longer than the narrowest box widens every box of its layer; the layers after it move
// right by as much, edges meet the wider boxes' sides, and the canvas grows with them.
TEST(SvgOutput, LongLabelsWidenTheirLayer) {
  graph::LineageGraph g;
  auto n = models(g, {"a", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "short", "c", "d", "e"});
  ref(g, n[0], n[1]);
  // Puts "short" in the same layer as the long label, to show that its box widens too. Having no
  // successor, it takes the second row.
  ref(g, n[0], n[2]);
  ref(g, n[1], n[3]);
  ref(g, n[3], n[4]);
  ref(g, n[4], n[5]);
  std::string s = render_svg_to_string(g);
  // Forty x need at most 285 pixels at 12 pixels in any of the named fonts, and 12 on each side.
  EXPECT_EQ(s.substr(0, s.find('\n') + 1), svg_header("1329", "280"));
  // 285 for the text plus 12 on each side gives 309. The canvas grows by the extra 149: 80 + 5 *
  // 220 + 149 = 1329.
  EXPECT_TRUE(contains(s, "    <rect x=\"260\" y=\"40\" width=\"309\" height=\"40\" rx=\"8\" fill=\"#4A90D9\" />\n"));
  EXPECT_TRUE(contains(s, "    <rect x=\"260\" y=\"140\" width=\"309\" height=\"40\" rx=\"8\" fill=\"#4A90D9\" />\n"));
  // The middle of the widened box, 260 + 309 / 2, which also needs a fractional coordinate.
  EXPECT_TRUE(contains(s, "    <text x=\"414.5\" y=\"160\" text-anchor=\"middle\""));
  // The next layer starts after the wide box and the usual gap: 260 + 309 + 60 = 629.
  EXPECT_TRUE(contains(s, "    <rect x=\"629\" y=\"40\" width=\"160\" height=\"40\""));
  EXPECT_TRUE(contains(s, "    <rect x=\"1069\" y=\"40\" width=\"160\" height=\"40\""));
  EXPECT_TRUE(contains(s, "<path d=\"M200,60 C224,60 236,160 260,160\""));
  EXPECT_TRUE(contains(s, "<path d=\"M569,60 C593,60 605,60 629,60\""));
  EXPECT_TRUE(contains(s, "<path d=\"M789,60 C813,60 825,60 849,60\""));
}

TEST(SvgOutput, Numbers) {
  struct Case {
    double v;
    const char* text;
  };
  // Covers the forms a plain number printer gets wrong: negative zero loses its sign, a sum keeps
  // all the digits needed to read back the same double, and very large or small values are written
  // without an exponent.
  const Case cases[] = {{120, "120"},     {3.5, "3.5"},           {0, "0"},
                        {-0.0, "0"},      {-12.25, "-12.25"},     {0.1 + 0.2, "0.30000000000000004"},
                        {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}};
  for (const Case& c : cases) EXPECT_EQ(svg_number(c.v), c.text) << c.text;
}

TEST(SvgOutput, XmllintAcceptsEveryDocument) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
  std::string dir = std::string(TOVEK_BUILD_DIR) + "/render2_svg_check";
  std::filesystem::create_directories(dir);
  for (const Named& f : kGoldenGraphs) {
    std::string file = dir + "/" + f.name + ".svg";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(file, std::ios::binary) << render_svg_to_string(f.make());
    std::string err = file + ".err";
    int rc = std::system(("xmllint --noout " + file + " 2>" + err).c_str());
    EXPECT_EQ(rc, 0) << f.name;
    // Anything printed to the error stream fails the test, even when the exit code is 0.
    EXPECT_EQ(read_file(err), "") << f.name;
  }
}
