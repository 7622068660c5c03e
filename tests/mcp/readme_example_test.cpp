// The README's `tovek mcp` usage line and its two examples (the command on the bundled project and
// an agent's configuration), run as written: an agent's first requests get their answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "mcp_test_util.h"
#include "tests/cli/run_tovek.h"

namespace readme_example_test {

namespace fs = std::filesystem;

// Reads README.md from the repository root and runs what it documents, so that the text and the
// program cannot drift apart. The test takes the usage line, the example command and the JSON
// configuration out of the README's lines indented by four spaces, and turns the last two into
// argument lists. It starts the program once for each list with the same three requests, then
// checks the initialize reply and the tool list. Changing the indentation or wording of those
// README lines makes the test fail.
fs::path repository() { return fs::path(TOVEK_FIXTURES_DIR) / ".." / ".."; }

std::vector<std::string> readme_lines() {
  // A file that cannot be opened gives an empty vector, which the test rejects before it searches
  // the lines.
  std::ifstream in(repository() / "README.md");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits on white space alone, with no shell quoting, so the README command must not need quotes
// or escapes.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The lines of the indented block that starts with `first`, up to the line `last`, unindented.
std::string block(const std::vector<std::string>& lines, const std::string& first,
                  const std::string& last) {
  // Stays empty when `first` is not found; when `last` is missing, the block runs to the end of
  // the file.
  std::string out;
  bool in = false;
  for (const std::string& line : lines) {
    if (line == "    " + first) in = true;
    if (!in) continue;
    // The min keeps a line shorter than four characters, such as an empty one inside the block,
    // from making substr throw.
    out += line.substr(std::min<std::size_t>(4, line.size())) + "\n";
    // Compares the whole line, so for "}" a nested brace with deeper indentation does not end the
    // block.
    if (line == "    " + last) break;
  }
  return out;
}

// Three messages but two replies, since the middle one is a notification. The reading below counts
// on this: line one answers initialize, line two tools/list.
constexpr const char* kRequests =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"readme","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n";

TEST(ReadmeMcpExample, UsageLineAndExamplesRunAsWritten) {
  const std::vector<std::string> lines = readme_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    tovek mcp [OPTIONS] --dialect <DIALECT>"), lines.end());

  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the program
  };
  std::vector<Case> cases;
  const std::string command_prefix = "    ./build/tovek/tovek mcp ";
  auto command = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(command_prefix, 0) == 0; });
  ASSERT_NE(command, lines.end()) << "no `" << command_prefix << "` line";
  std::vector<std::string> command_words = words(*command);
  // Drops the program path and keeps "mcp" as the first argument, since run_tovek is given only
  // the arguments.
  cases.push_back({"the command on the bundled project", {command_words.begin() + 1, command_words.end()}});

  const std::string config_text = block(lines, "{", "}");
  auto config = json::parse(config_text);
  ASSERT_TRUE(config.ok()) << config_text;
  // Null when either level is absent, so a changed configuration fails at the assertion below and
  // not on a null pointer.
  const json::Value* server = config->find("mcpServers") ? config->find("mcpServers")->find("tovek") : nullptr;
  ASSERT_TRUE(server) << config_text;
  EXPECT_EQ(server->find("command")->as_string(), "tovek");
  Case from_config{"the agent's configuration", {}};
  // The placeholder path is swapped for the example project, because the server needs a manifest
  // to start; the other arguments go through as written.
  for (const json::Value& a : server->find("args")->as_array())
    from_config.args.push_back(a.as_string() == "/path/to/dbt/project" ? mcp_test::example_project().string()
                                                                       : a.as_string());
  cases.push_back(from_config);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cli_test::RunOptions o;
    o.args = c.args;
    // Relative paths in the README command are meant from the repository root.
    o.cwd = repository();
    o.stdin_text = kRequests;
    cli_test::RunResult r = cli_test::run_tovek(o);
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream replies(r.out);
    std::string initialize, tools;
    // If a reply is missing, its string stays empty, does not parse, and the assertion prints the
    // whole output.
    std::getline(replies, initialize);
    std::getline(replies, tools);
    auto init = json::parse(initialize);
    ASSERT_TRUE(init.ok()) << r.out;
    EXPECT_EQ(init->find("result")->find("serverInfo")->find("name")->as_string(), "tovek");
    auto list = json::parse(tools);
    ASSERT_TRUE(list.ok()) << r.out;
    std::vector<std::string> names;
    for (const json::Value& t : list->find("result")->find("tools")->as_array())
      names.push_back(t.find("name")->as_string());
    EXPECT_EQ(names.size(), 6u);
    EXPECT_NE(std::find(names.begin(), names.end(), "get_column_lineage"), names.end());
  }
}

}  // namespace readme_example_test
