// Real manifests: each reads as a value, skips as a value, and survives a round trip through both
// writer styles unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CorpusManifests, ReadSkipAndRoundTrip) {
  const std::filesystem::path dir = std::filesystem::path(TOVEK_CORPUS_DIR) / "manifests";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "corpus not present at " << dir;
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"manifests", "catalog-manifests"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(TOVEK_CORPUS_DIR) / folder, ec))
      if (entry.path().filename() == "manifest.json" || entry.path().filename() == "catalog.json")
        files.push_back(entry.path());
  }
  size_t count = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = read_file(path);
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok()) << v.error().text();
    json::Reader skipper(text);
    ASSERT_TRUE(skipper.skip_value() && skipper.finish()) << skipper.error().text();
    const std::string compact = json::to_string(*v);
    auto again = json::parse(compact);
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_TRUE(*again == *v);
    auto indented = json::parse(json::to_string(*v, json::Style::Indented));
    ASSERT_TRUE(indented.ok());
    EXPECT_TRUE(*indented == *v);
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
