#pragma once
// The rotated space (u = (x + y) / sqrt 2, v = (y - x) / sqrt 2), the axis sweep and
// the plane-sweep run (method code 4).
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/config.h"
#include "maxrnn/circle.h"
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

// Endpoint vectors of n intervals: entries 2i (lower end, kind 0) and 2i + 1
// (upper end, kind 1), owner i.
struct endpointVectors {
  std::vector<double> values;
  std::vector<int32_t> kinds;
  std::vector<int32_t> owners;
};

void findLowerLeftInNewDim(double x, double y, double r, double& u, double& v);
void findUpperRightInNewDim(double x, double y, double r, double& u, double& v);
void transformFromCircleToNewDimInterval(const circle& c, int32_t value, interval& u, interval& v,
                                         double scale);
void transformFromCircleListToNewDimIntervalList(const circleList& circles, intervalList& u,
                                                 intervalList& v, double scale);
[[nodiscard]] endpointVectors transformFromIntervalListToVector(const intervalList& list);
void transformBackToOrgDim(double u, double v, double& x, double& y);

struct fourPoint {
  double x[4] = {};
  double y[4] = {};
};

struct fourPointList {
  std::vector<fourPoint> items;
};

[[nodiscard]] intervalList findTopLIntervalAxis(int32_t L, const std::vector<double>& values,
                                                const std::vector<int32_t>& kinds, int32_t n);
[[nodiscard]] fourPointList findOptimalInNewDim(int32_t L, const circleList& rhombi);
[[nodiscard]] fourPointList findOptimalByPlaneSweep(int32_t L, const circleList& rhombi);

[[nodiscard]] double rangeRandom(double lo, double hi);
[[nodiscard]] double planeSweep_calculateAvgInfluenceValue(const fourPointList& region,
                                                           const rtree& R_C,
                                                           const rtreeInfo& info);
// Method code 4.
void planeSweep_main(config& cfg);

}  // namespace maxrnn
