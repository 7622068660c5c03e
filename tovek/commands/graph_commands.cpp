/*
 * Implements the graph, list, impact and summary commands over one loaded lineage graph. The first
 * three begin in start_command, which loads the graph and then turns the typed or piped inputs
 * into node names; they go on to select, filter and render. Summary loads its graph directly and
 * adds the manifest's freshness. Each command sets quiet mode before doing anything else, passes
 * failures back as Result values, and reports options without effect as warnings while still
 * producing output. Node indices belong to the graph they were taken from, so crossing from one
 * graph to another goes through unique ids.
 */
#include "tovek/commands/graph_commands.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>

#include "tovek/commands/freshness.h"
#include "tovek/commands/loading.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/impact.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/render/ascii.h"
#include "tovek_core/render/dot.h"
#include "tovek_core/render/html.h"
#include "tovek_core/render/impact.h"
#include "tovek_core/render/json_output.h"
#include "tovek_core/render/list.h"
#include "tovek_core/render/mermaid.h"
#include "tovek_core/render/summary.h"
#include "tovek_core/render/svg.h"

namespace tovek::commands {

namespace {

namespace filter = tovek_core::graph::filter;
namespace render = tovek_core::render;
using tovek_core::graph::LineageGraph;
using tovek_core::graph::NodeIndex;
using tovek_core::warn;

constexpr std::string_view kCollapseNoTransitive =
    "--collapse has no effect with --no-transitive (transitive edges are required to preserve "
    "connectivity)";
constexpr std::string_view kJsonFieldsNoEffect =
    "--json-fields/--json-full have no effect with -o {}";
// Filled in by warn_diagram_options with the flag, the chosen format and the formats that support
// the flag, in that order.
constexpr std::string_view kOptionNoEffect = "{} has no effect with -o {} (supported: {})";
constexpr std::string_view kInvalidSearch = "invalid --search pattern {}: {}";
constexpr std::string_view kNoModelNames =
    "no model names provided (specify as arguments or via stdin)";
constexpr std::string_view kNoModelsMatching = "no models found matching: {}";
constexpr std::string_view kNoProjectSqlMode =
    "internal error: DbtProject not available in sql mode";
constexpr std::string_view kSelectTermMatchesNothing = "--select term '{}' matches no node";
constexpr std::string_view kNodeTypesLeaveNothing = "--node-type {} leaves no node";

template <class E, std::size_t N>
std::string_view word(const std::array<tovek_core::OptionValue<E>, N>& table, E v) {
  return tovek_core::option_value_text(table, v);
}

// The filters report errors in their own result type; this turns one into a Failure so that
// callers can propagate it like other command errors.
Result<filter::GraphResult<LineageGraph>::value_type> from_filter(
    filter::GraphResult<LineageGraph> r) {
  if (!r.ok()) return base::err(Failure(r.error()));
  return std::move(*r);
}

// An absent --select gives an empty selector list.
std::vector<filter::Selector> selectors_of(const std::optional<std::string>& select) {
  return select ? filter::parse_selectors(*select) : std::vector<filter::Selector>{};
}

constexpr render::EscapeRow kQuotedRows[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
};

// A pattern in its quoted form: between double quotes, quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text) {
  auto control = [](std::string& out, char c) {
    if (static_cast<unsigned char>(c) < 0x20)
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    else
      out += c;
  };
  return "\"" + render::escape_by_rows(text, kQuotedRows, control) + "\"";
}

// Patterns match without regard to case. The first invalid one ends the command with RE2's
// message. RE2 objects can be neither copied nor moved, hence the pointers.
Result<std::vector<std::unique_ptr<re2::RE2>>> compile_search_patterns(
    const std::vector<std::string>& patterns) {
  std::vector<std::unique_ptr<re2::RE2>> out;
  for (const auto& p : patterns) {
    re2::RE2::Options opts;
    opts.set_case_sensitive(false);
    // RE2 would otherwise log a bad pattern itself, besides the error returned below.
    opts.set_log_errors(false);
    auto re = std::make_unique<re2::RE2>(p, opts);
    if (!re->ok())
      return base::err(
          Failure(fmt::format(fmt::runtime(kInvalidSearch), debug_quoted(p), re->error())));
    out.push_back(std::move(re));
  }
  return out;
}

LoadOptions load_options(const fs::path& project_dir, const cli::LoadingArgs& a) {
  return LoadOptions{project_dir, a.source, a.manifest_path, a.cache_dir, a.no_cache,
                     a.refresh_cache};
}

// What the graph, list and impact commands start with: the project directory, the graph, and
// the names asked for (`names` is called once the graph is loaded, since it may read standard
// input and map file paths to the graph's nodes).
struct CommandStart {
  fs::path project_dir;
  LoadedGraph loaded;
  std::vector<std::string> names;
  // Names were piped in, none was typed, and none of the piped lines stands for a node (file
  // paths of no node, files of the repository that are no project file): the command is about
  // nothing, not about the whole project.
  bool nothing_named = false;
};

// Loads in a fixed order: the source options are checked before the costly graph load, and `names`
// runs after it, exactly once. run_impact relies on that single call, since its callable moves its
// list out.
template <class Args, class Names>
Result<CommandStart> start_command(const Args& a, Names&& names) {
  CommandStart s;
  s.project_dir = project_dir_or_given(a.project_dir);
  if (auto r = check_source(a.source, a.manifest_path); !r.ok())
    return base::propagate(std::move(r));
  auto loaded = load_graph(load_options(s.project_dir, a));
  if (!loaded.ok()) return base::propagate(std::move(loaded));
  s.loaded = std::move(*loaded);
  std::vector<std::string> given = names();
  // Taken before `given` is moved away. If two lines are piped and neither stands for a node,
  // `names` ends empty and nothing_named is true; if nothing was typed or piped, it stays false
  // and the command covers the whole project.
  const bool only_piped = a.model.empty() && !given.empty();
  auto resolved = resolve_path_inputs(std::move(given), s.loaded, a.source, s.project_dir);
  if (!resolved.ok()) return base::propagate(std::move(resolved));
  s.names = std::move(*resolved);
  s.nothing_named = only_piped && s.names.empty();
  return s;
}

// Each --select term that no node of the project matches: the selection is not silently empty.
void warn_unmatched_terms(const LineageGraph& full,
                          const std::vector<filter::Selector>& selectors) {
  for (const std::string& term : filter::unmatched_selector_terms(full, selectors))
    warn(fmt::format(fmt::runtime(kSelectTermMatchesNothing), term));
}

// When --node-type empties a selection that had nodes. Not when every kind it names is unknown:
// that was warned about already, name by name.
void warn_types_leave_nothing(const std::optional<std::vector<std::string>>& requested,
                              std::size_t selected, std::size_t kept) {
  // A selection that was already empty is not blamed on --node-type.
  if (!requested || selected == 0 || kept != 0) return;
  // For two requested names that are both unknown the counts are equal, 2 and 2, and nothing more
  // is said. With one known and one unknown they are 1 and 2, so the warning follows.
  if (filter::validate_node_type_names(*requested).size() == requested->size()) return;
  warn(fmt::format(fmt::runtime(kNodeTypesLeaveNothing), fmt::join(*requested, ",")));
}

}  // namespace

namespace {

// Collapses the intermediate nodes of `out`, keeping the nodes the command was asked about.
LineageGraph collapse_keeping_named(const LineageGraph& full, const std::vector<std::string>& names,
                                    const LineageGraph& out, tovek_core::CollapseMode mode) {
  // `out` is a filtered graph with its own indices, so an index from `full` cannot be used in it.
  // The names are resolved in `full`, carried over as unique ids and looked up again in `out`. A
  // name that resolves to nothing, or whose node was filtered out, adds nothing to the preserved
  // set.
  std::set<std::string> focus;
  for (const auto& name : names)
    if (auto n = filter::try_resolve_node_quiet(full, name)) focus.insert(full[*n].unique_id);
  filter::NodeSet preserve;
  for (NodeIndex n : out.node_indices())
    if (focus.count(out[n].unique_id)) preserve.insert(n);
  return filter::collapse_intermediate(out, mode, preserve);
}

// The subgraph the graph command draws: selection, node types, then collapsing.
Result<LineageGraph> graph_to_draw(const cli::GraphArgs& a, const CommandStart& start) {
  const LineageGraph& full = start.loaded.graph;
  bool transitive = !a.no_transitive;
  // Stays an empty graph when nothing_named is set. Calling filter_graph with an empty name list
  // instead would stand for no restriction by name.
  LineageGraph selected;
  if (!start.nothing_named) {
    const std::vector<filter::Selector> selectors = selectors_of(a.select);
    auto cut = from_filter(
        filter::filter_graph(full, start.names, a.upstream, a.downstream, selectors, transitive));
    if (!cut.ok()) return base::propagate(std::move(cut));
    selected = std::move(*cut);
    warn_unmatched_terms(full, selectors);
  }
  std::vector<std::string> types = node_types_with_warnings(a.node_types);
  // Node types are applied after the selection, so a node of an unwanted type can still lead to
  // wanted ones. `transitive` goes to both filters, which keeps --no-transitive in force
  // throughout.
  LineageGraph out = filter::filter_output_node_types(selected, types, transitive);
  warn_types_leave_nothing(a.node_types, selected.node_count(), out.node_count());
  warn_sql_mode_test_ids(a.source, has_test_nodes(out));
  if (!a.collapse) return out;
  // Collapsing needs the transitive edges, so the uncollapsed graph is returned with a warning
  // rather than an error.
  if (a.no_transitive) {
    warn(kCollapseNoTransitive);
    return out;
  }
  return collapse_keeping_named(full, start.names, out, *a.collapse);
}

// A diagram option and the output formats that draw it; the warning for the other formats
// names them from this list.
struct DiagramOption {
  std::string_view flag;
  bool (*given)(const cli::GraphArgs&);
  // An initializer_list does not own its elements, so rows are written in place in the constant
  // table below, where the elements live as long as the table.
  std::initializer_list<cli::GraphOutputFormat> supported;
};

// Must agree with render_graph, which passes the grouping and direction to Dot and Mermaid and the
// column switch to Mermaid alone. --direction counts as given only when it is Tb, so spelling out
// another direction brings no warning.
const DiagramOption kDiagramOptions[] = {
    {"--group-by", [](const cli::GraphArgs& a) { return a.group_by.has_value(); },
     {cli::GraphOutputFormat::Dot, cli::GraphOutputFormat::Mermaid}},
    {"--direction",
     [](const cli::GraphArgs& a) { return a.direction == tovek_core::Direction::Tb; },
     {cli::GraphOutputFormat::Dot, cli::GraphOutputFormat::Mermaid}},
    {"--show-columns", [](const cli::GraphArgs& a) { return a.show_columns; },
     {cli::GraphOutputFormat::Mermaid}},
};

// Warns about the diagram options that the chosen output format ignores.
void warn_diagram_options(const cli::GraphArgs& a, std::string_view fmt_name) {
  for (const DiagramOption& option : kDiagramOptions) {
    // With --show-columns and Dot output, for example, the warning lists Mermaid as the only
    // supported format.
    if (!option.given(a) || std::ranges::count(option.supported, a.output) != 0) continue;
    std::vector<std::string_view> supported;
    for (cli::GraphOutputFormat f : option.supported)
      supported.push_back(word(cli::kGraphOutputFormatValues, f));
    warn(fmt::format(fmt::runtime(kOptionNoEffect), option.flag, fmt_name,
                     fmt::join(supported, ", ")));
  }
}

// Only the JSON renderer uses `sql` and `fields`; `sql` is null when the SQL text was not asked
// for.
void render_graph(const cli::GraphArgs& a, const LineageGraph& out, const render::SqlContents* sql,
                  const render::FieldSet& fields) {
  switch (a.output) {
    case cli::GraphOutputFormat::Ascii: render::render_ascii(out); break;
    case cli::GraphOutputFormat::Svg: render::render_svg(out); break;
    case cli::GraphOutputFormat::Html: render::render_html(out); break;
    case cli::GraphOutputFormat::Dot: render::render_dot(out, a.group_by, a.direction); break;
    case cli::GraphOutputFormat::Json: render::render_json(out, sql, fields); break;
    case cli::GraphOutputFormat::Mermaid:
      render::render_mermaid(out, a.group_by, a.direction, a.show_columns);
      break;
    case cli::GraphOutputFormat::Plain: render::render_plain(out); break;
  }
}

}  // namespace

Result<void> run_graph(cli::GraphArgs a) {
  tovek_core::set_quiet(a.quiet);
  auto start = start_command(a, [&] { return collect_model_inputs(a.model); });
  if (!start.ok()) return base::propagate(std::move(start));
  auto out = graph_to_draw(a, *start);
  if (!out.ok()) return base::propagate(std::move(out));
  // Resolved for every output format, so a bad field name is an error even where the fields would
  // go unused.
  auto fields = render::resolve_graph_fields(a.json_fields, a.json_full);
  if (!fields.ok()) return base::err(Failure(fields.error()));
  std::string_view fmt_name = word(cli::kGraphOutputFormatValues, a.output);
  if (a.output != cli::GraphOutputFormat::Json && (a.json_fields || a.json_full))
    warn(fmt::format(fmt::runtime(kJsonFieldsNoEffect), fmt_name));
  std::optional<render::SqlContents> sql;
  // Loaded after filtering, with the final graph passed in, and only when the sql_content field
  // was chosen.
  if (fields->count("sql_content"))
    sql = load_sql_contents(a.source, start->project_dir, a.manifest_path, *out);
  warn_diagram_options(a, fmt_name);
  render_graph(a, *out, sql ? &*sql : nullptr, *fields);
  return {};
}

Result<void> run_list(cli::ListArgs a) {
  tovek_core::set_quiet(a.quiet);
  auto start = start_command(a, [&] { return collect_model_inputs(a.model); });
  if (!start.ok()) return base::propagate(std::move(start));
  const fs::path& project_dir = start->project_dir;
  const LoadedGraph& loaded = start->loaded;
  const std::vector<std::string>& names = start->names;
  std::optional<std::size_t> depth;
  // Depth 0 on both sides lists the named models without their neighbours. With no names the depth
  // stays absent.
  if (!names.empty()) depth = 0;
  const std::vector<filter::Selector> selectors = selectors_of(a.select);
  // Three outcomes share this value: an error, a graph holding the selection, or an empty optional
  // meaning the whole loaded graph. It starts as an empty graph, so that nothing_named lists no
  // nodes instead of all of them.
  filter::GraphResult<std::optional<LineageGraph>> selected = std::optional(LineageGraph{});
  if (!start->nothing_named) {
    selected =
        filter::filter_graph_unless_whole(loaded.graph, names, depth, depth, selectors, false);
    if (!selected.ok()) return base::err(Failure(selected.error()));
    warn_unmatched_terms(loaded.graph, selectors);
  }
  // Only nodes are listed, so the kind and search filters pick indices of the selected graph
  // rather than building a graph of the kept nodes; with nothing to select, that graph is the
  // loaded one itself.
  const LineageGraph& g = *selected ? **selected : loaded.graph;
  std::vector<NodeIndex> typed =
      filter::output_node_type_indices(g, node_types_with_warnings(a.node_types));
  warn_types_leave_nothing(a.node_types, g.node_count(), typed.size());
  auto patterns = compile_search_patterns(a.search);
  if (!patterns.ok()) return base::propagate(std::move(patterns));
  // Borrowed pointers: `patterns` keeps ownership and must outlive the search.
  std::vector<const re2::RE2*> views;
  for (const auto& p : *patterns) views.push_back(p.get());
  // The results are indices into `g`, like those in `typed`, so the later steps need both `g` and
  // `found`.
  std::vector<NodeIndex> found = filter::search_node_indices(g, typed, views);
  warn_sql_mode_test_ids(a.source, has_test_nodes(g, found));
  auto fields = render::resolve_list_fields(a.json_fields, a.json_full);
  if (!fields.ok()) return base::err(Failure(fields.error()));
  if (a.output == cli::ListOutputFormat::Plain && (a.json_fields || a.json_full))
    warn(fmt::format(fmt::runtime(kJsonFieldsNoEffect), "plain"));
  std::optional<render::SqlContents> sql;
  if (fields->count("sql_content"))
    sql = load_sql_contents(a.source, project_dir, a.manifest_path, g, found);
  if (a.output == cli::ListOutputFormat::Json) {
    render::render_list_json(g, found, *fields, sql ? &*sql : nullptr);
  } else {
    render::render_to_stdout(
        [&](render::Out& out) { render::render_list_plain_to_writer(out, g, found); });
  }
  // Must stay after the last use of `g`, `loaded` and `names`, which refer into the two objects
  // moved away here.
  tovek_core::release_at_exit(std::move(*start));
  tovek_core::release_at_exit(std::move(*selected));
  return {};
}

Result<void> run_impact(cli::Impact a) {
  tovek_core::set_quiet(a.quiet);
  // Collected before start_command so that a call without names fails without loading the graph.
  std::vector<std::string> names = collect_model_inputs(a.model);
  if (names.empty()) return base::err(Failure(std::string(kNoModelNames)));
  auto start = start_command(a, [&] { return std::move(names); });
  if (!start.ok()) return base::propagate(std::move(start));
  // Every line stood for a file of no node: as when no name was given at all (as column
  // upstream has it).
  if (start->names.empty()) return base::err(Failure(std::string(kNoModelNames)));
  const LoadedGraph& loaded = start->loaded;
  // Repeats are dropped by their text and the first occurrence sets the order: b, a, b becomes b,
  // a.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (auto& n : start->names)
    if (seen.insert(n).second) unique.push_back(n);
  std::vector<tovek_core::graph::impact::ImpactReport> reports;
  for (const auto& name : unique) {
    auto node = filter::try_resolve_node(loaded.graph, name);
    // A name without a node is skipped, so the other names still get their reports. The command
    // fails only when no report at all was made.
    if (!node) continue;
    if (auto report = tovek_core::graph::impact::compute_impact(loaded.graph, *node))
      reports.push_back(std::move(*report));
  }
  if (reports.empty())
    return base::err(
        Failure(fmt::format(fmt::runtime(kNoModelsMatching), fmt::join(unique, ", "))));
  bool tests = false;
  for (const auto& r : reports) tests = tests || r.affected_tests > 0;
  warn_sql_mode_test_ids(a.source, tests);
  // JSON output takes all reports in one call, while the text form is written report by report.
  if (a.output == cli::ReportFormat::Json) {
    render::render_impact_json(reports);
  } else {
    for (const auto& r : reports) render::render_impact_text(r);
  }
  return {};
}

Result<void> run_summary(cli::SummaryArgs a) {
  tovek_core::set_quiet(a.quiet);
  auto project_dir = canonical_project_dir(a.project_dir);
  if (!project_dir.ok()) return base::propagate(std::move(project_dir));
  // No source check: from the project's files too, the manifest that the freshness check reads
  // may be given by --manifest-path.
  auto loaded = load_graph(load_options(*project_dir, a));
  if (!loaded.ok()) return base::propagate(std::move(loaded));
  render::ProjectSummary s;
  if (a.source == cli::DataSource::Sql) {
    if (!loaded->project) return base::err(Failure(std::string(kNoProjectSqlMode)));
    // No parse is handed over here, so manifest_freshness reads the manifest itself when there is
    // one to compare with.
    s.manifest_status = manifest_freshness(*project_dir, a.manifest_path, *loaded->project);
    s.project_name = loaded->project->name;
    s.vars_count = loaded->project->vars.size();
  } else {
    s.project_name = std::string(render::kUnknownProject);
    // Read once for the project's name and for the freshness check, without the compiled SQL.
    std::optional<Result<tovek_core::manifest::Manifest>> parsed;
    // Having no manifest path is no error at this point: the project name stays at the placeholder
    // and `parsed` stays absent.
    if (auto path = resolve_manifest_path(a.manifest_path, *project_dir); path.ok()) {
      parsed = tovek_core::manifest::load_manifest(
          *path, tovek_core::manifest::ManifestReadOptions{.graph_fields_only = true});
      if (parsed->ok() && (*parsed)->metadata.project_name)
        s.project_name = *(*parsed)->metadata.project_name;
    }
    auto project = tovek_core::project::DbtProject::load(*project_dir);
    if (project.ok()) {
      // A parse that failed is passed on too: manifest_freshness then warns and returns no status,
      // and the summary is still printed. Null is passed when no path was resolved.
      s.manifest_status =
          manifest_freshness(*project_dir, a.manifest_path, *project, parsed ? &*parsed : nullptr);
    } else if (project.error().root != tovek_core::OrvaneError::Kind::ProjectNotFound) {
      // A missing project file only leaves the manifest status unset, since the graph came from
      // elsewhere. A project file that exists but fails to load ends the command.
      return base::propagate(std::move(project));
    }
  }
  s.node_counts = render::count_nodes(loaded->graph);
  s.edge_count = loaded->graph.edge_count();
  s.source_mode = std::string(word(cli::kDataSourceValues, a.source));
  if (a.output == cli::ReportFormat::Json) render::render_summary_json_stdout(s);
  else render::render_summary_text_stdout(s);
  return {};
}

}  // namespace tovek::commands
