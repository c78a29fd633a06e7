// The circle range search and the depth-first branch-and-bound nearest-neighbour search.
#include "rtree/rtreeSearch.h"

#include <cmath>
#include <vector>

#include "rtree/rtreeBuild.h"

namespace maxrnn {

void findCenterAndRadius(const treeNode& node, float* centre, double& radius,
                         const rtreeInfo& /*info*/) {
  for (int32_t j = 0; j < kDim; ++j) centre[j] = (node.low[j] + node.high[j]) * 0.5f;
  // The stored rectangle is a square, so dimension 0 gives the radius.
  radius = static_cast<double>(node.high[0] - node.low[0]) * 0.5;
}

double euclideanDistance(const float* a, const float* b, const rtreeInfo& /*info*/) {
  double sum = 0.0;
  for (int32_t j = 0; j < kDim; ++j) {
    const double difference = static_cast<double>(a[j] - b[j]);
    sum += difference * difference;
  }
  return std::sqrt(sum);
}

int twoCircle_isOverlap(const float* c1, double r1, const float* c2, double r2,
                        const rtreeInfo& info) {
  const double d =
      info.metric == 2 ? euclideanDistance(c1, c2, info) : manhattanDistance(c1, c2, info);
  return d <= r1 + r2 + 1e-05 ? 1 : 0;
}

namespace {

// The query's bounding square in double precision, formed once per search.
struct queryBox {
  double low[kDim];
  double high[kDim];
};

// Depth first in slot order without recursion: degenerate trees are as deep as they
// are long. Children go on the stack in reverse slot order, so they come off in slot
// order; the square test depends on the query alone, so testing a child when it is
// pushed admits exactly what testing it on its turn would. found receives each data
// node the search reports, in order.
template <typename Found>
void rangeSearchFrom(const rtree& tree, int32_t node, const float* centre, double radius,
                     const queryBox& box, const rtreeInfo& info, std::vector<int32_t>& pending,
                     Found found) {
  // Entries below base belong to an enclosing search on this space, if any.
  const size_t base = pending.size();
  pending.push_back(node);
  while (pending.size() > base) {
    const treeNode& n = nodeAt(tree, pending.back());
    pending.pop_back();
    if (n.kind == kDataKind) {
      float nodeCentre[kDim];
      double nodeRadius = 0.0;
      findCenterAndRadius(n, nodeCentre, nodeRadius, info);
      if (twoCircle_isOverlap(nodeCentre, nodeRadius, centre, radius, info)) found(n);
      continue;
    }
    for (int32_t s = entryCount(n, info) - 1; s >= 0; --s) {
      const int32_t entry = childAt(tree, n, s);
      const treeNode& e = nodeAt(tree, entry);
      // Inclusive: a rectangle that only touches the query's square is searched.
      bool disjoint = false;
      for (int32_t j = 0; j < kDim; ++j) {
        if (static_cast<double>(e.low[j]) > box.high[j] ||
            static_cast<double>(e.high[j]) < box.low[j]) {
          disjoint = true;
          break;
        }
      }
      if (!disjoint) pending.push_back(entry);
    }
  }
}

queryBox boxOf(const float* centre, double radius, const rtreeInfo& /*info*/) {
  queryBox box{};
  for (int32_t j = 0; j < kDim; ++j) {
    box.low[j] = static_cast<double>(centre[j]) - radius;
    box.high[j] = static_cast<double>(centre[j]) + radius;
  }
  return box;
}

}  // namespace

void rangeSearch(mySet& result, const rtree& tree, int32_t node, const float* centre, double radius,
                 const rtreeInfo& info, searchScratch& scratch) {
  if (node == kNoNode) return;
  rangeSearchFrom(tree, node, centre, radius, boxOf(centre, radius, info), info, scratch.pending,
                  [&](const treeNode& n) { result.elts.push_back(n.id); });
}

void rangeSearch(mySet& result, const rtree& tree, int32_t node, const float* centre, double radius,
                 const rtreeInfo& info) {
  searchScratch scratch;
  rangeSearch(result, tree, node, centre, radius, info, scratch);
}

void rangeSearchWithSquares(mySet& result, std::vector<foundSquare>& squares, const rtree& tree,
                            int32_t node, const float* centre, double radius, const rtreeInfo& info,
                            searchScratch& scratch) {
  if (node == kNoNode) return;
  rangeSearchFrom(tree, node, centre, radius, boxOf(centre, radius, info), info, scratch.pending,
                  [&](const treeNode& n) {
                    result.elts.push_back(n.id);
                    squares.push_back({{n.low[0], n.low[1]}, {n.high[0], n.high[1]}});
                  });
}

}  // namespace maxrnn
