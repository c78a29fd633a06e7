// The read-only search layout: each directory node's entries side by side, so that a
// search reads a node's rectangles from one run of memory instead of one record of
// the pool per entry. The searches test the same values with the same arithmetic in
// the same order as the searches over the tree.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"

namespace maxrnn {

namespace {

// The query's bounding square, formed in double precision, as single-precision
// bounds that compare alike with any float: x > B exactly when x > B rounded down
// to a float, and x < B exactly when x < B rounded up.
struct packedBox {
  float low[kDim];   // rounded up
  float high[kDim];  // rounded down
};

float roundedDown(double b) {
  float f = static_cast<float>(b);
  if (static_cast<double>(f) > b) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float roundedUp(double b) {
  float f = static_cast<float>(b);
  if (static_cast<double>(f) < b) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

inline bool meetsBox(const foundSquare& e, const packedBox& box) {
  static_assert(kDim == 2);
  // Inclusive: a rectangle that only touches the query's square is searched.
  return !((e.low[0] > box.high[0]) | (e.high[0] < box.low[0]) | (e.low[1] > box.high[1]) |
           (e.high[1] < box.low[1]));
}

// findCenterAndRadius and twoCircle_isOverlap on a stored square, written out: the
// same differences, sums and comparison. The Euclidean distance is compared through
// its square where that is far from the limit's square: the root is correctly
// rounded, so a square below limit^2 (1 - 1e-15) has its root below the limit, and
// one above limit^2 (1 + 1e-15) above it, whatever the roundings of the squares.
inline bool meetsCircle(const foundSquare& e, const float* centre, double radius,
                        const rtreeInfo& info) {
  static_assert(kDim == 2);
  const float nodeX = (e.low[0] + e.high[0]) * 0.5f;
  const float nodeY = (e.low[1] + e.high[1]) * 0.5f;
  const double nodeRadius = static_cast<double>(e.high[0] - e.low[0]) * 0.5;
  const double limit = nodeRadius + radius + 1e-05;
  if (info.metric != 2) {
    const auto dx = static_cast<double>(std::fabs(nodeX - centre[0]));
    const auto dy = static_cast<double>(std::fabs(nodeY - centre[1]));
    return 0.0 + dx + dy <= limit;
  }
  const auto dx = static_cast<double>(nodeX - centre[0]);
  const auto dy = static_cast<double>(nodeY - centre[1]);
  const double squared = 0.0 + dx * dx + dy * dy;
  if (!(limit > 0)) return std::sqrt(squared) <= limit;
  const double limit2 = limit * limit;
  if (squared < limit2 * (1 - 1e-15)) return true;
  if (squared > limit2 * (1 + 1e-15)) return false;
  return std::sqrt(squared) <= limit;
}

}  // namespace

packedTree packedTree_new(const rtree& tree, const rtreeInfo& info) {
  packedTree packed;
  packed.usable = tree.root != kNoNode;
  if (!packed.usable) return packed;
  // Directory nodes in depth-first order, each with its entries in slot order.
  std::vector<int32_t> pending{tree.root};
  std::vector<std::pair<size_t, int32_t>> links;  // (entry, directory node it names)
  // Every live record but the root is one entry of the layout: the entries' arrays
  // are made at their size at once, which a large tree would otherwise outgrow
  // several times over, holding the old and the new array as each grows.
  const size_t records = tree.nodes.size() - tree.freeNodes.size();
  packed.squares.reserve(records - 1);
  packed.ref.reserve(records - 1);
  std::vector<int32_t> indexOf(tree.nodes.size(), -1);
  while (!pending.empty()) {
    const int32_t node = pending.back();
    pending.pop_back();
    const treeNode& n = nodeAt(tree, node);
    const auto index = static_cast<int32_t>(packed.first.size());
    const int32_t entries = entryCount(n, info);
    packed.first.push_back(static_cast<uint32_t>(packed.squares.size()));
    packed.count.push_back(static_cast<uint32_t>(entries));
    bool anyData = false;
    bool anyInner = false;
    for (int32_t s = 0; s < entries; ++s) {
      const treeNode& e = nodeAt(tree, childAt(tree, n, s));
      const bool data = e.kind == kDataKind;
      anyData = anyData || data;
      anyInner = anyInner || !data;
      packed.squares.push_back({{e.low[0], e.low[1]}, {e.high[0], e.high[1]}});
      packed.ref.push_back(data ? e.id : -1);
      if (!data) links.emplace_back(packed.squares.size() - 1, childAt(tree, n, s));
    }
    // Every node built by insertion holds entries of one kind; the searches over the
    // tree treat a node of both kinds in ways this layout does not follow.
    if (anyData && anyInner) packed.usable = false;
    packed.leafLevel.push_back(anyData ? 1 : 0);
    // The children in reverse, so that they are laid out in slot order.
    for (int32_t s = entries - 1; s >= 0; --s) {
      const int32_t child = childAt(tree, n, s);
      if (nodeAt(tree, child).kind != kDataKind) pending.push_back(child);
    }
    indexOf[static_cast<size_t>(node)] = index;
  }
  for (const auto& [entry, node] : links) packed.ref[entry] = indexOf[static_cast<size_t>(node)];
  return packed;
}

void packed_rangeSearch(mySet& result, std::vector<foundSquare>* squares, const packedTree& packed,
                        const float* centre, double radius, const rtreeInfo& info) {
  searchScratch scratch;
  packed_rangeSearch(result, squares, packed, centre, radius, info, scratch);
}

void packed_rangeSearch(mySet& result, std::vector<foundSquare>* squares, const packedTree& packed,
                        const float* centre, double radius, const rtreeInfo& info,
                        searchScratch& scratch) {
  if (!packed.usable) return;
  packedBox box{};
  for (int32_t j = 0; j < kDim; ++j) {
    box.low[j] = roundedUp(static_cast<double>(centre[j]) - radius);
    box.high[j] = roundedDown(static_cast<double>(centre[j]) + radius);
  }
  // Depth first in slot order, as the search over the tree: the entries of a
  // directory node that meet the box go on the stack in reverse slot order. The
  // entries of a leaf are data nodes, which push nothing, so they come off the stack
  // one after another in slot order: they are tested at once, in that order.
  // Nothing runs inside this search, so it takes the whole space.
  std::vector<uint32_t>& pending = scratch.packedPending;
  pending.clear();
  const auto report = [&](size_t e) {
    result.elts.push_back(packed.ref[e]);
    if (squares != nullptr) squares->push_back(packed.squares[e]);
  };
  const auto expand = [&](size_t node) {
    const size_t first = packed.first[node];
    const size_t end = first + packed.count[node];
    if (packed.leafLevel[node] != 0) {
      for (size_t e = first; e < end; ++e) {
        const foundSquare& s = packed.squares[e];
        if (meetsBox(s, box) && meetsCircle(s, centre, radius, info)) report(e);
      }
      return;
    }
    for (size_t e = end; e-- > first;) {
      if (meetsBox(packed.squares[e], box)) pending.push_back(static_cast<uint32_t>(packed.ref[e]));
    }
  };
  expand(0);
  while (!pending.empty()) {
    const size_t node = pending.back();
    pending.pop_back();
    expand(node);
  }
}

namespace {

using packedByMindist = knnScratch::byMindist;

}  // namespace

double packed_kthDistance(const packedTree& packed, const float* query, int32_t k,
                          const rtreeInfo& info) {
  knnScratch scratch;
  return packed_kthDistance(packed, query, k, info, scratch);
}

double packed_kthDistance(const packedTree& packed, const float* query, int32_t k,
                          const rtreeInfo& info, knnScratch& scratch) {
  if (!packed.usable) return kNoNeighbour;
  // Best first, as knnDistance: nodes by minDist, the k smallest distances in a
  // max-heap.
  std::vector<packedByMindist>& frontier = scratch.frontier;
  std::vector<double>& nearest = scratch.nearest;
  frontier.clear();
  nearest.clear();
  kSmallest smallest{nearest, static_cast<size_t>(k)};
  frontier.push_back({0.0, 0});
  while (!frontier.empty()) {
    std::pop_heap(frontier.begin(), frontier.end());
    const packedByMindist next = frontier.back();
    frontier.pop_back();
    if (smallest.full() && next.mindist >= smallest.bound()) break;
    const size_t first = packed.first[next.node];
    const size_t end = first + packed.count[next.node];
    if (packed.leafLevel[next.node] != 0) {
      for (size_t e = first; e < end; ++e) {
        if (packed.ref[e] != -1)
          smallest.offer(entryDistanceAt(packed.squares[e].low, query, info));
      }
      continue;
    }
    for (size_t e = first; e < end; ++e) {
      const foundSquare& s = packed.squares[e];
      const double mindist = minDist(query, s.low, s.high, info);
      if (!(mindist <= smallest.bound())) continue;
      frontier.push_back({mindist, static_cast<uint32_t>(packed.ref[e])});
      std::push_heap(frontier.begin(), frontier.end());
    }
  }
  return smallest.bound();
}

}  // namespace maxrnn
