// The node pool: the empty tree, node records and child blocks, counting and release.
#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "rtree/rtreeBuild.h"

namespace maxrnn {
namespace {

void adviseHugePages(void* start, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{1} << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHuge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

rtree rtree_new(const rtreeInfo& info, int64_t capacityHint) {
  // What the split and the reinsertion need of the parameters (the run's checks
  // refuse the rest): two entries a node, both halves of a split at least m.
  assert(info.M >= 2 && info.m >= 1 && 2 * int64_t{info.m} <= int64_t{info.M} + 1);
  assert(info.reinsert_p >= 1 && info.reinsert_p <= info.M);
  rtree tree;
  if (capacityHint > 0) {
    // Data nodes, plus directory nodes: leaves hold at least m entries after their
    // first split, so hint / m bounds the directory records well enough.
    const int64_t directories = capacityHint / (info.m > 0 ? info.m : 1) + 2;
    // The directory records get a region of their own at the front, handed out from
    // the free list, so that the data nodes, which outnumber them by m or more, do
    // not lie between them: the choice of subtree reads every entry of a node on each
    // insertion, and over a pool of millions of records those reads otherwise miss
    // the cache and the address translation almost every time. A quarter of the
    // entries is room enough for every m but the smallest; past it, directory
    // records come from the end of the pool as data nodes do.
    const int64_t region = std::min(directories, capacityHint / 4 + 2);
    tree.nodes.reserve(static_cast<size_t>(capacityHint + directories));
    tree.childSlots.reserve(static_cast<size_t>(directories) * static_cast<size_t>(info.M));
    adviseHugePages(tree.nodes.data(), tree.nodes.capacity() * sizeof(treeNode));
    adviseHugePages(tree.childSlots.data(), tree.childSlots.capacity() * sizeof(int32_t));
    tree.nodes.resize(static_cast<size_t>(region));
    tree.freeNodes.reserve(static_cast<size_t>(region));
    // Popped from the back: the lowest index first, the root's 0 before all.
    for (int64_t i = region; i-- > 0;) tree.freeNodes.push_back(static_cast<int32_t>(i));
  }
  tree.root = rtree_allocateNode(tree, true, info);
  treeNode& root = tree.nodes[static_cast<size_t>(tree.root)];
  for (int j = 0; j < kDim; ++j) {
    root.low[j] = 2147483648.0f;
    root.high[j] = -2147483648.0f;
  }
  root.id = -3;
  root.kind = kRootKind;
  root.vacancy = info.M;
  root.parent = kNoNode;
  return tree;
}

int32_t rtree_allocateNode(rtree& tree, bool directory, const rtreeInfo& info) {
  int32_t index;
  // Only directory records are freed while a tree is built (a split replaces one by
  // two), and the free list holds the directories' own region: data nodes always
  // come from the end.
  if (directory && !tree.freeNodes.empty()) {
    index = tree.freeNodes.back();
    tree.freeNodes.pop_back();
  } else {
    index = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
  }
  int32_t block = kNoNode;
  if (directory) {
    if (!tree.freeChildBlocks.empty()) {
      block = tree.freeChildBlocks.back();
      tree.freeChildBlocks.pop_back();
    } else {
      block = static_cast<int32_t>(tree.childSlots.size());
      tree.childSlots.resize(tree.childSlots.size() + static_cast<size_t>(info.M), kNoNode);
    }
    for (int32_t s = 0; s < info.M; ++s) tree.childSlots[static_cast<size_t>(block + s)] = kNoNode;
  }
  tree.nodes[static_cast<size_t>(index)].child = block;
  return index;
}

void rtree_freeNode(rtree& tree, int32_t node) {
  treeNode& record = tree.nodes[static_cast<size_t>(node)];
  if (record.child != kNoNode) tree.freeChildBlocks.push_back(record.child);
  record.child = kNoNode;
  tree.freeNodes.push_back(node);
}

void noOfNodeRtree(const rtree& tree, int32_t node, int64_t& counter, const rtreeInfo& info) {
  if (node == kNoNode) return;
  // An explicit stack: degenerate trees are as deep as they are long.
  std::vector<int32_t> pending{node};
  while (!pending.empty()) {
    const treeNode& current = tree.nodes[static_cast<size_t>(pending.back())];
    pending.pop_back();
    ++counter;
    if (current.kind == kDataKind) continue;
    const int32_t entries = info.M - current.vacancy;
    for (int32_t s = 0; s < entries; ++s) pending.push_back(childAt(tree, current, s));
  }
}

int64_t rtree_nodeSize(const rtreeInfo& info) {
  return 4 * int64_t{info.M} + 8 * int64_t{kDim} + 16;
}

void rtree_free(rtree& tree, const rtreeInfo& /*info*/) {
  // The pool owns every record, so releasing the root's subtree releases the pool.
  std::vector<treeNode>().swap(tree.nodes);
  std::vector<int32_t>().swap(tree.freeNodes);
  std::vector<int32_t>().swap(tree.childSlots);
  std::vector<int32_t>().swap(tree.freeChildBlocks);
  tree.root = kNoNode;
}

}  // namespace maxrnn
