#pragma once
// Internal operations of the R*-tree build: pool records, rectangle geometry,
// choice of subtree, overflow treatment with forced reinsertion, and the split.
// Nodes are named by their index in rtree::nodes; a probe is a tree_node of which
// only low and high are read.
#include <cstdint>

#include "rtree/rtree.h"

namespace maxrnn {

// Slot s of directory node n (no bounds check: s < M).
[[nodiscard]] inline int32_t& childAt(rtree& tree, const tree_node& n, int32_t s) {
  return tree.childSlots[static_cast<size_t>(n.child + s)];
}
[[nodiscard]] inline tree_node& nodeAt(rtree& tree, int32_t index) {
  return tree.nodes[static_cast<size_t>(index)];
}

// --- pool ---
// A new record (from the free list or the end of the pool) whose fields the caller
// sets; a directory record also gets a block of M empty child slots. May move
// tree.nodes, so callers re-read references after it.
[[nodiscard]] int32_t tree_node_allocate(rtree& tree, bool directory, const rtreeInfo& info);
// Returns the record and its child block to the free lists; its entries stay.
void tree_node_deallocate(rtree& tree, int32_t node);

// --- geometry: differences in single precision, widened; sums and products in double ---
// Per dimension the smaller low and the larger high; the outputs may alias a's corners.
// Inline: the choice of subtree forms them for every entry of every node it passes.
inline void cal_MBR_node_node(float* low, float* high, const tree_node& a, const tree_node& b,
                              const rtreeInfo& /*info*/) {
  for (int32_t j = 0; j < kDim; ++j) {
    low[j] = a.low[j] < b.low[j] ? a.low[j] : b.low[j];
    high[j] = a.high[j] > b.high[j] ? a.high[j] : b.high[j];
  }
}
[[nodiscard]] inline double cal_vol(const float* low, const float* high,
                                    const rtreeInfo& /*info*/) {
  double volume = 1.0;
  for (int32_t j = 0; j < kDim; ++j) volume *= static_cast<double>(high[j] - low[j]);
  return volume;
}
[[nodiscard]] double cal_overlap(const tree_node& a, const tree_node& b, const rtreeInfo& info);
// Overlap of x with every entry of directory node p except the one in slot k.
[[nodiscard]] double cal_overlap_sum(const rtree& tree, const tree_node& x, int32_t k, int32_t p,
                                     const rtreeInfo& info);
// Enlarges the ancestors of a node just placed or grown; stops at the first unchanged one.
void adjust_MBR(rtree& tree, int32_t node, const rtreeInfo& info);
// Recomputes every ancestor's rectangle exactly, up to the root.
void adjust_MBR_delete(rtree& tree, int32_t node, const rtreeInfo& info);

// --- choice of subtree ---
// From start at depth, descends to the leaf for the probe; returns the leaf's depth.
int32_t choose_leaf(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                    const tree_node& probe, const rtreeInfo& info);
void choose_leaf_level(const rtree& tree, int32_t& answer, int32_t start, int32_t depth,
                       const tree_node& probe, int32_t target, const rtreeInfo& info);
[[nodiscard]] int32_t least_area_enlarge(const rtree& tree, int32_t node, const tree_node& probe,
                                         const rtreeInfo& info);
[[nodiscard]] int32_t least_overlap_enlarge(const rtree& tree, int32_t node, const tree_node& probe,
                                            const rtreeInfo& info);

// --- overflow treatment ---
// The scratch of one insertion: every root split during it makes each depth one
// greater for the entries still to be reinserted.
struct insertionScratch {
  int32_t root_splits = 0;
};
void overflow(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t extra,
              const rtreeInfo& info, insertionScratch& scratch);
void reinsert(rtree& tree, int32_t node, int32_t level, int32_t extra, const rtreeInfo& info,
              insertionScratch& scratch);
void reinsert_level(rtree& tree, int32_t entry, int32_t level, const rtreeInfo& info,
                    insertionScratch& scratch);
// Squared Euclidean distance of the two rectangles' centres, whatever the metric.
[[nodiscard]] double Dist2(const tree_node& a, const tree_node& b, const rtreeInfo& info);

// --- split ---
// entries holds the M + 1 entries (the full node's in slot order, then the extra one).
void split(rtree& tree, int32_t node, int32_t extra, int32_t A, int32_t B, const rtreeInfo& info);
[[nodiscard]] int32_t ChooseSplitAxis(const rtree& tree, const int32_t* entries,
                                      const rtreeInfo& info);
void ChooseSplitIndex(rtree& tree, const int32_t* entries, int32_t axis, int32_t A, int32_t B,
                      const rtreeInfo& info);
// order gets the positions 0..M of entries by increasing low on the axis, equal low
// by increasing high (the sort's tie order, read from the back, where both are equal).
void sort_entries(int32_t* order, const rtree& tree, const int32_t* entries, int32_t axis,
                  const rtreeInfo& info);
void swap(int32_t* order, double* keys, int32_t a, int32_t b);
void adjust_tree(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t A, int32_t B,
                 const rtreeInfo& info, insertionScratch& scratch);

}  // namespace maxrnn
