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

// The folders a relative file path among the inputs is tried against, in this order, each once:
// the current folder; the root of the git repository the project lies in (the nearest folder
// holding `.git`, the project folder or one above it), since `git diff --name-only` writes
// paths relative to it wherever it runs; the project folder.
std::vector<std::filesystem::path> input_base_dirs(const std::filesystem::path& current_dir,
                                                   const std::filesystem::path& project_dir);

// Whether the input, as a path (absolute, or against one of `bases`), names an existing file
// other than a folder.
bool names_existing_file(const std::string& input,
                         const std::vector<std::filesystem::path>& bases);

// True when some input is to be read as a file path: it looks like one (has_path_like_input) or
// it names an existing file, whatever its extension (a README.md among the changed files).
bool has_path_input(const std::vector<std::string>& inputs,
                    const std::vector<std::filesystem::path>& bases);

}  // namespace tovek_core::input
