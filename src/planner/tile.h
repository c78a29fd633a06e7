#pragma once
// One tile of a plan split by space: the circles near a part of the plane, of which
// the tile walks only those it owns. A circle's candidate place depends on the
// circles whose boxes meet its own and on nothing else, so a tile holding all of
// them finds the candidate the whole plan finds; the best of the tiles' bests, by
// value, margin and the whole plan's order, is the whole plan's best.
#include <cstdint>
#include <vector>

#include "planner/arrangement.h"
#include "planner/plan.h"

namespace maxrnn {

struct tileCircles {
  std::vector<planPoint> objects;  // ascending by order
  std::vector<double> radius;      // min(r_o, maxRadius), in double
  std::vector<planSpan> span;      // the exact squared radius (plan_circles)
  std::vector<double> weight;      // 0 for a taken client
  std::vector<bool> taken;
  std::vector<int64_t> order;  // each circle's position among the whole plan's clients
  std::vector<bool> walked;    // the circles whose candidates this tile gives
  bool ties = false;
  int32_t threads = 1;
};

struct tileSite {
  planPoint at;
  int64_t order = 0;  // the whole plan's order of the site's candidate
};

// The best candidate of the walked circles and of the given sites (scored only with
// ties); value -1 when there is none. Throws inputError when the vectors disagree in
// length.
[[nodiscard]] placeCandidate tileBestPlace(const tileCircles& tile,
                                           const std::vector<tileSite>& sites);

// The place reported at the candidate q, as the plan reports it: the clients won
// (positions within the tile), their region, the witness moved to the region's
// centre when that wins as much deeper inside. siteAt is left -1.
[[nodiscard]] plannedPlace tilePlace(const tileCircles& tile, planPoint q);

}  // namespace maxrnn
