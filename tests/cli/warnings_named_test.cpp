// Warnings that say what they are about: a column record names the model it belongs to, a
// --select term or a --node-type list that leaves nothing says so; and the outputs carry the
// tool's own name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../column_lineage/manifest_builder.h"
#include "run_tovek.h"

using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace warnings_named_test {

std::string example() { return cli_test::example_project().string(); }

// stg reads raw.orders; fct reads stg's id and a column stg does not have; wide documents a
// column its SQL does not give.
const cl_test::Model kStg{"stg", "select id, amount from raw.orders", {"source.shop.raw.orders"}, {}};
// The empty last list means that no columns are documented, so the warning about `missing` has to
// come from the SQL.
const cl_test::Model kFct{"fct", "select id, missing from stg", {"model.shop.stg"}, {}};
// `ghost` appears in the list of documented columns but not in the SELECT, which is the mismatch
// behind wide's warning.
const cl_test::Model kWide{"wide", "select id from stg", {"model.shop.stg"}, {"id", "ghost"}};

TEST(NamedWarnings, ColumnRecordsNameTheirModel) {
  // One project serves all the runs of this test, and it has to stay in scope because each run is
  // pointed at its path.
  cl_test::TempProject project("named_warnings", cl_test::manifest_json({kStg, kFct, kWide}, {cl_test::kOrders}));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // each a line of standard error, in order
  };
  // These prefixes stop after the colon, so the reason that follows can be reworded without
  // touching the test, while the names of model and column stay fixed.
  const std::string fct_missing = "Warning: model 'fct': column 'missing': ";
  const std::string wide_ghost = "Warning: model 'wide': column 'ghost': ";
  // With two models the warnings follow the order on the command line: wide before fct. The
  // downstream run on stg's id expects wide's warning alone; one about fct's `missing` would make
  // the line count wrong.
  const Case cases[] = {
      {{"column", "upstream", "fct"}, {fct_missing}},
      {{"column", "upstream", "wide", "fct"}, {wide_ghost, fct_missing}},
      {{"column", "upstream", "fct", "--column", "nope"}, {"Warning: model 'fct': column 'nope': not found in model output"}},
      {{"column", "downstream", "stg", "--column", "id"}, {wide_ghost}},
      {{"column", "downstream", "stg", "--column", "nope"}, {"Warning: model 'stg': column 'nope': not found in model output"}},
      {{"column", "upstream", "nosuch"}, {"Warning: model 'nosuch' not found in manifest"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "plain", "--no-cache", "-p", project.str()});
    // The shortest cases have three words, so args[3] exists only because the shared options were
    // appended first; there it is `-o`.
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
    RunResult r = run_tovek(args);
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> lines;
    // Splits stderr into lines without adding an empty one for the final line break: `a\nb\n`
    // gives a and b. If the last line has no break, `end` is npos, substr takes the rest and `at`
    // moves to the size, which ends the loop.
    for (std::size_t at = 0; at < r.err.size();) {
      std::size_t end = r.err.find('\n', at);
      lines.push_back(r.err.substr(at, end - at));
      at = end == std::string::npos ? r.err.size() : end + 1;
    }
    // An exact count catches an unexpected extra warning, and being fatal it also keeps the
    // indexing below within bounds.
    ASSERT_EQ(lines.size(), c.warnings.size() + 1) << r.err;  // then the summary error
    for (std::size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, c.warnings[i].size()), c.warnings[i]) << r.err;
  }
  // The JSON form of a warning carries the same message.
  RunResult json = run_tovek({"--error-format", "json", "column", "upstream", "fct", "-o", "plain", "--no-cache",
                              "-p", project.str()});
  // A prefix match again: the level and the start of the message are fixed, the reason after the
  // column name is not.
  EXPECT_EQ(json.err.rfind("{\"level\":\"warning\",\"what\":\"model 'fct': column 'missing': ", 0), 0u) << json.err;
}

TEST(NamedWarnings, SelectionsAndTypeFiltersThatLeaveNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Expected alone, without a further line saying that the filter leaves no node: an unknown type
  // gets one warning.
  const std::string unknown_type =
      "Warning: unknown node type 'modle'. Known types: model, source, seed, snapshot, test, exposure, "
      "semantic_model, metric, saved_query\n";
  // A --select list is split at commas and trimmed, so ` orders ` still matches, and each term
  // without a match gets its own line in the order given. With `-u 0 -d 0` the graph holds only
  // orders itself, so filtering for sources empties it. When --select already leaves nothing, as
  // in the last row, the node type filter adds no second warning.
  const Case cases[] = {
      {{"list", "--select", "tag:nba"}, "", "Warning: --select term 'tag:nba' matches no node\n"},
      {{"list", "--select", "tag:nba, orders ,path:nowhere/*"}, "model\torders\n",
       "Warning: --select term 'tag:nba' matches no node\n"
       "Warning: --select term 'path:nowhere/*' matches no node\n"},
      {{"list", "--select", "tag:finance"}, "model\torders\n", ""},
      {{"list", "orders", "--select", "stg_orders"}, "", ""},  // a match beside, not in, the named
      {{"graph", "-o", "plain", "--select", "tag:nba"}, "", "Warning: --select term 'tag:nba' matches no node\n"},
      {{"list", "orders", "--node-type", "exposure,metric"}, "", "Warning: --node-type exposure,metric leaves no node\n"},
      {{"graph", "-o", "plain", "orders", "-u", "0", "-d", "0", "--node-type", "source"}, "",
       "Warning: --node-type source leaves no node\n"},
      {{"list", "orders", "--node-type", "model"}, "model\torders\n", ""},
      {{"list", "--node-type", "modle"}, "", unknown_type},
      {{"list", "--select", "tag:nba", "--node-type", "seed"}, "", "Warning: --select term 'tag:nba' matches no node\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-cache", "-p", example()});
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    RunResult r = run_tovek(args);
    // An empty selection is not an error: the exit code stays 0, unlike the column runs above,
    // which end with 1.
    EXPECT_EQ(r.code, 0) << r.err;
    // Both streams are compared whole, so a warning that strays into stdout fails as surely as one
    // that is absent.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(NamedWarnings, OutputsCarryTheToolsName) {
  RunResult html = run_tovek({"graph", "-o", "html", "--no-cache", "-p", example()});
  EXPECT_EQ(html.code, 0) << html.err;
  EXPECT_NE(html.out.find("<title>tovek graph</title>"), std::string::npos);
  RunResult dot = run_tovek({"graph", "-o", "dot", "--no-cache", "-p", example()});
  EXPECT_EQ(dot.code, 0) << dot.err;
  // A DOT document has to open with this line, so it is matched at position 0, while the HTML
  // title may stand anywhere. On failure just the first 40 characters are printed.
  EXPECT_EQ(dot.out.rfind("digraph tovek {\n", 0), 0u) << dot.out.substr(0, 40);
}

}  // namespace warnings_named_test
