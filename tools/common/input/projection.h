#pragma once
// The projection maxrnn-import uses, through PROJ: from the data's own coordinate
// reference system (the source CRS) to a local metric projection in kilometres (an
// azimuthal equidistant projection about the data's centre, or the user's own CRS),
// and back. The side file "projection.json" records both, so that the report and
// the planner can write results in the source CRS and in longitude and latitude.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace maxrnn::tools {

struct planarPoint {
  double x = 0;
  double y = 0;
};

// WGS 84 longitude and latitude in degrees.
struct lonLat {
  double lon = 0;
  double lat = 0;
};

// A position in a CRS, in the order east, north (longitude, latitude for a
// geographic CRS), whatever order the CRS's definition gives its axes.
struct crsPoint {
  double x = 0;
  double y = 0;
};

struct projectionTransforms;

struct projection {
  std::string sourceCrs;      // WKT of the data's CRS
  std::string sourceCrsName;  // "WGS 84"
  // The planar CRS as PROJ reads it: "+proj=aeqd ... +units=km" or "EPSG:32633".
  std::string planarCrs;
  std::string planarCrsName;
  double kmPerUnit = 1;          // the planar CRS's unit in kilometres
  double lon0 = 0, lat0 = 0;     // the data's centre, WGS 84 degrees
  double largestScaleError = 0;  // over the data, as a fraction (0.01 is 1 %)
  // The importer's files of the same points in WGS 84 longitude and latitude, by
  // name in the side file's folder, beside the data files they repeat (empty when
  // not written): maxrnn-plan --geographic plans on them.
  std::string lonLatObjects, lonLatSites;
  std::string objectFile, siteFile;  // the data files they repeat
  // Made on first use, shared by copies.
  std::shared_ptr<projectionTransforms> transforms;
};

// The azimuthal equidistant projection in kilometres about (lon0, lat0) on WGS 84.
[[nodiscard]] std::string projection_localDefinition(double lon0, double lat0);
// sourceCrs and planarCrs as PROJ reads them (WKT, "EPSG:4326", a PROJ string).
// Throws std::runtime_error naming what PROJ does not know, a planar CRS that is not
// projected, and one whose unit is not a length.
[[nodiscard]] projection projection_make(const std::string& sourceCrs,
                                         const std::string& planarCrs);

// Throw std::runtime_error where PROJ cannot transform the position.
[[nodiscard]] planarPoint projection_forward(const projection& proj, crsPoint source);
[[nodiscard]] crsPoint projection_toSource(const projection& proj, planarPoint p);
[[nodiscard]] lonLat projection_inverse(const projection& proj, planarPoint p);
// From the source CRS to WGS 84 longitude and latitude.
[[nodiscard]] lonLat projection_sourceToLonLat(const projection& proj, crsPoint source);

// The centre of points on the sphere: the direction of the mean of their unit
// vectors, so that points on both sides of longitude 180 centre near it, not near
// 0. The first point where the mean vanishes (points spread over the globe).
[[nodiscard]] lonLat projection_centre(const std::vector<lonLat>& points);
// The largest deviation from 1 of the planar CRS's scale, in any direction, at these
// points (the axes of its Tissot indicatrix), as a fraction.
[[nodiscard]] double projection_scaleError(const projection& proj,
                                           const std::vector<lonLat>& points);

// The side file: a small JSON object. Throws std::runtime_error on a missing or
// malformed file.
void projection_write(const std::string& path, const projection& proj);
// The text projection_write writes.
[[nodiscard]] std::string projection_sideText(const projection& proj);
[[nodiscard]] projection projection_read(const std::string& path);
// A distance or an area of the data's plane, in kilometres after an import, for
// people: "12.3 km", "178 m", "0.0198 m"; "46.2 m²", "1,204 km²". Digits grouped in
// thousands; four significant digits at most, as a planner acts on no more.
[[nodiscard]] std::string projection_distanceText(double km);
[[nodiscard]] std::string projection_areaText(double squareKm);
// A number's text with the digits before its point grouped in thousands
// ("16090" -> "16,090", "-1234.5" -> "-1,234.5"); text in exponent form is left alone.
[[nodiscard]] std::string groupedDigits(const std::string& number);

// The side file next to a data file ("projection.json" in its folder), if present.
[[nodiscard]] std::optional<std::string> projection_findBeside(const std::string& dataFile);

}  // namespace maxrnn::tools
