// The k-nearest-neighbour search: a depth-first descent in slot order that prunes
// every subtree farther than the chain's head, the k-th best distance so far.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rtree/rtreeBuild.h"
#include "rtree/rtreeSearch.h"

namespace maxrnn {

double manhattanDistance(const float* a, const float* b, const rtreeInfo& /*info*/) {
  double sum = 0.0;
  for (int32_t j = 0; j < kDim; ++j) sum += static_cast<double>(std::fabs(a[j] - b[j]));
  return sum;
}

namespace {

double euclideanAt(const float* low, const float* query, const rtreeInfo& /*info*/) {
  double sum = 0.0;
  for (int32_t j = 0; j < kDim; ++j) {
    const double difference = static_cast<double>(low[j] - query[j]);
    sum += difference * difference;
  }
  return sum;
}

}  // namespace

double nodeEuclidean(const treeNode& node, const float* query, const rtreeInfo& info) {
  return euclideanAt(node.low, query, info);
}

double nodeManhattan(const treeNode& node, const float* query, const rtreeInfo& info) {
  return manhattanDistance(node.low, query, info);
}

double entryDistanceAt(const float* low, const float* query, const rtreeInfo& info) {
  return info.metric == 2 ? euclideanAt(low, query, info) : manhattanDistance(low, query, info);
}

double minDist(const float* query, const float* low, const float* high, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t j = 0; j < kDim; ++j) {
    float gap;
    if (query[j] < low[j]) {
      gap = low[j] - query[j];
    } else if (query[j] > high[j]) {
      gap = query[j] - high[j];
    } else {
      continue;
    }
    const double widened = static_cast<double>(gap);
    sum += info.metric == 2 ? widened * widened : widened;
  }
  return sum;
}

void activeBranchList(const rtree& tree, int32_t node, branch* out, const float* query,
                      int32_t entries, const rtreeInfo& info) {
  const treeNode& n = nodeAt(tree, node);
  for (int32_t s = 0; s < entries; ++s) {
    const int32_t entry = childAt(tree, n, s);
    const treeNode& e = nodeAt(tree, entry);
    out[s] = branch{minDist(query, e.low, e.high, info), entry};
  }
}

void nnUpdate(nnChain& chain, double dist, const rtree& tree, int32_t node, int32_t depth,
              int32_t k) {
  std::vector<nnEntry>& links = chain.entries;
  const nnEntry candidate{dist, nodeAt(tree, node).id, node, depth};
  if (dist == links.front().dist) {
    // A tie with the head grows the chain; nothing is dropped.
    links.insert(links.begin() + 1, candidate);
    return;
  }
  size_t current = 0;
  while (current + 1 < links.size() && links[current + 1].dist > dist) {
    links[current] = links[current + 1];
    ++current;
  }
  links[current] = candidate;
  const auto count = static_cast<int64_t>(links.size());
  if (count == k) return;
  // Records 1..count-k (counted from the head at 1) go, unless the one after them
  // ties with the last of them: ties at the k-th place stay.
  const auto drop = static_cast<size_t>(count - k);
  if (drop >= 1 && drop < links.size() && links[drop - 1].dist != links[drop].dist) {
    links.erase(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

namespace {

constexpr double kFillerDist = kNoNeighbour;

double entryDistance(const treeNode& e, const float* query, const rtreeInfo& info) {
  return entryDistanceAt(e.low, query, info);
}

using pendingEntry = knnScratch::pendingEntry;

// The candidates of a leaf, in slot order, each tested against the head as it stands.
void searchLeaf(const rtree& tree, const treeNode& n, int32_t entries, const float* query,
                nnChain& chain, int32_t k, int32_t depth, double bound, const rtreeInfo& info) {
  for (int32_t s = 0; s < entries; ++s) {
    const int32_t entry = childAt(tree, n, s);
    const treeNode& e = nodeAt(tree, entry);
    if (e.id == -1) continue;
    const double dist = entryDistance(e, query, info);
    if (dist <= bound && dist <= chain.entries.front().dist) {
      nnUpdate(chain, dist, tree, entry, depth + 1, k);
    }
  }
}

// The descent of knnNodeSearch, entering a subtree or a candidate only when it is
// also within bound, the distance the head will have when the search ends.
//
// Depth first in slot order without recursion: degenerate trees are as deep as they
// are long. The branch list is walked in slot order unsorted, and an entry is tested
// against the head as it stands on its turn, once every earlier sibling's subtree is
// done: so entries go on the stack in reverse slot order and meet the head test as
// they come off. minDist depends on nothing the descent changes and bound is fixed,
// so both are settled at push time; and as nnUpdate never raises the head, an entry
// already beyond it then would fail on its turn too, and is not pushed.
void searchWithin(const rtree& tree, int32_t node, const float* query, nnChain& chain, int32_t k,
                  int32_t depth, double bound, const rtreeInfo& info, knnScratch& scratch) {
  std::vector<pendingEntry>& pending = scratch.pending;
  // Entries below base belong to an enclosing search on this space, if any.
  const size_t base = pending.size();
  int32_t current = node;
  int32_t currentDepth = depth;
  for (;;) {
    const treeNode& n = nodeAt(tree, current);
    const int32_t entries = entryCount(n, info);
    if (entries > 0) {
      if (nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
        searchLeaf(tree, n, entries, query, chain, k, currentDepth, bound, info);
      } else {
        const double head = chain.entries.front().dist;
        for (int32_t s = entries - 1; s >= 0; --s) {
          const int32_t entry = childAt(tree, n, s);
          const treeNode& e = nodeAt(tree, entry);
          const double mindist = minDist(query, e.low, e.high, info);
          if (mindist <= bound && mindist <= head) {
            pending.push_back({mindist, entry, currentDepth + 1});
          }
        }
      }
    }
    // The next entry still within the head on its turn.
    for (;;) {
      if (pending.size() == base) return;
      const pendingEntry next = pending.back();
      pending.pop_back();
      if (next.mindist <= chain.entries.front().dist) {
        current = next.node;
        currentDepth = next.depth;
        break;
      }
    }
  }
}

using nodeByMindist = knnScratch::byMindist;

// The distance the chain's head ends with: the k-th smallest distance among the
// data nodes that can enter the chain (those within the fillers' 1e+37), or 1e+37
// when there are fewer than k. Best first: nodes by minDist, which no data node below
// undercuts, and the k smallest distances so far in a max-heap.
double finalHeadDistance(const rtree& tree, const float* query, int32_t k, const rtreeInfo& info,
                         knnScratch& scratch) {
  std::vector<nodeByMindist>& frontier = scratch.frontier;
  std::vector<double>& nearest = scratch.nearest;
  frontier.clear();
  nearest.clear();
  kSmallest smallest{nearest, static_cast<size_t>(k)};
  frontier.push_back({0.0, static_cast<uint32_t>(tree.root)});
  while (!frontier.empty()) {
    std::pop_heap(frontier.begin(), frontier.end());
    const nodeByMindist next = frontier.back();
    frontier.pop_back();
    // Nothing below reaches under the k-th distance found; equal values change nothing.
    if (smallest.full() && next.mindist >= smallest.bound()) break;
    const treeNode& n = nodeAt(tree, static_cast<int32_t>(next.node));
    const int32_t entries = entryCount(n, info);
    if (entries == 0) continue;
    const bool leaf = nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind;
    for (int32_t s = 0; s < entries; ++s) {
      const int32_t entry = childAt(tree, n, s);
      const treeNode& e = nodeAt(tree, entry);
      if (leaf) {
        if (e.id != -1) smallest.offer(entryDistance(e, query, info));
      } else {
        const double mindist = minDist(query, e.low, e.high, info);
        if (!(mindist <= smallest.bound())) continue;
        frontier.push_back({mindist, static_cast<uint32_t>(entry)});
        std::push_heap(frontier.begin(), frontier.end());
      }
    }
  }
  return smallest.bound();
}

}  // namespace

double knnDistance(const rtree& tree, const float* query, int32_t k, const rtreeInfo& info) {
  if (tree.root == kNoNode) return kFillerDist;
  knnScratch scratch;
  return finalHeadDistance(tree, query, k, info, scratch);
}

void knnNodeSearch(const rtree& tree, int32_t node, const float* query, nnChain& chain, int32_t k,
                   int32_t depth, const rtreeInfo& info) {
  knnScratch scratch;
  searchWithin(tree, node, query, chain, k, depth, std::numeric_limits<double>::infinity(), info,
               scratch);
}

// The chain that knnNodeSearch leaves, found with less work: its head ends at a
// distance D that a best-first pass finds first. The head never falls below D, so the
// descent enters every subtree and candidate within D exactly as the plain one does,
// in the same order; what lies beyond D enters the plain chain only to be pushed out
// again, and leaves the chain's final records, their order and the trimming of ties
// unchanged. The descent is then pruned at D.
void knnSearch(const rtree& tree, const float* query, int32_t k, nnChain& chain,
               const rtreeInfo& info, knnScratch& scratch) {
  chain.entries.assign(static_cast<size_t>(k), nnEntry{kFillerDist, -3, kNoNode, -1});
  if (tree.root == kNoNode) return;
  const double finalHead = finalHeadDistance(tree, query, k, info, scratch);
  searchWithin(tree, tree.root, query, chain, k, 0, finalHead, info, scratch);
}

void knnSearch(const rtree& tree, const float* query, int32_t k, nnChain& chain,
               const rtreeInfo& info) {
  knnScratch scratch;
  knnSearch(tree, query, k, chain, info, scratch);
}

}  // namespace maxrnn
