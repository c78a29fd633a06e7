// The planner on uniform data: objects and a tenth as many sites in [0, 10000)^2,
// the best place, three greedy places and the best place with ties, wall-clock time
// on every core (MAXRNN_THREADS to change it); ten million clients for the best
// place alone. And on degenerate data, the best place: clients on a line (at 0, 1,
// 2, ... on the x axis), all at one point (1.5, 2.5), or on one circle (radius 100
// about the origin, evenly spaced), each against the sites (-10, 5), (5000, -7) and
// (0, 0), at 5,000, 20,000 and 100,000 clients.
//
//   build/release/bench/plan_bench --benchmark_filter=/1000000
//   build/release/bench/plan_bench --benchmark_filter='Degenerate.*/20000/'
//
// The peak memory at ten million clients (the data here take 176 MB of it):
//   /usr/bin/time -v build/release/bench/plan_bench --benchmark_filter=best/10000000
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "planner/plan.h"

namespace {

using maxrnn::planPoint;

// Data is made once per object count and then reused. References into a std::map stay valid when
// other sizes are added, so callers may hold the result. Objects are drawn before sites from one
// generator: 1,000,000 objects come with 100,000 sites.
const std::pair<std::vector<planPoint>, std::vector<planPoint>>& uniformData(int64_t objects) {
  static std::map<int64_t, std::pair<std::vector<planPoint>, std::vector<planPoint>>> cache;
  auto& data = cache[objects];
  if (data.first.empty()) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 10000);
    // A braced list is evaluated left to right, so x is drawn before y with any compiler.
    for (int64_t i = 0; i < objects; ++i) data.first.push_back({u(rng), u(rng)});
    for (int64_t i = 0; i < objects / 10; ++i) data.second.push_back({u(rng), u(rng)});
  }
  return data;
}

// The data is fetched before the loop, so making it is not timed. The label shows the last
// iteration's total, which lets two runs be compared by answer as well as by time.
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

const std::vector<planPoint>& degenerateSites() {
  static const std::vector<planPoint> sites{{-10, 5}, {5000, -7}, {0, 0}};
  return sites;
}

enum class shape { line, coincident, circle };

const std::vector<planPoint>& degenerateData(shape kind, int64_t objects) {
  static std::map<std::pair<int, int64_t>, std::vector<planPoint>> cache;
  std::vector<planPoint>& data = cache[{static_cast<int>(kind), objects}];
  if (data.empty()) {
    for (int64_t i = 0; i < objects; ++i) {
      const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(objects);
      switch (kind) {
        case shape::line:
          data.push_back({static_cast<double>(i), 0});
          break;
        case shape::coincident:
          data.push_back({1.5, 2.5});
          break;
        case shape::circle:
          data.push_back({100 * std::cos(t), 100 * std::sin(t)});
          break;
      }
    }
  }
  return data;
}

void planDegenerate(benchmark::State& state, shape kind) {
  const std::vector<planPoint>& objects = degenerateData(kind, state.range(0));
  double value = 0;
  for (auto _ : state) {
    maxrnn::planResult result = maxrnn::plan(objects, degenerateSites(), {});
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

BENCHMARK_CAPTURE(planDegenerate, line, shape::line)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(planDegenerate, coincident, shape::coincident)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(planDegenerate, circle, shape::circle)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
