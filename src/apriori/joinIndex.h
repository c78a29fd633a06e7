#pragma once
// Finding the pairs of a level that join, and the unions already stored, without
// scanning the whole level.
//
// Two candidates of one level (distinct, ascending, all of one size k) join exactly
// when they share k - 1 circles, that is, when they have a (k - 1)-subset in common.
// joinIndex keys every (candidate, left-out position) by a hash of that subset and
// sorts the keys by (hash, candidate, position), so the partners j > i of candidate
// i follow i's own entries in its hash groups. A hash collision can only add a pair
// that does not join; joinIndex_union rejects it.
#include <cstdint>
#include <vector>

#include "containers/set.h"

namespace maxrnn {

struct joinIndex {
  struct entry {
    uint64_t key;       // hash of the candidate without the element at leftOut
    int32_t candidate;  // position in the level
    int32_t leftOut;
  };
  std::vector<entry> entries;            // sorted by (key, candidate, leftOut)
  std::vector<int32_t> positionOfEntry;  // sorted place of (candidate i, leftOut p) at i * k + p
  int32_t subsetsPerCandidate = 0;       // k
};

// A later candidate whose subset without partnerLeftOut has the hash of candidate
// i's subset without ownLeftOut.
struct joinPartner {
  int32_t candidate;
  int32_t ownLeftOut;
  int32_t partnerLeftOut;
};

[[nodiscard]] joinIndex joinIndex_build(const mySetSet& level);
// The partners j > i of candidate i, in increasing j.
void joinIndex_partners(const joinIndex& index, int32_t i, std::vector<joinPartner>& partners);

// Whether A without its element at p and B without its element at q hold the same
// elements (false for a hash collision): then A and B join, B[q] is the circle B
// adds, and the union is joinIndex_unionWith(A, B[q]).
[[nodiscard]] bool joinIndex_sameSubsets(const mySet& A, int32_t p, const mySet& B, int32_t q);
// A with b put in order, into S: what the join and its two sorted insertions make
// of ascending candidates that share all but one circle.
void joinIndex_unionWith(const mySet& A, int32_t b, std::vector<int32_t>& S);

// The candidates stored so far in the level being built, in an open-addressing
// table of their hashes: slot s holds a candidate index (or -1) and its hash.
struct storedUnions {
  std::vector<int32_t> candidateOfSlot;  // size a power of two, at most half full
  std::vector<uint64_t> hashOfSlot;
  size_t used = 0;
};

[[nodiscard]] uint64_t storedUnions_hash(const std::vector<int32_t>& elements);
// Whether level (the level being built) already holds a set of these elements.
[[nodiscard]] bool storedUnions_contains(const storedUnions& stored, const mySetSet& level,
                                         const std::vector<int32_t>& elements, uint64_t hash);
// Records that candidate index of the level being built has the given hash.
void storedUnions_add(storedUnions& stored, int32_t index, uint64_t hash);

}  // namespace maxrnn
