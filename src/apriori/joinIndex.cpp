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
  const size_t k = level.items[0]->elts.size();
  index.subsetsPerCandidate = static_cast<int32_t>(k);
  index.entries.reserve(level.items.size() * k);
  for (size_t i = 0; i < level.items.size(); ++i) {
    for (size_t p = 0; p < k; ++p) {
      index.entries.push_back({hashWithout(level.items[i]->elts, p), static_cast<int32_t>(i),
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

bool joinIndex_union(const mySet& A, const mySet& B, std::vector<int32_t>& S, int32_t& onlyB) {
  const std::vector<int32_t>& a = A.elts;
  const std::vector<int32_t>& b = B.elts;
  S.clear();
  size_t i = 0, j = 0;
  int32_t onlyInA = 0, onlyInB = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      if (++onlyInA > 1) return false;
      S.push_back(a[i++]);
    } else if (i == a.size() || b[j] < a[i]) {
      ++onlyInB;
      onlyB = b[j];
      S.push_back(b[j++]);
    } else {
      S.push_back(a[i]);
      ++i;
      ++j;
    }
  }
  return onlyInA == 1 && onlyInB == 1;
}

uint64_t storedUnions_hash(const std::vector<int32_t>& elements) {
  return hashWithout(elements, elements.size());
}

bool storedUnions_contains(const storedUnions& stored, const mySetSet& level,
                           const std::vector<int32_t>& elements, uint64_t hash) {
  const auto found = stored.firstWithHash.find(hash);
  if (found == stored.firstWithHash.end()) return false;
  for (int32_t c = found->second; c >= 0; c = stored.nextWithHash[static_cast<size_t>(c)]) {
    if (level.items[static_cast<size_t>(c)]->elts == elements) return true;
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
