// JSON documents of the graph, node lists, impact reports and summaries.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "json/writer.h"
#include "tovek_core/graph/impact.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"
#include "tovek_core/render/summary.h"

namespace tovek_core::render {

using FieldSet = std::set<std::string>;
using SqlContents = std::map<std::string, std::string>;

// The ten node fields, in the order error messages list them.
extern const std::vector<std::string> kAllNodeFields;

// The field set of --json-fields / --json-full, or the error text naming unknown fields.
base::Result<FieldSet, std::string> resolve_graph_fields(
    const std::optional<std::vector<std::string>>& json_fields, bool json_full);
inline base::Result<FieldSet, std::string> resolve_list_fields(
    const std::optional<std::vector<std::string>>& json_fields, bool json_full) {
  return resolve_graph_fields(json_fields, json_full);
}

// One node's object; its members come out in ascending key order.
json::Value build_node_value(const graph::NodeData& node, const FieldSet& fields,
                             const SqlContents* sql_contents);

void render_json_to_writer(Out& out, const graph::LineageGraph& g, const SqlContents* sql,
                           const FieldSet& fields, json::Style style);
void render_json(const graph::LineageGraph& g, const SqlContents* sql, const FieldSet& fields);

void render_list_json_to_writer(Out& out, const graph::LineageGraph& g, const FieldSet& fields,
                                const SqlContents* sql, json::Style style);
void render_list_json(const graph::LineageGraph& g, const FieldSet& fields, const SqlContents* sql);
// The array for `nodes` of `g` only, as if the graph held no other node.
void render_list_json_to_writer(Out& out, const graph::LineageGraph& g,
                                const std::vector<graph::NodeIndex>& nodes, const FieldSet& fields,
                                const SqlContents* sql, json::Style style);
void render_list_json(const graph::LineageGraph& g, const std::vector<graph::NodeIndex>& nodes,
                      const FieldSet& fields, const SqlContents* sql);

void render_impact_json_to_writer(Out& out, const std::vector<graph::impact::ImpactReport>& reports,
                                  json::Style style);
void render_impact_json(const std::vector<graph::impact::ImpactReport>& reports);

void write_freshness_json(json::Writer& w, const ManifestFreshness& f);
void render_summary_json_to_writer(Out& out, const ProjectSummary& s, json::Style style);
void render_summary_json_stdout(const ProjectSummary& s);

}  // namespace tovek_core::render
