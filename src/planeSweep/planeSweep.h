#pragma once
// The rotated space (u = (x + y) / sqrt 2, v = (y - x) / sqrt 2), the axis sweep and
// the plane-sweep run (method code 4).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "overlap/circle.h"
#include "overlap/runFrame.h"
#include "records/events.h"
#include "records/method.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct interval {
  double lower = 0;
  double upper = 0;
  int32_t influenceValue = 0;
};

struct intervalList {
  std::vector<interval> items;
};

[[nodiscard]] inline interval interval_new() {
  return interval{};
}
// n zeroed slots.
[[nodiscard]] inline intervalList intervalList_new(int32_t n) {
  return intervalList{std::vector<interval>(static_cast<size_t>(n))};
}

// Endpoint vectors of n intervals: entries 2i (lower end, kind 0) and 2i + 1
// (upper end, kind 1), owner i.
struct endpointVectors {
  std::vector<double> values;
  std::vector<int32_t> kinds;
  std::vector<int32_t> owners;
};

// Each formula forms x + y (or -x + y) first, then adds or subtracts r, then
// divides by sqrt(2.0).
void findLowerLeftInNewDim(double x, double y, double r, double& u, double& v);
void findUpperRightInNewDim(double x, double y, double r, double& u, double& v);
void transformFromCircleToNewDimInterval(const circle& c, int32_t value, interval& u, interval& v,
                                         double scale);
void transformFromCircleListToNewDimIntervalList(const circleList& circles, intervalList& u,
                                                 intervalList& v, double scale);
[[nodiscard]] endpointVectors transformFromIntervalListToVector(const intervalList& list);
void transformBackToOrgDim(double u, double v, double& x, double& y);

// Indices of the first m endpoints in the order both sweeps visit them: the
// partition sort of the values read from the back, so non-decreasing values and, among equal
// values, the reverse of the order the sort leaves; no other tie-break.
[[nodiscard]] std::vector<int32_t> planeSweep_visitingOrder(const std::vector<double>& values,
                                                            int32_t m);

struct fourPointList {
  std::vector<fourPoint> items;
};

[[nodiscard]] inline fourPointList fourPointList_new(int32_t n) {
  return fourPointList{std::vector<fourPoint>(static_cast<size_t>(n))};
}

// L slots; slot 0 gets the first segment, in ascending order, that the most
// intervals cover. Reports every new best count (axisBest).
[[nodiscard]] intervalList findTopLIntervalAxis(int32_t L, const std::vector<double>& values,
                                                const std::vector<int32_t>& kinds, int32_t n,
                                                runSink& sink);
// Record 0: the corners (u lower/upper x v lower/upper) in rotated coordinates.
[[nodiscard]] fourPointList findOptimalInNewDim(int32_t L, const circleList& rhombi, runSink& sink);
// Record 0: the same corners in data coordinates.
[[nodiscard]] fourPointList findOptimalByPlaneSweep(int32_t L, const circleList& rhombi,
                                                    runSink& sink);

// The sample points' draws: the C library's generator as a process that never
// seeds it starts (the state srand(1) sets), one of its own per run, so that runs
// side by side, or one after another in one process, draw what the program draws.
struct sampleDraws {
  sampleDraws();
  sampleDraws(const sampleDraws&) = delete;
  sampleDraws& operator=(const sampleDraws&) = delete;
  [[nodiscard]] double next();  // the next value rand() would give, as a double
  random_data state{};
  char table[128]{};  // the generator's own state, as large as the C library's default
};

// lo + (hi - lo) / r for the next draw r, scaled by 1000 on the way.
[[nodiscard]] double rangeRandom(sampleDraws& draws, double lo, double hi);
// The same formula for a given draw r; r = 0 gives an infinite or NaN coordinate.
[[nodiscard]] double rangeRandomWithDraw(double lo, double hi, double r);
// Circles of R_C that the range search of radius 0 reports at (x, y) rounded to
// single precision, under the metric of info. Non-finite points find none.
[[nodiscard]] int32_t planeSweep_countCoveringCircles(const rtree& R_C, float x, float y,
                                                      const rtreeInfo& info);
// Mean count over the region's four corners, its centre and 995 drawn points;
// reports each point with its count (samplePoint).
[[nodiscard]] double planeSweep_calculateAvgInfluenceValue(const fourPointList& region,
                                                           const rtree& R_C, const rtreeInfo& info,
                                                           runSink& sink, int32_t threads = 1);
// Method code 4.
void planeSweep_main(runFrame& frame);

// Per circle of the sweeps (codes 4 and 5): the rhombus, its two rotated intervals,
// their four ends (value, kind, owner) and the visiting orders.
constexpr int64_t kSweepBytesPerCircle =
    sizeof(circle) + 2 * sizeof(interval) + 4 * (sizeof(double) + 2 * sizeof(int32_t)) + 4 * 12;
// The sweeps index the two ends of every object's interval in 32 bits.
constexpr int64_t kMostSweptObjects = INT32_MAX / 2;
constexpr const char* kMostSweptObjectsReason =
    "the sweeps index two interval ends per object in 32 bits";
// Per L: the two axes' intervals and the two regions' corners.
constexpr int64_t kRegionSlotBytes = 2 * sizeof(interval) + 2 * sizeof(fourPoint);
inline constexpr methodInfo kPlaneSweepMethod{4,
                                              "plane sweep",
                                              "plane sweep in rotated space",
                                              planeSweep_main,
                                              false,
                                              totalStorageRule::treesOnly,
                                              resultShape::region,
                                              false,
                                              true,
                                              {.bytesPerObject = kSweepBytesPerCircle,
                                               .bytesPerResultSlot = kRegionSlotBytes,
                                               .mostObjects = kMostSweptObjects,
                                               .mostObjectsReason = kMostSweptObjectsReason}};

}  // namespace maxrnn
