#pragma once
// The report as an RFC 7946 FeatureCollection: a Point per rank at its witness
// point (geometry null when none was found), or for the plane sweep its region as a
// closed counter-clockwise Polygon. Positions are [x, y]: planar data coordinates,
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

}  // namespace maxrnn::tools
