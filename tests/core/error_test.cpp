/*
 * Pins the wording of OrvaneError, and how such an error turns into a Failure that keeps its kind
 * while context is wrapped around it. The UTF-8 check is tested here too.
 */
#include "tovek_core/error.h"

#include <gtest/gtest.h>

using tovek_core::OrvaneError;

TEST(OrvaneError, MessagesAndCauses) {
  EXPECT_EQ(OrvaneError::project_not_found("/tmp/p").message(),
            "dbt project not found: no dbt_project.yml in /tmp/p");
  EXPECT_EQ(OrvaneError::cycle_detected().message(), "cycle detected in lineage graph");
  EXPECT_FALSE(OrvaneError::cycle_detected().cause().has_value());
  auto fr = OrvaneError::file_read_error("/x/y.sql", "No such file or directory (os error 2)");
  EXPECT_EQ(fr.message(), "failed to read file /x/y.sql: No such file or directory (os error 2)");
  // The cause is the bare reason, although the message already ends with it, so a chain that
  // prints both repeats it.
  EXPECT_EQ(fr.cause(), "No such file or directory (os error 2)");
  EXPECT_EQ(OrvaneError::model_not_found("orders").message(), "model not found: orders");
  EXPECT_EQ(OrvaneError::duplicate_model("m", "a.sql", "b.sql").message(),
            "duplicate model name 'm' found in a.sql and b.sql");
  EXPECT_EQ(OrvaneError::artifact_parse_error("t/manifest.json", "EOF").message(),
            "failed to parse artifact t/manifest.json: EOF");
  EXPECT_EQ(OrvaneError::yaml_parse_error("s.yml", "bad").message(),
            "failed to parse YAML in s.yml: bad");
  EXPECT_EQ(OrvaneError::model_not_found("m").debug(), "ModelNotFound(\"m\")");
  EXPECT_EQ(OrvaneError::cycle_detected().debug(), "CycleDetected");
}

TEST(OrvaneError, InvalidUtf8PathsDisplayWithReplacement) {
  // The literal is split because a hex escape takes in every hex digit after it, and b is one. The
  // byte 0xff never occurs in UTF-8, so it is shown as U+FFFD, the bytes EF BF BD.
  auto e = OrvaneError::project_not_found(std::filesystem::path(std::string("/tmp/a\xff" "b")));
  EXPECT_EQ(e.message(), "dbt project not found: no dbt_project.yml in /tmp/a\xEF\xBF\xBD" "b");
}

TEST(Failure, KeepsCoreErrorAsRootAndWraps) {
  tovek_core::Failure f = OrvaneError::file_read_error("f", "gone");
  EXPECT_EQ(f.message, "failed to read file f: gone");
  EXPECT_EQ(f.root, OrvaneError::Kind::FileReadError);
  f = std::move(f).context("loading project");
  EXPECT_EQ(f.message, "loading project");
  // "gone" appears twice: once inside the file error's message and once as its cause.
  EXPECT_EQ(f.chain(), "loading project: failed to read file f: gone: gone");
}

TEST(Utf8, ValidityAcrossAsciiRuns) {
  const std::string ascii(40, 'a');
  struct Case {
    std::string text;
    bool valid;
  };
  // Faults sit after ASCII runs of 7, 17 and 40 bytes, so a check that skips ASCII in blocks must
  // still stop at the right byte.
  const Case cases[] = {
      {ascii, true},
      {ascii + "\xc3\xa9" + ascii, true},
      {ascii.substr(0, 17) + "\xff" + ascii, false},
      {ascii + "\xe2\x82", false},              // cut off at the end
      {ascii.substr(0, 7) + "\xed\xa0\x80", false},  // a surrogate
      {"\xf0\x9f\x98\x80" + ascii, true},
  };
  // The length printed on failure tells the cases apart, as all six differ: 40, 82, 58, 42, 10 and
  // 44.
  for (const auto& c : cases) EXPECT_EQ(tovek_core::is_valid_utf8(c.text), c.valid) << c.text.size();
}
