// The graph, list, impact and summary commands.
#pragma once

#include "tovek/cli/args.h"
#include "tovek_core/error.h"

namespace tovek::commands {

tovek_core::Result<void> run_graph(cli::GraphArgs args);
tovek_core::Result<void> run_list(cli::ListArgs args);
tovek_core::Result<void> run_impact(cli::Impact args);
tovek_core::Result<void> run_summary(cli::SummaryArgs args);
tovek_core::Result<void> run_check_manifest(cli::CheckManifestArgs args);

}  // namespace tovek::commands
