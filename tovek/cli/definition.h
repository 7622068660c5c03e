// The definition of tovek's command line: the program, its global option and the subcommand
// tree with every option row and help text.
#pragma once

#include "tovek/cli/arg_def.h"

namespace tovek::cli {

// Built once; lives for the whole process.
const CommandDef& tovek_command();

// The help of `--dialect` on the column commands names the dialects itself, in this text.
extern const std::string_view kColumnDialectHelp;

}  // namespace tovek::cli
