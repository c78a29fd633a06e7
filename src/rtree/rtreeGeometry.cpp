// Rectangle arithmetic of the tree and the upkeep of directory rectangles.
#include "rtree/rtreeBuild.h"

namespace maxrnn {

// Computes overlaps and centre distances of rectangles, and carries a changed rectangle up the
// parent links to its ancestors. One upward pass only widens and can stop early; the other
// rebuilds each ancestor from its entries and runs to the root. Both start from a node whose own
// rectangle is already right.
double rectOverlap(const treeNode& a, const treeNode& b, const rtreeInfo& /*info*/) {
  double overlap = 1.0;
  for (int32_t j = 0; j < kDim; ++j) {
    if (b.low[j] > a.high[j] || a.low[j] > b.high[j]) return 0.0;
    const float upper = a.high[j] < b.high[j] ? a.high[j] : b.high[j];
    const float lower = a.low[j] > b.low[j] ? a.low[j] : b.low[j];
    overlap *= static_cast<double>(upper - lower);
  }
  return overlap;
}

// The sum runs in slot order; a k that matches no slot, such as -1, leaves no entry out.
double rectOverlapSum(const rtree& tree, const treeNode& x, int32_t k, int32_t p,
                      const rtreeInfo& info) {
  const treeNode& holder = nodeAt(tree, p);
  const int32_t entries = entryCount(holder, info);
  double sum = 0.0;
  for (int32_t i = 0; i < entries; ++i) {
    if (i == k) continue;
    sum += rectOverlap(nodeAt(tree, childAt(tree, holder, i)), x, info);
  }
  return sum;
}

void adjustMbr(rtree& tree, int32_t node, const rtreeInfo& /*info*/) {
  int32_t current = node;
  while (nodeAt(tree, current).parent != kNoNode) {
    const treeNode& q = nodeAt(tree, current);
    treeNode& parent = nodeAt(tree, q.parent);
    bool changed = false;
    for (int32_t j = 0; j < kDim; ++j) {
      // Strict comparisons: a side that merely touches the parent's changes nothing, so the climb
      // can end there.
      if (q.low[j] < parent.low[j]) {
        parent.low[j] = q.low[j];
        changed = true;
      }
      if (q.high[j] > parent.high[j]) {
        parent.high[j] = q.high[j];
        changed = true;
      }
    }
    // The ancestors already cover an unchanged parent.
    if (!changed) return;
    current = q.parent;
  }
}

void adjustMbrAfterDelete(rtree& tree, int32_t node, const rtreeInfo& info) {
  // A rectangle may shrink, so every ancestor is recomputed up to the root.
  int32_t current = nodeAt(tree, node).parent;
  while (current != kNoNode) {
    treeNode& holder = nodeAt(tree, current);
    const int32_t entries = entryCount(holder, info);
    // Starting from the first entry rather than the old rectangle is what lets a side move
    // inwards: entry lows 1 and 3 turn an old low of 0 into 1. Slot 0 is read unconditionally, so
    // each ancestor must still have an entry.
    const treeNode& first = nodeAt(tree, childAt(tree, holder, 0));
    for (int32_t j = 0; j < kDim; ++j) {
      holder.low[j] = first.low[j];
      holder.high[j] = first.high[j];
    }
    for (int32_t s = 1; s < entries; ++s) {
      combinedMbr(holder.low, holder.high, holder, nodeAt(tree, childAt(tree, holder, s)), info);
    }
    current = holder.parent;
  }
}

// The root is not taken, which leaves the order of distances the same. Sides 0 to 2 and 4 to 8
// have centres 1 and 6 and add 25.
double centreDistanceSquared(const treeNode& a, const treeNode& b, const rtreeInfo& /*info*/) {
  double sum = 0.0;
  for (int32_t j = 0; j < kDim; ++j) {
    const float centreA = (a.low[j] + a.high[j]) / 2.0f;
    const float centreB = (b.low[j] + b.high[j]) / 2.0f;
    const double difference = static_cast<double>(centreA - centreB);
    sum += difference * difference;
  }
  return sum;
}

}  // namespace maxrnn
