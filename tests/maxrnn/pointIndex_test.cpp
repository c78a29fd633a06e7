// The grid answers every radius-0 search exactly as the tree's range search does.
#include "maxrnn/pointIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "maxrnn_fixtures.h"

namespace maxrnn {
namespace {

using namespace testing_maxrnn;

// Probes where the two could part: square corners and sides, centres, crossing
// points of neighbours, points just outside, far away, and values that are not
// finite.
std::vector<std::array<float, 2>> probesFor(const circleList& circles, std::mt19937& rng) {
  std::vector<std::array<float, 2>> probes;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  probes.push_back({0.0f, 0.0f});
  probes.push_back({-0.0f, -0.0f});
  probes.push_back({nan, 1.0f});
  probes.push_back({1.0f, inf});
  probes.push_back({-inf, -inf});
  probes.push_back({1e30f, -1e30f});
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Sides are computed in double and narrowed once, the same rounding that plainOverlap in the
  // overlap tests applies to a circle's square. Each circle adds eight probes, so 300 circles give
  // 2406 with the six fixed ones.
  for (const circle& c : circles.items) {
    const auto lx = static_cast<float>(c.x - c.radius);
    const auto hx = static_cast<float>(c.x + c.radius);
    const auto ly = static_cast<float>(c.y - c.radius);
    const auto hy = static_cast<float>(c.y + c.radius);
    const auto cx = static_cast<float>(c.x);
    const auto cy = static_cast<float>(c.y);
    for (const std::array<float, 2>& p : std::vector<std::array<float, 2>>{
             {lx, ly},
             {hx, hy},
             {lx, cy},
             {cx, hy},
             {cx, cy},
             {std::nextafter(lx, -inf), cy},
             {cx, std::nextafter(hy, inf)},
             {lx + (hx - lx) * unit(rng), ly + (hy - ly) * unit(rng)}}) {
      probes.push_back(p);
    }
  }
  return probes;
}

// Builds one grid from the tree and runs both searches on each probe. It returns void because the
// ASSERT macros need that; a failure leaves only this helper, and the calling test goes on.
void expectSameAsTheTree(const overlapInput& in, std::mt19937& rng, const std::string& what) {
  pointIndex grid;
  ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info)) << what;
  // The same grid must serve both metrics, as the metric is handed over only at search time. Each
  // pass draws fresh interior points from rng.
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = rtreeInfo_withMetric(in.info, metric);
    for (const std::array<float, 2>& p : probesFor(in.circles, rng)) {
      mySet fromTree{{-7}};  // both append after what the set holds
      range_search(fromTree, in.R_C, in.R_C.root, p.data(), 0.0, info);
      mySet fromGrid{{-7}};
      pointIndex_search(grid, p.data(), info, fromGrid);
      // The lists are compared element by element, so a right set of circles in another order
      // fails. The leading -7, which no circle index can equal, reveals a search that clears the
      // set.
      ASSERT_EQ(fromGrid.elts, fromTree.elts)
          << what << ", metric " << metric << ", probe (" << p[0] << ", " << p[1] << ")";
    }
  }
}

TEST(PointIndex, AnswersEveryProbeLikeTheTreeInTheSameOrder) {
  std::mt19937 rng(99);
  for (int shape = 0; shape < 3; ++shape) {
    // The order of the results depends on the shape of the tree, so each kind of circles is tried
    // with several tree parameters, on newly drawn circles each time.
    for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo(2, 6, 3), treeInfo()}) {
      const overlapInput in = overlapInputOf(randomCircles(rng, 300, shape), info);
      expectSameAsTheTree(in, rng,
                          "shape " + std::to_string(shape) + ", M " + std::to_string(info.M));
    }
  }
}

TEST(PointIndex, HandlesPointCirclesAndOneHugeCircle) {
  std::mt19937 rng(3);
  std::vector<disc> discs;
  // Centres repeat: x takes only the values 0 to 6, so eight discs share (0, 3) and seven share
  // each other point. Every duplicate must be reported, and each square has shrunk to a point
  // where its sides and centre coincide.
  for (int i = 0; i < 50; ++i) discs.push_back({static_cast<double>(i % 7), 3.0, 0.0});
  const overlapInput points = overlapInputOf(circlesOf(discs), treeInfo(2, 4, 2));
  expectSameAsTheTree(points, rng, "radius 0");
  // The added disc is 2e6 wide and covers all the others, which lie within 6 units of one another.
  discs.push_back({0.0, 0.0, 1e6});
  const overlapInput huge = overlapInputOf(circlesOf(discs), treeInfo(2, 4, 2));
  expectSameAsTheTree(huge, rng, "one huge circle");
}

TEST(PointIndex, SquaresThatOverlapEverywhereAreScannedInOneCellInTheTreesOrder) {
  // Tiny objects far from every site: each circle covers all the others' centres.
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> near(0.0, 1e-3);
  std::vector<disc> discs;
  // Centres differ by less than 0.001 on each axis while radii are at least 700, so the squares
  // are nearly identical.
  for (int i = 0; i < 1100; ++i) discs.push_back({near(rng), near(rng), 700.0 + near(rng)});
  for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo()}) {
    const overlapInput in = overlapInputOf(circlesOf(discs), info);
    pointIndex grid;
    ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info)) << info.M;
    // More cells would not separate these squares; they would only repeat nearly the same list of
    // 1100 circles.
    EXPECT_EQ(grid.columns * grid.rows, 1) << info.M;
    expectSameAsTheTree(in, rng, "overlapping everywhere, M " + std::to_string(info.M));
  }
}

TEST(PointIndex, DeclinesATreeWhoseRectanglesDoNotContainTheirEntries) {
  std::mt19937 rng(8);
  overlapInput in = overlapInputOf(randomCircles(rng, 100, 0), treeInfo(2, 6, 3));
  pointIndex grid;
  // The intact tree must be accepted first, so that the later refusal can only come from the
  // changed rectangle.
  ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info));
  // Shrink one inner rectangle: the tree's search would now miss entries below it.
  for (tree_node& node : in.R_C.nodes) {
    if (node.kind == kInnerKind) {
      // Moving the high side onto the low one leaves a rectangle of no width, and entries reaching
      // further right stick out of it. One such node is enough: a grid would still find entries
      // that the tree's search no longer reaches, and the two answers would part.
      node.high[0] = node.low[0];
      break;
    }
  }
  EXPECT_FALSE(pointIndex_build(grid, in.R_C, in.info));
}

TEST(PointIndex, DeclinesAnEmptyTree) {
  const rtreeInfo info = treeInfo();
  // Nothing is inserted, so there are no circles to lay a grid over. The build reports this by
  // returning false, which callers must check before they search.
  const rtree empty = rtree_new(info);
  pointIndex grid;
  EXPECT_FALSE(pointIndex_build(grid, empty, info));
}

}  // namespace
}  // namespace maxrnn
