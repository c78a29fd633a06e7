// The node split: axis by the least margin sum, position by the least overlap, and
// the placing of the two halves where the old node was.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <utility>
#include <vector>

#include "containers/qsort.h"
#include "rtree/rtreeBuild.h"

namespace maxrnn {
namespace {

// Bounding rectangle of entries[order[from..to)]: starts from the first, widened by the rest.
void groupRect(treeNode& rect, const rtree& tree, const int32_t* entries, const int32_t* order,
               int32_t from, int32_t to, const rtreeInfo& info) {
  const treeNode& first = nodeAt(tree, entries[order[from]]);
  for (int32_t j = 0; j < kDim; ++j) {
    rect.low[j] = first.low[j];
    rect.high[j] = first.high[j];
  }
  for (int32_t i = from + 1; i < to; ++i) {
    combinedMbr(rect.low, rect.high, rect, nodeAt(tree, entries[order[i]]), info);
  }
}

}  // namespace

void swap(int32_t* order, double* keys, int32_t a, int32_t b) {
  std::swap(order[a], order[b]);
  std::swap(keys[a], keys[b]);
}

bool ascendingIfDistinct(const double* keys, int32_t count, int32_t* ascending) {
  // Each key's rank is the number of keys below it; only distinct keys have one
  // equal key each (itself), and a key that is not a number has none. Every pair is
  // compared, without a branch: for the M + 1 entries of a node that costs less than
  // the partition sort's mispredicted branches.
  for (int32_t i = 0; i < count; ++i) {
    const double key = keys[i];
    int64_t below = 0;
    int64_t equal = 0;
    int32_t j = 0;
#if defined(__SSE2__)
    // Two keys a comparison; the ordered comparisons, like the operators, are false
    // where a key is not a number. A true lane is all ones, -1 as an integer.
    const __m128d against = _mm_set1_pd(key);
    __m128i belowLanes = _mm_setzero_si128();
    __m128i equalLanes = _mm_setzero_si128();
    for (; j + 2 <= count; j += 2) {
      const __m128d pair = _mm_loadu_pd(keys + j);
      belowLanes = _mm_sub_epi64(belowLanes, _mm_castpd_si128(_mm_cmplt_pd(pair, against)));
      equalLanes = _mm_sub_epi64(equalLanes, _mm_castpd_si128(_mm_cmpeq_pd(pair, against)));
    }
    int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), belowLanes);
    below = lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), equalLanes);
    equal = lanes[0] + lanes[1];
#endif
    for (; j < count; ++j) {
      below += keys[j] < key ? 1 : 0;
      equal += keys[j] == key ? 1 : 0;
    }
    if (equal != 1) return false;
    ascending[below] = i;
  }
  return true;
}

void sortEntries(int32_t* order, const rtree& tree, const int32_t* entries, int32_t axis,
                 const rtreeInfo& info) {
  const int32_t last = info.M;
  std::vector<int32_t> byLow(static_cast<size_t>(last) + 1);
  std::vector<double> keys(static_cast<size_t>(last) + 1);
  for (int32_t i = 0; i <= last; ++i) {
    byLow[static_cast<size_t>(i)] = i;
    keys[static_cast<size_t>(i)] = static_cast<double>(nodeAt(tree, entries[i]).low[axis]);
  }
  // Distinct lows leave no ties for the sort to order or for the highs to settle.
  if (ascendingIfDistinct(keys.data(), last + 1, order)) return;
  quicksort(byLow.data(), keys.data(), 0, last);
  // Ascending low: the sort's non-increasing result read from the back.
  for (int32_t i = 0; i <= last; ++i) {
    order[i] = byLow[static_cast<size_t>(last - i)];
    keys[static_cast<size_t>(i)] = static_cast<double>(nodeAt(tree, entries[order[i]]).low[axis]);
  }
  // Each run of equal low, as it stands, is ordered by ascending high the same way:
  // sorted non-increasing, then reversed in place.
  for (int32_t start = 0; start <= last;) {
    int32_t end = start;
    while (end < last && keys[static_cast<size_t>(end) + 1] == keys[static_cast<size_t>(start)]) {
      ++end;
    }
    if (end > start) {
      for (int32_t i = start; i <= end; ++i) {
        keys[static_cast<size_t>(i)] =
            static_cast<double>(nodeAt(tree, entries[order[i]]).high[axis]);
      }
      quicksort(order, keys.data(), start, end);
      for (int32_t a = start, b = end; a < b; ++a, --b) swap(order, keys.data(), a, b);
    }
    start = end + 1;
  }
}

int32_t chooseSplitAxis(const rtree& tree, const int32_t* entries, const rtreeInfo& info) {
  const int32_t M = info.M;
  std::vector<int32_t> order(static_cast<size_t>(M) + 1);
  treeNode group1{};
  treeNode group2{};
  int32_t axis = 0;
  double bestMargin = 0.0;
  for (int32_t a = 0; a < kDim; ++a) {
    sortEntries(order.data(), tree, entries, a, info);
    double margin = 0.0;
    for (int32_t k = info.m; k <= M + 1 - info.m; ++k) {
      groupRect(group1, tree, entries, order.data(), 0, k, info);
      groupRect(group2, tree, entries, order.data(), k, M + 1, info);
      for (const treeNode* rect : {&group1, &group2}) {
        for (int32_t j = 0; j < kDim; ++j) {
          margin += static_cast<double>(rect->high[j] - rect->low[j]);
        }
      }
    }
    // A later axis replaces the choice only with a strictly smaller margin sum.
    if (a == 0 || margin < bestMargin) {
      axis = a;
      bestMargin = margin;
    }
  }
  return axis;
}

void chooseSplitIndex(rtree& tree, const int32_t* entries, int32_t axis, int32_t A, int32_t B,
                      const rtreeInfo& info) {
  const int32_t M = info.M;
  std::vector<int32_t> order(static_cast<size_t>(M) + 1);
  sortEntries(order.data(), tree, entries, axis, info);
  treeNode group1{};
  treeNode group2{};
  int32_t cut = info.m;
  double bestOverlap = 0.0;
  double bestArea = 0.0;
  for (int32_t k = info.m; k <= M + 1 - info.m; ++k) {
    groupRect(group1, tree, entries, order.data(), 0, k, info);
    groupRect(group2, tree, entries, order.data(), k, M + 1, info);
    const double overlap = rectOverlap(group1, group2, info);
    const double area =
        rectVolume(group1.low, group1.high, info) + rectVolume(group2.low, group2.high, info);
    // Least overlap, then least area; among equals the smallest k stays.
    if (k == info.m || overlap < bestOverlap || (overlap == bestOverlap && area < bestArea)) {
      cut = k;
      bestOverlap = overlap;
      bestArea = area;
    }
  }

  treeNode& a = nodeAt(tree, A);
  treeNode& b = nodeAt(tree, B);
  const treeNode& firstEntry = nodeAt(tree, entries[order[0]]);
  const treeNode& lastEntry = nodeAt(tree, entries[order[M]]);
  for (int32_t j = 0; j < kDim; ++j) {
    a.low[j] = firstEntry.low[j];
    a.high[j] = firstEntry.high[j];
    b.low[j] = lastEntry.low[j];
    b.high[j] = lastEntry.high[j];
  }
  for (int32_t i = 0; i <= M; ++i) {
    const int32_t entry = entries[order[i]];
    const int32_t target = i < cut ? A : B;
    treeNode& holder = i < cut ? a : b;
    childAt(tree, holder, i < cut ? i : i - cut) = entry;
    nodeAt(tree, entry).parent = target;
    combinedMbr(holder.low, holder.high, holder, nodeAt(tree, entry), info);
  }
  a.vacancy = M - cut;
  b.vacancy = cut - 1;
}

void split(rtree& tree, int32_t node, int32_t extra, int32_t A, int32_t B, const rtreeInfo& info) {
  std::vector<int32_t> entries(static_cast<size_t>(info.M) + 1);
  const treeNode& n = nodeAt(tree, node);
  for (int32_t s = 0; s < info.M; ++s) entries[static_cast<size_t>(s)] = childAt(tree, n, s);
  entries[static_cast<size_t>(info.M)] = extra;
  // A and B come from rtree_allocateNode with every slot empty.
  const int32_t axis = chooseSplitAxis(tree, entries.data(), info);
  chooseSplitIndex(tree, entries.data(), axis, A, B, info);
  const int32_t parent = nodeAt(tree, node).parent;
  for (const int32_t half : {A, B}) {
    treeNode& h = nodeAt(tree, half);
    h.kind = kInnerKind;
    h.id = -1;
    h.parent = parent;
  }
}

void adjustTree(rtree& tree, int32_t node, int32_t level, int32_t bound, int32_t A, int32_t B,
                const rtreeInfo& info, insertionScratch& scratch) {
  const int32_t M = info.M;
  if (node == tree.root) {
    // The root record stays the tree's handle and takes the two halves.
    treeNode& root = nodeAt(tree, node);
    childAt(tree, root, 0) = A;
    childAt(tree, root, 1) = B;
    for (int32_t s = 2; s < M; ++s) childAt(tree, root, s) = kNoNode;
    nodeAt(tree, A).parent = node;
    nodeAt(tree, B).parent = node;
    root.vacancy = M - 2;
    combinedMbr(root.low, root.high, nodeAt(tree, A), nodeAt(tree, B), info);
    ++scratch.root_splits;
    return;
  }
  const int32_t P = nodeAt(tree, node).parent;
  treeNode& holder = nodeAt(tree, P);
  for (int32_t s = 0; s < M; ++s) {
    if (childAt(tree, holder, s) == node) {
      childAt(tree, holder, s) = A;
      break;
    }
  }
  nodeAt(tree, A).parent = P;
  rtree_freeNode(tree, node);
  // A may be smaller than the node it replaces.
  adjustMbrAfterDelete(tree, A, info);
  if (holder.vacancy > 0) {
    childAt(tree, holder, M - holder.vacancy) = B;
    nodeAt(tree, B).parent = P;
    --holder.vacancy;
    combinedMbr(holder.low, holder.high, holder, nodeAt(tree, B), info);
    adjustMbr(tree, P, info);
  } else {
    overflow(tree, P, level - 1, bound, B, info, scratch);
  }
}

}  // namespace maxrnn
