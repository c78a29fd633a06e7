// The k-nearest-neighbour search: a depth-first descent in slot order that prunes
// every subtree farther than the chain's head, the k-th best distance so far.
#include <cmath>

#include "rtree/rstree_build.h"
#include "rtree/rstree_search.h"

namespace maxrnn {

double cal_ManhattanDistance(const float* a, const float* b, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t j = 0; j < info.dim; ++j) sum += static_cast<double>(std::fabs(a[j] - b[j]));
  return sum;
}

double cal_Euclidean(const tree_node& node, const float* query, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t j = 0; j < info.dim; ++j) {
    const double difference = static_cast<double>(node.low[j] - query[j]);
    sum += difference * difference;
  }
  return sum;
}

double cal_Manhattan(const tree_node& node, const float* query, const rtreeInfo& info) {
  return cal_ManhattanDistance(node.low, query, info);
}

double MINDIST(const float* query, const float* low, const float* high, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t j = 0; j < info.dim; ++j) {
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

void gen_ABL(const rtree& tree, int32_t node, branch* out, const float* query, int32_t entries,
             const rtreeInfo& info) {
  const tree_node& n = nodeAt(tree, node);
  for (int32_t s = 0; s < entries; ++s) {
    const int32_t entry = childAt(tree, n, s);
    const tree_node& e = nodeAt(tree, entry);
    out[s] = branch{MINDIST(query, e.low, e.high, info), entry};
  }
}

void NN_update(nnChain& chain, double dist, const rtree& tree, int32_t node, int32_t depth,
               int32_t k) {
  std::vector<nn_entry>& links = chain.entries;
  const nn_entry candidate{dist, nodeAt(tree, node).id, node, depth};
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

void NN_freeChain(nnChain& chain) {
  chain.entries.clear();
}

void k_NN_NodeSearch(const rtree& tree, int32_t node, const float* query, nnChain& chain, int32_t k,
                     int32_t depth, const rtreeInfo& info) {
  const tree_node& n = nodeAt(tree, node);
  const int32_t entries = entryCount(n, info);
  if (entries == 0) return;
  if (nodeAt(tree, childAt(tree, n, 0)).kind == kDataKind) {
    for (int32_t s = 0; s < entries; ++s) {
      const int32_t entry = childAt(tree, n, s);
      const tree_node& e = nodeAt(tree, entry);
      if (e.id == -1) continue;
      const double dist =
          info.metric == 2 ? cal_Euclidean(e, query, info) : cal_Manhattan(e, query, info);
      if (dist <= chain.entries.front().dist) NN_update(chain, dist, tree, entry, depth + 1, k);
    }
    return;
  }
  // The branch list is walked in slot order unsorted; an entry's MINDIST depends on
  // nothing the descent changes, so it is formed when its turn comes rather than kept
  // in a list, and is tested against the head as it stands at that moment.
  for (int32_t s = 0; s < entries; ++s) {
    const int32_t entry = childAt(tree, n, s);
    const tree_node& e = nodeAt(tree, entry);
    if (MINDIST(query, e.low, e.high, info) <= chain.entries.front().dist) {
      k_NN_NodeSearch(tree, entry, query, chain, k, depth + 1, info);
    }
  }
}

void k_NN_search(const rtree& tree, const float* query, int32_t k, nnChain& chain,
                 const rtreeInfo& info) {
  chain.entries.assign(static_cast<size_t>(k), nn_entry{1e+37, -3, kNoNode, -1});
  if (tree.root == kNoNode) return;
  k_NN_NodeSearch(tree, tree.root, query, chain, k, 0, info);
}

}  // namespace maxrnn
