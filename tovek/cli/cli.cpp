#include "tovek/cli/cli.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "tovek/cli/arg_parser.h"
#include "tovek/cli/definition.h"

namespace tovek::cli {

namespace {

constexpr std::string_view kErrNoSubcommand = "a subcommand is required but one was not provided";
constexpr std::string_view kErrUnknownSubcommand = "the subcommand '{}' wasn't recognized";
constexpr std::string_view kErrMissingField = "the following required argument was not provided: {}";

// Takes a record's fields out of the parsed values by identifier, in declaration order. The first
// field that must have a value and has none is remembered; later takes give empty values.
class Fields {
 public:
  explicit Fields(Matches& m) : m_(m) {}

  std::optional<std::string> missing;

  std::vector<std::string> list(std::string_view id) { return optional_list(id).value_or(std::vector<std::string>{}); }

  std::optional<std::vector<std::string>> optional_list(std::string_view id) {
    auto match = take(id);
    if (!match) return std::nullopt;
    std::vector<std::string> out;
    for (auto& v : match->values) out.push_back(std::move(v.text));
    return out;
  }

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

  std::string text(std::string_view id) { return required(id, optional_text(id)).value_or(std::string{}); }

  std::filesystem::path path(std::string_view id) {
    return required(id, optional_path(id)).value_or(std::filesystem::path{});
  }

  bool flag(std::string_view id) { return required(id, optional_text(id)).value_or(std::string{}) == "true"; }

  std::optional<std::uint64_t> optional_count(std::string_view id) {
    auto match = take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return match->values.front().count;
  }

  template <class Table>
  auto optional_choice(std::string_view id, const Table& table) -> std::optional<decltype(table[0].value)> {
    auto t = optional_text(id);
    if (!t) return std::nullopt;
    return value_from_word(table, *t);
  }

  template <class Table>
  auto choice(std::string_view id, const Table& table) -> decltype(table[0].value) {
    return required(id, optional_choice(id, table)).value_or(table[0].value);
  }

  std::optional<DialectType> optional_dialect(std::string_view id) {
    auto match = take(id);
    if (!match || match->values.empty()) return std::nullopt;
    return match->values.front().dialect;
  }

  DialectType dialect(std::string_view id) {
    return required(id, optional_dialect(id)).value_or(DialectType::Generic);
  }

 private:
  std::optional<ArgMatch> take(std::string_view id) {
    auto it = m_.args.find(id);
    if (it == m_.args.end()) return std::nullopt;
    ArgMatch match = std::move(it->second);
    m_.args.erase(it);
    return match;
  }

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
  if (f.missing) return base::err(fmt::format(kErrMissingField, *f.missing));
  return V{std::move(record)};
}

base::Result<Commands, std::string> graph_args(Fields& f) {
  GraphArgs r{
      .model = f.list("model"),
      .project_dir = f.path("project_dir"),
      .cache_dir = f.optional_path("cache_dir"),
      .no_cache = f.flag("no_cache"),
      .refresh_cache = f.flag("refresh_cache"),
      .upstream = f.optional_count("upstream"),
      .downstream = f.optional_count("downstream"),
      .output = f.choice("output", kGraphOutputFormatValues),
      .select = f.optional_text("select"),
      .node_types = f.optional_list("node_types"),
      .no_transitive = f.flag("no_transitive"),
      .collapse = f.optional_choice("collapse", kCollapseModeValues),
      .group_by = f.optional_choice("group_by", kGroupByValues),
      .show_columns = f.flag("show_columns"),
      .direction = f.choice("direction", kDirectionValues),
      .source = f.choice("source", kDataSourceValues),
      .manifest_path = f.optional_path("manifest_path"),
      .json_fields = f.optional_list("json_fields"),
      .json_full = f.flag("json_full"),
      .quiet = f.flag("quiet"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> list_args(Fields& f) {
  ListArgs r{
      .model = f.list("model"),
      .project_dir = f.path("project_dir"),
      .cache_dir = f.optional_path("cache_dir"),
      .no_cache = f.flag("no_cache"),
      .refresh_cache = f.flag("refresh_cache"),
      .output = f.choice("output", kListOutputFormatValues),
      .select = f.optional_text("select"),
      .search = f.list("search"),
      .node_types = f.optional_list("node_types"),
      .source = f.choice("source", kDataSourceValues),
      .manifest_path = f.optional_path("manifest_path"),
      .json_fields = f.optional_list("json_fields"),
      .json_full = f.flag("json_full"),
      .quiet = f.flag("quiet"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> impact_args(Fields& f) {
  Impact r{
      .model = f.list("model"),
      .project_dir = f.path("project_dir"),
      .cache_dir = f.optional_path("cache_dir"),
      .no_cache = f.flag("no_cache"),
      .refresh_cache = f.flag("refresh_cache"),
      .output = f.choice("output", kReportFormatValues),
      .source = f.choice("source", kDataSourceValues),
      .manifest_path = f.optional_path("manifest_path"),
      .quiet = f.flag("quiet"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> summary_args(Fields& f) {
  SummaryArgs r{
      .project_dir = f.path("project_dir"),
      .cache_dir = f.optional_path("cache_dir"),
      .no_cache = f.flag("no_cache"),
      .refresh_cache = f.flag("refresh_cache"),
      .output = f.choice("output", kReportFormatValues),
      .source = f.choice("source", kDataSourceValues),
      .manifest_path = f.optional_path("manifest_path"),
      .quiet = f.flag("quiet"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> check_manifest_args(Fields& f) {
  CheckManifestArgs r{
      .project_dir = f.path("project_dir"),
      .manifest_path = f.optional_path("manifest_path"),
      .output = f.choice("output", kReportFormatValues),
      .quiet = f.flag("quiet"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<Commands, std::string> mcp_args(Fields& f) {
  McpArgs r{
      .project_dir = f.path("project_dir"),
      .manifest_path = f.optional_path("manifest_path"),
      .dialect = f.dialect("dialect"),
  };
  return finish<Commands>(f, std::move(r));
}

base::Result<ColumnCommands, std::string> column_commands(Matches& m) {
  if (m.subcommand.empty() || !m.sub) return base::err(std::string(kErrNoSubcommand));
  Fields f(*m.sub);
  if (m.subcommand == "upstream") {
    ColumnGraphArgs r{
        .model = f.list("model"),
        .column = f.list("column"),
        .output = f.choice("output", kColumnOutputFormatValues),
        .dialect = f.optional_dialect("dialect"),
        .project_dir = f.path("project_dir"),
        .manifest_path = f.optional_path("manifest_path"),
        .cache_dir = f.optional_path("cache_dir"),
        .no_cache = f.flag("no_cache"),
        .refresh_cache = f.flag("refresh_cache"),
        .quiet = f.flag("quiet"),
    };
    return finish<ColumnCommands>(f, std::move(r));
  }
  if (m.subcommand == "downstream") {
    ColumnImpactArgs r{
        .model = f.text("model"),
        .column = f.list("column"),
        .output = f.choice("output", kColumnOutputFormatValues),
        .dialect = f.optional_dialect("dialect"),
        .project_dir = f.path("project_dir"),
        .manifest_path = f.optional_path("manifest_path"),
        .cache_dir = f.optional_path("cache_dir"),
        .no_cache = f.flag("no_cache"),
        .refresh_cache = f.flag("refresh_cache"),
        .quiet = f.flag("quiet"),
    };
    return finish<ColumnCommands>(f, std::move(r));
  }
  return base::err(fmt::format(kErrUnknownSubcommand, m.subcommand));
}

base::Result<DebugCommands, std::string> debug_commands(Matches& m) {
  if (m.subcommand.empty() || !m.sub) return base::err(std::string(kErrNoSubcommand));
  Fields f(*m.sub);
  if (m.subcommand == "parse-sql") {
    DebugParseSqlArgs r{
        .sql = f.optional_text("sql"),
        .dialect = f.dialect("dialect"),
        .format = f.choice("format", kParseSqlFormatValues),
    };
    return finish<DebugCommands>(f, std::move(r));
  }
  if (m.subcommand == "trace-column") {
    DebugTraceColumnArgs r{
        .sql = f.optional_text("sql"),
        .column = f.text("column"),
        .dialect = f.dialect("dialect"),
        .schema = f.optional_text("schema"),
    };
    return finish<DebugCommands>(f, std::move(r));
  }
  return base::err(fmt::format(kErrUnknownSubcommand, m.subcommand));
}

ParseExit extraction_error(std::string_view message) {
  return ParseExit{2, false, usage_error_text(message, render_usage({&tovek_command()}))};
}

}  // namespace

base::Result<Commands, std::string> commands_from_matches(Matches& m) {
  if (m.subcommand.empty() || !m.sub) return base::err(std::string(kErrNoSubcommand));
  const std::string& name = m.subcommand;
  Fields f(*m.sub);
  if (name == "graph") return graph_args(f);
  if (name == "list") return list_args(f);
  if (name == "impact") return impact_args(f);
  if (name == "summary") return summary_args(f);
  if (name == "column") {
    auto sub = column_commands(*m.sub);
    if (!sub) return base::err(std::move(sub).error());
    return Commands{ColumnArgs{std::move(*sub)}};
  }
  if (name == "debug") {
    auto sub = debug_commands(*m.sub);
    if (!sub) return base::err(std::move(sub).error());
    return Commands{DebugArgs{std::move(*sub)}};
  }
  if (name == "check-manifest") return check_manifest_args(f);
  if (name == "mcp") return mcp_args(f);
  return base::err(fmt::format(kErrUnknownSubcommand, name));
}

base::Result<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args, const EnvLookup& env) {
  auto matches = parse_args(tovek_command(), args, env);
  if (!matches) return base::err(std::move(matches).error());
  Fields f(*matches);
  ErrorFormat error_format = f.choice("error_format", kErrorFormatValues);
  if (f.missing) return base::err(extraction_error(fmt::format(kErrMissingField, *f.missing)));
  auto command = commands_from_matches(*matches);
  if (!command) return base::err(extraction_error(command.error()));
  return Cli{error_format, std::move(*command)};
}

Cli parse_process_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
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
