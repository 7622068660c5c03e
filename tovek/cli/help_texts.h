// The multi-line help texts of the command line: the program's long about and examples, the
// long help of single options, and each subcommand's long description and examples. Each is a
// verbatim block: lines joined by "\n", no line feed after the last one.
#pragma once

#include <string_view>

namespace tovek::cli::texts {

// A raw string ends only at its closing mark with the tilde, so quotes, parentheses and braces
// inside stand for themselves. The text starts right after the opening mark, which avoids a
// leading blank line. It holds non-ASCII dashes, so the file has to be compiled as UTF-8. Exit
// code 2 listed here is the one extraction_error returns.
inline constexpr std::string_view kTopLongAbout = R"~(A fast CLI tool for dbt model lineage analysis.

Parses SQL files directly to extract ref() and source() dependencies (no dbt compile needed), or reads manifest.json for full-fidelity graphs. Outputs as ASCII, DOT, JSON, Mermaid, SVG, or HTML.

Data sources:
  sql (default)   Parse SQL files via regex + tovek's built-in Jinja renderer. No Python or dbt required.
                  Detects ref() and source() calls in SQL, plus exposures from YAML.
                  Generic tests (not_null, unique, etc.) are inferred from YAML declarations
                  with tovek-specific IDs — use manifest mode for exact dependency resolution.
  manifest        Read a pre-compiled manifest.json for full accuracy. Requires
                  `dbt compile` (or `dbt run`/`dbt build`) to have been run first.
                  Use `tovek check-manifest` to verify freshness before querying.

  Use sql mode for quick, local exploration without dbt setup. Switch to manifest
  mode when you need complete test coverage or exact materialization info.

Stdin support:
  Accepts model names or file paths from stdin. File paths (detected by extension or path separators) are resolved to model names automatically.

Exit codes:
  0   Success
  1   Error (project not found, all specified models not found, etc.)
  2   Usage error (unknown option or subcommand, invalid or missing argument)

Error format (--error-format):
  text (default)  Human-readable with What/Why/Hint structure:
                  Error: <what>
                    Why: <why>     (when available)
                    Hint: <hint>   (when available)
  json            Structured JSON on stderr (fixed schema):
                  {"level":"error","what":"...","why":...,"hint":...}
                  why and hint are strings or null.
                  Also settable via TOVEK_ERROR_FORMAT=json)~";

// `tovek graph orders -u 2 -d 1` ends up as the model list {orders}, upstream 2 and downstream 1.
// The check-manifest line works because the shell runs what follows `||` only on a nonzero exit
// code, which that command gives for a stale manifest.
inline constexpr std::string_view kTopExamples = R"~(Examples:
  tovek graph                                       # Full lineage (ASCII art)
  tovek graph -o json                               # Full lineage as JSON
  tovek graph orders -u 2 -d 1                      # orders with 2 upstream, 1 downstream
  tovek graph -o json --json-full                   # JSON with all fields
  tovek list -o json                                # List all node names as JSON
  tovek list orders -o json --json-full             # Model details: path, description, columns, materialization
  tovek list --search shipping                      # Search models by name or description (regex)
  tovek list orders stg_orders -o json              # List specific models as JSON
  tovek impact orders -o json                       # Downstream impact analysis
  tovek summary                                     # Project overview (node counts, etc.)
  tovek summary -o json                             # Project overview as JSON
  tovek check-manifest || dbt compile               # Recompile if stale or files deleted
  git diff --name-only main | tovek graph           # Lineage of changed files
  tovek column upstream orders                      # Upstream: where do columns come from? (requires dbt compile)
  tovek column downstream stg_orders --column order_id  # Downstream: what depends on this column? (requires dbt compile))~";

// The braces are literal, so this text must not be passed to a formatter as its format string: fmt
// would read them as placeholders. The default named here is set separately in build().
inline constexpr std::string_view kErrorFormatLongHelp = R"~(Error/warning output format on stderr: text (default) or json.

When json, diagnostics are emitted as structured JSON objects with a
fixed schema: {"level":"error"|"warning","what":"...","why":...,"hint":...}
where why and hint are either strings or null.)~";

// States the default again, next to the short help and the program's long about. The working value
// is the "sql" given in source(), so changing it means changing all of these.
inline constexpr std::string_view kSourceLongHelp = R"~(Data source for building the lineage graph.

  sql (default)   Parse SQL files directly — no dbt or Python required.
                  Exposures and generic tests are detected from YAML with
                  tovek-specific IDs; use manifest mode for exact test
                  dependency resolution.
  manifest        Use dbt manifest.json for full accuracy. Requires
                  prior `dbt compile` (or `dbt run`/`dbt build`).)~";

// The default described here is not attached to the option. Without the option the record holds
// nullopt, and the location is left to be derived from the project directory. graph, list, impact,
// summary and check-manifest show this text; mcp and the column commands use a short help only.
inline constexpr std::string_view kManifestPathLongHelp = R"~(Path to manifest.json file or directory containing target/manifest.json.

Default: <project-dir>/target/manifest.json)~";

// The OR of several selectors happens inside one option value: `tag:finance,path:models/marts`
// stays a single string in the record, because the option is not declared as comma-split.
inline constexpr std::string_view kSelectLongHelp = R"~(Selector expression (comma-separated, OR logic).
All selectors support glob patterns (*, **, ?, []):

  tag:<pattern>     match nodes by tag
  path:<pattern>    match by file path (prefix or glob)
  <pattern>         match by model label)~";

// The option is declared as plain text rather than as a choice, so no value list is generated for
// it and this text is where the nine types are named. A new node type has to be added here by
// hand.
inline constexpr std::string_view kNodeTypeLongHelp = R"~(Filter output by node type (comma-separated). Default: all types.
Available types: model, source, seed, snapshot, test, exposure, semantic_model, metric, saved_query.

NOTE: In sql mode, generic tests are inferred from YAML declarations
with tovek-specific IDs. Use --source manifest for exact dependency resolution.)~";

// The quoted "(via N)" shows why the tilde delimiter is needed: a parenthesis followed by a quote
// would end a raw string without one.
inline constexpr std::string_view kNoTransitiveLongHelp = R"~(Disable transitive edge completion when filters remove intermediate nodes.
By default, when --node-type, --select, or focus models exclude nodes,
edges through removed nodes are preserved as transitive edges with "(via N)" labels.)~";

// The mode for a bare `--collapse` is set through `default_missing` in graph(), and the text has
// to agree with it. As described, a chain a, b, c without focus models keeps a and c and joins
// them by an edge marked "(via 1)"; with b as a focus model all three stay.
inline constexpr std::string_view kCollapseLongHelp = R"~(Collapse intermediate nodes, replacing them with transitive edges
shown as "(via N)" in DOT/Mermaid output.

Without a value (--collapse), defaults to "endpoints" mode: keeps
nodes with no predecessors or no successors, plus focus models.

With --collapse=focal: keeps only source/exposure nodes and focus
models as endpoints. Endpoint selection ignores BFS window boundaries
(-u/-d), so window-edge nodes are not treated as pseudo-endpoints,
but traversal still respects the -u/-d limits.

Focus models are preserved even if they would otherwise be intermediate,
as long as they are not removed earlier by filters like --select or
--node-type.

Ignored when --no-transitive is set.)~";

// The two words must be those of kGroupByValues, which both the option and the extraction use.
// There is no default, so without the option the record has no grouping at all.
inline constexpr std::string_view kGroupByLongHelp = R"~(Group nodes using subgraph/cluster blocks in supported formats (dot, mermaid).

Supported values:
  node-type    group by source, model, test, etc.
  directory    group by file directory path)~";

// Describes a plain flag: extraction yields true or false, and the choice between YAML and SELECT
// parsing is not an option of its own. The restriction to one output format is repeated in the
// short help in graph().
inline constexpr std::string_view kShowColumnsLongHelp = R"~(Show column names inside node labels (currently mermaid only).
In sql mode, columns are taken from YAML properties files when
available, falling back to parsing SELECT clauses.
In manifest mode, columns come from manifest metadata.
Combines well with --collapse to show rich detail on fewer nodes.)~";

// The option is comma-split, so `--json-fields unique_id,label` gives two entries. Its values are
// plain text, which makes this list of ten names the user's reference. The four default fields
// apply when the record holds no list and `json_full` is false, two states that shared_options
// keeps apart from a given list.
inline constexpr std::string_view kJsonFieldsLongHelp = R"~(Select which fields to include in JSON node output (comma-separated).
Only the specified fields are emitted; unspecified fields are omitted.

Available fields:
  unique_id, label, node_type, file_path, description,
  materialization, tags, columns, sql_content, exposure

Default (when neither --json-fields nor --json-full is given):
  unique_id, label, node_type, file_path

The exposure field is an object containing label, type, url, maturity,
and owner; it is non-null only for exposure nodes and must be explicitly
requested via --json-fields or --json-full.

Note: sql_content reads raw SQL files on disk in sql mode, or
compiled_code from manifest.json in manifest mode (requires prior
`dbt compile`).)~";

// The exclusion stated here is declared on both option rows, each naming the other's identifier.
// If it is ever lifted, both rows and this sentence change together.
inline constexpr std::string_view kJsonFullLongHelp = R"~(Shorthand for specifying all available fields in --json-fields.
Cannot be combined with --json-fields.)~";

// Repeated use builds a list: `--search staging --search customer` gives two patterns that must
// both match, while `order|payment` is one pattern with two alternatives. The examples quote
// patterns with special characters, because the shell would otherwise take the bar as a pipe.
inline constexpr std::string_view kSearchLongHelp = R"~(Filter nodes whose name or description matches the regex pattern (case-insensitive).

Matching rules:
  - Tested against model name and description field (OR within a single pattern)
  - Plain text works as a simple substring match
  - Repeating --search applies AND logic: all patterns must match

Patterns use RE2 syntax (https://github.com/google/re2/wiki/Syntax), for example:
  order|payment   match nodes containing 'order' or 'payment'
  ^stg_           match nodes whose name starts with 'stg_'
  (?-i)Order      opt out of case-insensitivity for this pattern

Examples:
  tovek list --search shipping
  tovek list --search '^stg_'
  tovek list --search 'order|payment'
  tovek list --search staging --search customer   # AND: must match both)~";

// Gives the user the reason for the `required` mark on the mcp dialect. The column commands carry
// a different text, since there the dialect may be left out.
inline constexpr std::string_view kMcpDialectLongHelp = R"~(SQL dialect for parsing compiled SQL in get_column_lineage.

This is required because the generic parser can produce incorrect or incomplete
column lineage for warehouse-specific SQL.)~";

// The line on `-u 0 -d 0` depends on a given zero staying different from an absent count, which
// optional_count ensures. The seven formats listed should match kGraphOutputFormatValues and the
// short help in graph(), where "ascii" is set as the default. Paragraphs are single long lines, so
// the source has no line breaks inside them.
inline constexpr std::string_view kGraphLongAbout = R"~(Visualize dbt model lineage graph.

Shows the dependency graph of dbt models, sources, seeds, snapshots, tests, and exposures. By default all node types are included. Use --node-type to restrict output to specific types. Use positional arguments to focus on specific models.

Focusing vs filtering:
  Positional arguments (MODEL) set the focus: BFS traversal from those models discovers upstream/downstream neighbors. -u/-d control how many levels to traverse. If no positional arguments are provided, the initial focus is the full graph before any additional filtering is applied.
  --select (-s) filters the focused set by condition (label glob, tag, path). With positional arguments, the BFS result is intersected with the selector matches; without positional arguments, the focus is narrowed to only the selector matches.

Output formats:
  ascii (default)  Text-based DAG for terminal display
  json             Machine-readable {"nodes":[...], "edges":[...]} structure
  dot              Graphviz DOT format (pipe to `dot -Tsvg > out.svg`)
  mermaid          Mermaid diagram syntax
  plain            One node name per line (useful for scripting)
  svg              Self-contained SVG file
  html             Interactive HTML with pan/zoom/search

Depth control (-u/-d):
  Without -u/-d, all reachable nodes are included.
  -u 0 -d 0 shows only the focus model itself.
  BFS traversal follows edges regardless of node type.

Node type filter (--node-type):
  By default all node types are shown. Use --node-type to restrict output.
  Applied as a post-filter AFTER depth traversal. Only matching node types appear in the output. By default, edges through excluded nodes are preserved as transitive edges (see --no-transitive).
    --node-type model,source    # only models and sources

Transitive edge completion:
  When filters (--node-type, --select, or focus models) remove intermediate nodes, edges through those nodes are preserved as transitive edges. Many outputs annotate these with how many intermediate nodes were collapsed (for example, DOT/Mermaid label edges as "type (via N)", and JSON/HTML expose a collapsed_through field). Use --no-transitive to disable this and drop such edges instead.

Column display (--show-columns):
  Include column names inside node labels (currently mermaid only). In sql mode, columns are taken from YAML properties files when available, falling back to parsing SELECT clauses. In manifest mode, columns come from manifest metadata. Combines well with --collapse to show rich detail on fewer endpoint nodes.

Stdin/pipe support:
  Accepts model names or file paths on stdin (one per line). File paths are resolved to model names using dbt project configuration.

Column-level analysis:
  This command works at the model level (bidirectional, with -u/-d depth control).
  For column-level lineage tracing, see:
    tovek column upstream    — traces where each output column's data came from
    tovek column downstream  — finds which outputs depend on a given column
  Both require manifest.json (run `dbt compile` first).)~";

// Patterns with stars are quoted so that the shell does not expand them to file names before the
// program sees them. In `orders --collapse=focal -u 3` the mode is joined with an equals sign,
// while the bare form leaves it to the default "endpoints". `--node-type source,model` becomes two
// values, whereas the comma in a selector stays inside one string.
inline constexpr std::string_view kGraphExamples = R"~(Examples:
  # === Full project lineage ===
  tovek graph
  tovek graph -o json

  # === Focus on specific models (positional args = BFS from those nodes) ===
  tovek graph orders -u 2 -d 1            # 2 upstream, 1 downstream of orders
  tovek graph stg_orders -d 0             # just the node, no downstream
  tovek graph stg_orders orders customers # multiple focus models

  # === Filter by selector (--select/-s = keep only matching nodes) ===
  tovek graph -s path:models/marts -o json
  tovek graph -s 'path:**/staging/**' -o json
  tovek graph -s 'tag:finance,path:**/staging/**' -o json   # OR logic
  tovek graph -s 'stg_*' -o json                            # label glob
  tovek graph -s 'tag:night*' -o json                       # tag glob

  # === Combine focus + selector (intersect: BFS result AND selector match) ===
  tovek graph orders -d 3 -s 'path:**/staging/**'  # downstream of orders, in staging/

  # === Node type filter (post-filter, transitive edges preserved by default) ===
  tovek graph orders -u 3 --node-type source,model -o json
  tovek graph raw.orders -d 2 --node-type source,model -o json
  tovek graph --node-type source,exposure -o mermaid  # sources feeding exposures
  tovek graph --node-type source -o json              # list sources only

  # Disable transitive edge completion
  tovek graph --node-type model --no-transitive -o json

  # === Stdin / git integration ===
  git diff --name-only main | tovek graph -o json

  # === Data source ===
  tovek graph --source manifest --manifest-path target/manifest.json

  # === JSON field control ===
  tovek graph -o json --json-fields unique_id,label,description
  tovek graph -o json --json-full

  # === Graphviz / visual output ===
  tovek graph -o dot | dot -Tsvg > lineage.svg
  tovek graph -o mermaid --direction tb   # top-to-bottom layout

  # === Collapse (simplify by removing intermediate nodes) ===
  tovek graph --collapse                              # keep only graph endpoints
  tovek graph orders --collapse                       # endpoints + orders preserved
  tovek graph orders --collapse=focal -u 3            # sources + exposures + orders only

  # === Column display (mermaid only) ===
  tovek graph -o mermaid --show-columns               # show columns in node labels
  tovek graph -o mermaid --collapse --show-columns    # rich detail on fewer nodes

  # === Column-level analysis (requires manifest) ===
  tovek column upstream orders                             # upstream: where do columns come from?
  tovek column downstream stg_orders --column order_id     # downstream: what depends on this column?)~";

// Says there is no depth traversal, which fits list(): it defines neither depth option. The plain
// format named first is the default given there.
inline constexpr std::string_view kListLongAbout = R"~(List nodes in the dbt project (no edges, no depth traversal).

A lightweight alternative to `graph` for enumerating nodes. Outputs one node per line (plain) or a JSON array (json). Useful for getting a quick inventory of models, sources, etc.

When model names are given as positional arguments or via stdin, only those nodes are listed. Without arguments, all nodes are listed.

Plain output: one node name per line, sorted alphabetically.
JSON output: array of objects with unique_id, label, node_type, and metadata.

Stdin/pipe support:
  Accepts model names or file paths on stdin (one per line).
  File paths are resolved to model names using dbt project configuration.)~";

// Two adjacent literals are joined by the compiler into one text. The second holds the two final
// blanks, where they are visible and cannot be lost to an editor that trims line ends. The
// pipeline example feeds names to list through stdin, so it gives no positional models, and it
// asks for `sql_content` by name because that is not a default field.
inline constexpr std::string_view kListExamples =
    R"~(Examples:
  # List all models and sources
  tovek list

  # List specific models
  tovek list orders stg_orders

  # List as JSON for programmatic use
  tovek list -o json

  # List only source nodes
  tovek list --node-type source

  # List models tagged 'finance'
  tovek list -s tag:finance

  # Search models by name or description (regex, case-insensitive)
  tovek list --search shipping
  tovek list --search '^stg_'                     # models whose name starts with stg_
  tovek list --search 'order|payment'             # OR: name/description contains either
  tovek list --search staging --search customer   # AND: must match both patterns
  tovek list --search shipping -o json --json-full

  # Count models (combine with standard tools)
  tovek list --node-type model | wc -l

  # Pipeline: get impacted models, then fetch their SQL
  tovek impact orders -o json | jq -r '.[].impacted_nodes[].unique_id' | tovek list -o json --json-fields unique_id,sql_content

  # List models from changed files
  git diff --name-only main | tovek list -o json --json-fields unique_id,label

  # Find models that expose a specific column name (jq)
  tovek list -o json --json-full | jq '.[] | select(any(.columns[]; . == "order_id"))'

  # Find models whose column name partially matches (jq)
  tovek list -o json --json-full | jq '.[] | select(any(.columns[]; contains("_amount")))')~"
    "  ";  // the last line keeps its trailing blanks

// The exit codes separate an empty result from a failure: no dependents still gives 0, while no
// usable model gives 1. That is why the positional models are optional in the definition, with
// stdin as the other way to name them.
inline constexpr std::string_view kImpactLongAbout = R"~(Compute downstream impact analysis for one or more models.

Finds all downstream dependents and assigns severity levels:
  Critical  impacts exposures (dashboards, reports)
  High      impacts table/incremental materializations or mart models
  Medium    impacts staging or intermediate models
  Low       impacts tests only

Text output: human-readable report with severity and distance (degree).
JSON output: structured array of impact reports for CI/programmatic use.

Stdin/pipe support:
  Accepts model names or file paths on stdin (one per line). File paths (detected by extension or path separator) are resolved to model names using the dbt project configuration.

Exit codes:
  0   Success (impact computed, even if no downstream dependents)
  1   Error (no models specified, or all specified models not found))~";

// `tovek impact orders stg_orders -o json` fills one record with two models and the json report
// format. In the git example the model list from the command line is empty and the changed files
// arrive on stdin.
inline constexpr std::string_view kImpactExamples = R"~(Examples:
  # Text report for a single model
  tovek impact orders

  # JSON output for CI integration
  tovek impact orders -o json

  # Multiple models at once
  tovek impact orders stg_orders -o json

  # From git diff (pipe changed files)
  git diff --name-only main | tovek impact -o json

  # Use manifest instead of SQL parsing
  tovek impact orders --source manifest --manifest-path target/manifest.json)~";

// Mentions no model arguments because summary() passes no positional row. The manifest is looked
// at here for freshness even in sql mode, so `--manifest-path` has a use without `--source
// manifest`.
inline constexpr std::string_view kSummaryLongAbout = R"~(Show a summary of the dbt project: node counts by type, edge count, variable definitions, and manifest.json freshness.

Useful for onboarding, CI logs, and feeding project context to AI agents.

Output formats:
  text (default)  Human-readable summary
  json            Structured JSON for programmatic use

Manifest freshness is checked automatically when a manifest.json is found at the default location (<project-dir>/target/manifest.json) or at the path given by --manifest-path. The check detects both files newer than the manifest (stale) and files referenced in the manifest but missing from disk (deleted), using the same logic as `tovek check-manifest`.)~";

// Each command line here sets at most one option; the rest come from the definition: the current
// directory, the sql source and the text format.
inline constexpr std::string_view kSummaryExamples = R"~(Examples:
  # Quick project overview
  tovek summary

  # JSON output for AI agents
  tovek summary -o json

  # Use manifest as data source
  tovek summary --source manifest)~";

// The two absences it explains match the definition: neither column subcommand gets depth rows,
// and column_tail has no source row. The options belong to the subcommands, so the parent command
// holds only this text, its examples and its children.
inline constexpr std::string_view kColumnLongAbout = R"~(Column-level lineage and impact analysis.

Unlike `tovek graph` (model-level, bidirectional, with -u/-d depth control),
column analysis is split by direction — each subcommand covers one direction:

  upstream    — traces where each output column's data came from
  downstream  — finds which models/columns are affected by a column change

There are no -u/-d depth flags; the full chain is always traversed in both cases.

Unlike `tovek graph`/`tovek impact`, there is no --source flag — manifest.json is the only
data source for column-level analysis.

Both subcommands require manifest.json with compiled SQL (run `dbt compile` first).
Use `tovek check-manifest` to verify freshness before querying.)~";

// The same two commands also close the graph examples, with the same remarks, so a renamed
// subcommand or option has to be followed in both places.
inline constexpr std::string_view kColumnExamples = R"~(Examples:
  tovek column upstream orders                             # upstream: where do columns come from?
  tovek column downstream stg_orders --column order_id     # downstream: what depends on this column?)~";

// The empty table name is a documented value, not an error: for a column that is only a constant
// there is no source table to name, so readers of the JSON must expect it. Entries in `errors[]`
// go along with exit code 1, which means output and a failing code can occur together.
inline constexpr std::string_view kColumnUpstreamLongAbout = R"~(Compute column-level lineage for one or more models.

Direction: upstream only. Traces backward from a model's output columns to
their raw source columns across the full DAG. There are no -u/-d depth flags
— the entire upstream chain is always traversed automatically.

To find what downstream models or columns would be affected by changing a
specific column, use `tovek column downstream` instead.

There is no --source flag; manifest.json is the only data source (unlike
`tovek graph` which supports both SQL files and manifest).

Requires manifest.json with compiled SQL (run `dbt compile` first).
Use `tovek check-manifest` to verify freshness before querying.

Column resolution order:
  1. YAML column definitions (schema.yml / models.yml)
  2. SQL inference from compiled_code (fallback when YAML is absent)

Stdin/pipe support:
  Accepts model names or file paths on stdin (one per line).
  File paths (detected by extension or path separator) are resolved to
  model names using the dbt project configuration.

Output format (-o/--output):
  json (default)  JSON array per model with the following structure:
    model             model name
    traced_columns    number of columns successfully traced
    total_columns     total number of columns attempted
    columns[]
      column          output column name
      transformation  how the column was derived:
                        direct       passed through unchanged (including renames)
                        aggregation  aggregate function (SUM, COUNT, etc.)
                        expression   arithmetic or other expression
                        cast         type cast (CAST(x AS INT))
                        conditional  CASE WHEN expression
                        unknown      could not classify
      sources[]
        table         source model or raw table name; empty string ("") when the
                      value originates from a literal (NULL, constant, UNNEST, etc.)
                      — rendered as "(literal)" in plain/mermaid/dot outputs
        column        source column name
        model_path[]  intermediate [model, column, transformation] triples traversed (omitted if empty)
    errors[]    parse or resolution errors (non-empty → exit code 1)
  plain           human-readable text, one model per block
  mermaid         Mermaid flowchart (LR) with subgraphs per model
  dot             Graphviz DOT format; models as clusters, columns as nodes
                  color-coded by transformation type (pipe to `dot -Tsvg`)

Exit codes:
  0   Success
  1   Error (model not found, no manifest, analysis errors, etc.))~";

// Several columns are given by repeating the option: `--column order_id --column status` yields a
// list of two. The option is not comma-split, so `order_id,status` would be one name. Without
// `--column` the list is empty, which the option's help describes as all columns.
inline constexpr std::string_view kColumnUpstreamExamples = R"~(Examples:
  # Column lineage for a single model (JSON output)
  tovek column upstream orders

  # Human-readable plain output
  tovek column upstream orders -o plain

  # Mermaid flowchart
  tovek column upstream orders -o mermaid

  # Specific columns only
  tovek column upstream orders --column order_id --column status

  # Multiple models
  tovek column upstream orders stg_orders

  # With explicit manifest path
  tovek column upstream orders --manifest-path target/manifest.json

  # BigQuery project
  tovek column upstream orders --dialect bigquery

  # From git diff (pipe changed files)
  git diff --name-only main | tovek column upstream -o json)~";

// The single model and the mandatory `--column` are enforced by the option rows in column(), where
// both are marked required and only `column` is repeated. The upstream command is looser on both
// points, so the two texts should not be merged.
inline constexpr std::string_view kColumnDownstreamLongAbout = R"~(Analyze downstream column-level impact of changing a column.

Direction: downstream only. Starting from a specific column, follows forward
edges to find all dependent models and columns. There are no -u/-d depth flags
— all downstream dependents are always included.

This is the reverse direction of `tovek column upstream` (which traces upstream
sources). To trace where a column's data comes from, use `tovek column upstream`.

Takes a single model and one or more --column flags (required).

There is no --source flag; manifest.json is the only data source (unlike
`tovek graph`/`tovek impact` which support both SQL files and manifest).

Requires compiled SQL in manifest.json — run `dbt compile` first.
Use `tovek check-manifest` to verify freshness before querying.

Output format (-o/--output):
  json (default)  JSON array per column with affected downstream columns and models
  plain           human-readable text, one source column per block
  mermaid         Mermaid flowchart (LR) showing impacted columns across models
  dot             Graphviz DOT format; models as clusters, columns as nodes
                  color-coded by transformation type (pipe to `dot -Tsvg`)

Exit codes:
  0   Success
  1   Error (model not found, no manifest, analysis errors, etc.))~";

// Each command line has exactly one model and at least one `--column`, as the definition demands;
// an example without either would not parse. The dialect example overrides the detection that an
// omitted dialect asks for.
inline constexpr std::string_view kColumnDownstreamExamples = R"~(Examples:
  # Impact of changing a single column (JSON output)
  tovek column downstream stg_orders --column order_id

  # Human-readable plain output
  tovek column downstream stg_orders --column order_id -o plain

  # Mermaid flowchart
  tovek column downstream stg_orders --column order_id -o mermaid

  # Impact of multiple columns
  tovek column downstream stg_orders --column order_id --column status

  # With explicit manifest path
  tovek column downstream stg_orders --column order_id --manifest-path target/manifest.json

  # BigQuery project
  tovek column downstream stg_orders --column order_id --dialect bigquery)~";

// The independence from a project shows in the definition: the subcommands have no project,
// manifest or cache option. Both names listed must match the rows of kDebugCommands in cli.cpp.
inline constexpr std::string_view kDebugLongAbout = R"~(Low-level debugging tools for quilm-sql parsing and column lineage.

These subcommands operate on raw SQL strings without requiring a dbt project or manifest.json, making them useful for isolating parsing or lineage issues.

Subcommands:
  parse-sql       Parse SQL and display the AST (Debug or JSON)
  trace-column    Trace a single column's lineage through a SQL statement)~";

// The statement is one quoted argument, since unquoted words would arrive as separate arguments.
// With `< query.sql` there is no positional value, the record's `sql` stays empty, and the text is
// read from stdin. The schema `t:id,name` lets the star expand to the two columns of t.
inline constexpr std::string_view kDebugExamples = R"~(Examples:
  # Parse SQL and show AST debug output
  tovek debug parse-sql 'SELECT a, b FROM t' --dialect bigquery

  # Parse SQL from a file via stdin
  tovek debug parse-sql --dialect snowflake < query.sql

  # Trace a column's lineage
  tovek debug trace-column 'SELECT t.id AS order_id FROM t' --column order_id

  # Trace with schema information
  tovek debug trace-column 'SELECT * FROM t' --column id --schema 't:id,name')~";

// In the cast example the quotes also protect the angle brackets, which the shell would otherwise
// treat as redirections. The first example relies on the "ast" format default set in debug().
inline constexpr std::string_view kParseSqlExamples = R"~(Examples:
  # Show AST debug representation (default)
  tovek debug parse-sql 'SELECT a, b FROM t'

  # Show AST as JSON
  tovek debug parse-sql 'SELECT a FROM t' --format json

  # Parse with BigQuery dialect
  tovek debug parse-sql 'SELECT CAST(x AS ARRAY<STRING>) FROM t' --dialect bigquery

  # Parse from file via stdin
  tovek debug parse-sql --dialect snowflake < compiled_query.sql)~";

// The schema is offered as optional because a statement with explicit columns names its sources
// itself, whereas a star names none. In the definition only `column` is marked required.
inline constexpr std::string_view kTraceColumnLongAbout = R"~(Trace a single column's upstream lineage through a SQL statement.

Uses quilm-sql's lineage engine to find where a column comes from. Optionally provide table schema information for more accurate resolution (especially needed for SELECT * expansion).

This does not require a dbt project — it operates on raw SQL strings.)~";

// The backslashes at the line ends are printed as written: inside a raw string they do not join
// lines, as they would in an ordinary literal. The schema there reads as two tables, orders with
// id, cid and amount, and customers with id and name, so cid can only come from orders.
inline constexpr std::string_view kTraceColumnExamples = R"~(Examples:
  # Basic column trace
  tovek debug trace-column 'SELECT t.id AS order_id FROM t' --column order_id

  # With schema (table:col1,col2 format, semicolon-separated tables)
  tovek debug trace-column \
    'SELECT * FROM orders JOIN customers ON orders.cid = customers.id' \
    --column cid \
    --schema 'orders:id,cid,amount;customers:id,name'

  # With explicit dialect
  tovek debug trace-column 'SELECT a FROM t' --column a --dialect bigquery

  # From file via stdin
  tovek debug trace-column --column order_id --dialect snowflake < query.sql)~";

// Having no cache is reflected in check_manifest(), which offers no cache options. Both findings,
// stale and deleted, share exit code 1 with a manifest that was not found, so a script cannot tell
// them apart by the code alone.
inline constexpr std::string_view kCheckManifestLongAbout = R"~(Helper for working with manifest.json — checks whether it needs to be regenerated.

Since `dbt compile` can be slow (seconds to tens of seconds depending on project size and warehouse connection), this command lets you skip unnecessary recompilation by detecting whether any project files have changed since the manifest was last built.

Performs two checks:
  1. Compares the modification time of manifest.json against all project SQL and YAML files (models, macros, tests, snapshots, seeds, and analyses). Files newer than the manifest are reported as 'stale'.
  2. Reads nodes and sources from manifest.json and checks that their referenced source files still exist on disk. Missing files are reported as 'deleted'.

If either stale or deleted files are found, exits with code 1.

This command does not use tovek's extraction cache; it only compares file timestamps.

Exit codes:
  0   Manifest is up-to-date (no stale or deleted files)
  1   Manifest is stale (files newer or deleted) or manifest not found)~";

// The first example depends on the exit codes described in the long about: 1 lets `dbt compile`
// run, 0 skips it. `-q` keeps that result and drops the warnings, so it suits scripts.
inline constexpr std::string_view kCheckManifestExamples = R"~(Examples:
  # Check and conditionally recompile
  tovek check-manifest || dbt compile

  # Quiet mode (exit code only)
  tovek check-manifest -q

  # JSON output for programmatic use
  tovek check-manifest -o json

  # Check with explicit manifest path
  tovek check-manifest --manifest-path path/to/manifest.json)~";

// Because stdout carries the responses, one per line, other output there would break the exchange.
// The manifest-only rule matches mcp(), which has no source option, and the command takes no model
// names since requests arrive on stdin.
inline constexpr std::string_view kMcpLongAbout = R"~(Run a Model Context Protocol (MCP) server over stdio.

This exposes manifest-backed tovek analysis as typed JSON-RPC tools for MCP
clients such as Claude Desktop. The server reads one JSON-RPC message per line
from stdin and writes one JSON-RPC response per line to stdout.

MCP uses manifest mode only. Run `dbt compile` first so target/manifest.json
exists and contains compiled SQL for column lineage tools.)~";

// Both lines give a dialect because mcp() marks it required and supplies no default; leaving it
// out is a usage error, not a reason to fall back to generic.
inline constexpr std::string_view kMcpExamples = R"~(Examples:
  tovek mcp --project-dir /path/to/dbt/project --dialect bigquery
  tovek mcp --project-dir /path/to/dbt/project --manifest-path target/manifest.json --dialect snowflake)~";

// Stands apart from the examples of the same command, which has no effect, since debug() refers to
// each constant by name. The debug form it calls the default is the "ast" word set there.
inline constexpr std::string_view kParseSqlLongAbout = R"~(Parse a SQL statement using quilm-sql and display the result.

By default the syntax tree is printed in its structured debug representation. Use --format to choose between AST debug output or JSON AST.

This does not require a dbt project — it operates on raw SQL strings.)~";

}  // namespace tovek::cli::texts
