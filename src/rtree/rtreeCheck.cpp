// The tree's structural invariants, checked by walking it: what every operation
// keeps, so that a breach names the first operation that broke it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtree/rtree.h"

namespace maxrnn {

// Walks the tree from the root with a stack of its own and returns text naming the first broken
// rule, or an empty string when all of them hold. Each directory node is tested against its direct
// entries, which are then stacked one level deeper, so depth and bounds are settled node by node.
// The pool's record count is compared after the walk, and shape is written last, so a breach
// leaves the caller's shape untouched. The debug wrapper turns a breach into a message and an
// abort.
std::string rtree_firstBreach(const rtree& tree, const rtreeInfo& info, rtreeShape* shape,
                              bool exactBounds) {
  rtreeShape found;
  const auto breach = [](int32_t node, const std::string& what) {
    return "node " + std::to_string(node) + ": " + what;
  };
  if (tree.root < 0 || static_cast<size_t>(tree.root) >= tree.nodes.size()) return "no root";
  const treeNode& root = nodeAt(tree, tree.root);
  if (root.kind != kRootKind || root.id != -3 || root.parent != kNoNode) {
    return breach(tree.root, "the root is not marked as the root (kind 0, id -3, no parent)");
  }
  // Stays -1 until the first node holding data nodes is met; that node's depth then binds all the
  // others.
  int32_t leafDepth = -1;
  struct visit {
    int32_t node;
    int32_t depth;
  };
  std::vector<visit> pending{{tree.root, 0}};
  while (!pending.empty()) {
    const visit v = pending.back();
    pending.pop_back();
    const treeNode& n = nodeAt(tree, v.node);
    if (n.kind == kDataKind) {
      if (n.vacancy != info.M || n.child != kNoNode) {
        return breach(v.node, "a data node holds entries or a child block");
      }
      found.ids.push_back(n.id);
      continue;
    }
    ++found.directories;
    if (v.node != tree.root && (n.kind != kInnerKind || n.id != -1)) {
      return breach(v.node, "an inner node is not marked as one (kind 2, id -1)");
    }
    const int32_t entries = entryCount(n, info);
    if (n.vacancy < 0 || entries < 0) return breach(v.node, "more entries than M");
    if (entries == 0 && v.node != tree.root) return breach(v.node, "an empty inner node");
    for (int32_t s = entries; s < info.M; ++s) {
      if (childAt(tree, n, s) != kNoNode) return breach(v.node, "a slot past the entries is used");
    }
    // Only an empty root gets here: it has no first entry to read and no bounds to compare.
    if (entries == 0) continue;
    // The first entry settles the kind, and the loop below holds the other entries to it.
    const bool leaf = nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind;
    if (leaf) {
      if (leafDepth < 0) leafDepth = v.depth;
      if (v.depth != leafDepth) return breach(v.node, "leaves at two depths");
    }
    float low[kDim] = {};
    float high[kDim] = {};
    for (int32_t s = 0; s < entries; ++s) {
      const int32_t entry = childAt(tree, n, s);
      if (entry == kNoNode) return breach(v.node, "an empty slot among the entries");
      const treeNode& e = nodeAt(tree, entry);
      // A record listed by two different holders fails at one of them, and the root, having no
      // parent, fails as an entry, so the walk cannot run in circles.
      if (e.parent != v.node) {
        return breach(v.node, "entry " + std::to_string(entry) + " names another holder");
      }
      if ((e.kind == kDataKind) != leaf) return breach(v.node, "entries of both kinds");
      for (int j = 0; j < kDim; ++j) {
        low[j] = s == 0 ? e.low[j] : std::min(low[j], e.low[j]);
        high[j] = s == 0 ? e.high[j] : std::max(high[j], e.high[j]);
      }
      pending.push_back({entry, v.depth + 1});
    }
    for (int j = 0; j < kDim; ++j) {
      // Written as negated comparisons so that a NaN in the node's own rectangle counts as a
      // breach.
      if (!(n.low[j] <= low[j]) || !(n.high[j] >= high[j])) {
        return breach(v.node, "the rectangle does not hold its entries");
      }
      // With entry lows 1 and 3, a node low of 0 passes the test above but fails here, where only
      // 1 will do.
      if (exactBounds && (!(n.low[j] == low[j]) || !(n.high[j] == high[j]))) {
        return breach(v.node, "the rectangle is not the bound of its entries");
      }
    }
  }
  int64_t counted = 0;
  noOfNodeRtree(tree, tree.root, counted, info);
  if (counted != static_cast<int64_t>(tree.nodes.size() - tree.freeNodes.size())) {
    return "the pool holds records that no node reaches";
  }
  // Height counts the levels below the root: 0 both for an empty root and for one that holds data
  // nodes directly.
  found.height = leafDepth < 0 ? 0 : leafDepth;
  if (shape != nullptr) *shape = std::move(found);
  return {};
}

// Does nothing when NDEBUG is defined.
void rtree_checkInDebug(const rtree& tree, const rtreeInfo& info) {
#ifndef NDEBUG
  const std::string breach = rtree_firstBreach(tree, info);
  if (!breach.empty()) {
    std::fprintf(stderr, "maxrnn: the R*-tree breaks an invariant: %s\n", breach.c_str());
    std::abort();
  }
#else
  (void)tree;
  (void)info;
#endif
}

}  // namespace maxrnn
