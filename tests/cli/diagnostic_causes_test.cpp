// A failure that no recognition rule knows still says why: the located reason under its outer
// message is printed as the diagnostic's why, in both forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace {

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

RunResult run_list(const fs::path& dir, const std::string& source, bool json) {
  RunOptions o;
  o.args = {"list", "-p", dir.string(), "--source", source, "--no-cache"};
  if (json) o.env = {{"TOVEK_ERROR_FORMAT", "json"}};
  return run_tovek(o);
}

TEST(DiagnosticCauses, BrokenProjectFileTellsTheLocatedYamlError) {
  fs::path dir = cli_test::copy_example("broken_project_file");
  write(dir / "dbt_project.yml", "name: shop\nmodel-paths: [models\n");
  const std::string file = (dir / "dbt_project.yml").string();
  const std::string why =
      "did not find expected ',' or ']' while parsing a flow sequence at line 2 column 14";

  RunResult text = run_list(dir, "sql", false);
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.err, "Error: Failed to parse " + file + "\n  Why: " + why + "\n");

  RunResult json = run_list(dir, "sql", true);
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.err, "{\"level\":\"error\",\"what\":\"Failed to parse " + file + "\",\"why\":\"" +
                          why + "\",\"hint\":null}\n");
  fs::remove_all(dir);
}

TEST(DiagnosticCauses, BrokenManifestTellsTheJsonError) {
  fs::path dir = cli_test::copy_example("broken_manifest");
  write(dir / "target" / "manifest.json", "{\"nodes\": {\n");
  const std::string cause = "EOF while parsing an object at line 2 column 0";

  RunResult text = run_list(dir, "manifest", false);
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.err, "Error: failed to parse artifact " + (dir / "target" / "manifest.json").string() +
                          ": " + cause + "\n  Why: " + cause + "\n");
  fs::remove_all(dir);
}

TEST(DiagnosticCauses, UnreadableFilesOfTheProject) {
  fs::path dir = cli_test::copy_example("unreadable_files");
  // A schema file that cannot be read is skipped with a warning naming the reason; the command
  // still succeeds, so no diagnostic is printed.
  write(dir / "models" / "bad_bytes.yml", "models:\n  - name: caf\xff\n");
  RunResult skipped = run_list(dir, "sql", false);
  EXPECT_EQ(skipped.code, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("Warning: could not parse " + (dir / "models" / "bad_bytes.yml").string() +
                             ": stream did not contain valid UTF-8\n"),
            std::string::npos)
      << skipped.err;
  EXPECT_EQ(skipped.err.find("Error:"), std::string::npos) << skipped.err;

  // A project file that cannot be read ends the command, with the system's reason as why.
  fs::remove(dir / "dbt_project.yml");
  fs::create_directory(dir / "dbt_project.yml");
  RunResult unreadable = run_list(dir, "sql", false);
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_EQ(unreadable.err, "Error: failed to read file " + (dir / "dbt_project.yml").string() +
                                ": Is a directory\n  Why: Is a directory\n");
  fs::remove_all(dir);
}

}  // namespace
