// Storage figures of nodes whose M child slots take more than 32 bits: 4 M + 8 dim
// + 16 bytes per node, counted in 64 bits for every M a configuration may hold.
#include <gtest/gtest.h>

#include <cstdint>

#include "records/statistics.h"
#include "rtree/rtree.h"

namespace maxrnn {
namespace {

// A tree of its root alone: the figures need its records, not its slots.
rtree rootOnly(int32_t M) {
  rtree tree;
  treeNode root{};
  root.kind = kRootKind;
  root.vacancy = M;
  root.parent = kNoNode;
  root.child = kNoNode;
  tree.nodes.push_back(root);
  tree.root = 0;
  return tree;
}

TEST(NodeStorage, IsCountedIn64BitsForEveryCapacity) {
  struct sizeCase {
    int32_t M;
    int64_t bytes;
  };
  const sizeCase cases[] = {
      {2, 40},
      {50, 232},
      {536870908, 2147483664},  // the first node size beyond 2^31 - 1
      {600000000, 2400000032},
      {INT32_MAX, 8589934620},
  };
  for (const sizeCase& c : cases) {
    rtreeInfo info;
    info.M = c.M;
    info.m = 1;
    EXPECT_EQ(rtree_nodeSize(info), c.bytes) << "M " << c.M;
    statistics stat;
    statistics_rtreeNoOfNodeStorageRootP(stat, rootOnly(c.M), info);
    statistics_rtreeNoOfNodeStorageRootC(stat, rootOnly(c.M), info);
    EXPECT_EQ(stat.noOfNodeRootP, 1);
    EXPECT_EQ(stat.storageRootP, c.bytes) << "M " << c.M;
    EXPECT_EQ(stat.storageRootC, c.bytes) << "M " << c.M;
    statistics_totalStorage(totalStorageRule::treesOnly, stat);
    EXPECT_EQ(stat.totalStorage, 2 * c.bytes) << "M " << c.M;
  }
}

}  // namespace
}  // namespace maxrnn
