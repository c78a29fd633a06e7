// Insertion with forced reinsertion and splits: hand-checked layouts, invariants, deep trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

// --- insertion, hand-checked slot by slot ---

TEST(RtreeInsert, FirstObjectsFillTheRootThenTheRootSplits) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  const int32_t rootIndex = tree.root;
  insertPoints(tree, {{3, 4}}, info);
  EXPECT_EQ(layout(tree, info), lines("[3 4 3 4]\n  0\n"));
  insertPoints(tree, {{3, 4}, {1, 1}, {5, 0}}, info, 1);
  // The same point twice is two data nodes; four objects stay in the root.
  EXPECT_EQ(layout(tree, info), lines("[1 0 5 4]\n  0\n  1\n  2\n  3\n"));
  EXPECT_EQ(leafLevel(tree, info), 0);  // no root split yet
  const float fifth[kDim] = {9, 9};
  rtree_insertPoint(tree, fifth, 4, info);
  EXPECT_EQ(leafLevel(tree, info), 1);  // one root split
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
  const rtreeInfo info = makeInfo(4, 2, 1);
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
  rtree_insertPoint(tree, fifth, 5, info);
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
  ASSERT_EQ(leafLevel(tree, info), 1);
  rtree_insertPoint(tree, sixth, 6, info);
  EXPECT_EQ(leafLevel(tree, info), 1);  // no root split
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
// the first splits the node [0,11]-[12,20] and then the root (one root split); the
// second then lands at depth 1 + 1 = 2, in [16,3]-[19,7].
TEST(RtreeInsert, InnerNodeReinsertedAfterARootSplitLandsOneLevelDeeper) {
  const rtreeInfo info = makeInfo(4, 2, 2);
  rtree tree = rtree_new(info);
  const int32_t rootIndex = tree.root;
  insertPoints(tree, {{9, 14},  {16, 18}, {10, 2},  {18, 6},  {17, 10}, {15, 6},  {16, 6}, {1, 20},
                      {0, 9},   {14, 2},  {11, 18}, {1, 13},  {0, 17},  {17, 17}, {4, 1},  {20, 11},
                      {8, 5},   {16, 7},  {7, 17},  {17, 17}, {19, 4},  {16, 10}, {7, 2},  {2, 9},
                      {11, 0},  {12, 11}, {0, 11},  {5, 18},  {18, 20}, {5, 10},  {8, 16}, {16, 3},
                      {10, 17}, {18, 20}, {15, 18}, {14, 10}},
               info);
  EXPECT_EQ(nodeAt(tree, tree.root).vacancy, 0);
  const int32_t levels = leafLevel(tree, info);
  const float last[kDim] = {10, 9};
  rtree_insertPoint(tree, last, 36, info);
  EXPECT_EQ(leafLevel(tree, info), levels + 1);  // one root split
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

// --- the invariant checker, on trees broken one way each ---

TEST(RtreeInvariants, TheCheckerNamesEachKindOfBreach) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  rtree whole = rtree_new(info);
  insertPoints(whole, {{3, 4}, {1, 1}, {5, 0}, {9, 9}, {2, 7}, {8, 1}}, info);
  ASSERT_EQ(rtree_firstBreach(whole, info, nullptr, true), "");
  // The first directory entry of the root and that entry's first data node.
  const treeNode& root = nodeAt(whole, whole.root);
  const int32_t inner = childAt(whole, root, 0);
  const int32_t data = childAt(whole, nodeAt(whole, inner), 0);
  struct breakCase {
    const char* name;
    void (*breakIt)(rtree& tree, int32_t inner, int32_t data);
    const char* breach;  // the end of the message
    bool exact = true;   // whether the bounds are held exact
  };
  const breakCase cases[] = {
      {"root kind", [](rtree& t, int32_t, int32_t) { t.nodes[t.root].kind = kInnerKind; },
       "the root is not marked as the root (kind 0, id -3, no parent)"},
      {"inner id", [](rtree& t, int32_t i, int32_t) { t.nodes[i].id = 7; },
       "an inner node is not marked as one (kind 2, id -1)"},
      {"data node holder", [](rtree& t, int32_t, int32_t d) { t.nodes[d].parent = t.root; },
       " names another holder"},
      {"wide rectangle", [](rtree& t, int32_t i, int32_t) { t.nodes[i].high[0] += 1.0f; },
       "the rectangle is not the bound of its entries"},
      {"narrow rectangle", [](rtree& t, int32_t i, int32_t) { t.nodes[i].high[0] -= 1.0f; },
       "the rectangle does not hold its entries", false},
      {"data node entries", [](rtree& t, int32_t, int32_t d) { t.nodes[d].vacancy = 0; },
       "a data node holds entries or a child block"},
      {"lost record", [](rtree& t, int32_t, int32_t) { t.nodes.push_back(treeNode{}); },
       "the pool holds records that no node reaches"},
  };
  for (const breakCase& c : cases) {
    SCOPED_TRACE(c.name);
    rtree broken = whole;
    c.breakIt(broken, inner, data);
    const std::string breach = rtree_firstBreach(broken, info, nullptr, c.exact);
    ASSERT_GE(breach.size(), std::string(c.breach).size()) << breach;
    EXPECT_EQ(breach.substr(breach.size() - std::string(c.breach).size()), c.breach) << breach;
  }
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
    const rtreeInfo info = makeInfo(c.M, c.m, c.reinsert_p);
    // The tree as a run builds it, with the capacity hint (its directory records in
    // a region of their own) and one work space for every insertion; beside it the
    // same entries without hint, each insertion in a space of its own: where records
    // lie and what a space held before must not change a single slot.
    rtree tree = rtree_new(info, 2000);
    rtree plain = rtree_new(info);
    buildScratch space;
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
      rtree_insertRect(tree, low, high, id, info, space);
      rtree_insertRect(plain, low, high, id, info);
      ids.push_back(id);
      if (id % 500 == 499) {
        checkInvariants(tree, info, ids);
        ASSERT_EQ(tree.root, rootIndex) << kind;
        ASSERT_EQ(layout(tree, info), layout(plain, info)) << kind << " after " << id;
      }
    }
    if (c.M == 50) {
      // The usual parameters leave the region room for every directory record.
      int32_t lastDirectory = -1;
      int32_t firstData = static_cast<int32_t>(tree.nodes.size());
      std::vector<bool> unused(tree.nodes.size(), false);
      for (const int32_t index : tree.freeNodes) unused[static_cast<size_t>(index)] = true;
      for (size_t i = 0; i < tree.nodes.size(); ++i) {
        if (unused[i]) continue;
        const auto index = static_cast<int32_t>(i);
        if (tree.nodes[i].kind == kDataKind) {
          firstData = std::min(firstData, index);
        } else {
          lastDirectory = std::max(lastDirectory, index);
        }
      }
      EXPECT_LT(lastDirectory, firstData) << kind;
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
    const rtreeInfo info = makeInfo(2, 1, 1);
    rtree tree = rtree_new(info);
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < 400; ++id) {
      const float point[kDim] = {id % 2 == 1 ? 5.0f : static_cast<float>(id),
                                 id % 2 == 1 ? 5.0f : 0.0f};
      rtree_insertPoint(tree, point, id, info);
      ids.push_back(id);
    }
    const testing::shape s = checkInvariants(tree, info, ids);
    EXPECT_GE(s.height, 199);
    int64_t counted = 0;
    noOfNodeRtree(tree, tree.root, counted, info);
    EXPECT_GT(counted, 20000);
    rtree_free(tree, info);
  });
}

}  // namespace
}  // namespace maxrnn
