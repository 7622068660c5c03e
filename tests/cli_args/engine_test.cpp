// The generic engine on a small definition of its own: features tovek's tree does not use
// (hidden and requiring arguments), where global values land, and the help layout rules.
#include <gtest/gtest.h>

#include "tovek/cli/arg_parser.h"

namespace tovek::cli {
namespace {

// Builds the definition once, on first use, and hands out the same object to each parse. `target`
// comes before the repeated `extra`, because positionals are filled in this order and the list
// takes what is left.
const CommandDef& toy() {
  // requires_arg names the other argument by its id, not by the spelling of its flag.
  static const CommandDef top = [] {
    CommandDef run{.name = "run",
                   .about = "Run it",
                   .args = {
                       {.id = "target", .value_name = "TARGET", .kind = ValueKind::Text, .required = true,
                        .help = "What to run"},
                       {.id = "extra", .value_name = "EXTRA", .kind = ValueKind::Text,
                        .multiplicity = Multiplicity::Repeated, .help = "More"},
                       {.id = "user", .long_name = "user", .value_name = "USER", .kind = ValueKind::Text,
                        .help = "Who"},
                       {.id = "password", .long_name = "password", .value_name = "PASSWORD",
                        .kind = ValueKind::Text, .requires_arg = "user", .help = "Secret"},
                       {.id = "trace", .long_name = "trace", .hidden = true, .help = "Internal tracing"},
                   }};
    // `verbose` is declared on the program and marked global, which lets it be written after `run`
    // as well.
    return CommandDef{.name = "toy",
                      .about = "A toy",
                      .version = "1.0",
                      .args = {{.id = "verbose", .long_name = "verbose", .short_name = 'v', .global = true,
                                .help = "Say more"}},
                      .subcommands = {std::move(run)}};
  }();
  return top;
}

// The lookup finds no variable at all, so the surroundings of the test run cannot alter a result.
// The arguments start after the program name.
base::Result<Matches, ParseExit> parse(std::vector<std::string> args) {
  return parse_args(toy(), args, [](std::string_view) { return std::nullopt; });
}

TEST(Engine, GlobalFlagGivenBelowLandsAtItsOwnLevel) {
  auto m = parse({"run", "x", "-v"});
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->args.at("verbose").values.at(0).text, "true");
  // `sub` is dereferenced in the lines below, so its absence has to end the test here.
  ASSERT_TRUE(m->sub);
  EXPECT_EQ(m->subcommand, "run");
  EXPECT_EQ(m->sub->args.count("verbose"), 0u);
  EXPECT_EQ(m->sub->args.at("target").values.at(0).text, "x");
  EXPECT_EQ(m->sub->args.count("extra"), 0u);  // a list given no values is absent
}

TEST(Engine, SinglePositionalThenListCollectsTheRest) {
  // a fills the single target, b opens the list, --user takes u, and c continues the list: an
  // option in between does not close it.
  auto m = parse({"run", "a", "b", "--user", "u", "c"});
  ASSERT_TRUE(m) << m.error().text;
  const auto& extra = m->sub->args.at("extra").values;
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].text, "b");
  EXPECT_EQ(extra[1].text, "c");
}

TEST(Engine, HiddenArgumentsParseButStayOutOfHelp) {
  auto m = parse({"run", "a", "--trace"});
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->sub->args.at("trace").values.at(0).text, "true");
  auto help = parse({"run", "--help"});
  // A request for help comes back on the error side of the result, just as a usage error does; the
  // exit code is what tells them apart.
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error().text.find("--trace"), std::string::npos);
}

TEST(Engine, AnArgumentThatRequiresAnother) {
  // The target is given, so the only thing lacking is what --password asks for. The message must
  // name --user with its value name, and the last check shows that --user may also come after the
  // option that needs it.
  auto m = parse({"run", "a", "--password", "p"});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text,
            "error: the following required arguments were not provided:\n  --user <USER>\n\n"
            "Usage: toy run [OPTIONS] <TARGET> [EXTRA]...\n\nFor more information, try '--help'.\n");
  EXPECT_TRUE(parse({"run", "a", "--password", "p", "--user", "u"}));
}

TEST(Engine, ShortHelpLayout) {
  auto h = parse({"run", "-h"});
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().code, 0);
  // The help texts of both sections share one column, set by the widest entry: `--password
  // <PASSWORD>` ends at 27 characters, and two spaces follow. Options without a short form are
  // indented as if they had one. The global --verbose is listed after the command's own options,
  // and the hidden --trace is left out.
  EXPECT_EQ(h.error().text,
            "Run it\n"
            "\n"
            "Usage: toy run [OPTIONS] <TARGET> [EXTRA]...\n"
            "\n"
            "Arguments:\n"
            "  <TARGET>                   What to run\n"
            "  [EXTRA]...                 More\n"
            "\n"
            "Options:\n"
            "      --user <USER>          Who\n"
            "      --password <PASSWORD>  Secret\n"
            "  -v, --verbose              Say more\n"
            "  -h, --help                 Print help (see more with '--help')\n");
}

}  // namespace
}  // namespace tovek::cli
