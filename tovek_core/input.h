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

#include <string>
#include <string_view>
#include <vector>

namespace tovek_core::input {

// The non-empty, trimmed lines of standard input when it is a pipe or a regular file (never a
// terminal or a device); reading stops silently at the first line that is not valid UTF-8.
std::vector<std::string> read_stdin_lines();
// The same rules over an already-open descriptor, for tests.
std::vector<std::string> read_lines_from_fd(int fd);

// The text without Unicode white space (the White_Space property) at either end.
std::string trim_unicode_whitespace(std::string_view text);

// True when an input contains a path separator or ends with ".sql", ".yml" or ".yaml".
bool has_path_like_input(const std::vector<std::string>& inputs);

}  // namespace tovek_core::input
