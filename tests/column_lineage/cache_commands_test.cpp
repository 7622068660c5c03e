// The column lineage cache as the commands use it: written with the output, hit on the next run,
// skipped with --no-cache, rebuilt with --refresh-cache, and a corrupt file is a miss.
#include <gtest/gtest.h>

#include <fstream>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

namespace fs = std::filesystem;
using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ColumnCacheCommands, HitMissNoCacheRefreshAndCorruptFile) {
  Source orders{"raw", "orders", {"id", "amount"}, std::nullopt, std::string("raw")};
  TempProject p("cache", cl_test::manifest_json(
                             {Model{"stg", "select id, amount from raw.orders", {orders.id()}, {}},
                              Model{"top", "select id, amount * 2 as doubled from stg", {"model.shop.stg"}, {}}},
                             {orders}));
  fs::path file = p.dir() / ".tovek_cache" / "column_lineage_cache.json";
  std::vector<std::string> args{"column", "upstream", "top", "-p", p.str()};

  RunResult none = run_tovek({"column", "upstream", "top", "-p", p.str(), "--no-cache"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_FALSE(fs::exists(p.dir() / ".tovek_cache"));

  RunResult first = run_tovek(args);
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, none.out);
  ASSERT_TRUE(fs::exists(file));
  std::string saved = read(file);
  EXPECT_NE(saved.find("\"top\""), std::string::npos);
  EXPECT_NE(saved.find("\"stg\""), std::string::npos);

  // A hit writes nothing: the files keep their times.
  fs::path answers = p.dir() / ".tovek_cache" / "column_lineage_answers.bin";
  ASSERT_TRUE(fs::exists(answers));
  auto stamp = fs::last_write_time(file);
  auto answers_stamp = fs::last_write_time(answers);
  RunResult hit = run_tovek(args);
  EXPECT_EQ(hit.out, first.out);
  EXPECT_EQ(fs::last_write_time(file), stamp);
  EXPECT_EQ(fs::last_write_time(answers), answers_stamp);

  // The answers of the whole run are kept beside the cache: a run asking for them again takes
  // them from there, and needs no entry of the cache (none is worked out and written).
  std::string kept = read(answers);
  fs::remove(file);
  RunResult from_answers = run_tovek(args);
  EXPECT_EQ(from_answers.out, first.out);
  EXPECT_FALSE(fs::exists(file));
  // A damaged answers file is ignored, and written anew.
  for (const std::string& unusable : {kept.substr(0, kept.size() / 2), std::string("\x01garbage")}) {
    std::ofstream(answers, std::ios::trunc) << unusable;
    RunResult r = run_tovek(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(read(answers), kept);
  }
  fs::remove(answers);
  std::ofstream(file, std::ios::trunc) << saved;

  // A cached result is what is printed, so a planted entry shows that the cache was read.
  std::string planted = saved;
  std::size_t at = planted.find("\"doubled\"");
  ASSERT_NE(at, std::string::npos);
  planted.replace(at, 9, "\"planted\"");
  std::ofstream(file, std::ios::trunc) << planted;
  EXPECT_NE(run_tovek(args).out.find("planted"), std::string::npos);
  fs::remove(answers);
  RunResult refreshed = run_tovek({"column", "upstream", "top", "-p", p.str(), "--refresh-cache"});
  EXPECT_EQ(refreshed.out, first.out);
  EXPECT_EQ(read(file).find("planted"), std::string::npos);

  for (const std::string& corrupt : {saved.substr(0, saved.size() / 2), std::string("\x01garbage"), std::string()}) {
    fs::remove(answers);
    std::ofstream(file, std::ios::trunc) << corrupt;
    RunResult r = run_tovek(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(read(file).size(), saved.size());
  }

  // The answers kept are for the manifest file's bytes: after the file changes, what is kept
  // answers nothing.
  p.write_manifest(cl_test::manifest_json(
      {Model{"stg", "select id, amount from raw.orders", {orders.id()}, {}},
       Model{"top", "select id, amount * 2 as doubled, amount from stg", {"model.shop.stg"}, {}}},
      {orders}));
  RunResult kept_first = run_tovek(args);
  ASSERT_TRUE(fs::exists(answers));
  fs::remove(file);
  RunResult changed = run_tovek(args);
  EXPECT_EQ(changed.out, kept_first.out);
  EXPECT_EQ(changed.out, run_tovek({"column", "upstream", "top", "-p", p.str(), "--no-cache"}).out);
  EXPECT_NE(changed.out, first.out);

  // Another cache directory by option and by environment variable.
  fs::path other = p.dir() / "elsewhere";
  RunResult by_env = run_tovek(cli_test::RunOptions{args, {{"TOVEK_CACHE_DIR", other.string()}}, std::nullopt, std::nullopt});
  EXPECT_EQ(by_env.code, 0) << by_env.err;
  EXPECT_TRUE(fs::exists(other / "column_lineage_cache.json"));
  EXPECT_TRUE(fs::exists(other / ".gitignore"));
}

}  // namespace
