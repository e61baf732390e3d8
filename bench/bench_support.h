// What the benchmarks with a table after their run share: the median of a
// set of timings, and a main that prints the table once the runs are done.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace vorkel::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Google Benchmark's main, then `printTable`.
template <typename PrintTable>
int runThenPrint(int argc, char** argv, PrintTable printTable) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}

}  // namespace vorkel::bench
