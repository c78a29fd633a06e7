// The planner on uniform data: objects and a tenth as many sites in [0, 10000)^2,
// the best place, three greedy places and the best place with ties, wall-clock time
// on every core (MAXRNN_THREADS to change it).
//
//   build/release/bench/plan_bench --benchmark_filter=/1000000
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "planner/plan.h"

namespace {

using maxrnn::planPoint;

const std::pair<std::vector<planPoint>, std::vector<planPoint>>& uniformData(int64_t objects) {
  static std::map<int64_t, std::pair<std::vector<planPoint>, std::vector<planPoint>>> cache;
  auto& data = cache[objects];
  if (data.first.empty()) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 10000);
    for (int64_t i = 0; i < objects; ++i) data.first.push_back({u(rng), u(rng)});
    for (int64_t i = 0; i < objects / 10; ++i) data.second.push_back({u(rng), u(rng)});
  }
  return data;
}

void planUniform(benchmark::State& state, maxrnn::planParameters params) {
  const auto& [objects, sites] = uniformData(state.range(0));
  double value = 0;
  for (auto _ : state) {
    maxrnn::planResult result = maxrnn::plan(objects, sites, params);
    benchmark::DoNotOptimize(result.places.data());
    value = result.total;
  }
  state.SetLabel("total " + std::to_string(value));
}

maxrnn::planParameters bestPlace() {
  return {};
}
maxrnn::planParameters threePlaces() {
  maxrnn::planParameters params;
  params.mode = maxrnn::planMode::places;
  params.places = 3;
  return params;
}
maxrnn::planParameters withTies() {
  maxrnn::planParameters params;
  params.ties = true;
  return params;
}

BENCHMARK_CAPTURE(planUniform, best, bestPlace())
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(planUniform, places3, threePlaces())
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(planUniform, ties, withTies())
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
