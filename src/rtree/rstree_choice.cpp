// The choice of subtree: least overlap enlargement one level above the leaves, least
// area enlargement higher up.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rtree/rstree_build.h"

namespace maxrnn {
namespace {

// The entries of one directory node as columns, so that the pass over all pairs of
// least_overlap_enlarge reads contiguous floats and tests them without branches.
struct entryColumns {
  std::vector<float> low[kDim];
  std::vector<float> high[kDim];
  std::vector<double> ownArea;
  std::vector<double> enlargedArea;
  std::vector<uint32_t> meetingAt;     // positions of the entries that meet, in slot order
  std::vector<uint32_t> meetingOwnAt;  // the same for the entry's own rectangle
  std::vector<uint8_t> meetsEnlarged;
  std::vector<uint8_t> meetsOwn;
};

// cal_overlap of column entry i (as a) with the rectangle x (as b), same arithmetic,
// without a branch: the same product, and exactly 0.0 where a dimension is disjoint.
inline double overlapTerm(const entryColumns& cols, size_t i, const float* low, const float* high) {
  static_assert(kDim == 2);
  const float l0 = cols.low[0][i];
  const float h0 = cols.high[0][i];
  const float l1 = cols.low[1][i];
  const float h1 = cols.high[1][i];
  const bool disjoint = (low[0] > h0) | (l0 > high[0]) | (low[1] > h1) | (l1 > high[1]);
  const float upper0 = h0 < high[0] ? h0 : high[0];
  const float lower0 = l0 > low[0] ? l0 : low[0];
  const float upper1 = h1 < high[1] ? h1 : high[1];
  const float lower1 = l1 > low[1] ? l1 : low[1];
  const double overlap =
      1.0 * static_cast<double>(upper0 - lower0) * static_cast<double>(upper1 - lower1);
  // A select on the bits: a branch here is mispredicted about every other entry.
  const uint64_t keep = uint64_t{0} - static_cast<uint64_t>(!disjoint);
  return std::bit_cast<double>(std::bit_cast<uint64_t>(overlap) & keep);
}

void loadColumns(entryColumns& cols, const rtree& tree, const tree_node& n, size_t count,
                 const tree_node& probe, const rtreeInfo& info) {
  for (int32_t j = 0; j < info.dim; ++j) {
    cols.low[j].resize(count);
    cols.high[j].resize(count);
  }
  cols.ownArea.resize(count);
  cols.enlargedArea.resize(count);
  cols.meetingAt.resize(count + 1);
  cols.meetingOwnAt.resize(count + 1);
  cols.meetsEnlarged.resize(count);
  cols.meetsOwn.resize(count);
  tree_node enlarged{};
  for (size_t i = 0; i < count; ++i) {
    const tree_node& e = nodeAt(tree, childAt(tree, n, static_cast<int32_t>(i)));
    for (int32_t j = 0; j < info.dim; ++j) {
      cols.low[j][i] = e.low[j];
      cols.high[j][i] = e.high[j];
    }
    cal_MBR_node_node(enlarged.low, enlarged.high, e, probe, info);
    cols.ownArea[i] = cal_vol(e.low, e.high, info);
    cols.enlargedArea[i] = cal_vol(enlarged.low, enlarged.high, info);
  }
}

// The overlap growth of entry s, as least_overlap_enlarge defines it, bit for bit:
// both sums (before: with the entry's own rectangle, after: with it enlarged) run over
// the other entries in slot order. An entry disjoint from the enlarged rectangle is
// disjoint from the own one too and adds exactly 0.0 to both, so it is passed over.
// Terms are never negative and the after sum only grows, so once (partial after -
// before) exceeds bound, so does the growth: then returns false and growth is unset.
bool overlapGrowth(entryColumns& cols, size_t s, size_t count, const tree_node& probe, double bound,
                   double& growth, const rtreeInfo& info) {
  static_assert(kDim == 2);
  tree_node own{};
  for (int32_t j = 0; j < info.dim; ++j) {
    own.low[j] = cols.low[j][s];
    own.high[j] = cols.high[j][s];
  }
  tree_node enlarged{};
  cal_MBR_node_node(enlarged.low, enlarged.high, own, probe, info);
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
        static_cast<uint8_t>(!(enlarged.low[0] > high0[i]) & !(low0[i] > enlarged.high[0]) &
                             !(enlarged.low[1] > high1[i]) & !(low1[i] > enlarged.high[1]));
    withOwn[i] = static_cast<uint8_t>(!(own.low[0] > high0[i]) & !(low0[i] > own.high[0]) &
                                      !(own.low[1] > high1[i]) & !(low1[i] > own.high[1]));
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
  for (size_t k = 0; k < ownCount; ++k) before += overlapTerm(cols, meetsOwn[k], own.low, own.high);
  double after = 0.0;
  for (size_t k = 0; k < enlargedCount; ++k) {
    after += overlapTerm(cols, meetsEnlarged[k], enlarged.low, enlarged.high);
    if (after - before > bound) return false;
  }
  growth = after - before;
  return true;
}

}  // namespace

int32_t choose_leaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                    const tree_node& probe, const rtreeInfo& info) {
  int32_t current = start;
  for (;;) {
    const tree_node& n = nodeAt(tree, current);
    if (entryCount(n, info) == 0) break;  // the empty root
    const tree_node& first = nodeAt(tree, childAt(tree, n, 0));
    if (first.kind == kDataKind) break;
    // One level above the leaves the overlap criterion decides, higher up the area.
    const bool entriesAreLeaves = nodeAt(tree, childAt(tree, first, 0)).kind == kDataKind;
    const int32_t slot = entriesAreLeaves ? least_overlap_enlarge(tree, current, probe, info)
                                          : least_area_enlarge(tree, current, probe, info);
    current = childAt(tree, n, slot);
    ++depth;
  }
  answer = current;
  return depth;
}

void choose_leaf_level(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                       const tree_node& probe, int32_t target, const rtreeInfo& info) {
  int32_t current = start;
  for (; depth != target; ++depth) {
    current = childAt(tree, nodeAt(tree, current), least_area_enlarge(tree, current, probe, info));
  }
  answer = current;
}

int32_t least_area_enlarge(const rtree& tree, int32_t node, const tree_node& probe,
                           const rtreeInfo& info) {
  const tree_node& n = nodeAt(tree, node);
  const int32_t entries = entryCount(n, info);
  int32_t choice = 0;
  double bestGrowth = 0.0;
  double bestEnlarged = 0.0;
  tree_node enlargedRect{};
  for (int32_t s = 0; s < entries; ++s) {
    const tree_node& c = nodeAt(tree, childAt(tree, n, s));
    const double area = cal_vol(c.low, c.high, info);
    cal_MBR_node_node(enlargedRect.low, enlargedRect.high, c, probe, info);
    const double enlarged = cal_vol(enlargedRect.low, enlargedRect.high, info);
    const double growth = enlarged - area;
    // Least growth; equal growth goes to the smaller enlarged area; then the earlier slot.
    if (s == 0 || growth < bestGrowth || (growth == bestGrowth && enlarged < bestEnlarged)) {
      choice = s;
      bestGrowth = growth;
      bestEnlarged = enlarged;
    }
  }
  return choice;
}

int32_t least_overlap_enlarge(const rtree& tree, int32_t node, const tree_node& probe,
                              const rtreeInfo& info) {
  const tree_node& n = nodeAt(tree, node);
  const auto count = static_cast<size_t>(entryCount(n, info));
  if (count == 0) return 0;
  thread_local entryColumns cols;
  loadColumns(cols, tree, n, count, probe, info);
  const double unbounded = std::numeric_limits<double>::infinity();

  // Growth is never negative, and the choice always ends on an entry of least growth:
  // a smaller growth replaces the choice and only equal growths compare areas. So an
  // entry that can neither replace the current choice nor reach the growth of a
  // likely winner (the least area enlargement, computed first) never decides the
  // answer, and its growth need not be completed.
  size_t likely = 0;
  for (size_t i = 1; i < count; ++i) {
    if (cols.enlargedArea[i] - cols.ownArea[i] < cols.enlargedArea[likely] - cols.ownArea[likely]) {
      likely = i;
    }
  }
  double likelyGrowth = 0.0;
  const bool likelyKnown = overlapGrowth(cols, likely, count, probe, unbounded, likelyGrowth, info);

  int32_t choice = 0;
  double bestGrowth = 0.0;
  for (size_t s = 0; s < count; ++s) {
    const bool tieCanWin = cols.enlargedArea[s] < cols.ownArea[static_cast<size_t>(choice)];
    if (s > 0 && bestGrowth == 0.0 && !tieCanWin) continue;  // nothing is below 0
    double growth = 0.0;
    if (s == likely && likelyKnown) {
      growth = likelyGrowth;
    } else {
      const double bound =
          s == 0 ? unbounded : (likelyGrowth < bestGrowth ? likelyGrowth : bestGrowth);
      if (!overlapGrowth(cols, s, count, probe, bound, growth, info)) continue;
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
