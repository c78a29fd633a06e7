// The nearest-neighbour search.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

// Inserts the sites one at a time with consecutive ids from firstId. With firstId 0 a record's id
// is also its index in sites, which checkAgainstBruteForce relies on. The insertion order also
// bears on which of several tied sites a search reaches first.
rtree siteTree(const std::vector<std::pair<float, float>>& sites, const rtreeInfo& info,
               int32_t firstId = 0) {
  rtree tree = rtree_new(info, static_cast<int64_t>(sites.size()));
  int32_t id = firstId;
  for (const auto& [x, y] : sites) {
    const float p[kDim] = {x, y};
    rtree_insertPoint(tree, p, id++, info);
  }
  return tree;
}

// One chain record without its node index, so the expected chains below can be written down
// without knowing how the tree numbers its nodes. The defaulted comparison tests dist with ==, so
// distances must match exactly, not within a tolerance.
struct chainLink {
  double dist;
  int32_t id;
  int32_t depth;
  bool operator==(const chainLink&) const = default;
};

// Hands knnSearch an empty chain, so laying down the k fillers is left to the search, and copies
// the records in chain order: the head, which is the farthest, comes first and the nearest last.
std::vector<chainLink> query(const rtree& tree, float x, float y, int32_t k,
                             const rtreeInfo& info) {
  nnChain chain;
  const float q[kDim] = {x, y};
  knnSearch(tree, q, k, chain, info);
  std::vector<chainLink> links;
  for (const nnEntry& e : chain.entries) links.push_back({e.dist, e.id, e.depth});
  return links;
}

TEST(NearestNeighbour, PinnedChains) {
  const rtreeInfo euclidean = makeInfo(4, 2, 1);
  const chainLink filler{1e+37, -3, -1};
  struct chainCase {
    const char* what;
    std::vector<std::pair<float, float>> sites;  // ids 100, 101, ...
    float x, y;
    int32_t k;
    int32_t metric;
    std::vector<chainLink> chain;
  };
  // The tie cases with k = 2 show how arrival order matters. Distances 1, 4, 4 give filler 1, then
  // 4 1; the last 4 equals the head and is added behind it, making three records. Distances 4, 4,
  // 1 give filler 4, then 4 4 with id 101 at the head; the 1 then moves id 100 into the head and
  // takes its old place, so 101 is lost.
  const chainCase cases[] = {
      {"empty tree: the fillers stay", {}, 0, 0, 2, 2, {filler, filler}},
      {"fewer sites than k", {{3, 4}}, 0, 0, 2, 2, {filler, {25, 100, 1}}},
      {"one site: squared distance", {{3, 4}}, 0, 0, 1, 2, {{25, 100, 1}}},
      {"query on a site", {{3, 4}, {1, 1}}, 1, 1, 1, 2, {{0, 101, 1}}},
      {"tie for the nearest: the first reached heads",
       {{1, 0}, {-1, 0}},
       0,
       0,
       1,
       2,
       {{1, 100, 1}, {1, 101, 1}}},
      {"k = 2 of 1, 4, 9", {{0, 3}, {1, 0}, {2, 0}}, 0, 0, 2, 2, {{4, 102, 1}, {1, 101, 1}}},
      {"a tie at the k-th place met last is kept",
       {{1, 0}, {2, 0}, {0, 2}},
       0,
       0,
       2,
       2,
       {{4, 101, 1}, {4, 102, 1}, {1, 100, 1}}},
      {"a tie met before a nearer one is not",
       {{2, 0}, {0, 2}, {1, 0}},
       0,
       0,
       2,
       2,
       {{4, 100, 1}, {1, 102, 1}}},
      {"Manhattan: offset (1, 2) is 3", {{1, 2}, {0, 3.5f}}, 0, 0, 1, 1, {{3, 100, 1}}},
  };
  for (const chainCase& c : cases) {
    const rtreeInfo info = rtreeInfo_withMetric(euclidean, c.metric);
    const rtree tree = siteTree(c.sites, info, 100);
    EXPECT_EQ(query(tree, c.x, c.y, c.k, info), c.chain) << c.what;
  }
}

// Each axis adds only the amount by which the point lies outside the rectangle. Under metric 2 the
// gaps are squared and no root is taken: (-1, 5) is 1 to the left and 3 above, giving 1 + 9 = 10,
// against 1 + 3 = 4 under metric 1.
TEST(NearestNeighbour, MinDistAndDistancesUnderBothMetrics) {
  struct distCase {
    float qx, qy;
    float low[2], high[2];
    double euclidean, manhattan;
  };
  const distCase cases[] = {
      {1, 1, {0, 0}, {2, 2}, 0, 0},           // inside
      {4, 1, {0, 0}, {2, 2}, 4, 2},           // two units right
      {1, -3, {0, 0}, {2, 2}, 9, 3},          // three below
      {-1, 5, {0, 0}, {2, 2}, 1 + 9, 1 + 3},  // beyond a corner
  };
  for (const distCase& c : cases) {
    const float q[kDim] = {c.qx, c.qy};
    EXPECT_EQ(minDist(q, c.low, c.high, makeInfo(4, 2, 1, 2)), c.euclidean);
    EXPECT_EQ(minDist(q, c.low, c.high, makeInfo(4, 2, 1, 1)), c.manhattan);
  }
  const rtreeInfo info = makeInfo(4, 2, 1);
  treeNode site{};
  site.low[0] = site.high[0] = 1;
  site.low[1] = site.high[1] = 2;
  const float origin[kDim] = {0, 0};
  EXPECT_EQ(nodeEuclidean(site, origin, info), 5.0);
  EXPECT_EQ(nodeManhattan(site, origin, info), 3.0);
  EXPECT_EQ(manhattanDistance(site.low, origin, info), 3.0);
  // Unlike nodeEuclidean, euclideanDistance takes the root: the offset (3, 4) gives 5, where the
  // squared form would give 25. The two must not be mixed in one comparison.
  const float a[kDim] = {3, 4};
  EXPECT_EQ(euclideanDistance(a, origin, info), 5.0);
}

// The search as first described: a branch list per directory node from activeBranchList, and
// a linked chain updated record by record.
struct plainSearch {
  // Records refer to one another by index into links, since a push_back may move the vector's
  // storage and would leave pointers dangling.
  struct link {
    double dist;
    int32_t id;
    int32_t node;
    int32_t depth;
    int next;
  };
  const rtree& tree;
  const rtreeInfo& info;
  const float* q;
  int32_t k;
  std::vector<link> links;
  // The farthest record kept. Its distance is the bound that nodeSearch tests sites and branches
  // against, and it can only fall or stay as the search goes on.
  int head = 0;

  // Requires x to be at most the head's distance, as nodeSearch checks before calling. The chain
  // stays sorted from farthest to nearest and never has fewer than k records: a tie with the head
  // adds a record, while another x overwrites the head's.
  void update(double x, int32_t node, int32_t depth) {
    const int32_t id = nodeAt(tree, node).id;
    if (x == links[static_cast<size_t>(head)].dist) {
      // The old next of the head is read before the vector can grow, and the line after looks the
      // head up again by index because growth may have moved it. The new tie lands directly behind
      // the head, in front of earlier ties.
      links.push_back({x, id, node, depth, links[static_cast<size_t>(head)].next});
      links[static_cast<size_t>(head)].next = static_cast<int>(links.size()) - 1;
      return;
    }
    int current = head;
    // Records farther than x shift one place towards the head. With 9, 4 and x = 1, the 4 moves
    // into the head and the 1 takes the second place. The strict comparison stops at an equal
    // distance, so x goes on the head's side of its equals.
    for (int after = links[static_cast<size_t>(current)].next;
         after >= 0 && links[static_cast<size_t>(after)].dist > x;
         after = links[static_cast<size_t>(current)].next) {
      const link& from = links[static_cast<size_t>(after)];
      link& to = links[static_cast<size_t>(current)];
      to.dist = from.dist;
      to.depth = from.depth;
      to.id = from.id;
      to.node = from.node;
      current = after;
    }
    link& written = links[static_cast<size_t>(current)];
    written.dist = x;
    written.depth = depth;
    written.id = id;
    written.node = node;
    int count = 0;
    for (int l = head; l >= 0; l = links[static_cast<size_t>(l)].next) ++count;
    if (count == k) return;
    int atCut = head;
    // Walks to the record just before the last k. For k = 2 the chain 4, 4, 1 becomes 4, 2, 1 on x
    // = 2; count - k is 1, so atCut stays on the head, and since 4 differs from 2 the head moves
    // on and leaves 2, 1.
    for (int position = 1; position < count - k; ++position) {
      atCut = links[static_cast<size_t>(atCut)].next;
    }
    const int after = links[static_cast<size_t>(atCut)].next;
    // Surplus records go only when the last of them is farther than the k-th nearest. If 4, 4, 4
    // becomes 4, 4, 1 with k = 2, the surplus 4 still ties with the k-th and stays.
    if (after >= 0 &&
        links[static_cast<size_t>(atCut)].dist != links[static_cast<size_t>(after)].dist) {
      head = after;
    }
  }

  // Goes depth first through the branches in the order activeBranchList gives them. It makes one
  // nested call per level, so the stack it needs grows with the tree's height.
  void nodeSearch(int32_t node, int32_t depth) {
    const treeNode& n = nodeAt(tree, node);
    const int32_t entries = entryCount(n, info);
    if (entries == 0) return;
    if (nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
      for (int32_t s = 0; s < entries; ++s) {
        const int32_t e = childAt(tree, n, s);
        if (nodeAt(tree, e).id == -1) continue;
        const double d = info.metric == 2 ? nodeEuclidean(nodeAt(tree, e), q, info)
                                          : nodeManhattan(nodeAt(tree, e), q, info);
        // Equality passes too, because update keeps sites that tie with the head; with < the
        // second of two sites at distance 1 would be lost for k = 1.
        if (d <= links[static_cast<size_t>(head)].dist) update(d, e, depth + 1);
      }
      return;
    }
    std::vector<branch> branches(static_cast<size_t>(entries));
    activeBranchList(tree, node, branches.data(), q, entries, info);
    for (const branch& b : branches) {
      // The head is read again for each branch, since the descents before it may have found nearer
      // sites and lowered the bound.
      if (b.mindist <= links[static_cast<size_t>(head)].dist) nodeSearch(b.node, depth + 1);
    }
  }

  std::vector<chainLink> run() {
    // Links the fillers in a row, for k = 3 with next 1, 2 and -1. k must be at least 1, or there
    // would be no head to read.
    for (int32_t i = 0; i < k; ++i)
      links.push_back({1e+37, -3, kNoNode, -1, i + 1 < k ? i + 1 : -1});
    nodeSearch(tree.root, 0);
    std::vector<chainLink> out;
    for (int l = head; l >= 0; l = links[static_cast<size_t>(l)].next) {
      out.push_back({links[static_cast<size_t>(l)].dist, links[static_cast<size_t>(l)].id,
                     links[static_cast<size_t>(l)].depth});
    }
    return out;
  }
};

std::vector<chainLink> plainKnn(const rtree& tree, const rtreeInfo& info, const float* q,
                                int32_t k) {
  plainSearch search{tree, info, q, k, {}, 0};
  return search.run();
}

double siteDistance(const std::pair<float, float>& site, float qx, float qy, int32_t metric) {
  // The difference is taken in float and widened afterwards, while squares and sums are formed in
  // double. The results are compared with ==, so this rounding has to agree with the search's.
  const double dx = static_cast<double>(site.first - qx);
  const double dy = static_cast<double>(site.second - qy);
  return metric == 2 ? dx * dx + dy * dy : std::fabs(dx) + std::fabs(dy);
}

// The chain holds the k smallest distances (read from the tail), every record beyond
// them ties with the head, and every record's distance is its site's.
void checkAgainstBruteForce(const std::vector<chainLink>& chain,
                            const std::vector<std::pair<float, float>>& sites, float qx, float qy,
                            int32_t k, int32_t metric) {
  std::vector<double> all;
  for (const auto& site : sites) all.push_back(siteDistance(site, qx, qy, metric));
  std::sort(all.begin(), all.end());
  ASSERT_GE(chain.size(), static_cast<size_t>(k));
  for (size_t i = 0; i < static_cast<size_t>(k); ++i) {
    EXPECT_EQ(chain[chain.size() - 1 - i].dist, all[i]);
  }
  for (size_t i = 0; i + static_cast<size_t>(k) < chain.size(); ++i) {
    EXPECT_EQ(chain[i].dist, chain.front().dist);
  }
  for (const chainLink& link : chain) {
    // The id serves as an index, so the sites must be numbered from 0 and no filler may remain,
    // which needs at least k sites.
    EXPECT_EQ(link.dist, siteDistance(sites[static_cast<size_t>(link.id)], qx, qy, metric));
  }
}

// Random sites on a coarse grid (many ties), both metrics, several tree shapes and k:
// the chain equals the plain search's record for record (the search prunes at the
// head's final distance, found first), and it holds the k smallest distances.
TEST(NearestNeighbour, AgreesWithThePlainSearchAndABruteForceScan) {
  std::mt19937 random(5);
  struct shapeCase {
    int32_t M, m, p, gridSteps, sites;
  };
  const shapeCase shapes[] = {{6, 2, 2, 40, 1500}, {3, 1, 1, 12, 600}, {50, 20, 15, 60, 3000}};
  for (const shapeCase& shape : shapes) {
    std::uniform_int_distribution<int> grid(0, shape.gridSteps);
    for (const int32_t metric : {2, 1}) {
      const rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
      std::vector<std::pair<float, float>> sites;
      for (int i = 0; i < shape.sites; ++i) {
        sites.emplace_back(static_cast<float>(grid(random)) * 0.5f,
                           static_cast<float>(grid(random)) * 0.5f);
      }
      const rtree tree = siteTree(sites, info);
      for (int trial = 0; trial < 200; ++trial) {
        const float qx =
            static_cast<float>(grid(random)) * 0.5f + 0.25f * static_cast<float>(trial % 2);
        const float qy = static_cast<float>(grid(random)) * 0.5f;
        const int32_t k = 1 + trial % 10;
        const float q[kDim] = {qx, qy};
        const std::vector<chainLink> chain = query(tree, qx, qy, k, info);
        ASSERT_EQ(chain, plainKnn(tree, info, q, k)) << "M " << shape.M << " metric " << metric;
        checkAgainstBruteForce(chain, sites, qx, qy, k, metric);
      }
    }
  }
}

TEST(NearestNeighbour, EntriesWithIdMinusOneArePassedOver) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  // This point is at distance 0 and would head the chain for k = 1 if it counted; the site at (3,
  // 4), with 9 + 16 = 25, must be found instead.
  const float hidden[kDim] = {0, 0};
  const float shown[kDim] = {3, 4};
  rtree_insertPoint(tree, hidden, -1, info);
  rtree_insertPoint(tree, shown, 7, info);
  EXPECT_EQ(query(tree, 0, 0, 1, info), (std::vector<chainLink>{{25, 7, 1}}));
}

// Both searches on a tree as deep as it is long.

// A tree as deep as it is long.
TEST(NearestNeighbour, DeepDegenerateTree) {
  testing::runOnLargeStack([] {
    const rtreeInfo info = makeInfo(2, 1, 1);
    std::vector<storedCircle> circles;
    for (int i = 0; i < 400; ++i) {
      circles.push_back(i % 2 == 1 ? storedCircle{5, 5, 0} : storedCircle{double(i), 0, 0.5});
    }
    const rtree tree = circleTree(circles, info);
    for (const float x : {5.0f, 0.0f, 100.0f, 250.5f}) {
      const float q[kDim] = {x, x == 5.0f ? 5.0f : 0.0f};
      EXPECT_EQ(query(tree, q[0], q[1], 3, info), plainKnn(tree, info, q, 3));
    }
    const std::vector<chainLink> nearest = query(tree, 5, 5, 1, info);
    EXPECT_EQ(nearest.size(), 200u);  // every coincident circle ties at distance 0
  });
}

// The descent of knnNodeSearch as a plain recursion, one call per level: the order,
// the head tests and the depths the explicit stack must reproduce.
void plainWithin(const rtree& tree, int32_t node, const float* q, nnChain& chain, int32_t k,
                 int32_t depth, const rtreeInfo& info) {
  const treeNode& n = nodeAt(tree, node);
  const int32_t entries = entryCount(n, info);
  if (entries == 0) return;
  if (nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
    for (int32_t s = 0; s < entries; ++s) {
      const int32_t entry = childAt(tree, n, s);
      const treeNode& e = nodeAt(tree, entry);
      if (e.id == -1) continue;
      const double dist = info.metric == 2 ? nodeEuclidean(e, q, info) : nodeManhattan(e, q, info);
      if (dist <= chain.entries.front().dist) nnUpdate(chain, dist, tree, entry, depth + 1, k);
    }
    return;
  }
  for (int32_t s = 0; s < entries; ++s) {
    const int32_t entry = childAt(tree, n, s);
    const treeNode& e = nodeAt(tree, entry);
    if (minDist(q, e.low, e.high, info) <= chain.entries.front().dist) {
      plainWithin(tree, entry, q, chain, k, depth + 1, info);
    }
  }
}

nnChain fillers(int32_t k) {
  nnChain chain;
  chain.entries.assign(static_cast<size_t>(k), nnEntry{1e+37, -3, kNoNode, -1});
  return chain;
}

// Record for record, the distances bit for bit.
::testing::AssertionResult sameRecords(const nnChain& actual, const nnChain& expected) {
  if (actual.entries.size() != expected.entries.size()) {
    return ::testing::AssertionFailure()
           << actual.entries.size() << " records, expected " << expected.entries.size();
  }
  for (size_t i = 0; i < actual.entries.size(); ++i) {
    const nnEntry& a = actual.entries[i];
    const nnEntry& e = expected.entries[i];
    if (std::bit_cast<uint64_t>(a.dist) != std::bit_cast<uint64_t>(e.dist) || a.id != e.id ||
        a.node != e.node || a.depth != e.depth) {
      return ::testing::AssertionFailure()
             << "record " << i << ": (" << a.dist << ", " << a.id << ", " << a.node << ", "
             << a.depth << "), expected (" << e.dist << ", " << e.id << ", " << e.node << ", "
             << e.depth << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

enum class layout { grid, halfCoincident, nearCoincident };

// Sites on a coarse grid (many ties); every other one at (5, 5); or all within a few
// float steps of (5, 5) (one step is 2^-21 there).
std::vector<std::pair<float, float>> sitesFor(layout kind, int count, std::mt19937& random) {
  std::uniform_int_distribution<int> grid(0, 30);
  std::uniform_int_distribution<int> steps(0, 6);
  // Between 4 and 8 floats lie 2^(2 - 23) = 2^-21 apart, so adding 0 to 6 steps to 5 is exact and
  // nearCoincident has at most 7 by 7 distinct points.
  const float step = std::ldexp(1.0f, -21);
  std::vector<std::pair<float, float>> sites;
  for (int i = 0; i < count; ++i) {
    switch (kind) {
      case layout::grid:
        sites.emplace_back(static_cast<float>(grid(random)) * 0.5f,
                           static_cast<float>(grid(random)) * 0.5f);
        break;
      case layout::halfCoincident:
        sites.emplace_back(i % 2 == 1 ? 5.0f : static_cast<float>(i), i % 2 == 1 ? 5.0f : 0.0f);
        break;
      case layout::nearCoincident:
        sites.emplace_back(5 + static_cast<float>(steps(random)) * step,
                           5 + static_cast<float>(steps(random)) * step);
        break;
    }
  }
  return sites;
}

// Shapes down to m = 1, M = 2 and layouts full of coincident and near-coincident
// sites, under both metrics: knnSearch, knnNodeSearch from the root, and
// knnNodeSearch from an inner node into a chain left by an earlier query, each
// against the recursion, record for record.
TEST(NearestNeighbour, SameChainAsTheRecursiveDescent) {
  runOnLargeStack([] {
    std::mt19937 random(17);
    const float step = std::ldexp(1.0f, -21);
    for (const treeShape& shape : kSearchShapes) {
      for (const layout kind : {layout::grid, layout::halfCoincident, layout::nearCoincident}) {
        for (const int32_t metric : {2, 1}) {
          rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
          const std::vector<std::pair<float, float>> sites = sitesFor(kind, shape.count, random);
          const rtree tree = siteTree(sites, info);
          for (int trial = 0; trial < 40; ++trial) {
            const auto& at = sites[random() % sites.size()];
            const float q[kDim] = {at.first + static_cast<float>(trial % 3) * step,
                                   at.second + (trial % 5 == 4 ? 0.25f : 0.0f)};
            const int32_t k = 1 + trial % 7;
            const std::string where = "M " + std::to_string(shape.M) + " m " +
                                      std::to_string(shape.m) + " layout " +
                                      std::to_string(static_cast<int>(kind)) + " metric " +
                                      std::to_string(metric) + " trial " + std::to_string(trial);
            nnChain expected = fillers(k);
            plainWithin(tree, tree.root, q, expected, k, 0, info);
            nnChain chain;
            knnSearch(tree, q, k, chain, info);
            ASSERT_TRUE(sameRecords(chain, expected)) << "knnSearch, " << where;
            // The head's distance alone, which the circles need: a record's whenever
            // it is below the fillers'.
            const double kth = knnDistance(tree, q, k, info);
            ASSERT_EQ(kth, expected.entries.front().dist) << where;
            if (kth < kNoNeighbour) {
              ASSERT_GE(expected.entries.front().id, 0) << where;
            }
            chain = fillers(k);
            knnNodeSearch(tree, tree.root, q, chain, k, 0, info);
            ASSERT_TRUE(sameRecords(chain, expected)) << "knnNodeSearch, " << where;

            // Below an inner node, with the head already finite, and depths offset.
            const auto [from, fromDepth] = someDirectory(tree, info, random);
            // The carried chain holds distances measured from a point half a unit away, so the
            // second search begins with a bound that is not its own. Both sides start from copies
            // of it, because each changes the chain it is given.
            const float elsewhere[kDim] = {q[0] + 0.5f, q[1]};
            nnChain carried = fillers(k);
            plainWithin(tree, tree.root, elsewhere, carried, k, 0, info);
            expected = carried;
            // The extra 3 makes the depths differ from those counted from the root, so a search
            // that ignored the depth passed in would not match.
            plainWithin(tree, from, q, expected, k, fromDepth + 3, info);
            chain = carried;
            knnNodeSearch(tree, from, q, chain, k, fromDepth + 3, info);
            ASSERT_TRUE(sameRecords(chain, expected)) << "from node " << from << ", " << where;
          }
        }
      }
    }
  });
}

// Thousands of levels, searched from a thread with an ordinary small stack; the
// recursive chains are formed on a large one.
TEST(NearestNeighbour, ThousandsOfLevelsOnASmallStack) {
  const rtreeInfo info = makeInfo(2, 1, 1);
  const float near5 = std::nextafter(5.0f, 6.0f);
  // Each rect has equal corners and so is a point. Of the 13 listed, 2 + 1 + 1 + 1 + 2 = 7 are at
  // (5, 5), the number the last check expects, while those using near5 are a single float step
  // away from it.
  const std::vector<std::vector<rect>> leaves = {{{5, 5, 5, 5}, {5, 5, 5, 5}},
                                                 {{5, 5, 5, 5}},
                                                 {{near5, 5, near5, 5}, {5, 5, 5, 5}},
                                                 {{0, 0, 0, 0}, {6, 6, 6, 6}},
                                                 {{5, near5, 5, near5}},
                                                 {{5, 5, 5, 5}, {100, 100, 100, 100}},
                                                 {{4.5f, 4.5f, 4.5f, 4.5f}},
                                                 {{5, 5, 5, 5}, {5, 5, 5, 5}}};
  const rtree tree = combTree(8000, {0, 1, 4001, 7998, 7999, 3, 250}, leaves, info);

  struct probe {
    float x, y;
    int32_t k;
  };
  const probe probes[] = {{5, 5, 1}, {5, 5, 10}, {near5, 5, 9}, {1, 1, 3}, {99, 99, 2}, {6, 6, 20}};
  std::vector<nnChain> expected;
  runOnLargeStack([&] {
    for (const probe& p : probes) {
      const float q[kDim] = {p.x, p.y};
      expected.push_back(fillers(p.k));
      plainWithin(tree, tree.root, q, expected.back(), p.k, 0, info);
    }
  });
  std::vector<nnChain> found;
  std::vector<nnChain> fromRoot;
  // 256 << 10 is 256 KiB, about 32 bytes for each of 8000 levels, too little for a recursion with
  // one call per level.
  runWithStack(size_t{256} << 10, [&] {
    for (const probe& p : probes) {
      const float q[kDim] = {p.x, p.y};
      found.emplace_back();
      knnSearch(tree, q, p.k, found.back(), info);
      fromRoot.push_back(fillers(p.k));
      knnNodeSearch(tree, tree.root, q, fromRoot.back(), p.k, 0, info);
    }
  });
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(sameRecords(found[i], expected[i])) << "knnSearch, probe " << i;
    EXPECT_TRUE(sameRecords(fromRoot[i], expected[i])) << "knnNodeSearch, probe " << i;
  }
  // The seven sites at (5, 5) tie for the nearest, all one below the leaves' depth.
  ASSERT_EQ(expected[0].entries.size(), 7u);
  for (const nnEntry& e : expected[0].entries) EXPECT_EQ(e.depth, 8001);
}

}  // namespace
}  // namespace maxrnn
