// One tile of a plan split by space: the whole plan's walk over the tile's own
// circles. The tile's smaller index gives the circles near a walked one in another
// order than the whole plan's, and the walk's choices do not depend on it: weights
// that are not whole are added in ascending position, as the whole plan adds them,
// whole ones sum exactly in any order, and crossings of one double angle bound the
// walk's start alike in any order.
#include "planner/tile.h"

#include <algorithm>
#include <string>
#include <utility>

#include "input/error.h"

namespace maxrnn {

namespace {

void checkTile(const tileCircles& tile) {
  const size_t n = tile.objects.size();
  if (tile.radius.size() != n || tile.span.size() != n || tile.weight.size() != n ||
      tile.taken.size() != n || tile.order.size() != n || tile.walked.size() != n) {
    throw inputError(
        "a tile's circles must give one radius, span, weight, taken flag, order and walk " +
        std::string("flag per object (") + std::to_string(n) + " objects)");
  }
}

arrangement arrange(const tileCircles& tile) {
  checkTile(tile);
  arrangement a;
  a.objects = &tile.objects;
  a.radius = tile.radius;
  arrangement_setSpans(a, std::vector<planSpan>(tile.span));
  a.weight = tile.weight;
  a.taken = tile.taken;
  a.wholeWeights = arrangement_wholeWeights(a.weight);
  a.ties = tile.ties;
  a.index = boxIndex(
      static_cast<int64_t>(tile.objects.size()),
      [&tile](int64_t i) {
        return circleBox(tile.objects[static_cast<size_t>(i)], tile.radius[static_cast<size_t>(i)]);
      },
      std::max(tile.threads, 1), false);
  a.threads = std::max(tile.threads, 1);
  return a;
}

}  // namespace

placeCandidate tileBestPlace(const tileCircles& tile, const std::vector<tileSite>& sites) {
  const arrangement a = arrange(tile);
  std::vector<planPoint> at;
  std::vector<int64_t> siteOrder;
  for (const tileSite& site : sites) {
    at.push_back(site.at);
    siteOrder.push_back(site.order);
  }
  walkChoice choice;
  choice.walked = &tile.walked;
  choice.order = &tile.order;
  choice.siteOrder = &siteOrder;
  // A tile without weight leaves the last resort to the whole plan.
  choice.outsideFallback = false;
  return bestPlace(a, at, choice);
}

plannedPlace tilePlace(const tileCircles& tile, planPoint q) {
  const arrangement a = arrange(tile);
  std::vector<int32_t> scratch;
  placeAtResult found = placeAt(a, q, true, scratch);
  plannedPlace p;
  p.x = found.at.x;
  p.y = found.at.y;
  p.value = found.counted.value;
  p.margin = provenMargin(a, found.at, found.counted.objects);
  p.exactValue = p.value;
  p.objects = std::move(found.counted.objects);
  p.region = std::move(found.region);
  return p;
}

}  // namespace maxrnn
