#pragma once
// Internal operations of the R*-tree build: pool records, rectangle geometry,
// choice of subtree, overflow treatment with forced reinsertion, and the split.
// Nodes are named by their index in rtree::nodes; a probe is a treeNode of which
// only low and high are read.
#include <cstdint>

#include "rtree/rtree.h"

namespace maxrnn {

// Slot s of directory node n (no bounds check: s < M).
[[nodiscard]] inline int32_t& childAt(rtree& tree, const treeNode& n, int32_t s) {
  return tree.childSlots[static_cast<size_t>(n.child + s)];
}
[[nodiscard]] inline treeNode& nodeAt(rtree& tree, int32_t index) {
  return tree.nodes[static_cast<size_t>(index)];
}

// --- pool ---
// A new record (from the free list or the end of the pool) whose fields the caller
// sets; a directory record also gets a block of M empty child slots. May move
// tree.nodes, so callers re-read references after it.
[[nodiscard]] int32_t rtree_allocateNode(rtree& tree, bool directory, const rtreeInfo& info);
// Returns the record and its child block to the free lists; its entries stay.
void rtree_freeNode(rtree& tree, int32_t node);

// --- geometry: differences in single precision, widened; sums and products in double ---
// Per dimension the smaller low and the larger high; the outputs may alias a's corners.
// Inline: the choice of subtree forms them for every entry of every node it passes.
inline void combinedMbr(float* low, float* high, const treeNode& a, const treeNode& b,
                        const rtreeInfo& /*info*/) {
  for (int32_t j = 0; j < kDim; ++j) {
    low[j] = a.low[j] < b.low[j] ? a.low[j] : b.low[j];
    high[j] = a.high[j] > b.high[j] ? a.high[j] : b.high[j];
  }
}
[[nodiscard]] inline double rectVolume(const float* low, const float* high,
                                       const rtreeInfo& /*info*/) {
  double volume = 1.0;
  for (int32_t j = 0; j < kDim; ++j) volume *= static_cast<double>(high[j] - low[j]);
  return volume;
}
[[nodiscard]] double rectOverlap(const treeNode& a, const treeNode& b, const rtreeInfo& info);
// Overlap of x with every entry of directory node p except the one in slot k.
[[nodiscard]] double rectOverlapSum(const rtree& tree, const treeNode& x, int32_t k, int32_t p,
                                    const rtreeInfo& info);
// Enlarges the ancestors of a node just placed or grown; stops at the first unchanged one.
void adjustMbr(rtree& tree, int32_t node, const rtreeInfo& info);
// Recomputes every ancestor's rectangle exactly, up to the root.
void adjustMbrAfterDelete(rtree& tree, int32_t node, const rtreeInfo& info);

// --- choice of subtree ---
// From start at depth, descends to the leaf for the probe; returns the leaf's depth.
// Without columns, in a space of its own.
int32_t chooseLeaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                   const treeNode& probe, const rtreeInfo& info,
                   buildScratch::entryColumns& columns);
int32_t chooseLeaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                   const treeNode& probe, const rtreeInfo& info);
void chooseLeafAtLevel(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                       const treeNode& probe, int32_t target, const rtreeInfo& info);
[[nodiscard]] int32_t leastAreaEnlargement(const rtree& tree, int32_t node, const treeNode& probe,
                                           const rtreeInfo& info);
[[nodiscard]] int32_t leastOverlapEnlargement(const rtree& tree, int32_t node,
                                              const treeNode& probe, const rtreeInfo& info,
                                              buildScratch::entryColumns& columns);
[[nodiscard]] int32_t leastOverlapEnlargement(const rtree& tree, int32_t node,
                                              const treeNode& probe, const rtreeInfo& info);

// --- overflow treatment ---
// The scratch of one insertion: every root split during it makes each depth one
// greater for the entries still to be reinserted.
struct insertionScratch {
  int32_t root_splits = 0;
  buildScratch& space;  // the caller's, for every choice and reinsertion of the insertion
};
void overflow(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t extra,
              const rtreeInfo& info, insertionScratch& scratch);
void reinsert(rtree& tree, int32_t node, int32_t level, int32_t extra, const rtreeInfo& info,
              insertionScratch& scratch);
void reinsertAtLevel(rtree& tree, int32_t entry, int32_t level, const rtreeInfo& info,
                     insertionScratch& scratch);
// Squared Euclidean distance of the two rectangles' centres, whatever the metric.
[[nodiscard]] double centreDistanceSquared(const treeNode& a, const treeNode& b,
                                           const rtreeInfo& info);

// --- split ---
// entries holds the M + 1 entries (the full node's in slot order, then the extra one).
void split(rtree& tree, int32_t node, int32_t extra, int32_t A, int32_t B, const rtreeInfo& info);
[[nodiscard]] int32_t chooseSplitAxis(const rtree& tree, const int32_t* entries,
                                      const rtreeInfo& info);
void chooseSplitIndex(rtree& tree, const int32_t* entries, int32_t axis, int32_t A, int32_t B,
                      const rtreeInfo& info);
// order gets the positions 0..M of entries by increasing low on the axis, equal low
// by increasing high (the sort's tie order, read from the back, where both are equal).
void sortEntries(int32_t* order, const rtree& tree, const int32_t* entries, int32_t axis,
                 const rtreeInfo& info);
void swap(int32_t* order, double* keys, int32_t a, int32_t b);
// Where the count keys are distinct numbers, ascending receives the positions
// 0..count-1 by increasing key and the answer is true: then every sort, the
// partition sort of the reinsertion and the split included, orders them so. False
// where two keys are equal or one is not a number, and ascending is then unset.
[[nodiscard]] bool ascendingIfDistinct(const double* keys, int32_t count, int32_t* ascending);
void adjustTree(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t A, int32_t B,
                const rtreeInfo& info, insertionScratch& scratch);

}  // namespace maxrnn
