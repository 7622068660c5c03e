// JSON forms of the graph's node and edge records and of a whole graph with its slot indices,
// as the manifest graph cache stores them.
#pragma once

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/graph/types.h"

namespace tovek_core::graph {

// False when a file path is not valid UTF-8 (it cannot be written as JSON text).
bool write_node_json(json::Writer& w, const NodeData& n);
void write_edge_json(json::Writer& w, const EdgeData& e);

bool read_node_json(json::Reader& r, NodeData& out);
bool read_edge_json(json::Reader& r, EdgeData& out);

// {"nodes":[...],"node_holes":[...],"edge_property":"directed","edges":[[s,t,edge]|null,...]}
bool write_graph_json(json::Writer& w, const LineageGraph& g);
// Reads the graph object; a structurally broken graph (holes out of order, an edge beyond the
// node slots, ...) fails the reader with a data error.
bool read_graph_json(json::Reader& r, LineageGraph& out);

}  // namespace tovek_core::graph
