/*
 * Turns the four corners of a sweep region into a shape that can be drawn: a closed ring, or a
 * point or line when the corners collapse. regionShapeOf builds on regionRing and signedArea,
 * while lonLatRegionRing separately repairs rings that run round a pole.
 */
#include "common/outputs/geojson.h"

#include <algorithm>
#include <cmath>

namespace maxrnn::tools {

// The shoelace sum, which takes the ring as closed: the edge from last to first is not added. The
// square (0,0), (1,0), (1,1), (0,1), (0,0) sums to 2 and gives 1; run clockwise it gives -1.
double signedArea(const std::vector<planarPoint>& ring) {
  double twice = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    twice += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
  }
  return twice / 2.0;
}

std::vector<planarPoint> regionRing(const fourPoint& c) {
  // Corner 1 is the lowest, 3 the rightmost, 4 the highest, 2 the leftmost.
  std::vector<planarPoint> ring = {
      {c.x[0], c.y[0]}, {c.x[2], c.y[2]}, {c.x[3], c.y[3]}, {c.x[1], c.y[1]}, {c.x[0], c.y[0]}};
  if (signedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
  return ring;
}

regionShape regionShapeOf(const fourPoint& corners) {
  auto same = [](const planarPoint& a, const planarPoint& b) { return a.x == b.x && a.y == b.y; };
  std::vector<planarPoint> distinct;
  for (int j = 0; j < 4; ++j) {
    const planarPoint p{corners.x[j], corners.y[j]};
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const planarPoint& q) { return same(p, q); })) {
      distinct.push_back(p);
    }
  }
  if (distinct.size() == 1) return {regionKind::point, distinct};
  std::vector<planarPoint> ring = regionRing(corners);
  if (signedArea(ring) == 0) {
    // Along a line the lexicographic order is the order on the line: its ends are
    // the first and the last.
    const auto [low, high] = std::minmax_element(
        distinct.begin(), distinct.end(),
        [](const auto& a, const auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    return {regionKind::lineString, {*low, *high}};
  }
  // Two equal corners next to each other would leave an edge of zero length. The closing position
  // stays, since unique compares neighbours only.
  ring.erase(std::unique(ring.begin(), ring.end(), same), ring.end());
  return {regionKind::polygon, ring};
}

std::vector<planarPoint> lonLatRegionRing(std::vector<planarPoint> ring) {
  const size_t n = ring.size();
  if (n < 6) return ring;
  const planarPoint first = ring[0], last = ring[n - 4];
  planarPoint &poleFrom = ring[n - 3], &poleTo = ring[n - 2];
  const bool alongPole = std::abs(poleFrom.y) == 90 && poleFrom.y == poleTo.y &&
                         poleFrom.x == last.x && poleTo.x == first.x;
  const double turned = last.x - first.x;
  if (!alongPole || std::abs(turned) <= 180 || std::abs(turned) == 360) return ring;
  // A ring starting at longitude 10 with its last boundary point at 350 has turned 340, so round
  // is 370. The end becomes (350, y), (370, first.y), (370, pole), (10, pole), (10, first.y).
  const double round = first.x + (turned > 0 ? 360.0 : -360.0);
  // Set before the insert, which may move the ring's storage and leave this reference dangling.
  poleFrom.x = round;
  ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(n - 3), planarPoint{round, first.y});
  return ring;
}

}  // namespace maxrnn::tools
