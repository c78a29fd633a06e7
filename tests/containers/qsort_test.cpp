/*
 * Checks the descending sorts that move a payload array along with the keys, for double and for
 * integer keys. Equal keys make the result depend on the exact swaps, so the tests compare
 * payloads as well as keys, first with a hand-made table and then with two plain recursions: one
 * built on the library's partition, one wholly separate. Further tests run long ranges of equal or
 * ordered keys on a small thread stack, where deep recursion would overflow. Ranges include both
 * ends, so an empty one is written 0 to -1.
 */
#include "containers/qsort.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace maxrnn {
namespace {

// Example {2, 5, 2, 5}: the pivot 2 swaps the two ends, giving payload {3, 1, 2, 0} and a split
// after position 2. In the left part the pivot 5 swaps the first two entries, which leaves {1, 3,
// 2, 0}.
struct sortCase {
  std::vector<int32_t> keys;
  std::vector<int32_t> sortedKeys;
  std::vector<int32_t> payload;  // the positions the entries came from
};

// The order of equal keys is the one the first-entry Hoare partition leaves.
const sortCase kSortCases[] = {
    {{3, 1, 2}, {3, 2, 1}, {0, 2, 1}},
    {{2, 5, 2, 5}, {5, 5, 2, 2}, {1, 3, 2, 0}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}, {2, 3, 0, 1}},
    {{4, 4, 7, 1, 4}, {7, 4, 4, 4, 1}, {2, 4, 0, 1, 3}},
    {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}},
    {{5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}, {0, 1, 2, 3, 4}},
};

// Starting from 0, 1, 2, ... makes the sorted payload name the place each entry came from.
std::vector<int32_t> identity(size_t n) {
  std::vector<int32_t> payload(n);
  std::iota(payload.begin(), payload.end(), 0);
  return payload;
}

// An empty vector gives -1, which the sorts take as an empty range.
int32_t last(const std::vector<int32_t>& v) {
  return static_cast<int32_t>(v.size()) - 1;
}

TEST(QuicksortTest, IntegerKeysFollowThePartitionTable) {
  for (const sortCase& c : kSortCases) {
    std::vector<int32_t> keys = c.keys;
    std::vector<int32_t> payload = identity(keys.size());
    quicksortByInt(payload.data(), keys.data(), 0, last(keys));
    EXPECT_EQ(keys, c.sortedKeys);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(QuicksortTest, DoubleKeysFollowThePartitionTable) {
  for (const sortCase& c : kSortCases) {
    // The same table serves both key types, since the swaps depend only on how keys compare.
    std::vector<double> keys(c.keys.begin(), c.keys.end());
    std::vector<int32_t> payload = identity(keys.size());
    quicksort(payload.data(), keys.data(), 0, static_cast<int32_t>(keys.size()) - 1);
    EXPECT_EQ(std::vector<double>(c.sortedKeys.begin(), c.sortedKeys.end()), keys);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(QuicksortTest, EmptyAndSingleRangesChangeNothing) {
  // The keys are ascending, so a sort that wrongly touched both would swap them and be noticed.
  std::vector<double> keys = {2.0, 9.0};
  std::vector<int32_t> payload = {7, 8};
  quicksort(payload.data(), keys.data(), 0, -1);
  quicksort(payload.data(), keys.data(), 0, 0);
  quicksort(payload.data(), keys.data(), 1, 1);
  EXPECT_EQ(keys, (std::vector<double>{2.0, 9.0}));
  EXPECT_EQ(payload, (std::vector<int32_t>{7, 8}));
  // An empty range must not read either array, so null pointers are allowed here.
  quicksortByInt(nullptr, nullptr, 0, -1);
}

TEST(QuicksortTest, SubRangeLeavesTheRestUntouched) {
  // The 9 and the 0 lie outside 1..4, and their payloads 0 and 5 must keep their places.
  std::vector<int32_t> keys = {9, 1, 1, 1, 1, 0};
  std::vector<int32_t> payload = identity(keys.size());
  quicksortByInt(payload.data(), keys.data(), 1, 4);
  EXPECT_EQ(keys, (std::vector<int32_t>{9, 1, 1, 1, 1, 0}));
  // Four equal keys of the range move as the third row of the table does.
  EXPECT_EQ(payload, (std::vector<int32_t>{0, 3, 4, 1, 2, 5}));
}

TEST(QuicksortTest, PartitionSplitsAtTheLastScanOfJ) {
  std::vector<int32_t> keys = {4, 4, 7, 1, 4};
  std::vector<int32_t> payload = identity(keys.size());
  // With pivot 4 the scans swap positions 0 and 4, then 1 and 2. Then j stops on the 7 at position
  // 1 and i on the 4 at position 2; they have crossed, so j = 1 is returned.
  EXPECT_EQ(partitionByInt(payload.data(), keys.data(), 0, 4), 1);
  EXPECT_EQ(keys, (std::vector<int32_t>{4, 7, 4, 1, 4}));
  EXPECT_EQ(payload, (std::vector<int32_t>{4, 2, 1, 3, 0}));
  // The swap exchanges keys and payload together, which keeps each pair intact.
  swapByInt(payload.data(), keys.data(), 0, 3);
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 7, 4, 4, 4}));
  EXPECT_EQ(payload, (std::vector<int32_t>{3, 2, 1, 4, 0}));
}

// The plain recursion of the scheme: sort lo..p, then p + 1..hi.
void plainSort(int32_t* payload, int32_t* keys, int32_t lo, int32_t hi) {
  if (lo >= hi) return;
  // The split satisfies lo <= p < hi, so both parts are shorter than the range and the recursion
  // ends.
  const int32_t p = partitionByInt(payload, keys, lo, hi);
  plainSort(payload, keys, lo, p);
  plainSort(payload, keys, p + 1, hi);
}

TEST(QuicksortTest, MatchesThePlainRecursionOnRandomKeysWithTies) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    const size_t n = random() % 60;
    std::vector<int32_t> keys(n);
    // A round draws from 1 to 10 different values, so there are many ties, and every tenth round
    // has only equal keys. A length of 0 can occur too.
    for (int32_t& key : keys) key = static_cast<int32_t>(random() % (1 + round % 10));
    std::vector<int32_t> plainKeys = keys;
    std::vector<int32_t> payload = identity(n);
    std::vector<int32_t> plainPayload = identity(n);
    quicksortByInt(payload.data(), keys.data(), 0, last(keys));
    plainSort(plainPayload.data(), plainKeys.data(), 0, last(plainKeys));
    ASSERT_EQ(keys, plainKeys);
    ASSERT_EQ(payload, plainPayload);
  }
}

// On a 256 KiB stack a recursion as deep as the range would overflow long before
// these lengths; the bounded recursion stays logarithmic. Ordered keys make the
// scheme quadratic in time, so those ranges are kept short enough to run quickly.
constexpr size_t kSmallStack = size_t{256} << 10;

// Runs fn on a thread with a stack of the given size.
int runOnStack(const std::function<int()>& fn, size_t stackBytes) {
  // A thread body takes a single pointer, so the function and its status travel together in this
  // struct.
  struct work {
    const std::function<int()>* fn;
    int status;
  } job{&fn, -1};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The size must be set before the thread is created, as it is fixed at creation.
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    auto* job = static_cast<work*>(argument);
    job->status = (*job->fn)();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, body, &job) != 0) return -2;
  pthread_attr_destroy(&attributes);
  // The job lives on this function's stack, so the thread must have ended before the return;
  // joining also makes its status visible here.
  pthread_join(thread, nullptr);
  return job.status;
}

TEST(QuicksortTest, TwoMillionEqualKeysSortOnASmallStack) {
  const int status = runOnStack(
      [] {
        // The vectors keep their entries on the heap, so the small stack carries only the call
        // frames.
        std::vector<double> keys(2'000'000, 1.5);
        std::vector<int32_t> payload = identity(keys.size());
        quicksort(payload.data(), keys.data(), 0, static_cast<int32_t>(keys.size()) - 1);
        std::vector<int32_t> keysI(2'000'000, 7);
        std::vector<int32_t> payloadI = identity(keysI.size());
        quicksortByInt(payloadI.data(), keysI.data(), 0, last(keysI));
        // With all keys equal, both key types must make the same swaps and so end with the same
        // payload.
        return payload == payloadI ? 0 : 1;
      },
      kSmallStack);
  EXPECT_EQ(status, 0);
}

TEST(QuicksortTest, OrderedKeysSortOnASmallStack) {
  constexpr int32_t n = 15'000;
  const int status = runOnStack(
      [] {
        std::vector<int32_t> ascending = identity(n);
        std::vector<int32_t> payload = identity(n);
        // Distinct ascending keys come out reversed, so position i holds payload n - 1 - i. The
        // descending keys below are already in order and keep payload i.
        quicksortByInt(payload.data(), ascending.data(), 0, n - 1);
        std::vector<double> descending(n);
        for (int32_t i = 0; i < n; ++i) descending[static_cast<size_t>(i)] = n - i;
        std::vector<int32_t> payloadD = identity(n);
        quicksort(payloadD.data(), descending.data(), 0, n - 1);
        for (int32_t i = 0; i < n; ++i) {
          // Different codes tell which input failed, and the assertion itself stays on the calling
          // thread.
          if (payload[static_cast<size_t>(i)] != n - 1 - i) return 1;
          if (payloadD[static_cast<size_t>(i)] != i) return 2;
        }
        return 0;
      },
      kSmallStack);
  EXPECT_EQ(status, 0);
}

// The plain first-entry Hoare recursion, kept here to prove the library's sort
// (shorter side first, monotone ranges settled without partitioning) against it.
template <class Key>
void standaloneSort(std::vector<int32_t>& payload, std::vector<Key>& keys, int32_t lo, int32_t hi) {
  if (lo >= hi) return;
  // The pivot is copied because the first swap may move the entry at lo.
  const Key pivot = keys[static_cast<size_t>(lo)];
  int32_t i = lo - 1;
  int32_t j = hi + 1;
  // Both scans stop on keys equal to the pivot. The first pass always stops i at lo and j no lower
  // than lo; after a swap, the swapped entries stop the scans inside the range.
  for (;;) {
    do --j;
    while (keys[static_cast<size_t>(j)] < pivot);
    do ++i;
    while (keys[static_cast<size_t>(i)] > pivot);
    if (i >= j) break;
    std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)]);
    std::swap(payload[static_cast<size_t>(i)], payload[static_cast<size_t>(j)]);
  }
  // The left part includes j, because the pivot need not end up there. Example {3, 1, 2}: j runs
  // down to 0, leaving 0..0 and 1..2; the second part swaps to {2, 1}, giving {3, 2, 1} with
  // payload {0, 2, 1}.
  standaloneSort(payload, keys, lo, j);
  standaloneSort(payload, keys, j + 1, hi);
}

TEST(QuicksortTest, AgreesWithThePlainRecursionOnRandomAndOrderedRuns) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    const auto n = static_cast<size_t>(1 + rng() % 300);
    const int32_t spread = 1 + static_cast<int32_t>(rng() % 40);
    std::vector<double> keys(n);
    for (double& key : keys) key = static_cast<double>(static_cast<int32_t>(rng() % 1000) % spread);
    // Ordered stretches, ascending and descending, with and without ties.
    const int shape = round % 4;
    if (shape == 1) std::sort(keys.begin(), keys.end());
    if (shape == 2) std::sort(keys.begin(), keys.end(), std::greater<>());
    if (shape == 3) {
      // For n = 5 this gives 0, 4, 2, 2, 4, with ties; for n = 6 it gives 0, 5, 2, 3, 4, 1,
      // without. Sorting the first half then puts an ascending run before a zigzag.
      for (size_t i = 0; i < n; ++i) keys[i] = static_cast<double>(i % 2 ? n - i : i);
      std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n / 2));
    }
    // Copied after the shape is applied and before either sort, so both start from the same keys.
    std::vector<double> expectedKeys = keys;
    std::vector<int32_t> expected = identity(n);
    standaloneSort(expected, expectedKeys, 0, static_cast<int32_t>(n) - 1);
    std::vector<int32_t> payload = identity(n);
    quicksort(payload.data(), keys.data(), 0, static_cast<int32_t>(n) - 1);
    ASSERT_EQ(payload, expected) << "round " << round;
    ASSERT_EQ(keys, expectedKeys) << "round " << round;
  }
}

TEST(QuicksortTest, TwoMillionOrderedKeysSortFast) {
  constexpr int32_t n = 2'000'000;
  std::vector<int32_t> ascending = identity(n);
  std::vector<int32_t> payload = identity(n);
  quicksortByInt(payload.data(), ascending.data(), 0, n - 1);
  // The distinct ascending keys must be fully reversed, so the last entry comes first. A plain
  // first-entry recursion would split off one entry per pass here and take quadratic time.
  EXPECT_EQ(payload.front(), n - 1);
  EXPECT_EQ(payload.back(), 0);
}

}  // namespace
}  // namespace maxrnn
