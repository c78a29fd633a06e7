#pragma once
// Circles, trees and configurations for the overlap-search tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "containers/set.h"
#include "input/point.h"
#include "overlap/circle.h"
#include "overlap/overlapSteps.h"
#include "records/events.h"
#include "records/statistics.h"
#include "rtree/rtree.h"

namespace maxrnn::testing_maxrnn {

using elements = std::vector<int32_t>;

inline rtreeInfo treeInfo(int32_t m = 20, int32_t M = 50, int32_t reinsert_p = 15) {
  rtreeInfo info;
  info.m = m;
  info.M = M;
  info.reinsert_p = reinsert_p;
  info.metric = 2;
  return info;
}

// centre (x, y), radius r
struct disc {
  double x;
  double y;
  double r;
};

inline circleList circlesOf(const std::vector<disc>& discs) {
  circleList list;
  for (const disc& d : discs) list.items.push_back(circle{d.r, d.x, d.y});
  return list;
}

inline pointList pointsOf(const std::vector<std::array<float, 2>>& coords, int32_t firstId) {
  pointList list;
  for (size_t i = 0; i < coords.size(); ++i) {
    point p;
    p.id = firstId + static_cast<int32_t>(i);
    p.coords = coords[i];
    list.items.push_back(p);
  }
  return list;
}

inline std::vector<elements> elementsOf(const mySetSet& list) {
  std::vector<elements> sets;
  for (const auto& set : list.items) sets.push_back(set ? set->elts : elements{});
  return sets;
}

inline mySetSet setListOf(const std::vector<elements>& sets) {
  mySetSet list = mySetSet_new(0);
  for (const elements& values : sets) mySetSet_insert(list, std::make_unique<mySet>(mySet{values}));
  return list;
}

// What a method code tells the exact step: L sets, and an early stop for code 1.
struct stepOptions {
  int32_t L;
  bool earlyStop;
};

inline stepOptions optionsOf(int32_t method, int32_t L) {
  return stepOptions{L, method == 1};
}

// Everything the iterative step reads, built from circles the way the run builds it.
struct overlapInput {
  circleList circles;
  rtreeInfo info;
  rtree R_C;
  mySetSet table;
  std::vector<int32_t> order;
};

inline overlapInput overlapInputOf(circleList circles, const rtreeInfo& info = treeInfo()) {
  overlapInput in{std::move(circles), info, {}, {}, {}};
  in.R_C = buildCircleTree(in.circles, in.info);
  in.table = constructOverlapTable(in.circles, in.R_C, in.info);
  in.order = sortOverlapTable(in.table);
  return in;
}

// Random circles of one of several shapes: uniform, integer grid (ties, coincident
// centres, tangent pairs), tight clusters, and circles through a few shared sites.
inline circleList randomCircles(std::mt19937& rng, int32_t n, int shape) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  circleList list;
  for (int32_t i = 0; i < n; ++i) {
    circle c;
    if (shape == 0) {
      c.x = static_cast<float>(unit(rng) * 100.0);
      c.y = static_cast<float>(unit(rng) * 100.0);
      c.radius = 1.0 + unit(rng) * 8.0;
    } else if (shape == 1) {
      c.x = static_cast<double>(rng() % 9);
      c.y = static_cast<double>(rng() % 9);
      c.radius = static_cast<double>(1 + rng() % 3) * 0.5;
    } else if (shape == 2) {
      const double cx = (rng() % 3) * 20.0;
      c.x = static_cast<float>(cx + unit(rng) * 3.0);
      c.y = static_cast<float>(cx + unit(rng) * 3.0);
      c.radius = static_cast<float>(0.5 + unit(rng) * 3.0);
    } else {
      // Each object's circle passes through the nearest of a few sites, as with
      // k 1: the circles of one site cross each other at it, and the rows offer the
      // same few points again and again.
      constexpr float sites[5][2] = {{20, 20}, {70, 30}, {40, 60}, {80, 80}, {10, 90}};
      const auto x = static_cast<float>(unit(rng) * 100.0);
      const auto y = static_cast<float>(unit(rng) * 100.0);
      double nearest = std::numeric_limits<double>::infinity();
      for (const auto& site : sites) {
        const auto dx = static_cast<double>(x - site[0]);
        const auto dy = static_cast<double>(y - site[1]);
        nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
      }
      c.x = x;
      c.y = y;
      c.radius = nearest;
    }
    list.items.push_back(c);
  }
  return list;
}

// A fresh statistics record and a sink that keeps the lines, and the context that
// points a step at both.
struct stepScope {
  statistics stat;
  recordingSink sink;
  const stepContext context;
  explicit stepScope(stepOptions options, int32_t threads = 1)
      : context{options.L, options.earlyStop, stat, sink, threads} {}
  stepScope(const stepScope&) = delete;
  stepScope& operator=(const stepScope&) = delete;
  [[nodiscard]] std::string lines() const { return runEvents_format(sink.events); }
};

}  // namespace maxrnn::testing_maxrnn
