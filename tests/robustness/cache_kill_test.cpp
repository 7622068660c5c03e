// A run killed (SIGKILL) while it writes the extraction cache or the manifest graph cache must
// never make a later run answer differently: whatever the kill leaves in the cache folder, the
// next run's output equals the output of a run without cache, and so does the run after it.
#include <gtest/gtest.h>
#include <signal.h>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModels = 3000;
constexpr int kRounds = 40;  // per cache; half of them kill when the cache file is seen written

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A project of a long chain of models over one source, with its manifest: big enough that both
// cache files take a while to write.
fs::path make_project(const fs::path& dir) {
  write_file(dir / "dbt_project.yml", "name: chain\nmodel-paths: [\"models\"]\n");
  write_file(dir / "models/sources.yml",
             "sources:\n  - name: raw\n    tables:\n      - name: events\n      - name: users\n");
  std::string nodes;
  for (int i = 0; i < kModels; ++i) {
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

struct Mode {
  const char* name;
  std::vector<std::string> args;  // the command, without the cache flags
  std::string_view cache_file;
};

class CacheKill : public ::testing::TestWithParam<int> {};

TEST_P(CacheKill, NextRunAnswersAsWithoutCache) {
  const fs::path work = fs::path(TOVEK_BUILD_DIR) / "robustness_cache_kill" / std::to_string(GetParam());
  fs::remove_all(work);
  const fs::path project = make_project(work / "project");
  const Mode modes[] = {
      {"extraction cache", {"graph", "-p", project.string(), "-o", "json"}, "extraction_cache.json"},
      {"manifest graph cache", {"graph", "-p", project.string(), "--source", "manifest", "-o", "json"},
       "manifest_graph_cache.json"},
  };
  const Mode& mode = modes[GetParam()];

  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = mode.args;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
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
  RecordProperty("cut_cache_files", cut_files);
  RecordProperty("missing_cache_files", missing_files);
  std::printf("%s: %d of %d kills left a cut cache file, %d none\n", mode.name, cut_files, kRounds, missing_files);
}

INSTANTIATE_TEST_SUITE_P(Caches, CacheKill, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 0 ? std::string("ExtractionCache") : std::string("ManifestGraphCache");
                         });

}  // namespace
