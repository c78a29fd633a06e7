// The iterative step: probe the crossing points of every visited circle with each
// circle of its row, keep the L largest sets of circles that cover a probe.
//
// Three ways of working give the same sets, slots, counters and lines:
// - with row ceilings (the runs of codes 1 and 2, no table): the largest probe set
//   of every row is counted first (probeCounts.cpp); the visit searches a row
//   again, and offers all its probes, only where that size beats I_o;
// - with counted sizes (a table, every code but 1, when the counts fit in memory):
//   the sizes of all probe sets are counted first, near by near; the visit then
//   searches again only the probes whose size beats I_o;
// - directly (a table for code 1, whose early stop leaves most rows unvisited):
//   each probe is searched when the visit reaches it, except repeats of a point
//   already probed.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

#include "machine/parallel.h"
#include "overlap/overlapSteps.h"
#include "overlap/probe.h"
#include "overlap/widenedArcBound.h"

namespace maxrnn {

namespace {

// Counted sizes take two bytes per row entry; beyond this many entries the step
// works directly.
constexpr int64_t kCountBudget = int64_t{1} << 26;

int32_t lastSlotSize(const mySetSet& result) {
  return mySet_count(*result.items.back());
}

// Slot j holds seed j: the j-th circle that takes part (every circle without a
// mask), circle 0 where too few do. Without circles there is nothing to name, and
// every slot holds an empty set.
mySetSet seedResult(int32_t n, int32_t L, const std::vector<int32_t>* mask) {
  mySetSet result = mySetSet_new(L);
  int32_t filled = 0;
  for (int32_t i = 0; i < n && filled < L; ++i) {
    if (mask != nullptr && (*mask)[static_cast<size_t>(i)] != 1) continue;
    result.items[static_cast<size_t>(filled)] = std::make_unique<mySet>(mySet{{i}});
    ++filled;
  }
  for (; filled < L; ++filled) {
    auto seed = std::make_unique<mySet>();
    if (n > 0) seed->elts.push_back(0);
    result.items[static_cast<size_t>(filled)] = std::move(seed);
  }
  return result;
}

// One visit keeps some 65,000 points probed: 1 MB.
constexpr int kProbedSlotBits = 16;

struct stepState {
  const overlapTable* table;  // null where the rows are searched again
  const circleList& circles;
  const pointSearch& search;
  mySetSet& result;
  int32_t bar;  // I_o
  mySet found;  // the search buffer, reused by every probe
  const probeCounts* counts;
  // Direct work only: rows already examined, and whether (0, 0) was probed.
  std::vector<char> examined;
  bool originProbed = false;
  // Slot by slot, the sequence in which the search found the set the slot holds
  // (empty for a seed); kept only for small L, where a scan of the slots is cheap.
  std::vector<heldSequence> held;
  // The walk along the boundary of the circle being visited (Euclidean circles
  // only), made when a probe first needs it.
  const boundSetting* walks = nullptr;
  int32_t visiting = -1;
  int32_t walked = -1;
  boundaryBound walk;
  mySet walkScratch;
  // The points probed so far, and those whose sets the walk showed no larger than
  // I_o, as far as the cache keeps them (a point may be forgotten, never mistaken
  // for another): a probe at any of them changes nothing.
  probeSizeCache probed{kProbedSlotBits};
  searchScratch scratch;  // the probes' search space
};

// False when the walk along the visited circle's boundary shows that the set at p
// is no larger than I_o: its search could change nothing.
bool mayBeatBar(stepState& state, floatPoint p) {
  if (state.walks == nullptr) return true;
  if (state.walked != state.visiting) {
    boundaryBound_build(state.walk, *state.walks, state.visiting, state.walkScratch);
    state.walked = state.visiting;
  }
  const int32_t bound = boundaryBound_at(state.walk, p);
  return bound < 0 || bound > state.bar;
}

// Small result sets are checked for a probe's set before it is sorted.
constexpr int32_t kHeldSlots = 64;

// Searches p and offers its set when it is larger than I_o. Sorting keeps the
// size, so a set too small for the result is dropped unsorted; a set the result
// already holds (the same search sequence as a slot's) changes nothing and is
// dropped unsorted too.
void offerProbe(stepState& state, floatPoint p) {
  if (state.probed.find(p) >= 0) return;  // a repeat changes nothing (see directProbe)
  state.found.elts.clear();
  pointSearch_run(state.search, p, state.found, state.scratch);
  state.probed.store(p, mySet_count(state.found));
  if (mySet_count(state.found) <= state.bar) return;
  const bool tracked = !state.held.empty();
  uint64_t hash = 0;
  if (tracked) {
    hash = mySet_sequenceHash(state.found.elts);
    for (const heldSequence& slot : state.held) {
      if (slot.hash == hash && slot.elts == state.found.elts) return;
    }
  }
  auto set = std::make_unique<mySet>(state.found);
  mySet_sort(*set);
  const mySet* offered = set.get();
  if (mySetSet_updateSortDescendingOrder(state.result, set) && tracked) {
    // The last slot's set left and the others moved down behind the new one.
    size_t at = 0;
    while (state.result.items[at].get() != offered) ++at;
    state.held.pop_back();
    state.held.insert(state.held.begin() + static_cast<std::ptrdiff_t>(at),
                      heldSequence{hash, state.found.elts});
  }
  state.bar = lastSlotSize(state.result);
}

bool beatsBar(probeSize size, int32_t bar) {
  return size == kCountUnknown || size > bar;
}

// A counted size beats I_o, or it was too large to keep and the walk cannot rule
// the probe out.
bool countedBeats(stepState& state, probeSize size, floatPoint p) {
  if (size != kCountUnknown) return size > state.bar;
  return state.bar < kCountUnknown || mayBeatBar(state, p);
}

void countedPair(stepState& state, int32_t a, size_t slot, int32_t b) {
  const probeSize firstSize = state.counts->first[slot];
  const probeSize secondSize = state.counts->second[slot];
  if (!beatsBar(firstSize, state.bar) && !beatsBar(secondSize, state.bar)) return;
  floatPoint first{};
  floatPoint second{};
  pairProbes(state.circles, a, b, first, second);
  if (countedBeats(state, firstSize, first)) offerProbe(state, first);
  if (countedBeats(state, secondSize, second)) offerProbe(state, second);
}

// A probe at a single-precision point that was already probed in this call changes
// nothing: its set is the same, and from its first probe on it is either in the
// result set or no larger than I_o (a set leaves the result set only when L sets at
// least as large stand ahead of it, and I_o never falls). Nor does a probe whose set
// the walk showed no larger than I_o once. Direct work therefore skips the repeats
// it can see cheaply: the second point of a tangent or non-crossing pair, (0, 0)
// after its first probe, the points that the cache of probed points still holds,
// and, among the points it would search, those of a pair that the other circle's
// row probed already.
struct pairSide {
  stepState& state;
  int32_t a;
  int32_t b;
  int known = -1;  // whether row b probed the pair's points: -1 not yet asked
  floatPoint earlierFirst{};
  floatPoint earlierSecond{};

  // When b was examined with a in its row, it probed the crossings of a (first
  // argument) and b, which mostly round to the same points.
  bool probedAlready(floatPoint p) {
    if (known < 0) {
      known = 0;
      if (state.examined[static_cast<size_t>(b)]) {
        pairProbes(state.circles, b, a, earlierFirst, earlierSecond);
        const std::span<const int32_t> rowB = overlapTable_row(*state.table, b);
        known = std::find(rowB.begin(), rowB.end(), a) != rowB.end() ? 1 : 0;
      }
    }
    return known == 1 && (samePoint(p, earlierFirst) || samePoint(p, earlierSecond));
  }
};

void directProbe(stepState& state, floatPoint p, pairSide* side) {
  if (isOrigin(p)) {
    if (state.originProbed) return;
    state.originProbed = true;
  }
  if (state.probed.find(p) >= 0) return;
  if (!mayBeatBar(state, p)) {
    state.probed.store(p, 0);  // its set cannot beat I_o now, nor later
    return;
  }
  if (side != nullptr && side->probedAlready(p)) return;
  offerProbe(state, p);
}

void directPair(stepState& state, int32_t a, int32_t b) {
  floatPoint first{};
  floatPoint second{};
  pairProbes(state.circles, a, b, first, second);
  pairSide side{state, a, b};
  directProbe(state, first, &side);
  if (!samePoint(second, first)) directProbe(state, second, &side);
}

// The visit's progress line, every hundredth entry.
void reportProgress(runSink& sink, int32_t position, int32_t size, int32_t bar) {
  runEvent e;
  e.kind = runEventKind::entryProgress;
  e.position = position;
  e.size = size;
  e.bar = bar;
  sink.event(e);
}

// The grid costs about a pass over the circles; it pays once the pairs to probe
// outnumber the circles.
int64_t pairsToVisit(const overlapTable& table, const std::vector<int32_t>& mask) {
  int64_t pairs = 0;
  for (size_t i = 0; i < table.rowSize.size(); ++i) {
    if (mask[i] == 1) pairs += table.rowSize[i];
  }
  return pairs;
}

}  // namespace

mySetSet iterativeStep_forOverlapTable(const stepContext& context, const overlapTable& table,
                                       const rtree& R_C, const std::vector<int32_t>& order,
                                       const circleList& circles, const rtreeInfo& info,
                                       const std::vector<int32_t>& mask) {
  const int32_t n = overlapTable_count(table);
  if (context.L < 1) return mySetSet_new(0);  // no slot to hold a bar
  mySetSet result = seedResult(n, context.L, &mask);

  const int64_t pairsAhead = pairsToVisit(table, mask);
  const bool manyPairs = pairsAhead >= n && pairsAhead >= 256;
  pointIndex grid;
  const bool useGrid = manyPairs && pointIndex_build(grid, R_C, info, context.threads);
  const pointSearch search{R_C, useGrid ? &grid : nullptr, info};
  probeCounts counts;
  const bool counted =
      manyPairs && !context.earlyStop &&
      probeCounts_build(counts, table, circles, mask, search, kCountBudget, context.threads);
  stepState state{&table,
                  circles,
                  search,
                  result,
                  lastSlotSize(result),
                  mySet{},
                  counted ? &counts : nullptr,
                  std::vector<char>(counted ? 0 : static_cast<size_t>(n), 0),
                  false,
                  {},
                  nullptr,
                  -1,
                  -1,
                  {},
                  {},
                  probeSizeCache{kProbedSlotBits},
                  {}};
  if (context.L <= kHeldSlots) state.held.resize(static_cast<size_t>(context.L));
  const boundSetting walks = boundSetting_new(circles, R_C, info);
  if (info.metric == 2) state.walks = &walks;

  int64_t processed = 0;
  int64_t pairs = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t a = order[static_cast<size_t>(j)];
    if (mask[static_cast<size_t>(a)] != 1) continue;
    const std::span<const int32_t> row = overlapTable_row(table, a);
    const auto size = static_cast<int32_t>(row.size());
    // Code 1: the rows that follow are no larger, so none can beat the bar.
    if (context.earlyStop && size < state.bar - 1) break;
    ++processed;
    if (j % 100 == 0) reportProgress(context.sink, j, size, state.bar);
    state.visiting = a;
    for (size_t k = 0; k < row.size(); ++k) {
      ++pairs;
      if (counted) {
        countedPair(state, a, static_cast<size_t>(counts.start[static_cast<size_t>(a)]) + k,
                    row[k]);
      } else {
        directPair(state, a, row[k]);
      }
    }
    if (!counted) state.examined[static_cast<size_t>(a)] = 1;
  }
  context.stat.noOfProcessedEntry += processed;
  context.stat.noOfIntersection += pairs;
  return result;
}

mySetSet iterativeStep(const stepContext& context, const overlapTable& table, const rtree& R_C,
                       const std::vector<int32_t>& order, const circleList& circles,
                       const rtreeInfo& info) {
  const std::vector<int32_t> mask(static_cast<size_t>(overlapTable_count(table)), 1);
  return iterativeStep_forOverlapTable(context, table, R_C, order, circles, info, mask);
}

mySetSet iterativeStep(const stepContext& context, const mySetSet& table, const rtree& R_C,
                       const std::vector<int32_t>& order, const circleList& circles,
                       const rtreeInfo& info) {
  return iterativeStep(context, overlapTable_of(table), R_C, order, circles, info);
}

namespace {

bool ceilingBeats(ceilingSize ceiling, int32_t bar) {
  return ceiling == kCeilingUnknown || ceiling > bar;
}

// A probe of a row whose set beat the bar the row was prepared under: pair k's
// first or second point, and the size of its set.
struct keptProbe {
  int32_t k;
  floatPoint p;
  int32_t size;
};

// What a worker makes of a row ahead of the visit: every probe that the walk and
// the search cannot rule out against bar, in the row's order.
struct preparedRow {
  std::vector<keptProbe> kept;
};

// One worker's buffers for preparing rows.
struct rowPreparer {
  mySet row;
  mySet found;
  searchScratch scratch;
  boundaryBound walk;
  probeSizeCache sizes;
};

void prepareRow(rowPreparer& w, const circleList& circles, const pointSearch& search,
                const boundSetting* walks, int32_t a, int32_t bar, preparedRow& out) {
  out.kept.clear();
  if (walks != nullptr) {
    boundaryBound_buildWithRow(w.walk, *walks, a, w.found, w.row);
  } else {
    overlapRow(circles, a, search.R_C, search.info, w.row, search.packed, &w.scratch);
  }
  // Where the walk's deepest point does not beat bar, no probe on the boundary does.
  const bool shallow = walks != nullptr && boundaryBound_deepest(w.walk) <= bar;
  for (size_t k = 0; k < w.row.elts.size(); ++k) {
    floatPoint first{};
    floatPoint second{};
    pairProbes(circles, a, w.row.elts[k], first, second);
    for (const floatPoint p : {first, second}) {
      if (shallow) {
        if (boundaryBound_near(w.walk, p)) continue;
      } else if (walks != nullptr) {
        const int32_t bound = boundaryBound_at(w.walk, p);
        if (bound >= 0 && bound <= bar) continue;
      }
      const int32_t size = pointSearch_size(search, p, w.found, w.scratch, w.sizes);
      if (size > bar) out.kept.push_back({static_cast<int32_t>(k), p, size});
    }
  }
}

// Rows prepared at once: enough to keep every worker busy, few enough that I_o,
// which rises as the visit goes, is not far above the bar they were prepared under.
constexpr int32_t kRowsAhead = 64;

// Rows visited before the ceilings of the rows ahead are refined (a quarter of
// them where there are fewer than four times as many).
constexpr int32_t kRefineAfter = 1024;

}  // namespace

mySetSet iterativeStep_forRowCeilings(const stepContext& context, const rowCeilings& ceilings,
                                      const pointSearch& search, const std::vector<int32_t>& order,
                                      const circleList& circles) {
  const auto n = static_cast<int32_t>(ceilings.sizes.size());
  if (context.L < 1) return mySetSet_new(0);  // no slot to hold a bar
  mySetSet result = seedResult(n, context.L, nullptr);
  // No table (the rows are searched again) and no counts (the ceilings stand for them).
  stepState state{.table = nullptr,
                  .circles = circles,
                  .search = search,
                  .result = result,
                  .bar = lastSlotSize(result),
                  .found = {},
                  .counts = nullptr,
                  .examined = {},
                  .originProbed = false,
                  .held = {},
                  .walks = nullptr,
                  .visiting = -1,
                  .walked = -1,
                  .walk = {},
                  .walkScratch = {},
                  .probed = probeSizeCache{kProbedSlotBits},
                  .scratch = {}};
  if (context.L <= kHeldSlots) state.held.resize(static_cast<size_t>(context.L));
  const boundSetting setting = boundSetting_new(circles, search.R_C, search.info, search.packed);
  const boundSetting* walks = search.info.metric == 2 ? &setting : nullptr;

  // The visit goes in entry order, offering every probe of a row whose ceiling
  // beats I_o until I_o reaches the ceiling. The rows ahead are prepared on the
  // workers under the I_o of the moment: a probe whose bound or set does not beat
  // it cannot beat the I_o of the visit, which only rises. The visit then offers
  // the probes kept, in order, searching again those that still beat I_o; a probe
  // offered or not makes the same change as in a visit that searches row by row.
  const int32_t workers = parallelWorkers(context.threads, n, 1);
  std::vector<rowPreparer> preparers(static_cast<size_t>(workers));
  std::vector<preparedRow> prepared;
  std::vector<int32_t> ahead;  // positions of the rows prepared
  int64_t pairs = 0;
  int32_t j = 0;
  int32_t batch = 1;
  std::vector<ceilingSize> largest = ceilings.largest;
  bool refined = false;
  // Code 1 stops at the first row below I_o - 1; the rows are visited in order of
  // non-increasing size, so once a row is that small, so is every row after it,
  // and none of them is prepared or refined.
  const auto stopsAt = [&](int32_t at, int32_t bar) {
    return context.earlyStop &&
           ceilings.sizes[static_cast<size_t>(order[static_cast<size_t>(at)])] < bar - 1;
  };
  bool stopped = false;
  while (j < n && !stopped) {
    const int32_t bar = state.bar;
    if (stopsAt(j, bar)) break;
    // The first rows, the largest, bring I_o near its end: the rows still ahead
    // whose count of circles beats it then take the walk's deepest point instead,
    // all at once and in the order they were counted, where the visit would walk
    // them one by one across the plane.
    if (!refined && j >= std::min(kRefineAfter, n / 4)) {
      refined = true;
      std::vector<uint8_t> chosen(static_cast<size_t>(n), 0);
      for (int32_t at = j; at < n && !stopsAt(at, bar); ++at) {
        const int32_t a = order[static_cast<size_t>(at)];
        chosen[static_cast<size_t>(a)] = ceilingBeats(largest[static_cast<size_t>(a)], bar) ? 1 : 0;
      }
      rowCeilings_refine(largest, ceilings, circles, search, chosen, context.threads);
    }
    ahead.clear();
    int32_t end = j;
    for (; end < n && static_cast<int32_t>(ahead.size()) < batch && !stopsAt(end, bar); ++end) {
      if (ceilingBeats(largest[static_cast<size_t>(order[static_cast<size_t>(end)])], bar)) {
        ahead.push_back(end);
      }
    }
    if (prepared.size() < ahead.size()) prepared.resize(ahead.size());
    parallelFor(context.threads, static_cast<int64_t>(ahead.size()), 1,
                [&](int64_t begin, int64_t stop, int32_t worker) {
                  for (int64_t i = begin; i < stop; ++i) {
                    const int32_t a = order[static_cast<size_t>(ahead[static_cast<size_t>(i)])];
                    prepareRow(preparers[static_cast<size_t>(worker)], circles, search, walks, a,
                               bar, prepared[static_cast<size_t>(i)]);
                  }
                });
    size_t next = 0;
    for (; j < end; ++j) {
      if (stopsAt(j, state.bar)) {
        stopped = true;
        break;
      }
      const int32_t a = order[static_cast<size_t>(j)];
      const int32_t size = ceilings.sizes[static_cast<size_t>(a)];
      if (j % 100 == 0) reportProgress(context.sink, j, size, state.bar);
      pairs += size;
      const ceilingSize ceiling = largest[static_cast<size_t>(a)];
      if (next < ahead.size() && ahead[next] == j) {
        const preparedRow& row = prepared[next++];
        int32_t pair = -1;
        for (const keptProbe& probe : row.kept) {
          if (probe.k != pair) {
            if (!ceilingBeats(ceiling, state.bar)) break;
            pair = probe.k;
          }
          if (probe.size > state.bar) offerProbe(state, probe.p);
        }
      }
    }
    // Few rows at first, while I_o climbs fast; more once it settles. One worker
    // prepares each row under the I_o of its own turn.
    if (workers > 1) batch = std::min(batch * 2, kRowsAhead * workers);
  }
  context.stat.noOfProcessedEntry += j;
  context.stat.noOfIntersection += pairs;
  return result;
}

void printResultSet(const mySetSet& result, runSink& sink) {
  for (int32_t i = 0; i < mySetSet_count(result); ++i) {
    runEvent e;
    e.kind = runEventKind::rankValue;
    e.position = i + 1;
    e.value = mySet_count(*result.items[static_cast<size_t>(i)]);
    sink.event(e);
  }
}

}  // namespace maxrnn
