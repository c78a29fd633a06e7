#pragma once
// The GIS layers of maxrnn-report and maxrnn-plan, written by ogr_writeLayers:
// "places" (points), "regions" (where a new site wins the same objects) and
// "objects" (the objects won, with the rank of their place, weight, label, name and
// the distance to their current site, the k-th nearest existing one).
//
// maxrnn-plan: per place kind "place" (rank, mode, value, margin, objectsWon,
// objectIds; siteAt, siteLabel, siteName where it stands on a site; samePlaceAs;
// candidate, candidateLabel), its region (kind "region") and its objects.
// maxrnn-report: per rank kind "rank" at its witness point (geometry null when none
// was found; influenceValue, objectsWon, objectIds, witness), or for the plane sweep
// its centre (kind "planeSweepCentre") and region (kind "planeSweepRegion"); then the
// planner's best place without ties (kind "strictBest", rank 0) and its region
// ("strictBestRegion"); the objects of every rank and of the best place.
#include <string>
#include <vector>

#include "common/ogr_output.h"
#include "common/plan_output.h"
#include "common/report_model.h"

namespace maxrnn::tools {

[[nodiscard]] std::vector<vectorLayer> planLayers(const planReport& report);
[[nodiscard]] std::vector<vectorLayer> reportLayers(const reportModel& model);

// The layers' names, in the order written: "places", "regions", "objects".
[[nodiscard]] std::vector<std::string> resultLayerNames();

}  // namespace maxrnn::tools
