/*
 * Recounts the weight of each place of a finished spherical plan with geodesic distances. For
 * every client still free, cheap haversine distances first discard clients and sites too far away
 * to matter, and wgs84_distanceKm then decides among the rest. Places are handled in result order,
 * because the clients taken by one are closed to those after it when the mode is planMode::places.
 */
#include "planner/sphereWgs84.h"

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>

#include "machine/parallel.h"
#include "engine/run.h"
#include "planner/sphere.h"

namespace maxrnn {

double wgs84_distanceKm(planPoint a, planPoint b) {
  double metres = 0;
  // Inverse takes latitude before longitude, hence y before x, and gives metres.
  GeographicLib::Geodesic::WGS84().Inverse(a.y, a.x, b.y, b.x, metres);
  return metres / 1000;
}

std::vector<double> sphere_valuesWgs84(const std::vector<planPoint>& objects,
                                       const std::vector<planPoint>& sites,
                                       const planParameters& params, const planResult& result) {
  // Ellipsoidal and spherical distances differ by well under 1 %: a client the
  // place may win on the ellipsoid lies within 1.03 x its spherical radius, and
  // its k nearest sites on the ellipsoid within 1.03^2 x its spherical k-th.
  constexpr double kSlack = 1.03;
  std::vector<bool> taken(objects.size(), false);
  std::vector<double> out;
  const int32_t threads = resolveThreads(params.threads);
  for (const plannedPlace& place : result.places) {
    const planPoint q{place.x, place.y};
    std::vector<double> won(objects.size(), 0);
    // Workers write separate slots of won and only read taken, which changes between places, after
    // the parallel loop has ended.
    parallelFor(threads, static_cast<int64_t>(objects.size()), 256,
                [&](int64_t begin, int64_t end, int32_t) {
                  std::vector<double> near;
                  for (int64_t i = begin; i < end; ++i) {
                    const size_t o = static_cast<size_t>(i);
                    if (taken[o]) continue;
                    const double sphereRadius = result.radius[o];
                    const double d = sphere_haversineKm(q, objects[o]);
                    // The extra 1e-3 km keeps a metre of room where the radius is tiny; a radius
                    // of 100 km lets clients through up to 103.001 km.
                    if (d > sphereRadius * kSlack + 1e-3) continue;
                    // The spherical k-th nearest, unrounded by the cap.
                    near.clear();
                    double kth = INFINITY;
                    {
                      // result.radius cannot stand in for this distance, since the radius cap may
                      // have cut it below the k-th site. The selection needs k between 1 and the
                      // number of sites.
                      std::vector<double> all;
                      all.reserve(sites.size());
                      for (const planPoint& s : sites)
                        all.push_back(sphere_haversineKm(objects[o], s));
                      std::nth_element(all.begin(), all.begin() + (params.k - 1), all.end());
                      kth = all[static_cast<size_t>(params.k - 1)];
                    }
                    for (const planPoint& s : sites) {
                      // At least k sites pass, those no farther than kth, so the selection below
                      // stays within near. A kth of 100 km admits sites up to about 106.09 km.
                      if (sphere_haversineKm(objects[o], s) <= kth * kSlack * kSlack + 1e-3) {
                        near.push_back(wgs84_distanceKm(objects[o], s));
                      }
                    }
                    std::nth_element(near.begin(), near.begin() + (params.k - 1), near.end());
                    const double radius =
                        std::min(near[static_cast<size_t>(params.k - 1)], params.maxRadius);
                    const double e = wgs84_distanceKm(q, objects[o]);
                    const bool wins = params.ties ? e <= radius : e < radius;
                    if (wins) won[o] = params.weights.empty() ? 1.0 : params.weights[o];
                  }
                });
    // Summed after the parallel loop, so that rounding does not depend on how the clients were
    // split among threads.
    double value = 0;
    for (const double w : won) value += w;  // ascending positions
    out.push_back(value);
    if (params.mode == planMode::places) {
      // Marks the plan's own winners, not those of this recount: a client won only on the
      // ellipsoid stays free for later places.
      for (const int32_t o : place.objects) taken[static_cast<size_t>(o)] = true;
    }
  }
  return out;
}

}  // namespace maxrnn
