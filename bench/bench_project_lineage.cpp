// `tovek column upstream` over every model of a whole project, as a user or a CI job runs it: the
// models' unique ids on standard input, --no-cache, the whole process measured (start-up,
// reading the manifest and writing the answers included). Each project is a shared corpus
// manifest replicated to at least 3,000 models (bench/manifest_synth.h), and the manifest as it
// is. Each runs on one core, on eight (when there are more) and on every core the benchmark may
// use, and reports the compiled SQL traced per second of CPU time (MB/s per core), the wall
// time, the parallel speed-up (the one-core CPU time over the wall time) and the peak memory.
// Every run of a project must answer byte for byte what its first run answered.
//
// Beside each set of several cores, as many one-core runs of this build start at once, one on
// each core of the set: how much more CPU time each takes than one run alone tells what the
// machine gives busy cores at that moment. On a virtual machine whose cores share the host's
// physical ones, eight busy cores can do much less than eight cores' work: there, work with no
// serial part and nothing shared between its threads would speed up by the number of cores over
// that ratio.
//
// With TOVEK_BASELINE_BINARY set to another build's tovek, every run is made with that binary
// too, in the same run of the benchmark, and its answers are compared with this build's.
// TOVEK_BENCH_ROUNDS=N runs everything N times, in turn, and reports the medians (peak: the
// largest).
//
//   bench_project_lineage [MANIFEST.json ...]   (default: the ClickHouse, PostgreSQL and
//                                                BigQuery corpus projects of most SQL)
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/manifest_synth.h"
#include "json/reader.h"
#include "tovek_core/fnv.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReplicatedModels = 3000;
constexpr const char* kDefaultProjects[] = {"gnosischain_clickhouse_v12",
                                            "fivetran_hubspot_postgres_v12",
                                            "fivetran_zendesk_bigquery_v12"};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A project to run: its manifest file, the unique ids of its models (one a line) and the bytes
// of their compiled SQL.
struct Project {
  std::string label;
  fs::path manifest;
  fs::path ids;
  std::size_t models = 0;
  std::size_t sql_bytes = 0;
};

// Writes the manifest text and its model ids into `dir`; false when it holds no nodes.
bool write_project(const std::string& text, const fs::path& dir, Project& p) {
  auto root = json::parse(text);
  if (!root.ok() || !root->find("nodes")) return false;
  std::vector<std::string> ids;
  for (const auto& [id, node] : root->find("nodes")->as_object()) {
    const json::Value* type = node.find("resource_type");
    if (!type || !type->is_string() || type->as_string() != "model") continue;
    ids.push_back(id);
    if (const json::Value* sql = node.find("compiled_code"); sql && sql->is_string())
      p.sql_bytes += sql->as_string().size();
  }
  std::sort(ids.begin(), ids.end());
  p.models = ids.size();
  fs::create_directories(dir);
  p.manifest = dir / "manifest.json";
  p.ids = dir / "ids.txt";
  std::ofstream(p.manifest, std::ios::binary) << text;
  // Dated as a manifest dbt wrote a while before the command runs: one written a moment ago is
  // read rather than mapped.
  fs::last_write_time(p.manifest, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  std::ofstream names(p.ids, std::ios::binary);
  for (const auto& id : ids) names << id << '\n';
  return true;
}

// The answers of a run as a digest of their text: a whole project's answers are tens of
// megabytes, and kept as text by this process they would count in the peak memory of every run
// after them (a child's peak includes what it was forked with).
struct Answers {
  std::uint64_t hash = 0;
  std::size_t size = 0;
  bool empty() const { return size == 0; }
  friend bool operator==(const Answers&, const Answers&) = default;
};

struct Measure {
  bool ok = false;
  double cpu_s = 0, wall_s = 0;
  long peak_kb = 0;
  Answers answers;
};

// Starts one `column upstream` process of `binary` over the project, on the CPUs `cpus`, its
// answers written to `out`; negative when it could not be started.
pid_t start_upstream(const std::string& binary, const Project& p, const std::vector<int>& cpus,
                     const fs::path& out) {
  std::string manifest = p.manifest.string();
  std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("column"),
                             const_cast<char*>("upstream"), const_cast<char*>("--manifest-path"),
                             manifest.data(), const_cast<char*>("--no-cache"),
                             const_cast<char*>("-q"), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
    int in = open(p.ids.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || o < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(null, 2);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for a process start_upstream started at `start`: its figures and answers.
Measure finish_upstream(pid_t pid, std::chrono::steady_clock::time_point start,
                        const fs::path& out) {
  Measure m;
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  m.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.peak_kb = usage.ru_maxrss;
  // Exit 1 says that some models have error records, which whole projects do.
  m.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
  const std::string text = read_file(out);
  if (text.empty() || text.front() != '[') m.ok = false;
  m.answers = {tovek_core::fnv1a64(text), text.size()};
  return m;
}

// Memory this process freed goes back to the system before a child starts: a child starts with
// what this process holds, which counts in its peak.
void trim_before_start() { malloc_trim(0); }

// One `column upstream` process of `binary` over the project, on the CPUs `cpus`.
Measure run_upstream(const std::string& binary, const Project& p, const std::vector<int>& cpus,
                     const fs::path& out) {
  trim_before_start();
  const auto start = std::chrono::steady_clock::now();
  return finish_upstream(start_upstream(binary, p, cpus, out), start, out);
}

// One one-core process of `binary` on each CPU of `cpus`, all started at once: the CPU time of
// each (empty if any failed), the answers of each checked against `answers`.
std::vector<double> run_side_by_side(const std::string& binary, const Project& p,
                                     const std::vector<int>& cpus, const fs::path& dir,
                                     const Answers& answers, bool& differ) {
  trim_before_start();
  std::vector<pid_t> pids;
  std::vector<fs::path> outs;
  const auto start = std::chrono::steady_clock::now();
  for (int cpu : cpus) {
    outs.push_back(dir / ("out_side_" + std::to_string(cpu) + ".json"));
    pids.push_back(start_upstream(binary, p, {cpu}, outs.back()));
  }
  std::vector<double> cpu_s;
  bool failed = false;
  for (std::size_t k = 0; k < pids.size(); ++k) {
    const Measure m = finish_upstream(pids[k], start, outs[k]);
    if (!m.ok) failed = true;
    else if (!answers.empty() && m.answers != answers) differ = true;
    cpu_s.push_back(m.cpu_s);
  }
  if (failed) cpu_s.clear();
  return cpu_s;
}

// Whether `copies` processes of `peak_kb` each fit in half the machine's memory: side by side
// they hold that much together. Where either is unknown, nothing says they do not.
bool fits_in_memory(std::size_t copies, long peak_kb) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_bytes = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_bytes <= 0 || peak_kb <= 0) return true;
  return static_cast<double>(copies) * static_cast<double>(peak_kb) * 1024.0 <=
         0.5 * static_cast<double>(pages) * static_cast<double>(page_bytes);
}

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

struct Build {
  std::string label;
  std::string binary;
  Answers first_answers;  // of the project being run
  double one_core_cpu = 0;
};

// The median of the runs' figures: on a shared machine one run can take half again as long as
// the next, and a slow one-core run would inflate the speed-up of every run after it.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string fmt_rounds(std::size_t rounds) {
  return " (medians of " + std::to_string(rounds) + " rounds)";
}

// Each build runs the project `rounds` times on every set of cores, the builds and the sets taken
// in turn within a round, so that what slows the machine for a while slows them alike.
void run_project(const Project& p, std::vector<Build>& builds, const fs::path& dir,
                 std::size_t rounds) {
  const std::vector<int> all = allowed_cpus();
  std::vector<std::vector<int>> core_sets{{all.front()}};
  if (all.size() > 8) core_sets.emplace_back(all.begin(), all.begin() + 8);
  if (all.size() > 1) core_sets.push_back(all);
  std::printf("\n%s: %zu models, %.2f MB of compiled SQL%s\n", p.label.c_str(), p.models,
              static_cast<double>(p.sql_bytes) / 1e6,
              rounds > 1 ? fmt_rounds(rounds).c_str() : "");
  std::printf("  %-9s %5s %9s %9s %12s %9s %9s  %s\n", "build", "cores", "cpu s", "wall s",
              "MB/s/core", "speed-up", "peak MB", "answers");
  struct Runs {
    std::vector<double> cpu, wall;
    long peak_kb = 0;
    bool failed = false;
    bool holds_first = false;
    const char* same = "first";
  };
  // runs[build][core set]
  std::vector<std::vector<Runs>> runs(builds.size(), std::vector<Runs>(core_sets.size()));
  // For each set of several cores, this build's one-core runs side by side on it: the median
  // CPU time of a run, a figure each round.
  struct SideBySide {
    std::vector<double> cpu;
    bool failed = false;
    bool differ = false;
  };
  std::vector<SideBySide> side(core_sets.size());
  for (auto& b : builds) b.first_answers = {};
  for (std::size_t round = 0; round < rounds; ++round)
    for (std::size_t c = 0; c < core_sets.size(); ++c) {
      for (std::size_t i = 0; i < builds.size(); ++i) {
        Build& b = builds[i];
        Runs& r = runs[i][c];
        Measure m = run_upstream(b.binary, p, core_sets[c], dir / ("out_" + b.label + ".json"));
        if (!m.ok) {
          r.failed = true;
          continue;
        }
        r.cpu.push_back(m.cpu_s);
        r.wall.push_back(m.wall_s);
        r.peak_kb = std::max(r.peak_kb, m.peak_kb);
        // The row of the build's first run says "first", the others whether every one of
        // their runs answered as it did.
        if (b.first_answers.empty()) {
          b.first_answers = m.answers;
          r.holds_first = true;
        } else if (b.first_answers != m.answers) {
          r.same = "DIFFER";
        } else if (!r.holds_first && std::string_view(r.same) != "DIFFER") {
          r.same = "same";
        }
      }
      if (core_sets[c].size() < 2) continue;
      SideBySide& sb = side[c];
      if (!fits_in_memory(core_sets[c].size(), runs[0][0].peak_kb)) continue;
      const std::vector<double> cpu = run_side_by_side(builds.front().binary, p, core_sets[c],
                                                       dir, builds.front().first_answers,
                                                       sb.differ);
      if (cpu.empty()) sb.failed = true;
      else sb.cpu.push_back(median(cpu));
    }
  for (std::size_t c = 0; c < core_sets.size(); ++c) {
    for (std::size_t i = 0; i < builds.size(); ++i) {
      Build& b = builds[i];
      Runs& r = runs[i][c];
      if (r.failed || r.cpu.empty()) {
        std::printf("  %-9s %5zu  failed\n", b.label.c_str(), core_sets[c].size());
        continue;
      }
      const double cpu = median(r.cpu), wall = median(r.wall);
      if (core_sets[c].size() == 1) b.one_core_cpu = cpu;
      const char* same = r.same;
      if (i > 0 && core_sets[c].size() == 1)
        same = b.first_answers == builds.front().first_answers ? "same as this build"
                                                               : "DIFFER from this build";
      std::printf("  %-9s %5zu %9.3f %9.3f %12.2f %9.2f %9.1f  %s\n", b.label.c_str(),
                  core_sets[c].size(), cpu, wall, static_cast<double>(p.sql_bytes) / 1e6 / cpu,
                  b.one_core_cpu > 0 ? b.one_core_cpu / wall : 0.0,
                  static_cast<double>(r.peak_kb) / 1024.0, same);
      std::fflush(stdout);
    }
    if (core_sets[c].size() < 2) continue;
    const SideBySide& sb = side[c];
    const double alone = builds.front().one_core_cpu;
    std::printf("  %zu one-core runs of this build side by side: ", core_sets[c].size());
    if (sb.failed || alone <= 0) {
      std::printf("failed\n");
    } else if (sb.cpu.empty()) {
      // No round ran them: each was left out as too large for the machine's memory.
      std::printf("left out, for want of memory\n");
    } else {
      const double ratio = median(sb.cpu) / alone;
      std::printf("each %.2fx the CPU of one alone (%.2fx for work with no serial part)%s\n", ratio,
                  static_cast<double>(core_sets[c].size()) / ratio, sb.differ ? "  DIFFER" : "");
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 1;
  if (const char* text = std::getenv("TOVEK_BENCH_ROUNDS")) {
    const long n = std::strtol(text, nullptr, 10);
    if (n > 0) rounds = static_cast<std::size_t>(n);
  }
  std::vector<fs::path> manifests;
  for (int i = 1; i < argc; ++i) manifests.emplace_back(argv[i]);
  if (manifests.empty())
    for (const char* name : kDefaultProjects)
      manifests.push_back(fs::path(TOVEK_CORPUS_DIR) / "manifests" / name / "manifest.json");
  std::vector<Build> builds{{"this", TOVEK_BINARY, {}, 0}};
  if (const char* baseline = std::getenv("TOVEK_BASELINE_BINARY"))
    builds.push_back({"baseline", baseline, {}, 0});
  fs::path dir = fs::temp_directory_path() / ("tovek_bench_pl_" + std::to_string(::getpid()));
  int status = 0;
  for (const fs::path& path : manifests) {
    std::string text = read_file(path);
    Project original;
    original.label = path.parent_path().filename().string();
    if (text.empty() || !write_project(text, dir / "original", original)) {
      std::fprintf(stderr, "%s: no manifest with nodes\n", path.c_str());
      status = 1;
      continue;
    }
    run_project(original, builds, dir, rounds);
    if (original.models == 0) continue;
    const std::size_t copies = (kReplicatedModels + original.models - 1) / original.models;
    Project replicated;
    replicated.label = original.label + " x" + std::to_string(copies);
    if (!write_project(bench::replicate_manifest(text, copies), dir / "replicated", replicated)) {
      std::fprintf(stderr, "%s: could not be replicated\n", path.c_str());
      status = 1;
      continue;
    }
    run_project(replicated, builds, dir, rounds);
  }
  fs::remove_all(dir);
  return status;
}
