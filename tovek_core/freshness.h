// Whether manifest.json is behind the project: files newer than it and files it names that are
// gone. Computed by the front end, printed by the summary renderers and the MCP server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek_core {

struct ManifestFreshness {
  bool found = false;
  bool is_stale = false;
  std::uint64_t stale_file_count = 0;
  std::vector<std::string> stale_files;  // relative to the project, "/" separators, sorted
  std::uint64_t deleted_file_count = 0;
  std::vector<std::string> deleted_files;  // as the manifest writes them, "/" separators, sorted
};

}  // namespace tovek_core
