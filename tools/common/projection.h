#pragma once
// The equirectangular projection about a reference longitude and latitude that
// maxrnn-import uses: kilometres east and north of the reference, with the east
// scale of the reference latitude. The side file records it so that the report can
// turn data coordinates back into longitude and latitude.
#include <optional>
#include <string>

namespace maxrnn::tools {

// The mean radius of the Earth (IUGG), in kilometres.
constexpr double kEarthRadiusKm = 6371.0088;

struct projection {
  double lon0 = 0;  // degrees
  double lat0 = 0;  // degrees
  double radiusKm = kEarthRadiusKm;
};

struct planarPoint {
  double x = 0;
  double y = 0;
};

struct lonLat {
  double lon = 0;
  double lat = 0;
};

[[nodiscard]] planarPoint projection_forward(const projection& proj, lonLat p);
[[nodiscard]] lonLat projection_inverse(const projection& proj, planarPoint p);

// The side file: a small JSON object. Throws std::runtime_error on a missing or
// malformed file.
void projection_write(const std::string& path, const projection& proj);
// The text projection_write writes.
[[nodiscard]] std::string projection_sideText(const projection& proj);
[[nodiscard]] projection projection_read(const std::string& path);
// The side file next to a data file ("projection.json" in its folder), if present.
[[nodiscard]] std::optional<std::string> projection_findBeside(const std::string& dataFile);

}  // namespace maxrnn::tools
