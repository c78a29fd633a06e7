#pragma once
// The arrangement the planner searches: the clients' circles with their current
// weights (0 once a client is taken), the places that are ruled out (open disks of
// the separation around earlier alternatives), and the index that finds the circles
// near a point.
#include <cstdint>
#include <vector>

#include "planner/boxIndex.h"
#include "planner/plan.h"

namespace maxrnn {

struct arrangement {
  const std::vector<planPoint>* objects = nullptr;
  std::vector<double> radius;
  std::vector<double> weight;  // current weights; a taken client weighs 0
  std::vector<bool> taken;
  bool ties = false;
  boxIndex index;                   // the circles that can be won at all, by their padded boxes
  std::vector<planPoint> excluded;  // centres of the ruled-out disks
  double separation = 0;            // their radius
  int32_t threads = 1;
};

// A place as the search compares them: greater value first, then the greater
// margin, then the earlier source (order), so that the choice is the same for every
// thread count.
struct placeCandidate {
  double x = 0;
  double y = 0;
  double value = -1;  // below every real value: no candidate
  double margin = 0;
  int64_t order = INT64_MAX;
};

[[nodiscard]] inline bool betterCandidate(const placeCandidate& a, const placeCandidate& b) {
  if (a.value != b.value) return a.value > b.value;
  if (a.margin != b.margin) return a.margin > b.margin;
  return a.order < b.order;
}

// The box of a circle, grown by a few units in the last place of its coordinates so
// that every point the distance test admits lies in it.
[[nodiscard]] planBox circleBox(planPoint centre, double radius);

// 1 when q lies outside every ruled-out disk (d >= separation).
[[nodiscard]] bool feasible(const arrangement& a, planPoint q);

struct recount {
  double value = 0;              // the weight of the untaken clients won, summed in index order
  double margin = 0;             // least radius - distance over them; 0 for none
  std::vector<int32_t> objects;  // the untaken clients won, ascending
};

// The clients a place at q wins, by the distance test itself.
void recountAt(const arrangement& a, planPoint q, recount& out, std::vector<int32_t>& scratch);

// The best place along the boundary of every circle of positive weight and every
// ruled-out disk (the faces next to them), at the sites with ties, and a point
// outside every circle as a last resort.
[[nodiscard]] placeCandidate bestPlace(const arrangement& a, const std::vector<planPoint>& sites);

// The places that win every client of set (by radius), as a closed counter-clockwise
// ring sampling the arcs of the boundary; empty for an empty set.
[[nodiscard]] std::vector<planPoint> regionOf(const std::vector<planPoint>& objects,
                                              const std::vector<double>& radius,
                                              const std::vector<int32_t>& set, planPoint inside);

}  // namespace maxrnn
