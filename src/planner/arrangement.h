#pragma once
// The arrangement the planner searches: the clients' circles with their current
// weights (0 once a client is taken), the places that are ruled out (open disks:
// the least site distance about every existing site, the separation about earlier
// places), and the index that finds the circles near a point.
#include <cstdint>
#include <functional>
#include <vector>

#include "planner/boxIndex.h"
#include "planner/exact.h"
#include "planner/plan.h"

namespace maxrnn {

struct arrangement {
  const std::vector<planPoint>* objects = nullptr;
  std::vector<double> radius;  // in double, for boxes and drawing
  // The exact squared radius of each circle, as arrangement_span gives it: a circle
  // spans from its centre to the point kept here, or is capped, (cap, NaN). Half the
  // memory of the spans, 160 MB at ten million clients. Spans of another form are
  // kept whole in oddSpan instead.
  std::vector<planPoint> through;
  std::vector<planSpan> oddSpan;
  std::vector<double> weight;  // current weights; a taken client weighs 0
  std::vector<bool> taken;
  bool wholeWeights = false;  // every weight a whole number: sums exact in any order
  bool ties = false;
  boxIndex index;                      // the circles that can be won at all, by their padded boxes
  std::vector<planPoint> excluded;     // centres of the ruled-out disks
  std::vector<double> excludedRadius;  // their radii, exact; a place on the edge is allowed
  boxIndex excludedIndex;              // the ruled-out disks by their padded boxes
  int32_t threads = 1;
};

// A place as the search compares them: greater value first, then the greater
// margin, then the earlier source (order), so that the choice is the same for every
// thread count. exactValue is the greatest value the walks found anywhere, at a
// double point or not; the best candidate's value falls short of it only where
// that optimum lies at no double point.
struct placeCandidate {
  double x = 0;
  double y = 0;
  double value = -1;  // below every real value: no candidate
  double margin = 0;
  int64_t order = INT64_MAX;
  double exactValue = -1;
};

[[nodiscard]] inline bool betterCandidate(const placeCandidate& a, const placeCandidate& b) {
  if (a.value != b.value) return a.value > b.value;
  if (a.margin != b.margin) return a.margin > b.margin;
  return a.order < b.order;
}

// Circle i's exact squared radius.
[[nodiscard]] inline planSpan arrangement_span(const arrangement& a, size_t i) {
  if (!a.oddSpan.empty()) return a.oddSpan[i];
  const planPoint t = a.through[i];
  if (t.y != t.y) return planSpan_ofCap(t.x);  // NaN: capped
  return {(*a.objects)[i], t};
}

// Takes the circles' spans (a.objects set): kept by their far points where each
// starts at its centre or is a cap, else whole.
void arrangement_setSpans(arrangement& a, std::vector<planSpan>&& spans);

// Every circle's span, as arrangement_span gives them.
[[nodiscard]] std::vector<planSpan> arrangement_spans(const arrangement& a);

// 1 when every weight is a whole number whose total stays exact in a double.
[[nodiscard]] bool arrangement_wholeWeights(const std::vector<double>& weight);

// The box of a circle, grown by a few units in the last place of its coordinates so
// that every point the distance test admits lies in it.
[[nodiscard]] planBox circleBox(planPoint centre, double radius);

// Calls visit(id) for every circle whose box meets q, in the index's order: the
// index keeps no exact boxes of the circles, they come from centre and radius.
template <class Visit>
void arrangement_near(const arrangement& a, const planBox& q, Visit&& visit) {
  a.index.searchBy(
      q,
      [&a](int32_t id) {
        return circleBox((*a.objects)[static_cast<size_t>(id)], a.radius[static_cast<size_t>(id)]);
      },
      visit);
}

// Rules out the open disk of radius r about centre; index anew (below) before a walk.
void arrangement_exclude(arrangement& a, planPoint centre, double r);

// Indexes the ruled-out disks anew, after one was added.
void arrangement_indexExcluded(arrangement& a);

// Ruled-out disk e's circle, as the exact predicates take it.
[[nodiscard]] inline planSpan arrangement_excludedSpan(const arrangement& a, size_t e) {
  return planSpan_ofCap(a.excludedRadius[e]);
}

// The ruled-out disks whose boxes meet box, ascending.
void arrangement_excludedNear(const arrangement& a, const planBox& box, std::vector<int32_t>& out);

// 1 when q lies outside every ruled-out disk (d >= separation, exactly).
[[nodiscard]] bool feasible(const arrangement& a, planPoint q);

struct recount {
  double value = 0;  // the weight of the untaken clients won, summed in ascending order
  // The least radius - distance over them in double, never below 0 (they are won
  // exactly); 0 for none. The reported margin is proven afterwards (provenMargin).
  double margin = 0;
  std::vector<int32_t> objects;  // the untaken clients won, ascending, zero weights too
};

// The clients a place at q wins, by the exact test |q - o|^2 < r^2 (<= with ties).
void recountAt(const arrangement& a, planPoint q, recount& out, std::vector<int32_t>& scratch);

// Which circles bestPlace walks and how it orders their candidates. The defaults
// are the whole plan's: every circle by its index, the ruled-out disks and then
// the sites after them, and a point outside every circle where nothing of weight
// can be won. A part of a larger plan walks its own circles alone, under that
// plan's order.
struct walkChoice {
  const std::vector<bool>* walked = nullptr;        // null: every circle
  const std::vector<int64_t>* order = nullptr;      // per circle; null: its index
  const std::vector<int64_t>* siteOrder = nullptr;  // per site; null: after the rest
  bool outsideFallback = true;
  // The plain walk: every circle in the order of the items, each checked alone
  // against the bar, the crossings sorted by comparisons. The default visits the
  // circles leaf by leaf of the index, leaves out whole leaves and repeated circles
  // that cannot change the result, and sorts many crossings by their bits; the
  // tests hold the two against one another.
  bool plain = false;
};

// The best place along the boundary of every walked circle of positive weight and
// every ruled-out disk (the faces next to them), at the sites with ties, and a point
// outside every circle as a last resort.
[[nodiscard]] placeCandidate bestPlace(const arrangement& a, const std::vector<planPoint>& sites,
                                       const walkChoice& choice = {});

// A face the walk finds next to circle `circle`'s boundary: just inside the open
// stretch that ends at point g of its walk, or (point) with ties the meeting point g.
// With excluded >= 0 it lies next to that ruled-out disk instead, just outside.
struct faceRef {
  int32_t circle = -1;
  int32_t g = 0;
  bool point = false;
  int32_t excluded = -1;
};

// Every face next to a walked circle of positive weight, with the set of clients it
// wins (ascending, positive weights), except stretches whose set is plainly
// contained in a neighbour's on the same boundary: a stretch with no arc ending at
// its end point lies inside the next one's set, one with no arc starting at its
// start point inside the previous one's (where that one is not ruled out). With
// ties, every meeting point too. The ruled-out disks' boundaries are walked from
// outside, and no face or point inside a ruled-out disk is offered. Faces whose weight (summed in
// walk order) lies clearly below minValue are skipped. found runs on the workers; once it returns
// false the walk stops.
void walkFaces(const arrangement& a, double minValue,
               const std::function<bool(int32_t worker, const faceRef& face,
                                        const std::vector<int32_t>& set)>& found);

// A stretch of a walked boundary, counter-clockwise from angle from to angle to
// (to - from in (0, 2 pi]), and the weight of the faces on either side of it: on
// the walked side (inside a client's circle, outside a ruled-out disk) and on the
// other (outside the client's circle and those equal to it; -INFINITY, no place,
// inside a ruled-out disk). Each weight is a recount's (summed in ascending client
// order) wherever it lies within the walk's rounding of a threshold asked for.
struct boundaryStretch {
  double from = 0;
  double to = 0;
  double walked = 0;
  double other = 0;
};

// Walks every circle of positive weight and radius and every ruled-out disk (from
// outside) and hands each one's stretches that lie in no ruled-out disk to found,
// on the workers: circle is the client, or -1 - e for ruled-out disk e. Of circles
// equal to one another only the first is walked, and its other side is outside
// them all. A boundary whose weight and its neighbours' together fall below every
// threshold is left out: no face beside it reaches one.
void walkStretches(const arrangement& a, const std::vector<double>& thresholds,
                   const std::function<void(int32_t worker, int32_t circle,
                                            const std::vector<boundaryStretch>& stretches)>& found);

// A double point of the face, recounted: the first tried whose recount reaches
// value, else the best tried (exactValue then says value).
[[nodiscard]] placeCandidate faceWitnessOf(const arrangement& a, const faceRef& face, double value);

// The area centroid of a closed ring; the mean of its points when it has no area.
[[nodiscard]] planPoint ringCentre(const std::vector<planPoint>& ring);

// The clients a place at q wins, and the region that wins them. With mayMove the
// place moves to the centre of that region when the centre is allowed and wins at
// least as much with a greater margin: it then lies deep inside every circle.
struct placeAtResult {
  planPoint at;
  recount counted;
  std::vector<planPoint> region;
};
[[nodiscard]] placeAtResult placeAt(const arrangement& a, planPoint q, bool mayMove,
                                    std::vector<int32_t>& scratch);

// A margin that holds exactly: no won client's r - d lies below it.
[[nodiscard]] double provenMargin(const arrangement& a, planPoint q,
                                  const std::vector<int32_t>& won);

// The places that win every client of set (by radius), as a closed counter-clockwise
// ring sampling the arcs of the boundary; empty for an empty set.
[[nodiscard]] std::vector<planPoint> regionOf(const std::vector<planPoint>& objects,
                                              const std::vector<double>& radius,
                                              const std::vector<int32_t>& set, planPoint inside);

}  // namespace maxrnn
