/*
 * Checks the on-disk cache of extraction results: when a stored result is reused, when it is
 * thrown away, and what the file looks like byte for byte. Most tests work in a temporary project
 * of three models and go through one helper that loads a cache, looks up each file, extracts the
 * misses, inserts them and saves. The number of files extracted is the main evidence, 3 for a
 * useless cache and 0 for a fully valid one. The last tests check the hash of the variables, the
 * cache keys and the JSON reading and writing without a project.
 */
#include "tovek_core/extract/cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/extract/cache_file.h"
#include "tovek_core/extract/entry.h"
#include "tovek_core/fnv.h"

namespace tovek_core::extract {
namespace {

namespace fs = std::filesystem;
using project::Value;

// A file that cannot be opened gives an empty string. Binary mode keeps the bytes exact for the
// comparisons of whole files.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Moves a file's modification time by whole seconds, as a later save in an editor would.
void shift_mtime(const fs::path& p, int seconds) {
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
}

class ExtractionCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tovek_cache_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Quiet is a global switch, and the tests that capture warnings need it off.
    set_quiet(false);
    for (int i = 0; i < 3; ++i) {
      fs::path p = dir_ / "models" / ("m" + std::to_string(i) + ".sql");
      // Model i refers to "up" plus its number, so a result stored under the wrong file would
      // show.
      write_file(p, "select * from {{ ref('up" + std::to_string(i) + "') }}");
      files_.push_back(p);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path cache_file() const { return dir_ / ".tovek_cache" / "extraction_cache.json"; }

  // Load takes over what an earlier run saved; Fresh ignores it.
  enum class Mode { Load, Fresh };
  // What graph building does with the cache: look every file up, extract the misses, insert
  // them afterwards and save once. Returns the number of files extracted.
  int run(std::string_view prefix = "", const Value::Mapping& vars = {},
          std::optional<fs::path> cache_dir = std::nullopt, Mode mode = Mode::Load) {
    ExtractionCache cache = mode == Mode::Load
                                ? ExtractionCache::load(dir_, prefix, vars, cache_dir)
                                : ExtractionCache::fresh(dir_, prefix, vars, cache_dir);
    int extracted = 0;
    std::vector<std::pair<fs::path, JinjaExtraction>> misses;
    for (const fs::path& f : files_) {
      if (const JinjaExtraction* hit = cache.get(f, dir_)) {
        // Each hit is compared with a new extraction, so every test that uses this helper also
        // checks the stored results. A test where the two differ on purpose must call the cache
        // itself.
        EXPECT_EQ(*hit, extract_all(read_file(f), nullptr)) << f;
        continue;
      }
      ++extracted;
      misses.emplace_back(f, extract_all(read_file(f), nullptr));
    }
    for (const auto& [f, e] : misses) cache.insert(f, dir_, e);
    cache.save();
    return extracted;
  }

  fs::path dir_;
  std::vector<fs::path> files_;
};

TEST_F(ExtractionCacheTest, SecondRunOverUnchangedFilesExtractsNothing) {
  EXPECT_EQ(run(), 3);
  ASSERT_TRUE(fs::exists(cache_file()));
  EXPECT_EQ(read_file(dir_ / ".tovek_cache" / ".gitignore"), "# Automatically created by tovek\n*\n");
  auto first_write = fs::last_write_time(cache_file());
  std::string first_bytes = read_file(cache_file());
  // Moved 100 seconds back so that a rewrite would show in the time even if it came within the
  // clock's resolution and wrote the same bytes.
  shift_mtime(cache_file(), -100);

  EXPECT_EQ(run(), 0);
  // Nothing was inserted, so the file was not rewritten.
  EXPECT_EQ(fs::last_write_time(cache_file()), first_write - std::chrono::seconds(100));
  EXPECT_EQ(read_file(cache_file()), first_bytes);
}

TEST_F(ExtractionCacheTest, StoredFileHasTheFingerprintsAndOneEntryPerModel) {
  Value::Mapping vars;
  // Added out of order on purpose: the hash below is taken over the lines a=1 and b="x", sorted by
  // name.
  vars.emplace("b", Value("x"));
  vars.emplace("a", Value(1));
  run("{% macro m() %}{% endmacro %}", vars);
  auto parsed = parse_extraction_cache_file(read_file(cache_file()));
  ASSERT_TRUE(parsed);
  // The stamp is spelled out here and in the tests below that edit the file's text, so changing it
  // means changing them all, along with the lengths they replace.
  EXPECT_EQ(parsed->version, "0.2.4-rc.2+1");
  EXPECT_EQ(parsed->macro_prefix_hash, fnv1a64("{% macro m() %}{% endmacro %}"));
  EXPECT_EQ(parsed->vars_hash, fnv1a64("a=1\nb=\"x\"\n"));
  ASSERT_EQ(parsed->entries.size(), 3u);
  // Entries are keyed by the path relative to the project folder, so the temporary folder's name
  // does not appear in the key.
  const CacheEntry& e = parsed->entries.at("models/m1.sql");
  EXPECT_EQ(e.file_size, fs::file_size(files_[1]));
  EXPECT_EQ(e.extraction.refs, (std::vector<RefCall>{{std::nullopt, "up1", std::nullopt}}));
  // Compact: no spaces or line breaks outside texts.
  std::string bytes = read_file(cache_file());
  // Line breaks inside texts are written as escapes, so a raw one could only come from formatting.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.rfind("{\"version\":\"0.2.4-rc.2+1\",\"macro_prefix_hash\":", 0), 0u);
}

TEST_F(ExtractionCacheTest, TouchedFileIsExtractedAgainAndItsEntryReplaced) {
  run();
  write_file(files_[0], "select * from {{ ref('other') }}  ");
  // The rewrite may fall in the same second as the first save; five seconds more make the stamp
  // differ regardless.
  shift_mtime(files_[0], 5);
  EXPECT_EQ(run(), 1);
  // Proves that the new entry replaced the old one under the same key with the new stamp.
  EXPECT_EQ(run(), 0);
  auto parsed = parse_extraction_cache_file(read_file(cache_file()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->entries.at("models/m0.sql").extraction.refs.at(0).name, "other");

  // Only the stamp counts: the same content in a new second misses too.
  shift_mtime(files_[2], 7);
  EXPECT_EQ(run(), 1);
}

TEST_F(ExtractionCacheTest, EditWithinTheSameSecondAndSizeCountsAsUnchanged) {
  run();
  auto stamp = fs::last_write_time(files_[0]);
  write_file(files_[0], "select * from {{ ref('upX') }}");  // same length as before
  // With the time put back and the length equal, nothing the cache compares has changed; the
  // content itself is not part of the check.
  fs::last_write_time(files_[0], stamp);
  // Uses the cache directly, since run() would compare the stale hit with a new extraction and
  // fail.
  ExtractionCache cache = ExtractionCache::load(dir_, "", {}, std::nullopt);
  const JinjaExtraction* hit = cache.get(files_[0], dir_);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->refs.at(0).name, "up0");  // the stored result, not the edited text's
}

TEST_F(ExtractionCacheTest, MacroPrefixOrVarsChangeInvalidatesEveryEntry) {
  Value::Mapping vars;
  vars.emplace("x", Value(1));
  EXPECT_EQ(run("p1", vars), 3);
  EXPECT_EQ(run("p1", vars), 0);
  // The file holds one prefix hash and one vars hash for all its entries, so a change in either
  // costs all three files, and the save then replaces the earlier set.
  EXPECT_EQ(run("p2", vars), 3);
  EXPECT_EQ(run("p2", vars), 0);
  vars["x"] = Value(2);
  EXPECT_EQ(run("p2", vars), 3);
  // Dropping the variables is a change too: the hash goes back to 0.
  EXPECT_EQ(run("p2", {}), 3);
  EXPECT_EQ(run("p2", {}), 0);
}

TEST_F(ExtractionCacheTest, UnusableCacheFilesAreIgnoredAndRewrittenWhole) {
  run();
  const std::string good = read_file(cache_file());
  const std::string other_version = [&] {
    std::string s = good;
    // Replaces the 10 characters of the release and leaves the "+1", giving "0.2.3+1".
    s.replace(s.find("0.2.4-rc.2"), 10, "0.2.3");
    return s;
  }();
  // Written by this release before the extraction last changed.
  const std::string earlier_revision = [&] {
    std::string s = good;
    s.replace(s.find("0.2.4-rc.2+1"), 12, "0.2.4-rc.2");
    return s;
  }();
  const std::string no_version = [&] {
    std::string s = good;
    // The removed text is 25 characters long, its trailing comma included, so what is left is
    // still valid JSON and only the field is missing.
    s.replace(s.find("\"version\":\"0.2.4-rc.2+1\","), 25, "");
    return s;
  }();
  // Each of these must count as no cache at all: nothing is salvaged from the intact start of a
  // truncated file, and a single byte after the closing brace spoils the rest.
  const std::string unusable[] = {
      good.substr(0, good.size() / 2),  // truncated
      "",
      "not json",
      "[]",
      "{\"version\":\"0.2.4-rc.2+1\",\"entries\":{}}",  // no macro_prefix_hash
      other_version,
      earlier_revision,
      no_version,
      good + "x",
      std::string("\xff\xfe", 2),
  };
  for (const std::string& bytes : unusable) {
    write_file(cache_file(), bytes);
    EXPECT_EQ(run(), 3) << bytes;
    auto parsed = parse_extraction_cache_file(read_file(cache_file()));
    ASSERT_TRUE(parsed) << bytes;
    EXPECT_EQ(parsed->entries.size(), 3u);
    // The models have not changed, so the rewritten file must match the first byte for byte. This
    // also demands that entries are written in a repeatable order.
    EXPECT_EQ(read_file(cache_file()), good);
  }
}

TEST_F(ExtractionCacheTest, FileWithoutVarsHashReadsAsNoVars) {
  run();
  std::string s = read_file(cache_file());
  // Erases the whole 14-character field with its comma. The missing field reads as 0, which is the
  // hash of no variables, so the entries still apply.
  s.replace(s.find("\"vars_hash\":0,"), 14, "");
  write_file(cache_file(), s);
  EXPECT_EQ(run(), 0);
}

TEST_F(ExtractionCacheTest, RefreshStartsEmptyAndWritesOnlyWhenSomethingWasInserted) {
  run();
  // All three are extracted although the file on disk is current.
  EXPECT_EQ(run("", {}, std::nullopt, Mode::Fresh), 3);
  const std::string before = read_file(cache_file());
  // Without files nothing is inserted, and the save must leave the old entries alone instead of
  // writing an empty cache over them.
  files_.clear();
  EXPECT_EQ(run("", {}, std::nullopt, Mode::Fresh), 0);
  EXPECT_EQ(read_file(cache_file()), before);
}

TEST_F(ExtractionCacheTest, DisabledCacheFindsNothingAndNeverWrites) {
  ExtractionCache cache = ExtractionCache::disabled();
  // The insert is dropped without an error, so callers need no special case for a disabled cache.
  cache.insert(files_[0], dir_, JinjaExtraction{});
  EXPECT_EQ(cache.get(files_[0], dir_), nullptr);
  cache.save();
  EXPECT_FALSE(fs::exists(dir_ / ".tovek_cache"));
}

TEST_F(ExtractionCacheTest, ExplicitCacheDirectoryIsCreatedWithParents) {
  // None of the three levels exists yet. The second run finds the entries only if loading looks in
  // the same folder as saving.
  fs::path cache_dir = dir_ / "a" / "b" / "cache";
  EXPECT_EQ(run("", {}, cache_dir), 3);
  EXPECT_TRUE(fs::exists(cache_dir / "extraction_cache.json"));
  EXPECT_TRUE(fs::exists(cache_dir / ".gitignore"));
  EXPECT_EQ(run("", {}, cache_dir), 0);
}

TEST_F(ExtractionCacheTest, ExistingGitignoreIsLeftAlone) {
  write_file(dir_ / ".tovek_cache" / ".gitignore", "keep me\n");
  run();
  EXPECT_EQ(read_file(dir_ / ".tovek_cache" / ".gitignore"), "keep me\n");
}

TEST_F(ExtractionCacheTest, SaveFailuresOnlyWarn) {
  write_file(dir_ / "plain_file", "x");
  struct Case {
    fs::path cache_dir;
    std::string warning;
  } cases[] = {
      {dir_ / "plain_file" / "cache",
       "Warning: could not create cache directory: " + (dir_ / "plain_file" / "cache").string() +
           "\n"},
      {dir_ / "dir_as_file",
       "Warning: could not write cache file " +
           (dir_ / "dir_as_file" / "extraction_cache.json").string() +
           ": Is a directory (os error 21)\n"},
  };
  // A folder at the cache file's own path lets the cache directory be opened but makes the final
  // rename fail. In the first case a plain file stands where a parent folder is needed, so
  // creating the directory fails already. The "os error 21" text is EISDIR as Linux numbers it.
  fs::create_directories(dir_ / "dir_as_file" / "extraction_cache.json");
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // The count stays 3: a failed save costs the next run its speed, not this run its results.
    EXPECT_EQ(run("", {}, c.cache_dir), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
  }
  // Quiet silences them.
  set_quiet(true);
  testing::internal::CaptureStderr();
  run("", {}, cases[0].cache_dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Put back because the switch outlives this test.
  set_quiet(false);
}

TEST_F(ExtractionCacheTest, ADanglingGitignoreLinkIsReplacedNotFollowed) {
  fs::create_directories(dir_ / ".tovek_cache");
  // Files are written beside their target and renamed over it, so a link standing at the
  // .gitignore's place is replaced by the file instead of being written through.
  fs::path gitignore = dir_ / ".tovek_cache" / ".gitignore";
  // The link's target lies in a folder that does not exist, so writing through the link would fail
  // and print a warning, which the empty capture rules out.
  fs::create_symlink(dir_ / "no_such_dir" / "x", gitignore);
  testing::internal::CaptureStderr();
  run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::is_symlink(gitignore));
  EXPECT_TRUE(fs::is_regular_file(gitignore));
  EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
  EXPECT_TRUE(parse_extraction_cache_file(read_file(cache_file())));
}

TEST_F(ExtractionCacheTest, FileThatVanishedMissesAndIsNotInserted) {
  ExtractionCache cache = ExtractionCache::fresh(dir_, "", {}, std::nullopt);
  // An entry needs the file's time and size, which a missing file cannot give, so nothing is added
  // and the cache stays clean for save().
  cache.insert(dir_ / "models" / "gone.sql", dir_, JinjaExtraction{});
  EXPECT_FALSE(cache.dirty());
  cache.insert(files_[0], dir_, JinjaExtraction{});
  EXPECT_TRUE(cache.dirty());
  fs::remove(files_[0]);
  // The entry was inserted, but its stamp can no longer be confirmed, so the lookup misses.
  EXPECT_EQ(cache.get(files_[0], dir_), nullptr);
}

TEST(VarsHash, NoVarsIsZeroAndNamesAreSorted) {
  EXPECT_EQ(vars_hash({}), 0u);
  Value::Mapping vars;
  vars.emplace("b", Value("x"));
  vars.emplace("a", Value(1));
  EXPECT_EQ(vars_hash(vars), fnv1a64("a=1\nb=\"x\"\n"));
  Value::Mapping nested;
  Value::Mapping inner;
  // Nested mappings are sorted too: z is added first, yet y comes first in the hashed text.
  // Without this, equal variables in another order would throw the cache away.
  inner.emplace("z", Value(true));
  inner.emplace("y", Value(nullptr));
  nested.emplace("n", Value(std::move(inner)));
  EXPECT_EQ(vars_hash(nested), fnv1a64("n={\"y\":null,\"z\":true}\n"));
}

TEST(CacheKey, Table) {
  struct Case {
    const char* file;
    const char* project;
    const char* key;
  } cases[] = {
      {"/p/models/a.sql", "/p", "models/a.sql"},
      {"/p/models/a.sql", "/p/", "models/a.sql"},
      {"/p/./models/a.sql", "/p", "models/a.sql"},
      {"/pp/models/a.sql", "/p", "/pp/models/a.sql"},  // not a component prefix
      {"/q/models/a.sql", "/p", "/q/models/a.sql"},
      {"./models/a.sql", ".", "models/a.sql"},
      {"models/a.sql", "", "models/a.sql"},
      {"proj/m.sql", "proj", "m.sql"},
  };
  // The project is removed by whole path components, so /p is no prefix of /pp. "." components and
  // a trailing slash do not count, and a file outside the project keeps its full path as key.
  for (const Case& c : cases) EXPECT_EQ(cache_key(c.file, c.project), c.key) << c.file;
  // The invalid byte becomes U+FFFD, bytes ef bf bd, because the key must be valid UTF-8 to be
  // stored as JSON.
  EXPECT_EQ(cache_key("/p/m\xff.sql", "/p"), "m\xef\xbf\xbd.sql");
}

TEST(RecordsJson, RoundTripAndStrictReading) {
  // The first ref has every field set and the second leaves its optional ones out, with a line
  // break and quotes in the name to exercise escaping.
  JinjaExtraction e{{{"pkg", "a", "2"}, {std::nullopt, "b\n\"q\"", std::nullopt}},
                    {{"raw", "orders"}},
                    {"table", {"x", "y"}}};
  std::string text = extraction_to_json(e);
  EXPECT_EQ(text,
            "{\"refs\":[{\"package\":\"pkg\",\"name\":\"a\",\"version\":\"2\"},{\"package\":null,"
            "\"name\":\"b\\n\\\"q\\\"\",\"version\":null}],\"sources\":[{\"source_name\":\"raw\","
            "\"table_name\":\"orders\"}],\"config\":{\"materialized\":\"table\",\"tags\":[\"x\","
            "\"y\"]}}");
  EXPECT_EQ(extraction_from_json(text), e);

  // Keys in any order, unknown keys skipped, optional texts missing.
  auto relaxed = extraction_from_json(
      R"({"extra":[1,{"a":2}],"config":{"tags":[]},"sources":[],)"
      R"("refs":[{"name":"a","future":true}]})");
  ASSERT_TRUE(relaxed);
  EXPECT_EQ(*relaxed, (JinjaExtraction{{{std::nullopt, "a", std::nullopt}}, {}, {}}));

  // One bad record makes the whole text unreadable: a null config, a missing name, tags,
  // table_name or refs, a repeated key at either level, or a number where a text belongs.
  const char* unreadable[] = {
      R"({"refs":[],"sources":[],"config":null})",
      R"({"refs":[{"package":null}],"sources":[],"config":{"tags":[]}})",
      R"({"refs":[],"sources":[],"config":{"materialized":null}})",
      R"({"refs":[],"sources":[{"source_name":"s"}],"config":{"tags":[]}})",
      R"({"refs":[],"refs":[],"sources":[],"config":{"tags":[]}})",
      R"({"refs":[{"name":"a","name":"b"}],"sources":[],"config":{"tags":[]}})",
      R"({"refs":[{"name":1}],"sources":[],"config":{"tags":[]}})",
      R"({"refs":[],"sources":[],"config":{"tags":["a",2]}})",
      R"({"sources":[],"config":{"tags":[]}})",
  };
  for (const char* t : unreadable) EXPECT_FALSE(extraction_from_json(t)) << t;
}

TEST(CacheFileJson, HashesUseTheWholeUnsignedRange) {
  ExtractionCacheFile f;
  f.version = "0.2.4-rc.2";
  // The largest 64-bit value, and below it 2^63 + 1: both exceed a signed 64-bit integer and
  // neither fits a double exactly, so reading through either type would change them.
  f.macro_prefix_hash = 0xffffffffffffffffULL;
  f.vars_hash = 0x8000000000000001ULL;
  f.entries["models/a.sql"] = CacheEntry{1700000000, 42, JinjaExtraction{}};
  auto bytes = serialize_extraction_cache_file(f);
  ASSERT_TRUE(bytes.ok());
  EXPECT_NE(bytes->find("18446744073709551615"), std::string::npos);
  EXPECT_EQ(parse_extraction_cache_file(*bytes), f);
}

TEST(CacheFileJson, TextThatCannotBeReadBackIsNotSerialised) {
  ExtractionCacheFile f;
  // Indexing creates the entry with defaults. The name is not valid UTF-8, and serialising reports
  // an error instead of producing a file that the next load would have to discard.
  f.entries["m.sql"].extraction.refs.push_back({std::nullopt, "bad\xff", std::nullopt});
  EXPECT_FALSE(serialize_extraction_cache_file(f).ok());
}

}  // namespace
}  // namespace tovek_core::extract
