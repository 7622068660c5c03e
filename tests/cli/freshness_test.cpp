// Whether manifest.json is behind its project, as check-manifest, the summary command (from either
// source) and the MCP server's summary tell it, on small projects whose files the test dates
// before or after the manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "run_tovek.h"
#include "tovek/commands/freshness.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/project/dbt_project.h"

namespace fs = std::filesystem;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace freshness_test {

constexpr const char* kModel = "select 1 as id\n";
constexpr const char* kSeed = "id\n1\n";
// sha256 of kModel as it is; of kModel and kSeed without the white space around them (what dbt
// records); of other content.
constexpr const char* kModelBytes = "479636cb85ce8d3b0f8db5ff13cf338b61254ad98d905630eac61f963e719e9d";
constexpr const char* kModelText = "3ea0f972fa1b56aa2dc2f56ee784b6a5796312f9a813d59ae70fd8855f10d16d";
constexpr const char* kSeedText = "605096a310e4908def91488e2d873d6bd9f4a9930bcb42eeac08d6f0ccf3ba0e";
constexpr const char* kOtherText = "f4b7cc11d4e6b2d7fb09e74597485331dcd2b2441693b9ece4e250a79d44b342";

std::string sha256_checksum(const char* hex) {
  return std::string(R"({"name": "sha256", "checksum": ")") + hex + "\"}";
}
const std::string kNone = R"({"name": "none", "checksum": ""})";
const std::string kPath = R"({"name": "path", "checksum": "seeds/s.csv"})";

struct Node {
  std::string id;        // its kind is the part before the first dot
  std::string file;      // original_file_path as written
  std::string checksum;  // JSON text; empty: none recorded
};

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string manifest_of(const std::vector<Node>& nodes, const std::string& project = "demo") {
  std::string out = R"({"metadata": {"project_name": )" + json_text(project) + R"(}, "nodes": {)";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    const std::string kind = n.id.substr(0, n.id.find('.'));
    out += (i ? ", " : "") + json_text(n.id) + ": {\"unique_id\": " + json_text(n.id) +
           ", \"name\": " + json_text(n.id.substr(n.id.rfind('.') + 1)) +
           ", \"resource_type\": " + json_text(kind) +
           ", \"original_file_path\": " + json_text(n.file);
    if (!n.checksum.empty()) out += ", \"checksum\": " + n.checksum;
    out += "}";
  }
  return out + "}}";
}

// Sets every file of `dir` an hour back and the manifest a minute after them; `later` files a
// minute after the manifest.
void date_files(const fs::path& dir, const std::vector<std::string>& later) {
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) fs::last_write_time(e.path(), base);
  fs::last_write_time(dir / "target" / "manifest.json", base + std::chrono::minutes(1));
  for (const auto& f : later) fs::last_write_time(dir / f, base + std::chrono::minutes(2));
}

std::vector<std::string> texts(const json::Value* list) {
  std::vector<std::string> out;
  if (!list) return {"<missing>"};
  for (const auto& v : list->as_array()) out.push_back(v.as_string());
  return out;
}

// check-manifest's text report for these lists.
std::string report_text(const std::vector<std::string>& stale,
                        const std::vector<std::string>& deleted) {
  if (stale.empty() && deleted.empty()) return "manifest.json is up-to-date\n";
  std::string parts;
  if (!stale.empty())
    parts = std::to_string(stale.size()) + " file" + (stale.size() == 1 ? "" : "s") + " newer";
  if (!deleted.empty())
    parts += (parts.empty() ? "" : ", ") + std::to_string(deleted.size()) + " deleted";
  std::string out = "manifest.json is stale (" + parts + "):\n";
  if (!stale.empty()) out += "Files newer than manifest:\n";
  for (const auto& s : stale) out += "  " + s + "\n";
  if (!deleted.empty()) out += "Files referenced in manifest but not found:\n";
  for (const auto& d : deleted) out += "  " + d + "\n";
  return out;
}

// check-manifest (text and JSON), summary from either source and the MCP server's form all tell
// these lists for the project at `dir`.
void expect_every_form(const fs::path& dir, const std::vector<std::string>& stale_files,
                       const std::vector<std::string>& deleted) {
  const bool stale = !stale_files.empty() || !deleted.empty();
  RunResult text = run_tovek({"check-manifest", "-p", dir.string()});
  EXPECT_EQ(text.code, stale ? 1 : 0) << text.err;
  EXPECT_EQ(text.out, report_text(stale_files, deleted));
  RunResult report = run_tovek({"check-manifest", "-o", "json", "-p", dir.string()});
  EXPECT_EQ(report.code, stale ? 1 : 0) << report.err;
  auto v = json::parse(report.out);
  ASSERT_TRUE(v.ok()) << report.out;
  EXPECT_EQ(texts(v->find("stale_files")), stale_files);
  EXPECT_EQ(texts(v->find("deleted_files")), deleted);
  EXPECT_EQ(v->find("is_stale")->as_bool(), stale);

  for (const char* source : {"sql", "manifest"}) {
    RunResult summary =
        run_tovek({"summary", "-p", dir.string(), "--source", source, "--no-cache", "-o", "json"});
    EXPECT_EQ(summary.code, 0) << source << ": " << summary.err;
    auto s = json::parse(summary.out);
    ASSERT_TRUE(s.ok()) << summary.out;
    const json::Value* status = s->find("manifest_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(texts(status->find("stale_files")), stale_files) << source;
    EXPECT_EQ(texts(status->find("deleted_files")), deleted) << source;
    EXPECT_EQ(status->find("is_stale")->as_bool(), stale) << source;
  }

  // The MCP server's form, over the manifest it holds parsed.
  auto project = tovek_core::project::DbtProject::load(dir);
  ASSERT_TRUE(project.ok());
  auto manifest = tovek_core::manifest::load_manifest(dir / "target" / "manifest.json");
  ASSERT_TRUE(manifest.ok());
  auto held =
      tovek::commands::manifest_freshness(dir, dir / "target" / "manifest.json", *project, *manifest);
  EXPECT_EQ(held.stale_files, stale_files);
  EXPECT_EQ(held.deleted_files, deleted);
}

struct Case {
  const char* what;
  std::vector<Node> nodes;
  std::vector<std::string> later;                 // dated after the manifest, content unchanged
  std::map<std::string, std::string> rewritten;   // new content, dated after the manifest
  std::vector<std::string> stale;                 // expected
  std::vector<std::string> deleted;               // expected
};

TEST(ManifestFreshness, RecordedDigestsAndWindowsPaths) {
  const Node model{"model.demo.a", "models/a.sql", sha256_checksum(kModelText)};
  const Node seed{"seed.demo.s", "seeds/s.csv", sha256_checksum(kSeedText)};
  const Node generic_test{"test.demo.not_null_a_id.5c1f", "models/schema.yml", kNone};
  const Case cases[] = {
      {"nothing newer", {model, seed, generic_test}, {}, {}, {}, {}},
      {"newer by time, the text dbt recorded",
       {model, seed, generic_test}, {"models/a.sql", "seeds/s.csv"}, {}, {}, {}},
      {"newer by time, the bytes recorded as they are",
       {{"model.demo.a", "models/a.sql", sha256_checksum(kModelBytes)}},
       {"models/a.sql"}, {}, {}, {}},
      {"content changed since",
       {model, seed}, {}, {{"models/a.sql", "select 2 as id\n"}}, {"models/a.sql"}, {}},
      {"a digest of other content",
       {{"model.demo.a", "models/a.sql", sha256_checksum(kOtherText)}},
       {"models/a.sql"}, {}, {"models/a.sql"}, {}},
      {"no checksum recorded",
       {{"model.demo.a", "models/a.sql", ""}}, {"models/a.sql"}, {}, {"models/a.sql"}, {}},
      {"checksum none: time decides",
       {model, generic_test}, {"models/schema.yml"}, {}, {"models/schema.yml"}, {}},
      {"checksum path: time decides",
       {model, {"seed.demo.s", "seeds/s.csv", kPath}}, {"seeds/s.csv"}, {}, {"seeds/s.csv"}, {}},
      {"a file the manifest does not know",
       {model}, {"seeds/s.csv"}, {}, {"seeds/s.csv"}, {}},
      {"the same path and content in an installed package",
       {{"model.other_pkg.a", "models/a.sql", sha256_checksum(kModelText)}},
       {"models/a.sql"}, {}, {"models/a.sql"}, {}},
      {"Windows paths of files that are there, content as recorded",
       {{"model.demo.a", "models\\a.sql", sha256_checksum(kModelText)},
        {"seed.demo.s", "seeds\\s.csv", sha256_checksum(kSeedText)}},
       {"models/a.sql", "seeds/s.csv"}, {}, {}, {}},
      {"Windows paths of a file that is gone, in both spellings",
       {model, {"model.demo.gone", "models\\gone.sql", ""},
        {"model.demo.gone2", "models/gone.sql", ""}},
       {}, {}, {}, {"models/gone.sql"}},
      {"Windows path, content changed",
       {{"model.demo.a", "models\\a.sql", sha256_checksum(kModelText)}},
       {}, {{"models/a.sql", "select 2 as id\n"}}, {"models/a.sql"}, {}},
  };
  const fs::path dir = fs::temp_directory_path() / ("tovek_freshness_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    write_file(dir / "dbt_project.yml", "name: demo\n");
    write_file(dir / "models" / "a.sql", kModel);
    write_file(dir / "models" / "schema.yml", "version: 2\n");
    write_file(dir / "seeds" / "s.csv", kSeed);
    write_file(dir / "target" / "manifest.json", manifest_of(c.nodes));
    std::vector<std::string> later = c.later;
    for (const auto& [file, text] : c.rewritten) {
      write_file(dir / file, text);
      later.push_back(file);
    }
    date_files(dir, later);
    expect_every_form(dir, c.stale, c.deleted);
  }
  fs::remove_all(dir);
}

// A package's paths in the manifest are relative to the package's own root, which `dbt deps` puts
// in a folder of the packages install path (a local package of an integration-test project as a
// link to it). The project sits in `integration_tests` of a package's repository, so `..` is the
// package's root.
TEST(ManifestFreshness, PackageFilesAreLookedForWhereTheyAreInstalled) {
  struct PackageCase {
    const char* what;
    std::string project;                          // its name, in dbt_project.yml and the manifest
    std::string project_extra;                    // more of dbt_project.yml
    std::map<std::string, std::string> files;     // relative to the project, "../" the repository
    std::map<std::string, std::string> links;     // link -> its target, relative to the project
    std::vector<Node> nodes;
    std::vector<std::string> later;               // dated after the manifest
    std::vector<std::string> stale;               // expected
    std::vector<std::string> deleted;             // expected
  };
  const std::string pkg_project = "name: pkg\n";
  const Node root_file{"model.demo.a", "models/a.sql", ""};
  const Node root_gone{"model.demo.gone", "models/gone.sql", ""};
  const Node pkg_file{"model.pkg.p", "models/p.sql", ""};
  const Node pkg_gone{"model.pkg.gone", "models/gone.sql", ""};
  const Node pkg_source{"source.pkg.raw.t", "models/src.yml", ""};
  const PackageCase cases[] = {
      {"a root project's file there and one gone", "demo", "", {}, {},
       {root_file, root_gone}, {"models/a.sql"}, {"models/a.sql"}, {"models/gone.sql"}},
      {"an installed package in the folder named like it", "demo", "",
       {{"dbt_packages/pkg/dbt_project.yml", pkg_project}, {"dbt_packages/pkg/models/p.sql", kModel}},
       {}, {root_file, pkg_file, pkg_gone, pkg_source}, {"dbt_packages/pkg/models/p.sql"}, {},
       {"dbt_packages/pkg/models/gone.sql", "dbt_packages/pkg/models/src.yml"}},
      {"an installed package in a folder named after its repository", "demo", "",
       {{"dbt_packages/dbt-pkg/dbt_project.yml", pkg_project},
        {"dbt_packages/dbt-pkg/models/p.sql", kModel},
        {"dbt_packages/pkg/dbt_project.yml", "name: another\n"},
        {"dbt_packages/pkg/models/gone.sql", kModel}},
       {}, {pkg_file, pkg_gone}, {}, {}, {"dbt_packages/dbt-pkg/models/gone.sql"}},
      {"a folder named like the package, without a project file", "demo", "",
       {{"dbt_packages/pkg/models/p.sql", kModel}}, {}, {pkg_file, pkg_gone}, {}, {},
       {"dbt_packages/pkg/models/gone.sql"}},
      {"a package not installed: none of its files counted", "demo", "", {}, {},
       {root_file, root_gone, pkg_file, pkg_gone, pkg_source}, {}, {}, {"models/gone.sql"}},
      {"another package installed, this one not", "demo", "",
       {{"dbt_packages/other/dbt_project.yml", "name: other\n"}}, {}, {pkg_file, pkg_gone}, {},
       {}, {}},
      {"the project file's packages-install-path", "demo", "packages-install-path: vendor/pkgs\n",
       {{"vendor/pkgs/pkg/dbt_project.yml", pkg_project}, {"vendor/pkgs/pkg/models/p.sql", kModel},
        {"dbt_packages/pkg/dbt_project.yml", pkg_project},
        {"dbt_packages/pkg/models/gone.sql", kModel}},
       {}, {pkg_file, pkg_gone}, {}, {}, {"vendor/pkgs/pkg/models/gone.sql"}},
      {"an integration-test project's local package, linked by dbt deps", "pkg_integration_tests",
       "", {{"../dbt_project.yml", pkg_project}, {"../models/p.sql", kModel},
            {"packages.yml", "packages:\n  - local: ../\n"}},
       {{"dbt_packages/pkg", "../.."}},
       {{"model.pkg_integration_tests.a", "models/a.sql", ""}, pkg_file, pkg_gone}, {}, {},
       {"dbt_packages/pkg/models/gone.sql"}},
      {"an integration-test project's local package, not installed", "pkg_integration_tests", "",
       {{"../dbt_project.yml", pkg_project}, {"../models/p.sql", kModel},
        {"packages.yml", "packages:\n  - local: ../\n"}},
       {}, {{"model.pkg_integration_tests.a", "models/a.sql", ""}, pkg_file, pkg_gone}, {}, {},
       {}},
  };
  const fs::path repo = fs::temp_directory_path() / ("tovek_packages_" + std::to_string(getpid()));
  const fs::path dir = repo / "integration_tests";
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(repo);
    write_file(dir / "dbt_project.yml", "name: " + c.project + "\n" + c.project_extra);
    write_file(dir / "models" / "a.sql", kModel);
    for (const auto& [file, text] : c.files) write_file(dir / file, text);
    for (const auto& [link, target] : c.links) {
      fs::create_directories((dir / link).parent_path());
      fs::create_directory_symlink(target, dir / link);
    }
    write_file(dir / "target" / "manifest.json", manifest_of(c.nodes, c.project));
    date_files(dir, c.later);
    expect_every_form(dir, c.stale, c.deleted);
  }
  fs::remove_all(repo);
}

// A fresh clone writes files after the manifest in path order, so tests/ comes after target/.
// Every file the example's manifest records a digest for, dated after the manifest with its
// content unchanged, leaves the manifest up to date; a schema file, of which no digest is
// recorded, still counts by its time.
TEST(ManifestFreshness, FreshCloneOfTheExampleIsUpToDate) {
  const fs::path dir = cli_test::copy_example("fresh_clone");
  std::vector<std::string> later;
  for (const char* top : {"models", "seeds", "snapshots", "tests"})
    for (const auto& e : fs::recursive_directory_iterator(dir / top))
      if (e.is_regular_file() && e.path().extension() != ".yml")
        later.push_back(fs::relative(e.path(), dir).string());
  ASSERT_GT(later.size(), 15u);
  date_files(dir, later);
  RunResult check = run_tovek({"check-manifest", "-p", dir.string()});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "manifest.json is up-to-date\n");
  for (const char* source : {"sql", "manifest"}) {
    RunResult summary = run_tovek({"summary", "-p", dir.string(), "--source", source, "--no-cache"});
    EXPECT_EQ(summary.code, 0) << summary.err;
    EXPECT_NE(summary.out.find("\nManifest:      up-to-date\n"), std::string::npos)
        << source << ": " << summary.out;
  }
  later.push_back("models/marts/schema.yml");
  date_files(dir, later);
  RunResult yaml = run_tovek({"check-manifest", "-p", dir.string()});
  EXPECT_EQ(yaml.code, 1);
  EXPECT_EQ(yaml.out, report_text({"models/marts/schema.yml"}, {}));
  fs::remove_all(dir);
}

// dbt's own digests of real projects: every project file the manifest records a sha256 for, at
// the commit the manifest was written from, has it (one seed of these has CRLF line ends).
TEST(ManifestFreshness, CorpusDigestsAreThoseOfTheProjectFiles) {
  const fs::path corpus(TOVEK_CORPUS_DIR);
  struct Pair {
    const char* manifest;
    const char* project;
    std::size_t digests;  // files with a recorded sha256
  };
  const Pair pairs[] = {
      {"manifests/nba_monte_carlo_duckdb_v12", "projects/nba_monte_carlo/transform", 63},
      {"manifests/openlineage_postgres_jaffle_run_v12", "projects/jaffle_shop", 8},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.manifest);
    std::error_code ec;
    const fs::path dir = fs::canonical(corpus / p.project, ec);
    if (ec) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;
    auto project = tovek_core::project::DbtProject::load(dir);
    ASSERT_TRUE(project.ok());
    auto manifest = tovek_core::manifest::load_manifest(corpus / p.manifest / "manifest.json");
    ASSERT_TRUE(manifest.ok());
    std::set<fs::path> recorded;
    for (const auto& [id, n] : manifest->nodes)
      if (n.file_sha256 && id.rfind(n.resource_type + "." + project->name + ".", 0) == 0)
        recorded.insert(dir / *n.original_file_path);
    std::vector<fs::path> files = tovek::commands::all_discovered_files(*project, dir);
    std::vector<fs::path> expected_kept;
    std::size_t with_digest = 0;
    for (const auto& f : files) {
      if (recorded.count(f)) ++with_digest;
      else expected_kept.push_back(f);
    }
    EXPECT_EQ(with_digest, p.digests);
    EXPECT_EQ(tovek::commands::changed_since_manifest(files, dir, *manifest, *project),
              expected_kept);
  }
}

}  // namespace freshness_test
