/*
 * Converts positions between a source CRS, a planar CRS and WGS 84 through PROJ, with planar
 * values in kilometres on the caller's side. projection_make builds the three transformations, and
 * the conversions and the scale error throw std::logic_error without them; copies of a projection
 * share one set. The side file holds the definitions, not the transformations, so projection_read
 * runs projection_make again and then adds the centre, scale error and file names. The last
 * functions format distances and areas for people and need no projection.
 */
#include "common/input/projection.h"

#include <geodesic.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>

#include "common/input/json_input.h"
#include "common/output_file.h"

namespace maxrnn::tools {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr const char* kSideFileName = "projection.json";
constexpr const char* kSideFileKind = "maxrnn-import projection";

std::string projError(PJ_CONTEXT* ctx) {
  return proj_context_errno_string(ctx, proj_context_errno(ctx));
}

}  // namespace

// One context per projection: PROJ contexts must not be shared between threads, and
// a projection is used by one at a time.
struct projectionTransforms {
  // The PJ objects below are made in this context, so the destructor releases them first and the
  // context last.
  PJ_CONTEXT* ctx = nullptr;
  PJ* planar = nullptr;          // the planar CRS itself
  PJ* sourceToPlanar = nullptr;  // both ways, east-north order
  PJ* planarToLonLat = nullptr;
  PJ* sourceToLonLat = nullptr;

  projectionTransforms() : ctx(proj_context_create()) {}
  ~projectionTransforms() {
    // Some of these are still null when projection_make throws halfway; what was made by then is
    // released here.
    for (PJ* p : {planar, sourceToPlanar, planarToLonLat, sourceToLonLat}) {
      if (p != nullptr) proj_destroy(p);
    }
    proj_context_destroy(ctx);
  }
  // A copy would destroy the same PJ objects a second time; projections share one instance through
  // shared_ptr instead.
  projectionTransforms(const projectionTransforms&) = delete;
  projectionTransforms& operator=(const projectionTransforms&) = delete;

  // The caller owns the result and must store it in a member or destroy it. role only names the
  // CRS in the error message.
  PJ* crs(const std::string& definition, const char* role) const {
    PJ* made = proj_create(ctx, definition.c_str());
    if (made == nullptr) {
      throw std::runtime_error(std::string(role) + " is not a CRS that PROJ knows (" +
                               projError(ctx) + ")");
    }
    return made;
  }

  // Leaves from and to with the caller and returns a new object the caller owns. Normalising makes
  // both ends take and give east before north, which is what crsPoint and lonLat rely on.
  PJ* between(PJ* from, PJ* to, const char* what) const {
    PJ* raw = proj_create_crs_to_crs_from_pj(ctx, from, to, nullptr, nullptr);
    if (raw == nullptr) {
      throw std::runtime_error(std::string("PROJ finds no transformation ") + what + " (" +
                               projError(ctx) + ")");
    }
    PJ* normalised = proj_normalize_for_visualization(ctx, raw);
    // Normalising returns a separate object, so raw is released here, before the check, and does
    // not leak when that check throws.
    proj_destroy(raw);
    if (normalised == nullptr) {
      throw std::runtime_error(std::string("PROJ cannot order the axes ") + what);
    }
    return normalised;
  }
};

namespace {

// A default-constructed projection carries no transformations; this turns its use into an
// exception instead of a null dereference.
projectionTransforms& transformsOf(const projection& proj) {
  if (!proj.transforms) throw std::logic_error("projection used before projection_make");
  return *proj.transforms;
}

// PROJ reports a failed point through infinite coordinates, which become an exception here. The
// message quotes the input as PROJ got it: for a planar point that is in the CRS's own unit, since
// the callers have already divided by kmPerUnit.
PJ_COORD transform(PJ* p, PJ_DIRECTION direction, double x, double y) {
  PJ_COORD out = proj_trans(p, direction, proj_coord(x, y, 0, 0));
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL) {
    char text[160];
    std::snprintf(text, sizeof text, "PROJ cannot transform the position (%.10g, %.10g)", x, y);
    throw std::runtime_error(text);
  }
  return out;
}

// The unit of the first axis of a projected CRS, in metres.
double metresPerUnit(PJ_CONTEXT* ctx, PJ* crs, const std::string& definition) {
  // Expects a CRS already known to be projected, which projection_make checks first: the axes of a
  // geographic CRS have a positive factor too, but to radians.
  PJ* cs = proj_crs_get_coordinate_system(ctx, crs);
  if (cs == nullptr) throw std::runtime_error(definition + ": a CRS without coordinate system");
  double factor = 0;
  const char* unitName = nullptr;
  const int ok = proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, &factor, &unitName,
                                       nullptr, nullptr);
  proj_destroy(cs);
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (ok == 0 || !(factor > 0)) {
    throw std::runtime_error(definition + ": the unit of its axes is not a length");
  }
  return factor;
}

}  // namespace

std::string projection_localDefinition(double lon0, double lat0) {
  char text[200];
  // Ten decimals of a degree are about a hundredth of a millimetre on the ground. The latitude
  // goes first in the text though it is the second parameter: (13.4, 52.5) gives
  // "+lat_0=52.5000000000 +lon_0=13.4000000000".
  std::snprintf(text, sizeof text,
                "+proj=aeqd +lat_0=%.10f +lon_0=%.10f +x_0=0 +y_0=0 +datum=WGS84 +units=km "
                "+no_defs +type=crs",
                lat0, lon0);
  return text;
}

projection projection_make(const std::string& sourceCrs, const std::string& planarCrs) {
  projection proj;
  proj.sourceCrs = sourceCrs;
  proj.planarCrs = planarCrs;
  // Owns the context and each PJ stored in it from here on, so an exception below releases them.
  // source and lonLatCrs are plain pointers outside it, and the catch block has to destroy them.
  auto t = std::make_shared<projectionTransforms>();
  if (t->ctx == nullptr) throw std::runtime_error("PROJ: no context");
  PJ* source = t->crs(sourceCrs, "the source CRS");
  PJ* lonLatCrs = nullptr;
  try {
    t->planar = t->crs(planarCrs, planarCrs.c_str());
    PJ_TYPE type = proj_get_type(t->planar);
    // A bound CRS wraps another CRS together with a datum shift, and its own type would fail the
    // test below. The wrapped CRS takes its place; if there is none, the type becomes unknown and
    // the test refuses it.
    if (type == PJ_TYPE_BOUND_CRS) {
      PJ* base = proj_get_source_crs(t->ctx, t->planar);
      proj_destroy(t->planar);
      t->planar = base;
      type = base == nullptr ? PJ_TYPE_UNKNOWN : proj_get_type(base);
    }
    if (type != PJ_TYPE_PROJECTED_CRS) {
      throw std::runtime_error(planarCrs +
                               " is not a projected CRS: maxrnn needs planar coordinates");
    }
    // An axis in metres gives 0.001, one in kilometres gives 1.
    proj.kmPerUnit = metresPerUnit(t->ctx, t->planar, planarCrs) / 1000.0;
    const char* sourceName = proj_get_name(source);
    const char* planarName = proj_get_name(t->planar);
    // The names belong to the PJ objects, so they are copied into strings before source is
    // destroyed.
    proj.sourceCrsName = sourceName != nullptr ? sourceName : "";
    proj.planarCrsName = planarName != nullptr ? planarName : "";
    // EPSG:4326 itself puts latitude first; the normalising in between() turns that into
    // longitude, latitude.
    lonLatCrs = t->crs("EPSG:4326", "WGS 84");
    t->sourceToPlanar = t->between(source, t->planar, "from the source CRS to the planar one");
    t->planarToLonLat = t->between(t->planar, lonLatCrs, "from the planar CRS to WGS 84");
    t->sourceToLonLat = t->between(source, lonLatCrs, "from the source CRS to WGS 84");
  } catch (...) {
    proj_destroy(source);
    if (lonLatCrs != nullptr) proj_destroy(lonLatCrs);
    throw;
  }
  proj_destroy(source);
  proj_destroy(lonLatCrs);
  // Handed over last, once all three transformations exist. The centre, the scale error and the
  // file names keep their defaults for the caller to fill.
  proj.transforms = std::move(t);
  return proj;
}

planarPoint projection_forward(const projection& proj, crsPoint source) {
  const PJ_COORD out = transform(transformsOf(proj).sourceToPlanar, PJ_FWD, source.x, source.y);
  // PROJ answers in the planar CRS's unit: 500000 in a CRS of metres becomes 500 km.
  return {out.xy.x * proj.kmPerUnit, out.xy.y * proj.kmPerUnit};
}

crsPoint projection_toSource(const projection& proj, planarPoint p) {
  // Undoes projection_forward with the same transformation run backwards, so the kilometres go
  // back to the CRS's unit first.
  const PJ_COORD out = transform(transformsOf(proj).sourceToPlanar, PJ_INV, p.x / proj.kmPerUnit,
                                 p.y / proj.kmPerUnit);
  return {out.xy.x, out.xy.y};
}

lonLat projection_inverse(const projection& proj, planarPoint p) {
  const PJ_COORD out = transform(transformsOf(proj).planarToLonLat, PJ_FWD, p.x / proj.kmPerUnit,
                                 p.y / proj.kmPerUnit);
  // Degrees, despite the field names PROJ also uses for radians, because the target CRS is defined
  // in degrees.
  return {out.lp.lam, out.lp.phi};
}

lonLat projection_sourceToLonLat(const projection& proj, crsPoint source) {
  // No kmPerUnit here: source positions stay in the source CRS's own unit.
  const PJ_COORD out = transform(transformsOf(proj).sourceToLonLat, PJ_FWD, source.x, source.y);
  return {out.lp.lam, out.lp.phi};
}

lonLat projection_centre(const std::vector<lonLat>& points) {
  double sx = 0, sy = 0, sz = 0;
  for (const lonLat& p : points) {
    const double lon = p.lon * kRadiansPerDegree, lat = p.lat * kRadiansPerDegree;
    // Each point adds its unit vector. Longitudes 179 and -179 on the equator add up to about (-2,
    // 0, 0), whose direction is longitude 180, where a mean of the numbers would give 0.
    sx += std::cos(lat) * std::cos(lon);
    sy += std::cos(lat) * std::sin(lon);
    sz += std::sin(lat);
  }
  const double norm = std::sqrt(sx * sx + sy * sy + sz * sz);
  if (points.empty()) return {};
  // The sum of n unit vectors is at most n long, so the threshold grows with n. Longitudes 0 and
  // 180 on the equator cancel down to rounding noise, whose direction means nothing. The empty
  // case has to return before this line, as front() needs an element.
  if (!(norm > 1e-9 * static_cast<double>(points.size()))) return points.front();
  // Rounding can push the quotient just past 1, where asin would give NaN.
  const double lat = std::asin(std::clamp(sz / norm, -1.0, 1.0)) / kRadiansPerDegree;
  // At a pole every longitude is the centre's.
  const double lon = sx == 0 && sy == 0 ? 0.0 : std::atan2(sy, sx) / kRadiansPerDegree;
  return {lon, lat};
}

double projection_scaleError(const projection& proj, const std::vector<lonLat>& points) {
  // This transformation leads from the plane to WGS 84, so it is run with PJ_INV below.
  PJ* toPlanar = transformsOf(proj).planarToLonLat;
  geod_geodesic wgs84;
  geod_init(&wgs84, 6378137.0, 1 / 298.257223563);
  // The scales are the singular values of the map's Jacobian, by central differences
  // over a few metres along the meridian and the parallel: exact enough at any scale
  // the planar coordinates resolve, and without PROJ's factors, which take no CRS of
  // kilometres.
  constexpr double kStep = 10.0;  // metres
  // Brings PROJ's planar differences to metres, the unit of kStep, so that a true scale comes out
  // as 1.
  const double metresPerUnit = proj.kmPerUnit * 1000.0;
  double largest = 0;
  for (const lonLat& p : points) {
    PJ_COORD ends[4];
    const double azimuths[4] = {90, 270, 0, 180};  // east, west, north, south
    for (int i = 0; i < 4; ++i) {
      double lat = 0, lon = 0;
      geod_direct(&wgs84, p.lat, p.lon, azimuths[i], kStep, &lat, &lon, nullptr);
      // Calls proj_trans directly, not transform(), so that an unreachable end yields infinity
      // instead of an exception and makes the whole result infinite below.
      ends[i] = proj_trans(toPlanar, PJ_INV, proj_coord(lon, lat, 0, 0));
    }
    // The opposite ends lie 20 m apart on the ground. a and c are the planar x and y gained per
    // metre east, b and d those per metre north.
    const double a = (ends[0].xy.x - ends[1].xy.x) * metresPerUnit / (2 * kStep);
    const double c = (ends[0].xy.y - ends[1].xy.y) * metresPerUnit / (2 * kStep);
    const double b = (ends[2].xy.x - ends[3].xy.x) * metresPerUnit / (2 * kStep);
    const double d = (ends[2].xy.y - ends[3].xy.y) * metresPerUnit / (2 * kStep);
    // The squares of the two scales add up to sum and multiply to det squared, so they solve t² -
    // sum t + det² = 0. With a = 1.02, d = 1 and b = c = 0, sum is 2.0404, det 1.02 and root
    // 0.0404, which gives scales 1.02 and 1 and an error of 0.02.
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    // Equal scales make this difference zero, and rounding may leave it slightly negative, which
    // would turn the square root into NaN.
    const double root = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
    const double major = std::sqrt((sum + root) / 2);
    const double minor = std::sqrt(std::max(0.0, (sum - root) / 2));
    // The order of the arguments matters: std::max returns its first one when a comparison
    // involves NaN. For NaN input minor falls to 0 through its own max while major stays NaN, so
    // the error stays NaN and the test below sees it.
    const double error = std::max(std::abs(major - 1.0), std::abs(minor - 1.0));
    // A point the projection cannot reach.
    if (!std::isfinite(error)) return INFINITY;
    largest = std::max(largest, error);
  }
  // Without points the result is 0.
  return largest;
}

std::string projection_sideText(const projection& proj) {
  // projection_read looks these keys up by name, so the two must change together. The ordered type
  // keeps them in the file in this order.
  const nlohmann::ordered_json side = {
      {"kind", kSideFileKind},
      {"units", "km"},
      {"sourceCrs", {{"name", proj.sourceCrsName}, {"definition", proj.sourceCrs}}},
      {"planarCrs",
       {{"name", proj.planarCrsName},
        {"definition", proj.planarCrs},
        {"kmPerUnit", proj.kmPerUnit}}},
      {"centre", {{"lon", proj.lon0}, {"lat", proj.lat0}}},
      {"largestScaleError", proj.largestScaleError}};
  nlohmann::ordered_json out = side;
  // The section is written whole or not at all, keyed on the objects' file name; the reader
  // requires all four names once it is there.
  if (!proj.lonLatObjects.empty()) {
    out["lonLat"] = {{"objects", {{"data", proj.objectFile}, {"lonLat", proj.lonLatObjects}}},
                     {"sites", {{"data", proj.siteFile}, {"lonLat", proj.lonLatSites}}}};
  }
  return out.dump(2) + '\n';
}

void projection_write(const std::string& path, const projection& proj) {
  writeFileAtomically(path, projection_sideText(proj));
}

projection projection_read(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  nlohmann::json side;
  std::string source, planar;
  double kmPerUnit = 1, lon0 = 0, lat0 = 0, scaleError = 0;
  std::vector<std::string> lonLatFiles;
  try {
    side = json_parseBounded(in, path);
    // is_object comes first because value() throws on any other JSON type, which would produce the
    // less helpful message of the catch block.
    if (!side.is_object() || side.value("kind", std::string()) != kSideFileKind) {
      throw std::runtime_error(path +
                               ": not a side file of this maxrnn-import; import the data again");
    }
    // at() throws on a missing key, so the definitions, unit and centre are mandatory; the scale
    // error falls back to 0.
    source = side.at("sourceCrs").at("definition").get<std::string>();
    planar = side.at("planarCrs").at("definition").get<std::string>();
    kmPerUnit = side.at("planarCrs").at("kmPerUnit").get<double>();
    lon0 = side.at("centre").at("lon").get<double>();
    lat0 = side.at("centre").at("lat").get<double>();
    scaleError = side.value("largestScaleError", 0.0);
    if (side.contains("lonLat")) {
      const nlohmann::json& ll = side.at("lonLat");
      // The order is relied on further down, where the names are picked by index and a size of 4
      // tells that the section was present.
      lonLatFiles = {ll.at("objects").at("data").get<std::string>(),
                     ll.at("objects").at("lonLat").get<std::string>(),
                     ll.at("sites").at("data").get<std::string>(),
                     ll.at("sites").at("lonLat").get<std::string>()};
    }
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(path + ": not a projection side file (" + error.what() + ")");
  }
  projection proj;
  try {
    // Repeats PROJ's lookups from the stored definitions; the catch only puts the side file's path
    // before the message.
    proj = projection_make(source, planar);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
  // The side file's unit stands: PROJ gives the same for a CRS it knows.
  if (!(kmPerUnit > 0) || std::abs(kmPerUnit / proj.kmPerUnit - 1) > 1e-12) {
    // The stored unit serves as a check, and proj keeps the one projection_make derived. A stored
    // 1 beside a CRS in metres, derived as 0.001, gives a ratio of 1000 and is refused.
    throw std::runtime_error(path + ": kmPerUnit does not match the planar CRS's unit");
  }
  proj.lon0 = lon0;
  proj.lat0 = lat0;
  proj.largestScaleError = scaleError;
  if (lonLatFiles.size() == 4) {
    proj.objectFile = lonLatFiles[0];
    proj.lonLatObjects = lonLatFiles[1];
    proj.siteFile = lonLatFiles[2];
    proj.lonLatSites = lonLatFiles[3];
  }
  return proj;
}

std::optional<std::string> projection_findBeside(const std::string& dataFile) {
  const std::filesystem::path candidate =
      std::filesystem::path(dataFile).parent_path() / kSideFileName;
  std::error_code error;
  // With the error_code overload a missing file or unreadable folder counts as no side file
  // instead of throwing.
  if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  return std::nullopt;
}

std::string groupedDigits(const std::string& number) {
  if (number.find_first_of("eE") != std::string::npos) return number;
  const size_t first = number.find_first_of("0123456789");
  // Text without digits, such as "inf" or "nan", comes back unchanged.
  if (first == std::string::npos) return number;
  const size_t end = number.find_first_not_of("0123456789", first);
  const size_t digits = (end == std::string::npos ? number.size() : end) - first;
  std::string out = number.substr(0, first);
  for (size_t i = 0; i < digits; ++i) {
    // A comma goes where the digits still to come are a multiple of three: "16090" has 5 digits,
    // so it falls at i = 2 with 3 left. i > 0 prevents a leading comma in "123".
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += number[first + i];
  }
  if (end != std::string::npos) out += number.substr(end);
  return out;
}

namespace {

// Four significant digits, without trailing zeros, below 10,000; whole from there.
std::string fourDigits(double value) {
  char text[64];
  // From 9999.5 on, %.4g would round to 10000 and print it as 1e+04.
  if (std::fabs(value) >= 9999.5) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.4g", value);
  }
  return groupedDigits(text);
}

// value in the large unit, or in the small one (factor of them in the large) when
// it is below 1 there and does not round to a whole large unit (0 in the small).
std::string inUnits(double value, double factor, const char* large, const char* small) {
  const double inSmall = value * factor;
  // 0.178 km becomes 178 m. 0.99996 km is 999.96 m, above the bound of 999.95, and prints as "1
  // km" where the small unit would show "1,000 m".
  if (std::fabs(value) < 1 && std::fabs(inSmall) < factor * 0.99995) {
    return fourDigits(inSmall) + " " + small;
  }
  return fourDigits(value) + " " + large;
}

}  // namespace

std::string projection_distanceText(double km) {
  return inUnits(km, 1e3, "km", "m");
}

std::string projection_areaText(double squareKm) {
  return inUnits(squareKm, 1e6, "km²", "m²");
}

}  // namespace maxrnn::tools
