// The circle range search and the nearest-neighbour search.
#include "rtree/rstree_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "rtree/rstree_build.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using testing::idsInOrder;
using testing::makeInfo;

// Centre and radius stay in double, so the only rounding happens when circleTree forms the
// corners.
struct storedCircle {
  double x, y, radius;
};

// R_C as the circle run builds it: each circle's bounding square, corners formed in
// double and rounded to single precision, the circle's index as id.
rtree circleTree(const std::vector<storedCircle>& circles, rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(circles.size()));
  for (size_t i = 0; i < circles.size(); ++i) {
    const storedCircle& c = circles[i];
    const float low[kDim] = {static_cast<float>(c.x - c.radius),
                             static_cast<float>(c.y - c.radius)};
    // Each corner is rounded by itself, so a square read back from the tree can differ slightly in
    // centre and side from its circle. Checks against the original circles therefore need a
    // margin, while checks against the stored corners can be exact.
    const float high[kDim] = {static_cast<float>(c.x + c.radius),
                              static_cast<float>(c.y + c.radius)};
    // The index as id lets a test go from a reported id straight back to circles[id].
    insert_node_MBR(tree, low, high, static_cast<int32_t>(i), info);
  }
  return tree;
}

// Starts from a fresh set, so the returned ids come from this one search, in the order it appended
// them.
std::vector<int32_t> search(const rtree& tree, float x, float y, double radius,
                            const rtreeInfo& info) {
  mySet result;
  const float centre[kDim] = {x, y};
  range_search(result, tree, tree.root, centre, radius, info);
  return result.elts;
}

// --- circle range search ---

TEST(RangeSearch, ToleranceHoldsInsideTheStoredSquareOnly) {
  rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = circleTree({{10, 10, 1}, {30, 30, 1}}, info);
  const double diagonal = 1.0 / std::sqrt(2.0);
  // Gives a coordinate used for both x and y, which puts the point at the given Euclidean distance
  // from (10, 10) along the diagonal. Distance 1.000005 moves each axis by only about 0.707, well
  // within the stored square from 9 to 11, so the circle test alone decides.
  auto onDiagonal = [&](double distance) { return static_cast<float>(10 + distance * diagonal); };
  struct probe {
    const char* what;
    float x, y;
    double radius;
    std::vector<int32_t> found;
  };
  // The tolerance on the distance is 1e-05, so a gap of 0.000005 counts as touching and 0.00002
  // does not. With a query radius of 0.5 the limit is 1 + 0.5 + 1e-05, which 1.500005 meets and
  // 1.50002 exceeds. The square test has no tolerance: x = 11.000005 is already past the stored
  // edge at 11.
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
    rtreeInfo info = makeInfo(4, 2, 1, metric);
    // The stored square from -1 to 1 and the query's square from 0.2 to 2.2 overlap under either
    // metric, so the differing answers come from the distance test alone.
    const rtree tree = circleTree({{0, 0, 1}}, info);
    // Distance about 1.70 Euclidean, 2.4 Manhattan, against radii summing to 2.
    const std::vector<int32_t> expected =
        metric == 2 ? std::vector<int32_t>{0} : std::vector<int32_t>{};
    EXPECT_EQ(search(tree, 1.2f, 1.2f, 1, info), expected) << "metric " << metric;
  }
}

TEST(RangeSearch, TouchingSelfAndAppendedResults) {
  rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = circleTree({{0, 0, 1}, {2, 0, 1}, {10, 0, 1}}, info);
  // Touching circles report each other; a stored circle reports itself.
  EXPECT_EQ(search(tree, 0, 0, 1, info), (std::vector<int32_t>{0, 1}));
  // Ids come in the tree's order, not by closeness: this query sits exactly on circle 1, yet 0 is
  // listed first.
  EXPECT_EQ(search(tree, 2, 0, 1, info), (std::vector<int32_t>{0, 1}));
  // The result is not emptied: two searches append in call order, duplicates kept;
  // a search that meets nothing leaves it as it was.
  mySet result{{42}};
  // The first query hits only circle 2, at distance 0. The second, at (1, 0), lies at distance 1
  // from circles 0 and 1 and so on both boundaries. The third meets nothing, which gives 42, then
  // 2, then 0 and 1.
  const float first[kDim] = {10, 0};
  const float second[kDim] = {1, 0};
  const float nowhere[kDim] = {50, 50};
  range_search(result, tree, tree.root, first, 0, info);
  range_search(result, tree, tree.root, second, 0, info);
  range_search(result, tree, tree.root, nowhere, 1, info);
  EXPECT_EQ(result.elts, (std::vector<int32_t>{42, 2, 0, 1}));
  // An empty tree appends nothing.
  const rtree empty = rtree_new(info);
  EXPECT_TRUE(search(empty, 0, 0, 5, info).empty());
}

TEST(RangeSearch, CentreAndRadiusOfAStoredSquare) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  // The node is filled by hand, since the function needs only its corners and no tree.
  tree_node square{};
  square.low[0] = 1;
  square.low[1] = 1.5f;
  square.high[0] = 2;
  square.high[1] = 2.5f;
  float centre[kDim];
  double radius = 0;
  findCenterAndRadius(square, centre, radius, info);
  // The centre is the middle of each axis: (1 + 2) / 2 = 1.5 and (1.5 + 2.5) / 2 = 2. These values
  // are exact in binary, so equality needs no margin.
  EXPECT_EQ(centre[0], 1.5f);
  EXPECT_EQ(centre[1], 2.0f);
  EXPECT_EQ(radius, 0.5);
  // The side is formed in single precision: 2^25 - 1 rounds to 2^25 before halving.
  square.low[0] = 1;
  // In double the side would be 33554431 and the radius 16777215.5, so the expected value tells
  // the two precisions apart. The other axis still has a side of 1, so the radius cannot come from
  // it.
  square.high[0] = 33554432.0f;
  findCenterAndRadius(square, centre, radius, info);
  EXPECT_EQ(radius, 16777216.0);
}

// Brute force: the entries in depth-first order whose square meets the query's
// square and whose circle lies within the tolerance, in the plain arithmetic.
std::vector<int32_t> bruteRange(const rtree& tree, const float* q, double r,
                                const rtreeInfo& info) {
  // Maps an id to its data entry. The pointers go into tree.nodes and hold only while the tree is
  // unchanged. Ids must be non-negative and distinct, and an unused id below the largest leaves a
  // null slot.
  std::vector<const tree_node*> byId;
  for (const tree_node& n : tree.nodes) {
    if (n.kind != kDataKind) continue;
    if (byId.size() <= static_cast<size_t>(n.id)) byId.resize(static_cast<size_t>(n.id) + 1);
    byId[static_cast<size_t>(n.id)] = &n;
  }
  std::vector<int32_t> found;
  // Walking the entries in tree order, rather than by id, makes the list comparable with the
  // search's result element by element.
  for (const int32_t id : idsInOrder(tree, info)) {
    const tree_node& n = *byId[static_cast<size_t>(id)];
    bool meets = true;
    for (int j = 0; j < kDim; ++j) {
      // Both comparisons are negated strict ones, so squares that only touch still meet. The sums
      // are formed in double, which keeps a small r from being lost to single-precision rounding.
      meets = meets && !(static_cast<double>(n.low[j]) > static_cast<double>(q[j]) + r) &&
              !(static_cast<double>(n.high[j]) < static_cast<double>(q[j]) - r);
    }
    // Centre, side and offsets are computed in float and widened only afterwards. Computing them
    // in double could move a circle lying near the tolerance to the other side and break the exact
    // comparison.
    const float cx = (n.low[0] + n.high[0]) * 0.5f;
    const float cy = (n.low[1] + n.high[1]) * 0.5f;
    const double radius = static_cast<double>(n.high[0] - n.low[0]) * 0.5;
    const double dx = static_cast<double>(cx - q[0]);
    const double dy = static_cast<double>(cy - q[1]);
    const double d =
        info.metric == 2 ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx) + std::fabs(dy);
    // Both conditions are needed: the tolerance may admit a circle slightly out of reach, but not
    // one whose square misses the query's square.
    if (meets && d <= radius + r + 1e-05) found.push_back(id);
  }
  return found;
}

TEST(RangeSearch, AgreesWithABruteForceScanUnderBothMetrics) {
  // A fixed seed repeats the same data on each run. The generator is shared by both passes, so the
  // second metric gets different circles and queries.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::uniform_real_distribution<double> radius(0, 40);
  for (const int32_t metric : {2, 1}) {
    rtreeInfo info = makeInfo(10, 4, 3, metric);
    std::vector<storedCircle> circles;
    for (int i = 0; i < 3000; ++i) {
      circles.push_back({coordinate(random), coordinate(random), radius(random)});
    }
    const rtree tree = circleTree(circles, info);
    size_t reported = 0;
    for (int query = 0; query < 400; ++query) {
      const float q[kDim] = {static_cast<float>(coordinate(random)),
                             static_cast<float>(coordinate(random))};
      // Even queries are plain points and odd ones are circles with a radius of up to 40.
      const double r = query % 2 == 0 ? 0.0 : radius(random);
      mySet result;
      range_search(result, tree, tree.root, q, r, info);
      // Compares order as well as content, so a change in the traversal order fails here even if
      // the same circles are found.
      ASSERT_EQ(result.elts, bruteRange(tree, q, r, info)) << "metric " << metric;
      reported += result.elts.size();
      // Far from the tolerance, the answer is the plain geometric one.
      for (size_t i = 0; i < circles.size(); ++i) {
        const double dx = circles[i].x - static_cast<double>(q[0]);
        const double dy = circles[i].y - static_cast<double>(q[1]);
        const double d = metric == 2 ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx) + std::fabs(dy);
        // Requires exactly one occurrence, so a circle reported twice fails the inside check
        // below.
        const bool inResult =
            std::count(result.elts.begin(), result.elts.end(), static_cast<int32_t>(i)) == 1;
        // Single-precision steps near 1000 are about 0.00006, so corner rounding and the 1e-05
        // tolerance stay well under 1e-3. Circles within that band of the boundary are not judged
        // here; the exact comparison above covers them.
        if (d < circles[i].radius + r - 1e-3) {
          EXPECT_TRUE(inResult);
        }
        if (d > circles[i].radius + r + 1e-3) {
          EXPECT_FALSE(inResult);
        }
      }
    }
    // More than one hit per query on average, so the comparisons cannot pass merely because both
    // lists were empty.
    EXPECT_GT(reported, 400u);
  }
}

// --- nearest-neighbour search ---

rtree siteTree(const std::vector<std::pair<float, float>>& sites, rtreeInfo& info,
               int32_t firstId = 0) {
  rtree tree = rtree_new(info, static_cast<int64_t>(sites.size()));
  // Ids follow insertion order from firstId. With the default of 0 an id is also the index into
  // sites, which checkAgainstBruteForce relies on.
  int32_t id = firstId;
  for (const auto& [x, y] : sites) {
    const float p[kDim] = {x, y};
    insert_node(tree, p, id++, info);
  }
  return tree;
}

// The part of a chain record that tests compare. Equality is exact on the distance too, so
// expected values must come from the same arithmetic.
struct chainLink {
  double dist;
  int32_t id;
  // Level at which the entry was found: 1 for an entry directly under the root, -1 for a filler.
  int32_t depth;
  bool operator==(const chainLink&) const = default;
};

// Returns the chain from its head, which holds the farthest kept distance; the nearest record is
// last.
std::vector<chainLink> query(const rtree& tree, float x, float y, int32_t k,
                             const rtreeInfo& info) {
  nnChain chain;
  const float q[kDim] = {x, y};
  k_NN_search(tree, q, k, chain, info);
  std::vector<chainLink> links;
  for (const nn_entry& e : chain.entries) links.push_back({e.dist, e.id, e.depth});
  return links;
}

TEST(NearestNeighbour, PinnedChains) {
  rtreeInfo info = makeInfo(4, 2, 1);
  // The chain starts as k such records. Real sites displace them from the head, so with fewer than
  // k sites the remaining fillers stay in front.
  const chainLink filler{1e+37, -3, -1};
  struct chainCase {
    const char* what;
    std::vector<std::pair<float, float>> sites;  // ids 100, 101, ...
    float x, y;
    int32_t k;
    int32_t metric;
    std::vector<chainLink> chain;
  };
  // Distances are squared under metric 2: (3, 4) seen from the origin gives 25, not 5. Under
  // metric 1 they are plain sums, so (1, 2) gives 3 and beats the 3.5 of the other site.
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
    info.metric = c.metric;
    // Starting the ids at 100 means that a site index returned in place of an id would not match.
    const rtree tree = siteTree(c.sites, info, 100);
    EXPECT_EQ(query(tree, c.x, c.y, c.k, info), c.chain) << c.what;
  }
}

TEST(NearestNeighbour, MinDistAndDistancesUnderBothMetrics) {
  struct distCase {
    float qx, qy;
    float low[2], high[2];
    double euclidean, manhattan;
  };
  // Each axis contributes its gap to the rectangle, or 0 when the query lies within that range.
  // From (-1, 5) the gaps are 1 and 3: squared and added they give 10 under metric 2, and simply
  // added 4 under metric 1. No root is taken.
  const distCase cases[] = {
      {1, 1, {0, 0}, {2, 2}, 0, 0},           // inside
      {4, 1, {0, 0}, {2, 2}, 4, 2},           // two units right
      {1, -3, {0, 0}, {2, 2}, 9, 3},          // three below
      {-1, 5, {0, 0}, {2, 2}, 1 + 9, 1 + 3},  // beyond a corner
  };
  for (const distCase& c : cases) {
    const float q[kDim] = {c.qx, c.qy};
    EXPECT_EQ(MINDIST(q, c.low, c.high, makeInfo(4, 2, 1, 2)), c.euclidean);
    EXPECT_EQ(MINDIST(q, c.low, c.high, makeInfo(4, 2, 1, 1)), c.manhattan);
  }
  const rtreeInfo info = makeInfo(4, 2, 1);
  tree_node site{};
  // A site is a rectangle whose low and high corners coincide.
  site.low[0] = site.high[0] = 1;
  site.low[1] = site.high[1] = 2;
  const float origin[kDim] = {0, 0};
  EXPECT_EQ(cal_Euclidean(site, origin, info), 5.0);
  EXPECT_EQ(cal_Manhattan(site, origin, info), 3.0);
  EXPECT_EQ(cal_ManhattanDistance(site.low, origin, info), 3.0);
  // Unlike cal_Euclidean, this one takes the root: sqrt(9 + 16) = 5, whereas the 5 expected above
  // is the unrooted 1 + 4.
  const float a[kDim] = {3, 4};
  EXPECT_EQ(calculateDistance_sqrt(a, origin, info), 5.0);
}

// The search as first described: a branch list per directory node from gen_ABL, and
// a linked chain updated record by record.
struct plainSearch {
  struct link {
    double dist;
    int32_t id;
    int32_t node;
    int32_t depth;
    // Index into links, with -1 ending the chain. Indices stay valid when push_back reallocates
    // the vector, where pointers would not.
    int next;
  };
  const rtree& tree;
  const rtreeInfo& info;
  const float* q;
  int32_t k;
  // Records are appended and never erased. Cutting the chain only moves head forward, leaving the
  // dropped records in the vector but out of reach.
  std::vector<link> links;
  int head = 0;

  // Enters a distance into a chain that runs from farthest to nearest. The caller must have
  // checked that x is not above the head's distance, because a record that is not a tie takes over
  // an existing slot.
  void update(double x, int32_t node, int32_t depth) {
    const int32_t id = nodeAt(tree, node).id;
    // A tie with the head is linked in just behind it and displaces nothing, so the chain may grow
    // beyond k. The first site reached at that distance stays at the head.
    if (x == links[static_cast<size_t>(head)].dist) {
      links.push_back({x, id, node, depth, links[static_cast<size_t>(head)].next});
      links[static_cast<size_t>(head)].next = static_cast<int>(links.size()) - 1;
      return;
    }
    // Overwrites the head's contents by moving each farther record one place towards the head,
    // then writes x into the slot this frees. Only the contents move; the next links stay. With k
    // = 2 and a chain of 4, 4, an arriving 1 gives 4, 1: the former head is lost, which is why a
    // tie met before a nearer site is not kept.
    int current = head;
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
    // The count exceeds k only after ties were linked in; otherwise the replacement above kept the
    // length and nothing needs cutting.
    int count = 0;
    for (int l = head; l >= 0; l = links[static_cast<size_t>(l)].next) ++count;
    if (count == k) return;
    // Stops at the last surplus record, the one just before the k nearest. If its distance differs
    // from the next one, the surplus no longer ties with the k-th place and is dropped. With k =
    // 2, a chain of 4, 4, 1 meeting 0 becomes 4, 1, 0; since 4 differs from 1, the head moves on
    // and 1, 0 remains.
    int atCut = head;
    for (int position = 1; position < count - k; ++position) {
      atCut = links[static_cast<size_t>(atCut)].next;
    }
    const int after = links[static_cast<size_t>(atCut)].next;
    if (after >= 0 &&
        links[static_cast<size_t>(atCut)].dist != links[static_cast<size_t>(after)].dist) {
      head = after;
    }
  }

  void nodeSearch(int32_t node, int32_t depth) {
    const tree_node& n = nodeAt(tree, node);
    const int32_t entries = entryCount(n, info);
    // An empty root ends the search here, which leaves the fillers in the chain.
    if (entries == 0) return;
    // The kind of the first entry stands for the whole node, so this relies on a node not mixing
    // data entries with directory nodes.
    if (nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
      for (int32_t s = 0; s < entries; ++s) {
        const int32_t e = childAt(tree, n, s);
        if (nodeAt(tree, e).id == -1) continue;
        const double d = info.metric == 2 ? cal_Euclidean(nodeAt(tree, e), q, info)
                                          : cal_Manhattan(nodeAt(tree, e), q, info);
        // The comparison admits equality so that ties with the head reach update.
        if (d <= links[static_cast<size_t>(head)].dist) update(d, e, depth + 1);
      }
      return;
    }
    std::vector<branch> branches(static_cast<size_t>(entries));
    gen_ABL(tree, node, branches.data(), q, entries, info);
    for (const branch& b : branches) {
      // The head's distance is read again for each branch, so sites found in earlier branches can
      // prune later ones. A branch exactly at that distance is still entered, as it may hold a
      // tie.
      if (b.mindist <= links[static_cast<size_t>(head)].dist) nodeSearch(b.node, depth + 1);
    }
  }

  std::vector<chainLink> run() {
    // The next values count from 0, so links must be empty and head 0 at this point; an object is
    // good for one run.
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
  // Subtracts in float before widening. The grid values used here are multiples of 0.25 and small,
  // so nothing is rounded and equal distances compare equal.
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
  // Must stop here on a short chain, because the index below would wrap around. The caller must
  // also supply at least k sites.
  ASSERT_GE(chain.size(), static_cast<size_t>(k));
  for (size_t i = 0; i < static_cast<size_t>(k); ++i) {
    EXPECT_EQ(chain[chain.size() - 1 - i].dist, all[i]);
  }
  // The sum on the left avoids an unsigned subtraction; the loop covers just the records in front
  // of the k nearest.
  for (size_t i = 0; i + static_cast<size_t>(k) < chain.size(); ++i) {
    EXPECT_EQ(chain[i].dist, chain.front().dist);
  }
  for (const chainLink& link : chain) {
    // Uses the id as an index, so the ids must start at 0 and no filler may remain.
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
  // The second shape puts 600 sites on 13 x 13 = 169 grid points, so coincident sites are certain
  // there.
  const shapeCase shapes[] = {{6, 2, 2, 40, 1500}, {3, 1, 1, 12, 600}, {50, 20, 15, 60, 3000}};
  for (const shapeCase& shape : shapes) {
    std::uniform_int_distribution<int> grid(0, shape.gridSteps);
    for (const int32_t metric : {2, 1}) {
      rtreeInfo info = makeInfo(shape.M, shape.m, shape.p, metric);
      std::vector<std::pair<float, float>> sites;
      for (int i = 0; i < shape.sites; ++i) {
        sites.emplace_back(static_cast<float>(grid(random)) * 0.5f,
                           static_cast<float>(grid(random)) * 0.5f);
      }
      const rtree tree = siteTree(sites, info);
      for (int trial = 0; trial < 200; ++trial) {
        // Columns are 0.5 apart, so the extra 0.25 on odd trials puts the query midway between two
        // of them, where sites on either side tie.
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
  rtreeInfo info = makeInfo(4, 2, 1);
  rtree tree = rtree_new(info);
  const float hidden[kDim] = {0, 0};
  const float shown[kDim] = {3, 4};
  // Lies on the query at distance 0 and would win if it counted; the expected answer is the
  // farther site with 25.
  insert_node(tree, hidden, -1, info);
  insert_node(tree, shown, 7, info);
  EXPECT_EQ(query(tree, 0, 0, 1, info), (std::vector<chainLink>{{25, 7, 1}}));
}

// Both searches on a tree as deep as it is long.
TEST(DeepTree, SearchesOnADegenerateTree) {
  // plainSearch recurses once per tree level, so a very deep tree needs far more stack than usual.
  testing::runOnLargeStack([] {
    rtreeInfo info = makeInfo(2, 1, 1);
    std::vector<storedCircle> circles;
    for (int i = 0; i < 400; ++i) {
      // Odd indices give 200 copies of the point circle at (5, 5); even ones give circles of
      // radius 0.5 along the x axis, centred at their own index.
      circles.push_back(i % 2 == 1 ? storedCircle{5, 5, 0} : storedCircle{double(i), 0, 0.5});
    }
    const rtree tree = circleTree(circles, info);
    // The first query falls on the coincident circles and the others on the x axis. At 250.5 with
    // radius 1 the search meets circle 250 and just touches 252, as 1.5 = 0.5 + 1.
    for (const float x : {5.0f, 0.0f, 100.0f, 250.5f}) {
      const float q[kDim] = {x, x == 5.0f ? 5.0f : 0.0f};
      mySet result;
      range_search(result, tree, tree.root, q, 1.0, info);
      EXPECT_EQ(result.elts, bruteRange(tree, q, 1.0, info));
      EXPECT_EQ(query(tree, q[0], q[1], 3, info), plainKnn(tree, info, q, 3));
    }
    const std::vector<chainLink> nearest = query(tree, 5, 5, 1, info);
    // Although k is 1, every tie with the head is kept, so the chain holds all 400 / 2 copies.
    EXPECT_EQ(nearest.size(), 200u);  // every coincident circle ties at distance 0
  });
}

}  // namespace
}  // namespace maxrnn
