#pragma once
// The planner on the sphere: x is a longitude, y a latitude, in degrees; distances
// are great-circle distances in km on a sphere of radius kSphereRadiusKm.
//
// Exactness. Each point is the exact unit vector one pinned formula gives from its
// two doubles: with a = (lat + 90) / 2 (one rounding), the doubles
// u = sin a cos lon, v = sin a sin lon, w = cos a (sines and cosines of degrees exact
// at multiples of 90 degrees, the rest from the C library) and the point
//   P = (2 u w, 2 v w, u^2 + v^2 - w^2) / (u^2 + v^2 + w^2),
// a rational vector of length exactly 1 (the inverse stereographic map of (u, v, w)).
// The distance between two points is the angle between their vectors, so a place
// P wins a client O served by site S when P.O > S.O (>= with ties); a radius cap R
// is the chord c = 2 sin(R / 2 / radius) in double, the threshold 1 - c^2 / 2
// exactly. Every decision that changes a value (inside, on or outside a cap, how
// two caps' boundaries meet, the order of crossings along a boundary) is decided
// exactly on those rationals: a double evaluation with a bound on its error, and
// GMP rationals (crossings carry one square root) where the bound cannot settle it.
// The value at a reported witness is an exact recount at its longitude and
// latitude; the plain great-circle formula in double agrees there away from ties.
#include <cstdint>
#include <vector>

#include "planner/plan.h"
#include "planner/tile.h"

namespace maxrnn {

constexpr double kSphereRadiusKm = 6371.0088;

struct sphereVector {
  double x = 0;
  double y = 0;
  double z = 0;
};

// The pinned point of a longitude and latitude (degrees), rounded to double.
[[nodiscard]] sphereVector sphere_vector(planPoint lonLat);

// Longitude and latitude (degrees) of a direction, in double.
[[nodiscard]] planPoint sphere_lonLat(sphereVector v);

// The plain haversine great-circle distance in km, in double.
[[nodiscard]] double sphere_haversineKm(planPoint a, planPoint b);

// Throws inputError "<what> N is not a point of longitude and latitude" for the
// first point (from 1) not finite or with a latitude outside -90 to 90.
void validateSpherePoints(const std::vector<planPoint>& points, const char* what);

// Each client's cap, exactly: the k-th nearest site (ties: the first in exact order),
// or -1 where the radius cap is the smaller; and the radius in km, in double.
struct sphereCaps {
  std::vector<int32_t> site;
  std::vector<double> radiusKm;
  double capChord = 4;  // the radius cap as a chord of the unit sphere (4: none)
};
[[nodiscard]] sphereCaps sphere_caps(const std::vector<planPoint>& objects,
                                     const std::vector<planPoint>& sites, int32_t k,
                                     double maxRadiusKm, int32_t threads = 0);

// 1 when a place at q wins client o of the caps, exactly.
[[nodiscard]] bool sphere_wins(const std::vector<planPoint>& objects,
                               const std::vector<planPoint>& sites, const sphereCaps& caps,
                               int32_t o, planPoint q, bool ties);

// The plan on the sphere: parameters as plan() takes them, maxRadius and separation
// in km; margins and radii in km; regions rings of longitude and latitude whose
// longitudes run on past 180 where they cross it (a ring about a pole closed along
// the pole), so that each is a simple polygon in the unrolled plane;
// minSiteDistance in km. Zones are polygons of such rings (outer rings
// counter-clockwise, holes clockwise), their areas in km^2 and widths in km.
[[nodiscard]] planResult sphere_plan(const std::vector<planPoint>& objects,
                                     const std::vector<planPoint>& sites,
                                     const planParameters& params);

// With joint, the sets the search lists hold at most this many clients in all, as
// in the plane: beyond it those worth least are left out and the bound counts
// what they could add (planResult::jointBelow).
constexpr int64_t kSphereJointBudget = 40'000'000;

// The same on parameters plan_check has passed.
[[nodiscard]] planResult sphere_plan(const std::vector<planPoint>& objects,
                                     const std::vector<planPoint>& sites,
                                     const checkedPlan& checked,
                                     int64_t jointBudget = kSphereJointBudget);

// sphere_plan with the joint's sets capped at jointBudget clients instead.
[[nodiscard]] planResult sphere_plan(const std::vector<planPoint>& objects,
                                     const std::vector<planPoint>& sites,
                                     const planParameters& params, int64_t jointBudget);

// One tile of a plan on the sphere split by space, as tileCircles is in the plane:
// the caps near a part of the sphere, of which the tile walks only those it owns.
// A cap's candidate depends only on the caps whose boxes (sphere_capBoxes) meet its
// own, so a tile holding all of them finds the whole plan's candidate for it.
struct sphereTile {
  std::vector<planPoint> objects;  // ascending by order
  std::vector<planPoint> through;  // each cap's site, or NaN for one of the radius cap
  double capChord = 4;             // sphereCaps::capChord
  std::vector<double> weight;
  std::vector<bool> taken;
  std::vector<int64_t> order;  // each client's position among the whole plan's clients
  std::vector<bool> walked;
  int64_t centreOrder = 0;  // the whole plan's order of client i's centre: this + order[i]
  bool ties = false;
  int32_t threads = 1;
};

// Each cap's box as (min x, min y, min z, max x, max y, max z) of its unit
// vectors, as the planner's index holds it; through as in sphereTile (a point's
// own position for a cap of radius 0: the box about the point).
struct sphereBox {
  double lo[3] = {0, 0, 0};
  double hi[3] = {0, 0, 0};
};
[[nodiscard]] std::vector<sphereBox> sphere_capBoxes(const std::vector<planPoint>& objects,
                                                     const std::vector<planPoint>& through,
                                                     double capChord);

// The tile's best candidate of its walked caps and the given sites (scored only
// with ties); value -1 for none. Throws inputError when the vectors disagree.
[[nodiscard]] placeCandidate sphere_tileBest(const sphereTile& tile,
                                             const std::vector<tileSite>& sites);

// The place reported at the candidate q, as sphere_plan reports it: the clients won
// (positions within the tile), their margin and region. siteAt is left -1.
[[nodiscard]] plannedPlace sphere_tilePlace(const sphereTile& tile, planPoint q);

}  // namespace maxrnn
