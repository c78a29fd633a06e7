// The node split: entry order, axis, distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "containers/qsort.h"
#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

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
    sortEntries(order.data(), holder, entries.data(), c.axis, info);
    EXPECT_EQ(order, c.order) << "axis " << c.axis;
  }
}

// The rank count stands for the partition sort of the reinsertion and the split:
// on distinct keys it gives the sort's order read from the back, whatever their
// count (odd counts leave a key past the pairs); a tie or a key that is not a
// number sends the caller back to the sort.
TEST(RtreeSplit, RanksOfDistinctKeysAreTheSortsOrderAndTiesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct rankCase {
    const char* name;
    std::vector<double> keys;
    bool distinct;
  };
  std::vector<rankCase> cases = {
      {"one key", {3.0}, true},
      {"two keys", {2.0, 1.0}, true},
      {"infinities", {inf, -inf, 0.0}, true},
      {"a tie at the end", {1.0, 2.0, 3.0, 3.0}, false},
      {"a tie past the pairs", {1.0, 5.0, 2.0, 4.0, 5.0}, false},
      {"zeros of both signs", {0.0, 1.0, -0.0}, false},
      {"not a number", {1.0, nan, 2.0}, false},
      {"not a number past the pairs", {1.0, 2.0, nan}, false},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (const int32_t count : {50, 51, 201}) {
    rankCase spread{"random", {}, true};
    for (int32_t i = 0; i < count; ++i) spread.keys.push_back(any(random));
    cases.push_back(spread);
  }
  for (const rankCase& c : cases) {
    const auto n = static_cast<int32_t>(c.keys.size());
    std::vector<int32_t> ascending(c.keys.size(), -1);
    ASSERT_EQ(ascendingIfDistinct(c.keys.data(), n, ascending.data()), c.distinct) << c.name;
    if (!c.distinct) continue;
    std::vector<int32_t> order(c.keys.size());
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::vector<double> keys = c.keys;
    quicksort(order.data(), keys.data(), 0, n - 1);
    for (int32_t r = 0; r < n; ++r) {
      EXPECT_EQ(ascending[static_cast<size_t>(r)], order[static_cast<size_t>(n - 1 - r)])
          << c.name << " rank " << r;
    }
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
    const int32_t extra = rtree_allocateNode(tree, false, info);
    const treeNode last = nodeOf(c.entries.back());
    treeNode& e = nodeAt(tree, extra);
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
    EXPECT_EQ(chooseSplitAxis(tree, entries.data(), info), c.axis) << c.what;
    const int32_t A = rtree_allocateNode(tree, true, info);
    const int32_t B = rtree_allocateNode(tree, true, info);
    split(tree, tree.root, extra, A, B, info);
    auto idsOf = [&](int32_t half) {
      std::vector<int32_t> ids;
      const treeNode& h = nodeAt(tree, half);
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
  const rtreeInfo info = makeInfo(3, 2, 1);
  rtree tree = rtree_new(info);
  insertPoints(tree, {{0, 0}, {1, 0}, {2, 0}, {100, 0}}, info);
  EXPECT_EQ(layout(tree, info),
            lines("[0 0 100 0]\n  [0 0 1 0]\n    0\n    1\n  [2 0 100 0]\n    2\n    3\n"));
  EXPECT_EQ(leafLevel(tree, info), 1);  // one root split
}

}  // namespace
}  // namespace maxrnn
