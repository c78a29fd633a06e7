// The grid answers every radius-0 search exactly as the tree's range search does.
#include "overlap/pointIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "overlap/intersection.h"
#include "overlap_fixtures.h"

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

// The index made from the tree's search layout is the one made from the tree, field
// for field: the run makes it so once the tree itself is released.
void expectSameFromTheLayout(const pointIndex& grid, const overlapInput& in,
                             const std::string& what) {
  pointIndex fromLayout;
  ASSERT_TRUE(pointIndex_build(fromLayout, packedTree_new(in.R_C, in.info), 3)) << what;
  ASSERT_EQ(fromLayout.records.size(), grid.records.size()) << what;
  for (size_t k = 0; k < grid.records.size(); ++k) {
    const pointIndexRecord& a = fromLayout.records[k];
    const pointIndexRecord& b = grid.records[k];
    ASSERT_TRUE(a.id == b.id && a.low[0] == b.low[0] && a.low[1] == b.low[1] &&
                a.high[0] == b.high[0] && a.high[1] == b.high[1])
        << what << ", record " << k;
  }
  EXPECT_EQ(fromLayout.cellStart, grid.cellStart) << what;
  EXPECT_EQ(fromLayout.cellRecords, grid.cellRecords) << what;
  EXPECT_TRUE(fromLayout.minX == grid.minX && fromLayout.minY == grid.minY &&
              fromLayout.maxX == grid.maxX && fromLayout.maxY == grid.maxY &&
              fromLayout.inverseSide == grid.inverseSide)
      << what;
  EXPECT_EQ(fromLayout.columns, grid.columns) << what;
  EXPECT_EQ(fromLayout.rows, grid.rows) << what;
  EXPECT_EQ(fromLayout.sectors, grid.sectors) << what;
  EXPECT_TRUE(fromLayout.centreX == grid.centreX && fromLayout.centreY == grid.centreY) << what;
  EXPECT_EQ(fromLayout.sortedPass, grid.sortedPass) << what;
  EXPECT_EQ(fromLayout.sortedFail, grid.sortedFail) << what;
  EXPECT_EQ(fromLayout.sectorBase, grid.sectorBase) << what;
  EXPECT_EQ(fromLayout.byPass, grid.byPass) << what;
  EXPECT_EQ(fromLayout.widestBand, grid.widestBand) << what;
  EXPECT_EQ(fromLayout.ids, grid.ids) << what;
  EXPECT_EQ(fromLayout.byIdDescending, grid.byIdDescending) << what;
}

void expectSameAsTheTree(const overlapInput& in, std::mt19937& rng, const std::string& what) {
  pointIndex grid;
  ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info)) << what;
  expectSameFromTheLayout(grid, in, what);
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = rtreeInfo_withMetric(in.info, metric);
    for (const std::array<float, 2>& p : probesFor(in.circles, rng)) {
      mySet fromTree{{-7}};  // both append after what the set holds
      rangeSearch(fromTree, in.R_C, in.R_C.root, p.data(), 0.0, info);
      mySet fromGrid{{-7}};
      pointIndex_search(grid, p.data(), info, fromGrid);
      ASSERT_EQ(fromGrid.elts, fromTree.elts)
          << what << ", metric " << metric << ", probe (" << p[0] << ", " << p[1] << ")";
    }
  }
}

TEST(PointIndex, AnswersEveryProbeLikeTheTreeInTheSameOrder) {
  std::mt19937 rng(99);
  for (int shape = 0; shape < 3; ++shape) {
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
  for (int i = 0; i < 50; ++i) discs.push_back({static_cast<double>(i % 7), 3.0, 0.0});
  const overlapInput points = overlapInputOf(circlesOf(discs), treeInfo(2, 4, 2));
  expectSameAsTheTree(points, rng, "radius 0");
  discs.push_back({0.0, 0.0, 1e6});
  const overlapInput huge = overlapInputOf(circlesOf(discs), treeInfo(2, 4, 2));
  expectSameAsTheTree(huge, rng, "one huge circle");
}

TEST(PointIndex, SquaresThatOverlapEverywhereAreScannedInOneCellInTheTreesOrder) {
  // Tiny objects far from every site: each circle covers all the others' centres.
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> near(0.0, 1e-3);
  std::vector<disc> discs;
  for (int i = 0; i < 1100; ++i) discs.push_back({near(rng), near(rng), 700.0 + near(rng)});
  for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo()}) {
    const overlapInput in = overlapInputOf(circlesOf(discs), info);
    pointIndex grid;
    ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info)) << info.M;
    EXPECT_EQ(grid.columns * grid.rows, 1) << info.M;
    expectSameAsTheTree(in, rng, "overlapping everywhere, M " + std::to_string(info.M));
  }
}

// Circles of objects in a tiny square, each through one of a few far sites (its k-th
// nearest): every circle holds the square, and all boundaries meet at the sites,
// where the probes gather and the tests are decided by rounding. far: the sites'
// distance; shift moves everything to large coordinates.
std::vector<disc> throughCommonSites(std::mt19937& rng, int32_t n, double far, double shift) {
  std::uniform_real_distribution<double> near(0.0, 1e-3);
  const double sites[3][2] = {{far * 0.6, -far * 0.8}, {-far * 0.28, far * 0.96}, {far, 0.0}};
  std::vector<disc> discs;
  for (int32_t i = 0; i < n; ++i) {
    const double x = near(rng);
    const double y = near(rng);
    const double* site = sites[i % 7 == 0 ? 1 : (i % 11 == 0 ? 2 : 0)];
    discs.push_back({shift + x, shift + y, std::hypot(x - site[0], y - site[1])});
  }
  return discs;
}

// Probes at the crossing points of pairs (as the exact steps make them), at the
// sites and the floats next to them, and across the ring of boundaries.
std::vector<std::array<float, 2>> ringProbes(const circleList& circles, std::mt19937& rng) {
  std::vector<std::array<float, 2>> probes = probesFor(circles, rng);
  std::uniform_int_distribution<size_t> pick(0, circles.items.size() - 1);
  for (int i = 0; i < 3000; ++i) {
    double x[2] = {0, 0};
    double y[2] = {0, 0};
    intersection_ofTwoCircles(circles.items[pick(rng)], circles.items[pick(rng)], x[0], y[0], x[1],
                              y[1]);
    for (int k = 0; k < 2; ++k) {
      const std::array<float, 2> p{static_cast<float>(x[k]), static_cast<float>(y[k])};
      probes.push_back(p);
      if (i % 10 == 0) {
        for (int step = -3; step <= 3; ++step) {
          float a = p[0];
          float b = p[1];
          for (int j = 0; j < std::abs(step); ++j) {
            a = std::nextafter(a, step < 0 ? -1e30f : 1e30f);
            b = std::nextafter(b, step < 0 ? 1e30f : -1e30f);
          }
          probes.push_back({a, p[1]});
          probes.push_back({p[0], b});
          probes.push_back({a, b});
        }
      }
    }
  }
  std::uniform_real_distribution<double> angle(-3.14159265, 3.14159265);
  std::uniform_real_distribution<double> spread(-2e-3, 2e-3);
  const circle& some = circles.items[0];
  for (int i = 0; i < 2000; ++i) {
    const double a = angle(rng);
    const double r = some.radius + spread(rng);
    probes.push_back({static_cast<float>(some.x + r * std::cos(a)),
                      static_cast<float>(some.y + r * std::sin(a))});
  }
  return probes;
}

// Where the squares meet everywhere and the circles share their centres' square, the
// index decides most probes by angular sectors about the centre; they find what the
// tree finds, in its order, and the listing names the same set.
TEST(PointIndex, SectorsAboutACommonCentreAnswerLikeTheTree) {
  std::mt19937 rng(41);
  for (const double far : {54.05, 2000.0}) {
    for (const double shift : {0.0, 3000.0}) {
      for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo()}) {
        const overlapInput in =
            overlapInputOf(circlesOf(throughCommonSites(rng, 1100, far, shift)), info);
        const std::string what = "far " + std::to_string(far) + ", shift " + std::to_string(shift) +
                                 ", M " + std::to_string(info.M);
        pointIndex grid;
        ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info)) << what;
        ASSERT_GT(grid.sectors, 0) << what;
        expectSameFromTheLayout(grid, in, what);
        const rtreeInfo euclidean = rtreeInfo_withMetric(in.info, 2);
        int64_t found = 0;
        int64_t small = 0;
        std::vector<int32_t> positions;
        for (const std::array<float, 2>& p : ringProbes(in.circles, rng)) {
          mySet fromTree;
          rangeSearch(fromTree, in.R_C, in.R_C.root, p.data(), 0.0, euclidean);
          mySet fromGrid;
          pointIndex_search(grid, p.data(), euclidean, fromGrid);
          ASSERT_EQ(fromGrid.elts, fromTree.elts)
              << what << ", probe (" << p[0] << ", " << p[1] << ")";
          bool excluded = false;
          ASSERT_TRUE(pointIndex_listing(grid, p.data(), positions, excluded));
          mySet listed;
          pointIndex_fromListing(grid, positions, excluded, listed);
          ASSERT_EQ(listed.elts, fromTree.elts) << what;
          // The listing that stops once the set cannot exceed a size: small only
          // when the set is no larger, else the whole listing.
          const auto size = static_cast<size_t>(mySet_count(fromTree));
          for (const size_t above : {size_t{0}, size_t{1}, size - 1, size, size + 1,
                                     static_cast<size_t>(rng() % (2 * size + 2))}) {
            const listing got = pointIndex_listingAbove(grid, p.data(), above, positions, excluded);
            ASSERT_NE(got, listing::none);
            if (got == listing::small) {
              ASSERT_LE(size, above) << what;
              ++small;
              continue;
            }
            listed.elts.clear();
            pointIndex_fromListing(grid, positions, excluded, listed);
            ASSERT_EQ(listed.elts, fromTree.elts) << what << ", above " << above;
          }
          found += mySet_count(fromTree);
        }
        EXPECT_GT(found, 0) << what;
        EXPECT_GT(small, 0) << what;
      }
    }
  }
}

// No sectors where the circles do not all hold one point.
TEST(PointIndex, NoSectorsWithoutACommonPoint) {
  std::mt19937 rng(5);
  std::vector<disc> discs = throughCommonSites(rng, 1100, 54.05, 0.0);
  discs.push_back({200.0, 0.0, 150.0});  // meets the others, misses their centres
  const overlapInput in = overlapInputOf(circlesOf(discs), treeInfo());
  pointIndex grid;
  ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info));
  EXPECT_EQ(grid.sectors, 0);
  expectSameAsTheTree(in, rng, "no common point");
}

TEST(PointIndex, DeclinesATreeWhoseRectanglesDoNotContainTheirEntries) {
  std::mt19937 rng(8);
  overlapInput in = overlapInputOf(randomCircles(rng, 100, 0), treeInfo(2, 6, 3));
  pointIndex grid;
  ASSERT_TRUE(pointIndex_build(grid, in.R_C, in.info));
  // Shrink one inner rectangle: the tree's search would now miss entries below it.
  for (treeNode& node : in.R_C.nodes) {
    if (node.kind == kInnerKind) {
      node.high[0] = node.low[0];
      break;
    }
  }
  EXPECT_FALSE(pointIndex_build(grid, in.R_C, in.info));
  EXPECT_FALSE(pointIndex_build(grid, packedTree_new(in.R_C, in.info)));
}

TEST(PointIndex, DeclinesAnEmptyTree) {
  const rtreeInfo info = treeInfo();
  rtree empty = rtree_new(info);
  pointIndex grid;
  EXPECT_FALSE(pointIndex_build(grid, empty, info));
  EXPECT_FALSE(pointIndex_build(grid, packedTree_new(empty, info)));
  rtree_free(empty, info);
  EXPECT_FALSE(pointIndex_build(grid, packedTree_new(empty, info)));
}

}  // namespace
}  // namespace maxrnn
