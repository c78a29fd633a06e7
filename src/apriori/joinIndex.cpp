#include "apriori/joinIndex.h"

#include <algorithm>

namespace maxrnn {
namespace {

uint64_t mixElement(uint64_t hash, int32_t value) {
  const uint64_t v = static_cast<uint32_t>(value);
  return hash ^ (v + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
}

uint64_t finishHash(uint64_t hash) {
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  return hash ^ (hash >> 31);
}

// Hash of the set without the element at position leftOut (none when out of range).
uint64_t hashWithout(const mySet& set, size_t leftOut) {
  uint64_t hash = 0;
  for (size_t q = 0; q < set.elts.size(); ++q) {
    if (q != leftOut) hash = mixElement(hash, set.elts[q]);
  }
  return finishHash(hash);
}

}  // namespace

joinIndex joinIndex_build(const mySetSet& level) {
  joinIndex index;
  if (level.items.empty()) return index;
  const size_t k = level.items[0]->elts.size();
  index.subsetsPerCandidate = static_cast<int32_t>(k);
  index.entries.reserve(level.items.size() * k);
  for (size_t i = 0; i < level.items.size(); ++i) {
    for (size_t p = 0; p < k; ++p) {
      index.entries.push_back({hashWithout(*level.items[i], p), static_cast<int32_t>(i),
                               static_cast<int32_t>(i * k + p)});
    }
  }
  std::sort(index.entries.begin(), index.entries.end(),
            [](const joinIndex::entry& a, const joinIndex::entry& b) {
              if (a.key != b.key) return a.key < b.key;
              if (a.candidate != b.candidate) return a.candidate < b.candidate;
              return a.slot < b.slot;
            });
  index.positionOfEntry.resize(index.entries.size());
  for (size_t t = 0; t < index.entries.size(); ++t) {
    index.positionOfEntry[static_cast<size_t>(index.entries[t].slot)] = static_cast<int32_t>(t);
  }
  return index;
}

void joinIndex_partners(const joinIndex& index, int32_t i, std::vector<int32_t>& partners) {
  partners.clear();
  const size_t k = static_cast<size_t>(index.subsetsPerCandidate);
  for (size_t p = 0; p < k; ++p) {
    const size_t own = static_cast<size_t>(index.positionOfEntry[static_cast<size_t>(i) * k + p]);
    const uint64_t key = index.entries[own].key;
    // Within a hash group the candidates ascend, so the partners above i follow i.
    for (size_t t = own + 1; t < index.entries.size() && index.entries[t].key == key; ++t) {
      if (index.entries[t].candidate != i) partners.push_back(index.entries[t].candidate);
    }
  }
  std::sort(partners.begin(), partners.end());
  partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
}

uint64_t storedUnions_hash(const mySet& set) {
  return hashWithout(set, set.elts.size());
}

bool storedUnions_contains(const storedUnions& stored, const mySetSet& level, const mySet& set,
                           uint64_t hash) {
  const auto found = stored.firstWithHash.find(hash);
  if (found == stored.firstWithHash.end()) return false;
  for (int32_t c = found->second; c >= 0; c = stored.nextWithHash[static_cast<size_t>(c)]) {
    if (mySet_isSame(*level.items[static_cast<size_t>(c)], set)) return true;
  }
  return false;
}

void storedUnions_add(storedUnions& stored, int32_t index, uint64_t hash) {
  stored.nextWithHash.resize(static_cast<size_t>(index) + 1, -1);
  const auto [slot, inserted] = stored.firstWithHash.try_emplace(hash, index);
  if (!inserted) {
    stored.nextWithHash[static_cast<size_t>(index)] = slot->second;
    slot->second = index;
  }
}

}  // namespace maxrnn
