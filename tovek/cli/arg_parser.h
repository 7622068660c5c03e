// The generic command-line engine: parses arguments against a CommandDef tree, applies
// environment fallbacks and defaults, checks conflicts and required arguments, and renders help
// and usage errors, all from the definition rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tovek/cli/arg_def.h"

namespace tovek::cli {

// `args` are the arguments after the program name. Help and version requests, a bare command that
// needs a subcommand, and every usage error come back as a ParseExit.
base::Result<Matches, ParseExit> parse_args(const CommandDef& top,
                                            const std::vector<std::string>& args,
                                            const EnvLookup& env);

// `path` runs from the top-level command to the command whose help is wanted.
std::string render_help(const std::vector<const CommandDef*>& path, bool long_form);
std::string render_usage(const std::vector<const CommandDef*>& path);

// "error: {message}", the usage line and the pointer to --help, ending with a line feed.
std::string usage_error_text(std::string_view message, std::string_view usage);

}  // namespace tovek::cli
