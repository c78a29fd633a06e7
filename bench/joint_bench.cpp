// Several new sites chosen together (planMode::places with joint), on every core:
//   clustered: 100,000 clients in 60 crowds of unequal size with whole weights,
//              1,000 sites, ten in each crowd; N = 5 with a 60 s time limit (the
//              target: proved, or the bound within 1 %).
//   us:        the US example (examples/us-airports/make-example.sh; the folder in
//              MAXRNN_US_DATA, default examples/us-airports/data), population
//              weights; N = 2, 3, 5 (the target for N = 3: proved in 10 s).
// Counters: the joint and greedy totals, the bound, optimal (1 or 0), the gap to
// the bound in percent, the maximal sets searched.
//
//   build/release/bench/joint_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "planner/plan.h"

namespace {

using maxrnn::planPoint;

struct jointData {
  std::vector<planPoint> objects, sites;
  std::vector<double> weights;
};

const jointData& clusteredData() {
  static jointData data;
  if (data.objects.empty()) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0, 10000);
    std::uniform_int_distribution<int32_t> weight(1, 100);
    int64_t left = 100000;
    std::vector<planPoint> centres;
    for (int32_t crowd = 0; crowd < 60 && left > 0; ++crowd) {
      const double cx = u(rng), cy = u(rng);
      centres.push_back({cx, cy});
      std::normal_distribution<double> spread(0, 40 + 4 * (crowd % 10));
      const int64_t size = crowd == 59 ? left : std::min<int64_t>(left, 400 + 100 * (crowd % 30));
      for (int64_t i = 0; i < size; ++i) {
        data.objects.push_back({cx + spread(rng), cy + spread(rng)});
        data.weights.push_back(weight(rng));
      }
      left -= size;
    }
    // Sites where the clients are, as stores and airports are: ten in each crowd,
    // the rest anywhere.
    for (size_t c = 0; c < centres.size(); ++c) {
      std::normal_distribution<double> near(0, 60);
      for (int32_t i = 0; i < 10; ++i) {
        data.sites.push_back({centres[c].x + near(rng), centres[c].y + near(rng)});
      }
    }
    while (data.sites.size() < 1000) data.sites.push_back({u(rng), u(rng)});
  }
  return data;
}

std::vector<planPoint> readPoints(const std::string& path) {
  std::ifstream in(path);
  std::vector<planPoint> out;
  long long label = 0;
  double x = 0, y = 0;
  while (in >> label >> x >> y) out.push_back({x, y});
  return out;
}

const jointData& usData() {
  static jointData data;
  static bool read = false;
  if (!read) {
    read = true;
    const char* env = std::getenv("MAXRNN_US_DATA");
    const std::string folder = env != nullptr ? env : "examples/us-airports/data";
    data.objects = readPoints(folder + "/objects.txt");
    data.sites = readPoints(folder + "/sites.txt");
    std::ifstream in(folder + "/objects.weights.txt");
    double w = 0;
    while (in >> w) data.weights.push_back(w);
  }
  return data;
}

void runJoint(benchmark::State& state, const jointData& data, double timeLimit) {
  if (data.objects.empty() || data.weights.size() != data.objects.size()) {
    state.SkipWithError("no data: run examples/us-airports/make-example.sh or set MAXRNN_US_DATA");
    return;
  }
  maxrnn::planParameters params;
  params.mode = maxrnn::planMode::places;
  params.places = static_cast<int32_t>(state.range(0));
  params.weights = data.weights;
  params.joint = true;
  params.timeLimit = timeLimit;
  maxrnn::planResult result;
  for (auto _ : state) {
    result = maxrnn::plan(data.objects, data.sites, params);
    benchmark::DoNotOptimize(result.places.data());
  }
  state.counters["joint"] = result.total;
  state.counters["greedy"] = result.greedyTotal;
  state.counters["bound"] = result.bound;
  state.counters["optimal"] = result.optimal ? 1 : 0;
  state.counters["gap%"] =
      result.bound > 0 ? 100 * (result.bound - result.total) / result.bound : 0;
  state.counters["sets"] = static_cast<double>(result.jointSets);
}

void clustered(benchmark::State& state) {
  runJoint(state, clusteredData(), 60);
}
void us(benchmark::State& state) {
  runJoint(state, usData(), 60);
}

BENCHMARK(clustered)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(us)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
