// The walk's bound against the search itself: on random, tied, tangent, nested and
// coincident circles, near the origin and far from it, every probe of every pair of
// the overlap table has a bound at least the size of the set the radius-0 search
// finds there, and on ordinary data the bound is defined for nearly every probe.
#include "overlap/widenedArcBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "overlap/overlapSteps.h"
#include "overlap/probe.h"

namespace maxrnn {
namespace {

struct boundCase {
  std::string name;
  circleList circles;
  double definedShare;  // the least share of probes the bound must speak for
  double nearShare;     // the least share of those bounded within 2 of the search
};

circleList uniformCircles(uint32_t seed, int32_t n, double offset, double side, double radius) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, side), r(radius / 10, radius);
  circleList list;
  for (int32_t i = 0; i < n; ++i) list.items.push_back({r(rng), offset + u(rng), offset + u(rng)});
  return list;
}

// Influence circles of integer objects and sites: radii sqrt of whole numbers, many
// circles through one site, tangent and nested circles, duplicates.
circleList gridCircles(uint32_t seed, int32_t n, double offset) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> u(0, 12);
  std::vector<std::pair<double, double>> sites;
  for (int32_t i = 0; i < 6; ++i) sites.emplace_back(u(rng), u(rng));
  circleList list;
  for (int32_t i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    double best = INFINITY;
    for (const auto& [sx, sy] : sites) best = std::min(best, std::hypot(x - sx, y - sy));
    list.items.push_back({best, offset + x, offset + y});
  }
  return list;
}

// Pairs that touch from outside and from inside, and concentric rings.
circleList touchingCircles() {
  circleList list;
  for (int32_t i = 0; i < 20; ++i) {
    const double r = 1 + i * 0.25;
    list.items.push_back({r, 0, 0});                // concentric
    list.items.push_back({r, 2 * r + 0.5, 0});      // tangent to the next from outside
    list.items.push_back({0.5, 3 * r + 1, 0});      // touching it
    list.items.push_back({r / 2, 0.5 + r / 2, 0});  // inside the ring, touching it
  }
  list.items.push_back(list.items[5]);
  list.items.push_back(list.items[5]);
  return list;
}

std::vector<boundCase> cases() {
  std::vector<boundCase> all;
  // Nested circles do not cross: their probes lie off the boundary, unbounded.
  all.push_back({"uniform", uniformCircles(1, 300, 0, 100, 15), 0.85, 0.95});
  all.push_back({"uniform1e3", uniformCircles(2, 300, 1e3, 100, 15), 0.85, 0.95});
  all.push_back({"uniform1e5", uniformCircles(3, 300, 1e5, 100, 15), 0.85, 0.95});
  all.push_back({"dense", uniformCircles(4, 400, 0, 10, 8), 0.75, 0.95});
  all.push_back({"grid", gridCircles(5, 200, 0), 0.9, 0.95});
  // Far from the origin the search at a rounded probe misses most of the circles
  // through a site, which the bound counts.
  all.push_back({"grid1e4", gridCircles(6, 200, 1e4), 0.9, 0});
  all.push_back({"touching", touchingCircles(), 0.6, 0.95});
  return all;
}

TEST(ProbeBound, NeverBelowTheSearchAndDefinedForNearlyEveryProbe) {
  for (const boundCase& c : cases()) {
    for (const int32_t M : {50, 4}) {
      const rtreeInfo info{M == 50 ? 20 : 2, M, M == 50 ? 15 : 1, 2};
      const rtree R_C = buildCircleTree(c.circles, info);
      const mySetSet table = constructOverlapTable(c.circles, R_C, info);
      const boundSetting setting = boundSetting_new(c.circles, R_C, info);
      const pointSearch search{R_C, nullptr, info};
      boundaryBound bound;
      mySet found;
      int64_t probes = 0, defined = 0, near = 0;
      for (int32_t a = 0; a < circleList_count(c.circles); ++a) {
        boundaryBound_build(bound, setting, a, found);
        for (const int32_t b : table.items[static_cast<size_t>(a)]->elts) {
          floatPoint first{}, second{};
          pairProbes(c.circles, a, b, first, second);
          for (const floatPoint p : {first, second}) {
            found.elts.clear();
            pointSearch_run(search, p, found);
            const int32_t exact = mySet_count(found);
            const int32_t at = boundaryBound_at(bound, p);
            ++probes;
            ASSERT_EQ(boundaryBound_near(bound, p), at >= 0);
            if (at < 0) continue;
            ++defined;
            // The deepest point of the walk bounds it everywhere, as a row's ceiling.
            ASSERT_GE(boundaryBound_deepest(bound), at) << c.name << " circle " << a;
            if (at <= exact + 2) ++near;
            ASSERT_GE(at, exact) << c.name << " M " << M << " circle " << a << " with " << b
                                 << " at " << p.x << " " << p.y;
          }
        }
      }
      ASSERT_GT(probes, 0) << c.name;
      EXPECT_GE(static_cast<double>(defined) / static_cast<double>(probes), c.definedShare)
          << c.name << " M " << M;
      // The walked circle and its partner pass through their crossing and are always
      // counted; the search misses them where the probe's rounding to single
      // precision exceeds the tolerance (far from the origin).
      EXPECT_GE(static_cast<double>(near), c.nearShare * static_cast<double>(defined))
          << c.name << " M " << M;
    }
  }
}

// The test the bound widens is the search's own: the circles searchCovers admits at
// a probe are exactly those the search reports.
TEST(ProbeBound, SearchCoversIsTheSearchsTest) {
  const circleList circles = uniformCircles(9, 200, 1e3, 50, 10);
  const rtreeInfo info{20, 50, 15, 2};
  const rtree R_C = buildCircleTree(circles, info);
  const pointSearch search{R_C, nullptr, info};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(1e3, 1e3 + 50);
  mySet found;
  for (int32_t q = 0; q < 300; ++q) {
    const floatPoint p{static_cast<float>(u(rng)), static_cast<float>(u(rng))};
    found.elts.clear();
    pointSearch_run(search, p, found);
    int32_t covering = 0;
    for (const circle& c : circles.items) covering += searchCovers(c, p) ? 1 : 0;
    EXPECT_EQ(covering, mySet_count(found));
  }
}

// The deepest point is the largest count of closed arcs over any angle: arcs that
// only touch at an end still overlap there.
TEST(ProbeBound, DeepestIsTheLargestCountOverAnyAngle) {
  struct arcCase {
    std::vector<std::pair<double, double>> arcs;
    int32_t deepest;
  };
  const std::vector<arcCase> table = {
      {{}, 1},
      {{{0.5, 1.0}}, 2},
      {{{0.5, 1.0}, {1.0, 2.0}}, 3},              // touching ends
      {{{0.5, 1.0}, {1.5, 2.0}, {1.6, 1.7}}, 3},  // nested
      {{{0.0, 6.0}, {0.1, 0.2}, {0.3, 0.4}, {0.35, 0.5}}, 4},
      {{{1.0, 1.0}, {1.0, 1.0}, {0.5, 2.0}}, 4},  // arcs of one angle
  };
  for (const arcCase& c : table) {
    boundaryBound bound;
    bound.always = 1;
    bound.angled = true;
    for (const auto& [from, to] : c.arcs) {
      bound.starts.push_back(from);
      bound.ends.push_back(to);
    }
    std::sort(bound.starts.begin(), bound.starts.end());
    std::sort(bound.ends.begin(), bound.ends.end());
    EXPECT_EQ(boundaryBound_deepest(bound), c.deepest);
  }
}

// Whether a point is near the boundary, settled mostly from its squared distance,
// against the test written out, at points across the edges of the band.
TEST(ProbeBound, NearIsTheTestOfTheDistance) {
  for (const boundCase& c : cases()) {
    const rtreeInfo info{20, 50, 15, 2};
    const rtree R_C = buildCircleTree(c.circles, info);
    const boundSetting setting = boundSetting_new(c.circles, R_C, info);
    boundaryBound bound;
    mySet found;
    int64_t nearCount = 0, farCount = 0;
    for (int32_t a = 0; a < circleList_count(c.circles); a += 3) {
      boundaryBound_count(bound, setting, a, found);
      for (int32_t step = -56; step <= 56; ++step) {
        const double angle = 0.37 * step + a;
        const double d = bound.radius + bound.slack * step / 16.0;
        const floatPoint p{static_cast<float>(bound.x + d * std::cos(angle)),
                           static_cast<float>(bound.y + d * std::sin(angle))};
        const double dx = static_cast<double>(p.x) - bound.x;
        const double dy = static_cast<double>(p.y) - bound.y;
        const double at = std::sqrt(dx * dx + dy * dy);
        const double error = 1e-15 * (at + bound.radius + std::abs(bound.x) + std::abs(bound.y));
        const bool plain = std::abs(at - bound.radius) + error <= bound.slack && at != 0;
        ASSERT_EQ(boundaryBound_near(bound, p), plain)
            << c.name << " circle " << a << " step " << step;
        (plain ? nearCount : farCount) += 1;
      }
    }
    EXPECT_GT(nearCount, 0) << c.name;
    EXPECT_GT(farCount, 0) << c.name;
  }
}

// The walk without the angles finds what the angled walk finds, takes each square
// as the tree holds it (the circle's square on these trees), and its fullest sector
// bounds the angled walk's deepest point and so every probe on the boundary.
TEST(ProbeBound, TheSectorsBoundWhatTheAnglesDo) {
  for (const boundCase& c : cases()) {
    for (const int32_t M : {50, 4}) {
      const rtreeInfo info{M == 50 ? 20 : 2, M, M == 50 ? 15 : 1, 2};
      const rtree R_C = buildCircleTree(c.circles, info);
      const boundSetting setting = boundSetting_new(c.circles, R_C, info);
      const pointSearch search{R_C, nullptr, info};
      boundaryBound angled, counted;
      mySet foundAngled, foundCounted, rowAngled, rowCounted, row;
      for (int32_t a = 0; a < circleList_count(c.circles); ++a) {
        boundaryBound_buildWithRow(angled, setting, a, foundAngled, rowAngled);
        boundaryBound_countWithRow(counted, setting, a, foundCounted, rowCounted);
        ASSERT_EQ(foundAngled.elts, foundCounted.elts) << c.name << " circle " << a;
        ASSERT_EQ(counted.squares.size(), foundCounted.elts.size());
        for (size_t i = 0; i < foundCounted.elts.size(); ++i) {
          float low[kDim] = {}, high[kDim] = {};
          transformCircleToMBR(circle_getCircle(c.circles, foundCounted.elts[i]), low, high, info);
          for (int32_t d = 0; d < kDim; ++d) {
            ASSERT_EQ(counted.squares[i].low[d], low[d]);
            ASSERT_EQ(counted.squares[i].high[d], high[d]);
          }
        }
        row.elts.clear();
        overlapRow(c.circles, a, R_C, info, row);
        ASSERT_EQ(rowAngled.elts, row.elts) << c.name << " circle " << a;
        ASSERT_EQ(rowCounted.elts, row.elts) << c.name << " circle " << a;

        const int32_t sectors = boundaryBound_bySectors(counted);
        ASSERT_EQ(boundaryBound_bySectors(angled), sectors) << c.name << " circle " << a;
        ASSERT_EQ(boundaryBound_deepest(counted), sectors);
        ASSERT_GE(sectors, boundaryBound_deepest(angled))
            << c.name << " M " << M << " circle " << a;
        for (const int32_t b : row.elts) {
          floatPoint first{}, second{};
          pairProbes(c.circles, a, b, first, second);
          for (const floatPoint p : {first, second}) {
            const int32_t at = boundaryBound_at(counted, p);
            ASSERT_EQ(at >= 0, boundaryBound_at(angled, p) >= 0);
            if (at < 0) continue;
            ASSERT_EQ(at, sectors);
            foundCounted.elts.clear();
            pointSearch_run(search, p, foundCounted);
            ASSERT_GE(at, mySet_count(foundCounted)) << c.name << " circle " << a << " with " << b;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace maxrnn
