// The MCP server's request side: every line of the input is one message, read and dispatched
// against a small manifest's server. Each line gets no reply or exactly one reply line, which
// is a JSON-RPC 2.0 response object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "tovek/mcp/protocol.h"
#include "tovek/mcp/server.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest_graph.h"

namespace {

// A chain of three nodes: the source raw.t feeds model a, which feeds model b. The columns chain
// too: b.doubled is a.total * 2 and a.total is sum(v), so a lineage question about doubled can
// reach v in the source.
constexpr std::string_view kManifest = R"({
 "metadata": {"project_name": "fz", "adapter_type": "duckdb"},
 "nodes": {
  "model.fz.a": {"unique_id": "model.fz.a", "name": "a", "resource_type": "model",
   "depends_on": {"nodes": ["source.fz.raw.t"]}, "config": {"materialized": "view", "tags": ["x"]},
   "original_file_path": "models/a.sql", "columns": {"id": {"name": "id"}},
   "compiled_code": "select id, sum(v) as total from raw.t group by id"},
  "model.fz.b": {"unique_id": "model.fz.b", "name": "b", "resource_type": "model",
   "depends_on": {"nodes": ["model.fz.a"]}, "config": {"materialized": "table"},
   "compiled_code": "select a.id, a.total * 2 as doubled from a"}
 },
 "sources": {"source.fz.raw.t": {"unique_id": "source.fz.raw.t", "name": "t", "source_name": "raw",
   "resource_type": "source", "columns": {"id": {"name": "id"}, "v": {"name": "v"}}}}
})";

// Collects the reply in memory. Its write always reports success, so the server never meets a
// failed write here.
struct LineSink : json::Sink {
  std::string text;
  bool write(std::string_view t) override {
    text.append(t);
    return true;
  }
};

// One server answers every line of every input, so whatever state a message leaves in it is still
// there for the next one.
tovek::mcp::McpServer& server() {
  static tovek::mcp::McpServer s = [] {
    tovek_core::set_quiet(true);
    tovek::mcp::McpServer m;
    m.project_dir = "/nonexistent-tovek-fuzz-project";
    m.manifest_path = "/nonexistent-tovek-fuzz-project/target/manifest.json";
    auto manifest = tovek_core::manifest::load_manifest_from_bytes(kManifest, m.manifest_path);
    // The manifest is fixed, so a failure here means the fixture no longer fits the loader.
    // Aborting shows that at once instead of fuzzing a server without a graph.
    if (!manifest.ok()) std::abort();
    m.manifest = std::move(*manifest);
    // Reads m.manifest, not the local result, which the line above has moved from.
    auto graph = tovek_core::manifest::build_graph_from_parsed_manifest(m.manifest);
    if (!graph.ok()) std::abort();
    m.graph = std::move(*graph);
    m.dialect = quilm_sql::dialects::DialectType::DuckDB;
    return m;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    std::size_t nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    // The rest is taken before dispatch, so the loop advances whatever the reply. "a\n\nb" gives
    // the lines "a", "" and "b"; a final line feed adds no empty line.
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    LineSink out;
    const bool replied = tovek::mcp::answer_line(server(), line, out);
    if (!replied) {
      if (!out.text.empty()) std::abort();
      continue;
    }
    if (out.text.empty() || out.text.back() != '\n') std::abort();
    // With the closing line feed removed, one found in the rest would mean a second line.
    out.text.pop_back();
    if (out.text.find('\n') != std::string::npos) std::abort();
    auto reply = json::parse(out.text);
    if (!reply.ok() || !reply->is_object()) std::abort();
    const json::Value* version = reply->find("jsonrpc");
    // The id needs only to be present; its value is not checked.
    if (!version || *version != json::Value("2.0") || !reply->find("id")) std::abort();
    // Each ! turns a pointer into a bool, and the two are equal when both members are present or
    // both are missing. Exactly one of result and error therefore passes.
    if (!reply->find("result") == !reply->find("error")) std::abort();
  }
  return 0;
}
