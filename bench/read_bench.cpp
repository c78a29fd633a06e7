// Reading a data file of 1,000,000 points (label and two coordinates per point).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "input/config.h"

namespace {

namespace fs = std::filesystem;

// Writes n points in the usual layout (label on one line, coordinates on the next)
// once per process, with a fixed seed.
const std::string& pointFile(int32_t n) {
  static std::string path;
  if (!path.empty()) return path;
  std::string pattern = (fs::temp_directory_path() / "maxrnn-read-XXXXXX").string();
  path = std::string(mkdtemp(pattern.data())) + "/points.txt";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(0.0f, 10000.0f);
  for (int32_t i = 0; i < n; ++i) {
    const float x = coordinate(random);
    const float y = coordinate(random);
    std::fprintf(out, "%d\n%.6f %.6f\n", i, static_cast<double>(x), static_cast<double>(y));
  }
  std::fclose(out);
  std::atexit([] { fs::remove_all(fs::path(path).parent_path()); });
  return path;
}

void BM_ReadDataSet(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& path = pointFile(n);
  for (auto _ : state) {
    maxrnn::pointList list;
    maxrnn::readDataSet(list, n, 2, 0, path);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_ReadDataSet)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
