// The choice of subtree: least overlap enlargement one level above the leaves, least
// area enlargement higher up.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rtree/rtreeBuild.h"

namespace maxrnn {
namespace {

using entryColumns = buildScratch::entryColumns;

// A rectangle's corners as four values, kept in registers.
struct corners {
  float low0, low1, high0, high1;
};

// rectOverlap of column entry i (as a) with the rectangle x (as b), same arithmetic,
// without a branch: the same product, and exactly 0.0 where a dimension is disjoint.
inline double overlapTerm(const entryColumns& cols, size_t i, const corners& x) {
  static_assert(kDim == 2);
  const float l0 = cols.low[0][i];
  const float h0 = cols.high[0][i];
  const float l1 = cols.low[1][i];
  const float h1 = cols.high[1][i];
  const bool disjoint = (x.low0 > h0) | (l0 > x.high0) | (x.low1 > h1) | (l1 > x.high1);
  const float upper0 = h0 < x.high0 ? h0 : x.high0;
  const float lower0 = l0 > x.low0 ? l0 : x.low0;
  const float upper1 = h1 < x.high1 ? h1 : x.high1;
  const float lower1 = l1 > x.low1 ? l1 : x.low1;
  const double overlap =
      1.0 * static_cast<double>(upper0 - lower0) * static_cast<double>(upper1 - lower1);
  // A select on the bits: a branch here is mispredicted about every other entry.
  const uint64_t keep = uint64_t{0} - static_cast<uint64_t>(!disjoint);
  return std::bit_cast<double>(std::bit_cast<uint64_t>(overlap) & keep);
}

// Column entry s's rectangle, and that rectangle enlarged to hold the probe.
inline corners ownOf(const entryColumns& cols, size_t s) {
  return {cols.low[0][s], cols.low[1][s], cols.high[0][s], cols.high[1][s]};
}
inline corners enlargedOf(const entryColumns& cols, size_t s) {
  return {cols.enlargedLow[0][s], cols.enlargedLow[1][s], cols.enlargedHigh[0][s],
          cols.enlargedHigh[1][s]};
}

// combinedMbr of a rectangle and the probe, and rectVolume of both rectangles,
// written out for two dimensions: the sides in single precision, their product in
// double. The choice forms them for every entry of every node it passes.
struct enlargement {
  float low0, low1, high0, high1;  // the bounding rectangle of both
  double own;                      // the rectangle's area
  double enlarged;                 // the bounding rectangle's
};

inline enlargement enlargementOf(const treeNode& e, const treeNode& probe) {
  static_assert(kDim == 2);
  enlargement g{};
  g.low0 = e.low[0] < probe.low[0] ? e.low[0] : probe.low[0];
  g.low1 = e.low[1] < probe.low[1] ? e.low[1] : probe.low[1];
  g.high0 = e.high[0] > probe.high[0] ? e.high[0] : probe.high[0];
  g.high1 = e.high[1] > probe.high[1] ? e.high[1] : probe.high[1];
  g.own = static_cast<double>(e.high[0] - e.low[0]) * static_cast<double>(e.high[1] - e.low[1]);
  g.enlarged = static_cast<double>(g.high0 - g.low0) * static_cast<double>(g.high1 - g.low1);
  return g;
}

// What the load learns of the entries on the way: the first that holds the probe
// (count if none), and whether every area, own and enlarged, is at most the largest
// double over count, so that no term and no sum of the bounds below can be infinite
// or not a number.
struct loadedEntries {
  size_t firstHolder;
  bool finite;
};

loadedEntries loadColumns(entryColumns& cols, const rtree& tree, const treeNode& n, size_t count,
                          const treeNode& probe) {
  static_assert(kDim == 2);
  // The columns only grow: every use reads the first count entries.
  if (cols.ownArea.size() < count) {
    for (int32_t j = 0; j < kDim; ++j) {
      cols.low[j].resize(count);
      cols.high[j].resize(count);
      cols.enlargedLow[j].resize(count);
      cols.enlargedHigh[j].resize(count);
    }
    cols.ownArea.resize(count);
    cols.enlargedArea.resize(count);
    cols.meetingAt.resize(count + 1);
    cols.meetingOwnAt.resize(count + 1);
    cols.meetsEnlarged.resize(count);
    cols.meetsOwn.resize(count);
  }
  const int32_t* slots = &tree.childSlots[static_cast<size_t>(n.child)];
  // The entries' records lie apart in the pool: ask for all of them at once.
  for (size_t i = 0; i < count; ++i) __builtin_prefetch(&nodeAt(tree, slots[i]));
  const double limit = std::numeric_limits<double>::max() / static_cast<double>(count);
  loadedEntries loaded{count, true};
  for (size_t i = 0; i < count; ++i) {
    const treeNode& e = nodeAt(tree, slots[i]);
    const enlargement grown = enlargementOf(e, probe);
    // Read before the columns are written, which may alias the record for all the
    // compiler knows.
    const bool holds = (e.low[0] <= probe.low[0]) & (probe.high[0] <= e.high[0]) &
                       (e.low[1] <= probe.low[1]) & (probe.high[1] <= e.high[1]);
    const float low0 = e.low[0];
    const float low1 = e.low[1];
    const float high0 = e.high[0];
    const float high1 = e.high[1];
    cols.low[0][i] = low0;
    cols.low[1][i] = low1;
    cols.high[0][i] = high0;
    cols.high[1][i] = high1;
    cols.enlargedLow[0][i] = grown.low0;
    cols.enlargedLow[1][i] = grown.low1;
    cols.enlargedHigh[0][i] = grown.high0;
    cols.enlargedHigh[1][i] = grown.high1;
    cols.ownArea[i] = grown.own;
    cols.enlargedArea[i] = grown.enlarged;
    loaded.finite &= (grown.own <= limit) & (grown.enlarged <= limit);
    loaded.firstHolder = holds && loaded.firstHolder == count ? i : loaded.firstHolder;
  }
  return loaded;
}

// The overlap growth of entry s, as leastOverlapEnlargement defines it, bit for bit:
// both sums (before: with the entry's own rectangle, after: with it enlarged) run over
// the other entries in slot order. An entry disjoint from the enlarged rectangle is
// disjoint from the own one too and adds exactly 0.0 to both, so it is passed over.
// Terms are never negative and the after sum only grows, so once (partial after -
// before) exceeds bound, so does the growth: then returns false and growth is unset.
bool overlapGrowth(entryColumns& cols, size_t s, size_t count, double bound, double& growth) {
  static_assert(kDim == 2);
  const corners own = ownOf(cols, s);
  const corners enlarged = enlargedOf(cols, s);
  // The entries that meet the enlarged rectangle, and those that meet the own one,
  // each in slot order, gathered without a branch per entry. Only they can add a
  // term other than +0.0 to their sum.
  const float* low0 = cols.low[0].data();
  const float* low1 = cols.low[1].data();
  const float* high0 = cols.high[0].data();
  const float* high1 = cols.high[1].data();
  uint8_t* const withEnlarged = cols.meetsEnlarged.data();
  uint8_t* const withOwn = cols.meetsOwn.data();
  for (size_t i = 0; i < count; ++i) {
    withEnlarged[i] =
        static_cast<uint8_t>(!(enlarged.low0 > high0[i]) & !(low0[i] > enlarged.high0) &
                             !(enlarged.low1 > high1[i]) & !(low1[i] > enlarged.high1));
    withOwn[i] = static_cast<uint8_t>(!(own.low0 > high0[i]) & !(low0[i] > own.high0) &
                                      !(own.low1 > high1[i]) & !(low1[i] > own.high1));
  }
  withEnlarged[s] = 0;
  withOwn[s] = 0;
  uint32_t* const meetsEnlarged = cols.meetingAt.data();
  uint32_t* const meetsOwn = cols.meetingOwnAt.data();
  size_t enlargedCount = 0;
  size_t ownCount = 0;
  for (size_t i = 0; i < count; ++i) {
    meetsEnlarged[enlargedCount] = static_cast<uint32_t>(i);
    enlargedCount += withEnlarged[i];
    meetsOwn[ownCount] = static_cast<uint32_t>(i);
    ownCount += withOwn[i];
  }
  double before = 0.0;
  for (size_t k = 0; k < ownCount; ++k) before += overlapTerm(cols, meetsOwn[k], own);
  double after = 0.0;
  for (size_t k = 0; k < enlargedCount; ++k) {
    after += overlapTerm(cols, meetsEnlarged[k], enlarged);
    if (after - before > bound) return false;
  }
  growth = after - before;
  return true;
}

// Whether the rectangle of column entry i holds the probe's.
inline bool holdsProbe(const entryColumns& cols, size_t i, const treeNode& probe) {
  static_assert(kDim == 2);
  return cols.low[0][i] <= probe.low[0] && probe.high[0] <= cols.high[0][i] &&
         cols.low[1][i] <= probe.low[1] && probe.high[1] <= cols.high[1][i];
}

// The area of the common part of the rectangle [low, high] and column entry i, in
// double precision (0 where they are disjoint); the rectangle may be empty.
inline double commonArea(const entryColumns& cols, size_t i, const float* low, const float* high) {
  static_assert(kDim == 2);
  const double side0 = static_cast<double>(std::min(high[0], cols.high[0][i])) -
                       static_cast<double>(std::max(low[0], cols.low[0][i]));
  const double side1 = static_cast<double>(std::min(high[1], cols.high[1][i])) -
                       static_cast<double>(std::max(low[1], cols.low[1][i]));
  return side0 > 0.0 && side1 > 0.0 ? side0 * side1 : 0.0;
}

// Every term of an entry's after sum is at least its term in its before sum (the
// enlarged rectangle holds the own one, and the roundings of the sides are
// monotonic). With n entries, each sum of at most n - 1 terms is within
// (n - 2) 2^-53 (1 + tiny) of its exact value, and each term of the after sum is at
// most the enlarged area E. So the computed growth is at least the sum of the
// gains of any of the terms less n^2 2^-50 E, the rounding slack of both sums.
double sumsSlack(size_t count, double enlargedArea) {
  const double n = static_cast<double>(count);
  return enlargedArea * (n * n * 0x1p-50);
}

// A lower bound of the computed growth of entry s, from the entries that share
// part of the probe (s aside): the enlarged rectangle holds the probe, so its
// overlap with entry i grows by at least the part of i's share of the probe that
// lies outside the own rectangle. Each term's sides are rounded to single
// precision, by at most 2^-24 of themselves, which moves a gain by at most
// 2^-22 (1 + tiny) of the enlarged area; the double areas of the bound itself are
// within a few units in the last place, and so is their sum.
double leastGrowth(const entryColumns& cols, size_t s, size_t count, const treeNode& probe) {
  static_assert(kDim == 2);
  // The probe cut to the own rectangle: what of a share lies inside it.
  const float insideLow[kDim] = {std::max(cols.low[0][s], probe.low[0]),
                                 std::max(cols.low[1][s], probe.low[1])};
  const float insideHigh[kDim] = {std::min(cols.high[0][s], probe.high[0]),
                                  std::min(cols.high[1][s], probe.high[1])};
  double gain = 0.0;
  double scale = 0.0;
  double terms = 0.0;
  for (size_t k = 0; k < cols.sharesProbe.size(); ++k) {
    const size_t i = cols.sharesProbe[k];
    if (i == s) continue;
    const double inside = commonArea(cols, i, insideLow, insideHigh);
    gain += cols.sharedArea[k] - inside;
    scale += cols.sharedArea[k] + inside;
    terms += 1.0;
  }
  const double E = cols.enlargedArea[s];
  return gain - (scale * (terms + 4.0) * 0x1p-48 + E * terms * 0x1p-21 + sumsSlack(count, E));
}

// The choice when entry held holds the probe. Its enlarged rectangle is its own, so
// its two sums are the same sum and its growth is exactly 0: the least growth is 0,
// and the choice is the first entry of growth 0 (or slot 0, if that has growth 0),
// replaced by each later entry of growth 0 whose enlarged area is below the
// choice's own area. An entry that holds the probe has growth 0 too; for another,
// its overlap with held grows by that term's gain at least, and a gain above the
// sums' slack proves its growth above 0. Only entries without that proof get their
// sums.
int32_t zeroGrowthChoice(entryColumns& cols, size_t count, size_t held, const treeNode& probe) {
  int32_t choice = 0;
  bool chosenZero = false;
  for (size_t s = 0; s < count; ++s) {
    if (chosenZero && !(cols.enlargedArea[s] < cols.ownArea[static_cast<size_t>(choice)])) {
      continue;
    }
    bool zero = s == held || holdsProbe(cols, s, probe);
    if (!zero) {
      const double gain =
          overlapTerm(cols, held, enlargedOf(cols, s)) - overlapTerm(cols, held, ownOf(cols, s));
      if (gain > sumsSlack(count, cols.enlargedArea[s])) continue;  // growth above 0
      double growth = 0.0;
      zero = overlapGrowth(cols, s, count, 0.0, growth);
    }
    if (!zero) continue;
    choice = static_cast<int32_t>(s);
    chosenZero = true;
  }
  return choice;
}

}  // namespace

namespace {

// The levels from node down to the nodes that hold data nodes, along the first
// slots: 0 for such a node, or for the empty root. Every leaf of the tree lies at
// the same depth, so this is the distance to the leaves along any path; the first
// slots' path is read on every insertion and stays in the cache, where the data
// node under each chosen leaf would not.
int32_t levelsToLeaves(const rtree& tree, int32_t node, const rtreeInfo& info) {
  int32_t levels = 0;
  for (;;) {
    const treeNode& n = nodeAt(tree, node);
    if (entryCount(n, info) == 0) return levels;
    const int32_t first = childAt(tree, n, 0);
    if (nodeAt(tree, first).kind == kDataKind) return levels;
    node = first;
    ++levels;
  }
}

}  // namespace

int32_t chooseLeaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                   const treeNode& probe, const rtreeInfo& info) {
  entryColumns columns;
  return chooseLeaf(tree, answer, start, depth, probe, info, columns);
}

int32_t chooseLeaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                   const treeNode& probe, const rtreeInfo& info, entryColumns& columns) {
  int32_t current = start;
  for (int32_t above = levelsToLeaves(tree, start, info); above > 0; --above) {
    const treeNode& n = nodeAt(tree, current);
    // One level above the leaves the overlap criterion decides, higher up the area.
    const bool entriesAreLeaves = above == 1;
    const int32_t slot = entriesAreLeaves
                             ? leastOverlapEnlargement(tree, current, probe, info, columns)
                             : leastAreaEnlargement(tree, current, probe, info);
    current = childAt(tree, n, slot);
    ++depth;
  }
  answer = current;
  return depth;
}

void chooseLeafAtLevel(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                       const treeNode& probe, int32_t target, const rtreeInfo& info) {
  int32_t current = start;
  for (; depth != target; ++depth) {
    current =
        childAt(tree, nodeAt(tree, current), leastAreaEnlargement(tree, current, probe, info));
  }
  answer = current;
}

int32_t leastAreaEnlargement(const rtree& tree, int32_t node, const treeNode& probe,
                             const rtreeInfo& info) {
  static_assert(kDim == 2);
  const treeNode& n = nodeAt(tree, node);
  const int32_t entries = entryCount(n, info);
  const int32_t* slots = &tree.childSlots[static_cast<size_t>(n.child)];
  for (int32_t s = 0; s < entries; ++s) __builtin_prefetch(&nodeAt(tree, slots[s]));
  int32_t choice = 0;
  double bestGrowth = 0.0;
  double bestEnlarged = 0.0;
  for (int32_t s = 0; s < entries; ++s) {
    const enlargement grown = enlargementOf(nodeAt(tree, slots[s]), probe);
    const double enlarged = grown.enlarged;
    const double growth = enlarged - grown.own;
    // Least growth; equal growth goes to the smaller enlarged area; then the earlier
    // slot. Selects rather than a branch, which the ties make hard to predict.
    const bool take =
        (s == 0) | (growth < bestGrowth) | ((growth == bestGrowth) & (enlarged < bestEnlarged));
    choice = take ? s : choice;
    bestGrowth = take ? growth : bestGrowth;
    bestEnlarged = take ? enlarged : bestEnlarged;
  }
  return choice;
}

int32_t leastOverlapEnlargement(const rtree& tree, int32_t node, const treeNode& probe,
                                const rtreeInfo& info) {
  entryColumns columns;
  return leastOverlapEnlargement(tree, node, probe, info, columns);
}

int32_t leastOverlapEnlargement(const rtree& tree, int32_t node, const treeNode& probe,
                                const rtreeInfo& info, entryColumns& cols) {
  const treeNode& n = nodeAt(tree, node);
  const auto count = static_cast<size_t>(entryCount(n, info));
  if (count == 0) return 0;
  const loadedEntries loaded = loadColumns(cols, tree, n, count, probe);
  const double unbounded = std::numeric_limits<double>::infinity();

  // With every area finite, an entry that holds the probe settles the least growth
  // at 0; otherwise the shares of the probe give each entry a lower bound.
  const bool finite = loaded.finite;
  if (finite && loaded.firstHolder < count) {
    return zeroGrowthChoice(cols, count, loaded.firstHolder, probe);
  }
  cols.sharesProbe.clear();
  cols.sharedArea.clear();
  if (finite) {
    for (size_t i = 0; i < count; ++i) {
      const double shared = commonArea(cols, i, probe.low, probe.high);
      if (shared > 0.0) {
        cols.sharesProbe.push_back(static_cast<uint32_t>(i));
        cols.sharedArea.push_back(shared);
      }
    }
  }

  // Growth is never negative, and the choice always ends on an entry of least growth:
  // a smaller growth replaces the choice and only equal growths compare areas. So an
  // entry that can neither replace the current choice nor reach the growth of a
  // likely winner (the least area enlargement, computed first) never decides the
  // answer, and its growth need not be completed, nor begun where its lower bound
  // exceeds that.
  size_t likely = 0;
  for (size_t i = 1; i < count; ++i) {
    if (cols.enlargedArea[i] - cols.ownArea[i] < cols.enlargedArea[likely] - cols.ownArea[likely]) {
      likely = i;
    }
  }
  double likelyGrowth = 0.0;
  const bool likelyKnown = overlapGrowth(cols, likely, count, unbounded, likelyGrowth);
  const bool bounded = finite && !cols.sharesProbe.empty();

  int32_t choice = 0;
  double bestGrowth = 0.0;
  for (size_t s = 0; s < count; ++s) {
    const bool tieCanWin = cols.enlargedArea[s] < cols.ownArea[static_cast<size_t>(choice)];
    if (s > 0 && bestGrowth == 0.0 && !tieCanWin) continue;  // nothing is below 0
    double growth = 0.0;
    if (s == likely && likelyKnown) {
      growth = likelyGrowth;
    } else if (s == 0 && bounded && leastGrowth(cols, 0, count, probe) > likelyGrowth) {
      // Slot 0 is the first choice, and the likely entry will replace it: whatever
      // its growth, every entry above likelyGrowth is passed over, and every other
      // one replaces it.
      choice = 0;
      bestGrowth = unbounded;
      continue;
    } else {
      const double bound =
          s == 0 ? unbounded : (likelyGrowth < bestGrowth ? likelyGrowth : bestGrowth);
      if (s > 0 && bounded && leastGrowth(cols, s, count, probe) > bound) continue;
      if (!overlapGrowth(cols, s, count, bound, growth)) continue;
    }
    // An equal growth wins when its enlarged area is below the current choice's own
    // area (not enlarged).
    if (s == 0 || growth < bestGrowth || (growth == bestGrowth && tieCanWin)) {
      choice = static_cast<int32_t>(s);
      bestGrowth = growth;
    }
    if (std::isnan(bestGrowth)) break;  // nothing compares below it
  }
  return choice;
}

}  // namespace maxrnn
