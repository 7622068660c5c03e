/*
 * Checks the text helpers, the colour decision and the write-error reporting that renderers share.
 * The escaping tests compare results with literal strings, and the colour test passes environment
 * values and the terminal flag as arguments, so it sets no variables itself. The sink test takes
 * an Out through write, finish and report_write_error in that order; output_failed is true
 * afterwards, and nothing here resets it.
 */
#include "tovek_core/render/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture_graphs.h"
#include "tovek_core/render/mermaid.h"

using namespace tovek_core::render;

TEST(Escaping, Table) {
  EXPECT_EQ(dot_escape("a\"b\\c\td\ne\rf\fg"), "a\\\"b\\\\c\\td\\ne\\rf\fg");
  // The ampersand stays as it is, and the hash signs that the replacements bring in are not
  // escaped again.
  EXPECT_EQ(mermaid_escape("#<b>&\""), "#num;#lt;b#gt;&#quot;");
  // CRLF becomes two spaces, one per character; line ends are not collapsed.
  EXPECT_EQ(mermaid_escape("a\nb\r\nc\td"), "a b  c d");
  EXPECT_EQ(xml_escape("&lt;'\"<>"), "&amp;lt;&apos;&quot;&lt;&gt;");
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(capitalize_first("semantic_model"), "Semantic_model");
  EXPECT_EQ(sanitize_group_id("models/staging"), "models_staging");
  EXPECT_EQ(sanitize_group_id("(other)"), "_other_");
  // The two UTF-8 bytes of one accented letter give a single underscore, so replacement goes by
  // character, not by byte.
  EXPECT_EQ(sanitize_group_id("d\xc3\xa9"), "d_");
  EXPECT_EQ(sanitize_identifier("model.my-x [1]", "_-"), "model_my-x__1_");
  EXPECT_EQ(mermaid_node_id("model.shop.my-orders"), "model_shop_my-orders");
}

TEST(Escaping, DirectoryGroupKey) {
  using render_fixtures::node;
  using tovek_core::graph::NodeType;
  EXPECT_EQ(directory_group_key(node("m", "m", NodeType::Model, "models/staging/a.sql")), "models/staging");
  EXPECT_EQ(directory_group_key(node("m", "m", NodeType::Model, "a.sql")), "(other)");
  EXPECT_EQ(directory_group_key(node("m", "m", NodeType::Model)), "(other)");
  // The root counts as a component "/" of its own, hence the doubled slash once "p" is joined to
  // it.
  EXPECT_EQ(directory_group_key(node("m", "m", NodeType::Model, "/p/models/a.sql")), "//p/models");
}

TEST(Colors, EnvironmentRules) {
  struct Case {
    const char* force;
    const char* no_color;
    const char* clicolor;
    bool tty;
    bool expected;
  };
  const Case cases[] = {
      {"1", "1", "0", false, true},       // CLICOLOR_FORCE wins over everything
      {"0", nullptr, nullptr, true, true},  // CLICOLOR_FORCE=0 falls through to the terminal
      {"0", nullptr, nullptr, false, false},
      {nullptr, "", nullptr, true, false},  // NO_COLOR set, even empty
      {nullptr, nullptr, "0", true, false},
      {nullptr, nullptr, "1", false, false},
      {nullptr, nullptr, nullptr, true, true},
      {nullptr, nullptr, nullptr, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(colors_enabled_for(c.force, c.no_color, c.clicolor, c.tty), c.expected)
        << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.clicolor ? c.clicolor : "-") << " " << c.tty;
}

TEST(OutputSink, FailedWriteIsReportedOnceAndStopsTheDocument) {
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full not available";
  Out out = Out::to_fd(fd);
  std::string big(200000, 'x');
  EXPECT_FALSE(out.write(big));
  // A failure sticks: even a short text is refused after it.
  EXPECT_FALSE(out.write("more"));
  auto outcome = out.finish();
  ::close(fd);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, OutputError::Kind::Other);
  EXPECT_EQ(outcome->display(), "No space left on device (os error 28)");
  // Capturing starts after the failed writes, so the comparison covers report_write_error alone.
  testing::internal::CaptureStderr();
  report_write_error(outcome);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error writing output: No space left on device (os error 28)\n");
  EXPECT_TRUE(output_failed());
}
