// Loading the lineage graph from a ~100 MB manifest.json, with the manifest graph cache, against
// two baselines measured on the same bytes in the same run:
//   miss_cold   no cache file: read, parse and build (beside hashing the bytes and checking the
//               file did not change), insert, save
//   miss_stale  a cache file for an older state of the manifest (the usual miss after `dbt
//               compile`): as above, plus reading the head of the cache file
//   hit         the cache file matches: read the cache, fingerprint the manifest, hand the graph over
//   raw_scan    RapidJSON SAX over the bytes in memory, a handler that accepts everything
//   fnv_pass    FNV-1a 64 over the bytes in memory
// Each measurement is one load in a freshly forked process, as one command would do it, so every
// case has its own peak memory (ru_maxrss of that process). Cases are interleaved over the
// repetitions so a change of load on a shared machine does not fall on one of them. Medians of
// wall time decide the targets; CPU time (user + system of all threads of that process) is shown
// too, since a load runs some of its steps on a second thread.
//
// Usage: bench_manifest_load [--size-mb=N] [--reps=N] [--keep] [--case=NAME] [--no-huge-pages]
// (--case runs one case only, for profiling it; --no-huge-pages leaves the heap as the C library
// sets it up, where the command would ask for huge pages.)
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/manifest_synth.h"
#include "tovek_core/fnv.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/manifest/manifest_load.h"

namespace fs = std::filesystem;
namespace mf = tovek_core::manifest;

namespace {

enum class Case { MissCold, MissStale, Hit, RawScan, FnvPass };
constexpr const char* kCaseNames[] = {"miss_cold", "miss_stale", "hit", "raw_scan", "fnv_pass"};
constexpr Case kCases[] = {Case::MissCold, Case::Hit, Case::MissStale, Case::RawScan, Case::FnvPass};

struct Paths {
  fs::path root, project, manifest, cache_dir;
};

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double sys_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a command does to load the graph from a manifest with the cache on. The graph is kept in
// `out`, so that destroying it (which a command does after its output) is not timed.
bool load_graph_with_cache(const Paths& p, std::optional<tovek_core::graph::LineageGraph>& out) {
  auto g = mf::load_manifest_graph(p.manifest, p.project, p.cache_dir, mf::CacheUse::Use);
  if (!g.ok() || g->node_count() == 0) return false;
  out = std::move(*g);
  return true;
}

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {
  bool Default() { return true; }
};

struct Sample {
  double cpu = 0, wall = 0, sys = 0;
  long maxrss_kib = 0;
  long minflt = 0;
  bool ok = false;
};

// Runs one case in a child process. Bytes the baselines need are read before the clock starts.
Sample run_case(Case c, const Paths& p, bool huge_pages) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (huge_pages) tovek_core::prefer_huge_pages_for_heap();
    Sample s;
    // The baselines run over the bytes in the very memory a load parses them from (read whole
    // into one mapping that asks for huge pages): over a plain string of 4 KiB pages the same
    // scan spends a third more time in missed address translations on a virtual machine.
    std::optional<mf::FileBytes> file;
    if (c == Case::RawScan || c == Case::FnvPass) {
      auto b = mf::FileBytes::read(p.manifest);
      if (b.ok()) file.emplace(std::move(*b));
    }
    const std::string_view bytes = file ? file->bytes() : std::string_view();
    std::optional<tovek_core::graph::LineageGraph> graph;
    const double c0 = cpu_seconds(), w0 = wall_seconds(), s0 = sys_seconds();
    switch (c) {
      case Case::MissCold:
      case Case::MissStale:
      case Case::Hit: s.ok = load_graph_with_cache(p, graph); break;
      case Case::RawScan: {
        rapidjson::Reader reader;
        rapidjson::StringStream ss(bytes.data());  // the bytes end with a NUL
        NullHandler h;
        s.ok = !reader.Parse<rapidjson::kParseDefaultFlags>(ss, h).IsError();
        break;
      }
      case Case::FnvPass: {
        volatile std::uint64_t h = tovek_core::fnv1a64(bytes);
        s.ok = h != 0;
        break;
      }
    }
    s.cpu = cpu_seconds() - c0;
    s.sys = sys_seconds() - s0;
    s.wall = wall_seconds() - w0;
    ssize_t n = write(fds[1], &s, sizeof s);
    _exit(n == static_cast<ssize_t>(sizeof s) ? 0 : 1);
  }
  close(fds[1]);
  Sample s;
  ssize_t n = read(fds[0], &s, sizeof s);
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (n != static_cast<ssize_t>(sizeof s) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  s.maxrss_kib = ru.ru_maxrss;
  s.minflt = ru.ru_minflt;
  return s;
}

// Sets up the state a case expects: no cache file, or a cache file for an older manifest state.
void prepare(Case c, const Paths& p) {
  const fs::path cache_file = p.cache_dir / mf::kManifestCacheFileName;
  if (c == Case::MissCold) {
    std::error_code ec;
    fs::remove(cache_file, ec);
  } else if (c == Case::MissStale) {
    // A new modification time is what `dbt compile` leaves behind; the cache file still holds the
    // graph of the previous state.
    static long tick = 0;
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += ++tick;
    times[1] = times[0];
    utimensat(AT_FDCWD, p.manifest.c_str(), times, 0);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size_mb = 100;
  int reps = 5;
  bool keep = false;
  std::string only;
  bool huge_pages = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--size-mb=", 0) == 0) size_mb = std::strtoul(a.c_str() + 10, nullptr, 10);
    else if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::atoi(a.c_str() + 7));
    else if (a == "--keep") keep = true;
    else if (a.rfind("--case=", 0) == 0) only = a.substr(7);
    else if (a == "--no-huge-pages") huge_pages = false;
    else {
      std::fprintf(stderr, "usage: %s [--size-mb=N] [--reps=N] [--keep] [--case=NAME] [--no-huge-pages]\n", argv[0]);
      return 2;
    }
  }

  Paths p;
  char tmpl[] = "/tmp/bench_manifest_load.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  p.root = tmpl;
  p.project = p.root / "project";
  p.manifest = p.project / "target" / "manifest.json";
  p.cache_dir = p.root / "cache";
  fs::create_directories(p.manifest.parent_path());

  bench::SynthManifestCounts counts;
  std::size_t doc_size = 0;
  {
    std::string doc = bench::make_synth_manifest(size_mb << 20, &counts);
    doc_size = doc.size();
    std::ofstream(p.manifest, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
  }  // freed, so forked children do not carry it
  std::printf("manifest: %s\n  %.1f MB, %zu models, %zu tests, %zu sources, %zu exposures, %zu macros, %zu edges\n",
              p.manifest.c_str(), static_cast<double>(doc_size) / 1e6, counts.models, counts.tests, counts.sources,
              counts.exposures, counts.macros, counts.edges);

  constexpr std::size_t kN = std::size(kCaseNames);
  std::vector<double> cpu[kN], wall[kN], sys[kN];
  long rss[kN] = {};
  long faults[kN] = {};
  bool failed = false;
  // One warm-up load fills the page cache and writes the first cache file.
  prepare(Case::MissCold, p);
  run_case(Case::MissCold, p, huge_pages);
  for (int r = 0; r < reps; ++r) {
    for (Case c : kCases) {
      if (!only.empty() && only != kCaseNames[static_cast<int>(c)]) continue;
      prepare(c, p);
      Sample s = run_case(c, p, huge_pages);
      const auto i = static_cast<std::size_t>(c);
      if (!s.ok) {
        std::fprintf(stderr, "%s failed\n", kCaseNames[i]);
        failed = true;
        continue;
      }
      cpu[i].push_back(s.cpu);
      wall[i].push_back(s.wall);
      sys[i].push_back(s.sys);
      rss[i] = std::max(rss[i], s.maxrss_kib);
      faults[i] = std::max(faults[i], s.minflt);
    }
  }
  std::error_code ec;
  const auto cache_size = fs::file_size(p.cache_dir / mf::kManifestCacheFileName, ec);

  double med[kN];
  std::printf("\n%-11s %10s %10s %10s %10s %12s   (%d runs, one process each)\n", "case", "cpu ms", "of it sys",
              "wall ms", "MB/s", "peak RSS MB", reps);
  std::printf("%-11s %10s %10s %10s %10s %12s %10s\n", "", "", "", "", "", "", "faults");
  for (std::size_t i = 0; i < kN; ++i) {
    med[i] = median(cpu[i]);
    std::printf("%-11s %10.1f %10.1f %10.1f %10.0f %12.1f %10ld\n", kCaseNames[i], med[i] * 1e3, median(sys[i]) * 1e3,
                median(wall[i]) * 1e3,
                med[i] > 0 ? static_cast<double>(doc_size) / 1e6 / med[i] : 0.0, static_cast<double>(rss[i]) / 1024, faults[i]);
  }
  std::printf("cache file: %.1f MB\n", static_cast<double>(cache_size) / 1e6);
  // Judged on wall time, what a command's user waits for; CPU time (all threads of a load) is
  // shown beside it. On a shared machine the median moves with the neighbours' load (the raw
  // scan alone has been seen to vary by half between runs), so the verdicts are given for the
  // least disturbed run of each case as well.
  auto verdicts = [&](const char* label, std::vector<double>* times, double (*pick)(std::vector<double>)) {
    auto m = [&](Case c) { return pick(times[static_cast<int>(c)]); };
    const double raw = m(Case::RawScan), fnv = m(Case::FnvPass), hit = m(Case::Hit);
    const double cold = m(Case::MissCold), stale = m(Case::MissStale);
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\ntargets (%s):\n", label);
    std::printf("  hit        %.2fx raw_scan; budget fnv_pass + 0.25x raw_scan = %.2fx raw_scan: %s\n", hit / raw,
                (fnv + 0.25 * raw) / raw, verdict(hit <= fnv + 0.25 * raw));
    std::printf("  miss_cold  %.2fx raw_scan; budget 2x raw_scan: %s\n", cold / raw, verdict(cold <= 2 * raw));
    std::printf("  miss_stale %.2fx raw_scan; budget 2x raw_scan: %s\n", stale / raw, verdict(stale <= 2 * raw));
    std::printf("  fnv_pass   %.2fx raw_scan (a miss hashes the manifest once, beside parsing it)\n", fnv / raw);
  };
  auto least = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
  verdicts("wall time, medians", wall, median);
  verdicts("wall time, least of the runs", wall, least);
  verdicts("CPU time, medians", cpu, median);

  if (keep) std::printf("\nkept %s\n", p.root.c_str());
  else fs::remove_all(p.root, ec);
  return failed ? 1 : 0;
}
