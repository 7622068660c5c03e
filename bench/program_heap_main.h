// The main of a benchmark program that runs on the heap the tovek program prepares before any
// command runs: the in-process runs then meet the memory a command meets.
#pragma once

#include <benchmark/benchmark.h>

#include "tovek_core/heap.h"

namespace bench {

// Runs the registered benchmarks, then `after` when given (a program's own summary).
inline int run_on_program_heap(int argc, char** argv, void (*after)() = nullptr) {
  tovek_core::prefer_huge_pages_for_heap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (after != nullptr) after();
  return 0;
}

}  // namespace bench
