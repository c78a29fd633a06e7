#include "planner/budget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "input/error.h"
#include "machine/memoryBudget.h"
#include "machine/threads.h"

namespace maxrnn {
namespace {

constexpr auto add = memoryBudget_add;
constexpr auto mul = memoryBudget_mul;
int64_t count(size_t n) {
  return n > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
}

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Per client: its point (the caller's), its radius (twice: the arrangement's and the result's), its
// box (twice: as built and in the index), the index's id and node share, its weight, its taken bit
// and the recount's scratch.
constexpr int64_t kObjectBytes = 16 + 2 * 8 + 2 * 32 + 4 + 8 + 8 + 1 + 4 + 8;
// Per site: its point (the caller's), its coordinates in the nearest-site index, the index's cells
// and the map from a point to its site.
constexpr int64_t kSiteBytes = 16 + 16 + 24 + 64;
// Per reported place: its record, and its region's ring (arcs sampled 256 to the
// turn, with the corners between them).
constexpr int64_t kPlaceBytes = static_cast<int64_t>(sizeof(plannedPlace)) + 300 * 16;

}  // namespace

int64_t plan_reportedPlaces(const planParameters& params, size_t objects) {
  switch (params.mode) {
    case planMode::best:
      return 1;
    case planMode::places:
      return std::min<int64_t>(params.places, std::max<int64_t>(count(objects), 1));
    case planMode::alternatives:
      return params.alternatives;
    case planMode::candidates:
      return count(params.candidates.size());
  }
  return 1;
}

planMemory planMemory_estimate(const planParameters& params, size_t objects, size_t sites,
                               int32_t threads) {
  planMemory m;
  m.objects = mul(count(objects), kObjectBytes);
  m.sites = mul(count(sites), kSiteBytes);
  // Every worker's search for the k-th nearest site keeps k squared distances.
  m.workers = mul(threads, mul(std::max<int64_t>(params.k, 1), 8));
  m.places = mul(plan_reportedPlaces(params, objects), kPlaceBytes);
  m.total = add(add(m.objects, m.sites), add(m.workers, m.places));
  return m;
}

int32_t plan_checkLimits(const planParameters& params, size_t objects, size_t sites) {
  const auto beyond = [](const char* what, double value) {
    throw inputError(std::string(what) + " is " + numberText(value) +
                     "; a distance must not exceed 3e18: coordinates lie within +-1e18, "
                     "so no two points are farther apart");
  };
  if (params.separation > kPlanDistanceLimit) beyond("the separation", params.separation);
  if (params.minSiteDistance > kPlanDistanceLimit) {
    beyond("the least site distance", params.minSiteDistance);
  }
  if (std::isfinite(params.maxRadius) && params.maxRadius > kPlanDistanceLimit) {
    beyond("the maximum radius", params.maxRadius);
  }
  // The weights are finite and not negative (plan_check): their plain
  // sum bounds every sum a plan forms, in any order, to within its rounding; a
  // margin of a factor 2 keeps those within range too.
  double total = 0;
  for (const double w : params.weights) total += w;
  if (!(total <= DBL_MAX / 2)) {
    throw inputError("the weights add up to " + numberText(total) +
                     "; their total must stay below 8.9e307 for the sums of a plan to be "
                     "finite: scale them down");
  }
  const memoryBudget budget = memoryBudget_current();
  const int32_t threads = resolveThreads(params.threads);
  const planMemory m = planMemory_estimate(params, objects, sites, threads);
  if (m.total <= budget.bytes) return threads;
  std::string part =
      "the " + std::to_string(objects) + " objects take " + std::to_string(m.objects) + " bytes";
  int64_t largest = m.objects;
  if (m.sites > largest) {
    largest = m.sites;
    part = "the " + std::to_string(sites) + " sites take " + std::to_string(m.sites) + " bytes";
  }
  if (m.workers > largest) {
    largest = m.workers;
    part = "k = " + std::to_string(params.k) + " takes " + std::to_string(m.workers) +
           " bytes over the threads";
  }
  if (m.places > largest) {
    const int64_t n = plan_reportedPlaces(params, objects);
    part = std::to_string(n) + (n == 1 ? " place" : " places") + " to report take " +
           std::to_string(m.places) + " bytes";
  }
  throw inputError("the plan would take about " + std::to_string(m.total) + " bytes (" + part +
                   "), beyond " + memoryBudget_text(budget));
}

void plan_checkReadPoints(const char* path, size_t points) {
  const memoryBudget budget = memoryBudget_current();
  const int64_t bytes = mul(count(points), kPlanReadBytesPerPoint);
  if (bytes <= budget.bytes) return;
  throw inputError(std::string(path) + ": " + std::to_string(points) + " points would take about " +
                   std::to_string(bytes) + " bytes, beyond " + memoryBudget_text(budget));
}

}  // namespace maxrnn
