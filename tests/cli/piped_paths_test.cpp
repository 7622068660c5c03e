// File paths piped into graph, list and column upstream, as `git diff --name-only` writes them in
// a repository that holds the project in a folder of its own: relative to the repository's root
// wherever it runs, or relative to the current folder or the project folder when a person types
// them; files that are no node (a README, a deleted model) among them or alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace piped_paths_test {

// <tmp>/repo with a `.git` folder and a README.md at its root, the example project in
// repo/sub/shop, and a folder outside the repository.
class Monorepo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tovek_monorepo_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(repo() / ".git");
    fs::create_directories(outside());
    std::ofstream(repo() / "README.md") << "# a repository\n";
    fs::create_directories(project().parent_path());
    fs::copy(cli_test::example_project(), project(), fs::copy_options::recursive);
    fs::remove_all(project() / ".tovek_cache");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path repo() { return root_ / "repo"; }
  static fs::path project() { return repo() / "sub" / "shop"; }
  static fs::path outside() { return root_ / "elsewhere"; }

  static RunResult run(std::vector<std::string> args, const fs::path& cwd, const std::string& in) {
    RunOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.end(), {"-p", project().string(), "--no-cache"});
    o.cwd = cwd;
    o.stdin_text = in;
    return run_tovek(o);
  }

  static fs::path root_;
};

fs::path Monorepo::root_;

constexpr const char* kNoNode = "Warning: no node found for file {}, skipping.\n";

std::string no_node_warning(const fs::path& file) {
  std::string w = kNoNode;
  return w.replace(w.find("{}"), 2, file.string());
}

TEST_F(Monorepo, RelativePathsFromInsideAndOutsideTheProject) {
  const std::string from_root = "sub/shop/models/marts/daily_revenue.sql";
  const std::string from_project = "models/marts/daily_revenue.sql";
  struct Case {
    const char* where;
    fs::path cwd;
    std::string line;
  };
  const Case cases[] = {
      {"repository root, path from the root", repo(), from_root},
      {"repository root, path from the project", repo(), from_project},
      {"project folder, path from the root", project(), from_root},
      {"project folder, path from the project", project(), from_project},
      {"folder inside the project, path from the root", project() / "models", from_root},
      {"folder inside the project, path from the project", project() / "models", from_project},
      {"folder inside the project, path from there", project() / "models", "marts/daily_revenue.sql"},
      {"outside the repository, path from the root", outside(), from_root},
      {"outside the repository, path from the project", outside(), from_project},
      {"outside the repository, absolute path", outside(), (project() / from_project).string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RunResult list = run({"list"}, c.cwd, c.line + "\n");
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, "model\tdaily_revenue\n");
    EXPECT_EQ(list.err, "");
    RunResult graph = run({"graph", "-o", "plain", "-u", "0", "-d", "0"}, c.cwd, c.line + "\n");
    EXPECT_EQ(graph.code, 0) << graph.err;
    EXPECT_NE(graph.out.find("daily_revenue"), std::string::npos) << graph.out;
    EXPECT_EQ(graph.out.find("stg_orders"), std::string::npos) << graph.out;
  }
}

// Lines that name no node: graph and list print an empty result with the warnings, not the whole
// project; beside a line that names a node they leave that node alone.
TEST_F(Monorepo, LinesOfNoNode) {
  const fs::path missing = project() / "models" / "marts" / "gone.sql";
  struct Case {
    const char* what;
    fs::path cwd;
    std::string in;
    std::string list_out;
    std::string err;
  };
  const Case cases[] = {
      {"a path of no node", project(), "sub/shop/models/marts/gone.sql\n", "", no_node_warning(missing)},
      // From a model folder the path taken against the current folder lies in the model folders
      // too, in a folder that does not exist: the warning names the file that was deleted.
      {"a path of no node from the root, in a model folder", project() / "models" / "marts",
       "sub/shop/models/marts/gone.sql\n", "", no_node_warning(missing)},
      {"a path of no node from the project, in a model folder", project() / "models" / "marts",
       "models/marts/gone.sql\n", "", no_node_warning(missing)},
      {"a path of no node from there", project() / "models" / "marts", "gone.sql\n", "", no_node_warning(missing)},
      {"the repository's README", project(), "README.md\n", "", ""},
      {"the README from the root", repo(), "README.md\n", "", ""},
      {"only such lines", outside(), "README.md\nsub/shop/models/marts/gone.sql\nsub/shop/README.md\n", "",
       no_node_warning(missing)},
      {"a folder and a file outside the project's folders", repo(), "sub/shop/models\nsub/shop/dbt_project.yml\n",
       "", ""},
      {"beside a model's file", repo(), "README.md\nsub/shop/models/marts/gone.sql\nsub/shop/models/marts/orders.sql\n",
       "model\torders\n", no_node_warning(missing)},
      {"beside a model's name", project(), "README.md\norders\n", "model\torders\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult list = run({"list"}, c.cwd, c.in);
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, c.list_out);
    EXPECT_EQ(list.err, c.err);
    RunResult json = run({"list", "-o", "json"}, c.cwd, c.in);
    EXPECT_EQ(json.code, 0) << json.err;
    if (c.list_out.empty()) {
      EXPECT_EQ(json.out, "[]\n");
    }
    RunResult graph = run({"graph", "-o", "json", "-u", "0", "-d", "0"}, c.cwd, c.in);
    EXPECT_EQ(graph.code, 0) << graph.err;
    EXPECT_EQ(graph.err, c.err);
    if (c.list_out.empty()) {
      EXPECT_EQ(graph.out, "{\"nodes\":[],\"edges\":[]}\n");
    }
  }
  // A name typed beside the piped lines still names the node; a piped name of no node is still an
  // error, as a typed one is.
  RunResult typed = run({"list", "orders"}, repo(), "README.md\n");
  EXPECT_EQ(typed.out, "model\torders\n");
  RunResult unknown = run({"list"}, repo(), "README.md\nno_such_model\n");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("model not found: no_such_model"), std::string::npos) << unknown.err;
}

// From the manifest, a model whose file the change deleted is still a node: its path is taken
// against the folder under which it is a node's file.
TEST_F(Monorepo, ADeletedModelFileInManifestMode) {
  const fs::path file = project() / "models" / "marts" / "store_revenue.sql";
  const std::string kept = [&] {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  fs::remove(file);
  for (const fs::path& cwd : {repo(), project(), outside()}) {
    SCOPED_TRACE(cwd.string());
    RunResult r = run({"list", "--source", "manifest"}, cwd, "sub/shop/models/marts/store_revenue.sql\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "model\tstore_revenue\n");
  }
  std::ofstream(file) << kept;
}

// impact and column upstream need a model: lines of no node leave them with none.
TEST_F(Monorepo, ImpactAndColumnUpstreamTakeTheSamePaths) {
  const std::string changed = "README.md\nsub/shop/models/marts/daily_revenue.sql\n";
  RunResult column = run({"column", "upstream", "-o", "plain"}, project(), changed);
  EXPECT_EQ(column.code, 0) << column.err;
  EXPECT_EQ(column.out.rfind("daily_revenue", 0), 0u) << column.out;
  RunResult impact = run({"impact"}, outside(), changed);
  EXPECT_EQ(impact.code, 0) << impact.err;
  EXPECT_NE(impact.out.find("daily_revenue"), std::string::npos) << impact.out;
  for (const char* command : {"column", "impact"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command};
    if (args[0] == "column") args.push_back("upstream");
    RunResult readme = run(args, project(), "README.md\n");
    EXPECT_EQ(readme.code, 1);
    EXPECT_EQ(readme.out, "");
    EXPECT_EQ(readme.err.rfind("Error: no model names provided (specify as arguments or via stdin)\n", 0), 0u)
        << readme.err;
  }
}

}  // namespace piped_paths_test
