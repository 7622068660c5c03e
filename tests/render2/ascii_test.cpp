/*
 * Tests the terminal drawing of lineage graphs: boxes in columns, the list of edges, the legend
 * and the warning about drawings wider than the terminal. Most tests draw into a string through
 * the ascii helper, which takes the terminal width as an argument; the last two replace the
 * process's stdout to exercise the real width query. Colour, quiet and JSON error settings are
 * process-wide, so the fixture turns colour off before each test and resets all three afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "graphs.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/render/ascii.h"

using namespace tovek_core;
using namespace tovek_core::render;
using namespace render2_fixtures;

namespace {

// Pins colours and restores the process flags the drawing reads.
class AsciiTest : public ::testing::Test {
 protected:
  void SetUp() override { set_colors_override(false); }
  void TearDown() override {
    set_colors_override(std::nullopt);
    set_quiet(false);
    set_error_format_json(false);
  }
};

// Leaving out the width means no terminal, hence no warning. The string is returned while the sink
// still exists, so the text must have reached it by the time render_ascii_to_writer returns.
std::string ascii(const graph::LineageGraph& g, std::optional<std::size_t> width = std::nullopt) {
  std::string s;
  Out out = Out::to_string(&s);
  render_ascii_to_writer(out, g, width);
  return s;
}

// Drops everything from an escape character through the next "m". For ESC, "[1m", "A" the inner
// loop stops on the "m" at index 3, the outer step moves to 4, and "A" is kept. A sequence with
// another final letter would swallow the text after it.
std::string strip_styling(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST_F(AsciiTest, Goldens) {
  for (const Named& f : kGoldenGraphs) {
    std::string plain = ascii(f.make());
    expect_golden(std::string(f.name) + ".txt", plain);
    std::istringstream lines(plain);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.empty() || line.back() != ' ') << f.name << ": '" << line << "'";

    // Colours change nothing but the styling codes.
    set_colors_override(true);
    std::string coloured = ascii(f.make());
    set_colors_override(false);
    EXPECT_EQ(strip_styling(coloured), plain) << f.name;
  }
  // The override stays on for this last golden; TearDown removes it.
  set_colors_override(true);
  expect_golden("every_kind_colour.txt", ascii(every_kind()));
}

TEST_F(AsciiTest, ExactSmallDrawings) {
  EXPECT_EQ(ascii(graph::LineageGraph{}), "(empty graph \u2014 no nodes to display)\n");

  graph::LineageGraph one;
  one.add_node(node("source.raw.orders", "raw.orders", graph::NodeType::Source));
  EXPECT_EQ(ascii(one),
            "[ src:raw.orders ]\n\nEdges:\n\nLegend:\n  model source seed snapshot test exposure "
            "semantic_model metric saved_query phantom\n");

  // Column width 20: a box of 10 gets 5 spaces before it, a box of 11 gets 4; the shorter
  // column to the left leaves blank space in the lower rows.
  graph::LineageGraph g;
  auto n = models(g, {"x", "aaaaaaaaaaaaaaaa", "bbbbbb", "ccccccc"});
  ref(g, n[0], n[1]);
  ref(g, n[0], n[2]);
  ref(g, n[0], n[3]);
  std::string drawing = ascii(g);
  // Cutting at the first blank line leaves the boxes without the edge list and legend. The second
  // row starts with 14 spaces: 5 for the width of "[ x ]", 4 for the gap and 5 for centring.
  EXPECT_EQ(drawing.substr(0, drawing.find("\n\n")),
            "[ x ]    [ aaaaaaaaaaaaaaaa ]\n"
            "              [ bbbbbb ]\n"
            "             [ ccccccc ]");
  EXPECT_NE(drawing.find("\n  x \u2500\u2500ref\u2500\u2500> bbbbbb\n"), std::string::npos);
}

TEST_F(AsciiTest, ArrowsNameEveryEdgeKind) {
  std::string s = ascii(every_kind());
  // Dashes pad the edge name to seven columns before the arrow head: two before and two after
  // "ref", but one after "test".
  for (const char* line : {"  src:raw.orders \u2500\u2500src\u2500\u2500> stg_orders\n",
                           "  snap:orders_snap \u2500\u2500ref\u2500\u2500> fct_<orders> & \"co\" 'x'\n",
                           "  fct_<orders> & \"co\" 'x' \u2500\u2500test\u2500> test:not_null\n",
                           "  fct_<orders> & \"co\" 'x' \u2500\u2500exp\u2500\u2500> exp:dash\n",
                           "  ?:ghost \u2500\u2500ref\u2500\u2500> stg_orders\n"})
    EXPECT_NE(s.find(line), std::string::npos) << line;
}

TEST_F(AsciiTest, WidthWarning) {
  graph::LineageGraph g = chain();  // "[ a ]    [ b ]    [ c ]": 23 wide
  Layout layout = sugiyama_layout(g);
  // Three boxes of 5 and two gaps of 4 make 23. The messages below spell that number out, so a
  // different layout width stops the test here.
  ASSERT_EQ(ascii_graph_width(g, layout), 23u);

  const std::string message =
      "graph width (23) exceeds terminal width (22). Consider using --output dot or filtering "
      "with -u/-d.";
  struct Case {
    std::optional<std::size_t> terminal;
    bool quiet;
    bool json;
    std::string expected_stderr;
  };
  const Case cases[] = {
      {22, false, false, "Warning: " + message + "\n"},
      {22, false, true,
       "{\"level\":\"warning\",\"what\":\"" + message + "\",\"why\":null,\"hint\":null}\n"},
      {22, true, false, ""},
      {23, false, false, ""},       // exactly fits
      {0, false, false, ""},        // a terminal that reports no width
      {std::nullopt, false, false, ""},  // not a terminal
  };
  const std::string full = ascii(g);
  for (const Case& c : cases) {
    set_quiet(c.quiet);
    set_error_format_json(c.json);
    ::testing::internal::CaptureStderr();
    std::string drawing = ascii(g, c.terminal);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_stderr)
        << (c.terminal ? *c.terminal : 999) << c.quiet << c.json;
    EXPECT_EQ(drawing, full);  // drawn in full either way
  }

  // The empty graph is never measured.
  set_quiet(false);
  set_error_format_json(false);
  ::testing::internal::CaptureStderr();
  // Width 1 is narrower than the text printed for an empty graph, so a measurement would have
  // produced a warning.
  ascii(graph::LineageGraph{}, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AsciiTest, StdoutRedirectedToAFileGetsNoWarning) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Asked after capturing begins, when stdout is already a temporary file and no longer a
  // terminal.
  EXPECT_EQ(stdout_terminal_width(), std::nullopt);
  render_ascii(every_kind());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ascii(every_kind()));
  EXPECT_EQ(err, "");
}

TEST_F(AsciiTest, NarrowTerminalOnStdoutIsAskedAndWarnedAbout) {
  // A pseudo-terminal 20 columns wide stands in for the user's terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminals here";
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize ws{};
  ws.ws_col = 20;
  ws.ws_row = 10;
  ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &ws), 0);

  // Text still buffered in stdout would otherwise come out on the pseudo-terminal after the
  // switch.
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  ::testing::internal::CaptureStderr();
  std::optional<std::size_t> width = stdout_terminal_width();
  // Nobody reads the master side, so the drawing has to fit the terminal's kernel buffer; a much
  // larger graph could block the write.
  render_ascii(chain());
  std::string err = ::testing::internal::GetCapturedStderr();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(slave);
  ::close(master);

  // The results are compared after stdout is restored, because failure messages are printed there
  // and would be lost in the pseudo-terminal.
  EXPECT_EQ(width, std::optional<std::size_t>(20));
  EXPECT_EQ(err,
            "Warning: graph width (23) exceeds terminal width (20). Consider using --output dot or "
            "filtering with -u/-d.\n");
}

}  // namespace
