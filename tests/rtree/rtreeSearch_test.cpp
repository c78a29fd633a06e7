// The circle range search.
#include "rtree/rtreeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

// Starts with an empty set and descends from the root, so the returned ids stand in the order
// rangeSearch appended them. They are not sorted, and the comparisons below therefore check the
// order too.
std::vector<int32_t> search(const rtree& tree, float x, float y, double radius,
                            const rtreeInfo& info) {
  mySet result;
  const float centre[kDim] = {x, y};
  rangeSearch(result, tree, tree.root, centre, radius, info);
  return result.elts;
}

TEST(RangeSearch, ToleranceHoldsInsideTheStoredSquareOnly) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = circleTree({{10, 10, 1}, {30, 30, 1}}, info);
  const double diagonal = 1.0 / std::sqrt(2.0);
  // Moves both coordinates by distance / sqrt(2), so the Euclidean distance from (10, 10) equals
  // the argument. For 1.000005 both become about 10.7071, well inside the stored square [9, 11],
  // which leaves the decision to the circle test. Floats near 10 lie about 0.000001 apart, fine
  // enough to keep 0.000005 and 0.00002 on their own sides of the tolerance.
  auto onDiagonal = [&](double distance) { return static_cast<float>(10 + distance * diagonal); };
  struct probe {
    const char* what;
    float x, y;
    double radius;
    std::vector<int32_t> found;
  };
  // With radius 0 the query's square is a single point, so 11.000005 lies beyond the stored edge
  // at 11 and the tolerance is never consulted. The last probe has distance 14.14 to both centres
  // against radii summing to 21.
  const probe probes[] = {
      {"inside", 10.5f, 10.5f, 0, {0}},
      {"on the boundary", 11, 10, 0, {0}},
      {"centre", 10, 10, 0, {0}},
      {"0.000005 outside, off the axes", onDiagonal(1.000005), onDiagonal(1.000005), 0, {0}},
      {"0.00002 outside, off the axes", onDiagonal(1.00002), onDiagonal(1.00002), 0, {}},
      {"0.000005 outside along an axis: the square test skips it", 11.000005f, 10, 0, {}},
      {"circles 0.000005 apart", onDiagonal(1.500005), onDiagonal(1.500005), 0.5, {0}},
      {"circles 0.00002 apart", onDiagonal(1.50002), onDiagonal(1.50002), 0.5, {}},
      {"a circle around both", 20, 20, 20, {0, 1}},
  };
  for (const probe& p : probes)
    EXPECT_EQ(search(tree, p.x, p.y, p.radius, info), p.found) << p.what;
}

TEST(RangeSearch, MetricDecidesBetweenCircleAndRhombus) {
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = makeInfo(4, 2, 1, metric);
    // The stored square [-1, 1] and the query's [0.2, 2.2] overlap on both axes whatever the
    // metric, so only the distance test can make the two answers differ.
    const rtree tree = circleTree({{0, 0, 1}}, info);
    // Distance about 1.70 Euclidean, 2.4 Manhattan, against radii summing to 2.
    const std::vector<int32_t> expected =
        metric == 2 ? std::vector<int32_t>{0} : std::vector<int32_t>{};
    EXPECT_EQ(search(tree, 1.2f, 1.2f, 1, info), expected) << "metric " << metric;
  }
}

TEST(RangeSearch, TouchingSelfAndAppendedResults) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = circleTree({{0, 0, 1}, {2, 0, 1}, {10, 0, 1}}, info);
  // Touching circles report each other; a stored circle reports itself.
  EXPECT_EQ(search(tree, 0, 0, 1, info), (std::vector<int32_t>{0, 1}));
  // Seen from circle 1 the order is still 0, 1: ids come in the tree's slot order, not by
  // nearness.
  EXPECT_EQ(search(tree, 2, 0, 1, info), (std::vector<int32_t>{0, 1}));
  // The result is not emptied: two searches append in call order, duplicates kept;
  // a search that meets nothing leaves it as it was.
  mySet result{{42}};
  const float first[kDim] = {10, 0};
  const float second[kDim] = {1, 0};
  const float nowhere[kDim] = {50, 50};
  // Starting from {42}, the point (10, 0) adds 2. The point (1, 0) is at distance 1 from both
  // circle 0 and circle 1 and adds 0, 1. The last query adds nothing.
  rangeSearch(result, tree, tree.root, first, 0, info);
  rangeSearch(result, tree, tree.root, second, 0, info);
  rangeSearch(result, tree, tree.root, nowhere, 1, info);
  EXPECT_EQ(result.elts, (std::vector<int32_t>{42, 2, 0, 1}));
  // An empty tree appends nothing.
  const rtree empty = rtree_new(info);
  EXPECT_TRUE(search(empty, 0, 0, 5, info).empty());
}

TEST(RangeSearch, CentreAndRadiusOfAStoredSquare) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  treeNode square{};
  square.low[0] = 1;
  square.low[1] = 1.5f;
  square.high[0] = 2;
  square.high[1] = 2.5f;
  float centre[kDim];
  double radius = 0;
  findCenterAndRadius(square, centre, radius, info);
  EXPECT_EQ(centre[0], 1.5f);
  EXPECT_EQ(centre[1], 2.0f);
  EXPECT_EQ(radius, 0.5);
  // The side is formed in single precision: 2^25 - 1 rounds to 2^25 before halving.
  square.low[0] = 1;
  // Only axis 0 is widened; axis 1 keeps its side of 1, and the expected radius follows axis 0.
  // Subtracting in double would give 33554431 and a radius of 16777215.5.
  square.high[0] = 33554432.0f;
  findCenterAndRadius(square, centre, radius, info);
  EXPECT_EQ(radius, 16777216.0);
}

// Brute force: the entries in depth-first order whose square meets the query's
// square and whose circle lies within the tolerance, in the plain arithmetic.
std::vector<int32_t> bruteRange(const rtree& tree, const float* q, double r,
                                const rtreeInfo& info) {
  // Maps each id to its data node so that the traversal below can look it up directly. The
  // pointers go into tree.nodes and hold only because the tree is not changed here. Ids must be
  // non-negative, as they serve as indexes.
  std::vector<const treeNode*> byId;
  for (const treeNode& n : tree.nodes) {
    if (n.kind != kDataKind) continue;
    if (byId.size() <= static_cast<size_t>(n.id)) byId.resize(static_cast<size_t>(n.id) + 1);
    byId[static_cast<size_t>(n.id)] = &n;
  }
  std::vector<int32_t> found;
  // Walking the ids in depth-first slot order, rather than by number, lets the result be compared
  // element by element with that of rangeSearch.
  for (const int32_t id : idsInOrder(tree, info)) {
    const treeNode& n = *byId[static_cast<size_t>(id)];
    bool meets = true;
    for (int j = 0; j < kDim; ++j) {
      // Negating the strict "lies apart" comparisons makes squares that merely touch count as
      // meeting. No tolerance enters here.
      meets = meets && !(static_cast<double>(n.low[j]) > static_cast<double>(q[j]) + r) &&
              !(static_cast<double>(n.high[j]) < static_cast<double>(q[j]) - r);
    }
    // Centre, side and centre difference are formed in float and widened afterwards. Doing this in
    // double could carry a borderline circle across the tolerance and break the exact comparison
    // with rangeSearch.
    const float cx = (n.low[0] + n.high[0]) * 0.5f;
    const float cy = (n.low[1] + n.high[1]) * 0.5f;
    const double radius = static_cast<double>(n.high[0] - n.low[0]) * 0.5;
    const double dx = static_cast<double>(cx - q[0]);
    const double dy = static_cast<double>(cy - q[1]);
    const double d =
        info.metric == 2 ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx) + std::fabs(dy);
    if (meets && d <= radius + r + 1e-05) found.push_back(id);
  }
  return found;
}

TEST(RangeSearch, AgreesWithABruteForceScanUnderBothMetrics) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::uniform_real_distribution<double> radius(0, 40);
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = makeInfo(10, 4, 3, metric);
    std::vector<storedCircle> circles;
    for (int i = 0; i < 3000; ++i) {
      // Elements of a braced list are evaluated left to right, so x, y and radius take their
      // random numbers in a fixed order and the seed determines the data.
      circles.push_back({coordinate(random), coordinate(random), radius(random)});
    }
    const rtree tree = circleTree(circles, info);
    size_t reported = 0;
    for (int query = 0; query < 400; ++query) {
      const float q[kDim] = {static_cast<float>(coordinate(random)),
                             static_cast<float>(coordinate(random))};
      // Even queries are points; odd ones draw a radius up to 40.
      const double r = query % 2 == 0 ? 0.0 : radius(random);
      mySet result;
      rangeSearch(result, tree, tree.root, q, r, info);
      ASSERT_EQ(result.elts, bruteRange(tree, q, r, info)) << "metric " << metric;
      reported += result.elts.size();
      // Far from the tolerance, the answer is the plain geometric one.
      for (size_t i = 0; i < circles.size(); ++i) {
        const double dx = circles[i].x - static_cast<double>(q[0]);
        const double dy = circles[i].y - static_cast<double>(q[1]);
        const double d = metric == 2 ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx) + std::fabs(dy);
        // Comparing with 1 instead of testing for presence makes an id that was reported twice
        // fail the expectation for near circles.
        const bool inResult =
            std::count(result.elts.begin(), result.elts.end(), static_cast<int32_t>(i)) == 1;
        // This check uses the original double values, not the rounded squares in the tree. Floats
        // around 1000 are roughly 0.0001 apart or closer and the tolerance is 0.00001, so a margin
        // of 0.001 covers both; between the two bounds nothing is asserted. Circle and rhombus
        // both fit inside their square, so the square test cannot lose a hit.
        if (d < circles[i].radius + r - 1e-3) {
          EXPECT_TRUE(inResult);
        }
        if (d > circles[i].radius + r + 1e-3) {
          EXPECT_FALSE(inResult);
        }
      }
    }
    // Demands more than one hit per query on average, since agreement on empty results would prove
    // little.
    EXPECT_GT(reported, 400u);
  }
}

// A tree as deep as it is long.
TEST(RangeSearch, DeepDegenerateTree) {
  testing::runOnLargeStack([] {
    const rtreeInfo info = makeInfo(2, 1, 1);
    std::vector<storedCircle> circles;
    for (int i = 0; i < 400; ++i) {
      // Half of the entries are the same point (5, 5), which no split can separate by position;
      // the others are circles of radius 0.5 along y = 0 at even x.
      circles.push_back(i % 2 == 1 ? storedCircle{5, 5, 0} : storedCircle{double(i), 0, 0.5});
    }
    const rtree tree = circleTree(circles, info);
    for (const float x : {5.0f, 0.0f, 100.0f, 250.5f}) {
      // x = 5 aims at the pile of coincident points, the other values at the row. At 250.5 with
      // radius 1, the circles at 250 and 252 are 0.5 and 1.5 away against radii summing to 1.5, so
      // the second just touches.
      const float q[kDim] = {x, x == 5.0f ? 5.0f : 0.0f};
      mySet result;
      rangeSearch(result, tree, tree.root, q, 1.0, info);
      EXPECT_EQ(result.elts, bruteRange(tree, q, 1.0, info));
    }
  });
}

// rangeSearch as a plain recursion, one call per level: the order the explicit
// stack must reproduce.
void plainRangeAt(std::vector<int32_t>& found, const rtree& tree, int32_t node, const float* centre,
                  double radius, const double* low, const double* high, const rtreeInfo& info) {
  // low and high are the query's square, computed once in plainRange and handed down unchanged. A
  // node is tested against it by its holder before the call, so the starting node itself is never
  // tested.
  const treeNode& n = nodeAt(tree, node);
  if (n.kind == kDataKind) {
    float nodeCentre[kDim];
    double nodeRadius = 0.0;
    findCenterAndRadius(n, nodeCentre, nodeRadius, info);
    if (twoCircle_isOverlap(nodeCentre, nodeRadius, centre, radius, info)) found.push_back(n.id);
    return;
  }
  // Visiting slots in ascending order and finishing each subtree before the next is what fixes the
  // order of the ids.
  for (int32_t s = 0; s < entryCount(n, info); ++s) {
    const int32_t entry = childAt(tree, n, s);
    const treeNode& e = nodeAt(tree, entry);
    bool disjoint = false;
    for (int32_t j = 0; j < kDim; ++j) {
      // Strict comparisons in double keep touching rectangles. A directory's rectangle encloses
      // those of its entries, so one disjoint axis rules out the whole subtree.
      if (static_cast<double>(e.low[j]) > high[j] || static_cast<double>(e.high[j]) < low[j]) {
        disjoint = true;
        break;
      }
    }
    if (!disjoint) plainRangeAt(found, tree, entry, centre, radius, low, high, info);
  }
}

std::vector<int32_t> plainRange(const rtree& tree, int32_t node, const float* centre, double radius,
                                const rtreeInfo& info) {
  std::vector<int32_t> found;
  double low[kDim];
  double high[kDim];
  for (int32_t j = 0; j < kDim; ++j) {
    low[j] = static_cast<double>(centre[j]) - radius;
    high[j] = static_cast<double>(centre[j]) + radius;
  }
  plainRangeAt(found, tree, node, centre, radius, low, high, info);
  return found;
}

// Declared in the unnamed namespace, this name hides the layout function that the using-directive
// makes visible from the testing namespace.
enum class layout { spread, halfCoincident, nearCoincident };

// Circles spread over a square; every other one at (5, 5) with radius 0; or all within
// a few float steps of (5, 5) (one step is 2^-21 there), radius 0 or a few steps.
std::vector<storedCircle> circlesFor(layout kind, int count, std::mt19937& random) {
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::uniform_real_distribution<double> radius(0, 40);
  std::uniform_int_distribution<int> steps(0, 6);
  const double step = std::ldexp(1.0, -21);
  std::vector<storedCircle> circles;
  for (int i = 0; i < count; ++i) {
    switch (kind) {
      case layout::spread:
        circles.push_back({coordinate(random), coordinate(random), radius(random)});
        break;
      case layout::halfCoincident:
        circles.push_back(i % 2 == 1 ? storedCircle{5, 5, 0} : storedCircle{double(i), 0, 0.5});
        break;
      case layout::nearCoincident:
        // Offsets run from 0 to 6 steps and radii, through integer division, from 0 to 3: a draw
        // of 5 gives 2. Centres and corners are whole multiples of the float step here, so storing
        // them rounds nothing.
        circles.push_back(
            {5 + steps(random) * step, 5 + steps(random) * step, (steps(random) / 2) * step});
        break;
    }
  }
  return circles;
}

// Shapes down to m = 1, M = 2 and layouts full of coincident and near-coincident
// squares, under both metrics: the same ids in the same order as the recursion, from
// the root and from inner nodes.
TEST(RangeSearch, SameIdsInTheSameOrderAsTheRecursiveDescent) {
  runOnLargeStack([] {
    std::mt19937 random(23);
    const double step = std::ldexp(1.0, -21);
    for (const treeShape& shape : kSearchShapes) {
      for (const layout kind : {layout::spread, layout::halfCoincident, layout::nearCoincident}) {
        for (const int32_t metric : {2, 1}) {
          rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
          const std::vector<storedCircle> circles = circlesFor(kind, shape.count, random);
          const rtree tree = circleTree(circles, info);
          size_t reported = 0;
          for (int trial = 0; trial < 60; ++trial) {
            // Querying beside a stored circle keeps hits frequent. The jitter of 0 to 4 steps
            // matters near 5, while at a coordinate such as 500 it disappears in the conversion to
            // float.
            const storedCircle& at = circles[random() % circles.size()];
            const double jitter = static_cast<double>(random() % 5) * step;
            const float q[kDim] = {static_cast<float>(at.x + jitter), static_cast<float>(at.y)};
            const double r = trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 2 * step : at.radius + 3;
            // Every fourth trial starts at a directory node found by a random walk. The radius has
            // period 3 and the start period 4, so each radius meets both kinds of start: trials 3,
            // 7 and 11 use the three radii in turn.
            const int32_t from =
                trial % 4 == 3 ? someDirectory(tree, info, random).first : tree.root;
            mySet result;
            rangeSearch(result, tree, from, q, r, info);
            ASSERT_EQ(result.elts, plainRange(tree, from, q, r, info))
                << "M " << shape.M << " m " << shape.m << " layout " << static_cast<int>(kind)
                << " metric " << metric << " trial " << trial;
            reported += result.elts.size();
          }
          EXPECT_GT(reported, 60u);
        }
      }
    }
  });
}

// Thousands of levels, searched from a thread with an ordinary small stack; the
// recursive answers are formed on a large one.
TEST(RangeSearch, ThousandsOfLevelsOnASmallStack) {
  const rtreeInfo info = makeInfo(2, 1, 1);
  const float near5 = std::nextafter(5.0f, 6.0f);
  const std::vector<std::vector<rect>> leaves = {{{5, 5, 5, 5}, {5, 5, 5, 5}},
                                                 {{5, 5, 5, 5}},
                                                 {{near5, 5, near5, 5}, {5, 5, 5, 5}},
                                                 {{0, 0, 2, 2}, {4, 4, 6, 6}},
                                                 {{5, near5, 5, near5}},
                                                 {{5, 5, 5, 5}, {100, 100, 101, 101}},
                                                 {{4.5f, 4.5f, 5.5f, 5.5f}},
                                                 {{5, 5, 5, 5}, {5, 5, 5, 5}}};
  // The first leaf ends the spine and the other seven hang from the seven branch levels. With M =
  // 2 a spine node has room for just one branch, so the levels must differ. Odd levels put the
  // branch before the spine, so ids are not met in ascending order.
  const rtree tree = combTree(8000, {0, 1, 4001, 7998, 7999, 3, 250}, leaves, info);
  std::vector<int32_t> ids;
  for (const auto& leaf : leaves) {
    for (size_t i = 0; i < leaf.size(); ++i) ids.push_back(static_cast<int32_t>(ids.size()));
  }
  EXPECT_EQ(checkInvariants(tree, info, ids).height, 8000);

  struct probe {
    float x, y;
    double radius;
  };
  // Of the 13 rectangles, the first probe misses ids 3 and 7, one float step away, and 5 and 9,
  // which lie elsewhere; nine remain. The probe at (1, 1) finds only id 5, the radius of 200
  // reaches all of them, and the last probe meets none.
  const probe probes[] = {{5, 5, 0}, {near5, 5, 0}, {5, 5, 1},
                          {1, 1, 0}, {50, 50, 200}, {-9, -9, 1}};
  std::vector<std::vector<int32_t>> expected;
  runOnLargeStack([&] {
    for (const probe& p : probes) {
      const float q[kDim] = {p.x, p.y};
      expected.push_back(plainRange(tree, tree.root, q, p.radius, info));
    }
  });
  std::vector<std::vector<int32_t>> found;
  // 256 KiB over 8000 levels is about 32 bytes per level, too little for one call frame each, so a
  // search that recursed per level would overflow. The runner joins its thread before returning,
  // so found is complete when compared.
  runWithStack(size_t{256} << 10, [&] {
    for (const probe& p : probes) {
      mySet result;
      const float q[kDim] = {p.x, p.y};
      rangeSearch(result, tree, tree.root, q, p.radius, info);
      found.push_back(result.elts);
    }
  });
  EXPECT_EQ(found, expected);
  // At (5, 5): the coincident squares and the two around it; the near ones' squares
  // miss the query's.
  EXPECT_EQ(expected[0].size(), 9u);
}

}  // namespace
}  // namespace maxrnn
