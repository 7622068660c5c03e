// `tovek mcp` as a process: the banner, one reply line per request line in order, the lines that
// get none, bad lines that do not stop it, and the start-up failures.
#include <gtest/gtest.h>

#include "mcp_test_util.h"
#include "tests/cli/run_tovek.h"

#include <fstream>

namespace {

using cli_test::run_tovek;
using cli_test::RunOptions;
using cli_test::RunResult;

// Starts the real program with a given standard input and checks its exit code, standard output
// and standard error. `serve` runs it on the example project, and `ping` and `pong` build a
// request and its expected reply. Replies go to standard output and the banner to standard error,
// so each can be compared alone. The start-up tests instead use temporary directories without a
// usable manifest and expect exit code 1 with no reply, even though a request is waiting on the
// input.
RunResult serve(const std::string& input, std::vector<std::string> extra = {}) {
  RunOptions o;
  o.args = {"mcp", "--project-dir", mcp_test::example_project().string(), "--dialect", "postgres"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.stdin_text = input;
  return run_tovek(o);
}

// The id is JSON text, so a string id brings its own quotes, as in ping("\"two\"").
std::string ping(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; }
std::string pong(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})"; }

TEST(McpServerProcess, AnswersEachRequestLineInOrderAndEndsWithItsInput) {
  // Eight lines go in and six replies must come out, as the blank line and the notification get
  // none. The line with id 9 is answered under null, because the UTF-8 check fails before any id
  // is taken from it.
  const std::string input = ping("1") + "\n" +
                            "\n" +                                           // blank: nothing
                            R"({"jsonrpc":"2.0","method":"ping"})" "\n" +    // notification: nothing
                            ping("\"two\"") + "\r\n" +                       // CRLF
                            "\xc3\x28\n" +                                   // not UTF-8: answered, goes on
                            "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"\xff\"}\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"tools/List"})" "\n" +
                            ping("4");                                       // no final line feed
  RunResult r = serve(input);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string bad_utf8 = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: line is not valid UTF-8"}})";
  EXPECT_EQ(r.out, pong("1") + "\n" + pong("\"two\"") + "\n" + bad_utf8 + "\n" + bad_utf8 + "\n" +
                       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"method not found: tools/List"}})" "\n" +
                       pong("4") + "\n");
  // The path is made canonical because example_project() contains ".." steps while the banner
  // prints the resolved path. The dialect appears under its full name although "postgres" was
  // given. The node counts belong to the example project and change with it.
  EXPECT_EQ(r.err, "tovek MCP server ready\n"
                   "  project:  shop\n"
                   "  manifest: " + (std::filesystem::canonical(mcp_test::example_project()) / "target" / "manifest.json").string() + "\n"
                   "  dialect:  postgresql\n"
                   "  nodes:    13 models, 2 sources, 3 seeds, 1 snapshots, 1 exposures\n");
}

TEST(McpServerProcess, ALineOverTheLimitIsAnsweredAndPassedOver) {
  // 64 << 20 is 67108864, exactly the limit; the "x" added below makes the line one byte too long.
  std::string input(std::size_t{64} << 20, ' ');
  input += "x\n" + ping("2") + "\n";
  RunResult r = serve(input);
  EXPECT_EQ(r.code, 0);
  // The ping after the long line is still answered, so the rest of that line is discarded and not
  // read as a new message.
  EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: line longer than 67108864 bytes"}})" "\n" +
                       pong("2") + "\n");
}

TEST(McpServerProcess, EmptyInputEndsAtOnceAfterTheBanner) {
  RunResult r = serve("");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tovek MCP server ready\n", 0), 0u);
}

TEST(McpServerProcess, StartUpFailuresEndTheCommandBeforeTheBanner) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that overlap in time from sharing a directory.
  const fs::path empty = fs::temp_directory_path() / ("tovek_mcp_empty_" + std::to_string(getpid()));
  fs::create_directories(empty);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The temporary directory may be reached through a symbolic link. The default lookup reports the
  // resolved path, whereas a path given with --manifest-path is reported as typed.
  const fs::path canonical_empty = fs::canonical(empty);
  // The three ways to find no manifest: the default place is empty, the given path does not exist,
  // and the given path is a directory, in which target/manifest.json is then looked for.
  const Case cases[] = {
      {{"mcp", "--project-dir", empty.string(), "--dialect", "duckdb"},
       "Error: No manifest.json found at " + (canonical_empty / "target" / "manifest.json").string() +
           ". Use --manifest-path or run `dbt compile` first.\n"},
      {{"mcp", "--project-dir", empty.string(), "--manifest-path", (empty / "nope.json").string(), "--dialect",
        "duckdb"},
       "Error: Manifest path does not exist: " + (empty / "nope.json").string() + "\n"},
      {{"mcp", "--project-dir", empty.string(), "--manifest-path", empty.string(), "--dialect", "duckdb"},
       "Error: No manifest.json found at " + (empty / "target" / "manifest.json").string() +
           ". Expected target/manifest.json in the directory.\n"},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = c.args;
    // A request is ready to be read, so empty output shows that serving never began.
    o.stdin_text = ping("1") + "\n";
    RunResult r = run_tovek(o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The front end's diagnostic: this message first, its why and hint after it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    // mcp has no --source option to suggest.
    EXPECT_EQ(r.err.find("--source"), std::string::npos) << r.err;
  }
  RunOptions none;
  none.args = cases[0].args;
  EXPECT_NE(run_tovek(none).err.find(
                "\n  Hint: Run `dbt compile` to generate manifest.json, or pass its path with "
                "--manifest-path\n"),
            std::string::npos);
  // Reached even after a failed check, as the checks above are EXPECTs and do not leave the test.
  fs::remove_all(empty);
}

TEST(McpServerProcess, ABrokenManifestEndsTheCommand) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tovek_mcp_broken_" + std::to_string(getpid()));
  // The manifest written next stops in the middle of an array, so the file is found and it is the
  // reading of it that fails.
  fs::create_directories(dir / "target");
  { std::ofstream(dir / "target" / "manifest.json") << "{\"nodes\": ["; }
  RunOptions o;
  o.args = {"mcp", "--project-dir", dir.string(), "--dialect", "duckdb"};
  o.stdin_text = ping("1") + "\n";
  RunResult r = run_tovek(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The banner must wait until the manifest is loaded, because a client could take it as the sign
  // that the server is ready.
  EXPECT_EQ(r.err.find("tovek MCP server ready"), std::string::npos);
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  fs::remove_all(dir);
}

}  // namespace
