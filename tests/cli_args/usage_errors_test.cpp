// Usage errors: exact texts on standard error and exit code 2, whatever the error format.
#include <gtest/gtest.h>

#include <set>

#include "tests/case_names.h"
#include "tests/cli_args/parse_helpers.h"
#include "tovek/cli/definition.h"

namespace tovek::cli {
namespace {

using testing::run;
using Strings = std::vector<std::string>;

// Usage lines compared character for character. An option the command cannot do without stands
// outside [OPTIONS], as --column <COLUMN> does for downstream, while upstream has none and shows
// its models as optional. The views point at string literals, so a case may keep them for the
// whole run.
constexpr std::string_view kTop = "tovek [OPTIONS] <COMMAND>";
constexpr std::string_view kGraph = "tovek graph [OPTIONS] [MODEL]...";
constexpr std::string_view kList = "tovek list [OPTIONS] [MODEL]...";
constexpr std::string_view kSummary = "tovek summary [OPTIONS]";
constexpr std::string_view kDownstream = "tovek column downstream [OPTIONS] --column <COLUMN> <MODEL>";
constexpr std::string_view kUpstream = "tovek column upstream [OPTIONS] [MODEL]...";

// Joins the message and usage line with one blank line between the parts. A message may hold line
// breaks of its own: "invalid value 'LR' for ...\n  [possible values: lr, tb]" puts the list on an
// indented second line, ahead of the blank line and the usage.
std::string expected_text(std::string_view message, std::string_view usage) {
  return "error: " + std::string(message) + "\n\nUsage: " + std::string(usage) +
         "\n\nFor more information, try '--help'.\n";
}

// The whole text is spelled out here without expected_text, so the layout is checked independently
// of the helper the table cases rely on. The value is attached with '=', which is why "-1" reaches
// the number parser; as a separate word it is not taken as a value, as the first case of Counts
// shows.
TEST(UsageErrors, FullTextOfOneError) {
  auto out = run({"graph", "--upstream=-1"});
  ASSERT_FALSE(out.cli);
  EXPECT_EQ(out.exit.code, 2);
  EXPECT_FALSE(out.exit.to_stdout);
  EXPECT_EQ(out.exit.text,
            "error: invalid value '-1' for '--upstream <UPSTREAM>': invalid digit found in string\n"
            "\n"
            "Usage: tovek graph [OPTIONS] [MODEL]...\n"
            "\n"
            "For more information, try '--help'.\n");
}

// The tables fill this by position: arguments without the program name, environment, message,
// usage. The message leaves out the "error: " prefix, which expected_text adds.
struct ErrorCase {
  Strings args;
  // A map iterates by key, so the order in which a case writes its variables is lost, both in what
  // is printed and in the label.
  std::map<std::string, std::string> env;
  std::string message;
  // This is a view, and the cases are stored when the suites are registered but run later. It must
  // point at a literal or one of the constants above; a temporary string would be gone by then.
  std::string_view usage;
};

// How GoogleTest shows a case in its lists and messages: the command line and its environment.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  // Variables come first, as in a shell: TOVEK_NO_CACHE=1 tovek graph. Nothing is quoted, so an
  // empty argument shows as just an extra space. GoogleTest finds this function through the
  // namespace of ErrorCase, so the two must stay together.
  for (const auto& [k, v] : c.env) *os << k << "=" << v << " ";
  *os << "tovek";
  for (const auto& a : c.args) *os << " " << a;
}

class UsageErrorTexts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UsageErrorTexts, ExitTwoWithTheParsersMessage) {
  const auto& c = GetParam();
  auto out = run(c.args, c.env);
  // The assertion ends the test when parsing succeeded, so the exit checks below it run just for a
  // refused command line.
  ASSERT_FALSE(out.cli) << "parsed although it should fail";
  EXPECT_EQ(out.exit.code, 2);
  EXPECT_FALSE(out.exit.to_stdout);
  EXPECT_EQ(out.exit.text, expected_text(c.message, c.usage));
}

// A case is named by its command line and the environment it sets.
std::string error_case_name(const ::testing::TestParamInfo<ErrorCase>& info) {
  // The label holds spaces, dashes and, in one case, bytes that are not UTF-8. GoogleTest wants
  // unique names of letters, digits and underscores, so the label goes through case_name with the
  // case's index instead of being returned as it is.
  std::string label;
  for (const auto& a : info.param.args) label.append(a).append(" ");
  for (const auto& [k, v] : info.param.env) label.append(k).append(" ").append(v).append(" ");
  return test_names::case_name(info.index, label);
}

// A missing value and a bad one differ: "-u -1" and a bare "-u" supply none, while "--downstream="
// supplies an empty one that fails as an integer. 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit integer holds, and gets the message for overflow rather than the one for bad
// digits. The short -u is reported under its long name.
INSTANTIATE_TEST_SUITE_P(
    Counts, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"graph", "-u", "-1"}, {}, "a value is required for '--upstream <UPSTREAM>' but none was supplied",
                  kGraph},
        ErrorCase{{"graph", "--downstream="}, {},
                  "invalid value '' for '--downstream <DOWNSTREAM>': cannot parse integer from empty string", kGraph},
        ErrorCase{{"graph", "-u", "+"}, {}, "invalid value '+' for '--upstream <UPSTREAM>': invalid digit found in string",
                  kGraph},
        ErrorCase{{"graph", "-u", "1x"}, {},
                  "invalid value '1x' for '--upstream <UPSTREAM>': invalid digit found in string", kGraph},
        ErrorCase{{"graph", "-u", "18446744073709551616"}, {},
                  "invalid value '18446744073709551616' for '--upstream <UPSTREAM>': number too large to fit in "
                  "target type",
                  kGraph},
        ErrorCase{{"graph", "-u"}, {}, "a value is required for '--upstream <UPSTREAM>' but none was supplied",
                  kGraph}),
    error_case_name);

// Values match by exact case, so LR is refused although lr is listed. The list shown belongs to
// the command: --output offers plain and json under list, but text and json under summary. An
// empty value is an invalid one here, and a missing value still brings the list. A bad
// TOVEK_ERROR_FORMAT is reported as its option with the top usage line, even though graph was
// named.
INSTANTIATE_TEST_SUITE_P(
    ValueLists, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"graph", "--collapse=all"}, {},
                  "invalid value 'all' for '--collapse[=<MODE>]'\n  [possible values: endpoints, focal]", kGraph},
        ErrorCase{{"graph", "--direction", "LR"}, {},
                  "invalid value 'LR' for '--direction <DIRECTION>'\n  [possible values: lr, tb]", kGraph},
        ErrorCase{{"summary", "--output", "JSON"}, {},
                  "invalid value 'JSON' for '--output <OUTPUT>'\n  [possible values: text, json]", kSummary},
        ErrorCase{{"list", "-o", "dot"}, {},
                  "invalid value 'dot' for '--output <OUTPUT>'\n  [possible values: plain, json]", kList},
        ErrorCase{{"graph", "--source", ""}, {},
                  "invalid value '' for '--source <SOURCE>'\n  [possible values: sql, manifest]", kGraph},
        ErrorCase{{"graph", "-o"}, {},
                  "a value is required for '--output <OUTPUT>' but none was supplied\n  [possible values: ascii, dot, "
                  "json, mermaid, plain, svg, html]",
                  kGraph},
        ErrorCase{{"debug", "parse-sql", "--format", "yaml"}, {},
                  "invalid value 'yaml' for '--format <FORMAT>'\n  [possible values: ast, json]",
                  "tovek debug parse-sql [OPTIONS] [SQL]"},
        ErrorCase{{"graph"}, {{"TOVEK_ERROR_FORMAT", "JSON"}},
                  "invalid value 'JSON' for '--error-format <ERROR_FORMAT>'\n  [possible values: text, json]", kTop}),
    error_case_name);

// The text after the option is the dialect lookup's own message, which repeats the name untouched.
// The leading space of " postgres" is not trimmed, hence the two spaces after "dialect:" in the
// expected text.
INSTANTIATE_TEST_SUITE_P(
    Dialects, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"debug", "parse-sql", "--dialect", "NoSuch", "SELECT 1"}, {},
                  "invalid value 'NoSuch' for '--dialect <DIALECT>': Parse error at line 0, column 0: Unknown "
                  "dialect: NoSuch",
                  "tovek debug parse-sql [OPTIONS] [SQL]"},
        ErrorCase{{"column", "upstream", "--dialect=nosuch"}, {},
                  "invalid value 'nosuch' for '--dialect <DIALECT>': Parse error at line 0, column 0: Unknown "
                  "dialect: nosuch",
                  kUpstream},
        ErrorCase{{"mcp", "--dialect", " postgres"}, {},
                  "invalid value ' postgres' for '--dialect <DIALECT>': Parse error at line 0, column 0: Unknown "
                  "dialect:  postgres",
                  "tovek mcp [OPTIONS] --dialect <DIALECT>"}),
    error_case_name);

// A flag's variable takes exactly true or false, so 1, yes and TRUE fail, and the message names
// the flag instead of the variable. On the command line the flag takes no value at all:
// --no-cache=true is refused with a different message.
INSTANTIATE_TEST_SUITE_P(
    FlagEnvironment, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"graph"}, {{"TOVEK_NO_CACHE", "1"}},
                  "invalid value '1' for '--no-cache'\n  [possible values: true, false]", kGraph},
        ErrorCase{{"summary"}, {{"TOVEK_REFRESH_CACHE", "TRUE"}},
                  "invalid value 'TRUE' for '--refresh-cache'\n  [possible values: true, false]", kSummary},
        ErrorCase{{"list"}, {{"TOVEK_NO_CACHE", "yes"}},
                  "invalid value 'yes' for '--no-cache'\n  [possible values: true, false]", kList},
        ErrorCase{{"graph", "--no-cache=true"}, {},
                  "unexpected value 'true' for '--no-cache' found; no more were expected", kGraph}),
    error_case_name);

// The argument met first on the command line is named first, so swapping the two swaps the
// message. One given on the command line comes before one from the environment. With both from the
// environment, --no-cache leads. An option that takes a value is shown with its placeholder, a
// flag without.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"graph", "--no-cache", "--refresh-cache"}, {},
                  "the argument '--no-cache' cannot be used with '--refresh-cache'", kGraph},
        ErrorCase{{"graph", "--refresh-cache", "--no-cache"}, {},
                  "the argument '--refresh-cache' cannot be used with '--no-cache'", kGraph},
        ErrorCase{{"summary", "--no-cache"}, {{"TOVEK_REFRESH_CACHE", "true"}},
                  "the argument '--no-cache' cannot be used with '--refresh-cache'", kSummary},
        ErrorCase{{"summary"}, {{"TOVEK_REFRESH_CACHE", "true"}, {"TOVEK_NO_CACHE", "true"}},
                  "the argument '--no-cache' cannot be used with '--refresh-cache'", kSummary},
        ErrorCase{{"column", "upstream", "--refresh-cache"}, {{"TOVEK_NO_CACHE", "true"}},
                  "the argument '--refresh-cache' cannot be used with '--no-cache'", kUpstream},
        ErrorCase{{"graph", "--json-fields", "unique_id,label", "--json-full"}, {},
                  "the argument '--json-fields <JSON_FIELDS>' cannot be used with '--json-full'", kGraph},
        ErrorCase{{"list", "--json-full", "--json-fields", "label"}, {},
                  "the argument '--json-full' cannot be used with '--json-fields <JSON_FIELDS>'", kList}),
    error_case_name);

// Short and long spellings count as one option, so -s followed by --select is a repeat, and flags
// may not be repeated either. The global --error-format counts across levels: once before graph
// and once after it is an error, shown with graph's usage line.
INSTANTIATE_TEST_SUITE_P(
    Repeats, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"graph", "-o", "json", "-o", "dot"}, {},
                  "the argument '--output <OUTPUT>' cannot be used multiple times", kGraph},
        ErrorCase{{"graph", "-s", "a", "--select=b"}, {},
                  "the argument '--select <SELECT>' cannot be used multiple times", kGraph},
        ErrorCase{{"summary", "-p", "a", "-p", "b"}, {},
                  "the argument '--project-dir <PROJECT_DIR>' cannot be used multiple times", kSummary},
        ErrorCase{{"graph", "-q", "--quiet"}, {}, "the argument '--quiet' cannot be used multiple times", kGraph},
        ErrorCase{{"--error-format", "json", "graph", "--error-format", "text"}, {},
                  "the argument '--error-format <ERROR_FORMAT>' cannot be used multiple times", kGraph}),
    error_case_name);

// Missing arguments are listed together, one to a line, with --column ahead of <MODEL>. An empty
// --project-dir counts as no value, unlike the empty --source in ValueLists. A missing subcommand
// is reported with the names and usage line of the level that lacks it.
INSTANTIATE_TEST_SUITE_P(
    MissingArguments, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"column", "downstream", "stg_orders"}, {},
                  "the following required arguments were not provided:\n  --column <COLUMN>", kDownstream},
        ErrorCase{{"column", "downstream", "--column", "order_id"}, {},
                  "the following required arguments were not provided:\n  <MODEL>", kDownstream},
        ErrorCase{{"column", "downstream", "-q"}, {},
                  "the following required arguments were not provided:\n  --column <COLUMN>\n  <MODEL>", kDownstream},
        ErrorCase{{"debug", "trace-column", "SELECT 1 AS x"}, {},
                  "the following required arguments were not provided:\n  --column <COLUMN>",
                  "tovek debug trace-column [OPTIONS] --column <COLUMN> [SQL]"},
        ErrorCase{{"mcp"}, {}, "the following required arguments were not provided:\n  --dialect <DIALECT>",
                  "tovek mcp [OPTIONS] --dialect <DIALECT>"},
        ErrorCase{{"summary", "-p", ""}, {},
                  "a value is required for '--project-dir <PROJECT_DIR>' but none was supplied", kSummary},
        ErrorCase{{"--error-format", "json"}, {},
                  "'tovek' requires a subcommand but one was not provided\n  [subcommands: graph, list, impact, "
                  "summary, column, debug, check-manifest, mcp, help]",
                  kTop},
        ErrorCase{{"debug", "--error-format", "json"}, {},
                  "'tovek debug' requires a subcommand but one was not provided\n  [subcommands: parse-sql, "
                  "trace-column, help]",
                  "tovek debug [OPTIONS] <COMMAND>"}),
    error_case_name);

// The usage line tells how far parsing got: --bogus before graph shows the top one, after graph
// shows graph's. An unknown option is named without its value, so --bogus=1 is reported as
// '--bogus'. A surplus positional is reported like an unknown option: summary takes none, and
// downstream takes one model, so 'b' is the one refused.
INSTANTIATE_TEST_SUITE_P(
    UnknownArguments, UsageErrorTexts,
    ::testing::Values(
        ErrorCase{{"nosuch"}, {}, "unrecognized subcommand 'nosuch'", kTop},
        ErrorCase{{"Graph"}, {}, "unrecognized subcommand 'Graph'", kTop},
        ErrorCase{{"column", "sideways"}, {}, "unrecognized subcommand 'sideways'", "tovek column [OPTIONS] <COMMAND>"},
        ErrorCase{{"help", "nosuch"}, {}, "unrecognized subcommand 'nosuch'", kTop},
        ErrorCase{{"--error-format", "json", "--bogus", "graph"}, {}, "unexpected argument '--bogus' found", kTop},
        ErrorCase{{"graph", "--search", "x"}, {}, "unexpected argument '--search' found", kGraph},
        ErrorCase{{"graph", "--bogus=1"}, {}, "unexpected argument '--bogus' found", kGraph},
        ErrorCase{{"graph", "-x"}, {}, "unexpected argument '-x' found", kGraph},
        ErrorCase{{"summary", "orders"}, {}, "unexpected argument 'orders' found", kSummary},
        ErrorCase{{"column", "downstream", "a", "b", "--column", "x"}, {}, "unexpected argument 'b' found",
                  kDownstream},
        ErrorCase{{"mcp", "--dialect", "snowflake", "--quiet"}, {}, "unexpected argument '--quiet' found",
                  "tovek mcp [OPTIONS] --dialect <DIALECT>"},
        ErrorCase{{"debug", "parse-sql", "-q"}, {}, "unexpected argument '-q' found",
                  "tovek debug parse-sql [OPTIONS] [SQL]"},
        ErrorCase{{"check-manifest", "--source", "sql"}, {}, "unexpected argument '--source' found",
                  "tovek check-manifest [OPTIONS]"},
        // A parent's options are not accepted below it, except the global one.
        ErrorCase{{"graph", "-V"}, {}, "unexpected argument '-V' found", kGraph},
        ErrorCase{{"graph", "\xff\xfe"}, {}, "invalid UTF-8 was detected in one or more arguments", kGraph}),
    error_case_name);

// These records are built by hand, so they reach states the parser itself reports earlier with
// other wording. The failure comes back as the result's error, without prefix or usage line.
TEST(Extraction, DisagreementsBetweenDefinitionAndRecordsAreUsageErrors) {
  Matches none;
  EXPECT_EQ(commands_from_matches(none).error(), "a subcommand is required but one was not provided");

  Matches unknown;
  unknown.subcommand = "nosuch";
  unknown.sub = std::make_unique<Matches>();
  EXPECT_EQ(commands_from_matches(unknown).error(), "the subcommand 'nosuch' wasn't recognized");

  Matches nested;
  // A known outer name leads into its sub record, so the error names the inner 'explain' and not
  // 'debug'.
  nested.subcommand = "debug";
  nested.sub = std::make_unique<Matches>();
  nested.sub->subcommand = "explain";
  nested.sub->sub = std::make_unique<Matches>();
  EXPECT_EQ(commands_from_matches(nested).error(), "the subcommand 'explain' wasn't recognized");

  // The first field without a value decides the message.
  Matches empty_summary;
  empty_summary.subcommand = "summary";
  empty_summary.sub = std::make_unique<Matches>();
  // The message uses the field's name, project_dir, not the option's spelling.
  EXPECT_EQ(commands_from_matches(empty_summary).error(),
            "the following required argument was not provided: project_dir");
}

TEST(DialectHelp, NamesEveryDialectOnce) {
  std::string_view help = kColumnDialectHelp;
  const std::string_view open = "[possible values: ";
  auto start = help.find(open);
  ASSERT_NE(start, std::string_view::npos);
  // The length taken below drops the last character unchecked, so the closing bracket has to be
  // confirmed first.
  ASSERT_EQ(help.back(), ']');
  // For "X [possible values: a, b]" the size is 25, start is 2 and the opening text is 18 long: 25
  // - 2 - 18 - 1 leaves the 4 characters "a, b".
  std::string_view list = help.substr(start + open.size(), help.size() - start - open.size() - 1);
  std::set<quilm_sql::dialects::DialectType> seen;
  std::size_t names = 0;
  while (!list.empty()) {
    auto comma = list.find(", ");
    // At the last name no comma is found, and a length of npos takes all that remains.
    std::string_view name = list.substr(0, comma);
    auto d = quilm_sql::dialects::dialect_from_name(name);
    ASSERT_TRUE(d) << name;
    seen.insert(*d);
    ++names;
    // The step of 2 skips the comma and its space; after the last name the list becomes empty,
    // which ends the loop.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 2);
  }
  // Both counts are needed. With three dialects, "a, b, b" gives 3 names but 2 distinct dialects
  // and fails the second check, while "a, b, c, c" gives 4 names and fails the first. Two
  // spellings of one dialect also fall together in the set.
  EXPECT_EQ(names, quilm_sql::dialects::kDialectCount);
  EXPECT_EQ(seen.size(), quilm_sql::dialects::kDialectCount);
}

}  // namespace
}  // namespace tovek::cli
