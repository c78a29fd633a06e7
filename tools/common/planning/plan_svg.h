#pragma once
// A plan as a picture: objects as small dots, sites as triangles, each reported
// place as a numbered marker with its region (where a new site wins the same
// objects) filled and the objects it wins highlighted in its colour. Places at one
// point, or within a few pixels, share one marker with a combined label ("1, 3"),
// and the legend says so: no place hides another unnoticed.
#include <string>
#include <vector>

#include "common/planning/plan_output.h"

namespace maxrnn::tools {

struct planSvgOptions {
  double width = 1000;  // of the plot, in pixels
  // Places nearer than this on the plot share a marker.
  double nearPixels = 8;
  // Regions and won objects are drawn for this many places at most (all are marked).
  size_t detailedPlaces = 10;
  // Markers are numbered for the places of these ranks; the others are small rings.
  size_t labelledPlaces = 30;
  // The coordinates are longitudes and latitudes of a plan on the sphere.
  bool lonLat = false;
};

// Place i's colour (from 0), the same on the picture and the map page.
[[nodiscard]] const char* planPlaceColour(size_t place);
// The zones' colour, and the opacity of each of n bands stacked from the lowest
// fraction up.
[[nodiscard]] const char* planZoneColour();
[[nodiscard]] double planZoneOpacity(size_t zones);
// The zones' positions from the lowest fraction (the largest zone) up: the order
// their bands are stacked in.
[[nodiscard]] std::vector<size_t> planZonesUpward(const planReport& report);
// "zone 50%: value >= 1.5, area 46 m², across 9.2 m".
[[nodiscard]] std::string planZoneText(const planReport& report, const planZone& zone);
// With --places, how they were chosen and what choosing them together gains, in
// lines short enough for a legend: "Chosen together: +2 (+12.50%)", "over one
// after another"; or "Placed one after another". None in the other modes.
[[nodiscard]] std::vector<std::string> planChosenLines(const planReport& report);

[[nodiscard]] std::string planSvg_build(const planReport& report,
                                        const planSvgOptions& options = {});
// Throws std::runtime_error when the file cannot be written.
void planSvg_write(const std::string& path, const planReport& report,
                   const planSvgOptions& options = {});

}  // namespace maxrnn::tools
