#pragma once
// How far an answer found on the importer's projection is from the answer on the
// sphere: the projected place recounted with great-circle distances (its longitude
// and latitude through the projection's inverse, each client's radius its k-th
// great-circle distance), beside the sphere planner's own best place, on the
// importer's longitudes and latitudes of the same points.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/input/projection.h"
#include "planner/plan.h"

namespace maxrnn::tools {

struct sphereCheck {
  lonLat projected;           // the projected place
  int64_t projectedWins = 0;  // the clients it wins on the sphere
  plannedPlace sphereBest;    // the sphere planner's best place (x longitude, y latitude)
  bool ties = false;
  double seconds = 0;  // the sphere's caps, recount and plan together
};

// The importer's longitude and latitude files beside a projection side file, when it
// names them for these data files (their file names); else nothing.
struct lonLatFiles {
  std::string objects, sites;
};
[[nodiscard]] std::optional<lonLatFiles> lonLatFiles_of(const projection& proj,
                                                        const std::string& sideFile,
                                                        const std::string& objectFile,
                                                        const std::string& siteFile);

// On the sphere, with the k-th nearest site's great-circle distance as each
// client's radius and ties counted as ties says: what place (on the plane of proj)
// wins, and the sphere's best.
[[nodiscard]] sphereCheck sphereCheck_of(const std::vector<planPoint>& lonLatObjects,
                                         const std::vector<planPoint>& lonLatSites, int32_t k,
                                         bool ties, const projection& proj, planPoint place);

// "on the sphere (great-circle distances), <what> wins N objects <ties>; the sphere's
// best place wins M, at longitude ..., latitude ...: the projection costs D (P %)"
// or "...: the same value".
[[nodiscard]] std::string sphereCheck_text(const sphereCheck& check, const std::string& what);

}  // namespace maxrnn::tools
