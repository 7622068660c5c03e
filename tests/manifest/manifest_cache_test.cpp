/*
 * Exercises the on-disk cache of a manifest's lineage graph against real files in a temporary
 * directory. The normal path takes a fingerprint of the manifest, parses it into a graph, inserts
 * the graph only if the file still matches that fingerprint, and saves; a later load then serves
 * it through get or take. That order matters, because a fingerprint taken after parsing could
 * describe content the graph was not built from. The remaining tests cover unusable cache files, a
 * disabled cache, and two checks that avoid a full load: comparing the manifest with bytes already
 * read, and looking at the head of the cache file.
 */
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
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the path, so the directory is cleared and rebuilt before each.
    dir_ = fs::temp_directory_path() / ("tovek_mcache_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "target");
    write(R"({"nodes":{"model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model"}}})");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path manifest() const { return dir_ / "target" / "manifest.json"; }
  fs::path cache_file() const { return dir_ / ".tovek_cache" / "manifest_graph_cache.json"; }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // next read sees the full text.
  void write(const std::string& text) { std::ofstream(manifest(), std::ios::binary | std::ios::trunc) << text; }
  // The graph reflects whatever the manifest holds at the moment of the call, so its order
  // relative to write() matters.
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
  // The graph's id leaves out the package part: model.p.a in the manifest becomes model.a.
  EXPECT_EQ((*hit)[0].unique_id, "model.a");
  // The cache is a temporary that is gone after this statement, so take must hand over the graph
  // itself; a pointer from get would dangle.
  auto taken = ManifestGraphCache::load(dir_, std::nullopt).take(manifest());
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ((*taken)[0].unique_id, "model.a");
  // Reached through another spelling of the same path: still a hit.
  EXPECT_NE(again.get(dir_ / "target" / ".." / "target" / "manifest.json"), nullptr);
  // The same file as this release wrote it before its graphs last changed: not reused.
  {
    std::ifstream in(cache_file(), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // 14 is the length of the searched text with both quotes: 12 characters of version plus 2.
    text.replace(text.find("\"0.2.4-rc.2+2\""), 14, "\"0.2.4-rc.2\"");
    std::ofstream(cache_file(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(ManifestGraphCache::load(dir_, std::nullopt).get(manifest()), nullptr);
  }
  // Same size, other content, same modification time: the content hash tells them apart.
  auto stamp = fs::last_write_time(manifest());
  write(R"({"nodes":{"model.p.b":{"unique_id":"model.p.b","name":"b","resource_type":"model"}}})");
  fs::last_write_time(manifest(), stamp);
  EXPECT_EQ(again.get(manifest()), nullptr);
}

TEST_F(ManifestCacheTest, ManifestChangedWhileReadIsNotCached) {
  auto before = manifest_fingerprint(manifest());
  ASSERT_TRUE(before.has_value());
  // The graph has to be built before the rewrite, so that it belongs to the old content. The
  // insert then finds a file that no longer matches the fingerprint and refuses it.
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
  // The directory is removed so that its absence at the end shows the disabled cache created
  // nothing.
  fs::remove_all(dir_ / ".tovek_cache");
  ManifestGraphCache off = ManifestGraphCache::disabled();
  auto fp = manifest_fingerprint(manifest());
  // A disabled cache still reports success, so a true result does not promise that save will write
  // a file.
  EXPECT_TRUE(off.insert_if_fingerprint_matches(manifest(), build(), *fp));
  off.save();
  EXPECT_FALSE(fs::exists(dir_ / ".tovek_cache"));
}

}  // namespace

namespace {

// The check after a miss's read: the file must still hold the very bytes that were parsed, with
// the modification time and size taken before they were read.
TEST_F(ManifestCacheTest, UnchangedMeansSameStampAndSameBytes) {
  // Must stay identical to the text written in SetUp, since the check compares it with the file
  // byte for byte.
  const std::string bytes = R"({"nodes":{"model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model"}}})";
  auto meta = file_meta(manifest());
  ASSERT_TRUE(meta.has_value());
  // The last field is left at 0 and the check below still succeeds, so it rests on the time, the
  // size and the bytes alone.
  const ManifestFingerprint stamp{meta->mtime_secs, meta->mtime_nanos, meta->size, 0};
  EXPECT_TRUE(manifest_unchanged(manifest(), bytes, stamp));
  ManifestFingerprint other_time = stamp;
  // The modulo keeps the value a valid nanosecond count: 999999999 becomes 0.
  other_time.mtime_nanos = (stamp.mtime_nanos + 1) % 1000000000;
  EXPECT_FALSE(manifest_unchanged(manifest(), bytes, other_time));
  std::string one_byte_off = bytes;
  // This blanks the first of the three closing braces. The length stays the same, so only
  // comparing the bytes can notice it.
  one_byte_off[one_byte_off.size() - 3] = ' ';
  EXPECT_FALSE(manifest_unchanged(manifest(), one_byte_off, stamp));
  EXPECT_FALSE(manifest_unchanged(manifest(), bytes.substr(1), stamp));
  EXPECT_FALSE(manifest_unchanged(manifest(), bytes + " ", stamp));
  EXPECT_FALSE(manifest_unchanged(dir_ / "missing.json", bytes, stamp));
}

// A stale miss reads only the head of the cache file: it must rule a hit out only where a full
// load would miss too, and leave every other case to the full load.
TEST_F(ManifestCacheTest, HeadOfTheCacheFileRulesOutOnlyCertainMisses) {
  EXPECT_FALSE(ManifestGraphCache::file_may_hit(dir_, std::nullopt, manifest())) << "no file";
  auto fp = manifest_fingerprint(manifest());
  ASSERT_TRUE(fp.has_value());
  ManifestGraphCache cache = ManifestGraphCache::load(dir_, std::nullopt);
  ASSERT_TRUE(cache.insert_if_fingerprint_matches(manifest(), build(), *fp));
  cache.save();
  const std::string written = [&] {
    std::ifstream in(cache_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_TRUE(ManifestGraphCache::file_may_hit(dir_, std::nullopt, manifest()));
  EXPECT_TRUE(ManifestGraphCache::file_may_hit(dir_, std::nullopt, dir_ / "target" / ".." / "target" / "manifest.json"));
  struct Case {
    std::string text;
    bool may_hit;
  };
  // Changes the first occurrence only and leaves the rest of the saved file as it was. The
  // searched text must be present, as replace throws when given the position of a failed find.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = written;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Adding a digit after the colon changes the number but keeps the JSON valid: the 84-byte
  // manifest's size becomes 984. The cases that expect true are not hits; they only mean the head
  // could not settle the question.
  const Case cases[] = {
      {with("\"version\":\"0.2.4-rc.2+2\"", "\"version\":\"0.1.0\""), false},
      // This release before the graph last changed: its graphs are not reused.
      {with("\"version\":\"0.2.4-rc.2+2\"", "\"version\":\"0.2.4-rc.2\""), false},
      {R"({"version":"0.2.4-rc.2","entry":null})", false},
      {with("\"mtime_secs\":", "\"mtime_secs\":1"), false},
      {with("\"file_size\":", "\"file_size\":9"), false},
      {with("\"manifest_identity\":\"", "\"manifest_identity\":\"/elsewhere"), false},
      // Not the form this system writes, or broken: the full load decides.
      {with("\"mtime_nanos\":", "\"extra\":1,\"mtime_nanos\":"), true},
      {"{broken", true},
      {written.substr(0, 40), true},
  };
  for (const Case& c : cases) {
    std::ofstream(cache_file(), std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(ManifestGraphCache::file_may_hit(dir_, std::nullopt, manifest()), c.may_hit) << c.text.substr(0, 120);
  }
}

}  // namespace
