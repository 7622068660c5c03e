// What column lineage knows of the tables a model reads, from manifest.json: every upstream node
// and source registered under each name the SQL may use for it, with its column names; and the
// output column names of a model read off its compiled SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

class CommandMemo;
using quilm_sql::analysis::MappingSchema;
using quilm_sql::dialects::DialectType;

// What a thread keeps of the model whose columns it inferred last (its statement, its schemas,
// the relations it reads) is taken by that model's trace only while the node's SQL is what it
// was then: a node of a manifest read later may stand at the address of this one. The text is
// copied once on the thread for all of those keeps; each holds the stamp this gives, the same
// one again while the node and its text stay the last ones stamped.
std::uint64_t stamp_kept_model_text(const manifest::ManifestNode& node);
// Whether `stamp` is the one stamp_kept_model_text gave last on this thread, for this node with
// the SQL it has now. Never for 0.
bool kept_model_text_is(std::uint64_t stamp, const manifest::ManifestNode& node);

// The output column names of a parsed statement, after its stars over CTEs are expanded on a copy:
// aliases, identifiers and columns of the top SELECT (of a set operation's first branch) and the
// names the dialect gives the items without one, in order, duplicates kept.
std::vector<std::string> extract_select_columns_from_expr(
    const quilm_sql::expressions::Expression& statement, const quilm_sql::analysis::Schema* schema,
    DialectType dialect);

// The same for compiled SQL, parsed unless `parsed` is given; nothing when it does not parse.
std::vector<std::string> infer_output_columns(std::string_view compiled_sql, DialectType dialect,
                                              const MappingSchema* schema,
                                              const quilm_sql::expressions::Expression* parsed);

// A node's output columns: the names its YAML documents with those inferred from its SQL,
// matched as the dialect folds unquoted names (YAML `ID` and SQL `id` are one column in
// Snowflake, PostgreSQL and BigQuery alike), each once, in the YAML's spelling; in the
// relation's order, which a star over it stands for: the SQL's when it names the whole output
// (then the names only the YAML gives), else the YAML's (then the names only the SQL gives).
std::vector<std::string> unite_column_names(const manifest::ColumnMap& documented,
                                            std::vector<std::string> inferred,
                                            bool inferred_complete, DialectType dialect);

// A model's output columns read off its compiled SQL (parsed unless `parsed` is given), its stars
// spelled out over the columns the memo knows of the nodes it reads and the YAML columns of its
// sources; complete when nothing but its own SQL tells them (see KnownColumns). Nothing when the
// SQL does not parse.
KnownColumns infer_model_columns(const manifest::Manifest& manifest,
                                 const manifest::ManifestNode& node, DialectType dialect,
                                 CommandMemo& memo,
                                 const quilm_sql::expressions::Expression* parsed);

// What the stars of the statement read and tovek cannot spell out: the relations whose columns
// the schema does not list, as the SQL names them, and the table function calls, as messages
// name them; each sorted, each once.
struct UnknownStarReads {
  std::vector<std::string> relations;
  std::vector<std::string> table_functions;
};
// Worked out with the stars spelled out in the statement itself, which the caller is done with.
UnknownStarReads unknown_star_reads_in_place(quilm_sql::expressions::Expression& statement,
                                             const quilm_sql::analysis::Schema* schema,
                                             DialectType dialect);

// Why a statement's output columns could not be read off it, for the message that says so: the
// statement is no query, or the stars left once it is spelled out over `schema` read what tovek
// cannot list, or items of its output have no name. Each list sorted, each entry once.
struct ColumnInferenceGap {
  std::optional<std::string> statement_kind;  // not a query: the kind of statement it is
  std::vector<std::string> relations;         // relations of columns the schema does not list
  std::vector<std::string> table_functions;   // table function calls, as named in messages
  std::vector<std::string> derived;           // CTEs and derived tables of untold columns
  std::vector<std::size_t> unnamed_items;     // 1-based positions of output items without a name
  bool empty_output = false;                  // a select list with no item (`select from t`)
};
ColumnInferenceGap column_inference_gap(const quilm_sql::expressions::Expression& statement,
                                        const quilm_sql::analysis::Schema* schema,
                                        DialectType dialect);

// The relations a statement reads, as table_path writes them, in the order met, each once: every
// table reference but those that name a CTE of the statement.
std::vector<std::string> relations_read(const quilm_sql::expressions::Expression& statement);

// The schema over which a model's statement gets its stars spelled out before tracing: the
// lineage schema's relations, those whose columns are known only in part marked so, which
// leaves a star over them for the trace to read through.
std::unique_ptr<MappingSchema> build_star_expansion_schema(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, CommandMemo& memo,
    const quilm_sql::expressions::Expression* parsed = nullptr);

// Whether every relation the model reads (its dependencies and those it reads undeclared) has
// its columns completely known, so that a column the lineage schema lacks is missing indeed.
// `parsed` is the model's statement, parsed when needed if null.
bool upstream_columns_complete(const manifest::Manifest& manifest,
                               const manifest::ManifestNode& node, CommandMemo& memo,
                               const quilm_sql::expressions::Expression* parsed = nullptr);

// Upstream nodes and sources with the columns the manifest lists; none when nothing registered.
std::unique_ptr<MappingSchema> build_manifest_column_schema(const manifest::Manifest& manifest,
                                                            const manifest::ManifestNode& node);

// The same, with each upstream node's columns united with those inferred from its compiled SQL
// (CommandMemo::output_columns), and the relations the SQL reads undeclared registered as its
// dependencies are; with a memo, each node's columns are inferred once per command. `parsed` is
// the model's statement, parsed when needed if null.
std::unique_ptr<MappingSchema> build_lineage_schema(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, DialectType dialect,
    CommandMemo* memo = nullptr, const quilm_sql::expressions::Expression* parsed = nullptr);

}  // namespace tovek_core::column_lineage
