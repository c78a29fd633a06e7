// The tree build: records, geometry, choice of subtree, reinsertion and split.
#include "rtree/rstree_build.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using testing::checkInvariants;
using testing::layout;
using testing::makeInfo;

struct rect {
  float lowX, lowY, highX, highY;
};

tree_node nodeOf(const rect& r) {
  tree_node n{};
  n.low[0] = r.lowX;
  n.low[1] = r.lowY;
  n.high[0] = r.highX;
  n.high[1] = r.highY;
  return n;
}

// A tree whose root holds the given rectangles as data nodes (ids 0, 1, ...), made
// slot by slot without insertion, to drive the choice and split rules directly.
rtree rootHolding(const std::vector<rect>& rects, const rtreeInfo& info) {
  rtree tree = rtree_new(info);
  for (size_t i = 0; i < rects.size(); ++i) {
    const int32_t data = tree_node_allocate(tree, false, info);
    tree_node& d = nodeAt(tree, data);
    const tree_node shapeOf = nodeOf(rects[i]);
    for (int j = 0; j < kDim; ++j) {
      d.low[j] = shapeOf.low[j];
      d.high[j] = shapeOf.high[j];
    }
    d.id = static_cast<int32_t>(i);
    d.kind = kDataKind;
    d.vacancy = info.M;
    d.parent = tree.root;
    tree_node& root = nodeAt(tree, tree.root);
    childAt(tree, root, static_cast<int32_t>(i)) = data;
    --root.vacancy;
    adjust_MBR(tree, data, info);
  }
  return tree;
}

std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

void insertPoints(rtree& tree, const std::vector<std::pair<float, float>>& points, rtreeInfo& info,
                  int32_t firstId = 0) {
  int32_t id = firstId;
  for (const auto& [x, y] : points) {
    const float point[kDim] = {x, y};
    insert_node(tree, point, id++, info);
  }
}

// --- records and geometry ---

TEST(RtreeRecords, EmptyTreeIsARootWithTheInvertedRectangle) {
  const rtreeInfo info = makeInfo(10, 4, 3);
  rtree tree = rtree_new(info);
  const tree_node& root = nodeAt(tree, tree.root);
  EXPECT_EQ(root.kind, kRootKind);
  EXPECT_EQ(root.id, -3);
  EXPECT_EQ(root.vacancy, 10);
  EXPECT_EQ(root.parent, kNoNode);
  for (int j = 0; j < kDim; ++j) {
    EXPECT_EQ(root.low[j], 2147483648.0f);
    EXPECT_EQ(root.high[j], -2147483648.0f);
  }
  for (int32_t s = 0; s < 10; ++s) EXPECT_EQ(childAt(tree, root, s), kNoNode);
  int64_t counted = 0;
  noOfNodeRtree(tree, tree.root, counted, info);
  EXPECT_EQ(counted, 1);
  node_free(tree, info);
  EXPECT_EQ(tree.root, kNoNode);
  EXPECT_TRUE(tree.nodes.empty());
}

TEST(RtreeRecords, NodeSizeAndCountFollowTheStorageFormula) {
  struct sizeCase {
    int32_t M;
    int32_t bytes;
  };
  for (const sizeCase& c : {sizeCase{10, 72}, sizeCase{50, 232}, sizeCase{2, 40}}) {
    EXPECT_EQ(rtree_nodeSize(makeInfo(c.M, 1, 1)), c.bytes) << "M " << c.M;
  }
  // A root leaf with n data nodes counts n + 1 records.
  rtreeInfo info = makeInfo(50, 20, 15);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{1, 2}, {3, 4}}, info);
  int64_t counted = 0;
  noOfNodeRtree(tree, tree.root, counted, info);
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(counted * rtree_nodeSize(info), 696);
}

TEST(RtreeGeometry, VolumesAndOverlapsOfPinnedRectangles) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  struct overlapCase {
    rect a, b;
    double overlap;
  };
  const overlapCase cases[] = {
      {{0, 0, 2, 2}, {2, 0, 3, 2}, 0.0},  // shared edge
      {{0, 0, 2, 2}, {2, 2, 3, 3}, 0.0},  // shared corner
      {{0, 0, 2, 2}, {3, 0, 4, 2}, 0.0},  // disjoint
      {{0, 0, 2, 3}, {0, 0, 2, 3}, 6.0},  // itself: its volume
      {{0, 0, 4, 4}, {1, 2, 6, 3}, 3.0},  // partial
  };
  for (const overlapCase& c : cases) {
    const tree_node a = nodeOf(c.a);
    const tree_node b = nodeOf(c.b);
    EXPECT_EQ(cal_overlap(a, b, info), c.overlap);
    EXPECT_EQ(cal_overlap(b, a, info), c.overlap);
  }
  const tree_node point = nodeOf({5, 7, 5, 7});
  EXPECT_EQ(cal_vol(point.low, point.high, info), 0.0);
  const tree_node box = nodeOf({0, 0, 2, 3});
  EXPECT_EQ(cal_vol(box.low, box.high, info), cal_overlap(box, box, info));
}

TEST(RtreeGeometry, DifferencesAreRoundedToSinglePrecisionBeforeWidening) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  // 2^25 - 1 is not a float: the single-precision side is 2^25, not 33554431.
  const tree_node wide = nodeOf({1, 0, 33554432.0f, 1});
  EXPECT_EQ(cal_vol(wide.low, wide.high, info), 33554432.0);
  EXPECT_EQ(cal_overlap(wide, wide, info), 33554432.0);
  // Centres (2^25 + 2) / 2 and 1 / 2 in single precision; their difference rounds to 2^24.
  const tree_node far = nodeOf({2, 0, 33554432.0f, 0});
  const tree_node nearOrigin = nodeOf({0, 0, 1, 0});
  EXPECT_EQ(Dist2(far, nearOrigin, info), 16777216.0 * 16777216.0);
}

TEST(RtreeGeometry, AdjustMbrStopsAtTheFirstUnchangedAncestorAndDeleteShrinksAll) {
  rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {1, 0}}, info);
  // Root [0,0]-[10,1] over A = {(0,1),(0,0),(1,0)} and B = {(10,1),(10,0)}.
  const tree_node& root = nodeAt(tree, tree.root);
  const int32_t A = childAt(tree, root, 0);
  // Grow A past the root by hand: adjust_MBR carries it up.
  nodeAt(tree, A).high[1] = 5;
  adjust_MBR(tree, A, info);
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 5.0f);
  // Shrinking needs the exact recomputation.
  nodeAt(tree, A).high[1] = 1;
  adjust_MBR(tree, A, info);
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 5.0f);
  adjust_MBR_delete(tree, A, info);
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 1.0f);
}

// --- choice of subtree ---

TEST(RtreeChoice, AreaEnlargementTiesGoToTheSmallerEnlargedAreaThenTheEarlierSlot) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  struct choiceCase {
    std::vector<rect> entries;
    rect probe;
    int32_t slot;
  };
  const choiceCase cases[] = {
      // Least growth wins outright.
      {{{0, 0, 1, 1}, {5, 5, 6, 6}}, {5.5f, 5.5f, 5.5f, 5.5f}, 1},
      // Both contain the probe (growth 0): the smaller area wins.
      {{{0, 0, 4, 4}, {1, 1, 3, 3}}, {2, 2, 2, 2}, 1},
      // Equal growth 2, enlarged areas 6 and 4: the smaller enlarged area wins.
      {{{0, 0, 2, 2}, {2, 4, 4, 5}}, {2, 3, 2, 3}, 1},
      {{{2, 4, 4, 5}, {0, 0, 2, 2}}, {2, 3, 2, 3}, 0},
      // Equal in both: the earlier slot.
      {{{0, 0, 1, 1}, {3, 0, 4, 1}}, {2, 0, 2, 1}, 0},
  };
  for (const choiceCase& c : cases) {
    const rtree tree = rootHolding(c.entries, info);
    EXPECT_EQ(least_area_enlarge(tree, tree.root, nodeOf(c.probe), info), c.slot);
  }
}

TEST(RtreeChoice, OverlapTieComparesTheEnlargedAreaWithTheChoicesOwnArea) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  struct choiceCase {
    std::vector<rect> entries;
    rect probe;
    int32_t slot;
  };
  const choiceCase cases[] = {
      // Growth 0 for both; slot 1 enlarged is 4 x 1 = 4, not below slot 0's own 4
      // (though far below slot 0's enlarged 20): slot 0 stays.
      {{{0, 0, 2, 2}, {3, 9, 4, 10}}, {0, 10, 0, 10}, 0},
      // Slot 1 enlarged is 3.5, below slot 0's own 4: slot 1 wins.
      {{{0, 0, 2, 2}, {3, 9, 3.5f, 10}}, {0, 10, 0, 10}, 1},
      // Overlap growths 1, 0 and 1: the least wins.
      {{{0, 0, 4, 4}, {5, 0, 6, 1}, {3, 3, 9, 9}}, {5, 2, 5, 2}, 1},
  };
  for (const choiceCase& c : cases) {
    const rtree tree = rootHolding(c.entries, info);
    EXPECT_EQ(least_overlap_enlarge(tree, tree.root, nodeOf(c.probe), info), c.slot);
  }
}

TEST(RtreeChoice, OverlapSumSkipsTheGivenSlot) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = rootHolding({{0, 0, 4, 4}, {2, 2, 6, 6}, {3, 0, 5, 1}}, info);
  const tree_node probe = nodeOf({1, 1, 5, 5});
  EXPECT_EQ(cal_overlap_sum(tree, probe, 0, tree.root, info), 9.0 + 0.0);
  EXPECT_EQ(cal_overlap_sum(tree, probe, 1, tree.root, info), 9.0 + 0.0);
  EXPECT_EQ(cal_overlap_sum(tree, probe, 2, tree.root, info), 9.0 + 9.0);
}

// least_overlap_enlarge exactly as first described: both sums over all other
// entries for every slot, then the choice rule.
int32_t plainLeastOverlapEnlarge(const rtree& tree, int32_t node, const tree_node& probe,
                                 const rtreeInfo& info) {
  const tree_node& n = nodeAt(tree, node);
  int32_t choice = 0;
  double best = 0.0;
  for (int32_t s = 0; s < entryCount(n, info); ++s) {
    const tree_node& c = nodeAt(tree, childAt(tree, n, s));
    const double before = cal_overlap_sum(tree, c, s, node, info);
    tree_node enlarged{};
    cal_MBR_node_node(enlarged.low, enlarged.high, c, probe, info);
    const double growth = cal_overlap_sum(tree, enlarged, s, node, info) - before;
    const tree_node& chosen = nodeAt(tree, childAt(tree, n, choice));
    if (s == 0 || growth < best) {
      choice = s;
      best = growth;
    } else if (growth == best && cal_vol(enlarged.low, enlarged.high, info) <
                                     cal_vol(chosen.low, chosen.high, info)) {
      choice = s;
    }
  }
  return choice;
}

// The choice skips terms and entries that cannot change the answer; it must pick the
// plain form's slot on nodes full of ties, touching and nested rectangles, and
// infinite corners (whose growths are not numbers).
TEST(RtreeChoice, OverlapChoiceAgreesWithThePlainForm) {
  const rtreeInfo info = makeInfo(50, 20, 15);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> grid(0, 12);
  std::uniform_real_distribution<float> fine(0.0f, 100.0f);
  std::uniform_int_distribution<int> entries(1, 50);
  std::uniform_int_distribution<int> style(0, 99);
  int disagreements = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int kind = style(random);
    auto coordinate = [&]() {
      if (kind < 5 && style(random) < 3) {
        return style(random) < 50 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
      }
      return kind < 60 ? static_cast<float>(grid(random)) : fine(random);
    };
    auto box = [&]() {
      const float x0 = coordinate();
      const float x1 = coordinate();
      const float y0 = coordinate();
      const float y1 = coordinate();
      return rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    };
    std::vector<rect> rects;
    const int count = entries(random);
    for (int i = 0; i < count; ++i) rects.push_back(box());
    const rtree tree = rootHolding(rects, info);
    const tree_node probe = nodeOf(style(random) < 50 ? box() : rects[0]);
    disagreements += least_overlap_enlarge(tree, tree.root, probe, info) !=
                     plainLeastOverlapEnlarge(tree, tree.root, probe, info);
  }
  EXPECT_EQ(disagreements, 0);
}

// --- split ---

TEST(RtreeSplit, SortEntriesOrdersByLowThenHighWithTheSortsTieOrder) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  struct sortCase {
    std::vector<rect> entries;
    int32_t axis;
    std::vector<int32_t> order;
  };
  const sortCase cases[] = {
      // A run of two equal lows: one exchange when the second high is smaller.
      {{{5, 0, 5, 0}, {1, 0, 3, 0}, {1, 0, 2, 0}, {0, 0, 9, 0}, {7, 0, 7, 0}}, 0, {3, 2, 1, 0, 4}},
      // Equal in both values: the sort's order read from the back, then the run's
      // own sort reversed: positions (a, b, c) of three equal lows end as (a, c, b).
      {{{0, 0, 0, 0}, {10, 0, 10, 0}, {0, 1, 0, 1}, {10, 1, 10, 1}, {1, 0, 1, 0}},
       1,
       {1, 4, 0, 2, 3}},
      {{{0, 0, 0, 0}, {10, 0, 10, 0}, {0, 1, 0, 1}, {10, 1, 10, 1}, {1, 0, 1, 0}},
       0,
       {2, 0, 4, 3, 1}},
  };
  for (const sortCase& c : cases) {
    // A holder with room for the M + 1 entries.
    const rtree holder = rootHolding(c.entries, makeInfo(5, 2, 1));
    std::vector<int32_t> entries;
    for (int32_t s = 0; s < 5; ++s) {
      entries.push_back(childAt(holder, nodeAt(holder, holder.root), s));
    }
    std::vector<int32_t> order(5);
    sort_entries(order.data(), holder, entries.data(), c.axis, info);
    EXPECT_EQ(order, c.order) << "axis " << c.axis;
  }
}

TEST(RtreeSplit, AxisAndDistributionFollowMarginOverlapAndArea) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  struct splitCase {
    const char* what;
    std::vector<rect> entries;  // M + 1 = 5
    int32_t axis;
    std::vector<int32_t> groupA;
    std::vector<int32_t> groupB;
  };
  const splitCase cases[] = {
      {"points on one horizontal line take axis 0; overlap and area 0 keep k = m",
       {{3, 1, 3, 1}, {0, 1, 0, 1}, {4, 1, 4, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}},
       0,
       {1, 3},
       {4, 0, 2}},
      {"overlap 0 everywhere: the smaller summed area wins",
       {{0, 0, 0, 0}, {10, 0, 10, 0}, {0, 1, 0, 1}, {10, 1, 10, 1}, {1, 0, 1, 0}},
       0,
       {2, 0, 4},
       {3, 1}},
      {"a vertical line takes axis 1",
       {{5, 4, 5, 4}, {5, 0, 5, 0}, {5, 3, 5, 3}, {5, 1, 5, 1}, {5, 2, 5, 2}},
       1,
       {1, 3},
       {4, 2, 0}},
  };
  for (const splitCase& c : cases) {
    rtree tree = rootHolding({c.entries.begin(), c.entries.end() - 1}, info);
    // The fifth rectangle is the extra entry of the full root.
    const int32_t extra = tree_node_allocate(tree, false, info);
    const tree_node last = nodeOf(c.entries.back());
    tree_node& e = nodeAt(tree, extra);
    for (int j = 0; j < kDim; ++j) {
      e.low[j] = last.low[j];
      e.high[j] = last.high[j];
    }
    e.id = 4;
    e.kind = kDataKind;
    e.vacancy = info.M;
    std::vector<int32_t> entries;
    for (int32_t s = 0; s < 4; ++s) entries.push_back(childAt(tree, nodeAt(tree, tree.root), s));
    entries.push_back(extra);
    EXPECT_EQ(ChooseSplitAxis(tree, entries.data(), info), c.axis) << c.what;
    const int32_t A = tree_node_allocate(tree, true, info);
    const int32_t B = tree_node_allocate(tree, true, info);
    split(tree, tree.root, extra, A, B, info);
    auto idsOf = [&](int32_t half) {
      std::vector<int32_t> ids;
      const tree_node& h = nodeAt(tree, half);
      for (int32_t s = 0; s < entryCount(h, info); ++s) {
        ids.push_back(nodeAt(tree, childAt(tree, h, s)).id);
        EXPECT_EQ(nodeAt(tree, childAt(tree, h, s)).parent, half);
      }
      return ids;
    };
    EXPECT_EQ(idsOf(A), c.groupA) << c.what;
    EXPECT_EQ(idsOf(B), c.groupB) << c.what;
    EXPECT_EQ(nodeAt(tree, A).kind, kInnerKind);
    EXPECT_EQ(nodeAt(tree, A).id, -1);
  }
}

TEST(RtreeSplit, OneDistributionWhenMPlusOneIsTwiceM) {
  // M = 3, m = 2: only k = 2, whatever the geometry.
  rtreeInfo info = makeInfo(3, 2, 1);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{0, 0}, {1, 0}, {2, 0}, {100, 0}}, info);
  EXPECT_EQ(layout(tree, info),
            lines("[0 0 100 0]\n  [0 0 1 0]\n    0\n    1\n  [2 0 100 0]\n    2\n    3\n"));
  EXPECT_EQ(info.root_splits, 1);
}

// --- insertion, hand-checked slot by slot ---

TEST(RtreeInsert, FirstObjectsFillTheRootThenTheRootSplits) {
  rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  const int32_t rootIndex = tree.root;
  insertPoints(tree, {{3, 4}}, info);
  EXPECT_EQ(layout(tree, info), lines("[3 4 3 4]\n  0\n"));
  insertPoints(tree, {{3, 4}, {1, 1}, {5, 0}}, info, 1);
  // The same point twice is two data nodes; four objects stay in the root.
  EXPECT_EQ(layout(tree, info), lines("[1 0 5 4]\n  0\n  1\n  2\n  3\n"));
  EXPECT_EQ(info.root_splits, 0);
  const float fifth[kDim] = {9, 9};
  insert_node(tree, fifth, 4, info);
  EXPECT_EQ(info.root_splits, 1);
  EXPECT_EQ(tree.root, rootIndex);
  EXPECT_EQ(nodeAt(tree, tree.root).vacancy, 2);
  checkInvariants(tree, info, {0, 1, 2, 3, 4});
}

// M = 4, m = 2, reinsert_p = 1. Worked by hand:
//  ids 0-3 fill the root; id 4 (1,0) splits it on axis 0 (margin sums 14 against
//  40) at k = 3 (areas 1 against 9): A = (0,1) (0,0) (1,0), B = (10,1) (10,0).
//  id 5 (11,0): both leaves grow overlap by 0, and B's enlarged area 1 is not below
//  A's own area 1, so A takes it and spans [0,0]-[11,1].
//  id 6 (0,2): A grows overlap by 0, B by 10; A is full at level 1 below the bound 2,
//  so it reinserts its farthest entry from (5.5, 0.5), which is id 6 itself (32.5
//  against 30.5 and 20.5); it comes back to A, now at bound 1, and A splits: axis 0
//  and axis 1 both sum to 26, so axis 0 stays; its order (0,0) (0,2) (0,1) (1,0)
//  (11,0) cuts at k = 3 (area 0 against 11). A' takes A's slot, B' the root's slot 2.
TEST(RtreeInsert, HandCheckedReinsertionThatReturnsAndSplits) {
  rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {1, 0}}, info);
  EXPECT_EQ(layout(tree, info), lines(R"(
[0 0 10 1]
  [0 0 1 1]
    2
    0
    4
  [10 0 10 1]
    3
    1
)"));
  const float fifth[kDim] = {11, 0};
  insert_node(tree, fifth, 5, info);
  EXPECT_EQ(layout(tree, info), lines(R"(
[0 0 11 1]
  [0 0 11 1]
    2
    0
    4
    5
  [10 0 10 1]
    3
    1
)"));
  const float sixth[kDim] = {0, 2};
  insert_node(tree, sixth, 6, info);
  EXPECT_EQ(info.root_splits, 0);
  EXPECT_EQ(layout(tree, info), lines(R"(
[0 0 11 2]
  [0 0 0 2]
    0
    6
    2
  [10 0 10 1]
    3
    1
  [1 0 11 0]
    4
    5
)"));
  checkInvariants(tree, info, {0, 1, 2, 3, 4, 5, 6});
}

// M = 4, m = 2, reinsert_p = 2 (with reinsert_p = 1 every chain is a single path and
// a root split is always its last step, so no reinsertion can follow it). The last
// point (10, 9) goes to the leaf [7,0]-[11,5] (overlap growth 0; the leaf [0,9]-[5,11]
// also grows by 0 but its enlarged area 20 is not below 20); the leaf reinserts ids 24
// and 36 (keys 10.25 and 43.25 from (9, 2.5)); 36 returns and splits the leaf on axis
// 1 at k = 3; its parent, full at level 1 below the bound 2, reinserts its two
// farthest leaves from (7.5, 5.5), [0,9]-[5,11] (45.25) then [14,2]-[15,10] (49.25);
// the first splits the node [0,11]-[12,20] and then the root (root_splits 1); the
// second then lands at depth 1 + 1 = 2, in [16,3]-[19,7].
TEST(RtreeInsert, InnerNodeReinsertedAfterARootSplitLandsOneLevelDeeper) {
  rtreeInfo info = makeInfo(4, 2, 2);
  rtree tree = rtree_new(info);
  const int32_t rootIndex = tree.root;
  insertPoints(tree, {{9, 14},  {16, 18}, {10, 2},  {18, 6},  {17, 10}, {15, 6},  {16, 6}, {1, 20},
                      {0, 9},   {14, 2},  {11, 18}, {1, 13},  {0, 17},  {17, 17}, {4, 1},  {20, 11},
                      {8, 5},   {16, 7},  {7, 17},  {17, 17}, {19, 4},  {16, 10}, {7, 2},  {2, 9},
                      {11, 0},  {12, 11}, {0, 11},  {5, 18},  {18, 20}, {5, 10},  {8, 16}, {16, 3},
                      {10, 17}, {18, 20}, {15, 18}, {14, 10}},
               info);
  EXPECT_EQ(nodeAt(tree, tree.root).vacancy, 0);
  const float last[kDim] = {10, 9};
  insert_node(tree, last, 36, info);
  EXPECT_EQ(info.root_splits, 1);
  EXPECT_EQ(tree.root, rootIndex);
  EXPECT_EQ(layout(tree, info), lines(R"(
[0 0 20 20]
  [0 0 12 20]
    [0 9 5 20]
      [0 13 1 20]
        11
        12
        7
      [0 9 5 11]
        8
        26
        29
    [2 0 11 9]
      [8 5 10 9]
        16
        36
      [2 1 4 9]
        23
        14
      [7 0 11 2]
        24
        22
        2
    [5 11 12 18]
      [5 16 8 18]
        27
        18
        30
      [9 11 12 14]
        0
        25
      [10 17 11 18]
        32
        10
  [14 2 20 20]
    [15 10 20 20]
      [17 10 20 17]
        15
        4
        19
      [15 10 16 18]
        21
        34
      [16 17 18 20]
        1
        13
        28
        33
    [14 2 19 10]
      [16 3 16 7]
        31
        6
        17
      [18 4 19 6]
        20
        3
      [14 2 15 10]
        9
        5
        35
)"));
  std::vector<int32_t> ids(37);
  for (int32_t i = 0; i < 37; ++i) ids[static_cast<size_t>(i)] = i;
  EXPECT_EQ(checkInvariants(tree, info, ids).height, 3);
}

// --- invariants over random trees ---

struct treeParameters {
  int32_t m, M, reinsert_p;
};

class RtreeInvariants : public ::testing::TestWithParam<treeParameters> {};

TEST_P(RtreeInvariants, HoldForRandomPointsSquaresAndDuplicates) {
  const treeParameters c = GetParam();
  std::mt19937 random(static_cast<uint32_t>(c.M * 100 + c.m * 10 + c.reinsert_p));
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  std::uniform_real_distribution<float> halfSide(0.0f, 20.0f);
  std::uniform_int_distribution<int> gridStep(0, 9);
  for (const char* kind : {"points", "squares", "grid"}) {
    rtreeInfo info = makeInfo(c.M, c.m, c.reinsert_p);
    rtree tree = rtree_new(info, 2000);
    const int32_t rootIndex = tree.root;
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < 2000; ++id) {
      float low[kDim];
      float high[kDim];
      for (int j = 0; j < kDim; ++j) {
        const float centre =
            std::string(kind) == "grid" ? static_cast<float>(gridStep(random)) : coordinate(random);
        const float half = std::string(kind) == "squares" ? halfSide(random) : 0.0f;
        low[j] = centre - half;
        high[j] = centre + half;
      }
      insert_node_MBR(tree, low, high, id, info);
      ids.push_back(id);
      if (id % 500 == 499) {
        checkInvariants(tree, info, ids);
        ASSERT_EQ(tree.root, rootIndex) << kind;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SmallestAndUsualParameters, RtreeInvariants,
                         ::testing::Values(treeParameters{1, 2, 1}, treeParameters{1, 2, 2},
                                           treeParameters{1, 3, 1}, treeParameters{1, 3, 3},
                                           treeParameters{2, 3, 1}, treeParameters{2, 4, 1},
                                           treeParameters{2, 4, 4}, treeParameters{4, 10, 3},
                                           treeParameters{1, 10, 10}, treeParameters{20, 50, 15}));

// m = 1, M = 2, every other point at one place and the rest along a line: splits of
// coincident entries cut after one entry, and the tree grows by a level for almost
// every second point (leaves at depth 199, some 20,000 records for 400 points).
TEST(RtreeDeepTree, HalfCoincidentPointsWithTheSmallestParameters) {
  testing::runOnLargeStack([] {
    rtreeInfo info = makeInfo(2, 1, 1);
    rtree tree = rtree_new(info);
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < 400; ++id) {
      const float point[kDim] = {id % 2 == 1 ? 5.0f : static_cast<float>(id),
                                 id % 2 == 1 ? 5.0f : 0.0f};
      insert_node(tree, point, id, info);
      ids.push_back(id);
    }
    const testing::shape s = checkInvariants(tree, info, ids);
    EXPECT_GE(s.height, 199);
    int64_t counted = 0;
    noOfNodeRtree(tree, tree.root, counted, info);
    EXPECT_GT(counted, 20000);
    node_free(tree, info);
  });
}

}  // namespace
}  // namespace maxrnn
