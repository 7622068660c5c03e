// A run killed (SIGKILL) while it writes the extraction cache or the manifest graph cache must
// never make a later run answer differently: whatever the kill leaves in the cache folder, the
// next run's output equals the output of a run without cache, and so does the run after it.
// Cache files are replaced whole, so a kill leaves the old file or none, never a part; a cut or
// corrupt file put there by other means is a miss that the next run rewrites whole; and a write
// that fails leaves the old file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "tests/cli/run_tovek.h"
#include "tovek_core/extract/cache_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModels = 3000;
constexpr int kRounds = 40;  // per cache; half of them kill when the cache file is seen written

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A project of a long chain of models over one source, with its manifest: by default big enough
// that both cache files take a while to write.
fs::path make_project(const fs::path& dir, int models = kModels) {
  write_file(dir / "dbt_project.yml", "name: chain\nmodel-paths: [\"models\"]\n");
  write_file(dir / "models/sources.yml",
             "sources:\n  - name: raw\n    tables:\n      - name: events\n      - name: users\n");
  std::string nodes;
  for (int i = 0; i < models; ++i) {
    std::string name = "model_" + std::to_string(i);
    std::string sql = i == 0 ? "select * from {{ source('raw', 'events') }}"
                             : "{{ config(materialized='table', tags=['t" + std::to_string(i % 7) +
                                   "']) }}\nselect a.*, b.id from {{ ref('model_" + std::to_string(i - 1) +
                                   "') }} a join {{ source('raw', 'users') }} b on a.id = b.id";
    write_file(dir / "models" / ("m" + std::to_string(i / 100)) / (name + ".sql"), sql);
    std::string deps = i == 0 ? "\"source.chain.raw.events\""
                              : "\"model.chain.model_" + std::to_string(i - 1) + "\",\"source.chain.raw.users\"";
    if (i) nodes += ",";
    nodes += "\"model.chain." + name + "\":{\"unique_id\":\"model.chain." + name + "\",\"name\":\"" + name +
             "\",\"resource_type\":\"model\",\"path\":\"" + name + ".sql\",\"original_file_path\":\"models/" +
             name + ".sql\",\"depends_on\":{\"nodes\":[" + deps +
             "]},\"config\":{\"materialized\":\"table\",\"tags\":[]},\"columns\":{\"id\":{\"name\":\"id\"}},"
             "\"compiled_code\":\"select 1 as id\",\"database\":\"db\",\"schema\":\"s\"}";
  }
  std::string sources;
  for (const char* t : {"events", "users"})
    sources += std::string(sources.empty() ? "" : ",") + "\"source.chain.raw." + t +
               "\":{\"unique_id\":\"source.chain.raw." + t + "\",\"name\":\"" + t +
               "\",\"source_name\":\"raw\",\"resource_type\":\"source\",\"columns\":{}}";
  write_file(dir / "target/manifest.json",
             "{\"metadata\":{\"project_name\":\"chain\"},\"nodes\":{" + nodes + "},\"sources\":{" + sources +
                 "},\"exposures\":{}}");
  return dir;
}

pid_t spawn_quiet(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<std::string> all{TOVEK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    char path_env[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path_env, nullptr};
    execve(TOVEK_BINARY, argv.data(), envp);
    _exit(127);
  }
  return pid;
}

// Modification time and size, or none when the file is absent.
std::optional<std::pair<timespec, off_t>> stamp(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_mtim, st.st_size);
}

bool same_stamp(const std::optional<std::pair<timespec, off_t>>& a, const std::optional<std::pair<timespec, off_t>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->first.tv_sec == b->first.tv_sec && a->first.tv_nsec == b->first.tv_nsec && a->second == b->second;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files of the cache folder other than the cache files and .gitignore: the temporary files of
// writes that did not finish.
std::vector<std::string> leftovers(const fs::path& cache) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cache, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "extraction_cache.json" && name != "manifest_graph_cache.json" && name != ".gitignore") {
      out.push_back(name);
    }
  }
  return out;
}

struct Mode {
  const char* name;
  std::vector<std::string> args;  // the command, without the cache flags
  std::string_view cache_file;
};

std::vector<Mode> modes_for(const fs::path& project) {
  return {
      {"extraction cache", {"graph", "-p", project.string(), "-o", "json"}, "extraction_cache.json"},
      {"manifest graph cache", {"graph", "-p", project.string(), "--source", "manifest", "-o", "json"},
       "manifest_graph_cache.json"},
  };
}

std::vector<std::string> with(const Mode& mode, std::vector<std::string> extra) {
  std::vector<std::string> args = mode.args;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

class CacheKill : public ::testing::TestWithParam<int> {};

TEST_P(CacheKill, NextRunAnswersAsWithoutCache) {
  const fs::path work = fs::path(TOVEK_BUILD_DIR) / "robustness_cache_kill" / std::to_string(GetParam());
  fs::remove_all(work);
  const fs::path project = make_project(work / "project");
  const Mode mode = modes_for(project)[static_cast<std::size_t>(GetParam())];
  auto with = [&](std::vector<std::string> extra) { return ::with(mode, std::move(extra)); };
  const cli_test::RunResult expected = cli_test::run_tovek(with({"--no-cache"}));
  ASSERT_EQ(expected.code, 0) << expected.err;

  const fs::path cache = work / "cache";
  const fs::path file = cache / mode.cache_file;
  // How long a run that writes the cache takes, to spread the kills over it.
  auto start = Clock::now();
  ASSERT_EQ(cli_test::run_tovek(with({"--cache-dir", cache.string(), "--refresh-cache"})).code, 0);
  const auto run_time = Clock::now() - start;
  const std::string complete = read_file(file);
  ASSERT_FALSE(complete.empty());

  int cut_files = 0, missing_files = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds rewrite a complete cache file (--refresh-cache), odd ones start without any,
    // so both the rewrite and the first write are cut.
    if (round % 2 == 1) fs::remove_all(cache);
    const auto before = stamp(file);
    pid_t pid = spawn_quiet(with({"--cache-dir", cache.string(), "--refresh-cache"}));
    ASSERT_GT(pid, 0);
    if (round < kRounds / 2) {
      // At a moment spread evenly over the run.
      std::this_thread::sleep_for(run_time * (round + 1) / (kRounds / 2 + 1));
    } else {
      // As soon as the cache file is seen truncated or created, and then a little later each
      // round, so that the kill falls inside the write.
      const auto deadline = Clock::now() + 4 * run_time + std::chrono::seconds(2);
      while (same_stamp(stamp(file), before) && Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) { pid = 0; break; }
      }
      const auto late = Clock::now() + std::chrono::microseconds(50 * (round - kRounds / 2));
      while (Clock::now() < late) {
      }
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::string left = read_file(file);
    if (!fs::exists(file)) ++missing_files;
    else if (left != complete) ++cut_files;

    const cli_test::RunResult next = cli_test::run_tovek(with({"--cache-dir", cache.string()}));
    ASSERT_EQ(next.code, 0) << mode.name << ", round " << round << ": " << next.err;
    ASSERT_EQ(next.out, expected.out) << mode.name << ", round " << round << " (left " << left.size() << " of "
                                      << complete.size() << " bytes)";
    const cli_test::RunResult after = cli_test::run_tovek(with({"--cache-dir", cache.string()}));
    ASSERT_EQ(after.out, expected.out) << mode.name << ", round " << round << ", second run";
  }
  RecordProperty("missing_cache_files", missing_files);
  std::printf("%s: %d of %d kills left no cache file\n", mode.name, missing_files, kRounds);
  EXPECT_EQ(cut_files, 0) << "a kill left a part of the cache file, or another file, in its place";
  // A kill may leave the temporary file of its write behind; the next write removes it.
  ASSERT_EQ(cli_test::run_tovek(with({"--cache-dir", cache.string(), "--refresh-cache"})).code, 0);
  EXPECT_EQ(leftovers(cache), std::vector<std::string>{});
  EXPECT_EQ(read_file(file), complete);
}

// Cut, garbled and wrongly shaped cache files, as a crash of the machine or another program may
// leave them: each is a miss, the output equals a run without cache, and the run writes the
// cache whole again.
class CorruptCache : public ::testing::TestWithParam<int> {};

TEST_P(CorruptCache, IsAMissAndIsRewrittenWhole) {
  const fs::path work = fs::path(TOVEK_BUILD_DIR) / "robustness_corrupt_cache" / std::to_string(GetParam());
  fs::remove_all(work);
  const fs::path project = make_project(work / "project", 40);
  const Mode mode = modes_for(project)[static_cast<std::size_t>(GetParam())];
  const cli_test::RunResult expected = cli_test::run_tovek(with(mode, {"--no-cache"}));
  ASSERT_EQ(expected.code, 0) << expected.err;
  const fs::path cache = work / "cache";
  const fs::path file = cache / mode.cache_file;
  ASSERT_EQ(cli_test::run_tovek(with(mode, {"--cache-dir", cache.string()})).code, 0);
  const std::string complete = read_file(file);
  ASSERT_GT(complete.size(), 100u);

  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string flipped = complete;
  flipped[flipped.size() / 2] = '\xff';
  std::string unbalanced = complete;
  unbalanced[unbalanced.rfind('}')] = ']';
  const Damage damages[] = {
      {"empty", ""},
      {"first byte", complete.substr(0, 1)},
      {"cut after the head", complete.substr(0, 64)},
      {"cut in the middle", complete.substr(0, complete.size() / 2)},
      {"last byte missing", complete.substr(0, complete.size() - 1)},
      {"invalid UTF-8 in the middle", flipped},
      {"unbalanced end", unbalanced},
      {"doubled", complete + complete},
      {"another document", "{\"version\":\"0\",\"entries\":[]}"},
      {"not JSON", "\x7f" "ELF\x02\x01\x01"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::string(mode.name) + ", " + d.name);
    write_file(file, d.bytes);
    const cli_test::RunResult r = cli_test::run_tovek(with(mode, {"--cache-dir", cache.string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(read_file(file), complete);
  }
}

// A write that fails (here the file size limit, which binds even a privileged user) reports the
// system's error and leaves the file it would have replaced, and no temporary file, behind.
TEST(CacheWrite, AFailedWriteLeavesTheOldFileWhole) {
  const fs::path dir = fs::path(TOVEK_BUILD_DIR) / "robustness_failed_write";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "extraction_cache.json";
  const std::string old_bytes = "{\"old\":true}";
  write_file(file, old_bytes);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    auto failure = tovek_core::extract::write_whole_file(file, std::string(100'000, 'x'));
    std::string said = failure.value_or("no error");
    if (::write(pipe_fds[1], said.data(), said.size()) < 0) _exit(4);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_bytes);
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});

  // The same write without the limit replaces the file whole.
  EXPECT_EQ(tovek_core::extract::write_whole_file(file, "{\"new\":true}"), std::nullopt);
  EXPECT_EQ(read_file(file), "{\"new\":true}");
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  // Into a folder that does not exist: the error, and nothing created.
  auto missing = tovek_core::extract::write_whole_file(dir / "absent" / "x.json", "{}");
  EXPECT_EQ(missing, std::optional<std::string>("No such file or directory (os error 2)"));
}

INSTANTIATE_TEST_SUITE_P(Caches, CorruptCache, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 0 ? std::string("ExtractionCache") : std::string("ManifestGraphCache");
                         });

INSTANTIATE_TEST_SUITE_P(Caches, CacheKill, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 0 ? std::string("ExtractionCache") : std::string("ManifestGraphCache");
                         });

}  // namespace
