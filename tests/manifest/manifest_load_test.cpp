#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/manifest/manifest_graph.h"
#include "tovek_core/manifest/manifest_load.h"

namespace fs = std::filesystem;
using namespace tovek_core;
using namespace tovek_core::manifest;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Written, then dated well before the mapping's settling time, as a manifest dbt wrote a while ago.
void put_settled(const fs::path& p, const std::string& text) {
  put(p, text);
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(30));
}

class ManifestLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovek_mload_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "target");
    put(manifest(), kManifest);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path manifest() const { return dir_ / "target" / "manifest.json"; }
  fs::path cache_file() const { return dir_ / ".tovek_cache" / "manifest_graph_cache.json"; }
  Result<graph::LineageGraph> load(CacheUse use) { return load_manifest_graph(manifest(), dir_, std::nullopt, use); }
  // The label of the one model as the load saw it.
  std::string label(CacheUse use) {
    auto g = load(use);
    EXPECT_TRUE(g.ok());
    return g.ok() && g->node_count() > 0 ? (*g)[0].label : "";
  }
  // Marks the stored graph, so a load that returns the mark was served from the cache file.
  void mark_cached_graph() {
    std::string text = slurp(cache_file());
    const auto at = text.find("\"label\":\"orders\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "\"label\":\"CACHED\"");
    put(cache_file(), text);
  }
  static constexpr const char* kManifest =
      R"({"nodes":{"model.shop.orders":{"unique_id":"model.shop.orders","name":"orders","resource_type":"model",)"
      R"("compiled_code":"select 1"}}})";
  fs::path dir_;
};

TEST_F(ManifestLoadTest, UnchangedManifestIsServedFromTheCacheAndChangedOneIsRebuilt) {
  EXPECT_EQ(label(CacheUse::Use), "orders");
  ASSERT_TRUE(fs::exists(cache_file()));
  mark_cached_graph();
  EXPECT_EQ(label(CacheUse::Use), "CACHED");
  // A refresh ignores the file and writes it again from the manifest.
  EXPECT_EQ(label(CacheUse::Refresh), "orders");
  EXPECT_EQ(label(CacheUse::Use), "orders");
  mark_cached_graph();
  // Touched: a new modification time is a miss, and the entry is replaced.
  fs::last_write_time(manifest(), fs::last_write_time(manifest()) + std::chrono::seconds(5));
  EXPECT_EQ(label(CacheUse::Use), "orders");
  EXPECT_EQ(label(CacheUse::Use), "orders");
  // Same size and modification time, other bytes: the content hash decides.
  mark_cached_graph();
  const auto stamp = fs::last_write_time(manifest());
  std::string other = kManifest;
  other.replace(other.find("select 1"), 8, "select 2");
  put(manifest(), other);
  fs::last_write_time(manifest(), stamp);
  EXPECT_EQ(label(CacheUse::Use), "orders");
}

TEST_F(ManifestLoadTest, CachingOffReadsAndWritesNoFile) {
  EXPECT_EQ(label(CacheUse::Off), "orders");
  EXPECT_FALSE(fs::exists(dir_ / ".tovek_cache"));
  EXPECT_EQ(label(CacheUse::Use), "orders");
  mark_cached_graph();
  const std::string before = slurp(cache_file());
  EXPECT_EQ(label(CacheUse::Off), "orders");
  EXPECT_EQ(slurp(cache_file()), before);
}

TEST_F(ManifestLoadTest, BrokenOrMissingManifestFailsAndLeavesTheCacheAlone) {
  EXPECT_EQ(label(CacheUse::Use), "orders");
  const std::string before = slurp(cache_file());
  put(manifest(), R"({"nodes":{"model.shop.orders":{"unique_id":"model.shop.orders","name":"orders"}}})");
  auto broken = load(CacheUse::Use);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("missing field `resource_type`"), std::string::npos)
      << broken.error().message;
  fs::remove(manifest());
  EXPECT_FALSE(load(CacheUse::Use).ok());
  EXPECT_EQ(slurp(cache_file()), before);
}

// Building the graph keeps only the fields it reads, but a manifest with a bad value in one it
// drops must fail the same way as when everything is kept, and the graph must be the same.
TEST(ManifestReadOptions, DroppedFieldsAreStillChecked) {
  const fs::path path = "manifest.json";
  const std::string head = R"({"nodes":{"model.p.a":{"name":"a","resource_type":"model",)";
  const std::string ok = head +
      R"("unique_id":"model.p.a","compiled_code":"select\n1","database":"db","schema":null,)"
      R"("columns":{"id":{"name":"id"},"amount":{"name":"amount"}}}}})";
  auto kept = load_manifest_from_bytes(ok, path);
  auto dropped = load_manifest_from_bytes(ok, path, ManifestReadOptions{.graph_fields_only = true});
  ASSERT_TRUE(kept.ok() && dropped.ok());
  EXPECT_EQ(kept->nodes.find("model.p.a")->compiled_code, "select\n1");
  EXPECT_FALSE(dropped->nodes.find("model.p.a")->compiled_code.has_value());
  auto g1 = build_graph_from_parsed_manifest(*kept);
  auto g2 = build_graph_from_parsed_manifest(*dropped);
  ASSERT_TRUE(g1.ok() && g2.ok());
  EXPECT_EQ((*g1)[0], (*g2)[0]);
  const std::string bad_values[] = {
      R"("unique_id":5)",
      R"("unique_id":"model.p.a","compiled_code":5)",
      "\"unique_id\":\"model.p.a\",\"compiled_code\":\"\xff\"",
      R"("unique_id":"model.p.a","database":[])",
      R"("unique_id":"model.p.a","schema":{})",
      R"("unique_id":"model.p.a","columns":{"id":{"name":1}})",
      R"("unique_id":"model.p.a","columns":{"id":{}})",
      "\"unique_id\":\"model.p.a\",\"columns\":{\"id\":{\"name\":\"\xc3\"}}",
  };
  for (const std::string& bad : bad_values) {
    const std::string doc = head + bad + "}}}";
    auto a = load_manifest_from_bytes(doc, path);
    auto b = load_manifest_from_bytes(doc, path, ManifestReadOptions{.graph_fields_only = true});
    ASSERT_FALSE(a.ok()) << bad;
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_EQ(a.error().message, b.error().message);
  }
}

// Column maps switch from an ordered search to a hash index past a few entries; file order and
// the last-value-wins rule must hold on both sides of the switch.
TEST(ManifestIdMap, FileOrderAndLastValueWinsAcrossSizes) {
  // Entries and room made ahead, which indexes the map before its first entry.
  const std::pair<int, int> kSizes[] = {{1, 0}, {16, 0}, {17, 0}, {40, 0}, {1, 40}, {40, 40}, {200, 20}};
  for (auto [n, room] : kSizes) {
    IdMap<int> m;
    m.reserve(static_cast<std::size_t>(room));
    for (int i = 0; i < n; ++i) m.put("k" + std::to_string(i), i);
    m.put("k0", 100);
    m.put("k" + std::to_string(n - 1), 200);
    ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
    int i = 0;
    for (const auto& [key, value] : m) EXPECT_EQ(key, "k" + std::to_string(i++)) << n;
    EXPECT_EQ(*m.find("k0"), n == 1 ? 200 : 100) << n;
    EXPECT_EQ(*m.find("k" + std::to_string(n - 1)), 200) << n;
    EXPECT_EQ(m.find("missing"), nullptr);
  }
}

// A node's columns as read from a manifest: file order, and a repeated name's later record in the
// earlier place, on both sides of the map's switch to an index; each node has its own, though
// they are gathered in one place as they are read.
TEST(ManifestColumns, FileOrderAndLaterRecordWinsForEveryNode) {
  auto columns = [](int n, const std::string& tag) {
    std::string out = "{";
    for (int i = 0; i < n; ++i) out += "\"c" + std::to_string(i) + "\":{\"name\":\"" + tag + "\"},";
    return out + "\"c0\":{\"name\":\"again\"}}";
  };
  for (const int n : {1, 3, 16, 17, 40}) {
    const std::string doc =
        R"({"nodes":{"model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model",)"
        R"("columns":)" + columns(n, "a") +
        R"(},"model.p.b":{"unique_id":"model.p.b","name":"b","resource_type":"model",)"
        R"("columns":)" + columns(n + 2, "b") + "}}}";
    auto m = load_manifest_from_bytes(doc, "manifest.json");
    ASSERT_TRUE(m.ok()) << n;
    const std::tuple<const char*, int, const char*> nodes[] = {{"model.p.a", n, "a"},
                                                               {"model.p.b", n + 2, "b"}};
    for (const auto& [id, count, tag] : nodes) {
      const ColumnMap& cols = m->nodes.find(id)->columns;
      ASSERT_EQ(cols.size(), static_cast<std::size_t>(count)) << id << " " << n;
      int i = 0;
      for (const auto& [name, col] : cols) {
        EXPECT_EQ(name, "c" + std::to_string(i)) << id << " " << n;
        EXPECT_EQ(col.name, i == 0 ? "again" : tag) << id << " " << n;
        ++i;
      }
      EXPECT_EQ(cols.find("c" + std::to_string(count - 1))->name, count == 1 ? "again" : tag)
          << id << " " << n;
      EXPECT_EQ(cols.find("c" + std::to_string(count)), nullptr) << id << " " << n;
    }
  }
}

TEST(FileBytes, ReadsWholeFilesOfEverySize) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_fbytes_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{65536}, std::size_t{3} << 20}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 253);
    put(dir / "f", bytes);
    auto f = FileBytes::read(dir / "f");
    ASSERT_TRUE(f.ok()) << size;
    EXPECT_EQ(f->bytes(), bytes) << size;
  }
  // A file whose size is not known ahead (a pipe) is read to its end, however long.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string piped(std::size_t{1} << 20, 'p');
  std::thread writer([&] { put(fifo, piped); });
  auto from_pipe = FileBytes::read(fifo);
  writer.join();
  ASSERT_TRUE(from_pipe.ok());
  EXPECT_EQ(from_pipe->bytes().size(), piped.size());
  auto missing = FileBytes::read(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(MappedFile, MapsLargeFilesWholeAndTellsWhenTheyChanged) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_mapped_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "f";
  auto content = [](std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + i * 7 % 251);
    return bytes;
  };
  // Smaller files are read, as are directories and missing files.
  put(file, content(MappedFile::kMinSize - 1));
  EXPECT_FALSE(MappedFile::map(file));
  EXPECT_FALSE(MappedFile::map(dir));
  EXPECT_FALSE(MappedFile::map(dir / "missing"));
  // A file written a moment ago is read too: a rewrite within the same tick of the file
  // system's clock would leave its times as they were.
  put(file, content(MappedFile::kMinSize));
  EXPECT_FALSE(MappedFile::map(file));
  // A file that ends at a page's end has its NUL all the same.
  for (std::size_t size : {MappedFile::kMinSize, MappedFile::kMinSize + 5}) {
    const std::string bytes = content(size);
    put_settled(file, bytes);
    auto m = MappedFile::map(file);
    ASSERT_TRUE(m) << size;
    EXPECT_EQ(m->bytes(), bytes) << size;
    EXPECT_EQ(m->bytes().data()[size], '\0') << size;
    EXPECT_TRUE(m->unchanged()) << size;
  }
  // Cut short while mapped: the pages it no longer reaches read as zeros instead of ending the
  // process, and the bytes are known not to be the file's; so too for pages never read before.
  for (MappedFile::Pages pages : {MappedFile::Pages::AtOnce, MappedFile::Pages::AsRead}) {
    const std::string bytes = content(3 * MappedFile::kMinSize);
    put_settled(file, bytes);
    auto m = MappedFile::map(file, pages);
    ASSERT_TRUE(m);
    ASSERT_EQ(::truncate(file.c_str(), 4096), 0);
    const std::string_view seen = m->bytes();
    EXPECT_EQ(seen.substr(0, 4096), std::string_view(bytes).substr(0, 4096));
    EXPECT_EQ(seen.find_first_not_of('\0', 2 * MappedFile::kMinSize), std::string_view::npos);
    EXPECT_FALSE(m->unchanged());
  }
  // Grown while mapped.
  {
    put_settled(file, content(MappedFile::kMinSize));
    auto m = MappedFile::map(file);
    ASSERT_TRUE(m);
    std::ofstream(file, std::ios::binary | std::ios::app) << "more";
    EXPECT_FALSE(m->unchanged());
  }
  fs::remove_all(dir);
}

// The end of a one-shot process gives back the pages of the files mapped then, on the pool; a
// file mapped at the time still reads as itself afterwards, whatever the mapping's bounds (a
// page-table boundary inside it, an end mid-page), and still counts as unchanged.
TEST(MappedFile, PagesGivenBackBeforeTheExitReadAsTheFileAgain) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_dropped_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> contents;
  std::vector<std::optional<MappedFile>> maps;
  for (std::size_t size : {MappedFile::kMinSize + 5, 5 * MappedFile::kMinSize + 4093}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i * 13 + size) % 251);
    const fs::path file = dir / std::to_string(size);
    put_settled(file, bytes);
    maps.push_back(MappedFile::map(file, MappedFile::Pages::AsRead));
    ASSERT_TRUE(maps.back());
    ASSERT_EQ(maps.back()->bytes(), bytes);
    contents.push_back(std::move(bytes));
  }
  // Heap memory made after the mappings, so that it may lie beside them.
  const std::string beside(3 * MappedFile::kMinSize, 'x');
  tbb::task_arena(4).execute([] { tovek_core::manifest::drop_mapped_pages_before_exit(); });
  for (std::size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i]->bytes(), contents[i]) << i;
    EXPECT_EQ(maps[i]->bytes().data()[contents[i].size()], '\0') << i;
    EXPECT_TRUE(maps[i]->unchanged()) << i;
  }
  EXPECT_EQ(beside.find_first_not_of('x'), std::string::npos);
  maps.clear();
  fs::remove_all(dir);
}

// A manifest large enough to be mapped, with one model of the given name.
std::string large_manifest(const std::string& model) {
  return "{\"nodes\":{\"model.p." + model + "\":{\"unique_id\":\"model.p." + model +
         "\",\"name\":\"" + model + "\",\"resource_type\":\"model\",\"description\":\"" +
         std::string(MappedFile::kMinSize, 'd') + "\"}}}";
}

TEST(LoadManifest, MappedFileRewrittenWhileParsedIsReadAgain) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_remap_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "manifest.json";
  // Rewritten as dbt does it, cut to nothing and written anew, while its mapped bytes are
  // parsed: what comes back is the new manifest, and its bytes went to `also` too.
  for (const std::string& rewritten : {large_manifest("fresh"), std::string("{\"nodes\":{}}")}) {
    put_settled(file, large_manifest("stale"));
    std::vector<std::size_t> seen;
    auto m = load_manifest(file, {}, [&](std::string_view bytes) {
      if (seen.empty()) put(file, rewritten);
      seen.push_back(bytes.size());
    });
    ASSERT_TRUE(m.ok()) << m.error().message;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), rewritten.size());
    EXPECT_EQ(m->nodes.size(), rewritten.size() > 100 ? 1u : 0u);
    if (m->nodes.size() == 1) {
      EXPECT_EQ(m->nodes.begin()->second.name, "fresh");
    }
  }
  // Unchanged, it is parsed once, from the mapping, with the errors a read gives.
  put_settled(file, large_manifest("same"));
  int calls = 0;
  auto same = load_manifest(file, {}, [&](std::string_view) { ++calls; });
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(same->nodes.begin()->second.name, "same");
  std::string broken = large_manifest("broken");
  broken.pop_back();
  put_settled(file, broken);
  auto failed = load_manifest(file);
  ASSERT_FALSE(failed.ok());
  auto from_bytes = load_manifest_from_bytes(broken, file);
  ASSERT_FALSE(from_bytes.ok());
  EXPECT_EQ(failed.error().message, from_bytes.error().message);
  fs::remove_all(dir);
}

}  // namespace
