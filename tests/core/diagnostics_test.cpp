/*
 * Pins how a failure becomes what the user reads. Diagnostic::from_error turns a Failure into
 * what, why and hint, format_diagnostic renders those fields as text or JSON, and warn writes a
 * line to standard error. Output format and quietness are settings kept outside the diagnostics,
 * so a test that changes them holds a guard that switches them off again before the next test
 * runs.
 */
#include "tovek_core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

using tovek_core::Diagnostic;

namespace {

// Resets in the destructor, so the settings are put back however the test body ends. It sets both
// to off rather than to what they were before, which fits tests that expect to start with text
// output and warnings shown.
struct FlagGuard {
  ~FlagGuard() {
    tovek_core::set_quiet(false);
    tovek_core::set_error_format_json(false);
  }
};

TEST(Diagnostics, TextForms) {
  FlagGuard g;
  // The fields are given in the order what, why, hint. An absent one drops its whole line from the
  // text form, so no bare "Why:" label is left behind.
  EXPECT_EQ(tovek_core::format_diagnostic({"boom", std::nullopt, std::nullopt}), "Error: boom");
  EXPECT_EQ(tovek_core::format_diagnostic({"boom", std::nullopt, "try x"}),
            "Error: boom\n  Hint: try x");
  EXPECT_EQ(tovek_core::format_diagnostic({"boom", "because", "try x"}),
            "Error: boom\n  Why: because\n  Hint: try x");
  // Line breaks in a message stay as they are in the text form.
  EXPECT_EQ(tovek_core::format_diagnostic({"a\nb", std::nullopt, std::nullopt}), "Error: a\nb");
}

TEST(Diagnostics, JsonFormsEscapeEverythingTheyAreGiven) {
  FlagGuard g;
  tovek_core::set_error_format_json(true);
  // Unlike the text form, JSON keeps the key of an absent field and writes null, so a reader finds
  // the same four keys whichever fields are set.
  EXPECT_EQ(tovek_core::format_diagnostic({"boom", std::nullopt, std::nullopt}),
            R"({"level":"error","what":"boom","why":null,"hint":null})");
  EXPECT_EQ(tovek_core::format_diagnostic({"q\"b\\t\tu\x01\x1b/\x7f\xc3\xa9\n\r", "w", "h"}),
            "{\"level\":\"error\",\"what\":\"q\\\"b\\\\t\\tu\\u0001\\u001b/\x7f\xc3\xa9\\n\\r\","
            "\"why\":\"w\",\"hint\":\"h\"}");
}

TEST(Diagnostics, FromErrorRecognisesKnownMessages) {
  struct Case {
    std::string message;
    std::optional<std::string> why;
    std::optional<std::string> hint;
  };
  const std::string hint_list = "Check the spelling. Run `tovek list` to see available models";
  // Some messages share a beginning or a phrase, so where a rule looks matters. The three "No
  // manifest.json found" cases differ only in what follows, and the bare one gets no advice.
  // "model not found" with words before it is not recognised, while "dbt project not found" is
  // recognised even after "oops: ".
  const Case cases[] = {
      {"No manifest.json found at x. Use --manifest-path or run `dbt compile` first.",
       "manifest source requires a compiled manifest.json produced by dbt",
       "Run `dbt compile` to generate manifest.json, or use `--source sql` to parse SQL files "
       "directly"},
      {"No manifest.json found at x. Expected target/manifest.json in the directory.",
       "the specified directory does not contain target/manifest.json",
       "Run `dbt compile` inside that project, or pass the exact file path with --manifest-path "
       "<path>/target/manifest.json"},
      {"No manifest.json found at x.", std::nullopt, std::nullopt},
      {"Manifest path does not exist: /x", std::nullopt,
       "Check the path for typos, or run `dbt compile` to generate manifest.json"},
      {"--manifest-path cannot be used with --source sql; did you mean --source manifest?",
       "--source sql parses .sql files directly and does not use manifest.json",
       "Use `--source manifest` to read from manifest.json, or remove --manifest-path to parse "
       "SQL files"},
      {"model not found: orders", std::nullopt, hint_list},
      {"while loading: model not found: orders", std::nullopt, std::nullopt},
      {"unknown JSON field(s): x. Available fields: a", std::nullopt,
       "Use `--json-full` to emit all fields"},
      {"no models found matching: x", std::nullopt, hint_list},
      {"no model names provided (specify as arguments or via stdin)", std::nullopt,
       "Provide model names as arguments, e.g. `tovek impact stg_orders`"},
      {"oops: dbt project not found: no dbt_project.yml in /p", std::nullopt,
       "Ensure you are in a dbt project directory, or use --project-dir to specify one"},
      {"cannot resolve project directory 'x': gone", std::nullopt,
       "Check that the directory exists and is accessible"},
      {"something else", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Diagnostic d = Diagnostic::from_error(tovek_core::Failure(c.message));
    // Recognising a message only adds to it: what stays the full text that was given.
    EXPECT_EQ(d.what, c.message);
    EXPECT_EQ(d.why, c.why) << c.message;
    EXPECT_EQ(d.hint, c.hint) << c.message;
  }
  // Only the outermost message is tested, never the causes.
  auto wrapped = tovek_core::Failure(tovek_core::OrvaneError::model_not_found("m")).context("outer");
  // The inner message alone would earn the list hint, but context makes "outer" the message, and
  // that matches no rule.
  EXPECT_FALSE(Diagnostic::from_error(wrapped).hint.has_value());
}

TEST(Diagnostics, UnrecognisedFailureTellsItsCausesAsWhy) {
  using tovek_core::Failure;
  struct Case {
    Failure failure;
    std::optional<std::string> why;
    std::optional<std::string> hint;
  };
  // Each context call wraps what is there, so the last one given becomes the message. The why then
  // reads from the outside in: the schema.yml context first, the parser's complaint last, joined
  // by a colon.
  Failure wrapped_twice = Failure("did not find expected key at line 3 column 1")
                              .context("in models/schema.yml")
                              .context("Failed to parse dbt_project.yml");
  Failure recognised("cannot resolve project directory 'x': gone");
  // Gives the failure a cause as well as a message that a rule knows. Without a cause, the absent
  // why expected below would not show that the rule wins over the causes.
  recognised.causes = {"gone"};
  const Case cases[] = {
      {Failure("something else"), std::nullopt, std::nullopt},
      {Failure("inner").context("outer"), "inner", std::nullopt},
      {wrapped_twice, "in models/schema.yml: did not find expected key at line 3 column 1",
       std::nullopt},
      {Failure(tovek_core::OrvaneError::model_not_found("m")).context("outer"), "model not found: m",
       std::nullopt},
      // A rule that applies keeps its own why, absent here, whatever the causes.
      {recognised, std::nullopt, "Check that the directory exists and is accessible"},
  };
  for (const auto& c : cases) {
    Diagnostic d = Diagnostic::from_error(c.failure);
    EXPECT_EQ(d.what, c.failure.message);
    EXPECT_EQ(d.why, c.why) << c.failure.message;
    EXPECT_EQ(d.hint, c.hint) << c.failure.message;
  }
}

TEST(Diagnostics, WarningsHonourQuietAndFormat) {
  FlagGuard g;
  // Capture must begin before the first warning. The whole captured text is compared in one go, so
  // a suppressed warning may not leave even an empty line.
  testing::internal::CaptureStderr();
  tovek_core::warn("first");
  tovek_core::set_quiet(true);
  tovek_core::warn("hidden");
  // Quiet has to go off again before the last warning, or the JSON form would never be written.
  tovek_core::set_quiet(false);
  tovek_core::set_error_format_json(true);
  tovek_core::warn("x\"y");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: first\n{\"level\":\"warning\",\"what\":\"x\\\"y\",\"why\":null,\"hint\":null}\n");
}

}  // namespace
