#pragma once
// Internal operations of the R*-tree build: pool records, rectangle geometry,
// choice of subtree, overflow treatment, reinsertion and split.
#include <cstdint>

#include "rtree/rtree.h"

namespace maxrnn {

// Slot s of directory node n (no bounds check: s < M).
[[nodiscard]] inline int32_t childAt(const rtree& tree, const tree_node& n, int32_t s) {
  return tree.childSlots[static_cast<size_t>(n.child + s)];
}
[[nodiscard]] inline int32_t& childAt(rtree& tree, const tree_node& n, int32_t s) {
  return tree.childSlots[static_cast<size_t>(n.child + s)];
}
[[nodiscard]] inline tree_node& nodeAt(rtree& tree, int32_t index) {
  return tree.nodes[static_cast<size_t>(index)];
}
[[nodiscard]] inline const tree_node& nodeAt(const rtree& tree, int32_t index) {
  return tree.nodes[static_cast<size_t>(index)];
}

// A new record (from the free list or the end of the pool) whose fields the caller
// sets; a directory record also gets a block of M empty child slots. May move
// tree.nodes, so callers re-read references after it.
[[nodiscard]] int32_t tree_node_allocate(rtree& tree, bool directory, const rtreeInfo& info);
// Returns the record and its child block to the free lists; its entries stay.
void tree_node_deallocate(rtree& tree, int32_t node);

}  // namespace maxrnn
