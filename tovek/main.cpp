// tovek: lineage of a dbt project, from its files or its manifest.json.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "tovek/cli/cli.h"
#include "tovek/commands/column_commands.h"
#include "tovek/commands/debug_commands.h"
#include "tovek/commands/graph_commands.h"
#include "tovek/mcp/server.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/render/output.h"

namespace {

using tovek_core::Failure;
using tovek_core::Result;

Result<void> dispatch(tovek::cli::Commands command) {
  using namespace tovek::cli;
  namespace cmd = tovek::commands;
  return std::visit(
      [](auto&& args) -> Result<void> {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, GraphArgs>) return cmd::run_graph(std::move(args));
        else if constexpr (std::is_same_v<T, ListArgs>) return cmd::run_list(std::move(args));
        else if constexpr (std::is_same_v<T, Impact>) return cmd::run_impact(std::move(args));
        else if constexpr (std::is_same_v<T, SummaryArgs>) return cmd::run_summary(std::move(args));
        else if constexpr (std::is_same_v<T, CheckManifestArgs>)
          return cmd::run_check_manifest(std::move(args));
        else if constexpr (std::is_same_v<T, ColumnArgs>) {
          if (auto* upstream = std::get_if<ColumnGraphArgs>(&args.command))
            return cmd::run_column_upstream(std::move(*upstream));
          return cmd::run_column_downstream(std::move(std::get<ColumnImpactArgs>(args.command)));
        } else if constexpr (std::is_same_v<T, DebugArgs>) {
          if (auto* parse_sql = std::get_if<DebugParseSqlArgs>(&args.command))
            return cmd::run_parse_sql(std::move(*parse_sql));
          return cmd::run_trace_column(std::get<DebugTraceColumnArgs>(std::move(args.command)));
        } else {
          tovek_core::set_quiet(true);
          return tovek::mcp::run_mcp_server(std::move(args));
        }
      },
      std::move(command));
}

// Ends a one-shot command without running the process's teardown: its output is written and
// flushed, its caches are written whole before this point, and what the teardown would do
// (destroying static tables, stopping the worker pool's threads one by one, returning memory)
// the system does wholesale and faster as the process ends.
[[noreturn]] void end_one_shot_process(int code) {
  std::fflush(nullptr);
  tovek_core::manifest::drop_mapped_pages_before_exit();
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // Standard input left closed by the caller would be the descriptor of the next file opened,
  // by any thread: the model names would then be read from that file. It reads as empty instead:
  // with no other thread yet, the lowest free descriptor, which /dev/null is given, is 0.
  if (::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF) (void)::open("/dev/null", O_RDONLY);
  tovek_core::prefer_huge_pages_for_heap();
  // A write to a closed pipe ends the process at once and silently.
  std::signal(SIGPIPE, SIG_DFL);
  tovek::cli::Cli cli = tovek::cli::parse_process_args(argc, argv);
  tovek_core::set_error_format_json(cli.error_format == tovek::cli::ErrorFormat::Json);
  tovek_core::set_one_shot_process(!std::holds_alternative<tovek::cli::McpArgs>(cli.command));
  Result<void> outcome = dispatch(std::move(cli.command));
  if (!outcome.ok()) {
    std::string line =
        tovek_core::format_diagnostic(tovek_core::Diagnostic::from_error(outcome.error()));
    line += '\n';
    tovek_core::write_stderr(line);
    if (tovek_core::one_shot_process()) end_one_shot_process(1);
    return 1;
  }
  const int code = tovek_core::render::output_failed() ? 1 : 0;
  if (tovek_core::one_shot_process()) end_one_shot_process(code);
  return code;
}
