// The search layout against the tree it copies: the same ids in the same order, the
// same squares, and the same k-th distance, on shapes down to M = 2 and on data full
// of coincident, nested and touching squares, under both metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

struct packedShape {
  int32_t M, m, p;
  int32_t count;
};

constexpr packedShape kShapes[] = {
    {2, 1, 1, 300}, {4, 2, 1, 500}, {6, 3, 2, 700}, {50, 20, 15, 3000}};

// Squares of coarse centres and sides: many coincident, nested and touching.
std::vector<foundSquare> squaresFor(std::mt19937& random, int32_t count, float offset) {
  std::uniform_int_distribution<int32_t> cell(0, 40);
  std::uniform_int_distribution<int32_t> side(0, 6);
  std::vector<foundSquare> squares;
  for (int32_t i = 0; i < count; ++i) {
    const float x = offset + static_cast<float>(cell(random)) * 0.5f;
    const float y = offset + static_cast<float>(cell(random)) * 0.5f;
    const float r = static_cast<float>(side(random)) * 0.75f;
    squares.push_back({{x - r, y - r}, {x + r, y + r}});
  }
  return squares;
}

// Each id is the square's index in squares, which the range test uses to look a reported square up
// again.
rtree treeOf(const std::vector<foundSquare>& squares, const rtreeInfo& info) {
  rtree tree = rtree_new(info);
  for (size_t i = 0; i < squares.size(); ++i) {
    rtree_insertRect(tree, squares[i].low, squares[i].high, static_cast<int32_t>(i), info);
  }
  return tree;
}

// Compares four searches per query: the tree's with and without squares, and the packed copy's
// with and without. The id lists are compared as sequences, so the order of the reports counts as
// well as the ids.
TEST(PackedTree, RangeSearchReportsWhatTheTreeReports) {
  std::mt19937 random(71);
  for (const packedShape& shape : kShapes) {
    for (const int32_t metric : {2, 1}) {
      for (const float offset : {0.0f, 3000.0f}) {
        const rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
        const std::vector<foundSquare> squares = squaresFor(random, shape.count, offset);
        const rtree tree = treeOf(squares, info);
        const packedTree packed = packedTree_new(tree, info);
        ASSERT_TRUE(packed.usable);
        // The squares' centres run from offset to offset + 20, so the queries reach two units
        // beyond them on each side.
        std::uniform_real_distribution<float> at(offset - 2, offset + 22);
        std::uniform_int_distribution<int32_t> reach(0, 8);
        int64_t reported = 0;
        for (int trial = 0; trial < 400; ++trial) {
          // Radius 0 at grid points (on many squares' sides and centres) and off them.
          const float centre[kDim] = {
              trial % 2 == 0 ? offset + static_cast<float>(trial % 41) * 0.5f : at(random),
              trial % 2 == 0 ? offset + static_cast<float>(trial % 37) * 0.5f : at(random)};
          const double radius = trial % 3 == 0 ? 0.0 : reach(random) * 0.375;
          mySet expected;
          std::vector<foundSquare> expectedSquares;
          searchScratch scratch;
          rangeSearchWithSquares(expected, expectedSquares, tree, tree.root, centre, radius, info,
                                 scratch);
          mySet plain;
          rangeSearch(plain, tree, tree.root, centre, radius, info);
          ASSERT_EQ(plain.elts, expected.elts);
          mySet got;
          std::vector<foundSquare> gotSquares;
          packed_rangeSearch(got, &gotSquares, packed, centre, radius, info);
          const std::string where = "M " + std::to_string(shape.M) + " metric " +
                                    std::to_string(metric) + " trial " + std::to_string(trial);
          ASSERT_EQ(got.elts, expected.elts) << where;
          ASSERT_EQ(gotSquares.size(), expectedSquares.size());
          for (size_t i = 0; i < gotSquares.size(); ++i) {
            for (int32_t j = 0; j < kDim; ++j) {
              // The low corner is checked against the square that was inserted, found through its
              // id, and the high corner against the tree's own answer.
              ASSERT_EQ(gotSquares[i].low[j], squares[static_cast<size_t>(got.elts[i])].low[j]);
              ASSERT_EQ(gotSquares[i].high[j], expectedSquares[i].high[j]);
            }
          }
          // Passing nullptr for the squares must not change the ids. got is emptied first, so ids
          // from the call before cannot mix with the new ones.
          got.elts.clear();
          packed_rangeSearch(got, nullptr, packed, centre, radius, info);
          ASSERT_EQ(got.elts, expected.elts) << where;
          reported += mySet_count(got);
        }
        // Agreement on empty results would prove little, so the 400 trials together must report
        // more than one id each on average.
        EXPECT_GT(reported, 400);
      }
    }
  }
}

// Query radii a few units in the last place either side of the one at which a
// square's circle just meets the query: the circle test decides alike there.
TEST(PackedTree, RangeSearchDecidesAlikeAtTheEdgeOfTheCircleTest) {
  std::mt19937 random(74);
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = makeInfo(6, 3, 2, metric);
    const std::vector<foundSquare> squares = squaresFor(random, 200, 17.0f);
    const rtree tree = treeOf(squares, info);
    const packedTree packed = packedTree_new(tree, info);
    std::uniform_real_distribution<float> at(0, 50);
    int32_t met = 0;
    for (int trial = 0; trial < 300; ++trial) {
      const foundSquare& s = squares[random() % squares.size()];
      const float centre[kDim] = {at(random), at(random)};
      const float nodeCentre[kDim] = {(s.low[0] + s.high[0]) * 0.5f, (s.low[1] + s.high[1]) * 0.5f};
      const double nodeRadius = static_cast<double>(s.high[0] - s.low[0]) * 0.5;
      const double d = metric == 2 ? euclideanDistance(nodeCentre, centre, info)
                                   : manhattanDistance(nodeCentre, centre, info);
      // The 1e-05 allows for the circle test's tolerance: with d = 5 and a node radius of 1.5 the
      // limit lies at 3.49999, not 3.5.
      double radius = d - nodeRadius - 1e-05;
      if (!(radius > 0)) continue;
      // Four steps down and then eight tries upwards cover the four doubles below the limit, the
      // limit itself and the three above it.
      for (int step = 0; step < 4; ++step) radius = std::nextafter(radius, 0.0);
      for (int step = 0; step < 8; ++step, radius = std::nextafter(radius, 1e300)) {
        mySet expected;
        rangeSearch(expected, tree, tree.root, centre, radius, info);
        mySet got;
        packed_rangeSearch(got, nullptr, packed, centre, radius, info);
        ASSERT_EQ(got.elts, expected.elts) << "metric " << metric << " trial " << trial;
        met += mySet_count(got);
      }
    }
    EXPECT_GT(met, 0);
  }
}

// The query's square formed in double precision ends a millionth short of a float
// on each side; squares that start at that float lie outside it, though their
// circles pass the circle test with its tolerance.
TEST(PackedTree, RangeSearchKeepsTheQuerySquaresDoubleEdges) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const float centre[kDim] = {1000.0f, -1000.0f};
  // The query's right side is 1000.124999. Floats near 1000 are 2^-14, about 0.00006, apart, so
  // rounding that side to float would give 1000.125 and touch the first square. The circle test
  // lets that square through: its centre is 0.625 away, and 0.5 + 0.124999 + 0.00001 is slightly
  // more. Only comparing the edges in double keeps it out.
  const double radius = 0.125 - 1e-6;
  const std::vector<foundSquare> squares = {
      {{1000.125f, -1000.5f}, {1001.125f, -999.5f}},  // past the right side
      {{998.875f, -1000.5f}, {999.875f, -999.5f}},    // past the left side
      {{999.5f, -999.875f}, {1000.5f, -998.875f}},    // past the top
      {{999.5f, -1001.125f}, {1000.5f, -1000.125f}},  // past the bottom
      {{1000.0f, -1000.25f}, {1000.5f, -999.75f}}};   // inside
  const rtree tree = treeOf(squares, info);
  const packedTree packed = packedTree_new(tree, info);
  mySet expected;
  rangeSearch(expected, tree, tree.root, centre, radius, info);
  // The tree's answer is pinned to the one inside square first, so the comparison with the copy
  // below rests on a known result.
  EXPECT_EQ(expected.elts, std::vector<int32_t>{4});
  mySet got;
  packed_rangeSearch(got, nullptr, packed, centre, radius, info);
  EXPECT_EQ(got.elts, expected.elts);
}

TEST(PackedTree, KthDistanceIsTheTreesOnPointsFullOfTies) {
  std::mt19937 random(72);
  std::uniform_int_distribution<int32_t> cell(0, 30);
  for (const packedShape& shape : kShapes) {
    for (const int32_t metric : {2, 1}) {
      const rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
      rtree tree = rtree_new(info);
      // Only half of shape.count is inserted, so the largest k below asks for twice as many points
      // as there are, and both searches must report the missing neighbour alike.
      for (int32_t i = 0; i < shape.count / 2; ++i) {
        const float p[kDim] = {static_cast<float>(cell(random)), static_cast<float>(cell(random))};
        rtree_insertPoint(tree, p, i, info);
      }
      const packedTree packed = packedTree_new(tree, info);
      ASSERT_TRUE(packed.usable);
      for (int trial = 0; trial < 300; ++trial) {
        // Offsets of 0, 0.25 and 0.5 put the query on a column of the points, off it, and midway
        // between two columns, where distances to both sides tie.
        const float q[kDim] = {static_cast<float>(cell(random)) + (trial % 3) * 0.25f,
                               static_cast<float>(cell(random))};
        for (const int32_t k : {1, 2, 5, shape.count}) {
          ASSERT_EQ(packed_kthDistance(packed, q, k, info), knnDistance(tree, q, k, info))
              << "M " << shape.M << " metric " << metric << " k " << k;
        }
      }
    }
  }
}

enum class siteLayout { uniform, ties, line, single };

std::vector<std::array<float, 2>> sitesFor(siteLayout layout, std::mt19937& random) {
  std::uniform_real_distribution<float> u(-50, 50);
  std::uniform_int_distribution<int32_t> cell(0, 20);
  std::vector<std::array<float, 2>> sites;
  const int32_t count = layout == siteLayout::single ? 1 : 2000;
  for (int32_t i = 0; i < count; ++i) {
    switch (layout) {
      case siteLayout::uniform:
        sites.push_back({u(random), u(random)});
        break;
      case siteLayout::ties:  // coincident sites, and sites on the cells' boundaries
        sites.push_back({static_cast<float>(cell(random)), static_cast<float>(cell(random))});
        break;
      case siteLayout::line:
        // These sites have no extent in y, and the single site has none on either axis, so the
        // grid is formed over ranges of zero length.
        sites.push_back({u(random), 7.0f});
        break;
      case siteLayout::single:
        sites.push_back({3.0f, -2.0f});
        break;
    }
  }
  return sites;
}

// The grid's k-th distance where it answers, the tree's everywhere: queries on the
// sites, between them, on the grid's boundaries, and far outside.
TEST(SiteGrid, KthDistanceIsTheTreesWhereverItAnswers) {
  std::mt19937 random(73);
  for (const siteLayout layout :
       {siteLayout::uniform, siteLayout::ties, siteLayout::line, siteLayout::single}) {
    for (const int32_t metric : {2, 1}) {
      const rtreeInfo info = makeInfo(50, 20, 15, metric);
      rtree tree = rtree_new(info);
      const std::vector<std::array<float, 2>> sites = sitesFor(layout, random);
      for (size_t i = 0; i < sites.size(); ++i) {
        rtree_insertPoint(tree, sites[i].data(), static_cast<int32_t>(i), info);
      }
      const packedTree packed = packedTree_new(tree, info);
      for (const int32_t k : {1, 3, 8}) {
        const siteGrid grid = siteGrid_new(packed, k);
        ASSERT_TRUE(grid.usable) << static_cast<int>(layout);
        // The grid of the same points in another order, as the circles make it
        // while the tree is still being built: it answers the same queries alike.
        std::vector<std::array<float, 2>> shuffled = sites;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const siteGrid fromPoints = siteGrid_ofPoints(shuffled, k);
        int32_t answered = 0;
        std::uniform_real_distribution<float> near(-60, 60);
        for (int trial = 0; trial < 600; ++trial) {
          std::array<float, 2> q{};
          if (trial % 3 == 0) {
            q = sites[random() % sites.size()];
          } else if (trial % 3 == 1) {
            q = {near(random), near(random)};
          } else {
            const float far = trial % 2 == 0 ? 1e6f : 300.0f;
            q = {near(random) + far, near(random) - far};
          }
          // Puts the query's x on one of the grid's own inner boundaries. innerX can be empty, and
          // the remainder by its size would then divide by zero.
          if (trial % 7 == 0 && !grid.innerX.empty())
            q[0] = grid.innerX[random() % grid.innerX.size()];
          // Besides the k the grid was made for, this asks for one neighbour more than there are
          // sites.
          for (const int32_t ask : {k, static_cast<int32_t>(sites.size()) + 1}) {
            // Distances are not negative, so a grid that claims an answer without writing one
            // fails against the tree.
            double kth = -1;
            double pointsKth = -1;
            knnScratch space;
            const bool answers = siteGrid_kthDistance(grid, q.data(), ask, info, kth, space);
            ASSERT_EQ(siteGrid_kthDistance(fromPoints, q.data(), ask, info, pointsKth, space),
                      answers);
            if (!answers) continue;
            ASSERT_EQ(pointsKth, kth);
            ++answered;
            ASSERT_EQ(kth, knnDistance(tree, q.data(), ask, info))
                << "layout " << static_cast<int>(layout) << " metric " << metric << " k " << ask
                << " query " << q[0] << " " << q[1];
          }
        }
        // Declining each query would pass the checks above, so more than 200 of the 1200 questions
        // put for each k must be answered.
        EXPECT_GT(answered, 200) << static_cast<int>(layout);
      }
    }
  }
}

// Sites crowded into few cells leave the queries to the tree.
TEST(SiteGrid, IsNotUsedWhereTheSitesCrowdFewCells) {
  const rtreeInfo info = makeInfo(50, 20, 15);
  rtree tree = rtree_new(info);
  // 2900 of the 3000 sites lie at the origin and the other 100 spread along x from 2900 to 2999,
  // so the sites' range is long while nearly all of them share one point.
  for (int32_t i = 0; i < 3000; ++i) {
    const float p[kDim] = {i < 2900 ? 0.0f : static_cast<float>(i), 0.0f};
    rtree_insertPoint(tree, p, i, info);
  }
  EXPECT_FALSE(siteGrid_new(packedTree_new(tree, info), 1).usable);
}

// With no entries there is no k-th neighbour, so the tree and its packed copy must both return
// kNoNeighbour. The range search must leave the set empty, and a grid made from the copy must mark
// itself unusable.
TEST(PackedTree, AnEmptyTreeFindsNothing) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const rtree empty = rtree_new(info);
  const packedTree packed = packedTree_new(empty, info);
  mySet found;
  const float q[kDim] = {0, 0};
  packed_rangeSearch(found, nullptr, packed, q, 1.0, info);
  EXPECT_TRUE(found.elts.empty());
  EXPECT_EQ(packed_kthDistance(packed, q, 1, info), kNoNeighbour);
  EXPECT_EQ(knnDistance(empty, q, 1, info), kNoNeighbour);
  EXPECT_FALSE(siteGrid_new(packed, 1).usable);
}

}  // namespace
}  // namespace maxrnn
