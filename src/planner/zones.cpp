// Zones. A zone's boundary is made of stretches of the walked circles with the
// zone's faces on one side and none on the other: a client's circle where the face
// just inside reaches the threshold and the face just outside does not (weights
// are not negative, so never the other way round), and a ruled-out disk where the
// face just outside reaches it. The walk gives every stretch with the exact value
// of both faces, so the classification is exact; the stretches are then linked end
// to start into rings, with the zone on their left: a client's arc runs
// counter-clockwise about its centre, a disk's clockwise. Outer rings so come out
// counter-clockwise and holes clockwise. Where several rings meet at a point, the
// ring turns as far left as it can, which keeps every ring simple.
#include "planner/zones.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "machine/parallel.h"

namespace maxrnn {

namespace {

struct zoneArc {
  int32_t circle = 0;  // a client, or -1 - e for ruled-out disk e
  planPoint c;
  double r = 0;
  double from = 0;  // counter-clockwise from `from` to `to`
  double to = 0;
  bool clockwise = false;  // a disk's: walked from `to` back to `from`
};

planPoint pointAt(const zoneArc& arc, double angle) {
  return {arc.c.x + arc.r * std::cos(angle), arc.c.y + arc.r * std::sin(angle)};
}

planPoint startOf(const zoneArc& arc) {
  return pointAt(arc, arc.clockwise ? arc.to : arc.from);
}

planPoint endOf(const zoneArc& arc) {
  return pointAt(arc, arc.clockwise ? arc.from : arc.to);
}

// The direction of travel at a point of the arc.
planPoint tangentAt(const zoneArc& arc, planPoint p) {
  const double dx = p.x - arc.c.x;
  const double dy = p.y - arc.c.y;
  return arc.clockwise ? planPoint{dy, -dx} : planPoint{-dy, dx};
}

// How far two points may differ and still be one vertex: the rounding of the
// crossings' angles, far below any chord.
double vertexTolerance(const zoneArc& arc) {
  return 1e-9 * (std::abs(arc.c.x) + std::abs(arc.c.y) + arc.r) + 1e-300;
}

// The area the arc adds to its ring's (Green's theorem), about the point ref.
double arcArea(const zoneArc& arc, planPoint ref) {
  const double cx = arc.c.x - ref.x;
  const double cy = arc.c.y - ref.y;
  const double r = arc.r;
  const double area =
      0.5 * (r * r * (arc.to - arc.from) + cx * r * (std::sin(arc.to) - std::sin(arc.from)) -
             cy * r * (std::cos(arc.to) - std::cos(arc.from)));
  return arc.clockwise ? -area : area;
}

void appendArc(const zoneArc& arc, std::vector<planPoint>& ring) {
  const double span = arc.to - arc.from;
  const int32_t steps = std::max(2, static_cast<int32_t>(std::ceil(span / zone_chordAngle())));
  for (int32_t s = 0; s < steps; ++s) {
    const double t = static_cast<double>(s) / steps;
    ring.push_back(pointAt(arc, arc.clockwise ? arc.to - span * t : arc.from + span * t));
  }
}

// Links the arcs end to start into closed cycles, as the arcs' numbers in order.
std::vector<std::vector<size_t>> linkCycles(const std::vector<zoneArc>& arcs,
                                            const std::vector<planPoint>& starts,
                                            const std::vector<planPoint>& ends) {
  const size_t n = arcs.size();
  std::vector<size_t> byX(n);
  for (size_t i = 0; i < n; ++i) byX[i] = i;
  std::sort(byX.begin(), byX.end(), [&](size_t x, size_t y) {
    return starts[x].x != starts[y].x ? starts[x].x < starts[y].x : x < y;
  });
  std::vector<char> used(n, 0);
  std::vector<std::vector<size_t>> cycles;
  for (size_t first = 0; first < n; ++first) {
    if (used[first]) continue;
    used[first] = 1;
    std::vector<size_t> cycle;
    size_t at = first;
    for (size_t guard = 0; guard <= n; ++guard) {
      cycle.push_back(at);
      const planPoint e = ends[at];
      const double tol = vertexTolerance(arcs[at]);
      const planPoint in = tangentAt(arcs[at], e);
      // The next arc: of those starting at this end, the one turning farthest left.
      size_t next = n;
      double bestTurn = -INFINITY;
      const auto lower = std::lower_bound(byX.begin(), byX.end(), e.x - tol,
                                          [&](size_t i, double x) { return starts[i].x < x; });
      for (auto it = lower; it != byX.end() && starts[*it].x <= e.x + tol; ++it) {
        const size_t j = *it;
        if ((used[j] && j != first) || std::abs(starts[j].y - e.y) > tol) continue;
        const planPoint out = tangentAt(arcs[j], starts[j]);
        const double turn = std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y);
        if (turn > bestTurn) {
          bestTurn = turn;
          next = j;
        }
      }
      if (next == n) {
        // Rounding beyond the tolerance: the nearest start still free, or the first.
        double nearest = INFINITY;
        for (size_t j = 0; j < n; ++j) {
          if (used[j] && j != first) continue;
          const double d = plan_distance(starts[j], e);
          if (d < nearest) {
            nearest = d;
            next = j;
          }
        }
      }
      if (next == first || next == n) break;
      used[next] = 1;
      at = next;
    }
    cycles.push_back(std::move(cycle));
  }
  return cycles;
}

}  // namespace

std::vector<size_t> zone_junctions(size_t n, const std::function<double(size_t)>& key,
                                   double window, const std::function<bool(size_t, size_t)>& meet) {
  std::vector<std::pair<double, size_t>> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = {key(i), i};
  std::sort(order.begin(), order.end());
  std::vector<size_t> least(n);
  for (size_t i = 0; i < n; ++i) least[i] = i;
  const auto find = [&](size_t x) {
    while (least[x] != x) x = least[x] = least[least[x]];
    return x;
  };
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n && order[j].first - order[i].first <= window; ++j) {
      if (!meet(order[i].second, order[j].second)) continue;
      const size_t x = find(order[i].second), y = find(order[j].second);
      least[std::max(x, y)] = std::min(x, y);
    }
  }
  for (size_t i = 0; i < n; ++i) least[i] = find(i);
  return least;
}

std::vector<std::vector<size_t>> zone_splitPinches(const std::vector<size_t>& cycle,
                                                   const std::vector<size_t>& junction) {
  std::vector<std::vector<size_t>> done;
  std::vector<std::vector<size_t>> open{cycle};
  while (!open.empty()) {
    std::vector<size_t> c = std::move(open.back());
    open.pop_back();
    // The first point the cycle comes back to: where an arc starts at the
    // junction of an earlier one.
    std::map<size_t, size_t> seen;
    size_t p = 0, q = 0;
    for (size_t at = 0; at < c.size(); ++at) {
      const auto [it, fresh] = seen.emplace(junction[c[at]], at);
      if (!fresh) {
        p = it->second;
        q = at;
        break;
      }
    }
    if (q == 0) {
      done.push_back(std::move(c));
      continue;
    }
    // The cycle is two there: the arcs from the first of them up to the second,
    // and the rest, each split on in turn.
    std::vector<size_t> inner(c.begin() + static_cast<std::ptrdiff_t>(p),
                              c.begin() + static_cast<std::ptrdiff_t>(q));
    std::vector<size_t> rest(c.begin() + static_cast<std::ptrdiff_t>(q), c.end());
    rest.insert(rest.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(p));
    open.push_back(std::move(inner));
    open.push_back(std::move(rest));
  }
  return done;
}

namespace {

// Most of the hole's points lie inside the ring (a hole may touch it at points).
bool holeInside(const std::vector<planPoint>& hole, const std::vector<planPoint>& ring) {
  const size_t tries = std::min<size_t>(7, hole.size() - 1);
  size_t in = 0;
  for (size_t t = 0; t < tries; ++t) {
    in += zone_ringHolds(ring, hole[t * (hole.size() - 1) / tries]) ? 1 : 0;
  }
  return 2 * in > tries;
}

double cross(planPoint o, planPoint a, planPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The greatest distance between two of the points: between two corners of their
// convex hull.
double acrossOf(std::vector<planPoint> points) {
  if (points.size() < 2) return 0;
  std::sort(points.begin(), points.end(),
            [](planPoint a, planPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::vector<planPoint> hull(2 * points.size() + 1);
  size_t k = 0;
  for (const planPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k);
  double across = 0;
  for (size_t i = 0; i < hull.size(); ++i) {
    for (size_t j = i + 1; j < hull.size(); ++j) {
      across = std::max(across, plan_distance(hull[i], hull[j]));
    }
  }
  return across;
}

planZone zoneOf(const std::vector<zoneArc>& arcs) {
  planZone zone;
  const size_t n = arcs.size();
  std::vector<planPoint> starts(n), ends(n);
  for (size_t i = 0; i < n; ++i) {
    starts[i] = startOf(arcs[i]);
    ends[i] = endOf(arcs[i]);
  }
  const planPoint ref = n > 0 ? arcs[0].c : planPoint{0, 0};
  // A cycle's ring and its exact area (the arcs' by Green's theorem); first[i] is
  // the point at which arc i starts.
  const auto ringOf = [&](const std::vector<size_t>& cycle, const std::vector<planPoint>& first) {
    std::pair<std::vector<planPoint>, double> ring;
    for (const size_t i : cycle) {
      const size_t from = ring.first.size();
      appendArc(arcs[i], ring.first);
      ring.first[from] = first[i];
      ring.second += arcArea(arcs[i], ref);
    }
    ring.first.push_back(ring.first.front());
    return ring;
  };
  // Arcs that start at one point (within the rounding) start at the least one's
  // exactly, so that the rings meeting there share it: at a site, most often.
  double window = 0;
  for (const zoneArc& arc : arcs) window = std::max(window, vertexTolerance(arc));
  const std::vector<size_t> junction = zone_junctions(
      n, [&](size_t i) { return starts[i].x; }, window,
      [&](size_t i, size_t j) {
        const double tol = std::max(vertexTolerance(arcs[i]), vertexTolerance(arcs[j]));
        return std::abs(starts[i].x - starts[j].x) <= tol &&
               std::abs(starts[i].y - starts[j].y) <= tol;
      });
  std::vector<planPoint> first(n);
  for (size_t i = 0; i < n; ++i) first[i] = starts[junction[i]];
  std::vector<std::pair<std::vector<planPoint>, double>> rings;
  std::vector<planPoint> all;  // the points of the outer rings as computed, for the width
  for (const std::vector<size_t>& cycle : linkCycles(arcs, starts, ends)) {
    const std::pair<std::vector<planPoint>, double> computed = ringOf(cycle, starts);
    zone.area += computed.second;
    if (zone_ringArea(computed.first) >= 0) {
      all.insert(all.end(), computed.first.begin(), computed.first.end());
    }
    // A ring through one point twice (a pinch, where the zone touches itself) is
    // no simple ring: it is split there into rings that share the point.
    for (const std::vector<size_t>& part : zone_splitPinches(cycle, junction)) {
      rings.push_back(ringOf(part, first));
    }
  }
  std::vector<size_t> outers, holes;
  for (size_t i = 0; i < rings.size(); ++i) {
    (zone_ringArea(rings[i].first) >= 0 ? outers : holes).push_back(i);
  }
  std::stable_sort(outers.begin(), outers.end(),
                   [&](size_t x, size_t y) { return rings[x].second > rings[y].second; });
  std::vector<std::vector<size_t>> holesOf(outers.size());
  std::vector<planBox> boxes(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    planBox& b = boxes[i];
    b = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const planPoint& p : rings[i].first) {
      b = {std::min(b.minX, p.x), std::min(b.minY, p.y), std::max(b.maxX, p.x),
           std::max(b.maxY, p.y)};
    }
  }
  for (const size_t h : holes) {
    // The smallest outer ring that holds it; only those whose box holds its box.
    const planBox& hb = boxes[h];
    for (size_t o = outers.size(); o-- > 0;) {
      const planBox& ob = boxes[outers[o]];
      if (hb.minX < ob.minX || hb.minY < ob.minY || hb.maxX > ob.maxX || hb.maxY > ob.maxY) {
        continue;
      }
      if (holeInside(rings[h].first, rings[outers[o]].first)) {
        holesOf[o].push_back(h);
        break;
      }
    }
  }
  for (size_t o = 0; o < outers.size(); ++o) {
    std::vector<std::vector<planPoint>> polygon;
    polygon.push_back(std::move(rings[outers[o]].first));
    for (const size_t h : holesOf[o]) polygon.push_back(std::move(rings[h].first));
    zone.polygons.push_back(std::move(polygon));
  }
  zone.across = acrossOf(std::move(all));
  return zone;
}

}  // namespace

double zone_chordAngle() {
  // A chord of angle t stands r (1 - cos(t / 2)) from its arc at most.
  static const double angle = 2 * std::acos(1 - 1e-3);
  return angle;
}

bool zone_ringHolds(const std::vector<planPoint>& ring, planPoint p) {
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const planPoint a = ring[i], b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

double zone_ringArea(const std::vector<planPoint>& ring) {
  if (ring.size() < 2) return 0;
  const planPoint ref = ring.front();
  double area = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    area += (ring[i].x - ref.x) * (ring[i + 1].y - ref.y) -
            (ring[i + 1].x - ref.x) * (ring[i].y - ref.y);
  }
  return area / 2;
}

std::vector<planZone> plan_zones(const arrangement& a, double best,
                                 const std::vector<double>& fractions) {
  std::vector<double> thresholds;
  for (const double f : fractions) thresholds.push_back(f * best);
  const size_t count = thresholds.size();
  const int32_t workers = std::max(1, a.threads);  // resolved by the plan
  // Per worker, per threshold, the arcs found.
  std::vector<std::vector<std::vector<zoneArc>>> found(static_cast<size_t>(workers) + 1,
                                                       std::vector<std::vector<zoneArc>>(count));
  if (count > 0 && best > 0) {
    walkStretches(
        a, thresholds,
        [&](int32_t worker, int32_t circle, const std::vector<boundaryStretch>& stretches) {
          const bool disk = circle < 0;
          const size_t e = static_cast<size_t>(-1 - circle);
          const planPoint c = disk ? a.excluded[e] : (*a.objects)[static_cast<size_t>(circle)];
          const double r = disk ? a.excludedRadius[e] : a.radius[static_cast<size_t>(circle)];
          std::vector<std::vector<zoneArc>>& mine = found[static_cast<size_t>(worker)];
          for (size_t t = 0; t < count; ++t) {
            for (const boundaryStretch& b : stretches) {
              if (b.walked >= thresholds[t] && !(b.other >= thresholds[t])) {
                mine[t].push_back({circle, c, r, b.from, b.to, disk});
              }
            }
          }
        });
  }
  std::vector<planZone> zones;
  for (size_t t = 0; t < count; ++t) {
    std::vector<zoneArc> arcs;
    for (auto& worker : found) {
      arcs.insert(arcs.end(), worker[t].begin(), worker[t].end());
      worker[t] = {};
    }
    // The order the workers found them in is theirs: the zone's is the circles'.
    std::sort(arcs.begin(), arcs.end(), [](const zoneArc& x, const zoneArc& y) {
      return x.circle != y.circle ? x.circle < y.circle : x.from < y.from;
    });
    planZone zone = thresholds[t] > 0 ? zoneOf(arcs) : planZone{};
    zone.fraction = fractions[t];
    zone.minValue = thresholds[t];
    zones.push_back(std::move(zone));
  }
  return zones;
}

}  // namespace maxrnn
