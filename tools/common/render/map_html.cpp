#include "common/render/map_html.h"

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
struct pagePositions {
  const std::optional<projection>& proj;
  double centreLon = 0;

  [[nodiscard]] json operator()(planarPoint p) const {
    if (!proj) return json::array({p.x, p.y});
    const lonLat ll = projection_inverse(*proj, p);
    const double lon = centreLon + std::remainder(ll.lon - centreLon, 360.0);
    auto round6 = [](double v) { return std::round(v * 1e6) / 1e6; };
    return json::array({round6(lon), round6(ll.lat)});
  }
};

double centreLongitude(const mapPage& page) {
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
    json region = json::array();
    for (const planarPoint& q : p.region) region.push_back(position(q));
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
      for (const auto& ring : rings) {
        json positions = json::array();
        for (const planarPoint& q : ring) positions.push_back(position(q));
        polygon.push_back(std::move(positions));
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
  const pagePositions position{page.proj, centreLongitude(page)};
  json data = {{"title", page.title},
               {"geographic", page.proj.has_value()},
               {"headline", page.headline},
               {"summary", page.summary},
               {"clients", clientColumns(page, position)},
               {"sites", siteColumns(page, position)},
               {"places", placeList(page, position)},
               {"zones", zoneList(page, position)}};
  const bool states = page.proj && touchesUnitedStates(data["clients"], data["sites"]);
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
  return fillTemplate(assets.pageHtml,
                      {{"title", title},
                       {"leaflet-css", assets.leafletCss},
                       {"page-css", assets.pageCss},
                       {"data", dataText},
                       {"world", page.proj ? assets.worldTopology : std::string_view("null")},
                       {"states", states ? assets.statesTopology : std::string_view("null")},
                       {"leaflet-js", assets.leafletJs},
                       {"topojson-js", assets.topojsonJs},
                       {"page-js", assets.pageJs}});
}

void mapPage_write(const std::string& path, const mapPage& page) {
  writeFileAtomically(path, mapPage_html(page));
}

}  // namespace maxrnn::tools
