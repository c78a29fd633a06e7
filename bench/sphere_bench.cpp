// The planner on the sphere against the plane on the same numbers: clients in
// 200 clusters over the world (3 degrees across) and sites uniform on the sphere, a
// thirtieth as many; the best place and three greedy places, wall-clock time on
// every core (MAXRNN_THREADS to change it). The plane reads the same longitudes and
// latitudes as planar coordinates: the cost of the sphere's exactness, not a
// comparison of answers.
//
//   build/release/bench/sphere_bench --benchmark_filter=/135000
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "planner/plan.h"
#include "planner/sphere.h"

namespace {

using maxrnn::planPoint;

const std::pair<std::vector<planPoint>, std::vector<planPoint>>& worldData(int64_t objects) {
  static std::map<int64_t, std::pair<std::vector<planPoint>, std::vector<planPoint>>> cache;
  auto& data = cache[objects];
  if (data.first.empty()) {
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> u(-1, 1);
    std::normal_distribution<double> spread(0, 3);
    std::vector<planPoint> centres;
    for (int i = 0; i < 200; ++i) {
      centres.push_back({180 * u(rng), std::asin(0.9 * u(rng)) * 180 / std::numbers::pi});
    }
    for (int64_t i = 0; i < objects; ++i) {
      const planPoint c = centres[static_cast<size_t>(i % 200)];
      double lon = c.x + spread(rng);
      if (lon > 180) lon -= 360;
      if (lon < -180) lon += 360;
      data.first.push_back({lon, std::clamp(c.y + spread(rng), -90.0, 90.0)});
    }
    for (int64_t i = 0; i < objects / 30; ++i) {
      data.second.push_back({180 * u(rng), std::asin(u(rng)) * 180 / std::numbers::pi});
    }
  }
  return data;
}

void planWorld(benchmark::State& state, maxrnn::planParameters params, bool sphere) {
  const auto& [objects, sites] = worldData(state.range(0));
  double value = 0;
  for (auto _ : state) {
    maxrnn::planResult result =
        sphere ? maxrnn::sphere_plan(objects, sites, params) : maxrnn::plan(objects, sites, params);
    benchmark::DoNotOptimize(result.places.data());
    value = result.total;
  }
  state.SetLabel("total " + std::to_string(value));
}

maxrnn::planParameters greedy() {
  maxrnn::planParameters p;
  p.mode = maxrnn::planMode::places;
  p.places = 3;
  return p;
}

}  // namespace

BENCHMARK_CAPTURE(planWorld, sphereBest, maxrnn::planParameters{}, true)
    ->Arg(20000)
    ->Arg(135000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(planWorld, planeBest, maxrnn::planParameters{}, false)
    ->Arg(20000)
    ->Arg(135000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(planWorld, spherePlaces3, greedy(), true)
    ->Arg(135000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
