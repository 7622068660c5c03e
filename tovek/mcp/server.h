// `tovek mcp`: a Model Context Protocol server over standard input and output, one JSON-RPC
// message per line, answering from a lineage graph built once from manifest.json.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek/cli/args.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/error.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek::mcp {

// Built once at start; the method handlers only read it, except for what tool calls keep in the
// in-memory column lineage cache.
struct McpServer {
  std::filesystem::path project_dir;    // canonical, or as given when it cannot be made so
  std::filesystem::path manifest_path;  // resolved
  tovek_core::graph::LineageGraph graph;
  tovek_core::manifest::Manifest manifest;
  // Graph unique id -> key in manifest.nodes of the node whose compiled SQL find_nodes reports
  // (the last one when two manifest ids name one graph node), so that a call copies only the SQL
  // it returns.
  std::map<std::string, std::string> compiled_sql_keys;
  quilm_sql::dialects::DialectType dialect = quilm_sql::dialects::DialectType::Generic;
  // Never read from or written to disk: lent to one tool call at a time.
  tovek_core::column_lineage::ColumnLineageCache column_cache =
      tovek_core::column_lineage::ColumnLineageCache::disabled();
};

// Start-up: project directory, manifest path, manifest, graph. The first failure is the error.
tovek_core::Result<McpServer> start_mcp_server(const cli::McpArgs& args);

// The five banner lines printed on standard error once the server is ready.
std::string banner_text(const McpServer& server);

// Serves standard input until it ends (success) or a reply cannot be written.
tovek_core::Result<void> run_mcp_server(cli::McpArgs args);

}  // namespace tovek::mcp
