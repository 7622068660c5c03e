#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/manifest/manifest_graph.h"

namespace fs = std::filesystem;
using namespace tovek_core;
using namespace tovek_core::manifest;

namespace {

class ManifestCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovek_mcache_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "target");
    write(R"({"nodes":{"model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model"}}})");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path manifest() const { return dir_ / "target" / "manifest.json"; }
  fs::path cache_file() const { return dir_ / ".tovek_cache" / "manifest_graph_cache.json"; }
  void write(const std::string& text) { std::ofstream(manifest(), std::ios::binary | std::ios::trunc) << text; }
  graph::LineageGraph build() {
    auto m = load_manifest(manifest());
    EXPECT_TRUE(m.ok());
    return *build_graph_from_parsed_manifest(*m);
  }
  fs::path dir_;
};

TEST_F(ManifestCacheTest, UnchangedManifestIsServedChangedOneMisses) {
  auto fp = manifest_fingerprint(manifest());
  ASSERT_TRUE(fp.has_value());
  ManifestGraphCache cache = ManifestGraphCache::load(dir_, std::nullopt);
  EXPECT_EQ(cache.get(manifest()), nullptr);
  ASSERT_TRUE(cache.insert_if_fingerprint_matches(manifest(), build(), *fp));
  cache.save();
  ASSERT_TRUE(fs::exists(cache_file()));
  ManifestGraphCache again = ManifestGraphCache::load(dir_, std::nullopt);
  const graph::LineageGraph* hit = again.get(manifest());
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ((*hit)[0].unique_id, "model.a");
  auto taken = ManifestGraphCache::load(dir_, std::nullopt).take(manifest());
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ((*taken)[0].unique_id, "model.a");
  // Reached through another spelling of the same path: still a hit.
  EXPECT_NE(again.get(dir_ / "target" / ".." / "target" / "manifest.json"), nullptr);
  // Same size, other content, same modification time: the content hash tells them apart.
  auto stamp = fs::last_write_time(manifest());
  write(R"({"nodes":{"model.p.b":{"unique_id":"model.p.b","name":"b","resource_type":"model"}}})");
  fs::last_write_time(manifest(), stamp);
  EXPECT_EQ(again.get(manifest()), nullptr);
}

TEST_F(ManifestCacheTest, ManifestChangedWhileReadIsNotCached) {
  auto before = manifest_fingerprint(manifest());
  ASSERT_TRUE(before.has_value());
  graph::LineageGraph g = build();
  write(R"({"nodes":{}})");
  ManifestGraphCache cache = ManifestGraphCache::load(dir_, std::nullopt);
  EXPECT_FALSE(cache.insert_if_fingerprint_matches(manifest(), g, *before));
  cache.save();
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(ManifestCacheTest, UnusableFilesAreIgnoredAndDisabledCacheWritesNothing) {
  fs::create_directories(cache_file().parent_path());
  for (const char* bad : {"{broken", "{\"version\":\"0.1.0\",\"entry\":null}", "{\"version\":\"0.2.4-rc.2\",\"entry\":null}",
                          "\xff\xfe"}) {
    std::ofstream(cache_file(), std::ios::binary | std::ios::trunc) << bad;
    EXPECT_EQ(ManifestGraphCache::load(dir_, std::nullopt).get(manifest()), nullptr) << bad;
  }
  fs::remove_all(dir_ / ".tovek_cache");
  ManifestGraphCache off = ManifestGraphCache::disabled();
  auto fp = manifest_fingerprint(manifest());
  EXPECT_TRUE(off.insert_if_fingerprint_matches(manifest(), build(), *fp));
  off.save();
  EXPECT_FALSE(fs::exists(dir_ / ".tovek_cache"));
}

}  // namespace
