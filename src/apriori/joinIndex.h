#pragma once
// Finding the pairs of a level that join, and the unions already stored, without
// scanning the whole level.
//
// Two candidates of one level (distinct, ascending, all of one size k) join exactly
// when they share k - 1 circles, that is, when they have a (k - 1)-subset in common.
// joinIndex keys every (candidate, left-out position) by a hash of that subset and
// sorts the keys by (hash, candidate), so the partners j > i of candidate i follow
// i's own entries in its hash groups. A hash collision can only add a pair that
// does not join; the caller's join test rejects it.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "containers/set.h"

namespace maxrnn {

struct joinIndex {
  struct entry {
    uint64_t key;
    int32_t candidate;
    int32_t slot;  // i * k + p, the entry's place before sorting
  };
  std::vector<entry> entries;            // sorted by (key, candidate)
  std::vector<int32_t> positionOfEntry;  // entry of (candidate i, left-out p) at i * k + p
  int32_t subsetsPerCandidate = 0;       // k
};

[[nodiscard]] joinIndex joinIndex_build(const mySetSet& level);
// Every j > i that shares a (k - 1)-subset hash with candidate i, increasing, once.
void joinIndex_partners(const joinIndex& index, int32_t i, std::vector<int32_t>& partners);

// For two ascending candidates of one size that share all but one element: their
// union, ascending, into S, and onlyB, the element of B that A lacks; false when
// more than one element differs. This is what the join followed by the two sorted
// insertions gives on such candidates, with no set made for a pair that is dropped.
[[nodiscard]] bool joinIndex_union(const mySet& A, const mySet& B, std::vector<int32_t>& S,
                                   int32_t& onlyB);

// The candidates stored so far in the level being built, by hash of their elements.
struct storedUnions {
  std::unordered_map<uint64_t, int32_t> firstWithHash;
  std::vector<int32_t> nextWithHash;  // per stored candidate: next one of equal hash, or -1
};

[[nodiscard]] uint64_t storedUnions_hash(const std::vector<int32_t>& elements);
// Whether level (the level being built) already holds a set of these elements.
[[nodiscard]] bool storedUnions_contains(const storedUnions& stored, const mySetSet& level,
                                         const std::vector<int32_t>& elements, uint64_t hash);
// Records that candidate index of the level being built has the given hash.
void storedUnions_add(storedUnions& stored, int32_t index, uint64_t hash);

}  // namespace maxrnn
