// The choice of subtree: least area and least overlap enlargement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"
#include "rtree/rtree_support.h"

namespace maxrnn {
namespace {

using namespace maxrnn::testing;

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
    EXPECT_EQ(leastAreaEnlargement(tree, tree.root, nodeOf(c.probe), info), c.slot);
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
    EXPECT_EQ(leastOverlapEnlargement(tree, tree.root, nodeOf(c.probe), info), c.slot);
  }
}

TEST(RtreeChoice, OverlapSumSkipsTheGivenSlot) {
  const rtreeInfo info = makeInfo(4, 2, 1);
  const rtree tree = rootHolding({{0, 0, 4, 4}, {2, 2, 6, 6}, {3, 0, 5, 1}}, info);
  const treeNode probe = nodeOf({1, 1, 5, 5});
  EXPECT_EQ(rectOverlapSum(tree, probe, 0, tree.root, info), 9.0 + 0.0);
  EXPECT_EQ(rectOverlapSum(tree, probe, 1, tree.root, info), 9.0 + 0.0);
  EXPECT_EQ(rectOverlapSum(tree, probe, 2, tree.root, info), 9.0 + 9.0);
}

// leastOverlapEnlargement exactly as first described: both sums over all other
// entries for every slot, then the choice rule.
int32_t plainLeastOverlapEnlarge(const rtree& tree, int32_t node, const treeNode& probe,
                                 const rtreeInfo& info) {
  const treeNode& n = nodeAt(tree, node);
  int32_t choice = 0;
  double best = 0.0;
  for (int32_t s = 0; s < entryCount(n, info); ++s) {
    const treeNode& c = nodeAt(tree, childAt(tree, n, s));
    const double before = rectOverlapSum(tree, c, s, node, info);
    treeNode enlarged{};
    combinedMbr(enlarged.low, enlarged.high, c, probe, info);
    const double growth = rectOverlapSum(tree, enlarged, s, node, info) - before;
    const treeNode& chosen = nodeAt(tree, childAt(tree, n, choice));
    if (s == 0 || growth < best) {
      choice = s;
      best = growth;
    } else if (growth == best && rectVolume(enlarged.low, enlarged.high, info) <
                                     rectVolume(chosen.low, chosen.high, info)) {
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
    const treeNode probe = nodeOf(style(random) < 50 ? box() : rects[0]);
    disagreements += leastOverlapEnlargement(tree, tree.root, probe, info) !=
                     plainLeastOverlapEnlarge(tree, tree.root, probe, info);
  }
  EXPECT_EQ(disagreements, 0);
}

// Nodes like those one level above the leaves of a grown tree: up to 50 overlapping
// rectangles of similar size, a few huge ones whose overlap sums swallow small gains
// in rounding, and coincident ones. The probes lie inside an entry (where growth 0
// is the least), straddle entries (where the shares of the probe bound the growths
// from below), or stick out of an entry by a few units in the last place, where the
// gain is too small for any bound and only the sums decide.
TEST(RtreeChoice, OverlapChoiceAgreesWithThePlainFormWhereBoundsDecide) {
  const rtreeInfo info = makeInfo(50, 20, 15);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> style(0, 99);
  const float scales[] = {1.0f, 1000.0f, 123456.0f, 1e-3f};
  int disagreements = 0;
  int held = 0;
  int straddling = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const float scale = scales[trial % 4];
    const float offset = trial % 8 < 4 ? 0.0f : 3.0f * scale;
    const int count = 2 + static_cast<int>(random() % 49);
    std::vector<rect> rects;
    for (int i = 0; i < count; ++i) {
      if (i > 0 && style(random) < 8) {
        rects.push_back(rects[random() % rects.size()]);  // coincident
        continue;
      }
      const float side = (style(random) < 5 ? 20.0f : 0.05f + 0.3f * unit(random)) * scale;
      const float x = offset + unit(random) * scale;
      const float y = offset + unit(random) * scale;
      rects.push_back({x, y, x + side, y + side});
    }
    const rect& base = rects[random() % rects.size()];
    rect probe{};
    const int kind = style(random);
    if (kind < 30) {  // inside an entry
      const float w = base.highX - base.lowX;
      const float h = base.highY - base.lowY;
      const float x = base.lowX + unit(random) * w * 0.5f;
      const float y = base.lowY + unit(random) * h * 0.5f;
      probe = {x, y, std::min(base.highX, x + w * 0.3f), std::min(base.highY, y + h * 0.3f)};
    } else if (kind < 60) {  // a few units in the last place out of an entry
      probe = base;
      const int steps = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < steps; ++k) {
        switch (random() % 4) {
          case 0:
            probe.lowX = std::nextafter(probe.lowX, -1e30f);
            break;
          case 1:
            probe.lowY = std::nextafter(probe.lowY, -1e30f);
            break;
          case 2:
            probe.highX = std::nextafter(probe.highX, 1e30f);
            break;
          default:
            probe.highY = std::nextafter(probe.highY, 1e30f);
            break;
        }
      }
    } else {  // anywhere, about the size of an entry's share
      const float side = 0.1f * unit(random) * scale;
      const float x = offset + unit(random) * scale;
      const float y = offset + unit(random) * scale;
      probe = {x, y, x + side, y + side};
    }
    const rtree tree = rootHolding(rects, info);
    const treeNode p = nodeOf(probe);
    bool anyHolds = false;
    bool anyShares = false;
    for (const rect& r : rects) {
      anyHolds |= r.lowX <= probe.lowX && probe.highX <= r.highX && r.lowY <= probe.lowY &&
                  probe.highY <= r.highY;
      anyShares |= r.lowX < probe.highX && probe.lowX < r.highX && r.lowY < probe.highY &&
                   probe.lowY < r.highY;
    }
    held += anyHolds;
    straddling += !anyHolds && anyShares;
    const int32_t found = leastOverlapEnlargement(tree, tree.root, p, info);
    const int32_t expected = plainLeastOverlapEnlarge(tree, tree.root, p, info);
    disagreements += found != expected;
  }
  EXPECT_EQ(disagreements, 0);
  // Both ways of bounding the growths were put to the test.
  EXPECT_GT(held, 1000);
  EXPECT_GT(straddling, 1000);
}

// Two coincident entries of area 3e15, where a unit in the last place of the
// overlap sums is 0.5: the gain of their enlargement over a small entry (0.03 over
// the holder of the probe, 0.01 over K) is lost in the rounding, so their computed
// growth is 0. With the probe inside the vast holder in slot 0, the first of them
// ties with it and is smaller; without a holder, the first of them is the choice
// (K grows by 2e-5). A bound that trusted the gain would pass them over.
TEST(RtreeChoice, AGainLostInTheRoundingOfTheSumsIsNoGrowth) {
  const rtreeInfo info = makeInfo(50, 20, 15);
  const rect G{0, -1.5e14f, 10, 1.5e14f};
  const rect probe{-0.1f, 5, 0.1f, 5.1f};
  const rect holder{-1, -1e16f, 1, 1e16f};
  const rect K{-0.1f, 5, 0.1f, 5.0999f};
  const rect wide{0, 4.9f, 1e16f, 5.2f};
  const std::pair<std::vector<rect>, int32_t> cases[] = {{{holder, wide, wide}, 1}, {{G, G, K}, 0}};
  for (const auto& [rects, slot] : cases) {
    const rtree tree = rootHolding(rects, info);
    EXPECT_EQ(plainLeastOverlapEnlarge(tree, tree.root, nodeOf(probe), info), slot);
    EXPECT_EQ(leastOverlapEnlargement(tree, tree.root, nodeOf(probe), info), slot);
  }
}

// chooseLeaf and chooseLeafAtLevel as plain recursions, one call per level.
int32_t plainChooseLeaf(const rtree& tree, int32_t& answer, int32_t node, int32_t depth,
                        const treeNode& probe, const rtreeInfo& info) {
  const treeNode& n = nodeAt(tree, node);
  if (entryCount(n, info) == 0 || nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
    answer = node;
    return depth;
  }
  const treeNode& first = nodeAt(tree, childAt(tree, n, 0));
  const int32_t slot = nodeAt(tree, childAt(tree, first, 0)).kind == kDataKind
                           ? leastOverlapEnlargement(tree, node, probe, info)
                           : leastAreaEnlargement(tree, node, probe, info);
  return plainChooseLeaf(tree, answer, childAt(tree, n, slot), depth + 1, probe, info);
}

void plainChooseLeafLevel(const rtree& tree, int32_t& answer, int32_t node, int32_t depth,
                          const treeNode& probe, int32_t target, const rtreeInfo& info) {
  if (depth == target) {
    answer = node;
    return;
  }
  const int32_t slot = leastAreaEnlargement(tree, node, probe, info);
  plainChooseLeafLevel(tree, answer, childAt(tree, nodeAt(tree, node), slot), depth + 1, probe,
                       target, info);
}

// The directory nodes on a random path down from the root, the root first.
std::vector<int32_t> somePath(const rtree& tree, const rtreeInfo& info, std::mt19937& random) {
  std::vector<int32_t> path{tree.root};
  for (;;) {
    const treeNode& n = nodeAt(tree, path.back());
    if (entryCount(n, info) == 0) break;
    const int32_t next = childAt(tree, n, static_cast<int32_t>(random() % entryCount(n, info)));
    if (nodeAt(tree, next).kind == kDataKind) break;
    path.push_back(next);
  }
  return path;
}

// From the root and from inner nodes at their depths, for point and rectangle probes
// on trees down to m = 1, M = 2 with coincident entries: the same leaf and depth, and
// the same node at every level chooseLeafAtLevel is asked for.
TEST(RtreeChoice, DescentsAgreeWithTheRecursiveForm) {
  runOnLargeStack([] {
    std::mt19937 random(29);
    struct shapeCase {
      int32_t M, m, p, count;
    };
    const shapeCase shapes[] = {{2, 1, 1, 400}, {3, 1, 1, 400}, {4, 2, 4, 600}, {50, 20, 15, 2000}};
    std::uniform_int_distribution<int> grid(0, 40);
    for (const shapeCase& shape : shapes) {
      rtreeInfo info = makeInfo(shape.M, shape.m, shape.p);
      std::vector<std::pair<float, float>> points;
      for (int i = 0; i < shape.count; ++i) {
        points.emplace_back(i % 2 == 1 ? 5.0f : static_cast<float>(grid(random)),
                            i % 2 == 1 ? 5.0f : static_cast<float>(grid(random)));
      }
      rtree tree = rtree_new(info);
      insertPoints(tree, points, info);
      for (int trial = 0; trial < 100; ++trial) {
        const float x = static_cast<float>(grid(random)) * 0.5f;
        const float y = static_cast<float>(grid(random)) * 0.5f;
        const float side = trial % 3 == 0 ? 0.0f : static_cast<float>(grid(random)) * 0.25f;
        const treeNode probe =
            trial % 4 == 0 ? nodeOf({5, 5, 5, 5}) : nodeOf({x, y, x + side, y + side});
        const std::vector<int32_t> path = somePath(tree, info, random);
        const auto startDepth = static_cast<int32_t>(random() % path.size());
        const int32_t start = path[static_cast<size_t>(startDepth)];
        int32_t leaf = kNoNode;
        int32_t expectedLeaf = kNoNode;
        const int32_t depth = chooseLeaf(tree, leaf, start, startDepth, probe, info);
        ASSERT_EQ(depth, plainChooseLeaf(tree, expectedLeaf, start, startDepth, probe, info));
        ASSERT_EQ(leaf, expectedLeaf) << "M " << shape.M << " trial " << trial;
        const int32_t leafDepth = static_cast<int32_t>(path.size()) - 1;
        for (int32_t target = startDepth; target <= leafDepth; ++target) {
          int32_t found = kNoNode;
          int32_t expected = kNoNode;
          chooseLeafAtLevel(tree, found, start, startDepth, probe, target, info);
          plainChooseLeafLevel(tree, expected, start, startDepth, probe, target, info);
          ASSERT_EQ(found, expected)
              << "M " << shape.M << " trial " << trial << " level " << target;
        }
      }
    }
  });
}

// Thousands of levels, descended from a thread with an ordinary small stack; the
// recursive answers are formed on a large one.
TEST(RtreeChoice, ThousandsOfLevelsOnASmallStack) {
  const rtreeInfo info = makeInfo(2, 1, 1);
  const std::vector<std::vector<rect>> leaves = {
      {{5, 5, 5, 5}, {5, 5, 5, 5}}, {{0, 0, 1, 1}}, {{5, 5, 5, 5}, {9, 9, 9, 9}}, {{20, 0, 21, 1}}};
  const rtree tree = combTree(6000, {0, 2999, 5999}, leaves, info);
  const rect probes[] = {{5, 5, 5, 5}, {0.5f, 0.5f, 0.5f, 0.5f}, {9, 9, 10, 10}, {20, 1, 20, 1}};
  const int32_t targets[] = {0, 1, 2999, 3000, 5999, 6000};
  std::vector<int32_t> expected;
  runOnLargeStack([&] {
    for (const rect& r : probes) {
      int32_t leaf = kNoNode;
      expected.push_back(plainChooseLeaf(tree, leaf, tree.root, 0, nodeOf(r), info));
      expected.push_back(leaf);
      for (const int32_t target : targets) {
        plainChooseLeafLevel(tree, leaf, tree.root, 0, nodeOf(r), target, info);
        expected.push_back(leaf);
      }
    }
  });
  std::vector<int32_t> found;
  runWithStack(size_t{256} << 10, [&] {
    for (const rect& r : probes) {
      int32_t leaf = kNoNode;
      found.push_back(chooseLeaf(tree, leaf, tree.root, 0, nodeOf(r), info));
      found.push_back(leaf);
      for (const int32_t target : targets) {
        chooseLeafAtLevel(tree, leaf, tree.root, 0, nodeOf(r), target, info);
        found.push_back(leaf);
      }
    }
  });
  EXPECT_EQ(found, expected);
  EXPECT_EQ(expected[0], 6000);
}

}  // namespace
}  // namespace maxrnn
