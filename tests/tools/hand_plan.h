#pragma once
// A plan built by hand, for what the outputs draw of zones and of places chosen
// together before the planner computes them in a test.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/planning/plan_output.h"

namespace maxrnn::tools::testing {

inline std::vector<planPoint> square(double x0, double y0, double side, bool clockwise = false) {
  std::vector<planPoint> ring = {
      {x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}};
  if (clockwise) std::reverse(ring.begin(), ring.end());
  return ring;
}

// Six objects, two sites, two places chosen together that beat greedy by 2, and two
// zones: for 0.5 a square of side 10 with a hole of side 2 and a square of side 2
// beside it (area 100), for 1 a unit square.
struct handPlan {
  planInputs inputs;
  planParameters params;
  planResult result;

  handPlan() {
    inputs.objectFile = "objects.txt";
    inputs.siteFile = "sites.txt";
    inputs.objects = {{1, 1, 1}, {2, 2, 1}, {3, 3, 2}, {4, 21, 1}, {5, 22, 1}, {6, 40, 40}};
    inputs.sites = {{1, 0, 8}, {2, 30, 8}};
    params.mode = planMode::places;
    params.places = 2;
    params.joint = true;
    params.zones = {0.5, 1};
    result.joint = true;
    result.total = 5;
    result.greedyTotal = 3;
    result.bound = 5;
    result.optimal = true;
    plannedPlace a;
    a.x = 2;
    a.y = 1.5;
    a.value = 3;
    a.objects = {0, 1, 2};
    a.region = square(1.5, 1, 1);
    plannedPlace b;
    b.x = 21.5;
    b.y = 1;
    b.value = 2;
    b.objects = {3, 4};
    b.region = square(21, 0.5, 1);
    result.places = {a, b};
    planZone half;
    half.fraction = 0.5;
    half.minValue = 1.5;
    half.polygons = {{square(0, 0, 10), square(4, 4, 2, true)}, {square(20, 0, 2)}};
    half.area = 100;
    half.across = std::hypot(22.0, 10.0);
    planZone whole;
    whole.fraction = 1;
    whole.minValue = 3;
    whole.polygons = {{square(1.5, 1, 1)}};
    whole.area = 1;
    whole.across = std::sqrt(2.0);
    result.zones = {half, whole};
  }

  [[nodiscard]] planReport report() const { return planReport_build(inputs, params, result); }
};

}  // namespace maxrnn::tools::testing
