// Small fixture projects run through the binary: macro files, templates that need a loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "json/reader.h"
#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace {

fs::path fixture(const std::string& name) { return fs::path(TOVEK_FIXTURES_DIR) / "commands" / name; }

std::set<std::string> json_edges(const RunResult& r) {
  std::set<std::string> out;
  auto v = json::parse(r.out);
  EXPECT_TRUE(v.ok()) << r.out;
  if (!v.ok()) return out;
  for (const auto& e : v->find("edges")->as_array())
    out.insert(e.find("source")->as_string() + " -> " + e.find("target")->as_string());
  return out;
}

TEST(FixtureProjects, TopLevelTextOfAMacroFileDoesNotRunInModels) {
  // macros/m.sql holds a macro and, outside it, a comment line with a ref('base') in it.
  RunResult r = run_tovek({"graph", "-p", fixture("macro_top_level").string(), "--no-cache", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json_edges(r), (std::set<std::string>{"model.base -> model.top"}));
}

TEST(FixtureProjects, LoaderTagKeepsTheRefsRecordedBeforeIt) {
  // models/chosen.sql: a ref through var() (which the regular-expression pass cannot read), then
  // an {% include %}.
  RunResult r = run_tovek({"graph", "-p", fixture("include_after_ref").string(), "--no-cache", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json_edges(r), (std::set<std::string>{"model.q -> model.chosen"}));
}

}  // namespace
