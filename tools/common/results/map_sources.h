#pragma once
// What each program puts on its map page: the report its method's ranks beside the
// planner's best place without ties, the plan its places.
#include <cstdio>
#include <functional>
#include <string>

#include "common/planning/plan_output.h"
#include "common/render/map_html.h"
#include "common/reporting/report_model.h"

namespace maxrnn::tools {

// summary: what the program printed as its summary, shown in full on the page.
[[nodiscard]] mapPage mapPage_ofReport(const reportModel& model, const std::string& summary);
// A plan on the sphere: its radius, and what the summary says of it after the
// plan's own lines (the geometry, the values on WGS 84).
struct mapPlanSphere {
  double radiusKm = 0;
  std::string lines;
};
// With sphere the plan's points are longitudes and latitudes and its radii in km.
[[nodiscard]] mapPage mapPage_ofPlan(const planReport& report, const std::string& summary,
                                     const mapPlanSphere* sphere = nullptr);

// What print writes to a stream, as text: a summary the page shows as printed.
[[nodiscard]] std::string map_captured(const std::function<void(std::FILE*)>& print);

}  // namespace maxrnn::tools
