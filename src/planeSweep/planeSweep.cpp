// The rotated space and the axis sweep: every rhombus is an axis-parallel square
// there, so each axis can be swept on its own for its most covered segment.
#include "planeSweep/planeSweep.h"

#include <cmath>
#include <numeric>

#include "containers/qsort.h"

namespace maxrnn {

// For r = 0 this is the plain 45-degree rotation. The rhombus of radius r reaches r / sqrt(2) from
// its centre along both rotated axes, so this gives the two lower ends, and findUpperRightInNewDim
// the upper ones.
void findLowerLeftInNewDim(double x, double y, double r, double& u, double& v) {
  u = ((x + y) - r) / std::sqrt(2.0);
  v = ((-x + y) - r) / std::sqrt(2.0);
}

void findUpperRightInNewDim(double x, double y, double r, double& u, double& v) {
  u = ((x + y) + r) / std::sqrt(2.0);
  v = ((-x + y) + r) / std::sqrt(2.0);
}

// Overwrites u and v with the rhombus's extent on each rotated axis. Centre (3, 1) with r = 2
// gives u from (4 - 2) / sqrt(2) = 1.41 to 6 / sqrt(2) = 4.24, and v from (-2 - 2) / sqrt(2) =
// -2.83 to 0.
void transformFromCircleToNewDimInterval(const circle& c, int32_t value, interval& u, interval& v,
                                         double scale) {
  u = interval_new();
  v = interval_new();
  const double r = c.radius * scale;
  findLowerLeftInNewDim(c.x, c.y, r, u.lower, v.lower);
  findUpperRightInNewDim(c.x, c.y, r, u.upper, v.upper);
  u.influenceValue = value;
  v.influenceValue = value;
}

void transformFromCircleListToNewDimIntervalList(const circleList& circles, intervalList& u,
                                                 intervalList& v, double scale) {
  const int32_t n = circleList_count(circles);
  u = intervalList_new(n);
  v = intervalList_new(n);
  for (int32_t i = 0; i < n; ++i) {
    const auto slot = static_cast<size_t>(i);
    // Every circle weighs 1. The axis sweep below doesn't read this weight: it counts by the
    // endpoint kinds alone.
    transformFromCircleToNewDimInterval(circle_getCircle(circles, i), 1, u.items[slot],
                                        v.items[slot], scale);
  }
}

endpointVectors transformFromIntervalListToVector(const intervalList& list) {
  const size_t n = list.items.size();
  endpointVectors ends;
  ends.values.resize(2 * n);
  ends.kinds.resize(2 * n);
  ends.owners.resize(2 * n);
  for (size_t i = 0; i < n; ++i) {
    ends.values[2 * i] = list.items[i].lower;
    ends.values[2 * i + 1] = list.items[i].upper;
    ends.kinds[2 * i] = 0;
    ends.kinds[2 * i + 1] = 1;
    ends.owners[2 * i] = static_cast<int32_t>(i);
    ends.owners[2 * i + 1] = static_cast<int32_t>(i);
  }
  return ends;
}

// The inverse rotation: u - v equals 2x / sqrt(2), so dividing by sqrt(2) again leaves x, and u +
// v leaves y likewise.
void transformBackToOrgDim(double u, double v, double& x, double& y) {
  x = (u - v) / std::sqrt(2.0);
  y = (u + v) / std::sqrt(2.0);
}

std::vector<int32_t> planeSweep_visitingOrder(const std::vector<double>& values, int32_t m) {
  // The sort works on a copy of the keys, since the caller still looks up values by the original
  // indices that payload carries.
  std::vector<double> keys(values.begin(), values.begin() + m);
  std::vector<int32_t> payload(static_cast<size_t>(m));
  std::iota(payload.begin(), payload.end(), 0);
  quicksort(payload.data(), keys.data(), 0, m - 1);
  // The sort leaves non-increasing keys; the sweep walks them from the back.
  return std::vector<int32_t>(payload.rbegin(), payload.rend());
}

// Needs L of at least 1, as slot 0 is written; with n = 0 that slot stays zeroed. For [0, 4] and
// [1, 3] the ends come as 0, 1, 3, 4: at 1 the count 1 records [0, 1], at 3 the count 2 replaces
// it with [1, 3], and at 4 the count is back to 1 and changes nothing.
intervalList findTopLIntervalAxis(int32_t L, const std::vector<double>& values,
                                  const std::vector<int32_t>& kinds, int32_t n, runSink& sink) {
  intervalList result = intervalList_new(L);
  int32_t best = 0;
  int32_t running = 0;
  // A placeholder that is never recorded: at the first endpoint running is still 0 and can't
  // exceed best.
  double segmentLow = -1e10;
  for (const int32_t e : planeSweep_visitingOrder(values, 2 * n)) {
    const double segmentHigh = values[static_cast<size_t>(e)];
    // running counts the intervals over [segmentLow, segmentHigh]; only a
    // strictly larger count replaces the recorded segment.
    if (running > best) {
      best = running;
      runEvent e;
      e.kind = runEventKind::axisBest;
      e.value = best;
      sink.event(e);
      result.items[0] = interval{segmentLow, segmentHigh, best};
    }
    // The endpoint takes effect only after the check above, because running must describe the
    // segment that ends here, not the one that starts here.
    running += kinds[static_cast<size_t>(e)] == 0 ? 1 : -1;
    segmentLow = segmentHigh;
  }
  return result;
}

fourPointList findOptimalInNewDim(int32_t L, const circleList& rhombi, runSink& sink) {
  const int32_t n = circleList_count(rhombi);
  intervalList uList;
  intervalList vList;
  // Scale 1.0 keeps the full radius.
  transformFromCircleListToNewDimIntervalList(rhombi, uList, vList, 1.0);
  const endpointVectors uEnds = transformFromIntervalListToVector(uList);
  const endpointVectors vEnds = transformFromIntervalListToVector(vList);
  const intervalList uBest = findTopLIntervalAxis(L, uEnds.values, uEnds.kinds, n, sink);
  const intervalList vBest = findTopLIntervalAxis(L, vEnds.values, vEnds.kinds, n, sink);

  fourPointList region = fourPointList_new(L);
  const interval& u = uBest.items[0];
  const interval& v = vBest.items[0];
  // Corners 0 and 3 are diagonal opposites, the lower and the upper end on both axes.
  region.items[0] =
      fourPoint{{u.lower, u.lower, u.upper, u.upper}, {v.lower, v.upper, v.lower, v.upper}};
  return region;
}

fourPointList findOptimalByPlaneSweep(int32_t L, const circleList& rhombi, runSink& sink) {
  fourPointList result = fourPointList_new(L);
  const fourPointList rotated = findOptimalInNewDim(L, rhombi, sink);
  const fourPoint& from = rotated.items[0];
  fourPoint& to = result.items[0];
  // Corner by corner, so the order survives the rotation; the sampling draws its points between
  // corners 0 and 3.
  for (int j = 0; j < 4; ++j) transformBackToOrgDim(from.x[j], from.y[j], to.x[j], to.y[j]);
  return result;
}

}  // namespace maxrnn
