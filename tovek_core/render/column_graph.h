// Column lineage (upstream) and column impact (downstream) as aligned text, Graphviz DOT and
// Mermaid. The two graph forms share one column graph: a cluster per model holding its column
// nodes, numbered by sorted position, and labelled edges.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

namespace cl = tovek_core::column_lineage;

using ColumnNodes = std::map<std::string, std::set<std::string>>;
using ColumnNodeTypes = std::map<std::pair<std::string, std::string>, cl::TransformationType>;
struct ColumnEdge {
  std::string from_model, from_column, to_model, to_column, label;
};

struct ColumnNumbering {
  std::map<std::string, std::size_t> models;
  std::map<std::pair<std::string, std::string>, std::size_t> columns;
  explicit ColumnNumbering(const ColumnNodes& nodes);
};

// "n{model}_{column}"; an unregistered model or column is an internal error.
std::string indexed_node_id(const ColumnNumbering& numbering, const std::string& model,
                            const std::string& column);

// "{table}.{column}", then the hops from the last to the first after " → ".
std::string format_source(const std::string& table, const std::string& column,
                          const std::vector<cl::LineageHop>& model_path);

void write_dot_column_graph(Out& out, const ColumnNodes& nodes, const ColumnNodeTypes* node_types,
                            const std::vector<ColumnEdge>& edges);

void render_column_graph_plain_to_writer(Out& out,
                                         const std::vector<cl::ModelColumnLineage>& lineages);
void render_column_graph_dot_to_writer(Out& out,
                                       const std::vector<cl::ModelColumnLineage>& lineages);
void render_column_graph_mermaid_to_writer(Out& out,
                                           const std::vector<cl::ModelColumnLineage>& lineages);
void render_column_graph_plain(const std::vector<cl::ModelColumnLineage>& lineages);
void render_column_graph_dot(const std::vector<cl::ModelColumnLineage>& lineages);
void render_column_graph_mermaid(const std::vector<cl::ModelColumnLineage>& lineages);

void render_column_impact_plain_to_writer(Out& out,
                                          const std::vector<cl::ColumnImpactResult>& results);
void render_column_impact_dot_to_writer(Out& out,
                                        const std::vector<cl::ColumnImpactResult>& results);
void render_column_impact_mermaid_to_writer(Out& out,
                                            const std::vector<cl::ColumnImpactResult>& results);
void render_column_impact_plain(const std::vector<cl::ColumnImpactResult>& results);
void render_column_impact_dot(const std::vector<cl::ColumnImpactResult>& results);
void render_column_impact_mermaid(const std::vector<cl::ColumnImpactResult>& results);

}  // namespace tovek_core::render
