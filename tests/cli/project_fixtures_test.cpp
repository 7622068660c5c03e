// Small fixture projects run through the binary: macro files, templates that need a loader,
// awkward names in Mermaid output, and the located warning for a schema file named on stdin.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace {

// The tests run on this folder itself and not on a copy, which is why their commands pass
// --no-cache.
fs::path fixture(const std::string& name) { return fs::path(TOVEK_FIXTURES_DIR) / "commands" / name; }

// Returns the edges as "source -> target". Being a set, it ignores their order and hides an edge
// printed twice.
std::set<std::string> json_edges(const RunResult& r) {
  std::set<std::string> out;
  auto v = json::parse(r.out);
  EXPECT_TRUE(v.ok()) << r.out;
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // set. The failure is recorded above and this leaves before v is read.
  if (!v.ok()) return out;
  for (const auto& e : v->find("edges")->as_array())
    out.insert(e.find("source")->as_string() + " -> " + e.find("target")->as_string());
  return out;
}

// A final newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FixtureProjects, TopLevelTextOfAMacroFileDoesNotRunInModels) {
  // macros/m.sql holds a macro and, outside it, a comment line with a ref('base') in it.
  RunResult r = run_tovek({"graph", "-p", fixture("macro_top_level").string(), "--no-cache", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole set is compared, so an additional edge fails the test just as a lost one does.
  EXPECT_EQ(json_edges(r), (std::set<std::string>{"model.base -> model.top"}));
}

TEST(FixtureProjects, LoaderTagKeepsTheRefsRecordedBeforeIt) {
  // models/chosen.sql: a ref through var() (which the regular-expression pass cannot read), then
  // an {% include %}.
  RunResult r = run_tovek({"graph", "-p", fixture("include_after_ref").string(), "--no-cache", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json_edges(r), (std::set<std::string>{"model.q -> model.chosen"}));
}

TEST(FixtureProjects, AwkwardNamesGiveValidMermaid) {
  const fs::path dir = fixture("awkward_names");
  const RE2 id_re("[A-Za-z0-9_]+");
  // A node line: indent, identifier, then the label between the shape's quotes.
  const RE2 node_re(R"re(\s+([^\s\[\(\{>]+)[\[\(\{>]+/?"(.*)"[\]\)\}\\]+)re");
  const RE2 subgraph_re(R"re(\s+subgraph (\S+)\["(.*)"\])re");
  // In "    model_plain -->|ref| model_a_q___b" the two groups take model_plain and model_a_q___b;
  // the text between the bars is not captured.
  const RE2 edge_re(R"(\s+(\S+) \S+\|[^|]*\| (\S+))");
  const RE2 class_re(R"(\s+class (\S+) \S+)");
  // The empty string stands for a run without --group-by.
  for (const char* group : {"", "directory", "node-type"}) {
    std::vector<std::string> args = {"graph",         "-p", dir.string(), "--source", "manifest",
                                     "--no-cache",    "-o", "mermaid"};
    if (*group) {
      args.push_back("--group-by");
      args.push_back(group);
    }
    RunResult r = run_tovek(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Filled as node lines are met. Edge and class lines look their identifiers up in it, so the
    // output has to declare a node before it refers to it.
    std::set<std::string> node_ids;
    std::size_t edges = 0, subgraphs = 0;
    for (const std::string& line : lines_of(r.out)) {
      std::string id, label, target;
      if (RE2::FullMatch(line, subgraph_re, &id, &label)) {
        ++subgraphs;
        EXPECT_TRUE(RE2::FullMatch(id, id_re)) << line;
        EXPECT_EQ(label.find('"'), std::string::npos) << line;
      } else if (RE2::FullMatch(line, edge_re, &id, &target)) {
        ++edges;
        EXPECT_TRUE(node_ids.count(id) && node_ids.count(target)) << line;
      } else if (RE2::FullMatch(line, class_re, &id)) {
        EXPECT_TRUE(node_ids.count(id)) << line;
      } else if (line.find("classDef") == std::string::npos && RE2::FullMatch(line, node_re, &id, &label)) {
        EXPECT_TRUE(RE2::FullMatch(id, id_re)) << line;
        // Different names can shrink to the same identifier once their special characters are
        // replaced; insert then reports false.
        EXPECT_TRUE(node_ids.insert(id).second) << "identifier used twice: " << line;
        EXPECT_EQ(label.find('"'), std::string::npos) << line;
        EXPECT_EQ(label.find('<'), std::string::npos) << line;
        EXPECT_EQ(label.find('\t'), std::string::npos) << line;
      }
    }
    EXPECT_EQ(node_ids.size(), 5u) << r.out;
    EXPECT_EQ(edges, 4u) << r.out;
    // Grouping changes only the number of subgraphs: none without it, three by directory, one by
    // node type. The node and edge counts above hold for all three runs.
    EXPECT_EQ(subgraphs, *group == 0 ? 0u : std::string(group) == "directory" ? 3u : 1u) << r.out;
    if (std::string(group) == "directory") {
      EXPECT_NE(r.out.find("    subgraph models_q_d[\"models/q#quot;d\"]\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("    subgraph models_caf_[\"models/café\"]\n"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("model_a_q___b[\"a#quot;q#lt;&'b\"]"), std::string::npos) << r.out;
    // In the identifier each character outside the allowed set becomes one underscore, counted by
    // character and not by byte: é, _ and ß give three, though é and ß take two bytes each in
    // UTF-8. The label keeps them as they are.
    EXPECT_NE(r.out.find("model_caf___[\"café_ß\"]"), std::string::npos) << r.out;
    // The brackets stay in the quoted label and # is written as #num;, while in the identifier [,
    // ] and # each turn into an underscore, giving x_1__y.
    EXPECT_NE(r.out.find("model_x_1__y[\"x[1]#num;y\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("model_line_break_tab[\"line break tab\"]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("model_plain -->|ref| model_a_q___b\n"), std::string::npos) << r.out;
  }
}

TEST(FixtureProjects, SchemaFileOnStdinWarnsWithItsLineAndColumn) {
  const fs::path dir = fixture("bad_schema");
  RunOptions o;
  o.args = {"list", "-p", dir.string(), "--no-cache"};
  // The line on stdin is relative, so the program runs in the project folder, where
  // models/broken.yml leads to the file.
  o.cwd = dir;
  o.stdin_text = "models/broken.yml\n";
  RunResult r = run_tovek(o);
  ASSERT_EQ(r.code, 0) << r.err;
  // The build reads the file as one of the project's schema files, then the stdin input names it:
  // both warnings give the same reason.
  std::vector<std::string> reasons;
  const RE2 warning_re(R"(Warning: could not parse (\S+): (.*))");
  for (const std::string& line : lines_of(r.err)) {
    std::string path, reason;
    // Only the reason is kept, so the two warnings may write the path differently.
    if (RE2::FullMatch(line, warning_re, &path, &reason)) reasons.push_back(reason);
  }
  ASSERT_EQ(reasons.size(), 2u) << r.err;
  EXPECT_EQ(reasons[0], reasons[1]);
  // The check ends before the column's number, so only the line is fixed.
  EXPECT_NE(reasons[1].find(" at line 4 column "), std::string::npos) << r.err;
}

}  // namespace
