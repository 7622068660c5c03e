// dbt_project.yml: defaults, custom paths, vars, errors and path resolution.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/project/project_test_util.h"
#include "tovek_core/input.h"
#include "tovek_core/project/dbt_project.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Loads projects from fixtures and from files written into temporary folders, then compares the
// record, its resolved directories or the exact error text. Failures are checked at two levels:
// the kind and message of the error, and for a parse failure the single cause beneath it. Warnings
// go to stderr, so tests that care about them open a capture before the call and take its text
// afterwards. The target-path reader is tested apart from the load, since it accepts files that
// the load rejects.
TEST(DbtProjectLoad, NameOnlyGivesDefaultPathsAndNoVars) {
  auto p = DbtProject::load(fixture_project("default_paths"));
  ASSERT_TRUE(p.ok()) << p.error().chain();
  EXPECT_EQ(p->name, "default_paths");
  EXPECT_EQ(p->model_paths, Paths{"models"});
  EXPECT_EQ(p->seed_paths, Paths{"seeds"});
  EXPECT_EQ(p->snapshot_paths, Paths{"snapshots"});
  EXPECT_EQ(p->test_paths, Paths{"tests"});
  EXPECT_EQ(p->macro_paths, Paths{"macros"});
  EXPECT_EQ(p->analysis_paths, Paths{"analyses"});
  EXPECT_TRUE(p->vars.empty());
}

TEST(DbtProjectLoad, CustomPathsAndVarsOfEveryKind) {
  auto p = DbtProject::load(fixture_project("custom_paths"));
  ASSERT_TRUE(p.ok()) << p.error().chain();
  EXPECT_EQ(p->name, "custom_paths");
  // The repeated "transform" stays in the list, in its written place: loading does not remove
  // duplicates.
  EXPECT_EQ(p->model_paths, (Paths{"transform", "more", "transform"}));
  EXPECT_EQ(p->seed_paths, Paths{"data"});
  EXPECT_EQ(p->snapshot_paths, Paths{"snaps"});
  EXPECT_EQ(p->test_paths, Paths{"checks"});
  EXPECT_EQ(p->macro_paths, Paths{"lib"});
  EXPECT_EQ(p->analysis_paths, Paths{"adhoc"});

  const Value::Mapping& v = p->vars;
  // The exact count makes an extra or dropped var fail here, before the lookups by name.
  ASSERT_EQ(v.size(), 10u);
  EXPECT_TRUE(v.at("a_null").is_null());
  EXPECT_EQ(v.at("a_bool"), Value(true));
  EXPECT_EQ(v.at("a_yes"), Value("yes"));
  // The signedness is part of the expected value: 42 is compared as unsigned and -7 as signed.
  EXPECT_EQ(v.at("an_int"), Value(uint64_t{42}));
  EXPECT_EQ(v.at("a_negative"), Value(int64_t{-7}));
  EXPECT_EQ(v.at("a_float"), Value(2.5));
  EXPECT_EQ(v.at("a_text"), Value("hello"));
  EXPECT_EQ(v.at("a_date"), Value("2024-01-01"));
  // Compact JSON compares a nested value in one string and shows the number kinds: the float
  // prints as 3.0, not as 3.
  EXPECT_EQ(to_compact_json(v.at("a_list")), R"([1,"two",3.0])");
  EXPECT_EQ(to_compact_json(v.at("a_map")), R"({"nested":{"deep":"on"}})");

  ResolvedPaths r = p->resolve_paths(fixture_project("custom_paths"));
  // Resolved paths are expected below the canonical root, so a symbolic link on the way to the
  // fixture does not break the comparison.
  fs::path root = fs::canonical(fixture_project("custom_paths"));
  ASSERT_EQ(r.model_paths.size(), 3u);
  EXPECT_EQ(r.model_paths[0], root / "transform");
  // The duplicate entry survives resolution too: three entries in, three paths out, the first and
  // last equal.
  EXPECT_EQ(r.model_paths[2], r.model_paths[0]);
  EXPECT_EQ(r.seed_paths, std::vector<fs::path>{root / "data"});
  EXPECT_EQ(r.analysis_paths, std::vector<fs::path>{root / "adhoc"});
}

TEST(DbtProjectLoad, FileErrors) {
  TempDir missing_dir;
  // The folder itself does not exist, and the message names that folder rather than a file in it.
  fs::path nowhere = missing_dir.path() / "nope";
  auto a = DbtProject::load(nowhere);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "dbt project not found: no dbt_project.yml in " + nowhere.string());
  EXPECT_EQ(a.error().root, OrvaneError::Kind::ProjectNotFound);

  TempDir bad;
  // The byte e9 opens a multi-byte UTF-8 sequence, but a newline follows, so the text is invalid.
  // It fails as a read error, before any YAML parsing.
  bad.write("dbt_project.yml", "name: caf\xe9\n");
  auto b = DbtProject::load(bad.path());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().root, OrvaneError::Kind::FileReadError);
  EXPECT_EQ(b.error().message, "failed to read file " + (bad.path() / "dbt_project.yml").string() +
                                   ": stream did not contain valid UTF-8");

  TempDir dir_named;
  // A directory with the project file's name does exist, so the result is a read error and not
  // ProjectNotFound.
  fs::create_directory(dir_named.path() / "dbt_project.yml");
  auto c = DbtProject::load(dir_named.path());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().root, OrvaneError::Kind::FileReadError);
}

struct BadProject {
  const char* yaml;
  const char* cause;  // the record or reader error, as the cause of "Failed to parse {}"
};

TEST(DbtProjectLoad, RecordErrorsFailTheLoadWithTheirCause) {
  // Columns count from 1 and point at the value: in "name: 5" the 5 is the seventh character,
  // hence column 7. In "macro-paths: [a, 1]" the bad element has index 1 and sits at column 18. An
  // empty or null document is treated as a record without a name, while a top-level list is read
  // by position and so fails on its length.
  const BadProject cases[] = {
      {"", "missing field `name`"},
      {"~\n", "missing field `name`"},
      {"version: 2\n", "missing field `name` at line 1 column 1"},
      {"name: 5\n", "name: invalid type: integer `5`, expected a string at line 1 column 7"},
      {"name: p\nmodel-paths: models\n",
       "model-paths: invalid type: string \"models\", expected a sequence at line 2 column 14"},
      {"name: p\nseed-paths:\n", "seed-paths: invalid type: null, expected a sequence"},
      {"name: p\nmacro-paths: [a, 1]\n",
       "macro-paths[1]: invalid type: integer `1`, expected a string at line 2 column 18"},
      {"name: p\nvars: ~\n", "vars: invalid type: null, expected a map at line 2 column 7"},
      {"name: p\nvars: [1]\n", "vars: invalid type: sequence, expected a map"},
      {"[]\n", "invalid length 0, expected struct DbtProject with 8 elements"},
      {"[p, [a], [b], [c], [d], [e], [f], {}, extra]\n",
       "invalid length 9, expected fewer elements in array"},
      {"name: [unclosed\n", " at line "},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write("dbt_project.yml", c.yaml);
    auto r = DbtProject::load(d.path());
    ASSERT_FALSE(r.ok()) << c.yaml;
    EXPECT_EQ(r.error().message, "Failed to parse " + (d.path() / "dbt_project.yml").string());
    // The count is asserted first because the next line indexes the first cause, which is matched
    // as a substring.
    ASSERT_EQ(r.error().causes.size(), 1u) << c.yaml;
    EXPECT_NE(r.error().causes[0].find(c.cause), std::string::npos)
        << c.yaml << " gave " << r.error().causes[0];
  }
}

TEST(DbtProjectLoad, PositionalFormAndPresentEmptyLists) {
  TempDir d;
  // Elements fill the fields in order: name, model paths, seed paths. The fields past the end of
  // the list take their defaults, as snapshot_paths shows.
  d.write("dbt_project.yml", "[p, [m1, m2], [s]]\n");
  auto r = DbtProject::load(d.path());
  ASSERT_TRUE(r.ok()) << r.error().chain();
  EXPECT_EQ(r->name, "p");
  EXPECT_EQ(r->model_paths, (Paths{"m1", "m2"}));
  EXPECT_EQ(r->seed_paths, Paths{"s"});
  EXPECT_EQ(r->snapshot_paths, Paths{"snapshots"});

  TempDir e;
  // An empty list that is present differs from an absent key: it stays empty instead of becoming
  // "models", and resolves to no directories.
  e.write("dbt_project.yml", "name: p\nmodel-paths: []\n");
  auto s = DbtProject::load(e.path());
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->model_paths.empty());
  EXPECT_TRUE(s->resolve_paths(e.path()).model_paths.empty());
}

TEST(DbtProjectLoad, RepeatedKeyWarnsWithTheFilePath) {
  TempDir d;
  d.write("dbt_project.yml", "name: first\nname: second\nvars: {a: 1}\nvars: {b: 2}\n");
  StderrCapture err;
  auto r = DbtProject::load(d.path());
  std::string printed = err.take();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "second");
  EXPECT_EQ(to_compact_json(Value(r->vars)), R"({"b":2})");
  // The whole output must equal this one line. The second vars mapping replaces the first
  // entirely, leaving just b, and adds no warning of its own.
  EXPECT_EQ(printed, "Warning: duplicate YAML key 'name' in " +
                         (d.path() / "dbt_project.yml").string() + " (using last value)\n");
}

// The target-path is read on its own, quietly, and falls back to dbt's default whatever is wrong
// with the file: the commands that read the rest of it report its faults.
TEST(DbtProjectLoad, TargetPathOrTheDefault) {
  struct Case {
    const char* text;  // nullptr: no file
    const char* target;
  };
  // Besides the plain values, the table covers a number, a list, a misspelt key, broken YAML and a
  // top-level list, which give the default. A repeated key gives its last value, "b".
  const Case cases[] = {
      {nullptr, "target"},
      {"name: p\n", "target"},
      {"name: p\ntarget-path: ../docs\n", "../docs"},
      {"name: p\ntarget-path: \"/abs/out\"\n", "/abs/out"},
      {"target-path: build\n", "build"},  // the name is another reader's concern
      {"name: p\ntarget-path: 5\n", "target"},
      {"name: p\ntarget-path: [a]\n", "target"},
      {"name: p\ntarget_path: other\n", "target"},
      {"name: p\ntarget-path: a\ntarget-path: b\n", "b"},
      {"name: p\ntarget-path: [unclosed\n", "target"},
      {"- p\n- [models]\n", "target"},
  };
  for (const Case& c : cases) {
    TempDir d;
    if (c.text) d.write("dbt_project.yml", c.text);
    StderrCapture err;
    EXPECT_EQ(read_target_path(d.path()), c.target) << (c.text ? c.text : "(no file)");
    // Silence is required even for the repeated target-path, though the full load warns about a
    // repeated name.
    EXPECT_EQ(err.take(), "");
  }
}

TEST(ResolvedPathsTest, MissingAndAbsoluteEntriesStillResolve) {
  TempDir d;
  fs::create_directories(d.path() / "models");
  DbtProject p;
  // The second entry has no directory on disk, so resolution must not depend on the path existing.
  p.model_paths = {"models", "missing/deeper"};
  // An absolute entry is not joined below the project folder; it comes out as the same path that
  // the relative "models" gives.
  p.seed_paths = {(d.path() / "models").string()};
  fs::path root = fs::canonical(d.path());
  ResolvedPaths r = p.resolve_paths(d.path());
  EXPECT_EQ(r.model_paths, (std::vector<fs::path>{root / "models", root / "missing" / "deeper"}));
  EXPECT_EQ(r.seed_paths, std::vector<fs::path>{root / "models"});

  // No project file was written here. The defaults come from the folder alone, and analyses and
  // macros are returned although just models exists.
  ResolvedPaths def = ResolvedPaths::default_for(d.path());
  EXPECT_EQ(def.model_paths, std::vector<fs::path>{root / "models"});
  EXPECT_EQ(def.analysis_paths, std::vector<fs::path>{root / "analyses"});
  EXPECT_EQ(def.macro_paths, std::vector<fs::path>{root / "macros"});
}

}  // namespace
}  // namespace tovek_core::project
