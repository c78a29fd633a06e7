#pragma once
// The map page: one self-contained HTML file (the map library, the basemap and the
// data inlined, nothing fetched when it is viewed) that shows the clients, the
// existing sites and the new places with their regions on a pan-and-zoom map, with
// a side panel of the summary and the places. The page knows nothing of the program
// that described it: maxrnn-report and maxrnn-plan each fill a mapPage
// (map_sources.h) and mapPage_write writes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/input/projection.h"

namespace maxrnn::tools {

struct mapClient {
  planarPoint at;     // data coordinates
  std::string label;  // the name from the importer, else the data file's label
  double weight = 1;
  int32_t wonBy = -1;  // index into mapPage::places of the first place that wins it
};

struct mapSite {
  planarPoint at;
  std::string label;
};

struct mapPlace {
  std::string mark;     // on its marker: "1", "M2"
  std::string name;     // "Place 1", "Rank 2 of the method"
  std::string kind;     // what kind of place it is, for the panel
  bool primary = true;  // drawn as a place of the answer; else as a secondary marker
  planarPoint at;
  double value = 0;
  size_t objectsWon = 0;
  std::vector<std::string> notes;   // further lines for the panel
  std::vector<planarPoint> region;  // closed ring, or empty
  // Its own colour ("#1971c2") for its pin, region and the clients it wins; empty:
  // the page's colour for a primary or a secondary place.
  std::string colour;
};

// A region of the plane shaded as a band: per polygon its rings, the outer first,
// then its holes, each closed.
struct mapZone {
  std::string label;  // for the legend: "zone 50%: value >= 1.5, area 46 m², across 9 m"
  std::string colour;
  double opacity = 0.2;
  std::vector<std::vector<std::vector<planarPoint>>> polygons;
};

// A client's influence cap on the sphere: where a new site would be nearer to it
// than its serving site. The page draws its true outline, a small circle of the
// sphere, at every zoom.
struct mapCap {
  planarPoint centre;  // the client: longitude, latitude
  double radiusKm = 0;
  int32_t place = -1;  // the place that wins the client, whose colour it takes
};

struct mapPage {
  std::string title;
  std::vector<std::string> headline;  // the panel's first lines
  std::string summary;                // the program's own summary text, in full
  std::vector<mapClient> clients;
  std::vector<mapSite> sites;
  std::vector<mapPlace> places;
  std::vector<mapZone> zones;  // drawn under the places' regions, in this order
  // With a projection the page is a web map in longitude and latitude over the
  // basemap; without, the same map over the plane of the data, without basemap.
  std::optional<projection> proj;
  // The coordinates are longitudes and latitudes of a plan on the sphere (proj is
  // then empty): the web map over the basemap, regions drawn whole and the caps
  // of the clients won drawn as caps.
  bool sphere = false;
  double sphereRadiusKm = 0;
  std::vector<mapCap> caps;
  size_t capsLeftOut = 0;  // caps of clients won that the page does not draw
};

// Whether the build installed the map library and the basemap (it needs npm).
[[nodiscard]] bool mapAssets_available();
// Throws std::runtime_error, saying what to do, when they are missing: before a run
// whose page could not be written.
void mapAssets_require();
// Where the page shows a longitude on the sphere: the longitude about which the
// data are unwrapped (the middle of what the widest gap between their longitudes
// leaves), and the rings of regions and zones moved by whole turns to lie about it;
// a ring about a pole cut afresh to span exactly the 360 degrees about it.
[[nodiscard]] double mapSphere_centreLongitude(const mapPage& page);
[[nodiscard]] std::vector<planarPoint> mapSphere_ring(std::vector<planarPoint> ring, double centre);
// A polygon of the planner on the sphere (outer ring first, then its holes) as the
// page shows it: the outer ring as mapSphere_ring moves it, each hole with it.
[[nodiscard]] std::vector<std::vector<planarPoint>> mapSphere_polygon(
    const std::vector<std::vector<planarPoint>>& rings, double centre);

// The page's HTML. Throws std::runtime_error when the assets are missing.
[[nodiscard]] std::string mapPage_html(const mapPage& page);
// Throws std::runtime_error when the assets are missing or the file cannot be written.
void mapPage_write(const std::string& path, const mapPage& page);

}  // namespace maxrnn::tools
