#pragma once
// What the iterative step's two ways of working share: the probe points of a pair,
// the radius-0 search through the grid or the tree, and the sizes of the probe sets
// counted ahead of the visit.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "containers/set.h"
#include "overlap/circle.h"
#include "overlap/overlapTable.h"
#include "overlap/pointIndex.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct floatPoint {
  float x;
  float y;
};

// Equal as the search sees them (0 and -0 give the same search).
[[nodiscard]] inline bool samePoint(floatPoint a, floatPoint b) {
  return a.x == b.x && a.y == b.y;
}
[[nodiscard]] inline bool isOrigin(floatPoint p) {
  return p.x == 0.0f && p.y == 0.0f;
}

// The crossing points of circle b (first argument) and circle a, rounded to single
// precision: the two probes of the pair when a is visited.
void pairProbes(const circleList& circles, int32_t a, int32_t b, floatPoint& first,
                floatPoint& second);

// The grid over R_C's squares, made once the tree has answered a number of radius-0
// searches: where the walks bound most probes and the kept sizes answer the rest,
// few are searched, and the grid would take more time and memory than it saves.
// Any thread may ask; the first past the number makes the grid while those past it
// wait, the others search the tree meanwhile. Either answers the same.
class lazyPointIndex {
 public:
  // Where packed is given and usable, the grid is made from it, and R_C is not read.
  lazyPointIndex(const rtree& R_C, const rtreeInfo& info, int32_t threads, int64_t treeSearches,
                 const packedTree* packed = nullptr)
      : R_C_(R_C), info_(info), threads_(threads), limit_(treeSearches), packed_(packed) {}
  lazyPointIndex(const lazyPointIndex&) = delete;
  lazyPointIndex& operator=(const lazyPointIndex&) = delete;
  // The grid for a search, or nullptr for one the tree answers (counted).
  [[nodiscard]] const pointIndex* forSearch();
  // Whether the grid was made and is usable.
  [[nodiscard]] bool made() const { return ready_.load(std::memory_order_acquire) != nullptr; }

 private:
  const rtree& R_C_;
  const rtreeInfo& info_;
  int32_t threads_;
  int64_t limit_;
  const packedTree* packed_;
  std::atomic<int64_t> searches_{0};
  std::atomic<const pointIndex*> ready_{nullptr};
  std::once_flag making_;
  pointIndex grid_;
};

// The radius-0 search on R_C, answered by the grid when there is one.
struct pointSearch {
  const rtree& R_C;
  const pointIndex* grid;
  const rtreeInfo& info;
  const packedTree* packed = nullptr;  // R_C laid out for searching, where given
  lazyPointIndex* lazy = nullptr;      // where grid is null: the grid made on demand
};

// Appends what rangeSearch(found, R_C, R_C.root, p, 0.0, info) appends, in the
// caller's work space (without one, in a space of its own).
void pointSearch_run(const pointSearch& search, floatPoint p, mySet& found, searchScratch& scratch);
void pointSearch_run(const pointSearch& search, floatPoint p, mySet& found);

// The sizes of the sets found at the points searched last, by the bits of the
// points' coordinates (direct-mapped: a point's slot keeps the last point stored
// there). A set depends on the point alone, and the probes crowd where many circles
// meet: every circle passes through the k-th nearest site of its object, so the
// circles of one site's objects cross each other at that site, and their rows offer
// the same few points again and again (some five thousand distinct points among
// 1.8 million probes on a map of cities and airports).
class probeSizeCache {
 public:
  probeSizeCache() = default;
  // 2^slotBits slots (1 to 30; 13 by default).
  explicit probeSizeCache(int slotBits) : slotBits_(slotBits) {}
  // The size stored for p, or -1.
  [[nodiscard]] int32_t find(floatPoint p) const;
  void store(floatPoint p, int32_t size);

 private:
  struct slot {
    uint64_t key = 0;
    int32_t size = -1;
  };
  int slotBits_ = 13;
  std::vector<slot> slots_;  // made at the first store
};

// The size of the set pointSearch_run finds at p, from the cache where it holds p,
// else searched (found is the search's buffer, scratch its work space) and stored.
[[nodiscard]] int32_t pointSearch_size(const pointSearch& search, floatPoint p, mySet& found,
                                       searchScratch& scratch, probeSizeCache& cache);

// For every circle of the mask, the sizes of the two probe sets of each pair of its
// row, at start[a] + position in the row. A size of kCountUnknown or more is stored
// as kCountUnknown.
// One byte a probe: most probe sets are small, and a larger one is searched again
// at the visit whatever the bar.
using probeSize = uint8_t;
struct probeCounts {
  std::vector<int64_t> start;
  std::vector<probeSize> first;
  std::vector<probeSize> second;
};
constexpr probeSize kCountUnknown = 255;

// Counts every probe of the circles that the mask admits, visiting them in Z order
// of their centres so that consecutive searches meet the same part of the index.
// False (and nothing counted) when the counts would take more than budget entries.
[[nodiscard]] bool probeCounts_build(probeCounts& counts, const overlapTable& table,
                                     const circleList& circles, const std::vector<int32_t>& mask,
                                     const pointSearch& search, int64_t budget,
                                     int32_t threads = 1);

// Per circle, the size of its row and the largest size among the probe sets of its
// pairs, or a bound of it (0 without pairs; kCeilingUnknown for kCeilingUnknown or
// more), made row by row without keeping the rows. A visit that meets a row whose
// ceiling does not beat I_o skips the row: none of its probes could change the
// result. Two bytes a circle where the sizes of every probe take two bytes a pair;
// one byte, full at 255, would let every row of a dense data set through, where I_o
// climbs into the hundreds.
using ceilingSize = uint16_t;
constexpr ceilingSize kCeilingUnknown = 65535;
struct rowCeilings {
  std::vector<int32_t> sizes;
  std::vector<ceilingSize> largest;
  std::vector<int32_t> nearby;  // the rows in the order they were counted
};

// Counts every row of R_C in Z order of the centres (nearby, where given, is
// circleList_nearbyOrder of the circles; plainKnown says the caller found
// overlapTree_isPlain to hold), each probe once where the
// two rows of a pair round its points alike. False (and nothing counted) when
// overlapTree_isPlain does not hold: which pairs two rows share is then not known
// without the rows.
[[nodiscard]] bool rowCeilings_build(rowCeilings& ceilings, const circleList& circles,
                                     const pointSearch& search, int32_t threads = 1,
                                     const std::vector<int32_t>* nearby = nullptr,
                                     bool plainKnown = false);

// Euclidean ceilings count the circles over the fullest of eight sectors of a
// row's boundary, which the rows that do not beat I_o need no finer. For each row
// chosen (non-zero), largest receives the ceiling from the walk's deepest point
// instead: never above the count, and still never below a probe's size. The chosen
// rows are walked in the order they were counted.
void rowCeilings_refine(std::vector<ceilingSize>& largest, const rowCeilings& ceilings,
                        const circleList& circles, const pointSearch& search,
                        const std::vector<uint8_t>& chosen, int32_t threads = 1);

}  // namespace maxrnn
