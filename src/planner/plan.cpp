#include "planner/plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <utility>

#include "driver/error.h"
#include "driver/parallel.h"
#include "engine/run.h"
#include "planner/arrangement.h"
#include "planner/budget.h"

namespace maxrnn {

namespace {

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

[[noreturn]] void refuse(const std::string& message) {
  throw InputError(message, false);
}

struct planner {
  const std::vector<planPoint>& objects;
  const std::vector<planPoint>& sites;
  arrangement a;
  std::map<std::pair<double, double>, int32_t> siteIndex;
  std::vector<int32_t> scratch;

  // The reported place at q: the clients it wins, and the region that wins them;
  // a search's witness may move to the centre of that region.
  plannedPlace place(planPoint q, bool mayMove) {
    placeAtResult found = placeAt(a, q, mayMove, scratch);
    q = found.at;
    plannedPlace p;
    p.x = q.x;
    p.y = q.y;
    p.value = found.counted.value;
    p.margin = found.counted.margin;
    p.objects = std::move(found.counted.objects);
    p.region = std::move(found.region);
    const auto site = siteIndex.find({q.x, q.y});
    if (site != siteIndex.end()) p.siteAt = site->second;
    return p;
  }
};

}  // namespace

void validatePlanPoints(const std::vector<planPoint>& points, const char* what) {
  for (size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
      refuse(std::string(what) + " " + std::to_string(i + 1) + " is not a finite point");
    }
  }
}

void validatePlanParameters(const planParameters& params, size_t objects, size_t sites) {
  if (params.k < 1 || static_cast<size_t>(params.k) > sites) {
    refuse("k is " + std::to_string(params.k) + "; k must be between 1 and the number of sites (" +
           std::to_string(sites) + ")");
  }
  if (!params.weights.empty() && params.weights.size() != objects) {
    refuse("there are " + std::to_string(params.weights.size()) + " weights for " +
           std::to_string(objects) + " objects; give one weight per object");
  }
  for (size_t i = 0; i < params.weights.size(); ++i) {
    const double w = params.weights[i];
    if (!std::isfinite(w) || w < 0) {
      refuse("weight " + std::to_string(i + 1) + " is " + numberText(w) +
             "; a weight must be a finite number, 0 or more");
    }
  }
  if (!(params.maxRadius > 0)) {
    refuse("the maximum radius is " + numberText(params.maxRadius) + "; it must be above 0");
  }
  if (params.mode == planMode::places && params.places < 1) {
    refuse("places is " + std::to_string(params.places) + "; it must be 1 or more");
  }
  if (params.mode == planMode::alternatives) {
    if (params.alternatives < 1) {
      refuse("alternatives is " + std::to_string(params.alternatives) + "; it must be 1 or more");
    }
    if (!std::isfinite(params.separation) || params.separation <= 0) {
      refuse("the separation is " + numberText(params.separation) +
             "; it must be a finite distance above 0");
    }
  }
  validatePlanPoints(params.candidates, "candidate");
  plan_checkLimits(params, objects, sites);
}

std::vector<double> plan_radii(const std::vector<planPoint>& objects,
                               const std::vector<planPoint>& sites, int32_t k, double maxRadius,
                               int32_t threads) {
  std::vector<double> xs(sites.size()), ys(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    xs[i] = sites[i].x;
    ys[i] = sites[i].y;
  }
  const pointIndex2d index(xs, ys);
  std::vector<double> radius(objects.size());
  const int32_t workers = resolveThreads(threads);
  std::vector<std::vector<double>> heaps(static_cast<size_t>(workers));
  parallelFor(workers, static_cast<int64_t>(objects.size()), 4096,
              [&](int64_t begin, int64_t end, int32_t worker) {
                std::vector<double>& heap = heaps[static_cast<size_t>(worker)];
                for (int64_t i = begin; i < end; ++i) {
                  // sqrt rounds monotonically: the root of the k-th smallest square is
                  // the k-th smallest distance.
                  const double d2 = index.kthSquaredDistance(objects[i].x, objects[i].y, k, heap);
                  radius[i] = std::min(std::sqrt(d2), maxRadius);
                }
              });
  return radius;
}

planResult plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                const planParameters& params) {
  validatePlanPoints(objects, "object");
  validatePlanPoints(sites, "site");
  validatePlanParameters(params, objects.size(), sites.size());
  const int32_t threads = resolveThreads(params.threads);
  std::vector<double> radius = plan_radii(objects, sites, params.k, params.maxRadius, threads);
  std::vector<planBox> boxes(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) boxes[i] = circleBox(objects[i], radius[i]);

  planner p{objects, sites, arrangement{}, {}, {}};
  arrangement& a = p.a;
  a.objects = &objects;
  a.radius = radius;
  a.weight = params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
  a.taken.assign(objects.size(), false);
  a.ties = params.ties;
  a.index = boxIndex(boxes);
  a.threads = threads;
  for (size_t i = 0; i < sites.size(); ++i) {
    p.siteIndex.emplace(std::make_pair(sites[i].x, sites[i].y), static_cast<int32_t>(i));
  }

  planResult result;
  result.k = params.k;
  result.ties = params.ties;
  switch (params.mode) {
    case planMode::best: {
      const placeCandidate best = bestPlace(a, sites);
      result.places.push_back(p.place({best.x, best.y}, true));
      break;
    }
    case planMode::places:
      for (int32_t n = 0; n < params.places; ++n) {
        const placeCandidate best = bestPlace(a, sites);
        plannedPlace placed = p.place({best.x, best.y}, true);
        // A client won once is taken: the later sites count only the rest.
        for (const int32_t o : placed.objects) {
          a.taken[o] = true;
          a.weight[o] = 0;
        }
        result.places.push_back(std::move(placed));
      }
      break;
    case planMode::alternatives:
      a.separation = params.separation;
      for (int32_t n = 0; n < params.alternatives; ++n) {
        const placeCandidate best = bestPlace(a, sites);
        plannedPlace placed = p.place({best.x, best.y}, true);
        a.excluded.push_back({placed.x, placed.y});
        result.places.push_back(std::move(placed));
      }
      break;
    case planMode::candidates: {
      std::vector<plannedPlace> placed;
      for (size_t i = 0; i < params.candidates.size(); ++i) {
        placed.push_back(p.place(params.candidates[i], false));
        placed.back().candidate = static_cast<int32_t>(i);
      }
      std::vector<size_t> order(placed.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return placed[x].value > placed[y].value; });
      for (const size_t i : order) result.places.push_back(std::move(placed[i]));
      break;
    }
  }
  for (size_t i = 0; i < result.places.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (result.places[j].x == result.places[i].x && result.places[j].y == result.places[i].y) {
        result.places[i].samePlaceAs = static_cast<int32_t>(j);
        break;
      }
    }
  }
  if (params.mode == planMode::places) {
    for (const plannedPlace& placed : result.places) result.total += placed.value;
  } else if (!result.places.empty()) {
    result.total = result.places.front().value;
  }
  result.radius = std::move(radius);
  return result;
}

}  // namespace maxrnn
