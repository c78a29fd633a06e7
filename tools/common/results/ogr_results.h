#pragma once
// The GIS layers of maxrnn-report and maxrnn-plan, written by ogr_writeLayers:
// "places" (points), "regions" (where a new site wins the same objects) and
// "objects" (the objects won, with the rank of their place, weight, label, name and
// the distance to their current site, the k-th nearest existing one).
//
// maxrnn-plan: per place kind "place" (rank, mode, value, margin, objectsWon,
// objectIds; siteAt, siteLabel, siteName where it stands on a site; samePlaceAs;
// candidate, candidateLabel; with --places chosen "greedy" (one after another) or
// "joint" (chosen together), and with joint greedy, the greedy total, gain, how
// much more the joint total wins, bound and optimal), its region (kind "region")
// and its objects; with zones a fourth layer, "zones": per fraction a multipolygon
// with fraction, min_value, area (squared data units: km² after an import) and
// across (the greatest distance between two of its points).
// maxrnn-report: per rank kind "rank" at its witness point (geometry null when none
// was found; influenceValue, objectsWon, objectIds, witness), or for the plane sweep
// its centre (kind "planeSweepCentre") and region (kind "planeSweepRegion"); then the
// planner's best place without ties (kind "strictBest", rank 0) and its region
// ("strictBestRegion"); the objects of every rank and of the best place.
#include <string>
#include <vector>

#include "common/outputs/ogr_output.h"
#include "common/planning/plan_output.h"
#include "common/reporting/report_model.h"

namespace maxrnn::tools {

// lonLat: the plan is on the sphere, its points longitudes and latitudes: regions
// and zones split at longitude 180 into MultiPolygon parts (RFC 7946), distances
// great-circle in km.
[[nodiscard]] std::vector<vectorLayer> planLayers(const planReport& report, bool lonLat = false);

// Polygons (outer ring first, then holes) of longitude and latitude whose
// longitudes may run on past 180 or -180 (each simple in that unrolled plane, a
// ring about a pole closed along it) as valid polygons within -180 to 180: each cut
// at the meridians of 180 + 360 k, the pieces moved back by 360 k and merged where
// they meet inside that range. Pieces on the two sides of 180 stay separate parts.
[[nodiscard]] std::vector<std::vector<std::vector<planarPoint>>> lonLatPolygons(
    const std::vector<std::vector<std::vector<planarPoint>>>& polygons);
[[nodiscard]] std::vector<vectorLayer> reportLayers(const reportModel& model);

// The layers' names, in the order written: "places", "regions", "objects", and
// "zones" when the plan has zones.
[[nodiscard]] std::vector<std::string> resultLayerNames(bool zones = false);

}  // namespace maxrnn::tools
