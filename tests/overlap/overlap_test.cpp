// The overlap table and the entry order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>

#include "overlap_fixtures.h"
#include "overlap/overlapSteps.h"

namespace maxrnn {
namespace {

using namespace testing_maxrnn;

// Circles 0 and 1 have centres 1.5 apart with radii summing to 2, so each is in the other's row,
// while circle 2 is too far from both. Circles 0 and 1 tie on row size, and the expected order
// puts 1 first.
TEST(OverlapTable, RowsHoldTheOtherOverlappingCirclesAndTheOrderFollowsTheSort) {
  const overlapInput in = overlapInputOf(circlesOf({{0, 0, 1}, {1.5, 0, 1}, {10, 0, 1}}));
  EXPECT_EQ(elementsOf(in.table), (std::vector<elements>{{1}, {0}, {}}));
  EXPECT_EQ(in.table.items[2]->elts.capacity(), 0u);  // an isolated circle's row has no array
  EXPECT_EQ(in.order, (elements{1, 0, 2}));           // keys (1, 1, 0); not (0, 1, 2)
}

// The centres of 0 and 1 are 3 apart, exactly the sum of their radii, so a strict comparison would
// lose the pair. Circles 2 and 3 have centres only 0.5 apart with radii 1 and 4, so their outlines
// never cross, yet they count as overlapping.
TEST(OverlapTable, TouchingAndNestedCirclesAreInEachOthersRows) {
  // 0 and 1 touch at (2, 0); 2 lies inside 3.
  const overlapInput in =
      overlapInputOf(circlesOf({{0, 0, 1}, {3, 0, 2}, {20, 20, 1}, {20.5, 20, 4}}));
  EXPECT_EQ(elementsOf(in.table), (std::vector<elements>{{1}, {0}, {3}, {2}}));
}

TEST(OverlapTable, RowsFollowTheSearchOrderOfTheTree) {
  // A small M splits the tree, so the depth-first order is not the index order.
  std::mt19937 rng(5);
  const rtreeInfo info = treeInfo(1, 3, 2);
  const overlapInput in = overlapInputOf(randomCircles(rng, 60, 0), info);
  for (int32_t i = 0; i < 60; ++i) {
    const circle& c = in.circles.items[static_cast<size_t>(i)];
    const float centre[2] = {static_cast<float>(c.x), static_cast<float>(c.y)};
    mySet expected;
    // Centre and radius are narrowed to float before the search, because a radius left in double
    // could admit a different set of circles at the boundary.
    rangeSearch(expected, in.R_C, in.R_C.root, centre,
                static_cast<double>(static_cast<float>(c.radius)), info);
    // The tree also holds circle i, which its own search finds, so it is taken out before the
    // comparison. The vectors are compared unsorted, so order counts as well as content.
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
  // The other circle is seen only through its square, with corners rounded to float; centre and
  // radius are recovered from those corners below. The two parameters are therefore not
  // interchangeable near the boundary.
  const float low[2] = {static_cast<float>(other.x - other.radius),
                        static_cast<float>(other.y - other.radius)};
  const float high[2] = {static_cast<float>(other.x + other.radius),
                         static_cast<float>(other.y + other.radius)};
  // Strict comparisons let squares that merely touch pass. A gap between the squares rejects the
  // pair even where the 1e-5 slack below would admit it.
  if (low[0] > qx + qr || high[0] < qx - qr || low[1] > qy + qr || high[1] < qy - qr) return false;
  const float cx = (low[0] + high[0]) * 0.5f;
  const float cy = (low[1] + high[1]) * 0.5f;
  const auto r = static_cast<double>(high[0] - low[0]) * 0.5;
  // The subtraction is done in float and only then widened; doing it in double could change the
  // result for a borderline pair.
  const auto dx = static_cast<double>(cx - qx);
  const auto dy = static_cast<double>(cy - qy);
  // This rejects pairs that meet only at the corners of their squares: unit circles at (0, 0) and
  // (1.5, 1.5) have overlapping squares, but their distance of about 2.12 exceeds 2.00001.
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
      // The row is copied and sorted because it follows the tree's search order, while the scan
      // collects indices in ascending order.
      elements row = in.table.items[static_cast<size_t>(i)]->elts;
      std::sort(row.begin(), row.end());
      EXPECT_EQ(row, expected) << "shape " << shape << ", row " << i;
    }
  }
}

TEST(OverlapTable, CompressedRowsAreTheSearchesOnEveryThreadCount) {
  // More circles than a block of rows, so that the workers fill several blocks.
  std::mt19937 rng(21);
  const overlapInput in = overlapInputOf(randomCircles(rng, 3000, 0), treeInfo(2, 6, 3));
  for (const int32_t threads : {1, 3, 8}) {
    const overlapTable table = buildOverlapTable(in.circles, in.R_C, in.info, threads);
    // A wrong count must stop the test here, before rows are read by index.
    ASSERT_EQ(overlapTable_count(table), 3000);
    for (int32_t i = 0; i < 3000; ++i) {
      const circle& c = in.circles.items[static_cast<size_t>(i)];
      const float centre[2] = {static_cast<float>(c.x), static_cast<float>(c.y)};
      mySet expected;
      rangeSearch(expected, in.R_C, in.R_C.root, centre,
                  static_cast<double>(static_cast<float>(c.radius)), in.info);
      mySet_removeElt(expected, i);
      const std::span<const int32_t> row = overlapTable_row(table, i);
      ASSERT_EQ(elements(row.begin(), row.end()), expected.elts)
          << "row " << i << ", threads " << threads;
    }
  }
}

TEST(OverlapTable, RowsAsSetsAndBackAndTheirFigures) {
  // Rows need not be symmetric here, since only the conversion is tested. Empty rows in the middle
  // and at the end check that they keep their places.
  const std::vector<elements> rows = {{3, 1}, {}, {0}, {2, 0, 1}, {}};
  const overlapTable table = overlapTable_of(setListOf(rows));
  EXPECT_EQ(table.rowSize, (elements{2, 0, 1, 3, 0}));
  EXPECT_EQ(overlapTable_row(table, 3)[2], 1);
  EXPECT_EQ(elementsOf(overlapTable_sets(table)), rows);
  EXPECT_EQ(sortOverlapTable(table), sortOverlapTable(setListOf(rows)));
  // The second input has no rows at all, so both averages must agree there too; a NaN would fail
  // the equality.
  for (const std::vector<elements>& sizes : {rows, std::vector<elements>{}}) {
    statistics fromSets;
    statistics_overlapTableStatistics(fromSets, setListOf(sizes));
    statistics fromRows;
    overlapTable_statistics(fromRows, overlapTable_of(setListOf(sizes)).rowSize);
    EXPECT_EQ(fromRows.avgOverlapSize, fromSets.avgOverlapSize);
    EXPECT_EQ(fromRows.overlapTableStorage, fromSets.overlapTableStorage);
  }
}

// Whether a row holds a circle, told from the two circles, on the trees the run
// builds: random shapes (ties, tangent and nested pairs, clusters), circles of
// radius 0 and one circle that covers every other.
TEST(OverlapRow, HoldsExactlyWhatTheSearchFinds) {
  std::mt19937 rng(17);
  std::vector<circleList> inputs;
  for (int shape = 0; shape < 3; ++shape) inputs.push_back(randomCircles(rng, 200, shape));
  std::vector<disc> points;
  // Position repeats every 7 and radius every 3, so circle 21 is identical to circle 0, which adds
  // exact duplicates to the input.
  for (int i = 0; i < 40; ++i) points.push_back({static_cast<double>(i % 7), 3.0, i % 3 * 0.5});
  points.push_back({0.0, 0.0, 1e6});
  inputs.push_back(circlesOf(points));
  for (size_t k = 0; k < inputs.size(); ++k) {
    for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo(2, 6, 3), treeInfo()}) {
      const overlapInput in = overlapInputOf(inputs[k], info);
      // overlapRow_holds gets the circles but no tree, so its answer is compared with the rows
      // only once the tree is known to be plain.
      ASSERT_TRUE(overlapTree_isPlain(in.circles, in.R_C, info)) << "input " << k;
      const auto n = static_cast<int32_t>(in.circles.items.size());
      for (int32_t i = 0; i < n; ++i) {
        const elements& row = in.table.items[static_cast<size_t>(i)]->elts;
        for (int32_t j = 0; j < n; ++j) {
          if (j == i) continue;
          const bool inRow = std::find(row.begin(), row.end(), j) != row.end();
          ASSERT_EQ(overlapRow_holds(in.circles, i, j, info), inRow)
              << "input " << k << ", M " << info.M << ", row " << i << ", circle " << j;
        }
      }
    }
  }
}

TEST(OverlapTree, IsPlainOnlyOverTheCirclesItWasBuiltFromInNestedRectangles) {
  std::mt19937 rng(8);
  const overlapInput in = overlapInputOf(randomCircles(rng, 100, 0), treeInfo(2, 6, 3));
  EXPECT_TRUE(overlapTree_isPlain(in.circles, in.R_C, in.info));
  circleList moved = in.circles;
  // The count stays the same, so only comparing the circles with what the tree stores can reveal
  // this change.
  moved.items[7].radius += 0.5;
  EXPECT_FALSE(overlapTree_isPlain(moved, in.R_C, in.info));
  circleList more = in.circles;
  more.items.push_back(circle{1, 2, 3});
  EXPECT_FALSE(overlapTree_isPlain(more, in.R_C, in.info));
  circleList fewer = in.circles;
  fewer.items.pop_back();
  EXPECT_FALSE(overlapTree_isPlain(fewer, in.R_C, in.info));
  rtree shrunk = in.R_C;
  for (treeNode& node : shrunk.nodes) {
    if (node.kind == kInnerKind) {
      // Collapsing one inner node to zero width leaves its contents sticking out, which breaks the
      // nesting while the circles stay unchanged.
      node.high[0] = node.low[0];
      break;
    }
  }
  EXPECT_FALSE(overlapTree_isPlain(in.circles, shrunk, in.info));
  const overlapInput none = overlapInputOf(circleList{});
  EXPECT_TRUE(overlapTree_isPlain(none.circles, none.R_C, none.info));
}

struct orderCase {
  elements sizes;
  elements order;
};

// Larger rows come first, but ties don't keep index order: sizes 2, 0, 2, 1 give 2, 0, 3, 1, and
// four equal sizes give 2, 3, 0, 1. A stable sort would fail these cases.
TEST(EntryOrder, IsThePermutationThatThePartitionSortGives) {
  const orderCase cases[] = {
      {{2, 0, 2, 1}, {2, 0, 3, 1}},
      {{0, 0, 0, 0}, {2, 3, 0, 1}},  // no two circles overlap
      {{1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
      {{}, {}},
      {{7}, {0}},
  };
  for (const orderCase& c : cases) {
    std::vector<elements> rows;
    // The parentheses make a row of that many nines; only the row's length matters to the order.
    for (const int32_t size : c.sizes) rows.push_back(elements(static_cast<size_t>(size), 9));
    EXPECT_EQ(sortOverlapTable(setListOf(rows)), c.order);
  }
}

}  // namespace
}  // namespace maxrnn
