// The process entry of the parse: what it prints and with which exit code it ends.
#include <gtest/gtest.h>

#include <vector>

#include "tovek/cli/cli.h"

namespace tovek::cli {
namespace {

// The pointers lead into the strings of `args`, which is this function's own copy and stays alive
// through the call. The closing null follows the convention for argv and is not part of the count.
Cli parse_argv(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_process_args(static_cast<int>(args.size()), argv.data());
}

// Each statement runs in a child process, because the parse ends the process itself. The pattern
// is matched against stderr. The second case shows that usage errors stay plain text even with the
// JSON error format.
TEST(ProcessEntryDeathTest, UsageErrorsAndBareProgramExitTwoOnStderr) {
  EXPECT_EXIT(parse_argv({"tovek"}), ::testing::ExitedWithCode(2), "^A fast CLI tool for dbt model lineage analysis\n");
  EXPECT_EXIT(parse_argv({"tovek", "--error-format", "json", "--bogus"}), ::testing::ExitedWithCode(2),
              "^error: unexpected argument '--bogus' found\n");
}

TEST(ProcessEntryDeathTest, HelpAndVersionExitZeroWithNothingOnStderr) {
  // `^$` demands an empty stderr. What goes to stdout is not checked here.
  EXPECT_EXIT(parse_argv({"tovek", "--version"}), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(parse_argv({"tovek", "graph", "-h"}), ::testing::ExitedWithCode(0), "^$");
}

TEST(ProcessEntry, ReturnsTheParsedCommandLine) {
  Cli cli = parse_argv({"tovek", "impact", "orders"});
  const auto* impact = std::get_if<Impact>(&cli.command);
  ASSERT_NE(impact, nullptr);
  EXPECT_EQ(impact->model, std::vector<std::string>{"orders"});
}

}  // namespace
}  // namespace tovek::cli
