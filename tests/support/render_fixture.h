// What the renderer test programs share: a node builder and the golden-file comparison.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tovek_core/graph/types.h"

namespace render_support {

// Builds graph nodes for renderer tests and compares rendered text with a stored golden file, or
// overwrites that file when an environment variable asks for it. Reading and writing both use
// binary mode, so line endings count in the comparison.
inline tovek_core::graph::NodeData node(
    std::string id, std::string label,
    tovek_core::graph::NodeType t = tovek_core::graph::NodeType::Model,
    std::optional<std::string> path = std::nullopt) {
  tovek_core::graph::NodeData n;
  n.unique_id = std::move(id);
  n.label = std::move(label);
  n.node_type = t;
  if (path) n.file_path = std::filesystem::path(*path);
  return n;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares with tests/fixtures/<folder>/<name>; TOVEK_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden_in(const std::string& folder, const std::string& name,
                             const std::string& actual) {
  std::string path = std::string(TOVEK_FIXTURES_DIR) + "/" + folder + "/" + name;
  // Only the variable's presence is tested, so setting it to 0 also rewrites the file, and no
  // comparison takes place.
  if (std::getenv("TOVEK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // read_file gives an empty string for a file it cannot open; this probe reports a missing golden
  // as such.
  std::ifstream probe(path, std::ios::binary);
  ASSERT_TRUE(probe.good()) << "missing golden file " << path;
  EXPECT_EQ(actual, read_file(path)) << "golden " << name;
}

}  // namespace render_support
