// Discovery of a project's files: kinds by extension, directory kinds, walk order, links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/project/project_test_util.h"
#include "tovek_core/project/discovery.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& f : files) out.push_back(f.lexically_relative(root).string());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

using Names = std::vector<std::string>;

TEST(Discovery, DefaultProjectListsEachKindFromItsDirectories) {
  fs::path dir = fixture_project("default_paths");
  fs::path root = fs::canonical(dir);
  DiscoveredFiles f = discover_files(ResolvedPaths::default_for(dir));
  // Analyses come after every model file; listing order within a directory is the file system's.
  Names models = relative(f.model_files, root);
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models.back(), "analyses/explore.sql");
  EXPECT_EQ(sorted({models[0], models[1]}), (Names{"models/orders.sql", "models/staging/stg_orders.sql"}));
  EXPECT_EQ(relative(f.seed_files, root), Names{"seeds/countries.csv"});
  EXPECT_EQ(relative(f.snapshot_files, root), Names{"snapshots/snap.sql"});
  EXPECT_EQ(relative(f.test_files, root), Names{"tests/assert_positive.sql"});
  EXPECT_EQ(relative(f.macro_files, root), Names{"macros/m.sql"});
  // Model YAML before seed YAML; a macro directory's YAML is not listed.
  Names yaml = relative(f.yaml_files, root);
  ASSERT_EQ(yaml.size(), 3u);
  EXPECT_EQ(sorted({yaml[0], yaml[1]}), (Names{"models/schema.yml", "models/staging/docs.yaml"}));
  EXPECT_EQ(yaml[2], "seeds/seeds.yml");
  for (const fs::path& p : f.model_files) EXPECT_TRUE(p.is_absolute());
}

TEST(Discovery, ExtensionsAreExactAndHiddenFilesCount) {
  TempDir d;
  for (const char* name : {"a.sql", "b.SQL", ".sql", ".hidden.sql", "schema.yml", "docs.yaml",
                           "x.yml.bak", "noext", ".git/inner.sql"}) {
    d.write(name, "x");
  }
  DirFiles r = discover_in_dir(d.path());
  EXPECT_EQ(sorted(relative(r.sql_files, d.path())), (Names{".git/inner.sql", ".hidden.sql", "a.sql"}));
  EXPECT_EQ(sorted(relative(r.yaml_files, d.path())), (Names{"docs.yaml", "schema.yml"}));

  // A root that is a file is classified alone; a missing root gives nothing.
  DirFiles one = discover_in_dir(d.path() / "a.sql");
  EXPECT_EQ(one.sql_files, std::vector<fs::path>{d.path() / "a.sql"});
  DirFiles none = discover_in_dir(d.path() / "missing");
  EXPECT_TRUE(none.sql_files.empty());
  EXPECT_TRUE(none.yaml_files.empty());
}

// Each path is the root joined with the names below it as the path library joins them: one
// separator between parts, none added after a root that ends in one.
TEST(Discovery, PathsJoinTheRootAndTheNamesBelowIt) {
  TempDir d;
  d.write("m/sub/a.sql", "x");
  for (const std::string& root : {d.path().string() + "/m", d.path().string() + "/m/"}) {
    DirFiles r = discover_in_dir(root);
    ASSERT_EQ(r.sql_files.size(), 1u) << root;
    EXPECT_EQ(r.sql_files[0].native(), (fs::path(root) / "sub" / "a.sql").native());
  }
}

TEST(Discovery, WalkIsDepthFirstInListingOrder) {
  TempDir d;
  d.write("a/deep/1.sql", "x");
  d.write("a/deep/er/2.sql", "x");
  d.write("a/3.sql", "x");
  d.write("b/4.sql", "x");
  d.write("5.sql", "x");
  Names got = relative(discover_in_dir(d.path()).sql_files, d.path());
  ASSERT_EQ(got.size(), 5u);
  // Every directory's files are contiguous with its subdirectories' (pre-order), whatever the
  // listing order of each level is.
  auto span = [&](const std::string& prefix) {
    long lo = 100, hi = -1;
    for (long i = 0; i < static_cast<long>(got.size()); ++i) {
      if (got[i].rfind(prefix, 0) == 0) lo = std::min(lo, i), hi = std::max(hi, i);
    }
    return hi - lo + 1;
  };
  EXPECT_EQ(span("a/"), 3);
  EXPECT_EQ(span("a/deep/"), 2);

  // A chain deeper than any call stack would like is walked without recursion.
  TempDir deep;
  fs::path p = deep.path();
  for (int i = 0; i < 300; ++i) p /= "d";
  fs::create_directories(p);
  deep.write((p / "leaf.sql").lexically_relative(deep.path()), "x");
  EXPECT_EQ(discover_in_dir(deep.path()).sql_files.size(), 1u);
}

TEST(Discovery, LinksBelowTheRootAreNotFollowedButALinkedRootIs) {
  TempDir d;
  d.write("real/models/a.sql", "x");
  d.write("outside/b.sql", "x");
  fs::create_symlink(d.path() / "outside/b.sql", d.path() / "real/models/link.sql");
  fs::create_directory_symlink(d.path() / "outside", d.path() / "real/models/linked_dir");
  fs::create_directory_symlink(d.path() / "real/models", d.path() / "models_link");

  EXPECT_EQ(relative(discover_in_dir(d.path() / "real/models").sql_files, d.path()),
            Names{"real/models/a.sql"});
  EXPECT_EQ(relative(discover_in_dir(d.path() / "models_link").sql_files, d.path()),
            Names{"models_link/a.sql"});
}

TEST(Discovery, UnreadableDirectoriesAreSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  TempDir d;
  d.write("ok/a.sql", "x");
  d.write("locked/b.sql", "x");
  fs::permissions(d.path() / "locked", fs::perms::none);
  Names got = relative(discover_in_dir(d.path()).sql_files, d.path());
  fs::permissions(d.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(got, Names{"ok/a.sql"});
}

TEST(Discovery, OverlappingAndCustomDirectories) {
  TempDir d;
  d.write("models/sub/a.sql", "x");
  d.write("models/sub/s.yml", "x");
  d.write("seeds/x.csv", "x");
  d.write("seeds/x.sql", "x");
  d.write("macros/m.yml", "x");
  ResolvedPaths paths;
  paths.model_paths = {d.path() / "models", d.path() / "models/sub"};
  paths.seed_paths = {d.path() / "seeds", d.path() / "no_seeds"};
  paths.macro_paths = {d.path() / "macros"};
  DiscoveredFiles f = discover_files(paths);
  EXPECT_EQ(relative(f.model_files, d.path()), (Names{"models/sub/a.sql", "models/sub/a.sql"}));
  EXPECT_EQ(relative(f.yaml_files, d.path()), (Names{"models/sub/s.yml", "models/sub/s.yml"}));
  EXPECT_EQ(relative(f.seed_files, d.path()), Names{"seeds/x.csv"});
  EXPECT_TRUE(f.macro_files.empty());
}

}  // namespace
}  // namespace tovek_core::project
