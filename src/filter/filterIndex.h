#pragma once
// What the filter sweep needs to know about the exact step on its current group,
// kept up to date as circles enter and leave, so that a step whose best set cannot
// beat the best so far is replayed (its progress lines and counters) instead of
// probed again.
//
// Why that is exact: in a step a probe set enters the result only when it is
// larger than I_o and not already there, and a set leaves only when L sets at
// least as large stand ahead of it. So at every moment the L slots hold sets whose
// sizes are the L largest sizes of distinct probe sets found so far (size 1 seeds
// filling the rest), I_o is the L-th of those sizes, and slot 0 at the end has the
// size M of the largest probe set of the group (or 1). Per circle the index keeps
// its L largest distinct probe sets of two circles or more (equal sets share an
// id); a tree over the entry order merges them, which keeps exactly those sizes.
// The set in slot 0 is the newest of the first min(L, D) distinct sets of size M to
// arrive (D the number of distinct ones): no set of size M is turned away before L
// of them stand in the result. Only circles whose own largest set has size M can
// give one, so only those are probed again to find it.
#include <cstdint>
#include <set>
#include <vector>

#include "containers/set.h"
#include "overlap/circle.h"
#include "overlap/overlapTable.h"
#include "overlap/pointIndex.h"
#include "records/events.h"
#include "records/statistics.h"
#include "rtree/rtree.h"

namespace maxrnn {

// The index keeps at most this many sets per list; larger L takes the plain sweep.
constexpr int32_t kFilterIndexMaxL = 16;

// Distinct sets stored once, each with the number of holders that interned it and
// have not released it; a set no one holds is dropped and its id given to the next
// new set. Ids only tell sets apart: a set that comes back after it was dropped may
// get another id.
struct setInterner {
  std::vector<std::vector<int32_t>> sets;  // by id; empty when dropped
  std::vector<uint64_t> hashes;            // by id
  std::vector<int32_t> holders;            // by id; 0 when dropped
  std::vector<int32_t> freeIds;
  std::vector<int32_t> slots;  // open addressing: id + 1, 0 when free
  size_t live = 0;             // sets held
};

// The id of set, which gains a holder; a new set takes a free id, else the next one.
[[nodiscard]] int32_t setInterner_intern(setInterner& interner, std::vector<int32_t> set);
// One holder of id lets it go.
void setInterner_release(setInterner& interner, int32_t id);

struct filterGroupIndex {
  int32_t L = 0;
  const rtree* R_C = nullptr;
  rtreeInfo info;   // Euclidean, as in every exact step
  pointIndex grid;  // answers the probes when gridUsable
  bool gridUsable = false;
  int32_t leaves = 0;               // a power of two, at least the number of circles
  std::vector<int32_t> positionOf;  // entry-order position of every circle
  std::vector<int32_t> listCount;   // per tree node: sets in its list (at most L)
  std::vector<int32_t> listSizes;   // per tree node, L places: sizes, non-increasing
  std::vector<int32_t> listIds;     // per tree node, L places: interned ids
  setInterner interner;
  std::set<int32_t> printPositions;  // positions of group circles that print a line
  // The last replay's lines and the merged lists ahead of them (L places each),
  // kept up to date for the lines below replayValidBelow as circles join and leave.
  std::vector<runEvent> replayLines;
  std::vector<int32_t> replayCounts;
  std::vector<int32_t> replaySizes;
  std::vector<int32_t> replayIds;
  int32_t replayValidBelow = 0;
  int64_t groupSize = 0;
  int64_t groupPairs = 0;  // the sum of the group's row sizes
};

// The probes search R_C (kept by reference) under the Euclidean metric; threads may
// build the search's grid. Where release is given (R_C itself) and the grid answers
// every probe, the tree is released once the grid is made, before the index's
// lists take their memory.
[[nodiscard]] filterGroupIndex filterGroupIndex_new(const overlapTable& table,
                                                    const std::vector<int32_t>& order, int32_t L,
                                                    const rtree& R_C, const rtreeInfo& info,
                                                    int32_t threads = 1, rtree* release = nullptr);
// Circle c joins the group: its pairs are probed once, as the step probes them.
void filterGroupIndex_enter(filterGroupIndex& index, int32_t c, const overlapTable& table,
                            const circleList& circles);
// The two halves of filterGroupIndex_enter. The probing reads only what the index
// was built from, so any thread may probe any circle; joining keeps the order.
using probedSets = std::vector<std::vector<int32_t>>;
[[nodiscard]] probedSets filterGroupIndex_probe(const filterGroupIndex& index, int32_t c,
                                                const overlapTable& table,
                                                const circleList& circles);
void filterGroupIndex_join(filterGroupIndex& index, int32_t c, const overlapTable& table,
                           probedSets chosen);
void filterGroupIndex_leave(filterGroupIndex& index, int32_t c, const overlapTable& table);
// The size of slot 0 after a step on the current (non-empty) group.
[[nodiscard]] int32_t filterGroupIndex_bestSize(const filterGroupIndex& index);
// The set in slot 0 after a step on the current group, whose smallest circle (the
// first seed) is firstOfGroup.
[[nodiscard]] mySet filterGroupIndex_bestSet(const filterGroupIndex& index, int32_t firstOfGroup,
                                             const overlapTable& table,
                                             const std::vector<int32_t>& order,
                                             const circleList& circles);
// Reports the step's progress lines, with I_o as it stands at each, and adds its
// counters to stat, as the step on the current group would.
void filterGroupIndex_replayStep(filterGroupIndex& index, const overlapTable& table,
                                 const std::vector<int32_t>& order, statistics& stat,
                                 runSink& sink);

}  // namespace maxrnn
