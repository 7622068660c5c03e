// Graphviz's reading of the DOT text the column commands print.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cl_test {

// Whether `dot` renders the text without an error; the text goes through a file of its own.
inline bool dot_accepts(const std::string& dot_text) {
  std::filesystem::path in =
      std::filesystem::temp_directory_path() / ("tovek_cl_dot_" + std::to_string(::getpid()) + ".dot");
  std::ofstream(in) << dot_text;
  int rc = std::system(("dot -Tsvg -o /dev/null " + in.string() + " 2>/dev/null").c_str());
  std::filesystem::remove(in);
  return rc == 0;
}

}  // namespace cl_test
