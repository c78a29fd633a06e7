// Influence circles, their distances, bounding squares and the two trees.
#include "overlap/circle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "overlap/circleNotes.h"
#include "overlap_fixtures.h"

namespace maxrnn {
namespace {

using namespace testing_maxrnn;

struct radiusCase {
  int32_t metric;
  int32_t k;
  double radius;
};

// Object (0, 0), sites (3, 4) and (10, 0).
class CircleRadius : public ::testing::TestWithParam<radiusCase> {};

TEST_P(CircleRadius, IsTheDistanceToTheKthNearestSite) {
  const radiusCase c = GetParam();
  const rtreeInfo info = rtreeInfo_withMetric(treeInfo(), c.metric);
  const pointList objects = pointsOf({{0.0f, 0.0f}}, 0);
  twoData pair{objects, pointsOf({{3.0f, 4.0f}, {10.0f, 0.0f}}, 1)};
  const rtree R_P = buildSiteTree(pair.pList, info);
  const circleList circles = constructCircle(R_P, objects, info, c.k, pair);
  ASSERT_EQ(circleList_count(circles), 1);
  EXPECT_EQ(circles.items[0].radius, c.radius);
  EXPECT_EQ(circles.items[0].x, 0.0);
  EXPECT_EQ(circles.items[0].y, 0.0);
}

INSTANTIATE_TEST_SUITE_P(BothMetricsBothRanks, CircleRadius,
                         ::testing::Values(radiusCase{2, 1, 5.0}, radiusCase{1, 1, 7.0},
                                           radiusCase{2, 2, 10.0}, radiusCase{1, 2, 10.0}));

// The radius from the k-th distance alone against the plain form: the distance to
// the site at the head of the chain, on grid points full of ties, under both
// metrics, for k up to beyond the number of sites (no circle then).
TEST(CircleConstruction, RadiusIsTheDistanceToTheSiteAtTheChainsHead) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int32_t> cell(0, 9);
  for (const int32_t sites : {3, 40}) {
    std::vector<std::array<float, 2>> siteAt;
    std::vector<std::array<float, 2>> objectAt;
    for (int32_t i = 0; i < sites; ++i)
      siteAt.push_back({static_cast<float>(cell(random)), static_cast<float>(cell(random))});
    for (int32_t i = 0; i < 300; ++i)
      objectAt.push_back(
          {static_cast<float>(cell(random)) * 0.5f, static_cast<float>(cell(random))});
    const pointList objects = pointsOf(objectAt, 0);
    twoData pair{objects, pointsOf(siteAt, 300)};  // ids go on after the objects
    for (const int32_t metric : {2, 1}) {
      const rtreeInfo info = rtreeInfo_withMetric(treeInfo(2, 4, 1), metric);
      const rtree R_P = buildSiteTree(pair.pList, info);
      for (const int32_t k : {1, 2, 4}) {
        const circleList circles = constructCircle(R_P, objects, info, k, pair, 3);
        // The same circles while R_P is still being built: the sites' grid, and R_P
        // only where the grid leaves an object to it (k beyond the sites).
        int32_t waits = 0;
        const std::function<const rtree&()> siteTree = [&]() -> const rtree& {
          ++waits;
          return R_P;
        };
        const circleList beside =
            constructCircle_besideSiteTree(pair.pList, siteTree, objects, info, k, pair, 3);
        ASSERT_EQ(beside.items.size(), circles.items.size());
        for (size_t i = 0; i < circles.items.size(); ++i) {
          ASSERT_EQ(std::memcmp(&beside.items[i], &circles.items[i], sizeof(circle)), 0)
              << "object " << i << ", k " << k << ", metric " << metric;
        }
        EXPECT_LE(waits, 1);
        if (k > sites) {
          EXPECT_EQ(waits, 1);
        }
        for (size_t i = 0; i < objects.items.size(); ++i) {
          const point& o = objects.items[i];
          nnChain chain;
          knnSearch(R_P, o.coords.data(), k, chain, info);
          const point* site = twoData_getPPoint(pair, chain.entries.front().id);
          const circle& c = circles.items[i];
          if (site == nullptr) {
            EXPECT_EQ(c.radius, circle{}.radius) << "object " << i;
            continue;
          }
          const double plain = metric == 2 ? calculateDistance(o, *site, info)
                                           : calculateManhattanDistance(o, *site, info);
          ASSERT_EQ(c.radius, plain) << "object " << i << ", k " << k << ", metric " << metric;
          ASSERT_EQ(c.x, static_cast<double>(o.coords[0]));
          ASSERT_EQ(c.y, static_cast<double>(o.coords[1]));
        }
      }
    }
  }
}

// The nearby order against the plain form: the Z codes of a 2^16 by 2^16 grid over
// the centres' extent, equal codes by position, sorted with a comparison sort; on
// centres full of ties, and with centres that are not finite numbers.
TEST(CircleOrder, NearbyIsTheSortedZCodes) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> cell(0, 300);
  circleList circles;
  std::uniform_real_distribution<double> anywhere(-7, 68);
  for (int32_t i = 0; i < 20000; ++i) {
    const double x = cell(random) * 0.25 - 7;
    circles.items.push_back({1.0, i % 2 == 0 ? x : anywhere(random), cell(random) * 0.25 + 1e4});
  }
  circles.items[17].x = std::numeric_limits<double>::quiet_NaN();
  circles.items[99].y = std::numeric_limits<double>::infinity();
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const circle& c : circles.items) {
    minX = std::min(minX, c.x);
    minY = std::min(minY, c.y);
    maxX = std::max(maxX, c.x);
    maxY = std::max(maxY, c.y);
  }
  const auto spread = [](uint32_t v) {
    uint64_t code = 0;
    for (int bit = 0; bit < 16; ++bit) code |= static_cast<uint64_t>((v >> bit) & 1u) << (2 * bit);
    return code;
  };
  const auto cellOf = [](double g) {
    return g >= 0.0 && g <= 65535.0 ? static_cast<uint32_t>(g) : 0u;
  };
  const double scaleX = maxX > minX ? 65535.0 / (maxX - minX) : 0.0;
  const double scaleY = maxY > minY ? 65535.0 / (maxY - minY) : 0.0;
  std::vector<std::pair<uint64_t, int32_t>> keyed;
  for (size_t i = 0; i < circles.items.size(); ++i) {
    const circle& c = circles.items[i];
    const uint64_t code =
        spread(cellOf((c.x - minX) * scaleX)) | (spread(cellOf((c.y - minY) * scaleY)) << 1);
    keyed.emplace_back(code, static_cast<int32_t>(i));
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int32_t> plain;
  for (const auto& [code, i] : keyed) plain.push_back(i);
  EXPECT_EQ(circleList_nearbyOrder(circles), plain);
}

// The notes count the circles that coincide with another by runs of equal Z codes;
// the plain form sorts every circle. Equal centres with other radii, centres a
// unit in the last place apart in one cell of the grid, zeros of both signs, values
// that are not numbers, and a run of the whole list.
TEST(CircleNotes, CoincidentCirclesAreThoseOfTheSortOfEveryCircle) {
  const auto plainCoincident = [](const circleList& circles) {
    std::vector<std::tuple<double, double, double>> keys;
    for (const circle& c : circles.items) {
      if (std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.radius)) continue;
      keys.emplace_back(c.x, c.y, c.radius);
    }
    std::sort(keys.begin(), keys.end());
    int64_t coincident = 0;
    for (size_t i = 0; i < keys.size();) {
      size_t j = i + 1;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      if (j - i > 1) coincident += static_cast<int64_t>(j - i);
      i = j;
    }
    return coincident;
  };
  std::mt19937 random(71);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<circleList> inputs;
  for (int trial = 0; trial < 6; ++trial) {
    circleList circles;
    for (int32_t i = 0; i < 5000; ++i) {
      circle c{};
      c.x = static_cast<double>(random() % 40) * 0.5;
      c.y = static_cast<double>(random() % 40) * 0.5;
      c.radius = static_cast<double>(random() % (trial % 2 == 0 ? 3 : 40)) * 0.001;
      switch (random() % 8) {
        case 0:
          c.x = std::nextafter(c.x, 100.0);
          break;
        case 1:
          c.y = c.y == 0.0 ? -0.0 : c.y;
          break;
        case 2:
          c.x = c.x == 0.0 ? -0.0 : c.x;
          break;
        case 3:
          if (random() % 50 == 0) c.radius = nan;
          break;
        case 4:
          if (random() % 50 == 0) c.y = nan;
          break;
        default:
          break;
      }
      if (trial >= 4) c = {0.0, 0.0, trial == 4 ? 1.0 : static_cast<double>(i % 3)};
      circles.items.push_back(c);
    }
    inputs.push_back(circles);
  }
  for (size_t k = 0; k < inputs.size(); ++k) {
    const circleNotes notes = circleNotes_of(inputs[k]);
    EXPECT_EQ(notes.coincident, plainCoincident(inputs[k])) << "input " << k;
    EXPECT_GT(notes.coincident, 0) << "input " << k;
    int64_t tiny = 0;
    for (const circle& c : inputs[k].items) tiny += c.radius < kTinyRadius ? 1 : 0;
    EXPECT_EQ(notes.tinyRadius, tiny) << "input " << k;
  }
  const circleNotes none = circleNotes_of(circleList{});
  EXPECT_EQ(none.coincident, 0);
  EXPECT_EQ(none.tinyRadius, 0);
}

TEST(CircleDistance, RoundsEachDifferenceToSinglePrecision) {
  const rtreeInfo info = treeInfo();
  point a;
  a.coords = {1.0f, 0.0f};
  point b;
  b.coords = {1e-8f, 0.0f};
  // 1 - 1e-8 is 1 in single precision; in double it would be 0.99999999.
  EXPECT_EQ(calculateDistance(a, b, info), 1.0);
  EXPECT_EQ(calculateManhattanDistance(a, b, info), 1.0);
  EXPECT_EQ(calculateManhattanDistance(b, a, info), 1.0);
  b.coords = {0.25f, -3.0f};
  EXPECT_EQ(calculateDistance(a, b, info), std::sqrt(0.5625 + 9.0));
  EXPECT_EQ(calculateManhattanDistance(a, b, info), 3.75);
}

TEST(CircleConstruction, ObjectOnASiteHasRadiusZeroAndADegenerateSquare) {
  const rtreeInfo info = treeInfo();
  const pointList objects = pointsOf({{2.5f, -1.0f}, {0.0f, 0.0f}}, 0);
  twoData pair{objects, pointsOf({{2.5f, -1.0f}, {9.0f, 9.0f}}, 2)};
  const rtree R_P = buildSiteTree(pair.pList, info);
  const circleList circles = constructCircle(R_P, objects, info, 1, pair);
  EXPECT_EQ(circles.items[0].radius, 0.0);
  float low[2];
  float high[2];
  transformCircleToMBR(circles.items[0], low, high, info);
  EXPECT_EQ(low[0], 2.5f);
  EXPECT_EQ(high[0], 2.5f);
  EXPECT_EQ(low[1], -1.0f);
  EXPECT_EQ(high[1], -1.0f);
}

TEST(CircleSquare, IsCentrePlusMinusRadiusInSinglePrecision) {
  const rtreeInfo info = treeInfo();
  float low[3] = {7, 7, 7};
  float high[3] = {7, 7, 7};
  transformCircleToMBR(circle{0.5, 1.5, 2.0}, low, high, info);
  EXPECT_EQ(low[0], 1.0f);
  EXPECT_EQ(low[1], 1.5f);
  EXPECT_EQ(high[0], 2.0f);
  EXPECT_EQ(high[1], 2.5f);
  EXPECT_EQ(low[2], 7.0f);  // places beyond the first two are not touched
  // x - r is formed in double and rounded once.
  transformCircleToMBR(circle{1e-9, 1.0, 0.0}, low, high, info);
  EXPECT_EQ(low[0], 1.0f);
  EXPECT_EQ(high[0], 1.0f);
}

TEST(CircleTree, EntriesAreTheCircleIndices) {
  const rtreeInfo info = treeInfo(2, 4, 2);
  circleList circles;
  for (int i = 0; i < 40; ++i) {
    circles.items.push_back(circle{0.25, static_cast<double>(i), static_cast<double>(i % 7)});
  }
  const rtree R_C = buildCircleTree(circles, info);
  for (int32_t i = 0; i < 40; ++i) {
    const circle& c = circles.items[static_cast<size_t>(i)];
    const float centre[2] = {static_cast<float>(c.x), static_cast<float>(c.y)};
    mySet found;
    rangeSearch(found, R_C, R_C.root, centre, 0.0, info);
    EXPECT_EQ(found.elts, elements{i});
  }
}

TEST(CircleTree, SiteTreeHoldsGlobalIdentifiersThatMapBackToTheSiteList) {
  const rtreeInfo info = treeInfo(2, 4, 2);
  const pointList objects = pointsOf({{0, 0}, {5, 5}, {9, 1}}, 0);
  twoData pair{objects, pointsOf({{0.5f, 0}, {5, 4}, {9, 3}, {20, 20}, {-7, 2}}, 3)};
  const rtree R_P = buildSiteTree(pair.pList, info);
  const circleList circles = constructCircle(R_P, objects, info, 1, pair);
  EXPECT_EQ(circles.items[0].radius, 0.5);
  EXPECT_EQ(circles.items[1].radius, 1.0);
  EXPECT_EQ(circles.items[2].radius, 2.0);
  int64_t nodes = 0;
  noOfNodeRtree(R_P, R_P.root, nodes, info);
  EXPECT_GT(nodes, 5);  // five data nodes and the directory above them
}

struct coverCase {
  double px;
  double py;
  int covered;
};

TEST(CircleCover, ClosedDiscWithoutTolerance) {
  const circle c{5.0, 0.0, 0.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const coverCase cases[] = {{3, 4, 1},        {3.0001, 4, 0}, {0, 0, 1},  {-5, 0, 1},
                             {5.000001, 0, 0}, {nan, 0, 0},    {0, nan, 0}};
  for (const coverCase& k : cases) {
    EXPECT_EQ(circle_checkWhetherCircleCoverPoint(c, k.px, k.py), k.covered)
        << "(" << k.px << ", " << k.py << ")";
  }
}

}  // namespace
}  // namespace maxrnn
