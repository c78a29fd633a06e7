#pragma once
// Upper bounds of probe-set sizes by a walk along one circle's boundary over arcs
// widened for the roundings, where the planner's walk (planner/walk.cpp) orders its
// crossings exactly to find the best face. The circles that can cover a point near
// the boundary (by the radius-0 search's test: within half the side of their square
// plus 1e-05 of its single-precision centre) cover an arc of it; with every such arc
// widened for the roundings of the test, of the probe and of the angles, the number
// of arcs over a probe's angle is at least the size of the set the search finds
// there. The bound is O(log row) a probe after an O(row log row) walk, where the
// search costs the depth of the arrangement.
#include <cstdint>
#include <limits>
#include <vector>

#include "containers/set.h"
#include "overlap/circle.h"
#include "overlap/probe.h"
#include "rtree/rtree.h"

namespace maxrnn {

// What every walk of one step shares: the largest coordinate magnitude and search
// radius among the circles, which size the slack of the candidate search.
struct boundSetting {
  const circleList& circles;
  const rtree& R_C;
  const rtreeInfo& info;
  const packedTree* packed = nullptr;  // R_C laid out for searching, where given
  double largestCoordinate = 0;
  double largestRadius = 0;
};

[[nodiscard]] boundSetting boundSetting_new(const circleList& circles, const rtree& R_C,
                                            const rtreeInfo& info,
                                            const packedTree* packed = nullptr);

// The boundary's sectors, each between the directions of angle 2 pi k / 8 and
// 2 pi (k + 1) / 8, for a bound without the arcs' angles.
constexpr int32_t kBoundarySectors = 8;

struct boundaryBound {
  double x = 0, y = 0, radius = 0;  // the walked circle, as its crossings are computed
  double slack = 0;                 // points this near its boundary are bounded
  double reach = 0;                 // the radius of the candidate search
  // Squared distances from the centre that settle boundaryBound_near without its
  // root: within [nearLow2, nearHigh2] a point surely is near, below farLow2 or
  // above farHigh2 it surely is not; between, the test itself decides.
  double nearLow2 = std::numeric_limits<double>::infinity();
  double nearHigh2 = -std::numeric_limits<double>::infinity();
  double farLow2 = -1;
  double farHigh2 = std::numeric_limits<double>::infinity();
  int32_t always = 0;                      // circles over every such point, the walked one too
  int32_t sectors[kBoundarySectors] = {};  // per sector, the arcs that reach it
  int32_t wide = 0;                        // arcs in always that the sectors count too
  bool angled = false;                     // whether the arcs' angles are below
  std::vector<double> starts;              // widened arcs [starts[i], ends[j]] in [0, 2 pi],
  std::vector<double> ends;                // each sorted
  std::vector<foundSquare> squares;        // the candidates' squares, in the order found
  searchScratch scratch;                   // the candidate search's space
};

// The walk along circle a's boundary. found receives the candidates: what the
// range search about a's single-precision centre with radius bound.reach finds,
// and bound.squares their squares.
void boundaryBound_build(boundaryBound& bound, const boundSetting& setting, int32_t a,
                         mySet& found);

// The walk along circle a's boundary without the arcs' angles: it counts the arcs
// that reach each sector, and every bound below is the largest of those counts,
// over any point. The candidate search and found are those of boundaryBound_build.
void boundaryBound_count(boundaryBound& bound, const boundSetting& setting, int32_t a,
                         mySet& found);

// The walk along circle a's boundary, and a's row as overlapRow makes it (the same
// circles in the same order): the walk's candidate search reaches further over the
// same tree, so the row is the candidates that pass the row search's own tests, a
// itself once left out. R_C must be the plain tree over the circles
// (overlapTree_isPlain).
void boundaryBound_buildWithRow(boundaryBound& bound, const boundSetting& setting, int32_t a,
                                mySet& found, mySet& row);

// The same row, with the walk of boundaryBound_count.
void boundaryBound_countWithRow(boundaryBound& bound, const boundSetting& setting, int32_t a,
                                mySet& found, mySet& row);

// An upper bound of the size of the set the radius-0 search finds at p; -1 when p
// lies too far from the boundary for the walk to say.
[[nodiscard]] int32_t boundaryBound_at(const boundaryBound& bound, floatPoint p);

// Whether boundaryBound_at speaks for p (returns a bound, not -1).
[[nodiscard]] bool boundaryBound_near(const boundaryBound& bound, floatPoint p);

// The largest bound the walk gives anywhere on the boundary: never below
// boundaryBound_at at any point it speaks for.
[[nodiscard]] int32_t boundaryBound_deepest(const boundaryBound& bound);

// The circles over every point plus the arcs that reach the fullest sector: never
// below boundaryBound_deepest, and the same whether the walk took the angles or not.
[[nodiscard]] int32_t boundaryBound_bySectors(const boundaryBound& bound);

// The test the search applies to a data entry, for a circle's square: 1 when it
// reports the circle at p.
[[nodiscard]] bool searchCovers(const circle& c, floatPoint p);

}  // namespace maxrnn
