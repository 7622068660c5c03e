/*
 * Starts the server and runs its read, answer, flush loop. start_mcp_server loads the manifest and
 * builds the graph once, and run_mcp_server then prints the banner on standard error, because
 * standard output carries only replies. Each line goes through answer_line into a ReplySink, which
 * is flushed before the next line is read, so a client waiting for its answer is not left with it
 * in the buffer.
 */
#include "tovek/mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "json/writer.h"
#include "tovek/commands/loading.h"
#include "tovek/mcp/line_reader.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/protocol.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest_graph.h"
#include "tovek_core/render/summary.h"

namespace tovek::mcp {

namespace {

using tovek_core::Failure;
using tovek_core::Result;
using tovek_core::render::kUnknownProject;

constexpr std::string_view kReadFailedFmt = "error reading standard input: {}";
constexpr std::string_view kWriteFailedFmt = "error writing output: {}";
// Replies are written as they are produced, in pieces of about this size.
constexpr std::size_t kWriteChunk = 64 * 1024;

// Standard output for replies: buffered, written in pieces, flushed after each reply. The first
// failure stops all writing and is kept for the server to end with.
class ReplySink : public json::Sink {
 public:
  bool write(std::string_view text) override {
    if (failed_) return false;
    buffer_.append(text);
    // Text below 65536 bytes is only gathered; the write that reaches that size sends everything
    // held so far, so a large reply leaves in several pieces.
    return buffer_.size() < kWriteChunk || drain();
  }
  bool flush() { return !failed_ && drain(); }
  int error_code() const { return errno_; }

 private:
  // write may take only part of the buffer, so off moves on by what was accepted until nothing is
  // left. An interrupted call is simply repeated.
  bool drain() {
    std::size_t off = 0;
    while (off < buffer_.size()) {
      ssize_t n = ::write(1, buffer_.data() + off, buffer_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        // A result of zero sets no errno, so EIO stands in for it and the loop cannot spin without
        // progress.
        errno_ = n < 0 ? errno : EIO;
        buffer_.clear();
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
  }

  std::string buffer_;
  bool failed_ = false;
  int errno_ = 0;
};

// Models are named even at zero, the other kinds only when present: 3 models, 2 sources and no
// seeds give "3 models, 2 sources".
std::string nodes_line(const tovek_core::render::NodeCounts& c) {
  std::string s = fmt::format("{} models", c.model);
  auto add = [&](std::uint64_t n, std::string_view what) {
    if (n > 0) s += fmt::format(", {} {}", n, what);
  };
  add(c.source, "sources");
  add(c.seed, "seeds");
  add(c.snapshot, "snapshots");
  add(c.exposure, "exposures");
  return s;
}

}  // namespace

Result<McpServer> start_mcp_server(const cli::McpArgs& args) {
  // The server reads a manifest only; an error that ends it does not offer `--source sql`.
  tovek_core::set_sql_source_offered(false);
  // Filled in order of need: the manifest path is resolved against the project directory, and the
  // graph is built from s.manifest, so that must be in place first.
  McpServer s;
  s.project_dir = commands::project_dir_or_given(args.project_dir);
  auto path = commands::resolve_manifest_path(args.manifest_path, s.project_dir);
  if (!path.ok()) return base::propagate(std::move(path));
  s.manifest_path = std::move(*path);
  auto manifest = tovek_core::manifest::load_manifest(s.manifest_path);
  if (!manifest.ok()) return base::propagate(std::move(manifest));
  s.manifest = std::move(*manifest);
  auto graph = tovek_core::manifest::build_graph_from_parsed_manifest(s.manifest);
  if (!graph.ok()) return base::propagate(std::move(graph));
  s.graph = std::move(*graph);
  // Only nodes with compiled SQL get an entry. The manifest's key is reduced to the form the graph
  // uses, and the assignment overwrites, which is how the last of two colliding ids wins.
  for (const auto& [key, node] : s.manifest.nodes)
    if (node.compiled_code)
      s.compiled_sql_keys[tovek_core::manifest::normalize_unique_id(key, node.resource_type)] = key;
  s.dialect = args.dialect;
  return s;
}

std::string banner_text(const McpServer& server) {
  std::string s(kBannerReady);
  s += fmt::format(fmt::runtime(kBannerProjectFmt),
                   server.manifest.metadata.project_name.value_or(std::string(kUnknownProject)));
  s +=
      fmt::format(fmt::runtime(kBannerManifestFmt), tovek_core::display_path(server.manifest_path));
  s += fmt::format(fmt::runtime(kBannerDialectFmt),
                   quilm_sql::dialects::dialect_name(server.dialect));
  s += fmt::format(fmt::runtime(kBannerNodesFmt),
                   nodes_line(tovek_core::render::count_nodes(server.graph)));
  return s;
}

Result<void> run_mcp_server(cli::McpArgs args) {
  auto started = start_mcp_server(args);
  if (!started.ok()) return base::propagate(std::move(started));
  // Refers into started, which must live as long as the loop does.
  McpServer& server = *started;
  tovek_core::write_stderr(banner_text(server));

  LineReader input(0, kMaxLineBytes);
  ReplySink out;
  std::string line;
  for (;;) {
    LineReader::Status status = input.next(line);
    if (status == LineReader::Status::End) return {};
    // errno is read straight after next; a call placed in between could change the reason
    // reported.
    if (status == LineReader::Status::Error)
      return base::err(Failure(fmt::format(fmt::runtime(kReadFailedFmt), std::strerror(errno))));
    bool replied = true;
    // A line over the limit costs the client one parse error, and the loop goes on with the next
    // line.
    if (status == LineReader::Status::TooLong) write_parse_error(out, kLineTooLong);
    else replied = answer_line(server, line, out);
    // Nothing is flushed for blank lines and notifications. A sink that failed while the reply was
    // being written returns false here too, and its stored error code gives the reason.
    if (replied && !out.flush())
      return base::err(
          Failure(fmt::format(fmt::runtime(kWriteFailedFmt), std::strerror(out.error_code()))));
  }
}

}  // namespace tovek::mcp
