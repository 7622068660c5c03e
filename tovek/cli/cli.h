// The one entry from the process arguments to a parsed command line.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "tovek/cli/arg_def.h"
#include "tovek/cli/args.h"

namespace tovek::cli {

// Pure: `args` are the arguments after the program name, `env` reads environment variables.
// Help, version and usage errors come back as the ParseExit that ends the process.
base::Result<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const EnvLookup& env);

// Fills a Commands value from the parser's result for the program level (with `error_format`
// already taken out). A disagreement between the definition and the records is a usage error.
base::Result<Commands, std::string> commands_from_matches(Matches& matches);

// Parses the process's own arguments and environment; on help, version or a usage error prints
// the parser's text and ends the process with its exit code.
Cli parse_process_args(int argc, char** argv);

}  // namespace tovek::cli
