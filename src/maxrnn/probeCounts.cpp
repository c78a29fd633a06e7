// The sizes of the probe sets, counted ahead of the iterative step's visit.
//
// The size of a probe set depends on the probe point alone, so the sizes can be
// counted in any order; the step then visits the circles in entry order and repeats
// a search only where the counted size beats I_o. Counting in Z order keeps the
// searches in one neighbourhood at a time, where the entry order jumps across the
// plane at every circle.
#include <algorithm>
#include <atomic>
#include <memory>

#include "driver/parallel.h"
#include "maxrnn/intersection.h"
#include "maxrnn/probe.h"

namespace maxrnn {

void pairProbes(const circleList& circles, int32_t a, int32_t b, floatPoint& first,
                floatPoint& second) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  inter_computeIntersectionTwoCirlce(circle_getCircle(circles, b), circle_getCircle(circles, a), x1,
                                     y1, x2, y2);
  first = {static_cast<float>(x1), static_cast<float>(y1)};
  second = {static_cast<float>(x2), static_cast<float>(y2)};
}

void pointSearch_run(const pointSearch& search, floatPoint p, mySet& found) {
  const float coordinates[kDim] = {p.x, p.y};
  if (search.grid != nullptr) {
    pointIndex_search(*search.grid, coordinates, search.info, found);
  } else {
    range_search(found, search.R_C, search.R_C.root, coordinates, 0.0, search.info);
  }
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

// One worker's view: the shared table, counts and flags, its own search buffer and
// its own memory of the size at (0, 0).
struct counter {
  const mySetSet& table;
  const circleList& circles;
  const pointSearch& search;
  probeCounts& counts;
  countedRows& counted;
  mySet found;
  int32_t originCount = -1;  // the size at (0, 0) once searched
};

// Rows per block of the parallel count: a block keeps a worker in one neighbourhood.
constexpr int64_t kCountGrain = 256;

probeSize stored(size_t size) {
  return size >= kCountUnknown ? kCountUnknown : static_cast<probeSize>(size);
}

probeSize countAt(counter& c, floatPoint p) {
  if (isOrigin(p) && c.originCount >= 0) return static_cast<probeSize>(c.originCount);
  c.found.elts.clear();
  pointSearch_run(c.search, p, c.found);
  const probeSize size = stored(c.found.elts.size());
  if (isOrigin(p)) c.originCount = size;
  return size;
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
    const std::vector<int32_t>& rowB = c.table.items[static_cast<size_t>(b)]->elts;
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
  if (!firstKnown) firstSize = countAt(c, first);
  if (!secondKnown) secondSize = samePoint(second, first) ? firstSize : countAt(c, second);
}

}  // namespace

bool probeCounts_build(probeCounts& counts, const mySetSet& table, const circleList& circles,
                       const std::vector<int32_t>& mask, const pointSearch& search, int64_t budget,
                       int32_t threads) {
  const size_t n = table.items.size();
  counts.start.assign(n, -1);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] != 1) continue;
    counts.start[i] = total;
    total += mySet_count(*table.items[i]);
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
  const std::vector<int32_t> nearbyFirst = circleList_nearbyOrder(circles);
  const auto rows = static_cast<int64_t>(nearbyFirst.size());
  const int32_t workers = parallelWorkers(threads, rows, kCountGrain);
  std::vector<counter> counters;
  counters.reserve(static_cast<size_t>(workers));
  for (int32_t w = 0; w < workers; ++w) {
    counters.push_back(counter{table, circles, search, counts, counted, mySet{}, -1});
  }
  parallelFor(threads, rows, kCountGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    counter& c = counters[static_cast<size_t>(worker)];
    for (int64_t at = begin; at < end; ++at) {
      const int32_t a = nearbyFirst[static_cast<size_t>(at)];
      const auto row = static_cast<size_t>(a);
      if (mask[row] != 1) continue;
      const std::vector<int32_t>& elts = table.items[row]->elts;
      for (size_t k = 0; k < elts.size(); ++k) {
        const auto slot = static_cast<size_t>(counts.start[row]) + k;
        countPair(c, a, elts[k], counts.first[slot], counts.second[slot]);
      }
      counted.markDone(a);
    }
  });
  return true;
}

}  // namespace maxrnn
