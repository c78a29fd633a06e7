#include "common/render/map_html.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "common/output_file.h"
#include "common/render/map_assets.h"
#include "common/render/svg_scene.h"
#include "common/reporting/report_model.h"

namespace maxrnn::tools {

namespace {

using json = nlohmann::json;

// Where the page shows a point: longitude and latitude to 1e-6 degrees (a tenth of
// a metre, which keeps 100,000 clients to a few megabytes), or the data coordinates.
// Longitudes are unwrapped about the data's centre, so that data across longitude
// 180 stay together on the web map instead of falling to both edges of the world.
double round6(double v) {
  return std::round(v * 1e6) / 1e6;
}

struct pagePositions {
  const std::optional<projection>& proj;
  double centreLon = 0;
  bool sphere = false;  // the data coordinates are longitudes and latitudes already

  [[nodiscard]] json operator()(planarPoint p) const {
    if (sphere)
      return json::array({round6(centreLon + std::remainder(p.x - centreLon, 360.0)), round6(p.y)});
    if (!proj) return json::array({p.x, p.y});
    const lonLat ll = projection_inverse(*proj, p);
    const double lon = centreLon + std::remainder(ll.lon - centreLon, 360.0);
    return json::array({round6(lon), round6(ll.lat)});
  }
  // A ring as a whole: on the sphere moved about the centre, never cut point by point.
  [[nodiscard]] json ring(const std::vector<planarPoint>& points) const {
    json out = json::array();
    if (sphere) {
      for (const planarPoint& q : mapSphere_ring(points, centreLon)) {
        out.push_back(json::array({round6(q.x), round6(q.y)}));
      }
      return out;
    }
    for (const planarPoint& q : points) out.push_back((*this)(q));
    return out;
  }
};

// Where a ring about a pole runs along it: the two neighbouring corners at latitude
// +-90 whose longitudes lie a whole turn apart; npos for any other ring.
size_t poleEdge(const std::vector<planarPoint>& ring) {
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    const planarPoint &a = ring[i], &b = ring[i + 1];
    if (std::abs(a.y) == 90 && a.y == b.y && std::abs(std::abs(a.x - b.x) - 360) < 1e-9) return i;
  }
  return std::string::npos;
}

// The ring about a pole as a path from one side of the pole edge round to the
// other, a whole turn on, cut again where it crosses the seam 180 degrees from the
// centre (the path's direction east or west taken as east by mirroring).
std::vector<planarPoint> recutPoleRing(const std::vector<planarPoint>& ring, size_t edge,
                                       double centre) {
  std::vector<planarPoint> cyclic(ring.begin(), ring.end() - 1);  // without the closing copy
  const size_t m = cyclic.size();
  const double pole = ring[edge].y;
  std::vector<planarPoint> path;
  for (size_t i = 0; i + 2 < m; ++i) path.push_back(cyclic[(edge + 2 + i) % m]);
  if (path.size() < 2) return ring;
  const double turn = path.back().x - path.front().x;
  if (std::abs(std::abs(turn) - 360) > 1e-6) return ring;
  const double dir = turn > 0 ? 1 : -1;
  for (planarPoint& q : path) q.x *= dir;
  const double seam = dir * centre - 180;
  // The path's first point within the turn from the seam on.
  const double shift = 360 * std::ceil((seam - path.front().x) / 360);
  for (planarPoint& q : path) q.x += shift;  // path.front().x in [seam, seam + 360)
  // Two turns of the path: it crosses the seam + 360 somewhere in the first.
  std::vector<planarPoint> twice = path;
  for (size_t i = 1; i < path.size(); ++i) twice.push_back({path[i].x + 360, path[i].y});
  const size_t k = path.size() - 1;
  const double cut = seam + 360;
  size_t a = 0;
  while (a < k && !(twice[a].x < cut && twice[a + 1].x >= cut)) ++a;
  if (a == k) return ring;
  const planarPoint &p = twice[a], &q = twice[a + 1];
  const double t = (cut - p.x) / (q.x - p.x);
  const planarPoint start{seam, p.y + t * (q.y - p.y)};
  std::vector<planarPoint> out = {start};
  for (size_t i = a + 1; i <= a + k; ++i) out.push_back({twice[i].x - 360, twice[i].y});
  out.push_back({start.x + 360, start.y});
  out.push_back({start.x + 360, pole});
  out.push_back({start.x, pole});
  out.push_back(start);
  for (planarPoint& r : out) r.x *= dir;
  return out;
}

double centreLongitude(const mapPage& page) {
  if (page.sphere) return mapSphere_centreLongitude(page);
  if (!page.proj) return 0;
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  auto add = [&](planarPoint p) {
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  };
  for (const mapClient& c : page.clients) add(c.at);
  for (const mapSite& s : page.sites) add(s.at);
  for (const mapPlace& p : page.places) add(p.at);
  if (!std::isfinite(minX)) return projection_inverse(*page.proj, {0, 0}).lon;
  return projection_inverse(*page.proj, {(minX + maxX) / 2, (minY + maxY) / 2}).lon;
}

// Clients as columns: at 100,000 of them an object per client would double the page.
json clientColumns(const mapPage& page, const pagePositions& position) {
  json x = json::array(), y = json::array(), label = json::array(), wonBy = json::array();
  json weight = json::array();
  bool weighted = false;
  for (const mapClient& c : page.clients) {
    const json p = position(c.at);
    x.push_back(p[0]);
    y.push_back(p[1]);
    label.push_back(c.label);
    wonBy.push_back(c.wonBy);
    weight.push_back(c.weight);
    weighted = weighted || c.weight != 1;
  }
  return {{"x", x},
          {"y", y},
          {"label", label},
          {"wonBy", wonBy},
          {"weight", weighted ? weight : json(nullptr)}};
}

json siteColumns(const mapPage& page, const pagePositions& position) {
  json x = json::array(), y = json::array(), label = json::array();
  for (const mapSite& s : page.sites) {
    const json p = position(s.at);
    x.push_back(p[0]);
    y.push_back(p[1]);
    label.push_back(s.label);
  }
  return {{"x", x}, {"y", y}, {"label", label}};
}

json placeList(const mapPage& page, const pagePositions& position) {
  json places = json::array();
  for (const mapPlace& p : page.places) {
    const json region = position.ring(p.region);
    places.push_back({{"mark", p.mark},
                      {"name", p.name},
                      {"kind", p.kind},
                      {"primary", p.primary},
                      {"at", position(p.at)},
                      {"value", p.value},
                      {"objectsWon", p.objectsWon},
                      {"notes", p.notes},
                      {"region", region},
                      {"colour", p.colour}});
  }
  return places;
}

json zoneList(const mapPage& page, const pagePositions& position) {
  json zones = json::array();
  for (const mapZone& z : page.zones) {
    json polygons = json::array();
    for (const auto& rings : z.polygons) {
      json polygon = json::array();
      if (position.sphere) {
        for (const auto& ring : mapSphere_polygon(rings, position.centreLon)) {
          json out = json::array();
          for (const planarPoint& q : ring) out.push_back(json::array({round6(q.x), round6(q.y)}));
          polygon.push_back(std::move(out));
        }
      } else {
        for (const auto& ring : rings) polygon.push_back(position.ring(ring));
      }
      polygons.push_back(std::move(polygon));
    }
    zones.push_back({{"label", z.label},
                     {"colour", z.colour},
                     {"opacity", z.opacity},
                     {"polygons", std::move(polygons)}});
  }
  return zones;
}

// The caps as columns: the centres where the page shows them, the radii in km and
// the place whose colour each takes.
json sphereData(const mapPage& page, const pagePositions& position) {
  json x = json::array(), y = json::array(), radius = json::array(), place = json::array();
  for (const mapCap& cap : page.caps) {
    const json p = position(cap.centre);
    x.push_back(p[0]);
    y.push_back(p[1]);
    radius.push_back(cap.radiusKm);
    place.push_back(cap.place);
  }
  return {{"radiusKm", page.sphereRadiusKm},
          {"centreLon", position.centreLon},
          {"caps", {{"x", x}, {"y", y}, {"radiusKm", radius}, {"place", place}}},
          {"capsLeftOut", page.capsLeftOut}};
}

// Whether the data reach the contiguous states, Alaska or Hawaii: only then is the
// states' layer worth its hundred kilobytes.
bool touchesUnitedStates(const json& clients, const json& sites) {
  auto inside = [](double lon, double lat) {
    const double east = std::remainder(lon, 360.0);  // in [-180, 180]
    return lat > 18 && lat < 72 && (east < -66 || east > 172);
  };
  for (const json* columns : {&clients, &sites}) {
    const json& x = (*columns)["x"];
    const json& y = (*columns)["y"];
    for (size_t i = 0; i < x.size(); ++i) {
      if (inside(x[i].get<double>(), y[i].get<double>())) return true;
    }
  }
  return false;
}

// JSON inside a <script> element: no "<" at all, so that no name can close it
// ("</script>") or switch the parser into a comment ("<!--"); "<" occurs only inside
// strings, where "\u003c" reads back the same.
std::string scriptSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// The template's slots read <!--maxrnn:name-->; what fills one is not searched again.
std::string fillTemplate(std::string_view pattern,
                         const std::vector<std::pair<std::string, std::string_view>>& fills) {
  constexpr std::string_view open = "<!--maxrnn:", close = "-->";
  std::string out;
  size_t from = 0;
  for (size_t at = pattern.find(open); at != std::string_view::npos;
       at = pattern.find(open, from)) {
    const size_t end = pattern.find(close, at);
    if (end == std::string_view::npos) break;
    out.append(pattern.substr(from, at - from));
    const std::string_view name = pattern.substr(at + open.size(), end - at - open.size());
    bool filled = false;
    for (const auto& [slot, text] : fills) {
      if (slot == name) {
        out.append(text);
        filled = true;
      }
    }
    if (!filled) throw std::logic_error("the map page template has an unknown slot");
    from = end + close.size();
  }
  out.append(pattern.substr(from));
  return out;
}

}  // namespace

double mapSphere_centreLongitude(const mapPage& page) {
  std::vector<double> lons;
  for (const mapClient& c : page.clients) lons.push_back(c.at.x);
  for (const mapSite& s : page.sites) lons.push_back(s.at.x);
  for (const mapPlace& p : page.places) lons.push_back(p.at.x);
  if (lons.empty()) return 0;
  for (double& lon : lons) lon = std::remainder(lon, 360.0);
  std::sort(lons.begin(), lons.end());
  // The widest gap, the one across the seam included: the data lie in the rest.
  size_t after = 0;  // the gap runs from lons[after - 1] to lons[after] (+360 for 0)
  double widest = lons.front() + 360 - lons.back();
  for (size_t i = 1; i < lons.size(); ++i) {
    if (lons[i] - lons[i - 1] > widest) {
      widest = lons[i] - lons[i - 1];
      after = i;
    }
  }
  const double west = lons[after];
  const double east = after == 0 ? lons.back() : lons[after - 1] + 360;
  return std::remainder((west + east) / 2, 360.0);
}

std::vector<planarPoint> mapSphere_ring(std::vector<planarPoint> ring, double centre) {
  if (ring.size() < 2) return ring;
  const size_t edge = poleEdge(ring);
  if (edge != std::string::npos) return recutPoleRing(ring, edge, centre);
  double west = INFINITY, east = -INFINITY;
  for (const planarPoint& q : ring) {
    west = std::fmin(west, q.x);
    east = std::fmax(east, q.x);
  }
  const double middle = (west + east) / 2;
  const double turn = centre + std::remainder(middle - centre, 360.0) - middle;
  for (planarPoint& q : ring) q.x += turn;
  return ring;
}

std::vector<std::vector<planarPoint>> mapSphere_polygon(
    const std::vector<std::vector<planarPoint>>& rings, double centre) {
  std::vector<std::vector<planarPoint>> shown;
  if (rings.empty()) return shown;
  shown.push_back(mapSphere_ring(rings.front(), centre));
  const auto middleOf = [](const std::vector<planarPoint>& ring) {
    double west = INFINITY, east = -INFINITY;
    for (const planarPoint& q : ring) {
      west = std::fmin(west, q.x);
      east = std::fmax(east, q.x);
    }
    return (west + east) / 2;
  };
  // Each hole by the whole turns that bring it nearest its outer ring as shown: a
  // hole moved on its own could land a turn away, outside the ring that holds it.
  const double outer = middleOf(shown.front());
  for (size_t h = 1; h < rings.size(); ++h) {
    std::vector<planarPoint> hole = rings[h];
    const double middle = middleOf(hole);
    const double turn = outer + std::remainder(middle - outer, 360.0) - middle;
    for (planarPoint& q : hole) q.x += turn;
    shown.push_back(std::move(hole));
  }
  return shown;
}

bool mapAssets_available() {
  return mapAssets_get().installed;
}

void mapAssets_require() {
  if (!mapAssets_available()) {
    throw std::runtime_error(
        "--html: the map page needs the npm packages the build installs (leaflet, "
        "topojson-client, world-atlas, us-atlas), and npm was missing when this program was "
        "built; install Debian's npm and build again");
  }
}

std::string mapPage_html(const mapPage& page) {
  mapAssets_require();
  const mapAssets& assets = mapAssets_get();
  const pagePositions position{page.proj, centreLongitude(page), page.sphere};
  json data = {{"title", page.title},
               {"geographic", page.proj.has_value() || page.sphere},
               {"headline", page.headline},
               {"summary", page.summary},
               {"clients", clientColumns(page, position)},
               {"sites", siteColumns(page, position)},
               {"places", placeList(page, position)},
               {"zones", zoneList(page, position)}};
  if (page.sphere) data["sphere"] = sphereData(page, position);
  const bool geographic = page.proj || page.sphere;
  const bool states = geographic && touchesUnitedStates(data["clients"], data["sites"]);
  // Names are UTF-8 by now (readNames); a path or title that is not is shown with
  // U+FFFD rather than ending the page with the JSON library's message.
  std::string dumped;
  try {
    dumped = data.dump();
  } catch (const json::type_error&) {
    dumped = data.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: the map page: text that is not UTF-8 (a file name?) is shown with "
                 "U+FFFD\n",
                 tools_programName());
  }
  const std::string dataText = scriptSafe(dumped);
  std::string titleText = page.title;
  utf8_repair(titleText);
  const std::string title = svg::escapeXml(titleText);
  // The sphere's script goes first: it takes hold of the map the page's script makes.
  const std::string pageJs = page.sphere
                                 ? std::string(assets.sphereJs) + "\n" + std::string(assets.pageJs)
                                 : std::string();
  return fillTemplate(assets.pageHtml,
                      {{"title", title},
                       {"leaflet-css", assets.leafletCss},
                       {"page-css", assets.pageCss},
                       {"data", dataText},
                       {"world", geographic ? assets.worldTopology : std::string_view("null")},
                       {"states", states ? assets.statesTopology : std::string_view("null")},
                       {"leaflet-js", assets.leafletJs},
                       {"topojson-js", assets.topojsonJs},
                       {"page-js", page.sphere ? std::string_view(pageJs) : assets.pageJs}});
}

void mapPage_write(const std::string& path, const mapPage& page) {
  writeFileAtomically(path, mapPage_html(page));
}

}  // namespace maxrnn::tools
