/*
 * Builds the static tree that describes every subcommand, option and help text, and hands it out
 * through tovek_command. Small helpers each make one option row, loading_args and column_tail
 * assemble the rows that several commands share, and one function per command adds its own. The
 * identifiers are a contract with the record builders in cli.cpp, which look values up by the same
 * strings, and the value tables given to choice are the ones used there to turn words into values.
 * An option read there as required needs a default or the required mark here, unless it is a flag.
 */
#include "tovek/cli/definition.h"

#include "tovek/cli/help_texts.h"
#include "tovek/cli/value_lists.h"
#include "tovek_core/version.h"

namespace tovek::cli {

// Declared extern in the header, which gives this const object external linkage. The dialect names
// are written out by hand, because a Dialect option carries no value table here; a change in the
// accepted dialects needs a change in this text too.
const std::string_view kColumnDialectHelp =
    "SQL dialect for parsing compiled SQL. Auto-detected from manifest.metadata.adapter_type when "
    "omitted; required if the manifest does not declare an adapter_type. [possible values: "
    "generic, bigquery, snowflake, postgres, duckdb, redshift, databricks, spark, trino, mysql, "
    "clickhouse, oracle, hive, sqlite, presto, athena, teradata, doris, starrocks, materialize, "
    "risingwave, singlestore, cockroachdb, tidb, tsql, druid, solr, tableau, dune, fabric, drill, "
    "dremio, exasol, datafusion]";

namespace {

constexpr std::string_view kProgramName = "tovek";
// Taken from the core library, so the program reports the same version as the core it is built
// with.
constexpr std::string_view kVersion = tovek_core::kVersion;
constexpr std::string_view kAbout = "A fast CLI tool for dbt model lineage analysis";

// Shared by the graph-loading commands, check-manifest and mcp.
constexpr std::string_view kManifestPathHelp =
    "Path to manifest.json file or directory containing target/manifest.json";

// Keeps the table's order. The tables passed in are also the ones extraction searches, so a word
// offered to the user has a row to resolve to.
template <class Table>
std::vector<PossibleValue> words(const Table& table) {
  std::vector<PossibleValue> out;
  for (const auto& v : table) out.push_back({v.text, v.help});
  return out;
}

// Callers pass 0 as the short name when there is only a long one. With nullopt as the default the
// option can be absent, so it must be read with optional_choice; with a default, which has to be a
// word of the table such as "sql", it is read with choice.
template <class Table>
ArgDef choice(std::string_view id, std::string_view long_name, char short_name,
              std::string_view value_name, const Table& table,
              std::optional<std::string_view> default_value, std::string_view help,
              std::string_view long_help = {}) {
  return {.id = id,
          .long_name = long_name,
          .short_name = short_name,
          .value_name = value_name,
          .kind = ValueKind::Choice,
          .values = words(table),
          .default_value = default_value,
          .help = help,
          .long_help = long_help};
}

// Names no kind, so a flag is whatever ArgDef has as its default kind. Extraction expects the text
// "true" for a flag that is on.
ArgDef flag(std::string_view id, std::string_view long_name, char short_name, std::string_view help,
            std::string_view long_help = {}) {
  return {.id = id, .long_name = long_name, .short_name = short_name, .help = help,
          .long_help = long_help};
}

// Has no long name, which makes it positional. It is not marked required, so a command can run
// without models; the record then holds an empty list.
ArgDef models(std::string_view help) {
  return {.id = "model", .value_name = "MODEL", .kind = ValueKind::Text,
          .multiplicity = Multiplicity::Repeated, .help = help};
}

// The "." default means extraction, which treats this path as required, finds a value when the
// user gives none.
ArgDef project_dir() {
  return {.id = "project_dir", .long_name = "project-dir", .short_name = 'p',
          .value_name = "PROJECT_DIR", .kind = ValueKind::Path, .default_value = ".",
          .help = "Path to dbt project directory"};
}

// Has no default, so the record can tell an unset directory from a chosen one. The help is a
// parameter because the graph commands and the column commands cache different results.
ArgDef cache_dir(std::string_view help) {
  return {.id = "cache_dir", .long_name = "cache-dir", .value_name = "CACHE_DIR",
          .kind = ValueKind::Path, .env = "TOVEK_CACHE_DIR", .help = help};
}

// Can also be set through the environment; the row has no value name because it is a flag.
ArgDef no_cache(std::string_view help) {
  return {.id = "no_cache", .long_name = "no-cache", .env = "TOVEK_NO_CACHE", .help = help};
}

// Conflicts with `no_cache`, since one asks for the cache to be rebuilt and the other for it not
// to be used. The conflict refers to the other row by identifier, not by its long name.
ArgDef refresh_cache() {
  return {.id = "refresh_cache", .long_name = "refresh-cache", .env = "TOVEK_REFRESH_CACHE",
          .conflicts_with = "no_cache", .help = "Discard existing cache and rebuild from scratch"};
}

// Included only through loading_args. The column commands, check-manifest and mcp leave it out.
ArgDef source() {
  return choice("source", "source", 0, "SOURCE", kDataSourceValues, "sql",
                "Data source: sql (default) or manifest", texts::kSourceLongHelp);
}

// Carries no default even though the help names one, because that location depends on the project
// directory. The record then holds nullopt. Callers pass an empty long help when the short one
// says enough.
ArgDef manifest_path(std::string_view help, std::string_view long_help) {
  return {.id = "manifest_path", .long_name = "manifest-path", .value_name = "MANIFEST_PATH",
          .kind = ValueKind::Path, .help = help, .long_help = long_help};
}

// Only check-manifest replaces the help, to point out that the exit code remains the result.
ArgDef quiet(std::string_view help = "Suppress warning messages") {
  return flag("quiet", "quiet", 'q', help);
}

// Belongs to the commands whose records are built by report_args, which reads the same value
// table.
ArgDef report_output() {
  return choice("output", "output", 'o', "OUTPUT", kReportFormatValues, "text",
                "Output format: text (default) or json");
}

// Not comma-split, so `tag:finance,path:models` reaches the record as one string and the selector
// syntax is left to later code.
ArgDef select() {
  return {.id = "select", .long_name = "select", .short_name = 's', .value_name = "SELECT",
          .kind = ValueKind::Text, .help = "Selector expression (comma-separated, OR logic)",
          .long_help = texts::kSelectLongHelp};
}

// The identifier is plural while the option is `--node-type`; extraction uses the identifier.
// Comma splitting turns `--node-type source,model` into the two values source and model.
ArgDef node_types() {
  return {.id = "node_types", .long_name = "node-type", .value_name = "NODE_TYPES",
          .kind = ValueKind::Text, .multiplicity = Multiplicity::CommaSplit,
          .help = "Filter output by node type (comma-separated)",
          .long_help = texts::kNodeTypeLongHelp};
}

// Names `json_full` as its conflict, and that row names this one back, so the pair is exclusive
// whichever row is looked at.
ArgDef json_fields() {
  return {.id = "json_fields", .long_name = "json-fields", .value_name = "JSON_FIELDS",
          .kind = ValueKind::Text, .multiplicity = Multiplicity::CommaSplit,
          .conflicts_with = "json_full",
          .help = "Select which fields to include in JSON node output (comma-separated)",
          .long_help = texts::kJsonFieldsLongHelp};
}

ArgDef json_full() {
  return {.id = "json_full", .long_name = "json-full", .conflicts_with = "json_fields",
          .help = "Include all available fields in JSON output",
          .long_help = texts::kJsonFullLongHelp};
}

// The identifier doubles as the long name, so it must read well as an option: "upstream" becomes
// `--upstream`. There is no default, because a missing count means all levels while 0 means none.
ArgDef depth(std::string_view id, char short_name, std::string_view value_name,
             std::string_view help) {
  return {.id = id, .long_name = id, .short_name = short_name, .value_name = value_name,
          .kind = ValueKind::Count, .help = help};
}

// Deliberately without a default: an omitted dialect must stay visible as absent so that it can be
// detected from the manifest, as the help says.
ArgDef column_dialect() {
  return {.id = "dialect", .long_name = "dialect", .value_name = "DIALECT",
          .kind = ValueKind::Dialect, .help = kColumnDialectHelp};
}

// Unlike the column commands, these have no manifest to detect a dialect from, so "generic" is
// supplied as a value and extraction can read it as required.
ArgDef debug_dialect() {
  return {.id = "dialect", .long_name = "dialect", .value_name = "DIALECT",
          .kind = ValueKind::Dialect, .default_value = "generic",
          .help = "SQL dialect for parsing (default: generic)"};
}

// Positional and optional; an absent value is what stands for reading the statement from stdin.
ArgDef sql() {
  return {.id = "sql", .value_name = "SQL", .kind = ValueKind::Text,
          .help = "SQL string to parse (reads from stdin if omitted)"};
}

// The options of a graph-loading command, in the order help lists them: the positional models
// and where the project and its cache are, the command's own options, then the data source, the
// manifest, the JSON field choice where the command writes nodes as JSON, and --quiet.
std::vector<ArgDef> loading_args(std::optional<ArgDef> positional, std::vector<ArgDef> own,
                                 bool json_node_fields) {
  std::vector<ArgDef> args;
  // Summary passes nullopt here, as it takes no model names.
  if (positional) args.push_back(std::move(*positional));
  args.push_back(project_dir());
  args.push_back(
      cache_dir("Directory for caching extraction results (default: <project-dir>/.tovek_cache)"));
  args.push_back(
      no_cache("Disable extraction cache (always re-parse all files, results are not saved)"));
  args.push_back(refresh_cache());
  for (auto& a : own) args.push_back(std::move(a));
  args.push_back(source());
  args.push_back(manifest_path(kManifestPathHelp, texts::kManifestPathLongHelp));
  // The two rows come together or not at all, because shared_options reads both as soon as the
  // record has `json_fields`. The argument must therefore be true for the commands whose record
  // has that field: graph and list pass true, impact and summary false.
  if (json_node_fields) {
    args.push_back(json_fields());
    args.push_back(json_full());
  }
  args.push_back(quiet());
  return args;
}

CommandDef graph() {
  // Built ahead of the list because `default_missing` is not a parameter of choice and has to be
  // set afterwards.
  ArgDef collapse = choice("collapse", "collapse", 0, "MODE", kCollapseModeValues, std::nullopt,
                           "Collapse intermediate nodes, replacing them with transitive edges",
                           texts::kCollapseLongHelp);
  // Gives three outcomes: no `--collapse` leaves the record without a mode, a bare `--collapse`
  // means "endpoints", and `--collapse=focal` means focal.
  collapse.default_missing = "endpoints";
  return {
      .name = "graph",
      .about = "Visualize dbt model lineage graph",
      .long_about = texts::kGraphLongAbout,
      .examples = texts::kGraphExamples,
      .args = loading_args(
          models("Model names to focus on (shows full lineage if omitted)"),
          {
              depth("upstream", 'u', "UPSTREAM", "Upstream levels to show (default: all)"),
              depth("downstream", 'd', "DOWNSTREAM", "Downstream levels to show (default: all)"),
              choice("output", "output", 'o', "OUTPUT", kGraphOutputFormatValues, "ascii",
                     "Output format: ascii (default), dot, json, mermaid, plain, svg, html"),
              select(),
              node_types(),
              flag("no_transitive", "no-transitive", 0,
                   "Disable transitive edge completion when filters remove intermediate nodes",
                   texts::kNoTransitiveLongHelp),
              std::move(collapse),
              choice("group_by", "group-by", 0, "GROUP_BY", kGroupByValues, std::nullopt,
                     "Group nodes in supported formats (dot, mermaid)", texts::kGroupByLongHelp),
              flag("show_columns", "show-columns", 0,
                   "Show column names inside node labels (currently mermaid only)",
                   texts::kShowColumnsLongHelp),
              choice("direction", "direction", 0, "DIRECTION", kDirectionValues, "lr",
                     "Graph direction for dot and mermaid output. LR = left to right (default), "
                     "TB = top to bottom"),
          },
          true)};
}

// Shares its selection rows with graph but has no depth, collapse or direction, since it shows no
// edges. The search row is repeated rather than comma-split, so a pattern may contain commas.
CommandDef list() {
  return {
      .name = "list",
      .about = "List nodes in the dbt project (lightweight, no edges)",
      .long_about = texts::kListLongAbout,
      .examples = texts::kListExamples,
      .args = loading_args(
          models("Model names to list (lists all nodes if omitted)"),
          {
              choice("output", "output", 'o', "OUTPUT", kListOutputFormatValues, "plain",
                     "Output format: plain (default) or json"),
              select(),
              {.id = "search", .long_name = "search", .value_name = "PATTERN",
               .kind = ValueKind::Text, .multiplicity = Multiplicity::Repeated,
               .help = "Filter nodes by name or description using a regex pattern "
                       "(case-insensitive; repeatable for AND)",
               .long_help = texts::kSearchLongHelp},
              node_types(),
          },
          true)};
}

// The models are not marked required although the command needs some, because names may also
// arrive on stdin.
CommandDef impact() {
  return {.name = "impact",
          .about = "Compute downstream impact analysis for a model (with severity scoring)",
          .long_about = texts::kImpactLongAbout,
          .examples = texts::kImpactExamples,
          .args = loading_args(models("Model names to analyze impact for (also accepts stdin)"),
                               {report_output()}, false)};
}

CommandDef summary() {
  return {.name = "summary",
          .about = "Show project summary (node counts, manifest status, etc.)",
          .long_about = texts::kSummaryLongAbout,
          .examples = texts::kSummaryExamples,
          .args = loading_args(std::nullopt, {report_output()}, false)};
}

// The part that upstream and downstream have in common, placed after their own rows. It has no
// source row, as column analysis reads the manifest only. The manifest default is named in the
// short help because no long help is given.
std::vector<ArgDef> column_tail() {
  return {
      choice("output", "output", 'o', "OUTPUT", kColumnOutputFormatValues, "json",
             "Output format: json (default), plain, mermaid"),
      column_dialect(),
      project_dir(),
      manifest_path("Path to manifest.json file or directory containing target/manifest.json "
                    "(default: <project-dir>/target/manifest.json)",
                    {}),
      cache_dir(
          "Directory for caching column lineage results (default: <project-dir>/.tovek_cache)"),
      no_cache("Disable column lineage cache"),
      refresh_cache(),
      quiet(),
  };
}

// The parent has no options of its own. Both children must define `model` and `column`, because
// the one column_args template reads both records.
CommandDef column() {
  CommandDef upstream{
      .name = "upstream",
      .about = "Compute column-level lineage for a model (traces upstream sources)",
      .long_about = texts::kColumnUpstreamLongAbout,
      .examples = texts::kColumnUpstreamExamples,
      .args = {
          models("Model names or file paths to analyze column lineage for (also accepts stdin)"),
          {.id = "column", .long_name = "column", .value_name = "COLUMN", .kind = ValueKind::Text,
           .multiplicity = Multiplicity::Repeated,
           .help = "Specific columns to analyze (analyzes all columns if omitted)"},
      }};
  // The model is a single value here, not a repeated one, which fits the branch of column_args
  // that takes one string. `column` is marked required in this row, and extraction relies on that,
  // since reading it as a list would accept none.
  CommandDef downstream{
      .name = "downstream",
      .about = "Analyze downstream column-level impact of changing a column",
      .long_about = texts::kColumnDownstreamLongAbout,
      .examples = texts::kColumnDownstreamExamples,
      .args = {
          {.id = "model", .value_name = "MODEL", .kind = ValueKind::Text, .required = true,
           .help = "Model name to analyze column downstream impact for"},
          {.id = "column", .long_name = "column", .value_name = "COLUMN", .kind = ValueKind::Text,
           .multiplicity = Multiplicity::Repeated, .required = true,
           .help = "Columns to analyze impact for (required)"},
      }};
  // column_tail is called anew for each subcommand, so moving its rows out for the first takes
  // nothing from the second.
  for (auto* c : {&upstream, &downstream})
    for (auto& a : column_tail()) c->args.push_back(std::move(a));
  return {.name = "column",
          .about = "Column-level lineage and impact analysis",
          .long_about = texts::kColumnLongAbout,
          .examples = texts::kColumnExamples,
          .subcommands = {std::move(upstream), std::move(downstream)}};
}

// Neither subcommand has a project or manifest row, since they work on the SQL text alone.
CommandDef debug() {
  CommandDef parse_sql{.name = "parse-sql",
                       .about = "Parse SQL and display the AST (debug or JSON)",
                       .long_about = texts::kParseSqlLongAbout,
                       .examples = texts::kParseSqlExamples,
                       .args = {
                           sql(),
                           debug_dialect(),
                           choice("format", "format", 0, "FORMAT", kParseSqlFormatValues, "ast",
                                  "Output format: ast (Debug representation), json (JSON AST)"),
                       }};
  // `column` is required but `sql` is not, because only the statement can come from stdin. The
  // schema stays one unsplit string: its commas separate columns inside a table, and its
  // semicolons separate tables.
  CommandDef trace_column{
      .name = "trace-column",
      .about = "Trace a single column's lineage through a SQL statement",
      .long_about = texts::kTraceColumnLongAbout,
      .examples = texts::kTraceColumnExamples,
      .args = {
          sql(),
          {.id = "column", .long_name = "column", .value_name = "COLUMN", .kind = ValueKind::Text,
           .required = true, .help = "Column name to trace"},
          debug_dialect(),
          {.id = "schema", .long_name = "schema", .value_name = "SCHEMA", .kind = ValueKind::Text,
           .help = "Table schema definitions for accurate lineage resolution. Format: "
                   "table1:col1,col2;table2:col3,col4"},
      }};
  return {.name = "debug",
          .about = "Low-level debugging tools for SQL parsing and lineage tracing",
          .long_about = texts::kDebugLongAbout,
          .examples = texts::kDebugExamples,
          .subcommands = {std::move(parse_sql), std::move(trace_column)}};
}

// Assembled by hand instead of through loading_args, because the command loads no graph and so
// takes neither a cache nor a data source.
CommandDef check_manifest() {
  return {.name = "check-manifest",
          .about = "Check if manifest.json is up-to-date (detects stale and deleted files)",
          .long_about = texts::kCheckManifestLongAbout,
          .examples = texts::kCheckManifestExamples,
          .args = {
              project_dir(),
              manifest_path(kManifestPathHelp, texts::kManifestPathLongHelp),
              report_output(),
              quiet("Suppress warning messages (exit code only)"),
          }};
}

// The dialect is required and has no default, unlike on the column commands, where leaving it out
// asks for detection.
CommandDef mcp() {
  return {.name = "mcp",
          .about = "Run an MCP server over stdio for AI agents",
          .long_about = texts::kMcpLongAbout,
          .examples = texts::kMcpExamples,
          .args = {
              project_dir(),
              manifest_path(kManifestPathHelp, {}),
              {.id = "dialect", .long_name = "dialect", .value_name = "DIALECT",
               .kind = ValueKind::Dialect, .required = true,
               .help = "SQL dialect for column lineage parsing",
               .long_help = texts::kMcpDialectLongHelp},
          }};
}

// Environment and global marks are set after choice, which has no parameters for them.
// parse_command_line takes this option from the program level, before any subcommand record is
// built.
CommandDef build() {
  ArgDef error_format =
      choice("error_format", "error-format", 0, "ERROR_FORMAT", kErrorFormatValues, "text",
             "Error/warning output format on stderr", texts::kErrorFormatLongHelp);
  error_format.env = "TOVEK_ERROR_FORMAT";
  error_format.global = true;
  // The program is the only level with a version. Each subcommand listed needs a row of the same
  // name in kCommands in cli.cpp; without it, extraction answers that the subcommand was not
  // recognized.
  return {.name = kProgramName,
          .about = kAbout,
          .long_about = texts::kTopLongAbout,
          .examples = texts::kTopExamples,
          .version = kVersion,
          .args = {std::move(error_format)},
          .subcommands = {graph(), list(), impact(), summary(), column(), debug(),
                          check_manifest(), mcp()}};
}

}  // namespace

// A function-local static is built on the first call, and the language makes that safe when
// several threads call at once. Later calls return the same object, so references into the tree
// stay valid.
const CommandDef& tovek_command() {
  static const CommandDef top = build();
  return top;
}

}  // namespace tovek::cli
