#pragma once
// In-place sorts of keys into non-increasing order, carrying an integer payload.
// Hoare partition with the first entry as pivot; the order of equal keys is the one
// exactly this scheme produces, and callers depend on it.
#include <cstdint>

namespace maxrnn {

// Sorts payload/keys over [lo, hi] (inclusive) into non-increasing key order.
void quicksort(int32_t* payload, double* keys, int32_t lo, int32_t hi);
int32_t partition(int32_t* payload, double* keys, int32_t lo, int32_t hi);
void swapEntries(int32_t* payload, double* keys, int32_t a, int32_t b);

void quicksortByInt(int32_t* payload, int32_t* keys, int32_t lo, int32_t hi);
int32_t partitionByInt(int32_t* payload, int32_t* keys, int32_t lo, int32_t hi);
void swapByInt(int32_t* payload, int32_t* keys, int32_t a, int32_t b);

}  // namespace maxrnn
