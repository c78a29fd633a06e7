#include "common/reporting/witness.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "overlap/intersection.h"
#include "rtree/rtree.h"

namespace maxrnn::tools {

namespace {

// Walks the candidates of one set and stops at the first that reproduces it.
struct witnessSearch {
  const std::vector<int32_t>& set;
  std::vector<int32_t> sortedSet;  // non-increasing, as range-search results are compared
  const methodOutcome& run;
  rtreeInfo info;
  // Sets of probes came from one range search, so a point that reproduces them
  // exists; apriori's candidates need only be covered.
  bool wantExact;
  witnessPoint best;

  // True when the search is over.
  bool tryPoint(double px, double py, const char* source) {
    const float x = static_cast<float>(px);
    const float y = static_cast<float>(py);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!setCoversWithinTolerance(set, run.circles, x, y, info)) return false;
    const bool exact = coveringCircles(run.R_C, x, y, info) == sortedSet;
    if (!best.found || exact) best = witnessPoint{true, exact, x, y, source};
    return exact || !wantExact;
  }

  bool tryCrossings(int32_t first, int32_t second, const char* source) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    intersection_ofTwoCircles(circle_getCircle(run.circles, first),
                              circle_getCircle(run.circles, second), x1, y1, x2, y2);
    return tryPoint(x1, y1, source) || tryPoint(x2, y2, source);
  }
};

// The mean of the crossing points that lie in every disc (double precision, with a
// relative allowance for the rounding of the crossing itself): inside the common
// region when the region has an inside.
bool meanOfCommonCrossings(const std::vector<int32_t>& set, const circleList& circles, double& mx,
                           double& my) {
  double sx = 0, sy = 0;
  int64_t count = 0;
  auto inAll = [&](double px, double py) {
    return std::all_of(set.begin(), set.end(), [&](int32_t i) {
      const circle& c = circle_getCircle(circles, i);
      const double slack = 1e-9 * (1.0 + std::abs(c.x) + std::abs(c.y) + c.radius);
      return std::hypot(c.x - px, c.y - py) <= c.radius + slack;
    });
  };
  for (size_t a = 0; a < set.size(); ++a) {
    for (size_t b = a + 1; b < set.size(); ++b) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      intersection_ofTwoCircles(circle_getCircle(circles, set[a]),
                                circle_getCircle(circles, set[b]), x1, y1, x2, y2);
      for (auto [px, py] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
        if (inAll(px, py)) {
          sx += px;
          sy += py;
          ++count;
        }
      }
    }
  }
  if (count == 0) return false;
  mx = sx / static_cast<double>(count);
  my = sy / static_cast<double>(count);
  return true;
}

// Beyond this size the all-pairs candidates cost more than they are worth; the
// rows still offer every pair of the set.
constexpr size_t kAllPairsLimit = 2000;

}  // namespace

bool coversWithinTolerance(const circle& c, float x, float y, const rtreeInfo& info) {
  treeNode entry{};
  transformCircleToMBR(c, entry.low, entry.high, info);
  float centre[kDim];
  double radius = 0;
  findCenterAndRadius(entry, centre, radius, info);
  const float probe[kDim] = {x, y};
  return twoCircle_isOverlap(centre, radius, probe, 0.0, info) == 1;
}

bool setCoversWithinTolerance(const std::vector<int32_t>& set, const circleList& circles, float x,
                              float y, const rtreeInfo& info) {
  return std::all_of(set.begin(), set.end(), [&](int32_t i) {
    return coversWithinTolerance(circle_getCircle(circles, i), x, y, info);
  });
}

std::vector<int32_t> coveringCircles(const rtree& R_C, float x, float y, const rtreeInfo& info) {
  mySet found;
  const float probe[kDim] = {x, y};
  if (R_C.root != kNoNode) rangeSearch(found, R_C, R_C.root, probe, 0.0, info);
  mySet_sort(found);
  return found.elts;
}

witnessPoint findWitness(const std::vector<int32_t>& set, const methodOutcome& run) {
  witnessSearch search{set,
                       set,
                       run,
                       rtreeInfo_withMetric(run.info, 2),
                       setsFromOneProbe(methodRow(run.result.method)),
                       {}};
  std::sort(search.sortedSet.begin(), search.sortedSet.end(), std::greater<>());
  if (set.empty()) return {};
  if (set.size() <= kAllPairsLimit) {
    for (int32_t a : set) {
      for (int32_t b : set) {
        if (a != b && search.tryCrossings(b, a, "crossing of two of its circles")) {
          return search.best;
        }
      }
    }
  }
  for (int32_t i : set) {
    const circle& c = circle_getCircle(run.circles, i);
    if (search.tryPoint(c.x, c.y, "centre of one of its circles")) return search.best;
  }
  if (search.tryPoint(0.0, 0.0, "origin")) return search.best;
  if (!run.table.items.empty()) {
    for (int32_t a : set) {
      for (int32_t b : run.table.items[static_cast<size_t>(a)]->elts) {
        if (search.tryCrossings(b, a, "crossing of one of its circles with an overlapping one") ||
            search.tryCrossings(a, b, "crossing of one of its circles with an overlapping one")) {
          return search.best;
        }
      }
    }
  }
  double mx = 0, my = 0;
  if (meanOfCommonCrossings(set, run.circles, mx, my) &&
      search.tryPoint(mx, my, "mean of its circles' common crossing points")) {
    return search.best;
  }
  // A probe rounded to single precision can fall outside both circles that made it,
  // so the set may come from a pair outside it: every pair the step probes, in both
  // argument orders, while the table is small enough to walk.
  if (set.size() < 2) return search.best;  // a seed: its centre is witness enough
  if (run.tableEntries > kWitnessTableLimit) return search.best;
  for (size_t a = 0; a < run.table.items.size(); ++a) {
    const int32_t first = static_cast<int32_t>(a);
    for (int32_t b : run.table.items[a]->elts) {
      if (search.tryCrossings(b, first, "crossing of two overlapping circles") ||
          search.tryCrossings(first, b, "crossing of two overlapping circles")) {
        return search.best;
      }
    }
  }
  return search.best;
}

}  // namespace maxrnn::tools
