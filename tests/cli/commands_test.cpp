/*
 * Runs the tovek executable as a separate process and checks its exit codes, standard output and
 * standard error, often to the letter. Arguments, environment, standard input and working
 * directory go in through run_tovek, and JSON answers are parsed before they are examined. The
 * tests of failing output start the program themselves, because they need a full device, a closed
 * pipe or a blocked signal. Tests that change project files or build their own manifest work in a
 * copy or temporary folder and remove it at the end. The last test runs the commands over a corpus
 * of projects and is skipped where that folder is absent.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "json/reader.h"
#include "run_tovek.h"

namespace fs = std::filesystem;
using cli_test::RunResult;
using cli_test::RunOptions;
using cli_test::run_tovek;

namespace {

// The example project is shared between tests, so commands expected to load it also pass
// --no-cache and leave no cache folder behind in it.
std::string example() { return cli_test::example_project().string(); }

// Exit code 2 is kept for a command line that cannot be understood; a command that was understood
// but failed returns 1, as the tests below expect.
TEST(Startup, UsageErrorsHelpAndVersion) {
  // The vector is spelled out because run_tovek also accepts a RunOptions, and bare braces would
  // not say which of the two is meant.
  RunResult none = run_tovek(std::vector<std::string>{});
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("Usage:"), std::string::npos);

  RunResult version = run_tovek({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "tovek 0.2.4-rc.2\n");

  // A global option without a subcommand is still an incomplete command line.
  RunResult only_global = run_tovek({"--error-format", "json"});
  EXPECT_EQ(only_global.code, 2);

  // Usage errors stay plain text even when JSON diagnostics were asked for.
  RunResult unknown = run_tovek({"--error-format", "json", "graph", "--bogus"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err.find("{"), std::string::npos) << unknown.err;
}

// The options parse individually but contradict each other, so this counts as a command failure
// with code 1 and, unlike a usage error, does follow the JSON format. Comparing the whole of
// standard error proves that one record is all that is printed.
TEST(Startup, ManifestPathWithSqlSourceIsOneJsonDiagnostic) {
  RunResult r = run_tovek({"--error-format", "json", "graph", "-p", example(), "--manifest-path", "x", "--source", "sql"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err,
            "{\"level\":\"error\",\"what\":\"--manifest-path cannot be used with --source sql; did you mean "
            "--source manifest?\",\"why\":\"--source sql parses .sql files directly and does not use "
            "manifest.json\",\"hint\":\"Use `--source manifest` to read from manifest.json, or remove "
            "--manifest-path to parse SQL files\"}\n");
}

TEST(Diagnostics, UnknownModelInTextAndJson) {
  fs::path dir = cli_test::copy_example("unknown_model");
  RunResult text = run_tovek({"graph", "-p", dir.string(), "--source", "manifest", "-o", "plain", "nosuchmodel"});
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.err.find("Error: model not found: nosuchmodel\n  Hint: Check the spelling. Run `tovek list` "
                          "to see available models\n"),
            std::string::npos)
      << text.err;
  RunOptions o;
  // The same command is run again with the format chosen through the environment instead of the
  // --error-format option.
  o.args = {"graph", "-p", dir.string(), "--source", "manifest", "-o", "plain", "nosuchmodel"};
  o.env = {{"TOVEK_ERROR_FORMAT", "json"}};
  RunResult json = run_tovek(o);
  EXPECT_EQ(json.code, 1);
  // The text searched for stops after the null "why", so the wording of the hint is checked only
  // in the text form above.
  EXPECT_NE(json.err.find("{\"level\":\"error\",\"what\":\"model not found: nosuchmodel\",\"why\":null,"),
            std::string::npos)
      << json.err;
  fs::remove_all(dir);
}

TEST(GraphCommand, BothSourcesAgreeOnModelEdges) {
  // Each edge is reduced to "source -> target" in a set, so order and repeats do not count when
  // the two sources are compared. The node type list leaves tests out. The checks inside are
  // EXPECTs because an ASSERT returns without a value, which a lambda returning a set cannot do;
  // unparsable output yields an empty set.
  auto edges = [](const std::string& source) {
    RunResult r = run_tovek({"graph", "-p", example(), "--source", source, "-o", "json", "--no-cache",
                       "--node-type", "model,seed,source,snapshot,exposure"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto v = json::parse(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    std::set<std::string> out;
    if (!v.ok()) return out;
    for (const auto& e : v->find("edges")->as_array())
      out.insert(e.find("source")->as_string() + " -> " + e.find("target")->as_string());
    return out;
  };
  auto sql = edges("sql");
  auto manifest = edges("manifest");
  // Two empty sets would compare equal, so this keeps the comparison from passing on nothing.
  EXPECT_FALSE(sql.empty());
  EXPECT_EQ(sql, manifest);
}

TEST(GraphCommand, FormatsAndWarnings) {
  for (const char* format : {"dot", "mermaid", "plain", "json"}) {
    RunResult r = run_tovek({"graph", "-p", example(), "--source", "manifest", "--no-cache", "-o", format, "orders"});
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << format;
  }
  // Options that do not apply to the chosen format are reported but do not fail the command.
  RunResult warn = run_tovek({"graph", "-p", example(), "--source", "manifest", "--no-cache", "-o", "plain",
                        "--direction", "tb", "--json-full", "orders"});
  EXPECT_EQ(warn.code, 0);
  EXPECT_NE(warn.err.find("Warning: --json-fields/--json-full have no effect with -o plain\n"), std::string::npos);
  EXPECT_NE(warn.err.find("Warning: --direction has no effect with -o plain (supported: dot, mermaid)\n"),
            std::string::npos);
  // Here -q has to silence the same --direction warning, leaving standard error completely empty.
  RunResult quiet = run_tovek({"graph", "-q", "-p", example(), "--source", "manifest", "--no-cache", "-o", "plain",
                         "--direction", "tb", "orders"});
  EXPECT_EQ(quiet.err, "");
  // A misspelt node type is a warning too, not an error: the filter then matches nothing, so the
  // output is empty and the code stays 0.
  RunResult types = run_tovek({"graph", "-p", example(), "--source", "manifest", "--no-cache", "-o", "plain",
                         "--node-type", "modle"});
  EXPECT_EQ(types.code, 0);
  EXPECT_NE(types.err.find("unknown node type 'modle'. Known types: model, source, seed, snapshot, test, "
                           "exposure, semantic_model, metric, saved_query"),
            std::string::npos)
      << types.err;
  EXPECT_EQ(types.out, "");
}

TEST(GraphCommand, NamesFromStdinAndFilePaths) {
  RunOptions o;
  o.args = {"list", "-p", example(), "--source", "manifest", "--no-cache"};
  // The input mixes a model name, a file path with spaces around it and a blank line. The spaces
  // must be trimmed and the blank line skipped, and the answer lists daily_revenue first although
  // orders was given first.
  o.stdin_text = "orders\n  models/marts/daily_revenue.sql \n\n";
  // The path on standard input is relative, so the program runs from the project's root, where it
  // names an existing file.
  o.cwd = cli_test::example_project();
  RunResult r = run_tovek(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "model\tdaily_revenue\nmodel\torders\n");
}

TEST(ImpactCommand, ReportsAndErrors) {
  RunResult none = run_tovek({"impact", "-p", example()});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no model names provided (specify as arguments or via stdin)"), std::string::npos);
  // stg_orders is given twice, yet the array must hold two elements, not three: a repeated name is
  // answered once, at its first place.
  RunResult json = run_tovek({"impact", "-p", example(), "--source", "manifest", "--no-cache", "-o", "json",
                        "stg_orders", "stg_orders", "orders"});
  EXPECT_EQ(json.code, 0) << json.err;
  auto v = json::parse(json.out);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->as_array().size(), 2u);
  EXPECT_EQ(v->as_array()[0].find("source_model")->as_string(), "stg_orders");
  RunResult missing = run_tovek({"impact", "-p", example(), "--source", "manifest", "--no-cache", "zzz"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no models found matching: zzz"), std::string::npos) << missing.err;
}

TEST(SummaryCommand, TextAndJson) {
  RunResult text = run_tovek({"summary", "-p", example(), "--no-cache"});
  EXPECT_EQ(text.code, 0) << text.err;
  // Calling rfind with position 0 can only match at the very start, so this checks that the output
  // begins with these two lines.
  EXPECT_EQ(text.out.rfind("Project: shop\nSource:  sql\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("Vars:          2\n"), std::string::npos);
  RunResult json = run_tovek({"summary", "-p", example(), "--source", "manifest", "--no-cache", "-o", "json"});
  EXPECT_EQ(json.code, 0) << json.err;
  auto v = json::parse(json.out);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->find("project_name")->as_string(), "shop");
  // The same project reports two vars when read from its SQL sources but none when read from the
  // manifest.
  EXPECT_EQ(v->find("vars_count")->as_u64(), 0u);
  RunResult bad = run_tovek({"summary", "-p", "/nonexistent/dir"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("cannot resolve project directory '/nonexistent/dir': No such file or directory"),
            std::string::npos)
      << bad.err;
}

// The steps build on one another: the same options are reused with a changed environment, and
// later checks compare against the cache file and output of earlier runs.
TEST(Caches, EnvironmentSwitchesDecideWhatIsWritten) {
  fs::path dir = cli_test::copy_example("caches");
  fs::path cache = dir / "elsewhere";
  RunOptions o;
  o.args = {"list", "-p", dir.string(), "--source", "manifest"};
  o.env = {{"TOVEK_NO_CACHE", "true"}};
  EXPECT_EQ(run_tovek(o).code, 0);
  EXPECT_FALSE(fs::exists(dir / ".tovek_cache"));
  // Assigning the whole map drops TOVEK_NO_CACHE, which would otherwise still suppress the cache
  // that this run is meant to write.
  o.env = {{"TOVEK_CACHE_DIR", cache.string()}};
  EXPECT_EQ(run_tovek(o).code, 0);
  EXPECT_TRUE(fs::exists(cache / "manifest_graph_cache.json"));
  EXPECT_TRUE(fs::exists(cache / ".gitignore"));
  auto stamp = fs::last_write_time(cache / "manifest_graph_cache.json");
  // A hit writes nothing; a refresh rewrites the file.
  RunResult hit = run_tovek(o);
  EXPECT_EQ(hit.code, 0);
  EXPECT_EQ(fs::last_write_time(cache / "manifest_graph_cache.json"), stamp);
  // The temporary stream closes at the end of the statement, so the broken text is on disk before
  // the program starts. Breaking the file shows that a refresh rebuilds it from the manifest.
  std::ofstream(cache / "manifest_graph_cache.json") << "{broken";
  // This adds to the map instead of replacing it, so the refresh works on the same cache folder.
  o.env["TOVEK_REFRESH_CACHE"] = "true";
  RunResult refreshed = run_tovek(o);
  EXPECT_EQ(refreshed.code, 0);
  EXPECT_EQ(refreshed.out, hit.out);
  std::ifstream in(cache / "manifest_graph_cache.json");
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(json::parse(text).ok());
  // Sql mode keeps its extraction cache in the same folder.
  o.args = {"list", "-p", dir.string()};
  EXPECT_EQ(run_tovek(o).code, 0);
  EXPECT_TRUE(fs::exists(cache / "extraction_cache.json"));
  fs::remove_all(dir);
}

// File times decide the outcome, so they are set by hand: everything gets one base time, the
// manifest a minute more, and later the edited model two minutes more.
TEST(CheckManifest, StaleAndUpToDate) {
  fs::path dir = cli_test::copy_example("check");
  auto set_time = [&](const fs::path& p, fs::file_time_type t) { fs::last_write_time(p, t); };
  // Starting an hour back keeps the stamps that are set by hand in the past, however long the test
  // takes.
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Copying leaves times that depend on when and in what order files were written, so every entry
  // is levelled before the manifest is moved ahead.
  for (const auto& e : fs::recursive_directory_iterator(dir)) set_time(e.path(), base);
  set_time(dir / "target" / "manifest.json", base + std::chrono::minutes(1));
  RunResult fresh = run_tovek({"check-manifest", "-p", dir.string()});
  EXPECT_EQ(fresh.code, 0) << fresh.err << fresh.out;
  EXPECT_EQ(fresh.out, "manifest.json is up-to-date\n");
  // Edited: a file only dated later, with the content the manifest records, is not newer.
  std::ofstream(dir / "models" / "marts" / "orders.sql", std::ios::app) << "-- edited\n";
  // This has to follow the append, because writing to the file sets its time to the present.
  set_time(dir / "models" / "marts" / "orders.sql", base + std::chrono::minutes(2));
  fs::remove(dir / "seeds" / "raw_orders.csv");
  RunResult stale = run_tovek({"check-manifest", "-p", dir.string()});
  EXPECT_EQ(stale.code, 1);
  EXPECT_EQ(stale.out,
            "manifest.json is stale (1 file newer, 1 deleted):\nFiles newer than manifest:\n  models/marts/orders.sql\n"
            "Files referenced in manifest but not found:\n  seeds/raw_orders.csv\n");
  RunResult quiet = run_tovek({"check-manifest", "-q", "-p", dir.string()});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out, "");
  // With -q the text report disappears, but a JSON report that was asked for is still printed, and
  // the exit code stays 1 either way.
  RunResult json = run_tovek({"check-manifest", "-q", "-o", "json", "-p", dir.string()});
  EXPECT_EQ(json.code, 1);
  auto v = json::parse(json.out);
  ASSERT_TRUE(v.ok()) << json.out;
  EXPECT_EQ(v->find("stale_file_count")->as_u64(), 1u);
  EXPECT_EQ(v->find("deleted_files")->as_array()[0].as_string(), "seeds/raw_orders.csv");
  fs::remove_all(dir);
}

TEST(Output, FailedWriteIsAnErrorButAClosedPipeIsSilent) {
  RunOptions o;
  // The command is a shell string because both runs below depend on shell redirection or a pipe.
  std::string cmd = std::string(TOVEK_BINARY) + " list --source manifest --no-cache -p " + example();
  // On Linux each write to /dev/full fails as if the disk had no space left, which makes a write
  // error reproducible.
  int rc = std::system((cmd + " > /dev/full 2> /tmp/tovek_full_err.txt").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::ifstream err("/tmp/tovek_full_err.txt");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "error writing output: No space left on device (os error 28)\n");
  // head takes one byte and exits, closing the pipe's reading end. The shell reports the status of
  // head, not of tovek, so the result is dropped and only tovek's error text is examined.
  int pipe_rc = std::system((cmd + " -o json 2>/tmp/tovek_pipe_err.txt | head -c 1 >/dev/null").c_str());
  (void)pipe_rc;
  std::ifstream perr("/tmp/tovek_pipe_err.txt");
  std::string ptext((std::istreambuf_iterator<char>(perr)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ptext, "");
}

// With the broken-pipe signal blocked (so it cannot end the process), a write into a pipe whose
// reader is gone fails with EPIPE; that is still silent and the command still succeeds.
TEST(Output, ClosedPipeWithSignalBlockedExitsZero) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"list", "--source", "manifest", "--no-cache", "-p", example()}},
      {{"graph", "-o", "json", "--source", "manifest", "--no-cache", "-p", example()}},
      {{"summary", "--source", "manifest", "--no-cache", "-p", example()}},
      {{"column", "upstream", "orders", "customers", "--no-cache", "-p", example()}},
  };
  for (const auto& c : cases) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // Closing the reading end before the fork means that the child does not inherit a copy either,
    // so its first write already finds no reader.
    close(out[0]);  // nobody will ever read standard output
    pid_t pid = fork();
    if (pid == 0) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      // A blocked signal stays blocked across execve, so the program starts in this state without
      // having to set it up itself.
      sigprocmask(SIG_BLOCK, &set, nullptr);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // Standard input comes from /dev/null, so a command that reads names from it sees the end at
      // once instead of waiting.
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      close(err[0]);
      // argv holds pointers into these strings, so the list must be complete before the pointers
      // are taken and must live until execve; growing it afterwards could move the strings.
      std::vector<std::string> args{TOVEK_BINARY};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char env0[] = "NO_COLOR=1";
      // The child gets this one variable and nothing else, so no TOVEK_ setting from the caller's
      // environment can change the result.
      char* envp[] = {env0, nullptr};
      execve(TOVEK_BINARY, argv.data(), envp);
      // Reached only if execve fails. _exit ends the child without running the exit handlers
      // copied from the test process, and 127 shows up as a failure in the parent.
      _exit(127);
    }
    close(out[1]);
    // The parent must give up its own copy of the writing end, or the read loop below would never
    // see the end of the stream.
    close(err[1]);
    std::string err_text;
    char buf[4096];
    // Standard error is drained before waitpid; a child with more to say than the pipe can hold
    // would otherwise block while the parent waits for it.
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) err_text.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.args[0] << ": " << err_text;
    EXPECT_EQ(err_text, "") << c.args[0];
  }
}

// The answers of many models go out a batch of elements at a time while later ones are still
// being made: the array holds every model's element in the order the names came in, each the
// same text as when that model is asked for alone, with an error record among them; a name given
// again is answered where it first came.
TEST(Output, ColumnUpstreamArrayOfManyModelsMatchesEachAlone) {
  // The process id in the folder name keeps test processes that run at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("tovek_cli_many_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path manifest = dir / "manifest.json";
  constexpr int kModels = 75;
  std::string doc = R"({"metadata": {"adapter_type": "duckdb"}, "nodes": {)";
  // Every third model gets an extra column, so elements differ in shape as well as in name. Model
  // 3, for example, is "select 3 as id, 'v' as c3, id + 1 as next".
  for (int i = 0; i < kModels; ++i) {
    const std::string n = std::to_string(i);
    if (i) doc += ", ";
    doc += "\"model.p.m" + n + "\": {\"unique_id\": \"model.p.m" + n + "\", \"name\": \"m" + n +
           "\", \"resource_type\": \"model\", \"compiled_code\": \"select " + n + " as id, 'v' as c" + n +
           (i % 3 == 0 ? ", id + 1 as next" : "") + "\"}";
  }
  doc += "}}";
  std::ofstream(manifest, std::ios::binary) << doc;
  std::vector<std::string> names;
  // Names run from m74 down to m0, the reverse of the manifest, so output in manifest order cannot
  // pass. The unknown name sits right after m40, in the middle of the list.
  for (int i = kModels - 1; i >= 0; --i) {
    names.push_back("m" + std::to_string(i));
    if (i == 40) names.push_back("no_such_model");
  }
  const std::vector<std::string> base = {"column", "upstream", "--manifest-path", manifest.string(), "--no-cache",
                                         "-q"};
  std::string expected = "[";
  for (const std::string& name : names) {
    std::vector<std::string> args = base;
    args.push_back(name);
    RunResult one = run_tovek(args);
    // The code is not checked because the unknown model exits with 1. The size check comes first,
    // as the substr calls here and below subtract from the length.
    ASSERT_GE(one.out.size(), 3u) << name << one.err;
    ASSERT_EQ(one.out.substr(one.out.size() - 2), "]\n") << name;
    if (expected.size() > 1) expected += ",";
    // A single answer is "[", the element and "]" with a newline, so dropping one character in
    // front and two at the end leaves the bare element.
    expected += one.out.substr(1, one.out.size() - 3);
  }
  expected += "]\n";
  RunOptions all;
  all.args = base;
  // The names go in through standard input, one to a line. Three of them are repeated at the end
  // and must add nothing, which is why expected does not mention them again.
  for (const std::string& name : names) all.stdin_text = all.stdin_text.value_or("") + name + "\n";
  *all.stdin_text += "m70\nno_such_model\nm0\n";
  RunResult many = run_tovek(all);
  EXPECT_EQ(many.code, 1) << many.err;  // the missing model's error record
  EXPECT_EQ(many.out, expected);
  EXPECT_NE(many.out.find("\"model\":\"no_such_model\""), std::string::npos);
  fs::remove_all(dir);
}

// Megabytes of answers, made in many batches and written several batches to a call through a
// pipe that takes less at a time: every element comes once, in the order asked, between the
// commas of the array. The models are alike but for their names, so each one's element is the
// first one's with its name.
TEST(Output, ColumnUpstreamArrayOfMegabytesHasEveryElementInOrder) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_cli_wide_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path manifest = dir / "manifest.json";
  constexpr int kModels = 1200;
  // Zero padding makes names equally long, as in w0007 and w1199, so swapping one for another
  // keeps an element's length. It works for numbers of up to four digits.
  auto name_of = [](int i) {
    const std::string digits = std::to_string(i);
    return "w" + std::string(4 - digits.size(), '0') + digits;
  };
  std::string doc = R"({"metadata": {"adapter_type": "duckdb"}, "nodes": {)";
  for (int i = 0; i < kModels; ++i) {
    const std::string n = name_of(i);
    std::string select = "select ";
    // Forty columns, c00 to c39, each select the model's own name as a literal, which makes the
    // answers large and ties every element to its model.
    for (int c = 0; c < 40; ++c)
      select += (c ? ", '" : "'") + n + "' as c" + std::to_string(c / 10) + std::to_string(c % 10);
    if (i) doc += ", ";
    doc += "\"model.p." + n + "\": {\"unique_id\": \"model.p." + n + "\", \"name\": \"" + n +
           "\", \"resource_type\": \"model\", \"compiled_code\": \"" + select + "\"}";
  }
  doc += "}}";
  std::ofstream(manifest, std::ios::binary) << doc;
  const std::vector<std::string> base = {"column", "upstream", "--manifest-path", manifest.string(),
                                         "--no-cache", "-q"};
  std::vector<std::string> first_args = base;
  first_args.push_back(name_of(0));
  const RunResult first = run_tovek(first_args);
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_GE(first.out.size(), 3u);
  const std::string first_element = first.out.substr(1, first.out.size() - 3);
  std::vector<int> order;
  // Odd numbers run down from 1199 to 1, then even ones up from 0 to 1198: 600 and 600, so each
  // model is asked for once in an order unlike the manifest's.
  for (int i = kModels - 1; i >= 0; i -= 2) order.push_back(i);
  for (int i = 0; i < kModels; i += 2) order.push_back(i);
  RunOptions all;
  all.args = base;
  all.stdin_text = "";
  std::string expected = "[";
  for (int i : order) {
    *all.stdin_text += name_of(i) + "\n";
    std::string element = first_element;
    // The search goes on one character past the last match. For model 0 the replacement equals the
    // text searched for, so starting again at the same place would never end.
    for (std::size_t at = element.find(name_of(0)); at != std::string::npos;
         at = element.find(name_of(0), at + 1))
      element.replace(at, name_of(0).size(), name_of(i));
    if (expected.size() > 1) expected += ",";
    expected += element;
  }
  expected += "]\n";
  // This guards the premise of the test: the answer must exceed three mebibytes, or it would no
  // longer need many batches and partial writes.
  ASSERT_GT(expected.size(), std::size_t{3} << 20);
  const RunResult many = run_tovek(all);
  EXPECT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(many.out.size(), expected.size());
  // A plain truth check keeps a failure from printing megabytes of text; the size comparison
  // before it already gives a readable hint.
  EXPECT_TRUE(many.out == expected);
  fs::remove_all(dir);
}

TEST(Corpus, EveryProjectAndManifestRuns) {
  fs::path corpus(TOVEK_CORPUS_DIR);
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
  struct Target {
    std::vector<std::string> load;
  };
  std::vector<Target> targets;
  for (const char* p : {"projects/jaffle_shop", "projects/nba_monte_carlo/transform"})
    targets.push_back({{"-p", (corpus / p).string(), "--no-cache"}});
  // With an error code passed in, a folder that does not exist gives an empty range instead of an
  // exception, so either manifest folder may be missing.
  std::error_code no_catalogs;
  for (const char* folder : {"manifests", "catalog-manifests"})
    for (const auto& e : fs::directory_iterator(corpus / folder, no_catalogs))
      if (fs::exists(e.path() / "manifest.json"))
        targets.push_back({{"--source", "manifest", "--manifest-path",
                            (e.path() / "manifest.json").string(), "--no-cache", "-p",
                            e.path().string()}});
  for (const auto& t : targets) {
    // Puts the subcommand and its own options in front of the arguments that select the target.
    auto with = [&](std::vector<std::string> head) {
      head.insert(head.end(), t.load.begin(), t.load.end());
      return head;
    };
    RunResult list = run_tovek(with({"list", "-q"}));
    ASSERT_EQ(list.code, 0) << t.load[1] << ": " << list.err;
    ASSERT_FALSE(list.out.empty()) << t.load[1];
    std::string first_model;
    std::istringstream lines(list.out);
    // Takes the first line that lists a model; "model" and its tab are six characters, so the name
    // starts at position 6.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("model\t", 0) == 0) { first_model = line.substr(6); break; }
    for (auto args : {with({"graph", "-q", "-o", "dot"}), with({"summary", "-q"})}) {
      RunResult r = run_tovek(args);
      EXPECT_EQ(r.code, 0) << args[0] << " " << t.load[1] << ": " << r.err;
      EXPECT_FALSE(r.out.empty());
    }
    // A target may hold no model at all, and then there is nothing to ask impact about.
    if (!first_model.empty()) {
      RunResult r = run_tovek(with({"impact", "-q", first_model}));
      EXPECT_EQ(r.code, 0) << t.load[1] << " " << first_model << ": " << r.err;
      EXPECT_FALSE(r.out.empty());
    }
  }
}

}  // namespace
