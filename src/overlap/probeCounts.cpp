// The sizes of the probe sets, counted ahead of the iterative step's visit.
//
// The size of a probe set depends on the probe point alone, so the sizes can be
// counted in any order; the step then visits the circles in entry order and repeats
// a search only where the counted size beats I_o. Counting in Z order keeps the
// searches in one neighbourhood at a time, where the entry order jumps across the
// plane at every circle. The ceilings keep only the largest size of each row, and
// make the rows as they count them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>

#include "machine/parallel.h"
#include "overlap/intersection.h"
#include "overlap/overlapSteps.h"
#include "overlap/probe.h"
#include "overlap/widenedArcBound.h"

namespace maxrnn {

void pairProbes(const circleList& circles, int32_t a, int32_t b, floatPoint& first,
                floatPoint& second) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  intersection_ofTwoCircles(circle_getCircle(circles, b), circle_getCircle(circles, a), x1, y1, x2,
                            y2);
  first = {static_cast<float>(x1), static_cast<float>(y1)};
  second = {static_cast<float>(x2), static_cast<float>(y2)};
}

const pointIndex* lazyPointIndex::forSearch() {
  const pointIndex* ready = ready_.load(std::memory_order_acquire);
  if (ready != nullptr) return ready;
  if (searches_.fetch_add(1, std::memory_order_relaxed) < limit_) return nullptr;
  std::call_once(making_, [this] {
    const bool built = packed_ != nullptr && packed_->usable
                           ? pointIndex_build(grid_, *packed_, threads_)
                           : pointIndex_build(grid_, R_C_, info_, threads_);
    if (built) {
      ready_.store(&grid_, std::memory_order_release);
    } else {
      grid_ = pointIndex{};
    }
  });
  return ready_.load(std::memory_order_acquire);
}

void pointSearch_run(const pointSearch& search, floatPoint p, mySet& found) {
  searchScratch scratch;
  pointSearch_run(search, p, found, scratch);
}

void pointSearch_run(const pointSearch& search, floatPoint p, mySet& found,
                     searchScratch& scratch) {
  const float coordinates[kDim] = {p.x, p.y};
  const pointIndex* grid = search.grid;
  if (grid == nullptr && search.lazy != nullptr) grid = search.lazy->forSearch();
  if (grid != nullptr) {
    pointIndex_search(*grid, coordinates, search.info, found, scratch);
  } else if (search.packed != nullptr && search.packed->usable) {
    packed_rangeSearch(found, nullptr, *search.packed, coordinates, 0.0, search.info, scratch);
  } else {
    rangeSearch(found, search.R_C, search.R_C.root, coordinates, 0.0, search.info, scratch);
  }
}

namespace {

uint64_t keyOf(floatPoint p) {
  return uint64_t{std::bit_cast<uint32_t>(p.x)} << 32 | std::bit_cast<uint32_t>(p.y);
}

}  // namespace

int32_t probeSizeCache::find(floatPoint p) const {
  if (slots_.empty()) return -1;
  const uint64_t key = keyOf(p);
  const slot& s = slots_[(key * 0x9E3779B97F4A7C15u) >> (64 - slotBits_)];
  return s.size >= 0 && s.key == key ? s.size : -1;
}

void probeSizeCache::store(floatPoint p, int32_t size) {
  if (slots_.empty()) slots_.resize(size_t{1} << slotBits_);
  const uint64_t key = keyOf(p);
  slots_[(key * 0x9E3779B97F4A7C15u) >> (64 - slotBits_)] = {key, size};
}

int32_t pointSearch_size(const pointSearch& search, floatPoint p, mySet& found,
                         searchScratch& scratch, probeSizeCache& cache) {
  const int32_t cached = cache.find(p);
  if (cached >= 0) return cached;
  found.elts.clear();
  pointSearch_run(search, p, found, scratch);
  const int32_t size = mySet_count(found);
  cache.store(p, size);
  return size;
}

namespace {

// Rows counted so far, shared by the workers: a row's flag is raised (release)
// once all its sizes are stored, so a worker that sees it (acquire) may read them.
struct countedRows {
  explicit countedRows(size_t n) : flags(new std::atomic<uint8_t>[n]) {
    for (size_t i = 0; i < n; ++i) flags[i].store(0, std::memory_order_relaxed);
  }
  [[nodiscard]] bool done(int32_t row) const {
    return flags[static_cast<size_t>(row)].load(std::memory_order_acquire) != 0;
  }
  void markDone(int32_t row) {
    flags[static_cast<size_t>(row)].store(1, std::memory_order_release);
  }
  std::unique_ptr<std::atomic<uint8_t>[]> flags;
};

// A worker's probe searches: its own buffer and its own memory of the size at
// (0, 0), which the pairs of concentric circles probe again and again.
struct sizeSearch {
  const pointSearch& search;
  mySet found;
  probeSizeCache sizes;  // of the points searched last
  // The walk along the boundary of the circle whose row is counted: a size may be
  // its bound instead of the search's. It is never below, and the visit searches
  // again every probe whose size beats I_o, so only the searches it repeats change.
  const boundSetting* walks = nullptr;  // none: every size is searched
  boundaryBound walk;
  searchScratch scratch;  // the searches' space
};

void sizeSearch_walk(sizeSearch& s, int32_t a) {
  if (s.walks != nullptr) boundaryBound_build(s.walk, *s.walks, a, s.found);
}

// One worker's view: the shared table, counts and flags, and its searches.
struct counter {
  const overlapTable& table;
  const circleList& circles;
  probeCounts& counts;
  countedRows& counted;
  sizeSearch sizes;
};

// Rows per block of the parallel count: a block keeps a worker in one neighbourhood.
constexpr int64_t kCountGrain = 256;

probeSize stored(size_t size) {
  return size >= kCountUnknown ? kCountUnknown : static_cast<probeSize>(size);
}

// The size of the set the search finds at p.
int32_t searchedSize(sizeSearch& s, floatPoint p) {
  return pointSearch_size(s.search, p, s.found, s.scratch, s.sizes);
}

// The size at p, or the walk's bound of it.
int32_t sizeAt(sizeSearch& s, floatPoint p) {
  if (s.walks != nullptr) {
    const int32_t bound = boundaryBound_at(s.walk, p);
    if (bound >= 0) return bound;
  }
  return searchedSize(s, p);
}

probeSize countAt(sizeSearch& s, floatPoint p) {
  return stored(static_cast<size_t>(sizeAt(s, p)));
}

ceilingSize storedCeiling(int32_t size) {
  return size >= kCeilingUnknown ? kCeilingUnknown : static_cast<ceilingSize>(size);
}

// The two sizes of the pair of a with b, taken from b's row when b was counted with
// a in its row and the points came out the same from that side.
void countPair(counter& c, int32_t a, int32_t b, probeSize& firstSize, probeSize& secondSize) {
  floatPoint first{};
  floatPoint second{};
  pairProbes(c.circles, a, b, first, second);
  bool firstKnown = false;
  bool secondKnown = false;
  if (c.counted.done(b)) {
    const std::span<const int32_t> rowB = overlapTable_row(c.table, b);
    const auto at = std::find(rowB.begin(), rowB.end(), a);
    if (at != rowB.end()) {
      const auto slot =
          static_cast<size_t>(c.counts.start[static_cast<size_t>(b)] + (at - rowB.begin()));
      floatPoint otherFirst{};
      floatPoint otherSecond{};
      pairProbes(c.circles, b, a, otherFirst, otherSecond);
      const auto fromOtherSide = [&](floatPoint p, probeSize& size) {
        if (samePoint(p, otherFirst)) {
          size = c.counts.first[slot];
          return true;
        }
        if (samePoint(p, otherSecond)) {
          size = c.counts.second[slot];
          return true;
        }
        return false;
      };
      firstKnown = fromOtherSide(first, firstSize);
      secondKnown = fromOtherSide(second, secondSize);
    }
  }
  if (!firstKnown) firstSize = countAt(c.sizes, first);
  if (!secondKnown) secondSize = samePoint(second, first) ? firstSize : countAt(c.sizes, second);
}

// Raises a shared ceiling to size. Ceilings only rise, so the raises of several
// workers may come in any order.
void raiseTo(std::atomic<ceilingSize>& ceiling, ceilingSize size) {
  ceilingSize now = ceiling.load(std::memory_order_relaxed);
  while (now < size && !ceiling.compare_exchange_weak(now, size, std::memory_order_relaxed)) {
  }
}

// One worker's view of the ceilings: the shared sizes, ceilings and flags, its row
// buffer and its searches.
struct ceilingCounter {
  const circleList& circles;
  rowCeilings& ceilings;
  std::atomic<ceilingSize>* largest;
  countedRows& counted;
  mySet row;
  sizeSearch sizes;
};

// The ceiling of row a from the walk along a's boundary, which also yields the
// row: the walk's bound of every probe on the boundary (its deepest point with the
// angles, its fullest sector without), and the search of each probe that the
// crossing's rounding left off it. Each row stands alone.
int32_t walkCeiling(ceilingCounter& c, int32_t a, bool angled) {
  if (angled) {
    boundaryBound_buildWithRow(c.sizes.walk, *c.sizes.walks, a, c.sizes.found, c.row);
  } else {
    boundaryBound_countWithRow(c.sizes.walk, *c.sizes.walks, a, c.sizes.found, c.row);
  }
  if (c.row.elts.empty()) return 0;
  // The row's circles lie apart in the list: ask for all of them at once.
  for (const int32_t b : c.row.elts) __builtin_prefetch(&c.circles.items[static_cast<size_t>(b)]);
  int32_t top = boundaryBound_deepest(c.sizes.walk);
  for (const int32_t b : c.row.elts) {
    if (top >= kCeilingUnknown) break;
    floatPoint first{};
    floatPoint second{};
    pairProbes(c.circles, a, b, first, second);
    for (const floatPoint p : {first, second}) {
      if (!boundaryBound_near(c.sizes.walk, p)) top = std::max(top, searchedSize(c.sizes, p));
    }
  }
  return top;
}

// Row a and its ceiling from the walk without the angles: the sectors need no angle
// and no sort, and beat I_o on few rows, which rowCeilings_refine walks again with
// the angles.
void countCeilingByWalk(ceilingCounter& c, int32_t a) {
  const int32_t top = walkCeiling(c, a, false);
  c.ceilings.sizes[static_cast<size_t>(a)] = mySet_count(c.row);
  raiseTo(c.largest[static_cast<size_t>(a)], storedCeiling(top));
}

// Row a and its ceiling without a walk. A pair whose points two rows both probe
// (b's row holds a and the points come out the same from b's side) is searched by
// the row that comes first, which raises the other's ceiling too; the later row
// leaves it out. Either way every probe of a row is in its ceiling once both rows
// are done.
void countCeiling(ceilingCounter& c, int32_t a) {
  if (c.sizes.walks != nullptr) {
    countCeilingByWalk(c, a);
    return;
  }
  const pointSearch& search = c.sizes.search;
  overlapRow(c.circles, a, search.R_C, search.info, c.row, search.packed, &c.sizes.scratch);
  c.ceilings.sizes[static_cast<size_t>(a)] = mySet_count(c.row);
  ceilingSize top = 0;
  for (const int32_t b : c.row.elts) {
    floatPoint first{};
    floatPoint second{};
    pairProbes(c.circles, a, b, first, second);
    floatPoint otherFirst{};
    floatPoint otherSecond{};
    const bool shared = overlapRow_holds(c.circles, b, a, search.info);
    if (shared) pairProbes(c.circles, b, a, otherFirst, otherSecond);
    const bool searchedByB = shared && c.counted.done(b);
    const auto knownFromB = [&](floatPoint p) {
      return searchedByB && (samePoint(p, otherFirst) || samePoint(p, otherSecond));
    };
    ceilingSize firstSize = 0;
    ceilingSize secondSize = 0;
    if (!knownFromB(first)) firstSize = storedCeiling(sizeAt(c.sizes, first));
    if (!knownFromB(second)) {
      // A second point equal to the first is known from b exactly when the first is.
      secondSize = samePoint(second, first) ? firstSize : storedCeiling(sizeAt(c.sizes, second));
    }
    top = std::max({top, firstSize, secondSize});
    if (!shared || searchedByB) continue;
    for (const floatPoint p : {otherFirst, otherSecond}) {
      if (samePoint(p, first)) {
        raiseTo(c.largest[static_cast<size_t>(b)], firstSize);
      } else if (samePoint(p, second)) {
        raiseTo(c.largest[static_cast<size_t>(b)], secondSize);
      }
    }
  }
  raiseTo(c.largest[static_cast<size_t>(a)], top);
  c.counted.markDone(a);
}

}  // namespace

bool probeCounts_build(probeCounts& counts, const overlapTable& table, const circleList& circles,
                       const std::vector<int32_t>& mask, const pointSearch& search, int64_t budget,
                       int32_t threads) {
  const size_t n = table.rowSize.size();
  counts.start.assign(n, -1);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] != 1) continue;
    counts.start[i] = total;
    total += table.rowSize[i];
  }
  if (total > budget) {
    counts = probeCounts{};
    return false;
  }
  counts.first.resize(static_cast<size_t>(total));
  counts.second.resize(static_cast<size_t>(total));
  // Every size is that of its probe's search, whoever counts it and whether it is
  // read off the other side of a pair: the counts do not depend on the threads.
  countedRows counted(n);
  const boundSetting setting = boundSetting_new(circles, search.R_C, search.info);
  const boundSetting* walks = search.info.metric == 2 ? &setting : nullptr;
  const std::vector<int32_t> nearbyFirst = circleList_nearbyOrder(circles);
  const auto rows = static_cast<int64_t>(nearbyFirst.size());
  const int32_t workers = parallelWorkers(threads, rows, kCountGrain);
  std::vector<counter> counters;
  counters.reserve(static_cast<size_t>(workers));
  for (int32_t w = 0; w < workers; ++w) {
    counters.push_back(
        counter{table, circles, counts, counted, sizeSearch{search, mySet{}, {}, walks, {}, {}}});
  }
  parallelFor(threads, rows, kCountGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    counter& c = counters[static_cast<size_t>(worker)];
    for (int64_t at = begin; at < end; ++at) {
      const int32_t a = nearbyFirst[static_cast<size_t>(at)];
      const auto row = static_cast<size_t>(a);
      if (mask[row] != 1) continue;
      const std::span<const int32_t> elts = overlapTable_row(table, a);
      sizeSearch_walk(c.sizes, a);
      for (size_t k = 0; k < elts.size(); ++k) {
        const auto slot = static_cast<size_t>(counts.start[row]) + k;
        countPair(c, a, elts[k], counts.first[slot], counts.second[slot]);
      }
      counted.markDone(a);
    }
  });
  return true;
}

namespace {

// The ceiling counters of every worker, and the walks they share.
struct ceilingWorkers {
  ceilingWorkers(const circleList& circles, rowCeilings& ceilings,
                 std::atomic<ceilingSize>* largest, const pointSearch& search, int32_t threads,
                 int64_t rows)
      : counted(circles.items.size()),
        setting(boundSetting_new(circles, search.R_C, search.info, search.packed)) {
    const boundSetting* walks = search.info.metric == 2 ? &setting : nullptr;
    const int32_t workers = parallelWorkers(threads, rows, kCountGrain);
    counters.reserve(static_cast<size_t>(workers));
    for (int32_t w = 0; w < workers; ++w) {
      counters.push_back(ceilingCounter{circles, ceilings, largest, counted, mySet{},
                                        sizeSearch{search, mySet{}, {}, walks, {}, {}}});
    }
  }
  countedRows counted;
  boundSetting setting;
  std::vector<ceilingCounter> counters;
};

}  // namespace

bool rowCeilings_build(rowCeilings& ceilings, const circleList& circles, const pointSearch& search,
                       int32_t threads, const std::vector<int32_t>* nearby, bool plainKnown) {
  ceilings = rowCeilings{};
  if (!plainKnown && !overlapTree_isPlain(circles, search.R_C, search.info)) return false;
  const size_t n = circles.items.size();
  ceilings.sizes.assign(n, 0);
  std::unique_ptr<std::atomic<ceilingSize>[]> largest(new std::atomic<ceilingSize>[n]);
  for (size_t i = 0; i < n; ++i) largest[i].store(0, std::memory_order_relaxed);
  ceilings.nearby = nearby != nullptr ? *nearby : circleList_nearbyOrder(circles);
  const auto rows = static_cast<int64_t>(n);
  ceilingWorkers workers(circles, ceilings, largest.get(), search, threads, rows);
  parallelFor(threads, rows, kCountGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    ceilingCounter& c = workers.counters[static_cast<size_t>(worker)];
    for (int64_t at = begin; at < end; ++at) {
      countCeiling(c, ceilings.nearby[static_cast<size_t>(at)]);
    }
  });
  ceilings.largest.resize(n);
  for (size_t i = 0; i < n; ++i) ceilings.largest[i] = largest[i].load(std::memory_order_relaxed);
  return true;
}

void rowCeilings_refine(std::vector<ceilingSize>& largest, const rowCeilings& ceilings,
                        const circleList& circles, const pointSearch& search,
                        const std::vector<uint8_t>& chosen, int32_t threads) {
  if (search.info.metric != 2) return;  // the ceilings came from no walk
  std::vector<int32_t> rows;
  for (const int32_t a : ceilings.nearby) {
    if (chosen[static_cast<size_t>(a)] != 0) rows.push_back(a);
  }
  const auto count = static_cast<int64_t>(rows.size());
  rowCeilings unused;
  ceilingWorkers workers(circles, unused, nullptr, search, threads, count);
  parallelFor(threads, count, kCountGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    ceilingCounter& c = workers.counters[static_cast<size_t>(worker)];
    for (int64_t at = begin; at < end; ++at) {
      const int32_t a = rows[static_cast<size_t>(at)];
      largest[static_cast<size_t>(a)] = storedCeiling(walkCeiling(c, a, true));
    }
  });
}

namespace {

// The row of a from the walk's candidates, walked with or without the angles.
void walkWithRow(boundaryBound& bound, const boundSetting& setting, int32_t a, mySet& found,
                 mySet& row, bool angled) {
  if (angled) {
    boundaryBound_build(bound, setting, a, found);
  } else {
    boundaryBound_count(bound, setting, a, found);
  }
  const auto rowRadius =
      static_cast<double>(static_cast<float>(circle_getCircle(setting.circles, a).radius));
  if (!(bound.reach >= rowRadius)) {
    overlapRow(setting.circles, a, setting.R_C, setting.info, row, setting.packed, &bound.scratch);
    return;
  }
  row.elts.clear();
  bool ownSkipped = false;
  for (size_t i = 0; i < found.elts.size(); ++i) {
    const int32_t id = found.elts[i];
    if (id == a && !ownSkipped) {
      ownSkipped = true;
    } else if (overlapRow_meets(setting.circles, a, bound.squares[i], setting.info)) {
      row.elts.push_back(id);
    }
  }
}

}  // namespace

void boundaryBound_buildWithRow(boundaryBound& bound, const boundSetting& setting, int32_t a,
                                mySet& found, mySet& row) {
  walkWithRow(bound, setting, a, found, row, true);
}

void boundaryBound_countWithRow(boundaryBound& bound, const boundSetting& setting, int32_t a,
                                mySet& found, mySet& row) {
  walkWithRow(bound, setting, a, found, row, false);
}

}  // namespace maxrnn
