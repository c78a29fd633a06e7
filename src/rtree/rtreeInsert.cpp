// Insertion, the choice of subtree, and the overflow treatment with forced reinsertion.
#include <utility>
#include <vector>

#include "containers/qsort.h"
#include "rtree/rtreeBuild.h"

namespace maxrnn {

// Adds points and rectangles to the tree, a point being a rectangle whose low and high corners
// coincide. The work runs in one path: a descent picks a leaf, a new data record goes into its
// first free slot, and the rectangles above are adjusted. A full leaf goes to the overflow
// treatment instead, which either moves some of its entries elsewhere or splits it. Both ways can
// lead to further overflows, so the functions call each other, sharing one scratch that carries
// the buffers and the count of root splits.
void rtree_insertPoint(rtree& tree, const float* point, int32_t id, const rtreeInfo& info,
                       buildScratch& space) {
  rtree_insertRect(tree, point, point, id, info, space);
}

// Makes a buffer space for this one call; the overload that takes a space lets many insertions
// reuse the same buffers.
void rtree_insertRect(rtree& tree, const float* low, const float* high, int32_t id,
                      const rtreeInfo& info) {
  buildScratch space;
  rtree_insertRect(tree, low, high, id, info, space);
}

void rtree_insertPoint(rtree& tree, const float* point, int32_t id, const rtreeInfo& info) {
  buildScratch space;
  rtree_insertRect(tree, point, point, id, info, space);
}

void rtree_insertRect(rtree& tree, const float* low, const float* high, int32_t id,
                      const rtreeInfo& info, buildScratch& space) {
  insertionScratch scratch{0, space};
  // Carries the rectangle through the descent, since the record itself is allocated only
  // afterwards.
  treeNode probe{};
  for (int32_t j = 0; j < kDim; ++j) {
    probe.low[j] = low[j];
    probe.high[j] = high[j];
  }
  int32_t leaf = tree.root;
  const int32_t depth = chooseLeaf(tree, leaf, tree.root, 0, probe, info, space.columns);

  const int32_t data = rtree_allocateNode(tree, false, info);
  treeNode& record = nodeAt(tree, data);
  for (int32_t j = 0; j < kDim; ++j) {
    record.low[j] = low[j];
    record.high[j] = high[j];
  }
  record.id = id;
  record.kind = kDataKind;
  record.vacancy = info.M;
  record.parent = leaf;

  treeNode& holder = nodeAt(tree, leaf);
  if (holder.vacancy > 0) {
    // Slots fill from 0 without gaps, so M - vacancy is the first free one: with M = 8 and vacancy
    // 3, slot 5.
    childAt(tree, holder, info.M - holder.vacancy) = data;
    --holder.vacancy;
    adjustMbr(tree, data, info);
  } else {
    // Every level but the root may still reinsert.
    overflow(tree, leaf, depth, depth + 1, data, info, scratch);
  }
}

// Levels from 1 up to bound - 1 reinsert, the others split. A first overflow in a leaf at depth 3
// comes with bound 4 and reinserts; if one of those entries then meets a full node, the call has
// level 3 and bound 3, so it splits. That falling bound keeps reinsertion from repeating endlessly
// at one level.
void overflow(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t extra,
              const rtreeInfo& info, insertionScratch& scratch) {
  // The root (level 0) is always split.
  if (level > 0 && level < bound) {
    reinsert(tree, node, level, extra, info, scratch);
    return;
  }
  const int32_t A = rtree_allocateNode(tree, true, info);
  const int32_t B = rtree_allocateNode(tree, true, info);
  split(tree, node, extra, A, B, info);
  adjustTree(tree, node, level, bound, A, B, info, scratch);
}

void reinsert(rtree& tree, int32_t node, int32_t level, int32_t extra, const rtreeInfo& info,
              insertionScratch& scratch) {
  const int32_t M = info.M;
  const int32_t p = info.reinsert_p;
  // The caller's buffers: each reinsertion below may reinsert again and reads its
  // own entries after that, so they are taken out while this one uses them.
  std::vector<int32_t> entries = std::move(scratch.space.entries);
  std::vector<int32_t> order = std::move(scratch.space.order);
  std::vector<double> keys = std::move(scratch.space.keys);
  entries.resize(static_cast<size_t>(M) + 1);
  order.resize(static_cast<size_t>(M) + 1);
  keys.resize(static_cast<size_t>(M) + 1);
  {
    const treeNode& n = nodeAt(tree, node);
    for (int32_t s = 0; s < M; ++s) entries[static_cast<size_t>(s)] = childAt(tree, n, s);
    entries[static_cast<size_t>(M)] = extra;
    // If the extra entry is among those kept, nothing below sets its parent.
    nodeAt(tree, extra).parent = node;
    // The node's rectangle does not yet cover the extra entry.
    for (int32_t i = 0; i <= M; ++i) {
      order[static_cast<size_t>(i)] = i;
      keys[static_cast<size_t>(i)] =
          centreDistanceSquared(nodeAt(tree, entries[static_cast<size_t>(i)]), n, info);
    }
  }
  // Nearest to the centre first: the sort's non-increasing result read from the back,
  // which for distinct distances is the one ascending order.
  std::vector<int32_t>& ascending = scratch.space.ascending;
  // This buffer can stay in the shared space: it is copied into order before any nested
  // reinsertion starts.
  ascending.resize(static_cast<size_t>(M) + 1);
  if (ascendingIfDistinct(keys.data(), M + 1, ascending.data())) {
    for (int32_t rank = 0; rank <= M; ++rank) {
      order[static_cast<size_t>(M - rank)] = ascending[static_cast<size_t>(rank)];
    }
  } else {
    quicksort(order.data(), keys.data(), 0, M);
  }
  auto nearest = [&](int32_t rank) {
    return entries[static_cast<size_t>(order[static_cast<size_t>(M - rank)])];
  };
  // With M = 10 and p = 3, the 11 entries leave 8 kept and 3 to move, hence a vacancy of p - 1 =
  // 2.
  const int32_t kept = M + 1 - p;
  {
    treeNode& n = nodeAt(tree, node);
    const treeNode& first = nodeAt(tree, nearest(0));
    for (int32_t j = 0; j < kDim; ++j) {
      // The rectangle restarts from one entry and grows over the kept ones; extending the old one
      // would retain the extent of those removed.
      n.low[j] = first.low[j];
      n.high[j] = first.high[j];
    }
    for (int32_t rank = 0; rank < kept; ++rank) {
      const int32_t entry = nearest(rank);
      childAt(tree, n, rank) = entry;
      if (rank > 0) combinedMbr(n.low, n.high, n, nodeAt(tree, entry), info);
    }
    for (int32_t s = kept; s < M; ++s) childAt(tree, n, s) = kNoNode;
    n.vacancy = p - 1;
  }
  adjustMbrAfterDelete(tree, node, info);
  // The removed entries go back nearest first, after the node is consistent again, because each
  // descent starts at the root and may come to this node.
  for (int32_t rank = kept; rank <= M; ++rank) {
    reinsertAtLevel(tree, nearest(rank), level, info, scratch);
  }
  scratch.space.entries = std::move(entries);
  scratch.space.order = std::move(order);
  scratch.space.keys = std::move(keys);
}

void reinsertAtLevel(rtree& tree, int32_t entry, int32_t level, const rtreeInfo& info,
                     insertionScratch& scratch) {
  int32_t found = tree.root;
  const treeNode& moved = nodeAt(tree, entry);
  // Data records may go to any leaf, while a directory node must return to its own level, or its
  // leaves would end up at a different depth.
  if (moved.kind == kDataKind) {
    (void)chooseLeaf(tree, found, tree.root, 0, moved, info, scratch.space.columns);
  } else {
    // Every root split of this insertion has made each depth one greater.
    chooseLeafAtLevel(tree, found, tree.root, 0, moved, level + scratch.root_splits, info);
  }
  treeNode& holder = nodeAt(tree, found);
  if (holder.vacancy > 0) {
    nodeAt(tree, entry).parent = found;
    childAt(tree, holder, info.M - holder.vacancy) = entry;
    --holder.vacancy;
    adjustMbr(tree, entry, info);
  } else {
    overflow(tree, found, level, level, entry, info, scratch);
  }
}

}  // namespace maxrnn
