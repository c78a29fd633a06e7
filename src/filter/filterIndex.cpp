#include "filter/filterIndex.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "overlap/intersection.h"
#include "records/statistics.h"

namespace maxrnn {

namespace {

void placeId(setInterner& interner, int32_t id) {
  const size_t mask = interner.slots.size() - 1;
  size_t at = static_cast<size_t>(interner.hashes[static_cast<size_t>(id)]) & mask;
  while (interner.slots[at] != 0) at = (at + 1) & mask;
  interner.slots[at] = id + 1;
}

void grow(setInterner& interner) {
  interner.slots.assign(std::max<size_t>(64, interner.slots.size() * 2), 0);
  for (size_t id = 0; id < interner.sets.size(); ++id) {
    if (interner.holders[id] > 0) placeId(interner, static_cast<int32_t>(id));
  }
}

// Empties slot at of the open addressing and moves up the entries after it that
// would no longer be found from their own slot.
void eraseSlot(setInterner& interner, size_t at) {
  const size_t mask = interner.slots.size() - 1;
  for (size_t next = (at + 1) & mask; interner.slots[next] != 0; next = (next + 1) & mask) {
    const size_t home =
        static_cast<size_t>(interner.hashes[static_cast<size_t>(interner.slots[next] - 1)]) & mask;
    // The entry stays where its own slot lies cyclically in (at, next].
    const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
    if (stays) continue;
    interner.slots[at] = interner.slots[next];
    at = next;
  }
  interner.slots[at] = 0;
}

// The L largest distinct probe sets of two circles or more among one circle's
// pairs, largest first; which of several equal-sized sets is kept does not matter.
// held keeps, set by set, the sequence in which the search found it.
void offer(std::vector<std::vector<int32_t>>& chosen, std::vector<heldSequence>& held,
           const std::vector<int32_t>& set, heldSequence sequence, size_t L) {
  if (std::find(chosen.begin(), chosen.end(), set) != chosen.end()) return;
  if (chosen.size() == L && chosen.back().size() >= set.size()) return;
  if (chosen.size() == L) {
    chosen.pop_back();
    held.pop_back();
  }
  auto at = std::find_if(chosen.begin(), chosen.end(),
                         [&](const std::vector<int32_t>& s) { return s.size() < set.size(); });
  held.insert(held.begin() + (at - chosen.begin()), std::move(sequence));
  chosen.insert(at, set);
}

bool isHeld(const std::vector<heldSequence>& held, uint64_t hash,
            const std::vector<int32_t>& sequence) {
  for (const heldSequence& h : held) {
    if (h.hash == hash && h.elts == sequence) return true;
  }
  return false;
}

// A node's list: count, then L sizes and L ids.
struct listView {
  int32_t count;
  const int32_t* sizes;
  const int32_t* ids;
};

listView listOf(const filterGroupIndex& index, size_t node) {
  const size_t at = node * static_cast<size_t>(index.L);
  return {index.listCount[node], index.listSizes.data() + at, index.listIds.data() + at};
}

// A merged list in the making: the L largest sets met so far, each id once.
struct topList {
  int32_t count = 0;
  int32_t sizes[kFilterIndexMaxL];
  int32_t ids[kFilterIndexMaxL];
};

void mergeInto(topList& acc, listView other, int32_t L) {
  // Most lists of a sparse group are empty, and a stored list holds each id once.
  if (other.count == 0) return;
  if (acc.count == 0) {
    acc.count = std::min(other.count, L);
    std::copy(other.sizes, other.sizes + acc.count, acc.sizes);
    std::copy(other.ids, other.ids + acc.count, acc.ids);
    return;
  }
  topList merged;
  int32_t i = 0;
  int32_t j = 0;
  while (merged.count < L && (i < acc.count || j < other.count)) {
    const bool takeOwn = j == other.count || (i < acc.count && acc.sizes[i] >= other.sizes[j]);
    const int32_t size = takeOwn ? acc.sizes[i] : other.sizes[j];
    const int32_t id = takeOwn ? acc.ids[i++] : other.ids[j++];
    if (std::find(merged.ids, merged.ids + merged.count, id) != merged.ids + merged.count) {
      continue;
    }
    merged.sizes[merged.count] = size;
    merged.ids[merged.count] = id;
    ++merged.count;
  }
  acc = merged;
}

void storeList(filterGroupIndex& index, size_t node, const topList& list) {
  const size_t at = node * static_cast<size_t>(index.L);
  index.listCount[node] = list.count;
  std::copy(list.sizes, list.sizes + list.count,
            index.listSizes.begin() + static_cast<ptrdiff_t>(at));
  std::copy(list.ids, list.ids + list.count, index.listIds.begin() + static_cast<ptrdiff_t>(at));
}

bool sameList(const topList& list, listView stored) {
  return list.count == stored.count &&
         std::equal(list.sizes, list.sizes + list.count, stored.sizes) &&
         std::equal(list.ids, list.ids + list.count, stored.ids);
}

void refreshAncestors(filterGroupIndex& index, size_t node) {
  for (node /= 2; node >= 1; node /= 2) {
    topList merged;
    mergeInto(merged, listOf(index, 2 * node), index.L);
    mergeInto(merged, listOf(index, 2 * node + 1), index.L);
    // A node's list is made from its children's alone: where it comes out as it
    // was, every list above it stays as it was too.
    if (sameList(merged, listOf(index, node))) return;
    storeList(index, node, merged);
  }
}

int32_t rowSize(const overlapTable& table, int32_t c) {
  return overlapTable_rowSize(table, c);
}

// Calls visit(probe) for the probe points of circle c's pairs, in the step's order,
// until it returns false.
template <class Visit>
void probePoints(int32_t c, const overlapTable& table, const circleList& circles, Visit visit) {
  const circle& own = circle_getCircle(circles, c);
  for (const int32_t b : overlapTable_row(table, c)) {
    double x[2] = {0, 0};
    double y[2] = {0, 0};
    intersection_ofTwoCircles(circle_getCircle(circles, b), own, x[0], y[0], x[1], y[1]);
    for (int k = 0; k < 2; ++k) {
      const float probe[kDim] = {static_cast<float>(x[k]), static_cast<float>(y[k])};
      if (!visit(probe)) return;
    }
  }
}

// Calls visit(found) for the probe sets of circle c's pairs, in the step's order,
// each as the search found it (visit sorts it as the step would when it needs the
// set); sets of fewer than two circles are skipped (never larger than I_o, which is
// at least 1).
template <class Visit>
void probePairs(const filterGroupIndex& index, int32_t c, const overlapTable& table,
                const circleList& circles, Visit visit) {
  mySet found;
  searchScratch scratch;
  probePoints(c, table, circles, [&](const float* probe) {
    found.elts.clear();
    if (index.gridUsable) {
      pointIndex_search(index.grid, probe, index.info, found, scratch);
    } else {
      rangeSearch(found, *index.R_C, index.R_C->root, probe, 0.0, index.info, scratch);
    }
    return mySet_count(found) < 2 || visit(found);
  });
}

// A probe set met before, as a bit per record of the grid (in the tree's order), with
// a tag (the sum of its records' tags) and its size.
struct seenSet {
  uint64_t tag;
  size_t size;
  std::vector<uint64_t> bits;
};

bool holdsRecord(const seenSet& seen, int32_t k) {
  return ((seen.bits[static_cast<size_t>(k) / 64] >> (k % 64)) & 1) != 0;
}

uint64_t recordTag(int32_t position) {
  uint64_t z = static_cast<uint64_t>(position) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Whether the listed set (positions, or all records but them where excluded) of the
// given size is the seen set: of equal size, it holds every listed record (or none).
bool sameSet(const seenSet& seen, const std::vector<int32_t>& positions, bool excluded,
             size_t size) {
  if (seen.size != size) return false;
  for (const int32_t k : positions) {
    if (holdsRecord(seen, k) == excluded) return false;
  }
  return true;
}

seenSet seenOf(size_t records, const std::vector<int32_t>& positions, bool excluded, size_t size,
               uint64_t tag) {
  seenSet seen{tag, size, std::vector<uint64_t>((records + 63) / 64, excluded ? ~uint64_t{0} : 0)};
  if (excluded && records % 64 != 0) seen.bits.back() = (uint64_t{1} << (records % 64)) - 1;
  for (const int32_t k : positions)
    seen.bits[static_cast<size_t>(k) / 64] ^= uint64_t{1} << (k % 64);
  return seen;
}

// Entry-order positions of the group circles whose own largest set has size M.
void positionsWithTop(const filterGroupIndex& index, size_t node, int32_t M,
                      std::vector<int32_t>& positions) {
  if (index.listCount[node] == 0 || index.listSizes[node * static_cast<size_t>(index.L)] < M) {
    return;
  }
  if (node >= static_cast<size_t>(index.leaves)) {
    positions.push_back(static_cast<int32_t>(node) - index.leaves);
    return;
  }
  positionsWithTop(index, 2 * node, M, positions);
  positionsWithTop(index, 2 * node + 1, M, positions);
}

// The step prints a line at every position that is a multiple of this.
constexpr int32_t kPrintEvery = 100;

int32_t barOf(int32_t count, const int32_t* sizes, int32_t L) {
  return count == L ? sizes[L - 1] : 1;
}

// The first kept line whose position is after position.
size_t firstKeptAfter(const filterGroupIndex& index, int32_t position) {
  return static_cast<size_t>(
      std::upper_bound(index.replayLines.begin(), index.replayLines.end(), position,
                       [](int32_t p, const runEvent& e) { return p < e.position; }) -
      index.replayLines.begin());
}

// A circle at position (no print position) joins: every kept list after it gains its
// sets, one merge each, and its line's bar follows. The merged list is the L largest
// of the circles ahead, as a merge along the tree gives, up to which of equal sizes
// it keeps; the lines read only sizes.
void joinKeptLines(filterGroupIndex& index, int32_t position, const topList& own) {
  if (own.count == 0) return;
  const auto L = static_cast<size_t>(index.L);
  const listView joined{own.count, own.sizes, own.ids};
  for (size_t k = firstKeptAfter(index, position);
       k < index.replayLines.size() && index.replayLines[k].position < index.replayValidBelow;
       ++k) {
    topList list;
    list.count = index.replayCounts[k];
    std::copy_n(index.replaySizes.begin() + static_cast<ptrdiff_t>(k * L), list.count, list.sizes);
    std::copy_n(index.replayIds.begin() + static_cast<ptrdiff_t>(k * L), list.count, list.ids);
    mergeInto(list, joined, index.L);
    index.replayCounts[k] = list.count;
    std::copy_n(list.sizes, list.count, index.replaySizes.begin() + static_cast<ptrdiff_t>(k * L));
    std::copy_n(list.ids, list.count, index.replayIds.begin() + static_cast<ptrdiff_t>(k * L));
    index.replayLines[k].bar = barOf(list.count, list.sizes, index.L);
  }
}

// A circle at position (no print position) leaves: a kept list that holds none of its
// sets' ids keeps its L largest (every set in it is still held by a circle ahead, and
// nothing larger came); the first one that holds one, and all after it, are merged anew.
void leaveKeptLines(filterGroupIndex& index, int32_t position, listView own) {
  if (own.count == 0) return;
  const auto L = static_cast<size_t>(index.L);
  for (size_t k = firstKeptAfter(index, position);
       k < index.replayLines.size() && index.replayLines[k].position < index.replayValidBelow;
       ++k) {
    const int32_t* ids = index.replayIds.data() + k * L;
    const int32_t* idsEnd = ids + index.replayCounts[k];
    for (int32_t j = 0; j < own.count; ++j) {
      if (std::find(ids, idsEnd, own.ids[j]) != idsEnd) {
        index.replayValidBelow = index.replayLines[k].position;
        return;
      }
    }
  }
}

}  // namespace

int32_t setInterner_intern(setInterner& interner, std::vector<int32_t> set) {
  if ((interner.live + 1) * 2 > interner.slots.size()) grow(interner);
  const uint64_t hash = mySet_sequenceHash(set);
  const size_t mask = interner.slots.size() - 1;
  for (size_t at = static_cast<size_t>(hash) & mask; interner.slots[at] != 0;
       at = (at + 1) & mask) {
    const auto id = static_cast<size_t>(interner.slots[at] - 1);
    if (interner.hashes[id] == hash && interner.sets[id] == set) {
      ++interner.holders[id];
      return static_cast<int32_t>(id);
    }
  }
  int32_t id = 0;
  if (interner.freeIds.empty()) {
    id = static_cast<int32_t>(interner.sets.size());
    interner.sets.push_back(std::move(set));
    interner.hashes.push_back(hash);
    interner.holders.push_back(1);
  } else {
    id = interner.freeIds.back();
    interner.freeIds.pop_back();
    interner.sets[static_cast<size_t>(id)] = std::move(set);
    interner.hashes[static_cast<size_t>(id)] = hash;
    interner.holders[static_cast<size_t>(id)] = 1;
  }
  ++interner.live;
  placeId(interner, id);
  return id;
}

void setInterner_release(setInterner& interner, int32_t id) {
  const auto at = static_cast<size_t>(id);
  if (--interner.holders[at] > 0) return;
  const size_t mask = interner.slots.size() - 1;
  size_t slot = static_cast<size_t>(interner.hashes[at]) & mask;
  while (interner.slots[slot] != id + 1) slot = (slot + 1) & mask;
  eraseSlot(interner, slot);
  interner.sets[at] = std::vector<int32_t>();
  interner.freeIds.push_back(id);
  --interner.live;
}

filterGroupIndex filterGroupIndex_new(const overlapTable& table, const std::vector<int32_t>& order,
                                      int32_t L, const rtree& R_C, const rtreeInfo& info,
                                      int32_t threads, rtree* release) {
  filterGroupIndex index;
  index.L = L;
  index.R_C = &R_C;
  index.info = info;
  index.info.metric = 2;
  index.gridUsable = pointIndex_build(index.grid, R_C, index.info, threads);
  if (release != nullptr && index.gridUsable) {
    rtree_free(*release, info);
    index.R_C = nullptr;
  }
  const int32_t n = overlapTable_count(table);
  index.positionOf.assign(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; ++j)
    index.positionOf[static_cast<size_t>(order[static_cast<size_t>(j)])] = j;
  index.leaves = 1;
  while (index.leaves < n) index.leaves *= 2;
  const auto nodes = 2 * static_cast<size_t>(index.leaves);
  index.listCount.assign(nodes, 0);
  index.listSizes.assign(nodes * static_cast<size_t>(L), 0);
  index.listIds.assign(nodes * static_cast<size_t>(L), 0);
  return index;
}

probedSets filterGroupIndex_probe(const filterGroupIndex& index, int32_t c,
                                  const overlapTable& table, const circleList& circles) {
  probedSets chosen;
  std::vector<heldSequence> held;
  const auto L = static_cast<size_t>(index.L);
  // Sets that the offer would turn away are passed over unsorted: sets too small
  // for a full list, and sets already chosen. A set offered before and no longer
  // chosen is always too small: the smallest chosen size never falls once the
  // list is full.
  // bits, where given, marks the set's records: the set sorted is then read off in
  // the grid's order of descending ids (the ids of a tree's records are distinct).
  auto consider = [&](mySet& found, const seenSet* bits) {
    if (chosen.size() == L && chosen.back().size() >= found.elts.size()) return true;
    const uint64_t hash = mySet_sequenceHash(found.elts);
    if (isHeld(held, hash, found.elts)) return true;
    heldSequence sequence{hash, found.elts};
    if (bits == nullptr) {
      mySet_sort(found);
    } else {
      found.elts.clear();
      for (const int32_t k : index.grid.byIdDescending) {
        if (holdsRecord(*bits, k)) found.elts.push_back(index.grid.ids[static_cast<size_t>(k)]);
      }
    }
    offer(chosen, held, found.elts, std::move(sequence), L);
    return true;
  };
  if (!index.gridUsable || index.grid.sectors == 0) {
    probePairs(index, c, table, circles, [&](mySet& found) { return consider(found, nullptr); });
    return chosen;
  }
  // Where the grid's sectors list each probe's set, a set met before in this row is
  // recognised from the listing, before it is written out: whatever became of it
  // then, the offer turns it away now.
  const size_t records = index.grid.records.size();
  uint64_t allTags = 0;
  for (size_t k = 0; k < records; ++k) allTags += recordTag(static_cast<int32_t>(k));
  std::vector<seenSet> seen;
  std::vector<int32_t> positions;
  mySet found;
  searchScratch scratch;
  probePoints(c, table, circles, [&](const float* probe) {
    bool excluded = false;
    // A set of fewer than two, or no larger than the smallest of a full list, is
    // turned away: the listing stops once the set cannot be larger.
    const size_t above = chosen.size() == L ? std::max<size_t>(1, chosen.back().size()) : 1;
    if (pointIndex_listingAbove(index.grid, probe, above, positions, excluded) == listing::small) {
      return true;
    }
    const size_t size = excluded ? records - positions.size() : positions.size();
    if (size <= above) return true;
    uint64_t tag = 0;
    for (const int32_t k : positions) tag += recordTag(k);
    if (excluded) tag = allTags - tag;
    for (const seenSet& s : seen) {
      if (s.tag == tag && sameSet(s, positions, excluded, size)) return true;
    }
    seen.push_back(seenOf(records, positions, excluded, size, tag));
    found.elts.clear();
    pointIndex_fromListing(index.grid, positions, excluded, found, scratch);
    return consider(found, &seen.back());
  });
  return chosen;
}

void filterGroupIndex_enter(filterGroupIndex& index, int32_t c, const overlapTable& table,
                            const circleList& circles) {
  filterGroupIndex_join(index, c, table, filterGroupIndex_probe(index, c, table, circles));
}

void filterGroupIndex_join(filterGroupIndex& index, int32_t c, const overlapTable& table,
                           probedSets chosen) {
  topList own;
  for (auto& set : chosen) {
    own.sizes[own.count] = static_cast<int32_t>(set.size());
    own.ids[own.count] = setInterner_intern(index.interner, std::move(set));
    ++own.count;
  }
  const int32_t position = index.positionOf[static_cast<size_t>(c)];
  const size_t leaf = static_cast<size_t>(index.leaves) + static_cast<size_t>(position);
  storeList(index, leaf, own);
  refreshAncestors(index, leaf);
  if (position % kPrintEvery == 0) {
    // A new line: the kept ones end before it.
    index.printPositions.insert(position);
    index.replayValidBelow = std::min(index.replayValidBelow, position);
  } else {
    joinKeptLines(index, position, own);
  }
  index.groupSize += 1;
  index.groupPairs += rowSize(table, c);
}

void filterGroupIndex_leave(filterGroupIndex& index, int32_t c, const overlapTable& table) {
  const int32_t position = index.positionOf[static_cast<size_t>(c)];
  const size_t leaf = static_cast<size_t>(index.leaves) + static_cast<size_t>(position);
  if (position % kPrintEvery == 0) {
    index.replayValidBelow = std::min(index.replayValidBelow, position);  // its line goes
  } else {
    leaveKeptLines(index, position, listOf(index, leaf));
  }
  const listView own = listOf(index, leaf);
  for (int32_t j = 0; j < own.count; ++j) setInterner_release(index.interner, own.ids[j]);
  index.listCount[leaf] = 0;
  refreshAncestors(index, leaf);
  index.printPositions.erase(position);
  index.groupSize -= 1;
  index.groupPairs -= rowSize(table, c);
}

int32_t filterGroupIndex_bestSize(const filterGroupIndex& index) {
  return index.listCount[1] > 0 ? index.listSizes[static_cast<size_t>(index.L)] : 1;
}

mySet filterGroupIndex_bestSet(const filterGroupIndex& index, int32_t firstOfGroup,
                               const overlapTable& table, const std::vector<int32_t>& order,
                               const circleList& circles) {
  const int32_t M = filterGroupIndex_bestSize(index);
  if (M < 2) return mySet{{firstOfGroup}};  // no probe beat the seeds
  std::vector<int32_t> positions;
  positionsWithTop(index, 1, M, positions);
  std::vector<std::vector<int32_t>> arrived;   // distinct sets of size M, oldest first
  std::vector<heldSequence> arrivedSequences;  // as the search found them
  for (const int32_t position : positions) {
    probePairs(index, order[static_cast<size_t>(position)], table, circles, [&](mySet& found) {
      if (static_cast<int32_t>(found.elts.size()) == M) {
        const uint64_t hash = mySet_sequenceHash(found.elts);
        if (!isHeld(arrivedSequences, hash, found.elts)) {
          heldSequence sequence{hash, found.elts};
          mySet_sort(found);
          if (std::find(arrived.begin(), arrived.end(), found.elts) == arrived.end()) {
            arrived.push_back(found.elts);
            arrivedSequences.push_back(std::move(sequence));
          }
        }
      }
      return static_cast<int32_t>(arrived.size()) < index.L;
    });
    if (static_cast<int32_t>(arrived.size()) == index.L) break;
  }
  return mySet{arrived.back()};
}

void filterGroupIndex_replayStep(filterGroupIndex& index, const overlapTable& table,
                                 const std::vector<int32_t>& order, statistics& stat,
                                 runSink& sink) {
  // The merged list at a print position covers the circles ahead of it alone; the
  // kept lines and lists hold below replayValidBelow (joins and leaves keep them up
  // to date or move it down); the merge picks the same sizes in any order of the
  // parts (each id has one size).
  const auto L = static_cast<size_t>(index.L);
  size_t kept = 0;
  while (kept < index.replayLines.size() &&
         index.replayLines[kept].position < index.replayValidBelow) {
    ++kept;
  }
  index.replayLines.resize(kept);
  index.replayCounts.resize(kept);
  index.replaySizes.resize(kept * L);
  index.replayIds.resize(kept * L);
  for (const runEvent& e : index.replayLines) sink.event(e);
  topList ahead;
  size_t from = static_cast<size_t>(index.leaves);
  if (kept > 0) {
    ahead.count = index.replayCounts[kept - 1];
    std::copy_n(index.replaySizes.begin() + static_cast<ptrdiff_t>((kept - 1) * L), L, ahead.sizes);
    std::copy_n(index.replayIds.begin() + static_cast<ptrdiff_t>((kept - 1) * L), L, ahead.ids);
    from += static_cast<size_t>(index.replayLines[kept - 1].position);
  }
  for (auto at = index.printPositions.lower_bound(
           kept > 0 ? index.replayLines[kept - 1].position + 1 : 0);
       at != index.printPositions.end(); ++at) {
    const int32_t position = *at;
    // Bring the merged list up to the circles ahead of this one in the entry order.
    size_t lo = from;
    size_t hi = static_cast<size_t>(index.leaves) + static_cast<size_t>(position);
    from = hi;
    for (; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) mergeInto(ahead, listOf(index, lo++), index.L);
      if (hi & 1) mergeInto(ahead, listOf(index, --hi), index.L);
    }
    runEvent e;
    e.kind = runEventKind::entryProgress;
    e.position = position;
    e.size = rowSize(table, order[static_cast<size_t>(position)]);
    e.bar = barOf(ahead.count, ahead.sizes, index.L);
    sink.event(e);
    index.replayLines.push_back(e);
    index.replayCounts.push_back(ahead.count);
    const auto count = static_cast<size_t>(ahead.count);
    index.replaySizes.insert(index.replaySizes.end(), ahead.sizes, ahead.sizes + count);
    index.replaySizes.resize(index.replaySizes.size() + L - count, 0);
    index.replayIds.insert(index.replayIds.end(), ahead.ids, ahead.ids + count);
    index.replayIds.resize(index.replayIds.size() + L - count, 0);
  }
  index.replayValidBelow = std::numeric_limits<int32_t>::max();
  stat.noOfProcessedEntry += index.groupSize;
  stat.noOfIntersection += index.groupPairs;
}

}  // namespace maxrnn
