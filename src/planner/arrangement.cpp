#include "planner/arrangement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace maxrnn {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

using arcList = std::vector<std::pair<double, double>>;

// The part of arcs that also lies in [from, to) (to may pass 2 pi and wrap).
arcList intersectArcs(const arcList& arcs, double from, double to) {
  // An interval past 2 pi is cut in two: from 6 to 7 becomes [6, 2 pi) and [0, 0.717). The caller
  // keeps from within one turn, so one cut is enough.
  arcList pieces;
  if (to > kTwoPi) {
    pieces = {{from, kTwoPi}, {0, to - kTwoPi}};
  } else {
    pieces = {{from, to}};
  }
  arcList out;
  for (const auto& [a, b] : arcs) {
    for (const auto& [c, d] : pieces) {
      const double lo = std::max(a, c);
      const double hi = std::min(b, d);
      // Arcs that only touch are dropped.
      if (lo < hi) out.emplace_back(lo, hi);
    }
  }
  return out;
}

// Positive when o, a, b turn left, zero when they lie on one line.
double cross(planPoint o, planPoint a, planPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise from the lowest-leftmost point, first point
// repeated at the end.
std::vector<planPoint> hullRing(std::vector<planPoint> points) {
  std::sort(points.begin(), points.end(),
            [](planPoint a, planPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](planPoint a, planPoint b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  // One or two distinct points have no hull; they come back as a closed ring such as a, b, a. No
  // points give an empty ring.
  if (points.size() < 3) {
    if (!points.empty()) points.push_back(points.front());
    return points;
  }
  std::vector<planPoint> hull(2 * points.size());
  size_t k = 0;
  // Builds the lower chain from left to right. Popping on a zero cross product also drops points
  // in the middle of a straight edge.
  for (const planPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Keeps the upper pass from popping the finished lower chain, whose last point is where the
  // upper chain starts.
  const size_t lower = k + 1;
  for (size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k);  // the last point is the first again
  return hull;
}

}  // namespace

bool arrangement_wholeWeights(const std::vector<double>& weight) {
  double total = 0;
  for (const double w : weight) {
    if (w != std::floor(w)) return false;
    total += w;
  }
  return total <= 9007199254740992.0;  // 2^53
}

// The index search must not miss a circle that the distance test would admit, so the box errs on
// the large side. Centre (3, 4) with radius 2 is padded by about 9e-15.
planBox circleBox(planPoint centre, double radius) {
  // Squares below about 1e-308 vanish, so the distance of points 1e-162 apart can
  // come out 0: the box is that much larger too.
  const double pad = (std::abs(centre.x) + std::abs(centre.y) + radius) * 1e-15 + 1e-150;
  return {centre.x - radius - pad, centre.y - radius - pad, centre.x + radius + pad,
          centre.y + radius + pad};
}

void arrangement_setSpans(arrangement& a, std::vector<planSpan>&& spans) {
  // To the bit, signs of zero too: the spans given back must be these.
  const auto same = [](planPoint p, planPoint q) {
    return std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x) &&
           std::bit_cast<uint64_t>(p.y) == std::bit_cast<uint64_t>(q.y);
  };
  const std::vector<planPoint>& objects = *a.objects;
  a.through.clear();
  a.oddSpan.clear();
  a.through.resize(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const planSpan& s = spans[i];
    if (same(s.from, objects[i]) && !std::isnan(s.to.y)) {
      a.through[i] = s.to;
    } else if (same(s.from, {0, 0}) && same({0, s.to.y}, {0, 0}) && !std::isnan(s.to.x)) {
      a.through[i] = {s.to.x, std::numeric_limits<double>::quiet_NaN()};
    } else {
      std::vector<planPoint>().swap(a.through);
      a.oddSpan = std::move(spans);
      return;
    }
  }
  std::vector<planSpan>().swap(spans);
}

std::vector<planSpan> arrangement_spans(const arrangement& a) {
  std::vector<planSpan> out(a.oddSpan.empty() ? a.through.size() : a.oddSpan.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = arrangement_span(a, i);
  return out;
}

void arrangement_exclude(arrangement& a, planPoint centre, double r) {
  a.excluded.push_back(centre);
  a.excludedRadius.push_back(r);
}

void arrangement_indexExcluded(arrangement& a) {
  std::vector<planBox> boxes(a.excluded.size());
  for (size_t e = 0; e < boxes.size(); ++e)
    boxes[e] = circleBox(a.excluded[e], a.excludedRadius[e]);
  a.excludedIndex = boxIndex(boxes);
}

void arrangement_excludedNear(const arrangement& a, const planBox& box, std::vector<int32_t>& out) {
  out.clear();
  a.excludedIndex.search(box, [&out](int32_t e) { out.push_back(e); });
  std::sort(out.begin(), out.end());
}

bool feasible(const arrangement& a, planPoint q) {
  bool outside = true;
  a.excludedIndex.search({q.x, q.y, q.x, q.y}, [&](int32_t e) {
    const size_t at = static_cast<size_t>(e);
    if (outside &&
        exact_pointVersusCircle(q, a.excluded[at], arrangement_excludedSpan(a, at)) < 0) {
      outside = false;
    }
  });
  return outside;
}

void recountAt(const arrangement& a, planPoint q, recount& out, std::vector<int32_t>& scratch) {
  scratch.clear();
  const std::vector<planPoint>& objects = *a.objects;
  arrangement_near(a, {q.x, q.y, q.x, q.y}, [&](int32_t id) {
    if (a.taken[id]) return;
    const int32_t side =
        exact_pointVersusCircle(q, objects[id], arrangement_span(a, static_cast<size_t>(id)));
    if (side < 0 || (a.ties && side == 0)) scratch.push_back(id);
  });
  std::sort(scratch.begin(), scratch.end());
  out.value = 0;
  out.margin = 0;
  out.objects.assign(scratch.begin(), scratch.end());
  bool first = true;
  for (const int32_t id : scratch) {
    out.value += a.weight[id];
    const double margin = std::max(0.0, a.radius[id] - plan_distance(q, objects[id]));
    out.margin = first ? margin : std::min(out.margin, margin);
    first = false;
  }
}

std::vector<planPoint> regionOf(const std::vector<planPoint>& objects,
                                const std::vector<double>& radius, const std::vector<int32_t>& set,
                                planPoint inside) {
  if (set.empty()) return {};
  // Coincident circles bound the region once.
  std::vector<int32_t> circles(set);
  std::sort(circles.begin(), circles.end(), [&](int32_t a, int32_t b) {
    if (objects[a].x != objects[b].x) return objects[a].x < objects[b].x;
    if (objects[a].y != objects[b].y) return objects[a].y < objects[b].y;
    if (radius[a] != radius[b]) return radius[a] < radius[b];
    return a < b;
  });
  circles.erase(std::unique(circles.begin(), circles.end(),
                            [&](int32_t a, int32_t b) {
                              return objects[a].x == objects[b].x && objects[a].y == objects[b].y &&
                                     radius[a] == radius[b];
                            }),
                circles.end());
  constexpr double kStep = kTwoPi / 256;
  std::vector<planPoint> samples;
  // The two circles that last ended a circle's arcs, and the two of the outermost
  // centres, are tried first: where many circles share one region they end most
  // arcs at once. The arcs are an intersection, the same in any order and with a
  // circle taken twice.
  int32_t ended[2] = {circles.front(), circles.back()};
  for (const int32_t i : circles) {
    const planPoint c = objects[i];
    const double r = radius[i];
    if (r <= 0) {
      samples.push_back(c);
      continue;
    }
    arcList arcs = {{0, kTwoPi}};
    // Cuts the arcs to those inside circle j; false once none is left.
    auto clip = [&](int32_t j) {
      if (j == i) return true;
      const double dx = objects[j].x - c.x;
      const double dy = objects[j].y - c.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double rj = radius[j];
      if (d + r <= rj) return true;  // the whole boundary lies in circle j
      if (!(d >= r + rj || d + rj <= r)) {
        const double phi = std::atan2(dy, dx);
        const double alpha =
            std::acos(std::clamp((r * r + d * d - rj * rj) / (2 * r * d), -1.0, 1.0));
        double from = phi - alpha;
        if (from < 0) from += kTwoPi;
        arcs = intersectArcs(arcs, from, from + 2 * alpha);
        if (!arcs.empty()) return true;
      }
      arcs.clear();  // no part of it bounds the region
      ended[1] = ended[0];
      ended[0] = j;
      return false;
    };
    const int32_t first[4] = {ended[0], ended[1], circles.front(), circles.back()};
    bool open = true;
    for (const int32_t j : first) open = open && clip(j);
    for (size_t n = 0; open && n < circles.size(); ++n) open = clip(circles[n]);
    for (const auto& [from, to] : arcs) {
      const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil((to - from) / kStep)));
      for (int32_t s = 0; s <= steps; ++s) {
        const double angle = from + (to - from) * s / steps;
        samples.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)});
      }
    }
  }
  if (samples.empty()) samples.push_back(inside);
  return hullRing(std::move(samples));
}

// The sum holds twice the signed area, hence 3 and not 6 in the divisor. The unit square from the
// origin sums to area 2 and cx 3, which gives x = 3 / 6 = 0.5.
planPoint ringCentre(const std::vector<planPoint>& ring) {
  double area = 0, cx = 0, cy = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    const double cross = ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
    area += cross;
    cx += (ring[i].x + ring[i + 1].x) * cross;
    cy += (ring[i].y + ring[i + 1].y) * cross;
  }
  if (area != 0 && std::isfinite(area)) return {cx / (3 * area), cy / (3 * area)};
  planPoint mean{0, 0};
  // The closing point repeats the first and would count twice in the mean. An empty ring gives the
  // origin.
  const size_t n = ring.size() > 1 ? ring.size() - 1 : ring.size();
  for (size_t i = 0; i < n; ++i) {
    mean.x += ring[i].x / static_cast<double>(n);
    mean.y += ring[i].y / static_cast<double>(n);
  }
  return mean;
}

double provenMargin(const arrangement& a, planPoint q, const std::vector<int32_t>& won) {
  if (won.empty()) return 0;
  const std::vector<planPoint>& objects = *a.objects;
  // The double margins err by a few units in the last place of r + d: only the
  // clients within that of the least can hold the least exact margin.
  std::vector<double> margin(won.size()), slack(won.size());
  double least = INFINITY;
  size_t at = 0;
  for (size_t i = 0; i < won.size(); ++i) {
    const size_t id = static_cast<size_t>(won[i]);
    const double r = std::sqrt(planSpan_square(arrangement_span(a, id)));
    const double d = plan_distance(q, objects[id]);
    margin[i] = r - d;
    slack[i] = 1e-14 * (r + d) + 1e-300;
    if (margin[i] < least) {
      least = margin[i];
      at = i;
    }
  }
  double proven = INFINITY;
  for (size_t i = 0; i < won.size(); ++i) {
    if (margin[i] - slack[i] > least + slack[at]) continue;
    const size_t id = static_cast<size_t>(won[i]);
    const planPoint o = objects[id];
    const planSpan span = arrangement_span(a, id);
    if (proven == 0 || exact_pointVersusCircle(q, o, span) == 0) {
      proven = 0;  // on the circle: exactly 0
      continue;
    }
    // The estimate errs by a few units in its last place: step down until it holds,
    // and at worst to 0, which always holds for a won client.
    double m = std::max(0.0, exact_marginEstimate(q, o, span));
    for (int32_t step = 0; m > 0 && !exact_marginHolds(m, q, o, span); ++step) {
      if (step < 6) {
        m = std::nextafter(m, 0.0);
      } else if (step < 12) {
        m = std::max(0.0, m - slack[i]);
      } else {
        m = 0;
      }
    }
    proven = std::min(proven, m);
  }
  return proven;
}

placeAtResult placeAt(const arrangement& a, planPoint q, bool mayMove,
                      std::vector<int32_t>& scratch) {
  placeAtResult out;
  out.at = q;
  recountAt(a, q, out.counted, scratch);
  out.region = regionOf(*a.objects, a.radius, out.counted.objects, q);
  if (!mayMove || out.counted.objects.empty()) return out;
  const planPoint centre = ringCentre(out.region);
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !feasible(a, centre)) return out;
  recount there;
  recountAt(a, centre, there, scratch);
  // The move may not lose value and must strictly gain margin; a tie stays at q. Only one move is
  // tried.
  if (there.value >= out.counted.value && there.margin > out.counted.margin) {
    // The region depends on the clients won, so with the same list the ring already built still
    // holds.
    if (there.objects != out.counted.objects) {
      out.region = regionOf(*a.objects, a.radius, there.objects, centre);
    }
    out.counted = std::move(there);
    out.at = centre;
  }
  return out;
}

}  // namespace maxrnn
