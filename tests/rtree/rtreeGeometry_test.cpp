// Tree records, node counts and rectangle geometry.
#include <gtest/gtest.h>

#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

TEST(RtreeRecords, EmptyTreeIsARootWithTheInvertedRectangle) {
  const rtreeInfo info = makeInfo(10, 4, 3);
  rtree tree = rtree_new(info);
  const treeNode& root = nodeAt(tree, tree.root);
  EXPECT_EQ(root.kind, kRootKind);
  EXPECT_EQ(root.id, -3);
  // The vacancy counts free slots, so with no entries it equals M, here 10.
  EXPECT_EQ(root.vacancy, 10);
  EXPECT_EQ(root.parent, kNoNode);
  for (int j = 0; j < kDim; ++j) {
    // With low at 2^31 and high at -2^31, a min/max union with any rectangle inside that range
    // yields that rectangle, so an empty node needs no special case.
    EXPECT_EQ(root.low[j], 2147483648.0f);
    EXPECT_EQ(root.high[j], -2147483648.0f);
  }
  for (int32_t s = 0; s < 10; ++s) EXPECT_EQ(childAt(tree, root, s), kNoNode);
  int64_t counted = 0;
  // The count goes into the caller's variable, which starts at 0; the root is itself a record,
  // hence 1 for an empty tree.
  noOfNodeRtree(tree, tree.root, counted, info);
  EXPECT_EQ(counted, 1);
  // The reference root points into the node pool that this call empties, so the checks after it
  // read only the tree.
  rtree_free(tree, info);
  EXPECT_EQ(tree.root, kNoNode);
  EXPECT_TRUE(tree.nodes.empty());
}

TEST(RtreeRecords, NodeSizeAndCountFollowTheStorageFormula) {
  struct sizeCase {
    int32_t M;
    int32_t bytes;
  };
  // The three sizes fit 32 + 4 * M bytes: 72 for M = 10, 232 for 50 and 40 for 2.
  for (const sizeCase& c : {sizeCase{10, 72}, sizeCase{50, 232}, sizeCase{2, 40}}) {
    EXPECT_EQ(rtree_nodeSize(makeInfo(c.M, 1, 1)), c.bytes) << "M " << c.M;
  }
  // A root leaf with n data nodes counts n + 1 records.
  const rtreeInfo info = makeInfo(50, 20, 15);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{1, 2}, {3, 4}}, info);
  int64_t counted = 0;
  noOfNodeRtree(tree, tree.root, counted, info);
  EXPECT_EQ(counted, 3);
  // Three records of 232 bytes each make 696.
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
  // Both argument orders must give the same value. In the partial case the sides shared are 4 - 1
  // = 3 and 3 - 2 = 1, so the overlap is 3.
  for (const overlapCase& c : cases) {
    const treeNode a = nodeOf(c.a);
    const treeNode b = nodeOf(c.b);
    EXPECT_EQ(rectOverlap(a, b, info), c.overlap);
    EXPECT_EQ(rectOverlap(b, a, info), c.overlap);
  }
  const treeNode point = nodeOf({5, 7, 5, 7});
  EXPECT_EQ(rectVolume(point.low, point.high, info), 0.0);
  const treeNode box = nodeOf({0, 0, 2, 3});
  EXPECT_EQ(rectVolume(box.low, box.high, info), rectOverlap(box, box, info));
}

TEST(RtreeGeometry, DifferencesAreRoundedToSinglePrecisionBeforeWidening) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  // 2^25 - 1 is not a float: the single-precision side is 2^25, not 33554431.
  const treeNode wide = nodeOf({1, 0, 33554432.0f, 1});
  // Floats just below 2^25 are 2 apart, so 33554431 is a tie that rounds to the even neighbour
  // 2^25. Widening to double before subtracting would give 33554431 and fail here.
  EXPECT_EQ(rectVolume(wide.low, wide.high, info), 33554432.0);
  EXPECT_EQ(rectOverlap(wide, wide, info), 33554432.0);
  // Centres (2^25 + 2) / 2 and 1 / 2 in single precision; their difference rounds to 2^24.
  const treeNode far = nodeOf({2, 0, 33554432.0f, 0});
  const treeNode nearOrigin = nodeOf({0, 0, 1, 0});
  // The sum 2^25 + 2 already rounds to 2^25, giving the centre 2^24; subtracting 0.5 rounds back
  // to 2^24. Double arithmetic throughout would give 16777216.5 before squaring.
  EXPECT_EQ(centreDistanceSquared(far, nearOrigin, info), 16777216.0 * 16777216.0);
}

TEST(RtreeGeometry, AdjustMbrStopsAtTheFirstUnchangedAncestorAndDeleteShrinksAll) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {1, 0}}, info);
  // Root [0,0]-[10,1] over A = {(0,1),(0,0),(1,0)} and B = {(10,1),(10,0)}.
  const treeNode& root = nodeAt(tree, tree.root);
  const int32_t A = childAt(tree, root, 0);
  // Grow A past the root by hand: adjustMbr carries it up.
  nodeAt(tree, A).high[1] = 5;
  adjustMbr(tree, A, info);
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 5.0f);
  // Shrinking needs the exact recomputation.
  nodeAt(tree, A).high[1] = 1;
  adjustMbr(tree, A, info);
  // The root's old bound still holds the smaller A, so adjustMbr has nothing to widen and the
  // stale 5 stays.
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 5.0f);
  adjustMbrAfterDelete(tree, A, info);
  // Both leaves now end at y = 1, so the bound recomputed from the entries drops from 5 to 1.
  EXPECT_EQ(nodeAt(tree, tree.root).high[1], 1.0f);
}

}  // namespace
}  // namespace maxrnn
