#include "containers/qsort.h"

#include <utility>

namespace maxrnn {
namespace {

// Ranges shorter than this are partitioned without looking for order first.
constexpr int32_t kMonotoneCheckSize = 16;

template <class Key>
int32_t hoarePartition(int32_t* payload, Key* keys, int32_t lo, int32_t hi) {
  const Key pivot = keys[lo];
  int32_t i = lo - 1;
  int32_t j = hi + 1;
  for (;;) {
    do {
      --j;
    } while (keys[j] < pivot);
    do {
      ++i;
    } while (keys[i] > pivot);
    if (i >= j) return j;
    std::swap(keys[i], keys[j]);
    std::swap(payload[i], payload[j]);
  }
}

// A strictly monotone range has distinct keys, so its sorted order is the only
// one any correct sort can give: a strictly decreasing range is left as it is and
// a strictly increasing one is reversed. This is what the partition would do too,
// one entry per pass, in quadratic time (already ordered data files give such
// ranges). The scan stops at the first pair that breaks the pattern, which on
// unordered data is almost at once.
template <class Key>
bool settleMonotoneRange(int32_t* payload, Key* keys, int32_t lo, int32_t hi) {
  int32_t i = lo;
  while (i < hi && keys[i] > keys[i + 1]) ++i;
  if (i == hi) return true;
  if (i != lo) return false;
  while (i < hi && keys[i] < keys[i + 1]) ++i;
  if (i != hi) return false;
  for (int32_t a = lo, b = hi; a < b; ++a, --b) {
    std::swap(keys[a], keys[b]);
    std::swap(payload[a], payload[b]);
  }
  return true;
}

// The two sides of a split are sorted independently, so recursing on the shorter
// side and looping on the longer one gives the plain recursion's result with a
// logarithmic stack.
template <class Key>
void hoareSort(int32_t* payload, Key* keys, int32_t lo, int32_t hi) {
  while (lo < hi) {
    if (hi - lo >= kMonotoneCheckSize && settleMonotoneRange(payload, keys, lo, hi)) return;
    const int32_t p = hoarePartition(payload, keys, lo, hi);
    if (p - lo < hi - p) {
      hoareSort(payload, keys, lo, p);
      lo = p + 1;
    } else {
      hoareSort(payload, keys, p + 1, hi);
      hi = p;
    }
  }
}

}  // namespace

void quicksort(int32_t* payload, double* keys, int32_t lo, int32_t hi) {
  hoareSort(payload, keys, lo, hi);
}
int32_t partition(int32_t* payload, double* keys, int32_t lo, int32_t hi) {
  return hoarePartition(payload, keys, lo, hi);
}
void swapEntries(int32_t* payload, double* keys, int32_t a, int32_t b) {
  std::swap(keys[a], keys[b]);
  std::swap(payload[a], payload[b]);
}

void quicksortByInt(int32_t* payload, int32_t* keys, int32_t lo, int32_t hi) {
  hoareSort(payload, keys, lo, hi);
}
int32_t partitionByInt(int32_t* payload, int32_t* keys, int32_t lo, int32_t hi) {
  return hoarePartition(payload, keys, lo, hi);
}
void swapByInt(int32_t* payload, int32_t* keys, int32_t a, int32_t b) {
  std::swap(keys[a], keys[b]);
  std::swap(payload[a], payload[b]);
}

}  // namespace maxrnn
