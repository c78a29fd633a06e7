/*
 * Converts between longitude and latitude in degrees and plane kilometres about a reference point,
 * and stores that reference as a small JSON file beside the data. Forward and inverse share one
 * east scale, fixed by the reference latitude, so they undo each other only when given the same
 * projection. Reading checks the values before handing them on, since the inverse divides by both
 * scales.
 */
#include "common/projection.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>

#include "common/json_input.h"
#include "common/output_file.h"

namespace maxrnn::tools {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr const char* kSideFileName = "projection.json";

}  // namespace

planarPoint projection_forward(const projection& proj, lonLat p) {
  // The scale is taken at lat0, not at p.lat: with lat0 = 60 a degree of longitude is about 55.6
  // km everywhere, half the 111.2 km of a degree of latitude.
  const double eastScale = proj.radiusKm * std::cos(proj.lat0 * kRadiansPerDegree);
  return {eastScale * (p.lon - proj.lon0) * kRadiansPerDegree,
          proj.radiusKm * (p.lat - proj.lat0) * kRadiansPerDegree};
}

lonLat projection_inverse(const projection& proj, planarPoint p) {
  const double eastScale = proj.radiusKm * std::cos(proj.lat0 * kRadiansPerDegree);
  return {proj.lon0 + p.x / (eastScale * kRadiansPerDegree),
          proj.lat0 + p.y / (proj.radiusKm * kRadiansPerDegree)};
}

std::string projection_sideText(const projection& proj) {
  const nlohmann::ordered_json side = {
      {"projection", "equirectangular"},
      {"units", "km"},
      {"lon0", proj.lon0},
      {"lat0", proj.lat0},
      {"earthRadiusKm", proj.radiusKm},
      {"formula", "x = R cos(lat0) (lon - lon0), y = R (lat - lat0), angles in radians"}};
  return side.dump(2) + '\n';
}

void projection_write(const std::string& path, const projection& proj) {
  writeFileAtomically(path, projection_sideText(proj));
}

projection projection_read(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  nlohmann::json side;
  try {
    side = json_parseBounded(in, path);
    if (side.at("projection") != "equirectangular") {
      throw std::runtime_error(path + ": only the equirectangular projection is known");
    }
    projection proj;
    proj.lon0 = side.at("lon0").get<double>();
    proj.lat0 = side.at("lat0").get<double>();
    proj.radiusKm = side.value("earthRadiusKm", kEarthRadiusKm);
    // Written as negated comparisons so that NaN fails too; at a latitude of 90 the east scale
    // would vanish and the inverse would blow up.
    if (!(std::abs(proj.lat0) < 90.0) || !(proj.radiusKm > 0) || !std::isfinite(proj.lon0)) {
      throw std::runtime_error(path + ": lat0 must lie strictly between -90 and 90");
    }
    // The runtime errors thrown above pass the handler below untouched; it rewords only the JSON
    // library's own, such as a missing key or a wrong type.
    return proj;
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(path + ": not a projection side file (" + error.what() + ")");
  }
}

std::optional<std::string> projection_findBeside(const std::string& dataFile) {
  const std::filesystem::path candidate =
      std::filesystem::path(dataFile).parent_path() / kSideFileName;
  // With an error code, a folder that cannot be examined counts as having no side file instead of
  // throwing.
  std::error_code error;
  if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  return std::nullopt;
}

}  // namespace maxrnn::tools
