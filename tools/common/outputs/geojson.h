#pragma once
// The shapes of regions as the GIS layers and the pictures draw them: the plane
// sweep's four corners as a closed counter-clockwise ring, or as a Point or a
// LineString where the region has no area.
#include <vector>

#include "common/input/projection.h"
#include "common/reporting/report_model.h"

namespace maxrnn::tools {

// The region's ring: corners lowest, rightmost, highest, leftmost and the first
// again, turned counter-clockwise (positive signed area) if it is not already.
[[nodiscard]] std::vector<planarPoint> regionRing(const fourPoint& corners);
[[nodiscard]] double signedArea(const std::vector<planarPoint>& ring);

// The region as the layers draw it. A sweep segment of zero length makes the four
// corners two positions, or one, and a Polygon of zero area is no valid ring.
enum class regionKind { point, lineString, polygon };
struct regionShape {
  regionKind kind = regionKind::polygon;
  // point: the one position; lineString: its two extreme positions; polygon: the
  // closed counter-clockwise ring, without repeated consecutive positions.
  std::vector<planarPoint> positions;
};
// Decided exactly on the corners given (the positions as they are written): one
// distinct position, or a signed area of 0 in double.
[[nodiscard]] regionShape regionShapeOf(const fourPoint& corners);

// A region's ring of longitude and latitude on the sphere, unrolled past 180 where
// it crosses it. About a pole the planner's ring comes back nearly 360 degrees on,
// then runs along the pole to where it began: the last boundary edge, from its last
// point round to its first 360 degrees on, is added, so that the ring covers every
// longitude. Other rings are returned as they are.
[[nodiscard]] std::vector<planarPoint> lonLatRegionRing(std::vector<planarPoint> ring);

}  // namespace maxrnn::tools
