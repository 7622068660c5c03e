// Where the commands find manifest.json: in the target-path that dbt_project.yml sets (relative to
// the project folder, as dbt writes it there), at --manifest-path (which wins, and which summary
// reads from either source), and what they say when there is none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace manifest_location_test {

// <tmp>/<tag>/shop, a copy of the example project; its manifest moved to `manifest` (a path
// relative to the project folder), every file dated an hour back and the manifest a minute after.
class MovedManifest {
 public:
  MovedManifest(const std::string& tag, const std::string& manifest) {
    // The process id keeps test processes that run at once apart, and the tag keeps objects of one
    // process apart. Two objects alive together need different tags, because the constructor first
    // deletes whatever stands at this path.
    root_ = fs::temp_directory_path() / ("tovek_" + tag + "_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(cli_test::example_project(), project(), fs::copy_options::recursive);
    fs::remove_all(project() / ".tovek_cache");
    // The path may climb out of the project: "../docs/manifest.json" joined to <root>/shop becomes
    // <root>/docs/manifest.json. Normalising works on the text alone, so tests can compare the
    // result with a normalised path from the output.
    manifest_ = (project() / manifest).lexically_normal();
    fs::create_directories(manifest_.parent_path());
    // This has to come before target/ is deleted, since the manifest starts out in there. With
    // target/ gone, a lookup in the default place finds nothing.
    fs::rename(project() / "target" / "manifest.json", manifest_);
    fs::remove_all(project() / "target");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The walk starts at root_ and not at the project, because the manifest may lie in a folder
    // beside it. The manifest gets the base date here too, until the line after the loop sets its
    // own.
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) fs::last_write_time(e.path(), base);
    // One minute newer than every other file, so the commands have to report the manifest as up to
    // date.
    fs::last_write_time(manifest_, base + std::chrono::minutes(1));
  }
  // Deletes the parent of the project, which takes along a manifest folder such as <root>/docs.
  ~MovedManifest() { fs::remove_all(root_); }

  // Adds a line to dbt_project.yml, keeping its date.
  void add_project_line(const std::string& line) const {
    const fs::path file = project() / "dbt_project.yml";
    const auto stamp = fs::last_write_time(file);
    // The stream is a temporary, closed at the end of this statement, so the write is done before
    // the date is put back. Without that step the file would be dated now, about 59 minutes after
    // the manifest.
    std::ofstream(file, std::ios::app) << line << "\n";
    fs::last_write_time(file, stamp);
  }

  fs::path project() const { return root_ / "shop"; }
  const fs::path& manifest() const { return manifest_; }
  std::string dir() const { return project().string(); }

 private:
  fs::path root_;
  fs::path manifest_;
};

std::string summary_manifest_line(const std::string& out) {
  const std::size_t at = out.find("Manifest:");
  return at == std::string::npos ? "<none>" : out.substr(at, out.find('\n', at) - at);
}

TEST(ManifestLocation, TargetPathOfTheProjectFile) {
  MovedManifest p("target_path", "../docs/manifest.json");
  struct Case {
    const char* target_path;  // the dbt_project.yml line; empty: none
    bool found;
  };
  for (const Case& c : {Case{"", false}, Case{"target-path: ../docs", true},
                        Case{"target-path: \"../docs/\"", true}}) {
    SCOPED_TRACE(c.target_path);
    // A new copy for each case, because lines are appended: in a shared project the target-path of
    // one case would still stand in the next. Its tag differs from that of p, which is still
    // alive.
    MovedManifest q("target_path_case", "../docs/manifest.json");
    if (*c.target_path) q.add_project_line(c.target_path);
    // Where the commands look when no target-path is set. In that case the manifest does exist,
    // but in docs/, where nothing points to it.
    const std::string missing = (q.project() / "target" / "manifest.json").string();

    RunResult check = run_tovek({"check-manifest", "-o", "json", "-p", q.dir()});
    RunResult summary = run_tovek({"summary", "--no-cache", "-p", q.dir()});
    RunResult from_manifest = run_tovek({"summary", "--no-cache", "--source", "manifest", "-p", q.dir()});
    RunResult column = run_tovek({"column", "upstream", "orders", "--no-cache", "-o", "plain", "-p", q.dir()});
    if (c.found) {
      EXPECT_EQ(check.code, 0) << check.err;
      auto v = json::parse(check.out);
      ASSERT_TRUE(v.ok()) << check.out;
      // Normalised first, because a target-path of ../docs may be reported as
      // shop/../docs/manifest.json, which names the same file.
      EXPECT_EQ(fs::path(v->find("manifest_path")->as_string()).lexically_normal(), q.manifest());
      EXPECT_EQ(v->find("is_stale")->as_bool(), false);
      EXPECT_EQ(summary.code, 0) << summary.err;
      EXPECT_EQ(summary_manifest_line(summary.out), "Manifest:      up-to-date");
      EXPECT_EQ(from_manifest.code, 0) << from_manifest.err;
      // rfind with position 0 can match only at the start, so a result of 0 means that the output
      // begins with this text.
      EXPECT_EQ(from_manifest.out.rfind("Project: shop\n", 0), 0u) << from_manifest.out;
      EXPECT_EQ(column.code, 0) << column.err;
      EXPECT_EQ(column.out.rfind("orders", 0), 0u) << column.out;
    } else {
      EXPECT_EQ(check.code, 1);
      EXPECT_NE(check.err.find("No manifest.json found at " + missing + "."), std::string::npos) << check.err;
      EXPECT_EQ(summary_manifest_line(summary.out), "Manifest:      not found");
      EXPECT_EQ(from_manifest.code, 1);
      EXPECT_EQ(column.code, 1);
      EXPECT_NE(column.err.find("No manifest.json found at " + missing + "."), std::string::npos) << column.err;
    }
  }
  // --manifest-path wins over target-path.
  p.add_project_line("target-path: nowhere");
  // No folder called "nowhere" is ever made, so exit code 0 shows that the path came from the
  // option.
  RunResult given = run_tovek({"check-manifest", "-o", "json", "-p", p.dir(), "--manifest-path", p.manifest().string()});
  EXPECT_EQ(given.code, 0) << given.err;
  auto v = json::parse(given.out);
  ASSERT_TRUE(v.ok()) << given.out;
  // Compared as plain text, unlike the target-path case: a path given on the command line has to
  // come back exactly as it was written.
  EXPECT_EQ(v->find("manifest_path")->as_string(), p.manifest().string());
}

// From the project's files (the default source) summary's freshness check reads the manifest that
// --manifest-path names.
TEST(ManifestLocation, SummaryWithManifestPathFromEitherSource) {
  MovedManifest p("summary_path", "../elsewhere/m.json");
  struct Case {
    std::vector<std::string> args;
    const char* manifest_line;
  };
  // The manifest lies at <root>/elsewhere/m.json, which only the option can reach. The first and
  // last rows show that an absent manifest, even one named explicitly, is something summary
  // reports with exit code 0.
  const Case cases[] = {
      {{}, "Manifest:      not found"},
      {{"--manifest-path", p.manifest().string()}, "Manifest:      up-to-date"},
      {{"--source", "sql", "--manifest-path", p.manifest().string()}, "Manifest:      up-to-date"},
      {{"--source", "manifest", "--manifest-path", p.manifest().string()}, "Manifest:      up-to-date"},
      {{"--manifest-path", (p.project() / "missing.json").string()}, "Manifest:      not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"summary", "--no-cache", "-p", p.dir()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.size());
    RunResult r = run_tovek(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(summary_manifest_line(r.out), c.manifest_line) << r.out;
  }
  RunResult json = run_tovek({"summary", "--no-cache", "-o", "json", "-p", p.dir(), "--manifest-path", p.manifest().string()});
  auto v = json::parse(json.out);
  ASSERT_TRUE(v.ok()) << json.out;
  // Naming a manifest must not switch the source: the project is still read from its SQL files
  // while the manifest status reports the file as found.
  EXPECT_EQ(v->find("source_mode")->as_string(), "sql");
  EXPECT_EQ(v->find("manifest_status")->find("found")->as_bool(), true);
  // The graph commands still refuse a manifest they would not read.
  RunResult graph = run_tovek({"graph", "--no-cache", "-p", p.dir(), "--manifest-path", p.manifest().string()});
  EXPECT_EQ(graph.code, 1);
  EXPECT_NE(graph.err.find("--manifest-path cannot be used with --source sql"), std::string::npos) << graph.err;
}

// The hint of "No manifest.json found" names only what the command takes: check-manifest, the
// column commands and mcp have no --source.
TEST(ManifestLocation, NoManifestHintsNameTheCommandsOwnOptions) {
  MovedManifest p("hints", "../elsewhere/m.json");
  const std::string missing = (p.project() / "target" / "manifest.json").string();
  // The tests compare the whole of stderr with this text, so a change to its wording, indentation
  // or line breaks in the program has to be made here as well.
  const std::string head = "Error: No manifest.json found at " + missing +
                           ". Use --manifest-path or run `dbt compile` first.\n"
                           "  Why: manifest source requires a compiled manifest.json produced by dbt\n"
                           "  Hint: ";
  const std::string without_source =
      head + "Run `dbt compile` to generate manifest.json, or pass its path with --manifest-path\n";
  const std::string with_source =
      head + "Run `dbt compile` to generate manifest.json, or use `--source sql` to parse SQL files directly\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty err stands for a run that succeeds; a row with text expects exit code 1 and exactly
  // that text.
  const Case cases[] = {
      {{"check-manifest"}, without_source},
      {{"column", "upstream", "orders"}, without_source},
      {{"column", "downstream", "orders", "--column", "order_id"}, without_source},
      {{"mcp", "--dialect", "postgres"}, without_source},
      {{"graph", "--source", "manifest"}, with_source},
      {{"list", "--source", "manifest"}, with_source},
      {{"impact", "orders", "--source", "manifest"}, with_source},
      {{"summary", "--source", "manifest"}, with_source},
      {{"summary"}, ""},  // from the project's files: "Manifest: not found", no error
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Has to precede the trace below, which reads args[2]: {"check-manifest"} has one element and
    // reaches three only with "-p" and the folder.
    args.insert(args.end(), {"-p", p.dir()});
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    RunOptions o;
    o.args = args;
    // An empty string is not the same as leaving it unset: the program gets a pipe that is closed
    // at once instead of /dev/null. A command that reads its input, as mcp may, meets the end of
    // it and does not wait.
    o.stdin_text = "";
    RunResult r = run_tovek(o);
    EXPECT_EQ(r.code, c.err.empty() ? 0 : 1);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace manifest_location_test
