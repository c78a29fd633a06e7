#include "planner/plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <utility>

#include "input/error.h"
#include "machine/parallel.h"
#include "machine/threads.h"
#include "planner/arrangement.h"
#include "planner/boxIndex.h"
#include "planner/budget.h"
#include "planner/exact.h"
#include "planner/joint.h"
#include "planner/zones.h"

namespace maxrnn {

namespace {

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

[[noreturn]] void refuse(const std::string& message) {
  throw inputError(message);
}

// A site by its place, for finding the site at a witness: a sorted vector takes a
// third of a tree's memory at a million sites.
struct siteEntry {
  double x = 0;
  double y = 0;
  int32_t id = -1;
};

bool siteBefore(const siteEntry& u, const siteEntry& v) {
  return u.x < v.x || (u.x == v.x && u.y < v.y);
}

struct planner {
  const std::vector<planPoint>& objects;
  const std::vector<planPoint>& sites;
  arrangement a;
  std::vector<siteEntry> siteIndex;  // ascending by place (siteBefore)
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
    p.margin = provenMargin(a, q, found.counted.objects);
    p.exactValue = p.value;
    p.objects = std::move(found.counted.objects);
    p.region = std::move(found.region);
    const siteEntry key{q.x, q.y, -1};
    const auto site = std::lower_bound(siteIndex.begin(), siteIndex.end(), key, siteBefore);
    if (site != siteIndex.end() && site->x == q.x && site->y == q.y) p.siteAt = site->id;
    return p;
  }

  // The place a search found: where its best lies at no double point, the place
  // says so and gives the value that point would win.
  plannedPlace found(const placeCandidate& best) {
    plannedPlace p = place({best.x, best.y}, true);
    if (best.exactValue > p.value) {
      p.exactPoint = false;
      p.exactValue = best.exactValue;
    }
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

planMode planModeOf(const planRequest& request, const planRequestWords& words) {
  std::vector<const char*> modes;
  if (request.places) modes.push_back(words.places);
  if (request.alternatives) modes.push_back(words.alternatives);
  if (request.candidates) modes.push_back(words.candidates);
  if (modes.size() > 1) {
    refuse(std::string("give one of ") + words.places + ", " + words.alternatives + " (with " +
           words.separation + ") and " + words.candidates + ", not " + modes[0] + " and " +
           modes[1]);
  }
  if (request.alternatives && !request.separation) {
    refuse(std::string(words.alternatives) + " needs " + words.separationValue +
           ", the least distance between the places");
  }
  if (request.separation && !request.alternatives && !request.places) {
    refuse(std::string(words.separation) + " goes with " + words.alternatives + " or " +
           words.places);
  }
  if (request.joint && !request.places) refuse(words.jointNeedsPlaces);
  if (request.timeLimit && !request.joint) {
    refuse(std::string(words.timeLimit) + " goes with " + words.joint);
  }
  if (request.places) return planMode::places;
  if (request.alternatives) return planMode::alternatives;
  if (request.candidates) return planMode::candidates;
  return planMode::best;
}

const char* planModeName(planMode mode) {
  switch (mode) {
    case planMode::best:
      return "best";
    case planMode::places:
      return "places";
    case planMode::alternatives:
      return "alternatives";
    case planMode::candidates:
      return "candidates";
  }
  return "best";
}

namespace {

// plan_check's rules, on parameters a caller keeps; the thread count resolved.
int32_t checkParameters(const planParameters& params, size_t objects, size_t sites) {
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
  if (params.joint && params.mode != planMode::places) {
    refuse("joint goes with places: several new sites chosen together");
  }
  if (!(params.timeLimit > 0)) {
    refuse("the time limit is " + numberText(params.timeLimit) + "; it must be above 0");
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
  if (params.mode == planMode::places && params.separation != 0) {
    if (!std::isfinite(params.separation) || params.separation < 0) {
      refuse("the separation is " + numberText(params.separation) +
             "; it must be a finite distance, 0 or more");
    }
  }
  if (!std::isfinite(params.minSiteDistance) || params.minSiteDistance < 0) {
    refuse("the least site distance is " + numberText(params.minSiteDistance) +
           "; it must be a finite distance, 0 or more");
  }
  for (const double f : params.zones) {
    if (!(f > 0 && f <= 1)) {
      refuse("a zone fraction is " + numberText(f) + "; it must lie above 0 and at most 1");
    }
  }
  validatePlanPoints(params.candidates, "candidate");
  return plan_checkLimits(params, objects, sites);
}

// A caller's refusal of a value: "--places 0: must be at least 1" or "time_limit
// is -1.0; it must be ...".
[[noreturn]] void refuseValue(const planRequestWords& words, const char* name,
                              const std::string& value, const char* rule) {
  refuse(std::string(name) + (words.nameThenValue ? " " : " is ") + value +
         (words.nameThenValue ? ": " : "; ") + rule);
}

void checkAtLeastOne(const planRequestWords& words, const planValueWords& said,
                     std::optional<int32_t> value) {
  if (said.name != nullptr && value && *value < 1) {
    refuseValue(words, said.name, std::to_string(*value), said.rule);
  }
}

void checkPositive(const planRequestWords& words, const planValueWords& said,
                   std::optional<double> value) {
  if (said.name != nullptr && value && !(std::isfinite(*value) && *value > 0)) {
    refuseValue(words, said.name, words.number(*value), said.rule);
  }
}

// Beyond the coordinate bound a distance means nothing, and its square overflows
// (from about 1.3e154): places would lie closer than asked.
void checkWithinLimit(const planRequestWords& words, const planValueWords& said,
                      std::optional<double> value) {
  if (words.beyondDistanceLimit != nullptr && said.name != nullptr && value &&
      *value > kPlanDistanceLimit) {
    refuseValue(words, said.name, words.number(*value), words.beyondDistanceLimit);
  }
}

}  // namespace

planParameters planParametersOf(const planRequest& request, const planRequestWords& words) {
  planParameters params;
  params.mode = planModeOf(request, words);
  if (words.kAtLeastOne.name != nullptr && request.k < 1) {
    refuseValue(words, words.kAtLeastOne.name, std::to_string(request.k), words.kAtLeastOne.rule);
  }
  checkPositive(words, words.maxRadiusPositive, request.maxRadius);
  checkAtLeastOne(words, words.placesAtLeastOne, request.places);
  checkAtLeastOne(words, words.alternativesAtLeastOne, request.alternatives);
  checkPositive(words, words.separationPositive, request.separation);
  checkPositive(words, words.minSiteDistancePositive, request.minSiteDistance);
  checkWithinLimit(words, words.separationPositive, request.separation);
  checkWithinLimit(words, words.maxRadiusPositive, request.maxRadius);
  checkWithinLimit(words, words.minSiteDistancePositive, request.minSiteDistance);
  checkPositive(words, words.timeLimitPositive, request.timeLimit);
  if (words.zoneFraction.name != nullptr) {
    for (const double f : request.zones) {
      if (!(f > 0 && f <= 1)) {
        refuseValue(words, words.zoneFraction.name, words.number(f), words.zoneFraction.rule);
      }
    }
  }
  params.k = request.k;
  params.ties = request.ties;
  params.maxRadius = request.maxRadius.value_or(INFINITY);
  params.places = request.places.value_or(1);
  params.joint = request.joint;
  params.timeLimit = request.timeLimit.value_or(INFINITY);
  params.alternatives = request.alternatives.value_or(1);
  params.separation = request.separation.value_or(0);
  params.minSiteDistance = request.minSiteDistance.value_or(0);
  params.zones = request.zones;
  params.threads = request.threads;
  return params;
}

checkedPlan plan_check(planParameters params, size_t objects, size_t sites) {
  params.threads = checkParameters(params, objects, sites);
  return checkedPlan(std::move(params));
}

int32_t plan_placesWorthAsking(int32_t places, size_t objects) {
  return static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(places), std::max<size_t>(objects, 1)));
}

namespace {

// The clients along a Hilbert curve through a grid of cells over them, each cell's
// in input order: one after another they search the same parts of the sites' tree,
// which then stay in the caches. Small sets keep their order.
std::vector<int32_t> spatialOrder(const std::vector<planPoint>& points) {
  const int64_t n = static_cast<int64_t>(points.size());
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  if (n < (1 << 16)) return order;
  planBox all{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const planPoint& p : points) {
    // A point off the grid (not finite) leaves the order as it is.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return order;
    all = {std::min(all.minX, p.x), std::min(all.minY, p.y), std::max(all.maxX, p.x),
           std::max(all.maxY, p.y)};
  }
  if (!std::isfinite(all.maxX - all.minX) || !std::isfinite(all.maxY - all.minY)) return order;
  // About eight clients a cell, at most 2^20 cells: the top bits of the key.
  int32_t bits = 1;
  while (bits < 10 && (int64_t{1} << (2 * bits + 3)) < n) ++bits;
  const int32_t shift = 32 - 2 * bits;
  std::vector<uint32_t> cell(static_cast<size_t>(n));
  std::vector<int64_t> start((size_t{1} << (2 * bits)) + 1, 0);
  for (int64_t i = 0; i < n; ++i) {
    const planPoint p = points[static_cast<size_t>(i)];
    cell[static_cast<size_t>(i)] =
        static_cast<uint32_t>(boxIndex_hilbertKey({p.x, p.y, p.x, p.y}, all) >> shift);
    ++start[cell[static_cast<size_t>(i)] + 1];
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  for (int64_t i = 0; i < n; ++i) {
    order[static_cast<size_t>(start[cell[static_cast<size_t>(i)]]++)] = static_cast<int32_t>(i);
  }
  return order;
}

}  // namespace

planCircles plan_circles(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                         int32_t k, double maxRadius, int32_t threads) {
  std::vector<double> xs(sites.size()), ys(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    xs[i] = sites[i].x;
    ys[i] = sites[i].y;
  }
  const pointIndex2d index(xs, ys);
  planCircles out;
  out.radius.resize(objects.size());
  out.span.resize(objects.size());
  const planSpan cap = planSpan_ofCap(maxRadius);
  const bool capped = std::isfinite(maxRadius);
  const int32_t workers = resolveThreads(threads);
  struct scratch {
    std::vector<double> heap;
    std::vector<int64_t> near;
    std::vector<planSpan> tied;
  };
  std::vector<scratch> scratches(static_cast<size_t>(workers));
  // The double squares err by under 6 units of 2^-53: a site whose exact square is
  // among the k smallest has a double square within this band of the k-th.
  constexpr double kBand = 1e-13;
  // Each client's circle depends on nothing but its own place: any order gives them.
  const std::vector<int32_t> visit = spatialOrder(objects);
  parallelFor(workers, static_cast<int64_t>(objects.size()), 4096,
              [&](int64_t begin, int64_t end, int32_t worker) {
                scratch& s = scratches[static_cast<size_t>(worker)];
                for (int64_t slot = begin; slot < end; ++slot) {
                  const int64_t i = visit[static_cast<size_t>(slot)];
                  const planPoint o = objects[static_cast<size_t>(i)];
                  // sqrt rounds monotonically: the root of the k-th smallest square is
                  // the k-th smallest distance.
                  const double d2 = index.kthSquaredDistance(o.x, o.y, k, s.heap, kBand, &s.near);
                  s.tied.clear();
                  for (const int64_t slot : s.near)
                    s.tied.push_back({o, {index.x(slot), index.y(slot)}});
                  // The exact k-th smallest among those: an order by exact squares.
                  auto less = [](const planSpan& a, const planSpan& b) {
                    return exact_compareSpans(a, b) < 0;
                  };
                  std::nth_element(s.tied.begin(), s.tied.begin() + (k - 1), s.tied.end(), less);
                  planSpan span = s.tied[static_cast<size_t>(k - 1)];
                  if (capped && exact_compareSpans(cap, span) < 0) span = cap;
                  out.span[static_cast<size_t>(i)] = span;
                  out.radius[static_cast<size_t>(i)] = std::min(std::sqrt(d2), maxRadius);
                }
              });
  return out;
}

std::vector<double> plan_radii(const std::vector<planPoint>& objects,
                               const std::vector<planPoint>& sites, int32_t k, double maxRadius,
                               int32_t threads) {
  return plan_circles(objects, sites, k, maxRadius, threads).radius;
}

bool plan_wins(planPoint q, planPoint o, const planSpan& span, bool ties) {
  const int32_t side = exact_pointVersusCircle(q, o, span);
  return side < 0 || (ties && side == 0);
}

bool plan_onCircle(planPoint q, planPoint o, const planSpan& span) {
  return exact_pointVersusCircle(q, o, span) == 0;
}

namespace {

planResult planOn(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                  const planParameters& params, int32_t threads) {
  const auto step = [&params](const char* name, int64_t done, int64_t total) {
    if (params.progress) params.progress(name, done, total);
  };
  step("radii", 0, 1);
  planCircles circles = plan_circles(objects, sites, params.k, params.maxRadius, threads);
  step("index", 0, 1);

  // The arrangement holds the one copy of the radii and spans until the result
  // takes them: at ten million clients each copy is hundreds of megabytes.
  planner p{objects, sites, arrangement{}, {}, {}};
  arrangement& a = p.a;
  a.objects = &objects;
  a.radius = std::move(circles.radius);
  arrangement_setSpans(a, std::move(circles.span));
  a.index = boxIndex(
      static_cast<int64_t>(objects.size()),
      [&a, &objects](int64_t i) {
        return circleBox(objects[static_cast<size_t>(i)], a.radius[static_cast<size_t>(i)]);
      },
      threads, false);
  a.weight = params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
  a.taken.assign(objects.size(), false);
  a.wholeWeights = arrangement_wholeWeights(a.weight);
  a.ties = params.ties;
  a.threads = threads;
  if (params.mode != planMode::candidates) {
    step("walk", 0, params.mode == planMode::places ? params.places : params.alternatives);
  }
  p.siteIndex.reserve(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    p.siteIndex.push_back({sites[i].x, sites[i].y, static_cast<int32_t>(i)});
  }
  // By place, the first of equal places first: a lookup finds the first site there.
  std::stable_sort(p.siteIndex.begin(), p.siteIndex.end(), siteBefore);
  if (params.minSiteDistance > 0) {
    // Sites at one point rule out one disk, in the order of the first of them.
    for (size_t i = 0; i < sites.size(); ++i) {
      const siteEntry key{sites[i].x, sites[i].y, -1};
      const auto first = std::lower_bound(p.siteIndex.begin(), p.siteIndex.end(), key, siteBefore);
      if (first->id == static_cast<int32_t>(i))
        arrangement_exclude(a, sites[i], params.minSiteDistance);
    }
  }
  arrangement_indexExcluded(a);
  const size_t siteDisks = a.excluded.size();

  planResult result;
  result.k = params.k;
  result.ties = params.ties;
  switch (params.mode) {
    case planMode::best: {
      const placeCandidate best = bestPlace(a, sites);
      result.places.push_back(p.found(best));
      break;
    }
    case planMode::places: {
      const auto placeGreedily = [&](double separation) {
        for (int32_t n = 0; n < params.places; ++n) {
          const placeCandidate best = bestPlace(a, sites);
          plannedPlace placed = p.found(best);
          // A client won once is taken: the later sites count only the rest.
          for (const int32_t o : placed.objects) {
            a.taken[o] = true;
            a.weight[o] = 0;
          }
          if (separation > 0) {
            arrangement_exclude(a, {placed.x, placed.y}, separation);
            arrangement_indexExcluded(a);
          }
          result.places.push_back(std::move(placed));
          step("walk", n + 1, params.places);
        }
      };
      placeGreedily(params.separation);
      if (params.joint) {
        const std::vector<double> own =
            params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
        std::vector<plannedPlace> apart;
        if (params.separation > 0) {
          // The joint search runs where the places may lie anywhere the site rule
          // allows: its bound then bounds the places kept apart too, and its places
          // are the answer where they happen to keep the separation.
          apart = std::move(result.places);
          result.places.clear();
          a.weight = own;
          a.taken.assign(objects.size(), false);
          a.excluded.resize(siteDisks);
          a.excludedRadius.resize(siteDisks);
          arrangement_indexExcluded(a);
          placeGreedily(0);
        }
        joint_improve(
            a, sites, own, params.places, params.timeLimit,
            [&p](planPoint q) { return p.place(q, true); }, result);
        if (params.separation > 0) joint_keepApart(std::move(apart), params.separation, result);
      }
      break;
    }
    case planMode::alternatives:
      for (int32_t n = 0; n < params.alternatives; ++n) {
        const placeCandidate best = bestPlace(a, sites);
        plannedPlace placed = p.found(best);
        arrangement_exclude(a, {placed.x, placed.y}, params.separation);
        arrangement_indexExcluded(a);
        result.places.push_back(std::move(placed));
        step("walk", n + 1, params.alternatives);
      }
      break;
    case planMode::candidates: {
      std::vector<plannedPlace> placed;
      for (size_t i = 0; i < params.candidates.size(); ++i) {
        step("candidates", static_cast<int64_t>(i), static_cast<int64_t>(params.candidates.size()));
        // A candidate the rules forbid is no choice: it is left out and named.
        if (!feasible(a, params.candidates[i])) {
          result.closeCandidates.push_back(static_cast<int32_t>(i));
          continue;
        }
        placed.push_back(p.place(params.candidates[i], false));
        placed.back().candidate = static_cast<int32_t>(i);
      }
      step("candidates", static_cast<int64_t>(params.candidates.size()),
           static_cast<int64_t>(params.candidates.size()));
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
  if (!params.zones.empty()) {
    // The zones are where one new site wins, under the site rule alone: the clients
    // as they are, no earlier place taken or kept apart from.
    a.weight = params.weights.empty() ? std::vector<double>(objects.size(), 1.0) : params.weights;
    a.taken.assign(objects.size(), false);
    a.excluded.resize(siteDisks);
    a.excludedRadius.resize(siteDisks);
    arrangement_indexExcluded(a);
    const bool fresh = params.mode != planMode::candidates && !params.joint;
    const double best = fresh && !result.places.empty() ? result.places.front().exactValue
                                                        : bestPlace(a, sites).exactValue;
    step("zones", 0, 1);
    result.zones = plan_zones(a, std::max(0.0, best), params.zones);
    step("zones", 1, 1);
  }
  // The index and the weights go first: the spans whole take twice what the
  // arrangement keeps of them.
  a.index = boxIndex();
  std::vector<double>().swap(a.weight);
  result.span = arrangement_spans(a);
  result.radius = std::move(a.radius);
  return result;
}

}  // namespace

planResult plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                const checkedPlan& checked) {
  validatePlanPoints(objects, "object");
  validatePlanPoints(sites, "site");
  return planOn(objects, sites, checked.params(), checked.params().threads);
}

planResult plan(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                const planParameters& params) {
  validatePlanPoints(objects, "object");
  validatePlanPoints(sites, "site");
  return planOn(objects, sites, params, checkParameters(params, objects.size(), sites.size()));
}

}  // namespace maxrnn
