// The test helper that runs the tovek binary.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/run_tovek.h"

namespace cli_test {
namespace {

TEST(RunTovek, InputTheProgramNeverReadsLeavesTheTestRunning) {
  // More than a pipe holds, for a command that reads no input: the program exits before the
  // write ends, which then fails on a closed pipe.
  auto r = run_tovek(RunOptions{.args = {"--version"}, .stdin_text = std::string(1 << 20, 'x')});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("tovek ")) << r.out;
}

}  // namespace
}  // namespace cli_test
