#pragma once
// Internal operations of the circle range search and the nearest-neighbour search.
// Coordinate differences are formed in single precision and widened; sums in double.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "rtree/rtree.h"

namespace maxrnn {

// --- circle range search (findCenterAndRadius, twoCircle_isOverlap: rtree.h) ---
[[nodiscard]] double euclideanDistance(const float* a, const float* b, const rtreeInfo& info);

// --- nearest-neighbour search ---
struct branch {
  double mindist;
  int32_t node;
};

void knnNodeSearch(const rtree& tree, int32_t node, const float* query, nnChain& chain, int32_t k,
                   int32_t depth, const rtreeInfo& info);
// One branch per entry of the directory node, in slot order, into out[0..entries).
void activeBranchList(const rtree& tree, int32_t node, branch* out, const float* query,
                      int32_t entries, const rtreeInfo& info);
[[nodiscard]] double minDist(const float* query, const float* low, const float* high,
                             const rtreeInfo& info);
[[nodiscard]] double nodeEuclidean(const treeNode& node, const float* query, const rtreeInfo& info);
[[nodiscard]] double nodeManhattan(const treeNode& node, const float* query, const rtreeInfo& info);
[[nodiscard]] double manhattanDistance(const float* a, const float* b, const rtreeInfo& info);
// The distance of a data node at low from the query, as nodeEuclidean (metric 2) or
// nodeManhattan give it.
[[nodiscard]] double entryDistanceAt(const float* low, const float* query, const rtreeInfo& info);
// The k smallest distances offered, in a max-heap over storage that the caller
// clears: bound() is the k-th of them, or kNoNeighbour while there are fewer; a
// distance above it changes nothing, nor does one equal to it once there are k.
struct kSmallest {
  std::vector<double>& heap;
  size_t wanted;
  [[nodiscard]] bool full() const { return heap.size() == wanted; }
  [[nodiscard]] double bound() const { return full() ? heap.front() : kNoNeighbour; }
  void offer(double dist) {
    if (!(dist <= bound())) return;
    if (full()) {
      if (!(dist < heap.front())) return;
      std::pop_heap(heap.begin(), heap.end());
      heap.pop_back();
    }
    heap.push_back(dist);
    std::push_heap(heap.begin(), heap.end());
  }
};

// Enters a candidate no farther than the head: an equal distance is linked after the
// head; a smaller one shifts the larger values towards the head, then the chain is
// trimmed to k records unless the k-th place is tied.
void nnUpdate(nnChain& chain, double dist, const rtree& tree, int32_t node, int32_t depth,
              int32_t k);

}  // namespace maxrnn
