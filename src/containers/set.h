#pragma once
// Integer sets (circle indices) and lists of sets.
//
// mySet: the elements in a vector whose size is the set's count; no spare room is
// observable, no ordering invariant of its own.
// mySetSet: slots owning their sets; a slot may be empty (null) only while a caller
// fills a fixed-size list.
#include <cstdint>
#include <memory>
#include <vector>

namespace maxrnn {

struct mySet {
  std::vector<int32_t> elts;
};

[[nodiscard]] inline int32_t mySet_count(const mySet& set) {
  return static_cast<int32_t>(set.elts.size());
}

// A hash of the elements in their order. A range search reports the data nodes of a
// tree in one fixed order (depth first, slot by slot), so two searches of one tree
// find the same set exactly when they give the same sequence: equal sequences can
// be recognised before any sort.
[[nodiscard]] inline uint64_t mySet_sequenceHash(const std::vector<int32_t>& elts) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ elts.size();
  for (const int32_t v : elts) {
    h ^= static_cast<uint32_t>(v);
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  }
  return h;
}

// A search's result as it came, kept to recognise the same result again.
struct heldSequence {
  uint64_t hash = 0;
  std::vector<int32_t> elts;
};

struct mySetSet {
  std::vector<std::unique_ptr<mySet>> items;
};

[[nodiscard]] inline int32_t mySetSet_count(const mySetSet& list) {
  return static_cast<int32_t>(list.items.size());
}

// Appends v (no duplicate check).
void mySet_insert(mySet& set, int32_t v);
// Inserts v in front of the first element greater than it: behind equal ones.
void mySet_insertSorted(mySet& set, int32_t v);
// Removes the one element equal to v; leaves the set unchanged when v is absent.
void mySet_removeElt(mySet& set, int32_t v);
// Non-increasing order.
void mySet_sort(mySet& set);
[[nodiscard]] int mySet_isExist(const mySet& set, int32_t v);
// Same count and equal elements position by position.
[[nodiscard]] int mySet_isSame(const mySet& a, const mySet& b);

// n slots, all empty (null); n = 0 gives an empty list to grow by insertion.
[[nodiscard]] mySetSet mySetSet_new(int32_t n);
void mySetSet_insert(mySetSet& list, std::unique_ptr<mySet> set);
[[nodiscard]] int mySetSet_isExist(const mySetSet& list, const mySet& set);
// Top-n update of a fixed-length list in non-increasing order of size. The caller
// offers only a set larger than the last slot's. When an equal set is present
// nothing changes and the set stays with the caller (returns false); otherwise the
// last set is dropped, the set goes in front of the first slot whose set is not
// larger, and the list takes it over (returns true).
bool mySetSet_updateSortDescendingOrder(mySetSet& list, std::unique_ptr<mySet>& set);

}  // namespace maxrnn
