/*
 * Finds joinable pairs by sorting hashes of the candidates' subsets, and recognises unions already
 * stored through an open-addressing hash table. joinIndex_build makes one entry per candidate and
 * left-out position; joinIndex_partners walks from a candidate's own entries to the end of their
 * hash groups. An equal hash is only a hint, so joinIndex_sameSubsets compares the elements before
 * a union is worth forming. The table holds indices and hashes but no elements, which is why
 * storedUnions_contains also takes the level those indices point into.
 */
#include "apriori/joinIndex.h"

#include <algorithm>

namespace maxrnn {
namespace {

uint64_t mixElement(uint64_t hash, int32_t value) {
  // Going through uint32_t keeps the sign of a negative value out of the upper 32 bits. Each step
  // depends on the hash so far, so equal sets must come in equal order to match.
  const uint64_t v = static_cast<uint32_t>(value);
  return hash ^ (v + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
}

uint64_t finishHash(uint64_t hash) {
  // Spreads high bits downwards: the table picks a slot from the low bits alone.
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  return hash ^ (hash >> 31);
}

// Hash of the elements without the one at position leftOut (none when out of range).
uint64_t hashWithout(const std::vector<int32_t>& elements, size_t leftOut) {
  uint64_t hash = 0;
  for (size_t q = 0; q < elements.size(); ++q) {
    if (q != leftOut) hash = mixElement(hash, elements[q]);
  }
  return finishHash(hash);
}

}  // namespace

joinIndex joinIndex_build(const mySetSet& level) {
  joinIndex index;
  if (level.items.empty()) return index;
  // The first candidate's size stands for the whole level, because i * k + p addresses entries
  // only when all sizes are equal.
  const size_t k = level.items[0]->elts.size();
  index.subsetsPerCandidate = static_cast<int32_t>(k);
  index.entries.reserve(level.items.size() * k);
  for (size_t i = 0; i < level.items.size(); ++i) {
    for (size_t p = 0; p < k; ++p) {
      index.entries.push_back(
          {hashWithout(level.items[i]->elts, p), static_cast<int32_t>(i), static_cast<int32_t>(p)});
    }
  }
  std::sort(index.entries.begin(), index.entries.end(),
            [](const joinIndex::entry& a, const joinIndex::entry& b) {
              if (a.key != b.key) return a.key < b.key;
              if (a.candidate != b.candidate) return a.candidate < b.candidate;
              return a.leftOut < b.leftOut;
            });
  // The inverse of the sort: with k = 3, candidate 2 without its element at 1 is looked up at 2 *
  // 3 + 1 = 7.
  index.positionOfEntry.resize(index.entries.size());
  for (size_t t = 0; t < index.entries.size(); ++t) {
    const joinIndex::entry& e = index.entries[t];
    index.positionOfEntry[static_cast<size_t>(e.candidate) * k + static_cast<size_t>(e.leftOut)] =
        static_cast<int32_t>(t);
  }
  return index;
}

void joinIndex_partners(const joinIndex& index, int32_t i, std::vector<joinPartner>& partners) {
  partners.clear();
  const size_t k = static_cast<size_t>(index.subsetsPerCandidate);
  for (size_t p = 0; p < k; ++p) {
    const size_t own = static_cast<size_t>(index.positionOfEntry[static_cast<size_t>(i) * k + p]);
    const uint64_t key = index.entries[own].key;
    // Within a hash group the candidates ascend, so the partners above i follow i.
    for (size_t t = own + 1; t < index.entries.size() && index.entries[t].key == key; ++t) {
      const joinIndex::entry& e = index.entries[t];
      // Two subsets of i itself may collide in one group; those entries are no partners.
      if (e.candidate != i) partners.push_back({e.candidate, static_cast<int32_t>(p), e.leftOut});
    }
  }
  std::sort(partners.begin(), partners.end(), [](const joinPartner& a, const joinPartner& b) {
    if (a.candidate != b.candidate) return a.candidate < b.candidate;
    if (a.ownLeftOut != b.ownLeftOut) return a.ownLeftOut < b.ownLeftOut;
    return a.partnerLeftOut < b.partnerLeftOut;
  });
}

bool joinIndex_sameSubsets(const mySet& A, int32_t p, const mySet& B, int32_t q) {
  const std::vector<int32_t>& a = A.elts;
  const std::vector<int32_t>& b = B.elts;
  if (a.size() != b.size()) return false;
  const size_t skipA = static_cast<size_t>(p), skipB = static_cast<size_t>(q);
  // Both indices step over their left-out element: {1,2,3} without position 0 and {2,3,5} without
  // position 2 compare 2 with 2 and 3 with 3, then run out together.
  for (size_t x = 0, y = 0;; ++x, ++y) {
    if (x == skipA) ++x;
    if (y == skipB) ++y;
    if (x >= a.size() || y >= b.size()) return true;
    if (a[x] != b[y]) return false;
  }
}

void joinIndex_unionWith(const mySet& A, int32_t b, std::vector<int32_t>& S) {
  // S must not be A's own vector, since it is cleared before A is read. A must lack b, or b would
  // appear twice.
  S.clear();
  size_t x = 0;
  while (x < A.elts.size() && A.elts[x] < b) S.push_back(A.elts[x++]);
  S.push_back(b);
  while (x < A.elts.size()) S.push_back(A.elts[x++]);
}

uint64_t storedUnions_hash(const std::vector<int32_t>& elements) {
  return hashWithout(elements, elements.size());
}

bool storedUnions_contains(const storedUnions& stored, const mySetSet& level,
                           const std::vector<int32_t>& elements, uint64_t hash) {
  if (stored.candidateOfSlot.empty()) return false;
  const size_t mask = stored.candidateOfSlot.size() - 1;
  // Ends at the first empty slot, which exists because the table is at most half full.
  for (size_t s = hash & mask; stored.candidateOfSlot[s] >= 0; s = (s + 1) & mask) {
    if (stored.hashOfSlot[s] == hash &&
        level.items[static_cast<size_t>(stored.candidateOfSlot[s])]->elts == elements) {
      return true;
    }
  }
  return false;
}

namespace {

void placeInFreeSlot(storedUnions& stored, int32_t index, uint64_t hash) {
  const size_t mask = stored.candidateOfSlot.size() - 1;
  size_t s = hash & mask;
  while (stored.candidateOfSlot[s] >= 0) s = (s + 1) & mask;
  stored.candidateOfSlot[s] = index;
  stored.hashOfSlot[s] = hash;
}

}  // namespace

void storedUnions_add(storedUnions& stored, int32_t index, uint64_t hash) {
  // The first add creates 64 slots; the 33rd finds 2 * 33 > 64 and doubles them. Entries are
  // placed anew from their stored hashes because the mask has changed.
  if (2 * (stored.used + 1) > stored.candidateOfSlot.size()) {
    storedUnions grown;
    const size_t slots = std::max<size_t>(64, 2 * stored.candidateOfSlot.size());
    grown.candidateOfSlot.assign(slots, -1);
    grown.hashOfSlot.assign(slots, 0);
    for (size_t s = 0; s < stored.candidateOfSlot.size(); ++s) {
      if (stored.candidateOfSlot[s] >= 0) {
        placeInFreeSlot(grown, stored.candidateOfSlot[s], stored.hashOfSlot[s]);
      }
    }
    grown.used = stored.used;
    stored = std::move(grown);
  }
  placeInFreeSlot(stored, index, hash);
  ++stored.used;
}

}  // namespace maxrnn
