// The R*-tree over 100,000 and 1,000,000 random points and squares (M 50, m 20,
// reinsert_p 15): build by insertion, 1-NN and 10-NN queries, radius-0 stabbing
// queries and circle range queries.
//
// rtree_bench --build-only=N [--squares] builds one tree and prints the build's wall
// and processor time and the peak resident memory it added, per entry (input arrays
// excluded), and exits: --build-only=1000000 --squares stands for R_C's construction
// on the uniform million, --build-only=10000000 --squares for ten million objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rtree/rtree.h"

namespace {

using namespace maxrnn;

constexpr float kSide = 10000.0f;

rtreeInfo benchInfo() {
  rtreeInfo info;
  info.M = 50;
  info.m = 20;
  info.reinsert_p = 15;
  info.metric = 2;
  return info;
}

// Entries as low and high corners; squares have half sides up to three times the
// mean spacing, like influence circles of objects against a tenth as many sites.
struct boxes {
  // Entry i has its x at index 2 * i and its y at 2 * i + 1, in both arrays.
  std::vector<float> low;
  std::vector<float> high;
};

// The same arguments give the same boxes. With n = 1,000,000 the mean spacing is 10000 / 1000 =
// 10, so half sides lie between 0 and 30. n must be positive, as the spacing divides by its root.
// Squares near the border may reach outside [0, kSide).
boxes makeBoxes(int64_t n, bool squares, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(0.0f, kSide);
  const float spacing = kSide / std::sqrt(static_cast<float>(n));
  std::uniform_real_distribution<float> halfSide(0.0f, 3.0f * spacing);
  boxes b;
  b.low.resize(static_cast<size_t>(2 * n));
  b.high.resize(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; ++i) {
    const float x = coordinate(random);
    const float y = coordinate(random);
    // For points no half side is drawn and both corners coincide. The generator therefore advances
    // differently for the two kinds, and their centres differ from the second entry on.
    const float h = squares ? halfSide(random) : 0.0f;
    b.low[static_cast<size_t>(2 * i)] = x - h;
    b.low[static_cast<size_t>(2 * i + 1)] = y - h;
    b.high[static_cast<size_t>(2 * i)] = x + h;
    b.high[static_cast<size_t>(2 * i + 1)] = y + h;
  }
  return b;
}

rtree build(const boxes& b, rtreeInfo& info) {
  const auto n = static_cast<int64_t>(b.low.size() / 2);
  rtree tree = rtree_new(info, n);
  buildScratch space;
  for (int64_t i = 0; i < n; ++i) {
    rtree_insertRect(tree, &b.low[static_cast<size_t>(2 * i)], &b.high[static_cast<size_t>(2 * i)],
                     static_cast<int32_t>(i), info, space);
  }
  return tree;
}

// Built once per (size, kind) and kept for the query benchmarks.
const rtree& cachedTree(int64_t n, bool squares) {
  // Map elements do not move when others are added, so the returned references stay valid while
  // more sizes are built.
  static std::map<std::pair<int64_t, bool>, rtree> trees;
  auto found = trees.find({n, squares});
  if (found != trees.end()) return found->second;
  rtreeInfo info = benchInfo();
  return trees.emplace(std::make_pair(n, squares), build(makeBoxes(n, squares, 1), info))
      .first->second;
}

// The seed differs from the 1 used for the data, so queries do not repeat the data's coordinates,
// yet each run asks the same ones.
std::vector<float> queryPoints(int count) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> coordinate(0.0f, kSide);
  std::vector<float> points(static_cast<size_t>(2 * count));
  for (float& c : points) c = coordinate(random);
  return points;
}

void BM_Build(benchmark::State& state) {
  const bool squares = state.range(1) == 1;
  const boxes input = makeBoxes(state.range(0), squares, 1);
  // The boxes are made before the loop, so only tree work is timed. The tree is destroyed at the
  // end of each pass, inside the timed region.
  for (auto _ : state) {
    rtreeInfo info = benchInfo();
    rtree tree = build(input, info);
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(squares ? "squares" : "points");
}

void BM_NearestNeighbours(benchmark::State& state) {
  const rtree& tree = cachedTree(state.range(0), false);
  const auto k = static_cast<int32_t>(state.range(1));
  const rtreeInfo info = benchInfo();
  const std::vector<float> queries = queryPoints(4096);
  nnChain chain;
  size_t next = 0;
  for (auto _ : state) {
    knnSearch(tree, &queries[2 * next], k, chain, info);
    benchmark::DoNotOptimize(chain.entries.front().id);
    next = (next + 1) % 4096;
  }
  state.SetItemsProcessed(state.iterations());
}

void rangeQueries(benchmark::State& state, bool squares, double radius) {
  const rtree& tree = cachedTree(state.range(0), squares);
  const rtreeInfo info = benchInfo();
  const std::vector<float> queries = queryPoints(4096);
  mySet result;
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    result.elts.clear();
    rangeSearch(result, tree, tree.root, &queries[2 * next], radius, info);
    found += static_cast<int64_t>(result.elts.size());
    next = (next + 1) % 4096;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found/query"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
  state.SetLabel(squares ? "squares" : "points");
}

void BM_Stabbing(benchmark::State& state) {
  rangeQueries(state, true, 0.0);
}

// For 1,000,000 squares the radius is 1.5 * 10000 / 1000 = 15, half of the largest half side of
// 30.
void BM_CircleRange(benchmark::State& state) {
  // A typical influence circle: radius of the mean square's half side.
  const double radius =
      1.5 * static_cast<double>(kSide) / std::sqrt(static_cast<double>(state.range(0)));
  rangeQueries(state, true, radius);
}

// The second argument is the kind read by BM_Build: 0 for points, 1 for squares. The product gives
// four runs.
BENCHMARK(BM_Build)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Here the second argument is k.
BENCHMARK(BM_NearestNeighbours)->ArgsProduct({{100000, 1000000}, {1, 10}});
BENCHMARK(BM_Stabbing)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_CircleRange)->Arg(100000)->Arg(1000000);

// Peak resident memory so far, in bytes (VmHWM).
int64_t peakResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  int64_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The value is given in kB; atoll skips the blanks before the number and stops at the unit. A
    // reading of 2048 kB is returned as 2,097,152 bytes.
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atoll(line + 6);
  }
  std::fclose(status);
  return kib * 1024;
}

// Processor seconds of this process so far.
double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int buildOnly(int64_t n, bool squares) {
  const boxes input = makeBoxes(n, squares, 1);
  const int64_t before = peakResidentBytes();
  rtreeInfo info = benchInfo();
  const auto wallStart = std::chrono::steady_clock::now();
  const double processorStart = processorSeconds();
  const rtree tree = build(input, info);
  const double processor = processorSeconds() - processorStart;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const int64_t after = peakResidentBytes();
  // The build alone, without the making of the input: one insertion after another,
  // so wall and processor time differ by what the machine's load takes.
  std::printf("%lld %s: build %.2f s wall, %.2f s processor, %.3f us per entry\n",
              static_cast<long long>(n), squares ? "squares" : "points", wall, processor,
              1e6 * processor / static_cast<double>(n));
  const size_t pool =
      tree.nodes.capacity() * sizeof(treeNode) + tree.childSlots.capacity() * sizeof(int32_t);
  std::printf("%lld %s: peak resident +%.1f MiB, %.1f bytes per entry (pool reserved %.1f MiB)\n",
              static_cast<long long>(n), squares ? "squares" : "points",
              static_cast<double>(after - before) / 1048576.0,
              static_cast<double>(after - before) / static_cast<double>(n),
              static_cast<double>(pool) / 1048576.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool squares = false;
  int64_t buildOnlyCount = 0;
  for (int i = 1; i < argc; ++i) {
    // 13 is the length of the prefix. Text that is not a number gives 0, and the benchmarks then
    // run as usual.
    if (std::strncmp(argv[i], "--build-only=", 13) == 0) buildOnlyCount = std::atoll(argv[i] + 13);
    if (std::strcmp(argv[i], "--squares") == 0) squares = true;
  }
  if (buildOnlyCount > 0) return buildOnly(buildOnlyCount, squares);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
