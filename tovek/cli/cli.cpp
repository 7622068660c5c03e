/*
 * Turns the parser's untyped matches into typed command records and ends the process when that
 * fails. Control runs from the raw arguments through the parser to a table that maps each
 * subcommand name to a builder; `column` and `debug` go through a second table of their own. The
 * builders share one pattern: a Fields object moves values out of the Matches by identifier, and
 * finish either wraps the record or reports the first required value that was absent. Taking a
 * value erases it, so each identifier can be read once. Errors travel back as results, and only
 * parse_process_args prints and exits.
 */
#include "tovek/cli/cli.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "tovek/cli/arg_parser.h"
#include "tovek/cli/definition.h"

namespace tovek::cli {

namespace {

constexpr std::string_view kErrNoSubcommand = "a subcommand is required but one was not provided";
// The single placeholder takes the subcommand name in build_subcommand; kErrMissingField likewise
// takes one identifier.
constexpr std::string_view kErrUnknownSubcommand = "the subcommand '{}' wasn't recognized";
constexpr std::string_view kErrMissingField =
    "the following required argument was not provided: {}";

// Takes a record's fields out of the parsed values by identifier, in declaration order. The first
// field that must have a value and has none is remembered; later takes give empty values.
class Fields {
 public:
  // Keeps a reference and erases entries through it, so the Matches must outlive this object and
  // is used up by it.
  explicit Fields(Matches& m) : m_(m) {}

  std::optional<std::string> missing;

  // An absent identifier gives an empty list and leaves `missing` alone, so a list cannot fail in
  // finish.
  std::vector<std::string> list(std::string_view id) {
    return optional_list(id).value_or(std::vector<std::string>{});
  }

  // Keeps two cases apart: nullopt when the identifier is absent, an empty vector when it is
  // present without values.
  std::optional<std::vector<std::string>> optional_list(std::string_view id) {
    auto match = take(id);
    if (!match) return std::nullopt;
    std::vector<std::string> out;
    for (auto& v : match->values) out.push_back(std::move(v.text));
    return out;
  }

  // Uses the first value only. Any further values go away with the match, which take has already
  // erased.
  std::optional<std::string> optional_text(std::string_view id) {
    auto match = take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return std::move(match->values.front().text);
  }

  std::optional<std::filesystem::path> optional_path(std::string_view id) {
    auto t = optional_text(id);
    if (!t) return std::nullopt;
    return std::filesystem::path(std::move(*t));
  }

  // The empty string only fills the record until finish sees `missing` and drops it. The other
  // required getters use fillers in the same way.
  std::string text(std::string_view id) {
    return required(id, optional_text(id)).value_or(std::string{});
  }

  std::filesystem::path path(std::string_view id) {
    return required(id, optional_path(id)).value_or(std::filesystem::path{});
  }

  // A flag arrives as text and must have an entry even when it is off, because absence counts as
  // missing. Only the exact word "true" gives true; "1" would give false.
  bool flag(std::string_view id) {
    return required(id, optional_text(id)).value_or(std::string{}) == "true";
  }

  // Absence stays distinct from zero: `-u 0` yields 0, while no `-u` yields nullopt, which the
  // help describes as all levels.
  std::optional<std::uint64_t> optional_count(std::string_view id) {
    auto match = take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return match->values.front().count;
  }

  // decltype of the unparenthesized member gives its declared type, so the optional holds a plain
  // value even though the table is const.
  template <class Table>
  auto optional_choice(std::string_view id, const Table& table)
      -> std::optional<decltype(table[0].value)> {
    auto t = optional_text(id);
    if (!t) return std::nullopt;
    return value_from_word(table, *t);
  }

  // The table needs at least one row, since value_or evaluates table[0] even when a value is
  // present. That row is a filler, not the option's default, which comes from the definition.
  template <class Table>
  auto choice(std::string_view id, const Table& table) -> decltype(table[0].value) {
    return required(id, optional_choice(id, table)).value_or(table[0].value);
  }

  std::optional<DialectType> optional_dialect(std::string_view id) {
    auto match = take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return match->values.front().dialect;
  }

  // Generic is only the filler here. Where generic is a real default, the definition supplies it
  // as a value.
  DialectType dialect(std::string_view id) {
    return required(id, optional_dialect(id)).value_or(DialectType::Generic);
  }

 private:
  // The match is moved out before the erase, which would otherwise destroy it. A second take of
  // the same identifier finds nothing.
  std::optional<ArgMatch> take(std::string_view id) {
    auto it = m_.args.find(id);
    if (it == m_.args.end()) return std::nullopt;
    ArgMatch match = std::move(it->second);
    m_.args.erase(it);
    return match;
  }

  // Passes the value through unchanged and only notes the first gap. If `project_dir` and
  // `dialect` were both absent for mcp, the message would name `project_dir`, which is taken
  // first.
  template <class T>
  std::optional<T> required(std::string_view id, std::optional<T> value) {
    if (!value && !missing) missing = std::string(id);
    return value;
  }

  Matches& m_;
};

// The record as the variant `V` holds it, unless a required value was missing.
template <class V, class T>
base::Result<V, std::string> finish(Fields& f, T record) {
  // Must run after the last take, because `missing` is final only then.
  if (f.missing) return base::err(fmt::format(kErrMissingField, *f.missing));
  return V{std::move(record)};
}

// The options that the graph-loading commands share, each taken when the record has the field.
// Every record has a project directory and a manifest path.
template <class T>
void shared_options(Fields& f, T& r) {
  r.project_dir = f.path("project_dir");
  // One probe stands for the group: a record with `cache_dir` must also have `no_cache` and
  // `refresh_cache`, and its command must define both flags, or the required flag reads fail.
  if constexpr (requires { r.cache_dir; }) {
    r.cache_dir = f.optional_path("cache_dir");
    r.no_cache = f.flag("no_cache");
    r.refresh_cache = f.flag("refresh_cache");
  }
  if constexpr (requires { r.source; }) r.source = f.choice("source", kDataSourceValues);
  r.manifest_path = f.optional_path("manifest_path");
  // `json_fields` stays optional so that no choice differs from a given list, while `json_full`
  // must have a value.
  if constexpr (requires { r.json_fields; }) {
    r.json_fields = f.optional_list("json_fields");
    r.json_full = f.flag("json_full");
  }
  if constexpr (requires { r.quiet; }) r.quiet = f.flag("quiet");
}

base::Result<Commands, std::string> graph_args(Matches& m) {
  Fields f(m);
  GraphArgs r;
  r.model = f.list("model");
  shared_options(f, r);
  r.upstream = f.optional_count("upstream");
  r.downstream = f.optional_count("downstream");
  r.output = f.choice("output", kGraphOutputFormatValues);
  r.select = f.optional_text("select");
  r.node_types = f.optional_list("node_types");
  r.no_transitive = f.flag("no_transitive");
  r.collapse = f.optional_choice("collapse", kCollapseModeValues);
  r.group_by = f.optional_choice("group_by", kGroupByValues);
  r.show_columns = f.flag("show_columns");
  r.direction = f.choice("direction", kDirectionValues);
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> list_args(Matches& m) {
  Fields f(m);
  ListArgs r;
  r.model = f.list("model");
  shared_options(f, r);
  r.output = f.choice("output", kListOutputFormatValues);
  r.select = f.optional_text("select");
  r.search = f.list("search");
  r.node_types = f.optional_list("node_types");
  return finish<Commands>(f, std::move(r));
}

// impact, summary and check-manifest: the shared options and a report format.
template <class T>
base::Result<Commands, std::string> report_args(Matches& m) {
  Fields f(m);
  T r;
  // Compiled only for records with a model field; the definitions of summary and check-manifest
  // have no model argument.
  if constexpr (requires { r.model; }) r.model = f.list("model");
  shared_options(f, r);
  r.output = f.choice("output", kReportFormatValues);
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> mcp_args(Matches& m) {
  Fields f(m);
  McpArgs r;
  shared_options(f, r);
  r.dialect = f.dialect("dialect");
  return finish<Commands>(f, std::move(r));
}

// column upstream and downstream: the model (names upstream, one name downstream), the columns,
// the format and the dialect, then the shared options.
template <class T>
base::Result<ColumnCommands, std::string> column_args(Matches& m) {
  Fields f(m);
  T r;
  // The field's type decides: a string takes one name and reports its absence, a vector takes them
  // all and accepts none.
  if constexpr (std::is_same_v<decltype(r.model), std::string>) r.model = f.text("model");
  else r.model = f.list("model");
  r.column = f.list("column");
  r.output = f.choice("output", kColumnOutputFormatValues);
  r.dialect = f.optional_dialect("dialect");
  shared_options(f, r);
  return finish<ColumnCommands>(f, std::move(r));
}

base::Result<DebugCommands, std::string> parse_sql_args(Matches& m) {
  Fields f(m);
  // Braced initializers run in written order, so a missing `dialect` is reported ahead of a
  // missing `format`.
  DebugParseSqlArgs r{
      .sql = f.optional_text("sql"),
      .dialect = f.dialect("dialect"),
      .format = f.choice("format", kParseSqlFormatValues),
  };
  return finish<DebugCommands>(f, std::move(r));
}

base::Result<DebugCommands, std::string> trace_column_args(Matches& m) {
  Fields f(m);
  DebugTraceColumnArgs r{
      .sql = f.optional_text("sql"),
      .column = f.text("column"),
      .dialect = f.dialect("dialect"),
      .schema = f.optional_text("schema"),
  };
  return finish<DebugCommands>(f, std::move(r));
}

// `R` is the result type of one command level, so rows of different levels cannot be mixed in a
// table.
template <class R>
struct CommandRow {
  std::string_view name;
  base::Result<R, std::string> (*build)(Matches&);
};

// The record builder of the subcommand that `m` holds, from one of the tables below.
template <class R, std::size_t N>
base::Result<R, std::string> build_subcommand(Matches& m,
                                              const std::array<CommandRow<R>, N>& rows) {
  // Both are tested because the name drives the lookup and `m.sub` is dereferenced for the
  // builder.
  if (m.subcommand.empty() || !m.sub) return base::err(std::string(kErrNoSubcommand));
  for (const CommandRow<R>& row : rows)
    if (row.name == m.subcommand) return row.build(*m.sub);
  // Reached when the definition offers a name that has no row here.
  return base::err(fmt::format(kErrUnknownSubcommand, m.subcommand));
}

constexpr std::array<CommandRow<ColumnCommands>, 2> kColumnCommands{{
    {"upstream", column_args<ColumnGraphArgs>},
    {"downstream", column_args<ColumnImpactArgs>},
}};

constexpr std::array<CommandRow<DebugCommands>, 2> kDebugCommands{{
    {"parse-sql", parse_sql_args},
    {"trace-column", trace_column_args},
}};

base::Result<Commands, std::string> column_args(Matches& m) {
  auto sub = build_subcommand(m, kColumnCommands);
  if (!sub) return base::propagate(std::move(sub));
  return Commands{ColumnArgs{std::move(*sub)}};
}

base::Result<Commands, std::string> debug_args(Matches& m) {
  auto sub = build_subcommand(m, kDebugCommands);
  if (!sub) return base::propagate(std::move(sub));
  return Commands{DebugArgs{std::move(*sub)}};
}

// `column_args` here means the plain function below the tables, not the template, whose result
// type differs. Each name must equal a CommandDef name in the definition.
constexpr std::array<CommandRow<Commands>, 8> kCommands{{
    {"graph", graph_args},
    {"list", list_args},
    {"impact", report_args<Impact>},
    {"summary", report_args<SummaryArgs>},
    {"column", column_args},
    {"debug", debug_args},
    {"check-manifest", report_args<CheckManifestArgs>},
    {"mcp", mcp_args},
}};

// Exit code 2 is the usage error of the help text, and false sends it to stderr. The usage shown
// is the program's, even when a nested subcommand failed.
ParseExit extraction_error(std::string_view message) {
  return ParseExit{2, false, usage_error_text(message, render_usage({&tovek_command()}))};
}

}  // namespace

base::Result<Commands, std::string> commands_from_matches(Matches& m) {
  return build_subcommand(m, kCommands);
}

base::Result<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const EnvLookup& env) {
  auto matches = parse_args(tovek_command(), args, env);
  if (!matches) return base::propagate(std::move(matches));
  Fields f(*matches);
  // Read from the program level, before the subcommand's own Matches is consumed.
  ErrorFormat error_format = f.choice("error_format", kErrorFormatValues);
  if (f.missing) return base::err(extraction_error(fmt::format(kErrMissingField, *f.missing)));
  auto command = commands_from_matches(*matches);
  if (!command) return base::err(extraction_error(command.error()));
  return Cli{error_format, std::move(*command)};
}

Cli parse_process_args(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy. A
    // variable set to nothing gives an empty string, not nullopt.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  auto cli = parse_command_line(args, env);
  if (cli) return std::move(*cli);
  const ParseExit& exit = cli.error();
  std::FILE* stream = exit.to_stdout ? stdout : stderr;
  std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
  std::fflush(stream);
  std::exit(exit.code);
}

}  // namespace tovek::cli
