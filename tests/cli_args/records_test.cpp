// What lands in the argument records: positionals, value lists, counts, splitting, defaults,
// environment fallbacks and the global error format.
#include <gtest/gtest.h>

#include "tests/cli_args/parse_helpers.h"

namespace tovek::cli {
namespace {

using testing::run;
using Strings = std::vector<std::string>;

// Takes the record of the expected command out of the parse result. A failed parse or a different
// command is recorded as a test failure, and a default record is returned, so the caller's checks
// still run. The record is copied because `out` is usually a temporary that ends with the calling
// statement.
template <class T>
T command_of(const testing::Outcome& out) {
  EXPECT_TRUE(out.cli.has_value()) << out.exit.text;
  if (!out.cli) return T{};
  const T* r = std::get_if<T>(&out.cli->command);
  EXPECT_NE(r, nullptr);
  return r ? *r : T{};
}

// Goes one level deeper than command_of: first the column command, then which of its subcommands
// was parsed. If the first step fails, the default ColumnArgs is examined instead.
template <class T>
T column_of(const testing::Outcome& out) {
  auto c = command_of<ColumnArgs>(out);
  const T* r = std::get_if<T>(&c.command);
  EXPECT_NE(r, nullptr);
  return r ? *r : T{};
}

// The same two steps for the subcommands of `debug`.
template <class T>
T debug_of(const testing::Outcome& out) {
  auto c = command_of<DebugArgs>(out);
  const T* r = std::get_if<T>(&c.command);
  EXPECT_NE(r, nullptr);
  return r ? *r : T{};
}

TEST(GraphRecord, DefaultsWhenNothingIsGiven) {
  auto g = command_of<GraphArgs>(run({"graph"}));
  EXPECT_TRUE(g.model.empty());
  EXPECT_EQ(g.project_dir, ".");
  EXPECT_FALSE(g.cache_dir);
  // The flags are joined into one check, so a failure says that one of them was set, but not
  // which.
  EXPECT_FALSE(g.no_cache || g.refresh_cache || g.no_transitive || g.show_columns || g.json_full || g.quiet);
  // Depths are optional, so that one not given can be told from an explicit 0, which CountForms
  // below expects to arrive as 0.
  EXPECT_FALSE(g.upstream || g.downstream);
  EXPECT_EQ(g.output, GraphOutputFormat::Ascii);
  EXPECT_FALSE(g.select || g.node_types || g.collapse || g.group_by || g.manifest_path || g.json_fields);
  EXPECT_EQ(g.direction, Direction::Lr);
  EXPECT_EQ(g.source, DataSource::Sql);
}

TEST(GraphRecord, FocusDepthsAndEveryOption) {
  auto g = command_of<GraphArgs>(run({"graph", "orders", "-u", "2", "-d", "1"}));
  EXPECT_EQ(g.model, Strings{"orders"});
  // Comparing an optional with a plain number is true only if it holds a value, so this also
  // proves that the depth was given.
  EXPECT_EQ(g.upstream, 2u);
  EXPECT_EQ(g.downstream, 1u);

  // Positionals are scattered among the options to show that they are collected in order. c
  // belongs to --cache-dir, which takes a value, while c2 follows the plain flag --no-cache and is
  // therefore a third model.
  g = command_of<GraphArgs>(run({"graph", "a", "--project-dir=proj", "-o", "mermaid", "b", "--select", "tag:x",
                                 "--no-transitive", "--group-by", "directory", "--show-columns", "--direction",
                                 "tb", "--source", "manifest", "--manifest-path", "m.json", "--json-full", "-q",
                                 "--cache-dir", "c", "--no-cache", "c2"}));
  EXPECT_EQ(g.model, (Strings{"a", "b", "c2"}));
  EXPECT_EQ(g.project_dir, "proj");
  EXPECT_EQ(g.output, GraphOutputFormat::Mermaid);
  EXPECT_EQ(g.select, "tag:x");
  EXPECT_TRUE(g.no_transitive && g.show_columns && g.json_full && g.quiet && g.no_cache);
  EXPECT_EQ(g.group_by, GroupBy::Directory);
  EXPECT_EQ(g.direction, Direction::Tb);
  EXPECT_EQ(g.source, DataSource::Manifest);
  EXPECT_EQ(g.manifest_path, std::filesystem::path("m.json"));
  EXPECT_EQ(g.cache_dir, std::filesystem::path("c"));
}

TEST(GraphRecord, CountForms) {
  struct Case {
    Strings args;
    std::uint64_t expected;
  };
  // The value may be joined to the short option, with or without an equals sign, which is not part
  // of the number: `-u=7` is 7. A leading plus is accepted. The last number is the largest that 64
  // unsigned bits can hold, so it must pass without overflow.
  const Case cases[] = {
      {{"-u", "+3"}, 3},
      {{"-u", "0"}, 0},
      {{"-u3"}, 3},
      {{"-u=7"}, 7},
      {{"--upstream=5"}, 5},
      {{"--upstream", "18446744073709551615"}, 18446744073709551615u},
  };
  for (const auto& c : cases) {
    Strings args{"graph"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(command_of<GraphArgs>(run(args)).upstream, c.expected) << c.args[0];
  }
}

TEST(GraphRecord, CollapseTakesAValueOnlyAfterEquals) {
  auto g = command_of<GraphArgs>(run({"graph", "--collapse"}));
  EXPECT_EQ(g.collapse, CollapseMode::Endpoints);
  g = command_of<GraphArgs>(run({"graph", "--collapse=focal"}));
  EXPECT_EQ(g.collapse, CollapseMode::Focal);
  // Without the equals sign, `focal` is not taken as the mode: --collapse falls back to endpoints
  // and the word becomes a model to focus on.
  g = command_of<GraphArgs>(run({"graph", "--collapse", "focal"}));
  EXPECT_EQ(g.collapse, CollapseMode::Endpoints);
  EXPECT_EQ(g.model, Strings{"focal"});
}

TEST(GraphRecord, CommaSplitListsAndAbsence) {
  // Splitting and repeating combine: the pieces of a later --node-type are added after those of
  // the first, giving one flat list.
  auto g = command_of<GraphArgs>(
      run({"graph", "--node-type", "model,source", "--node-type", "test", "--json-fields", "unique_id,label"}));
  EXPECT_EQ(g.node_types, (Strings{"model", "source", "test"}));
  EXPECT_EQ(g.json_fields, (Strings{"unique_id", "label"}));
  // Pieces are kept as given, empty ones included: the renderers judge field names.
  g = command_of<GraphArgs>(run({"graph", "--json-fields=a,,b"}));
  EXPECT_EQ(g.json_fields, (Strings{"a", "", "b"}));
}

TEST(GraphRecord, ShortFlagsClusterAndDoubleDashEndsOptions) {
  // In `-qojson`, q is a flag and the cluster goes on, but o takes a value and so swallows the
  // rest, json. After the double dash even `--output` is an ordinary positional.
  auto g = command_of<GraphArgs>(run({"graph", "-qojson", "--", "-weird", "--output"}));
  EXPECT_TRUE(g.quiet);
  EXPECT_EQ(g.output, GraphOutputFormat::Json);
  EXPECT_EQ(g.model, (Strings{"-weird", "--output"}));
  // Here o is the last letter of its cluster, so its value is the next argument.
  g = command_of<GraphArgs>(run({"graph", "-qo", "dot", "-"}));
  EXPECT_EQ(g.output, GraphOutputFormat::Dot);
  EXPECT_EQ(g.model, Strings{"-"});  // a lone dash is a value
}

TEST(ListRecord, SearchPatternsAndOptions) {
  // Each --search takes a single pattern, so x at the end is a model and not a third pattern.
  auto l = command_of<ListArgs>(run({"list", "--search", "staging", "--search", "customer", "-o", "json", "x"}));
  EXPECT_EQ(l.search, (Strings{"staging", "customer"}));
  EXPECT_EQ(l.output, ListOutputFormat::Json);
  EXPECT_EQ(l.model, Strings{"x"});
  l = command_of<ListArgs>(run({"list"}));
  // An unused search is an empty list, whereas the node types are an optional without a value, so
  // those two are checked in different ways.
  EXPECT_TRUE(l.search.empty());
  EXPECT_EQ(l.output, ListOutputFormat::Plain);
  EXPECT_FALSE(l.node_types);
}

TEST(ImpactAndSummaryRecords, ModelsAndOutput) {
  auto i = command_of<Impact>(run({"impact", "orders", "stg_orders", "-o", "json"}));
  EXPECT_EQ(i.model, (Strings{"orders", "stg_orders"}));
  EXPECT_EQ(i.output, ReportFormat::Json);
  // The parse accepts `impact` without a model and leaves the list empty.
  EXPECT_TRUE(command_of<Impact>(run({"impact"})).model.empty());
  EXPECT_EQ(command_of<Impact>(run({"impact", "a", "b", "c"})).model, (Strings{"a", "b", "c"}));
  auto s = command_of<SummaryArgs>(run({"summary", "--source", "manifest"}));
  EXPECT_EQ(s.source, DataSource::Manifest);
  // No output was asked for, so this is the default of the report commands, text.
  EXPECT_EQ(s.output, ReportFormat::Text);
}

TEST(ColumnRecords, UpstreamAndDownstream) {
  // Two models and then two columns: positionals build one list, and each --column adds a name to
  // the other.
  auto up = column_of<ColumnGraphArgs>(
      run({"column", "upstream", "orders", "customers", "--column", "id", "--column", "name", "-o", "plain"}));
  EXPECT_EQ(up.model, (Strings{"orders", "customers"}));
  EXPECT_EQ(up.column, (Strings{"id", "name"}));
  EXPECT_EQ(up.output, ColumnOutputFormat::Plain);
  EXPECT_FALSE(up.dialect);

  // Dialect names are matched without regard to case.
  up = column_of<ColumnGraphArgs>(run({"column", "upstream", "orders", "-o", "dot", "--dialect", "BigQuery"}));
  EXPECT_EQ(up.output, ColumnOutputFormat::Dot);
  EXPECT_EQ(up.dialect, DialectType::BigQuery);

  auto down = column_of<ColumnImpactArgs>(
      run({"column", "downstream", "stg_orders", "--column", "a,b", "--dialect", "postgres"}));
  // Downstream takes a single model, held as a plain string, where upstream has a list.
  EXPECT_EQ(down.model, "stg_orders");
  EXPECT_EQ(down.column, Strings{"a,b"});  // one name per occurrence, commas included
  // `postgres` on the command line stands for the PostgreSQL dialect.
  EXPECT_EQ(down.dialect, DialectType::PostgreSQL);
  EXPECT_EQ(down.output, ColumnOutputFormat::Json);
  EXPECT_EQ(down.project_dir, ".");
}

TEST(DebugRecords, ParseSqlAndTraceColumn) {
  auto p = debug_of<DebugParseSqlArgs>(run({"debug", "parse-sql", "SELECT 1"}));
  EXPECT_EQ(p.sql, "SELECT 1");
  EXPECT_EQ(p.dialect, DialectType::Generic);
  EXPECT_EQ(p.format, ParseSqlFormat::Ast);
  // An empty dialect counts as none given and yields the generic one. With no positional, `sql`
  // stays without a value instead of becoming an empty string.
  p = debug_of<DebugParseSqlArgs>(run({"debug", "parse-sql", "--dialect", "", "--format", "json"}));
  EXPECT_FALSE(p.sql);
  EXPECT_EQ(p.dialect, DialectType::Generic);
  EXPECT_EQ(p.format, ParseSqlFormat::Json);
  p = debug_of<DebugParseSqlArgs>(run({"debug", "parse-sql", "--dialect", "SnowFlake"}));
  EXPECT_EQ(p.dialect, DialectType::Snowflake);

  // Only the column is given here: leaving out the SQL or the schema is no error at this stage.
  auto t = debug_of<DebugTraceColumnArgs>(run({"debug", "trace-column", "--column", "x"}));
  EXPECT_FALSE(t.sql);
  EXPECT_FALSE(t.schema);
  EXPECT_EQ(t.column, "x");
  t = debug_of<DebugTraceColumnArgs>(
      run({"debug", "trace-column", "SELECT a FROM t", "--column", "a", "--schema", "t:a,b;u:c"}));
  EXPECT_EQ(t.sql, "SELECT a FROM t");
  // The schema is kept as one raw string. Its commas and semicolons are not split by the
  // command-line parse, so a malformed schema is not noticed here.
  EXPECT_EQ(t.schema, "t:a,b;u:c");
}

TEST(OtherRecords, CheckManifestAndMcp) {
  auto c = command_of<CheckManifestArgs>(run({"check-manifest", "-q", "-o", "json"}));
  EXPECT_TRUE(c.quiet);
  EXPECT_EQ(c.output, ReportFormat::Json);
  // The manifest path stays unset although the project directory has a default.
  auto m = command_of<McpArgs>(run({"mcp", "--dialect", "snowflake"}));
  EXPECT_EQ(m.project_dir, ".");
  EXPECT_FALSE(m.manifest_path);
  EXPECT_EQ(m.dialect, DialectType::Snowflake);
}

TEST(GlobalErrorFormat, AnyPositionAndEnvironmentFallback) {
  struct Case {
    Strings args;
    std::map<std::string, std::string> env;
    ErrorFormat expected;
  };
  // The option works before the command, after it and between the words of a nested one, and its
  // value always lands at the top. The command line wins over the variable, as the `text` row
  // shows, and a variable set to an empty string gives the default, text.
  const Case cases[] = {
      {{"graph"}, {}, ErrorFormat::Text},
      {{"--error-format", "json", "graph"}, {}, ErrorFormat::Json},
      {{"graph", "--error-format", "json"}, {}, ErrorFormat::Json},
      {{"column", "--error-format=json", "upstream"}, {}, ErrorFormat::Json},
      {{"debug", "parse-sql", "--error-format", "json"}, {}, ErrorFormat::Json},
      {{"graph"}, {{"TOVEK_ERROR_FORMAT", "json"}}, ErrorFormat::Json},
      {{"graph", "--error-format", "text"}, {{"TOVEK_ERROR_FORMAT", "json"}}, ErrorFormat::Text},
      {{"graph"}, {{"TOVEK_ERROR_FORMAT", ""}}, ErrorFormat::Text},
  };
  for (const auto& c : cases) {
    auto out = run(c.args, c.env);
    // Fatal, because the next line reads through `cli`; the usage error is printed to show why the
    // parse failed.
    ASSERT_TRUE(out.cli) << out.exit.text;
    EXPECT_EQ(out.cli->error_format, c.expected) << c.args.back();
  }
}

TEST(EnvironmentFallbacks, CacheOptions) {
  // Flags take true or false from their variable, while the cache directory takes the text as a
  // path.
  auto s = command_of<SummaryArgs>(run({"summary"}, {{"TOVEK_NO_CACHE", "true"}, {"TOVEK_CACHE_DIR", "/tmp/c"}}));
  EXPECT_TRUE(s.no_cache);
  EXPECT_EQ(s.cache_dir, std::filesystem::path("/tmp/c"));
  // The value decides, not the mere presence of the variable: false leaves no_cache off. That also
  // lets the refresh variable be set beside it.
  s = command_of<SummaryArgs>(run({"summary"}, {{"TOVEK_NO_CACHE", "false"}, {"TOVEK_REFRESH_CACHE", "true"}}));
  EXPECT_FALSE(s.no_cache);
  EXPECT_TRUE(s.refresh_cache);
  // A variable set to "false" does not count as given, so it does not conflict.
  s = command_of<SummaryArgs>(run({"summary", "--refresh-cache"}, {{"TOVEK_NO_CACHE", "false"}}));
  EXPECT_TRUE(s.refresh_cache);
  // With both present, the directory from the command line wins over the one from the environment.
  auto up = column_of<ColumnGraphArgs>(
      run({"column", "upstream", "--cache-dir", "mine"}, {{"TOVEK_CACHE_DIR", "theirs"}}));
  EXPECT_EQ(up.cache_dir, std::filesystem::path("mine"));
  // A variable is not read when its option is on the command line.
  auto g = command_of<GraphArgs>(run({"graph", "--no-cache"}, {{"TOVEK_NO_CACHE", "bogus"}}));
  EXPECT_TRUE(g.no_cache);
  // Variables of options a command does not have are not read.
  auto c = command_of<CheckManifestArgs>(run({"check-manifest"}, {{"TOVEK_NO_CACHE", "bogus"}}));
  EXPECT_EQ(c.project_dir, ".");
}

}  // namespace
}  // namespace tovek::cli
