#pragma once
// The report as an RFC 7946 FeatureCollection: a Point per rank at its witness
// point (kind "rank"; geometry null when none was found), or for the plane sweep its
// region (kind "planeSweepRegion"): a closed counter-clockwise Polygon, or a Point or
// LineString where the region has no area; then the planner's best place without
// ties (kind "strictBest") and the Polygon where a new site wins the same objects
// (kind "strictBestRegion"). Positions are [x, y]: planar data coordinates,
// or longitude and latitude when the importer's projection is known.
#include <nlohmann/json.hpp>
#include <string>

#include "common/report_model.h"

namespace maxrnn::tools {

[[nodiscard]] nlohmann::ordered_json geojson_build(const reportModel& model);
// Throws std::runtime_error when the file cannot be written.
void geojson_write(const std::string& path, const reportModel& model);

// The region's ring: corners lowest, rightmost, highest, leftmost and the first
// again, turned counter-clockwise (positive signed area) if it is not already.
[[nodiscard]] std::vector<planarPoint> regionRing(const fourPoint& corners);
[[nodiscard]] double signedArea(const std::vector<planarPoint>& ring);

// The region as GeoJSON draws it. A sweep segment of zero length makes the four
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

}  // namespace maxrnn::tools
