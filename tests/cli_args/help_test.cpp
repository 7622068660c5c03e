// Help pages of every command, compared whole with the pages under tests/fixtures/cli_help/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/cli_args/parse_helpers.h"
#include "tovek/cli/help_texts.h"

namespace tovek::cli {
namespace {

using testing::run;

// An empty path stands for the program itself, called without a subcommand.
struct HelpCase {
  std::vector<std::string> path;  // the subcommand words
  std::string golden;             // file stem under cli_help/
};

// The page tests below run over this one table, so a new command needs a row here and two golden
// files, one for each form.
const std::vector<HelpCase>& help_cases() {
  static const std::vector<HelpCase> cases{
      {{}, "tovek"},
      {{"graph"}, "graph"},
      {{"list"}, "list"},
      {{"impact"}, "impact"},
      {{"summary"}, "summary"},
      {{"column"}, "column"},
      {{"column", "upstream"}, "column_upstream"},
      {{"column", "downstream"}, "column_downstream"},
      {{"debug"}, "debug"},
      {{"debug", "parse-sql"}, "debug_parse-sql"},
      {{"debug", "trace-column"}, "debug_trace-column"},
      {{"check-manifest"}, "check-manifest"},
      {{"mcp"}, "mcp"},
  };
  return cases;
}

// For the stem graph the long form gives /cli_help/graph.long.txt under the fixtures directory,
// which the build has to supply as a string macro.
std::string golden_path(const std::string& stem, bool long_form) {
  return std::string(TOVEK_FIXTURES_DIR) + "/cli_help/" + stem + (long_form ? ".long.txt" : ".short.txt");
}

// Binary mode keeps the line breaks as they are on disk. A file that cannot be opened yields an
// empty string, and expect_golden relies on that to report it.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// With TOVEK_UPDATE_GOLDEN set the pages are rewritten instead of compared.
void expect_golden(const std::string& path, const std::string& actual) {
  // Only the presence of the variable counts, so even an empty value switches to rewriting. The
  // text is then not compared, though the caller still checks the exit code and stream.
  if (std::getenv("TOVEK_UPDATE_GOLDEN")) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::string expected = read_file(path);
  // A fatal assertion leaves only this helper, so the calling loop goes on to the next page and
  // one run reports all the absent files.
  ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
  EXPECT_EQ(actual, expected) << "help differs from " << path;
}

TEST(HelpPages, EveryCommandShortAndLongMatchGolden) {
  for (const auto& c : help_cases()) {
    for (bool long_form : {false, true}) {
      auto args = c.path;
      args.push_back(long_form ? "--help" : "-h");
      auto out = run(args);
      // `exit` carries meaning only when no command line was parsed, so this is settled before its
      // fields are read.
      ASSERT_FALSE(out.cli) << c.golden;
      EXPECT_EQ(out.exit.code, 0) << c.golden;
      EXPECT_TRUE(out.exit.to_stdout) << c.golden;
      expect_golden(golden_path(c.golden, long_form), out.exit.text);
    }
  }
}

TEST(HelpPages, HelpSubcommandPrintsTheLongHelp) {
  for (const auto& c : help_cases()) {
    // Builds the two spellings of one request: `help column upstream` here and `column upstream
    // --help` below. For the program itself these shrink to `help` and `--help`.
    std::vector<std::string> via_help{"help"};
    via_help.insert(via_help.end(), c.path.begin(), c.path.end());
    auto direct = c.path;
    direct.push_back("--help");
    auto a = run(via_help), b = run(direct);
    EXPECT_EQ(a.exit.code, 0) << c.golden;
    EXPECT_TRUE(a.exit.to_stdout);
    EXPECT_EQ(a.exit.text, b.exit.text) << c.golden;
  }
  // One level down: `tovek column help upstream`.
  EXPECT_EQ(run({"column", "help", "upstream"}).exit.text, run({"column", "upstream", "--help"}).exit.text);
}

TEST(HelpPages, LongFormCarriesLongTextsAndExamplesShortFormDoesNot) {
  struct Case {
    std::vector<std::string> path;
    std::string_view long_about;
    std::string_view examples;
  };
  const Case cases[] = {
      {{}, texts::kTopLongAbout, texts::kTopExamples},
      {{"graph"}, texts::kGraphLongAbout, texts::kGraphExamples},
      {{"list"}, texts::kListLongAbout, texts::kListExamples},
      {{"debug", "parse-sql"}, texts::kParseSqlLongAbout, texts::kParseSqlExamples},
      {{"mcp"}, texts::kMcpLongAbout, texts::kMcpExamples},
  };
  for (const auto& c : cases) {
    auto l = c.path, s = c.path;
    l.push_back("--help");
    s.push_back("-h");
    std::string long_text = run(l).exit.text, short_text = run(s).exit.text;
    EXPECT_EQ(long_text.rfind(c.long_about, 0), 0u) << "long help begins with the long description";
    // The extra 1 is for the final line break. With a page of 100 characters and examples of 30,
    // the tail starts at 69 and has 31 characters, the examples plus the break.
    EXPECT_EQ(long_text.substr(long_text.size() - c.examples.size() - 1), std::string(c.examples) + "\n")
        << "long help ends with the examples";
    // The whole long texts are searched for, so a short page may still share single phrases with
    // them.
    EXPECT_EQ(short_text.find(c.examples), std::string::npos);
    EXPECT_EQ(short_text.find(c.long_about), std::string::npos);
  }
}

// The text is the same as for -h, but the outcome differs: a subcommand left out is a usage error,
// with code 2 and stderr, while help that was asked for ends with 0 on stdout.
TEST(HelpPages, BareCommandsThatNeedASubcommandPrintShortHelpOnStderr) {
  for (const auto& path : std::vector<std::vector<std::string>>{{}, {"column"}, {"debug"}}) {
    auto out = run(path);
    ASSERT_FALSE(out.cli);
    EXPECT_EQ(out.exit.code, 2);
    EXPECT_FALSE(out.exit.to_stdout);
    auto with_h = path;
    with_h.push_back("-h");
    EXPECT_EQ(out.exit.text, run(with_h).exit.text);
  }
}

TEST(HelpPages, VersionOnlyAtProgramLevel) {
  for (const char* flag : {"--version", "-V"}) {
    auto out = run({flag});
    EXPECT_EQ(out.exit.code, 0);
    EXPECT_TRUE(out.exit.to_stdout);
    // The version is written out in full, so this line has to change along with the program's
    // version.
    EXPECT_EQ(out.exit.text, "tovek 0.2.4-rc.2\n");
  }
  // Subcommands do not know the flag: it is refused like an unknown argument, and the usage line
  // shown is that of graph.
  auto sub = run({"graph", "--version"});
  EXPECT_EQ(sub.exit.code, 2);
  EXPECT_EQ(sub.exit.text,
            "error: unexpected argument '--version' found\n\nUsage: tovek graph [OPTIONS] [MODEL]...\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace tovek::cli
