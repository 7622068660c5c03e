// Inputs that come from outside the command line's own arguments: paths that may not exist yet,
// and names or file paths piped in on standard input.
#pragma once

#include <filesystem>

namespace tovek_core::input {

// The canonical absolute form of a path even when its last parts do not exist yet: the longest
// existing prefix is canonicalised and the missing names are appended as written (".." among
// them dropped). Never fails; a path without any existing prefix comes back unchanged.
std::filesystem::path canonicalize_lenient(const std::filesystem::path& path);

}  // namespace tovek_core::input
