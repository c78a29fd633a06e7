// The boundary walk. The places of greatest value form a face of the arrangement of
// circles, and that face lies just inside one of its circles along some arc: walking
// each circle's boundary with the crossings of the others sorted by angle gives the
// weight just inside every arc, and the best arc of each circle names a face. A
// point inside that face (off the arc, less than the distance to the next circle
// along the inward normal) is then recounted by the distance test, which alone
// decides the value. Ruled-out disks enter the walk as arcs where no place may go,
// and their own boundaries are walked from outside, where the best place may sit
// against them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/parallel.h"
#include "planner/arrangement.h"

namespace maxrnn {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct arcEvent {
  double angle;
  double weight;    // change of the weight covering the boundary
  int32_t blocked;  // change of the count of ruled-out disks covering it
  bool start;
};

// Ends before starts at one angle: the circles are open, so two arcs that only
// touch do not overlap.
bool eventBefore(const arcEvent& a, const arcEvent& b) {
  if (a.angle != b.angle) return a.angle < b.angle;
  return !a.start && b.start;
}

struct walkScratch {
  std::vector<arcEvent> events;
  std::vector<int32_t> near;
  std::vector<int32_t> ids;
  recount counted;
};

// The arc of boundary circle (c, r) covered by the circle (cj, rj): false when it
// covers none of it or all of it (whole says which).
bool coveredArc(planPoint c, double r, planPoint cj, double rj, double& from, double& to,
                bool& whole) {
  const double dx = cj.x - c.x;
  const double dy = cj.y - c.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  whole = false;
  if (d + r <= rj) {
    whole = true;
    return false;
  }
  if (d >= r + rj || d + rj <= r) return false;
  const double phi = std::atan2(dy, dx);
  const double cosAlpha = (r * r + d * d - rj * rj) / (2 * r * d);
  const double alpha = std::acos(std::clamp(cosAlpha, -1.0, 1.0));
  from = phi - alpha;
  if (from < 0) from += kTwoPi;
  if (from >= kTwoPi) from -= kTwoPi;
  to = from + 2 * alpha;
  return true;
}

// With ties a circle touching the boundary (from outside or from inside, within a
// rounding) covers the one point at angle at.
bool touches(planPoint c, double r, planPoint cj, double rj, double& at) {
  const double dx = cj.x - c.x;
  const double dy = cj.y - c.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  constexpr double kTouch = 1e-12;
  const bool outside = std::abs(d - (r + rj)) <= kTouch * (r + rj);
  const bool inside = d + rj <= r && r - (d + rj) <= kTouch * r;
  if (!(outside || inside) || d == 0) return false;
  at = std::atan2(dy, dx);
  if (at < 0) at += kTwoPi;
  if (at >= kTwoPi) at -= kTwoPi;
  return true;
}

// Adds the covered arc [from, to) as events; an arc past 2 pi wraps and covers the
// start of the walk, returned in initial.
void addArc(std::vector<arcEvent>& events, double from, double to, double weight, int32_t blocked,
            double& initialWeight, int32_t& initialBlocked) {
  events.push_back({from, weight, blocked, true});
  if (to > kTwoPi) {
    initialWeight += weight;
    initialBlocked += blocked;
    events.push_back({to - kTwoPi, -weight, -blocked, false});
  } else {
    events.push_back({to, -weight, -blocked, false});
  }
}

// The distance along the ray p + t u (u of unit length) to where it crosses circle
// (c, r): leaving it when p is inside, entering it otherwise; INFINITY when never.
double crossingAlong(planPoint p, double ux, double uy, planPoint c, double r) {
  const double px = p.x - c.x;
  const double py = p.y - c.y;
  const double b = ux * px + uy * py;
  const double cc = px * px + py * py - r * r;
  const double disc = b * b - cc;
  if (disc < 0) return INFINITY;
  const double root = std::sqrt(disc);
  if (cc < 0) return -b + root;
  const double t = -b - root;
  return t > 0 ? t : INFINITY;
}

struct walkArc {
  bool found = false;
  double from = 0, to = 0;
  double depth = 0;
};

// The deepest arc of the walk, and the deepest of those longer than a rounding of
// the angles. Where several circles pass through one point (a site, a grid point)
// their crossings there come out a few units in the last place apart, in any order,
// and the slivers between them may show a weight that no face has; the long arc
// next to them is then the face.
struct walkOutcome {
  walkArc deepest;
  walkArc deepestLong;
  [[nodiscard]] bool found() const { return deepest.found; }
  // The long arc when it is another one than the deepest.
  [[nodiscard]] walkArc other() const {
    if (deepestLong.from == deepest.from && deepestLong.to == deepest.to) return {};
    return deepestLong;
  }
};

// The walk along circle (c, r). own is the weight of the circle itself (0 for a
// ruled-out disk, walked from outside); skip is its own index among the circles, or
// -1; skipExcluded its index among the ruled-out disks, or -1.
walkOutcome walkBoundary(const arrangement& a, planPoint c, double r, double own, int32_t skip,
                         int32_t skipExcluded, walkScratch& s) {
  const std::vector<planPoint>& objects = *a.objects;
  s.events.clear();
  s.near.clear();
  a.index.search(circleBox(c, r), [&s](int32_t id) { s.near.push_back(id); });
  if (!a.visit.empty()) {
    std::sort(s.near.begin(), s.near.end(),
              [&a](int32_t x, int32_t y) { return a.visit[x] < a.visit[y]; });
  }
  double base = own;
  int32_t baseBlocked = 0;
  double initialWeight = 0;
  int32_t initialBlocked = 0;
  for (const int32_t j : s.near) {
    if (j == skip || a.weight[j] <= 0 || a.radius[j] <= 0) continue;
    double from = 0, to = 0;
    bool whole = false;
    if (coveredArc(c, r, objects[j], a.radius[j], from, to, whole)) {
      addArc(s.events, from, to, a.weight[j], 0, initialWeight, initialBlocked);
    } else if (whole) {
      base += a.weight[j];
    } else if (a.ties && touches(c, r, objects[j], a.radius[j], from)) {
      s.events.push_back({from, a.weight[j], 0, true});
      s.events.push_back({from, -a.weight[j], 0, false});
    }
  }
  for (int32_t e = 0; e < static_cast<int32_t>(a.excluded.size()); ++e) {
    if (e == skipExcluded) continue;
    double from = 0, to = 0;
    bool whole = false;
    if (coveredArc(c, r, a.excluded[e], a.separation, from, to, whole)) {
      addArc(s.events, from, to, 0, 1, initialWeight, initialBlocked);
    } else if (whole) {
      ++baseBlocked;
    }
  }
  walkOutcome out;
  if (baseBlocked > 0) return out;
  std::sort(s.events.begin(), s.events.end(), eventBefore);
  double depth = base + initialWeight;
  int32_t blocked = initialBlocked;
  double previous = 0;
  constexpr double kLongArc = 1e-9;
  auto consider = [&](double until) {
    if (!(until > previous) || blocked != 0) return;
    if (!out.deepest.found || depth > out.deepest.depth)
      out.deepest = {true, previous, until, depth};
    if (until - previous > kLongArc && (!out.deepestLong.found || depth > out.deepestLong.depth)) {
      out.deepestLong = {true, previous, until, depth};
    }
  };
  for (const arcEvent& e : s.events) {
    consider(e.angle);
    depth += e.weight;
    blocked += e.blocked;
    previous = std::max(previous, e.angle);
  }
  consider(kTwoPi);
  return out;
}

// A point of the face next to the arc (at the share along of it), inward (into the
// circle) or outward (away from a ruled-out disk): the share depth of the way to the
// first boundary the normal meets.
planPoint faceWitness(const arrangement& a, planPoint c, double r, const walkArc& arc, int32_t skip,
                      int32_t skipExcluded, double along, double depth, walkScratch& s) {
  const bool inward = skipExcluded < 0;
  const double mid = arc.from + (arc.to - arc.from) * along;
  const double cx = std::cos(mid);
  const double cy = std::sin(mid);
  const planPoint p{c.x + r * cx, c.y + r * cy};
  const double ux = inward ? -cx : cx;
  const double uy = inward ? -cy : cy;
  double limit = inward ? 2 * r : INFINITY;
  // The walked circle itself is left aside: p lies on it only up to a rounding.
  for (const int32_t j : s.near) {
    if (j == skip || a.weight[j] <= 0 || a.radius[j] <= 0) continue;
    limit = std::min(limit, crossingAlong(p, ux, uy, (*a.objects)[j], a.radius[j]));
  }
  for (int32_t e = 0; e < static_cast<int32_t>(a.excluded.size()); ++e) {
    if (e == skipExcluded) continue;
    limit = std::min(limit, crossingAlong(p, ux, uy, a.excluded[e], a.separation));
  }
  if (!std::isfinite(limit)) limit = r;
  const double t = limit * depth;
  return {p.x + t * ux, p.y + t * uy};
}

placeCandidate scored(const arrangement& a, planPoint q, int64_t order, walkScratch& s) {
  placeCandidate cand;
  if (!feasible(a, q)) return cand;
  recountAt(a, q, s.counted, s.ids);
  cand.x = q.x;
  cand.y = q.y;
  cand.value = s.counted.value;
  cand.margin = s.counted.margin;
  cand.order = order;
  return cand;
}

// The face next to the walk's best arc, recounted at a point halfway in from the
// middle of the arc. A face so thin that the rounding of that point leaves it is
// tried again nearer the arc and at other points along it, until a recount reaches
// the walk's weight or the tries run out; the recount alone is reported.
void faceCandidate(const arrangement& a, planPoint c, double r, const walkArc& arc, int32_t skip,
                   int32_t skipExcluded, int64_t order, placeCandidate& best, walkScratch& s) {
  if (!arc.found) return;
  constexpr double kAlong[] = {0.5, 0.25, 0.75};
  constexpr double kDepth[] = {0.5, 1.0 / 16, 1.0 / 1024, 1.0 / 1048576};
  const double reach = arc.depth - 1e-12 * std::abs(arc.depth);
  for (const double along : kAlong) {
    for (const double depth : kDepth) {
      const planPoint q = faceWitness(a, c, r, arc, skip, skipExcluded, along, depth, s);
      const placeCandidate cand = scored(a, q, order, s);
      if (betterCandidate(cand, best)) best = cand;
      if (cand.value >= reach) return;
    }
  }
}

// Points next to p that decimal data may have meant: with ties, a place where three
// or more circles meet (a grid point) wins them all only where the distance test
// says so exactly, and a crossing point computed in double lies a few units in the
// last place off it.
void snappedNeighbours(planPoint p, double scale, std::vector<planPoint>& out) {
  out.clear();
  out.push_back(p);
  double step = 1;
  for (int32_t digits = 0; digits <= 9; ++digits, step /= 10) {
    const planPoint q{std::nearbyint(p.x / step) * step, std::nearbyint(p.y / step) * step};
    if (std::abs(q.x - p.x) <= 1e-9 * scale && std::abs(q.y - p.y) <= 1e-9 * scale) {
      out.push_back(q);
      break;
    }
  }
}

// With ties, a point where boundaries meet on the walk's circle at one angle (within
// the rounding of the angles) is in every circle whose arc starts or ends there, and
// can beat every face: such points are recounted too.
void tiedMeetings(const arrangement& a, planPoint c, double r, int64_t order, placeCandidate& best,
                  walkScratch& s) {
  constexpr double kSameAngle = 1e-9;
  std::vector<planPoint> points;
  size_t i = 0;
  while (i < s.events.size()) {
    size_t j = i;
    while (j < s.events.size() && s.events[j].angle - s.events[i].angle <= kSameAngle) ++j;
    if (j - i >= 2) {
      const double angle = s.events[i].angle / 2 + s.events[j - 1].angle / 2;
      const planPoint p{c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
      snappedNeighbours(p, std::max({std::abs(p.x), std::abs(p.y), r}), points);
      for (const planPoint& q : points) {
        const placeCandidate cand = scored(a, q, order, s);
        if (betterCandidate(cand, best)) best = cand;
      }
    }
    i = j;
  }
}

}  // namespace

placeCandidate bestPlace(const arrangement& a, const std::vector<planPoint>& sites,
                         const walkChoice& choice) {
  const std::vector<planPoint>& objects = *a.objects;
  const int64_t circles = static_cast<int64_t>(objects.size());
  const int64_t excluded = static_cast<int64_t>(a.excluded.size());
  const int64_t siteCount = a.ties ? static_cast<int64_t>(sites.size()) : 0;
  const int64_t items = circles + excluded + siteCount;
  constexpr int64_t kGrain = 512;
  const int64_t blocks = (items + kGrain - 1) / kGrain;
  std::vector<placeCandidate> blockBest(static_cast<size_t>(blocks));
  const int32_t workers = parallelWorkers(a.threads, items, kGrain);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  parallelFor(a.threads, items, kGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    placeCandidate best;
    for (int64_t item = begin; item < end; ++item) {
      if (item < circles) {
        const int32_t i = static_cast<int32_t>(item);
        if (a.weight[i] <= 0 || a.radius[i] <= 0) continue;
        if (choice.walked != nullptr && !(*choice.walked)[i]) continue;
        const int64_t order = choice.order != nullptr ? (*choice.order)[i] : item;
        const walkOutcome arc = walkBoundary(a, objects[i], a.radius[i], a.weight[i], i, -1, s);
        if (!arc.found()) continue;
        faceCandidate(a, objects[i], a.radius[i], arc.deepest, i, -1, order, best, s);
        faceCandidate(a, objects[i], a.radius[i], arc.other(), i, -1, order, best, s);
        if (a.ties) tiedMeetings(a, objects[i], a.radius[i], order, best, s);
      } else if (item < circles + excluded) {
        const int32_t e = static_cast<int32_t>(item - circles);
        const walkOutcome arc = walkBoundary(a, a.excluded[e], a.separation, 0, -1, e, s);
        faceCandidate(a, a.excluded[e], a.separation, arc.deepest, -1, e, item, best, s);
        faceCandidate(a, a.excluded[e], a.separation, arc.other(), -1, e, item, best, s);
      } else {
        const int64_t site = item - circles - excluded;
        const int64_t order = choice.siteOrder != nullptr ? (*choice.siteOrder)[site] : item;
        const placeCandidate cand = scored(a, sites[site], order, s);
        if (betterCandidate(cand, best)) best = cand;
      }
    }
    blockBest[static_cast<size_t>(begin / kGrain)] = best;
  });
  placeCandidate best;
  for (const placeCandidate& cand : blockBest) {
    if (betterCandidate(cand, best)) best = cand;
  }
  if (best.value > 0 || !choice.outsideFallback) return best;
  // Nothing of weight to win: a place right of every circle, site and ruled-out
  // disk wins nothing and is allowed.
  double right = 0;
  double y = 0;
  for (int64_t i = 0; i < circles; ++i) right = std::max(right, objects[i].x + a.radius[i]);
  for (const planPoint& s : sites) right = std::max(right, s.x);
  for (const planPoint& e : a.excluded) right = std::max(right, e.x + a.separation);
  if (circles > 0) y = objects[0].y;
  walkScratch s;
  placeCandidate outside = scored(a, {right + 1 + std::abs(right) * 1e-6, y}, items, s);
  return betterCandidate(best, outside) ? best : outside;
}

}  // namespace maxrnn
