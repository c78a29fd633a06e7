#pragma once
// The places of a plan on the sphere recounted on the WGS 84 ellipsoid: each
// client's radius the k-th smallest ellipsoidal geodesic distance to the sites
// (capped at maxRadius km), the place's distances geodesic too (GeographicLib's
// inverse, accurate to nanometres). The sphere differs from the ellipsoid by up to
// about 0.5 % in distance, so a client near the edge of its cap may fall the
// other way.
#include <vector>

#include "planner/plan.h"

namespace maxrnn {

// The geodesic distance on WGS 84 in km.
[[nodiscard]] double wgs84_distanceKm(planPoint a, planPoint b);

// Per reported place, the weight it wins on WGS 84: of the clients no earlier
// place took on the sphere with planMode::places, of all otherwise.
[[nodiscard]] std::vector<double> sphere_valuesWgs84(const std::vector<planPoint>& objects,
                                                     const std::vector<planPoint>& sites,
                                                     const planParameters& params,
                                                     const planResult& result);

}  // namespace maxrnn
