// The overlap table and the entry order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "maxrnn/maxRNN.h"
#include "maxrnn_fixtures.h"

namespace maxrnn {
namespace {

using namespace testing_maxrnn;

// Circles 0 and 1 have centres 1.5 apart, less than their radius sum of 2, so each is in the
// other's row; circle 2 is 8.5 from circle 1 and meets neither. Rows leave out the circle's own
// index. Rows 0 and 1 tie in size, so the expected order also pins how the sort places ties.
TEST(OverlapTable, RowsHoldTheOtherOverlappingCirclesAndTheOrderFollowsTheSort) {
  const overlapInput in = overlapInputOf(circlesOf({{0, 0, 1}, {1.5, 0, 1}, {10, 0, 1}}));
  EXPECT_EQ(elementsOf(in.table), (std::vector<elements>{{1}, {0}, {}}));
  EXPECT_EQ(in.table.items[2]->elts.capacity(), 0u);  // an isolated circle's row has no array
  EXPECT_EQ(in.order, (elements{1, 0, 2}));           // keys (1, 1, 0); not (0, 1, 2)
}

TEST(OverlapTable, TouchingAndNestedCirclesAreInEachOthersRows) {
  // 0 and 1 touch at (2, 0); 2 lies inside 3.
  const overlapInput in =
      overlapInputOf(circlesOf({{0, 0, 1}, {3, 0, 2}, {20, 20, 1}, {20.5, 20, 4}}));
  // Touching counts because the distance 3 equals the radius sum 1 + 2. Nesting counts because
  // only the radius sum matters: centres 0.5 apart are well within 1 + 4, although the two
  // boundaries never cross.
  EXPECT_EQ(elementsOf(in.table), (std::vector<elements>{{1}, {0}, {3}, {2}}));
}

TEST(OverlapTable, RowsFollowTheSearchOrderOfTheTree) {
  // A small M splits the tree, so the depth-first order is not the index order.
  std::mt19937 rng(5);
  const rtreeInfo info = treeInfo(1, 3, 2);
  const overlapInput in = overlapInputOf(randomCircles(rng, 60, 0), info);
  for (int32_t i = 0; i < 60; ++i) {
    const circle& c = in.circles.items[static_cast<size_t>(i)];
    // Centre and radius are narrowed to float before the search. A query in full double precision
    // could decide a borderline circle differently from the row.
    const float centre[2] = {static_cast<float>(c.x), static_cast<float>(c.y)};
    mySet expected;
    range_search(expected, in.R_C, in.R_C.root, centre,
                 static_cast<double>(static_cast<float>(c.radius)), info);
    // The search also finds circle i itself, which its row leaves out. Neither side is sorted
    // afterwards, so the comparison covers the order of the hits as well as their set.
    mySet_removeElt(expected, i);
    EXPECT_EQ(in.table.items[static_cast<size_t>(i)]->elts, expected.elts) << "row " << i;
  }
}

// Row j of i by a plain scan: the search reaches a circle whose square meets the
// query's square and whose stored circle (centre and half side of the square) lies
// within the sum of the radii plus 1e-5 of the query's centre.
bool plainOverlap(const circle& query, const circle& other) {
  const float qx = static_cast<float>(query.x);
  const float qy = static_cast<float>(query.y);
  const auto qr = static_cast<double>(static_cast<float>(query.radius));
  // The corners are rounded to float one by one, so the centre and radius recovered from them
  // below can differ slightly from the circle's own. Testing against the circle's doubles would
  // disagree with the search in near-tangent cases.
  const float low[2] = {static_cast<float>(other.x - other.radius),
                        static_cast<float>(other.y - other.radius)};
  const float high[2] = {static_cast<float>(other.x + other.radius),
                         static_cast<float>(other.y + other.radius)};
  // Strict comparisons let squares that merely share an edge through to the distance test.
  if (low[0] > qx + qr || high[0] < qx - qr || low[1] > qy + qr || high[1] < qy - qr) return false;
  const float cx = (low[0] + high[0]) * 0.5f;
  const float cy = (low[1] + high[1]) * 0.5f;
  const auto r = static_cast<double>(high[0] - low[0]) * 0.5;
  const auto dx = static_cast<double>(cx - qx);
  const auto dy = static_cast<double>(cy - qy);
  // Meeting squares are not enough: for (0, 0) and (1.8, 1.8), both of radius 1, the squares
  // overlap but the distance is about 2.55, above 2.00001, so the result is false.
  return std::sqrt(dx * dx + dy * dy) <= r + qr + 1e-05;
}

TEST(OverlapTable, RowsEqualAPlainScanOnRandomCircles) {
  std::mt19937 rng(11);
  for (int shape = 0; shape < 3; ++shape) {
    const overlapInput in = overlapInputOf(randomCircles(rng, 150, shape), treeInfo(2, 6, 3));
    for (int32_t i = 0; i < 150; ++i) {
      elements expected;
      for (int32_t j = 0; j < 150; ++j) {
        if (j != i && plainOverlap(in.circles.items[static_cast<size_t>(i)],
                                   in.circles.items[static_cast<size_t>(j)])) {
          expected.push_back(j);
        }
      }
      // The row is in search order while the scan collects ascending indices, so a copy is sorted
      // and only membership is compared here.
      elements row = in.table.items[static_cast<size_t>(i)]->elts;
      std::sort(row.begin(), row.end());
      EXPECT_EQ(row, expected) << "shape " << shape << ", row " << i;
    }
  }
}

// Row sizes and the expected permutation: order[k] is the index of the row that comes k-th, larger
// rows first.
struct orderCase {
  elements sizes;
  elements order;
};

TEST(EntryOrder, IsThePermutationThatThePartitionSortGives) {
  // Ties do not keep index order: sizes 2, 0, 2, 1 put row 2 before row 0, and four equal rows
  // give 2, 3, 0, 1. A stable sort would therefore fail here.
  const orderCase cases[] = {
      {{2, 0, 2, 1}, {2, 0, 3, 1}},
      {{0, 0, 0, 0}, {2, 3, 0, 1}},  // no two circles overlap
      {{1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
      {{}, {}},
      {{7}, {0}},
  };
  for (const orderCase& c : cases) {
    std::vector<elements> rows;
    // The parentheses matter: they make a row of the given size filled with 9s, whereas braces
    // would make the two elements size and 9. The 9 is filler, as the expected order follows from
    // the sizes.
    for (const int32_t size : c.sizes) rows.push_back(elements(static_cast<size_t>(size), 9));
    EXPECT_EQ(sortOverlapTable(setListOf(rows)), c.order);
  }
}

}  // namespace
}  // namespace maxrnn
