// The column commands run as a process: inputs, dialect choice, errors, exit codes and warnings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../cli/run_tovek.h"
#include "graphviz.h"
#include "json/reader.h"
#include "manifest_builder.h"

using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::dot_accepts;
using cl_test::Model;
using cl_test::TempProject;

namespace {

// Two models, of which only orders has compiled SQL; the other drives the no_compiled_code error.
// Passing std::nullopt as the adapter gives a manifest that names no adapter type, which differs
// from a blank one.
std::string small_manifest(std::optional<std::string> adapter = "duckdb") {
  return cl_test::manifest_json({Model{"orders", "select 1 as id", {}, {"id"}},
                                 Model{"uncompiled", std::nullopt, {}, {"id"}}},
                                {}, adapter);
}

// The project directory does not exist, so the message shows which check ran first: with no names
// the command must stop before it looks for a manifest.
TEST(ColumnCommands, InputErrorsComeBeforeTheManifest) {
  RunResult none = run_tovek({"column", "upstream", "-p", "/nonexistent"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err.substr(0, none.err.find('\n')),
            "Error: no model names provided (specify as arguments or via stdin)");
  // With model and column both given, the input checks pass and the run gets as far as the
  // manifest, looked up as target/manifest.json under the project directory.
  RunResult down = run_tovek({"column", "downstream", "orders", "--column", "x", "-p", "/nonexistent"});
  EXPECT_EQ(down.code, 1);
  EXPECT_NE(down.err.find("No manifest.json found at /nonexistent/target/manifest.json"), std::string::npos)
      << down.err;
  // A missing --column is a usage error and exits with 2, while the failures above, found once the
  // arguments are parsed, exit with 1.
  RunResult usage = run_tovek({"column", "downstream", "orders"});
  EXPECT_EQ(usage.code, 2);
}

// The adapter type is trimmed before it is judged: a space, a tab and a space count as empty, and
// nosuch is quoted in its message without the spaces around it. Absent, empty and unknown each
// have their own text.
TEST(ColumnCommands, DialectFromTheAdapterTypeAndItsErrors) {
  struct Case {
    std::optional<std::string> adapter;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt,
       "Error: manifest does not specify an adapter_type; use --dialect to specify the SQL dialect (e.g. --dialect "
       "bigquery)\n"},
      {" \t ", "Error: manifest adapter_type is empty; use --dialect to specify the SQL dialect (e.g. --dialect "
               "bigquery)\n"},
      {" nosuch ",
       "Error: manifest adapter_type 'nosuch' has no matching SQL dialect; use --dialect to specify one explicitly "
       "(e.g. --dialect postgres)\n"},
  };
  for (const auto& c : cases) {
    TempProject p("dialect", small_manifest(c.adapter));
    // Both subcommands take the same arguments here and must fail with the same bytes on standard
    // error and nothing on standard output.
    for (const char* sub : {"upstream", "downstream"}) {
      RunResult r = run_tovek({"column", sub, "orders", "--column", "id", "-p", p.str(), "--no-cache"});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, c.error);
      EXPECT_EQ(r.out, "");
      // --dialect makes the adapter type irrelevant.
      RunResult given =
          run_tovek({"column", sub, "orders", "--column", "id", "-p", p.str(), "--no-cache", "--dialect", "duckdb"});
      // Only the absence of the adapter message is checked, so this holds whatever else the run
      // reports.
      EXPECT_EQ(given.err.find("adapter_type"), std::string::npos) << given.err;
    }
  }
}

// A model that cannot be analysed does not stop the others: it gets a record with zero counts and
// its own errors list, a warning on standard error, and the closing error with exit code 1.
TEST(ColumnCommands, ModelErrorsAreWarningsAndFailTheCommandAfterTheOutput) {
  TempProject p("errors", small_manifest());
  // The name nosuch is given twice but yields one record and one warning, in the order of first
  // mention.
  RunResult r = run_tovek({"column", "upstream", "nosuch", "uncompiled", "nosuch", "-p", p.str(), "--no-cache"});
  EXPECT_EQ(r.code, 1);
  // An error without a reason has no why key in this output, whereas the JSON messages on standard
  // error write it as null.
  EXPECT_EQ(r.out,
            R"j([{"model":"nosuch","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"model_not_found",)j"
            R"j("what":"model 'nosuch' not found in manifest","hint":"Run `tovek check-manifest` to verify the manifest )j"
            R"j(is up to date, then `tovek list --source manifest` to see available models (pass the same )j"
            R"j(--project-dir/--manifest-path if you specified them)"}]},{"model":"uncompiled","traced_columns":0,)j"
            R"j("total_columns":0,"columns":[],"errors":[{"kind":"no_compiled_code","what":"model 'uncompiled' has no )j"
            R"j(compiled_code","why":"compiled SQL is required for column lineage analysis","hint":"Run `dbt compile` )j"
            R"j(first; use `tovek check-manifest` to verify the manifest is up to date"}]}])j"
            "\n");
  EXPECT_EQ(r.err,
            "Warning: model 'nosuch' not found in manifest\n"
            "Warning: model 'uncompiled' has no compiled_code\n"
            "Error: column lineage analysis completed with errors\n");
  // The -q flag silences the warning but not the closing error, and the exit code stays 1. The
  // environment variable turns each message on standard error into one JSON object per line.
  RunOptions quiet;
  quiet.args = {"column", "upstream", "nosuch", "-p", p.str(), "--no-cache", "-q"};
  quiet.env = {{"TOVEK_ERROR_FORMAT", "json"}};
  RunResult q = run_tovek(quiet);
  EXPECT_EQ(q.code, 1);
  EXPECT_EQ(q.err,
            "{\"level\":\"error\",\"what\":\"column lineage analysis completed with errors\",\"why\":null,\"hint\":null}\n");
  // This removes -q, so that flag must stay last in the argument list above. Without it the
  // warning is back as the first line.
  RunOptions json_warn = quiet;
  json_warn.args.pop_back();
  RunResult jw = run_tovek(json_warn);
  EXPECT_EQ(jw.err.substr(0, jw.err.find('\n')),
            "{\"level\":\"warning\",\"what\":\"model 'nosuch' not found in manifest\",\"why\":null,\"hint\":null}");

  // A repeated --column is not merged, unlike a repeated model name upstream: two records come
  // back for the same column.
  RunResult down = run_tovek({"column", "downstream", "nosuch", "--column", "a", "--column", "a", "-p", p.str()});
  EXPECT_EQ(down.code, 1);
  auto doc = json::parse(down.out);
  ASSERT_TRUE(doc.ok()) << down.out;
  ASSERT_EQ(doc->as_array().size(), 2u);
  // The search runs from the end, so warnings printed earlier do not matter; the closing error
  // must be the last text.
  EXPECT_EQ(down.err.substr(down.err.rfind("Error:")), "Error: column downstream analysis completed with errors\n");
}

// Paths to model files are accepted as names: models/orders.sql selects orders. The missing file
// beside it must not keep orders from being traced.
TEST(ColumnCommands, NamesOnStandardInputAndFilePaths) {
  TempProject p("stdin", small_manifest());
  RunOptions o;
  o.args = {"column", "upstream", "-p", p.str(), "--no-cache", "-o", "plain"};
  o.stdin_text = "models/orders.sql\nmodels/missing.sql\n";
  // The paths on standard input are relative to the project, so the process is started there.
  o.cwd = p.dir();
  RunResult r = run_tovek(o);
  EXPECT_EQ(r.out.substr(0, r.out.find(' ')), "orders") << r.out << r.err;
  // With only a path that matches no model, no name is left and the run ends as if none had been
  // given. The message is searched for anywhere because other text may come before it.
  o.stdin_text = "models/missing.sql\n";
  RunResult none = run_tovek(o);
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("Error: no model names provided (specify as arguments or via stdin)"), std::string::npos)
      << none.err;
}

// Standard input closed by the caller reads as empty: the names are neither taken from a file the
// process opens meanwhile nor missing from the error.
TEST(ColumnCommands, ClosedStandardInputReadsAsEmpty) {
  // On POSIX systems a newly opened file takes the lowest free descriptor, so with standard input
  // closed the manifest itself could become descriptor 0 and be read as a list of names.
  TempProject p("closed_stdin", small_manifest());
  RunOptions o;
  o.args = {"column", "upstream", "orders", "-p", p.str(), "--no-cache"};
  // The run with standard input open is the baseline: closing it must change neither the exit code
  // nor either stream, in each of three runs.
  const RunResult open_input = run_tovek(o);
  o.stdin_closed = true;
  for (int run = 0; run < 3; ++run) {
    const RunResult closed = run_tovek(o);
    EXPECT_EQ(closed.code, open_input.code);
    EXPECT_EQ(closed.out, open_input.out);
    EXPECT_EQ(closed.err, open_input.err);
  }
  // The closed flag is still set from above. Now that no name is among the arguments, standard
  // input is the only place left to take one from.
  o.args = {"column", "upstream", "-p", p.str(), "--no-cache"};
  const RunResult none = run_tovek(o);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err.substr(0, none.err.find('\n')),
            "Error: no model names provided (specify as arguments or via stdin)");
}

// Both commands on a two-model chain, every output format: the JSON pinned with its key order,
// the DOT handed to Graphviz, the text forms naming the models they were asked about.
TEST(ColumnCommands, BothCommandsInEveryFormat) {
  // Model b reads a, whose id is the constant 1. Upstream of b therefore ends in an empty table
  // name with the hop through a marked unknown, while customer_id itself stays direct.
  TempProject p("formats",
                cl_test::manifest_json({Model{"a", "select 1 as id", {}, {}},
                                        Model{"b", "select id as customer_id from a", {"model.shop.a"}, {}}},
                                       {}));
  // The shell's exit status tells whether dot is installed. Without it the DOT output is still
  // searched for digraph, but not parsed.
  bool have_dot = std::system("command -v dot >/dev/null 2>&1") == 0;
  const std::vector<std::string> up{"column", "upstream", "b", "-p", p.str(), "--no-cache", "-q"};
  const std::vector<std::string> down{"column", "downstream", "a", "--column", "id", "-p", p.str(), "--no-cache",
                                      "-q"};
  // The up and down fields hold the whole output for JSON, and for the other formats a piece of
  // text that must occur in it.
  struct Expect {
    const char* format;
    const char* up;
    const char* down;
  };
  const Expect cases[] = {
      {"json",
       R"j([{"model":"b","traced_columns":1,"total_columns":1,"columns":[{"column":"customer_id","transformation":"direct","sources":[{"table":"","column":"id","model_path":[["a","id","unknown"]]}]}],"errors":[]}])j",
       R"j([{"model":"a","column":"id","impacted_columns":[{"unique_id":"model.shop.b","model":"b","column":"customer_id","transformation":"direct","model_path":[["b","customer_id","direct"]]}]}])j"},
      {"plain", "b", "a"},
      {"mermaid", "flowchart LR", "flowchart LR"},
      {"dot", "digraph", "digraph"},
  };
  for (const auto& c : cases) {
    for (bool upstream : {true, false}) {
      std::vector<std::string> args = upstream ? up : down;
      args.insert(args.end(), {"-o", c.format});
      RunResult r = run_tovek(args);
      EXPECT_EQ(r.code, 0) << c.format << r.err;
      const std::string want = upstream ? c.up : c.down;
      if (std::string_view(c.format) == "json") {
        // Final line feeds are stripped because the pinned JSON has none; the rest must match byte
        // for byte, key order included.
        std::string compact = r.out;
        while (!compact.empty() && compact.back() == '\n') compact.pop_back();
        EXPECT_EQ(compact, want) << c.format;
      } else {
        EXPECT_NE(r.out.find(want), std::string::npos) << c.format << "\n" << r.out;
      }
      if (std::string_view(c.format) == "dot" && have_dot) {
        EXPECT_TRUE(dot_accepts(r.out)) << r.out;
      }
    }
  }
}

}  // namespace
