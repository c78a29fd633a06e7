/*
 * Recomputes an iterative step and a filter sweep over circles in a direct way, and tabulates
 * sample points with the circles that cover them. The sweep calls the step with a mask of the
 * circles active at that moment; the step sends both crossings of each visited pair through
 * probeInto, which updates the top-L sets and the bar together. The witness functions work without
 * the tree: makeWitnessTable tests coverage from the circles alone, and hasCommonPoint answers
 * from its bit masks. One circle index serves the table rows, the masks and the bits alike.
 */
#include "run_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "harness.h"
#include "overlap/intersection.h"
#include "planeSweep/planeSweep.h"

namespace maxrnn::fuzz {
namespace {

// The bar holds the size of the last set in result, so result must not be empty and the bar is
// read again after each update. The caller lends found as a reusable buffer; a copy is sorted and
// offered, and only when it is strictly larger than the bar.
void probeInto(mySetSet& result, int32_t& bar, mySet& found, const rtree& R_C,
               const rtreeInfo& info, double x, double y) {
  const float point[kDim] = {static_cast<float>(x), static_cast<float>(y)};
  found.elts.clear();
  rangeSearch(found, R_C, R_C.root, point, 0.0, info);
  if (mySet_count(found) <= bar) return;  // sorting keeps the size
  auto offered = std::make_unique<mySet>(found);
  mySet_sort(*offered);
  mySetSet_updateSortDescendingOrder(result, offered);
  bar = mySet_count(*result.items.back());
}

// Whether the range search reports circle c for the point: its stored square
// turned back into a circle, centre and radius in the search's precisions.
bool storedCircleCovers(const circle& c, float px, float py) {
  const float low[kDim] = {static_cast<float>(c.x - c.radius), static_cast<float>(c.y - c.radius)};
  const float high[kDim] = {static_cast<float>(c.x + c.radius), static_cast<float>(c.y + c.radius)};
  const float centreX = (low[0] + high[0]) * 0.5f;
  const float centreY = (low[1] + high[1]) * 0.5f;
  const double radius = static_cast<double>(high[0] - low[0]) * 0.5;
  const double dx = static_cast<double>(centreX - px);
  const double dy = static_cast<double>(centreY - py);
  // The 0.0 is the radius of the probe and 1e-05 the tolerance: for a circle of radius 2, a point
  // 2.000005 from the centre still counts.
  return std::sqrt(dx * dx + dy * dy) <= radius + 0.0 + 1e-05;
}

}  // namespace

// The mask limits only the seeds and the entries a that are visited. Partners b and the sets a
// probe finds may hold circles outside it. L must be at least 1, since the bar is read from the
// last set.
plainStepResult plainIterativeStep(int32_t L, bool earlyStop, const mySetSet& table,
                                   const rtree& R_C, const std::vector<int32_t>& order,
                                   const circleList& circles, const rtreeInfo& info,
                                   const std::vector<int32_t>& mask) {
  const int32_t n = mySetSet_count(table);
  plainStepResult step;
  step.result = mySetSet_new(L);
  // Seeds: the first L circles that take part; circle 0 for missing ones, and no
  // circle at all when there are none.
  int32_t filled = 0;
  for (int32_t i = 0; i < n && filled < L; ++i) {
    // With the mask 0, 1, 0, 1 and an L of 3, the seeds are {1} and {3}, then {0} as filler.
    if (mask[static_cast<size_t>(i)] == 1) {
      step.result.items[static_cast<size_t>(filled++)] = std::make_unique<mySet>(mySet{{i}});
    }
  }
  for (; filled < L; ++filled) {
    step.result.items[static_cast<size_t>(filled)] =
        std::make_unique<mySet>(n > 0 ? mySet{{0}} : mySet{});
  }
  // This is 1 when there are circles, so a probe must find at least two to be offered.
  int32_t bar = mySet_count(*step.result.items.back());
  mySet found;  // the search buffer of every probe
  for (int32_t j = 0; j < n; ++j) {
    const int32_t a = order[static_cast<size_t>(j)];
    if (mask[static_cast<size_t>(a)] != 1) continue;
    const mySet& row = *table.items[static_cast<size_t>(a)];
    // Leaving the loop, not just skipping the row, relies on order listing the rows by descending
    // size. With a bar of 5, a row of 3 ends the visit while a row of 4 is still worked through.
    if (earlyStop && mySet_count(row) < bar - 1) break;
    ++step.processedEntries;
    // Here j is the position in order and counts masked entries too, so a masked entry at position
    // 100 prints nothing.
    if (j % 100 == 0) {
      char line[96];
      std::snprintf(line, sizeof line, "  Processing %d-th element (size %d, I_o %d)\n", j,
                    mySet_count(row), bar);
      step.printed += line;
    }
    for (const int32_t b : row.elts) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      intersection_ofTwoCircles(circle_getCircle(circles, b), circle_getCircle(circles, a), x1, y1,
                                x2, y2);
      ++step.intersections;
      probeInto(step.result, bar, found, R_C, info, x1, y1);
      probeInto(step.result, bar, found, R_C, info, x2, y2);
    }
  }
  return step;
}

plainFilterResult plainFilterSweep(const circleList& rhombi, int32_t L, const mySetSet& table,
                                   const rtree& R_C, const std::vector<int32_t>& order,
                                   const circleList& circles, const rtreeInfo& info) {
  const int32_t n = circleList_count(rhombi);
  intervalList u;
  intervalList v;
  transformFromCircleListToNewDimIntervalList(rhombi, u, v, std::sqrt(2.0));
  const endpointVectors ends = transformFromIntervalListToVector(u);
  std::vector<int32_t> visit = planeSweep_visitingOrder(ends.values, 2 * n);
  // A zero-length interval has two equal ends, which may be visited in either order. For circle 3,
  // if end 7 comes before end 6 the two trade places; otherwise the sweep would remove the circle
  // before adding it and fail.
  for (int32_t i = 0; i < n; ++i) {
    if (ends.values[static_cast<size_t>(2 * i)] != ends.values[static_cast<size_t>(2 * i + 1)]) {
      continue;
    }
    const auto lower = std::find(visit.begin(), visit.end(), 2 * i);
    const auto upper = std::find(visit.begin(), visit.end(), 2 * i + 1);
    if (upper < lower) std::iter_swap(lower, upper);
  }
  plainFilterResult sweep;
  std::vector<int32_t> active;  // ascending
  int32_t running = 0;
  for (const int32_t e : visit) {
    const int32_t c = ends.owners[static_cast<size_t>(e)];
    if (ends.kinds[static_cast<size_t>(e)] == 0) {
      ++running;
      active.insert(std::upper_bound(active.begin(), active.end(), c), c);
    } else {
      --running;
      const auto member = std::find(active.begin(), active.end(), c);
      if (member == active.end()) fail("the sweep takes out a circle it never put in");
      active.erase(member);
    }
    // This is tested after removals as well: if five active circles gave a best of 3, dropping to
    // four still runs the step again.
    if (running <= mySet_count(sweep.best)) continue;
    std::vector<int32_t> mask(static_cast<size_t>(mySetSet_count(table)), 0);
    for (const int32_t member : active) mask[static_cast<size_t>(member)] = 1;
    plainStepResult step = plainIterativeStep(L, false, table, R_C, order, circles, info, mask);
    sweep.processedEntries += step.processedEntries;
    sweep.intersections += step.intersections;
    sweep.printed += step.printed;
    const mySet& first = *step.result.items[0];
    if (mySet_count(first) > mySet_count(sweep.best)) {
      sweep.best = first;
      sweep.printed += "   RealInfluenceValue : " + std::to_string(mySet_count(first)) + "\n";
    }
  }
  return sweep;
}

witnessTable makeWitnessTable(const circleList& circles) {
  witnessTable table;
  const int32_t n = circleList_count(circles);
  auto add = [&](float x, float y) {
    uint32_t covering = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (storedCircleCovers(circle_getCircle(circles, i), x, y)) covering |= uint32_t{1} << i;
    }
    table.xs.push_back(x);
    table.ys.push_back(y);
    table.covering.push_back(covering);
  };
  // The step starts its crossing coordinates at zero, so the origin is what it probes wherever
  // they stay unset.
  add(0.0f, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const circle& c = circle_getCircle(circles, i);
    add(static_cast<float>(c.x), static_cast<float>(c.y));
    // Both (i, j) and (j, i) are taken, because rounding can differ with the order of the
    // arguments. Three circles give 1 + 3 + 12 = 16 points.
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      intersection_ofTwoCircles(c, circle_getCircle(circles, j), x1, y1, x2, y2);
      add(static_cast<float>(x1), static_cast<float>(y1));
      add(static_cast<float>(x2), static_cast<float>(y2));
    }
  }
  return table;
}

// The set {0, 2} gives wanted = 5; a point with covering 7 matches, one with 3 does not. Elements
// must lie in 0 to 31, and an empty set matches the first point.
bool hasCommonPoint(const witnessTable& table, const mySet& set) {
  uint32_t wanted = 0;
  for (const int32_t i : set.elts) wanted |= uint32_t{1} << i;
  for (const uint32_t covering : table.covering) {
    if ((covering & wanted) == wanted) return true;
  }
  return false;
}

}  // namespace maxrnn::fuzz
