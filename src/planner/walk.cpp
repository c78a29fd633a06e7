// The boundary walk. The places of greatest value form a face of the arrangement of
// circles, and that face lies just inside one of its circles along an arc of some
// length: walking each circle's boundary with the crossings of the others in their
// order gives the weight just inside every arc, and the best arc of each circle
// names a face. With ties a point where boundaries meet can win more than any face
// beside it, so the walk weighs those points too. A double point inside the face (or
// at the meeting point) is then recounted, and the recount alone is the value.
//
// The order of the crossings is exact. Their angles in double come with a bound on
// their error; crossings farther apart than their bounds keep the order of their
// angles, and each run of crossings closer than that is ordered by exact
// predicates. A crossing at a double point known to lie on both circles (every
// circle passes through the site that serves its client, and the circles of one
// site all cross there) is that point itself, so the many crossings at a site
// compare equal without arithmetic.
//
// Ruled-out disks enter the walk as arcs where no place may go, and their own
// boundaries are walked from outside, where the best place may sit against them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "machine/parallel.h"
#include "planner/arrangement.h"
#include "planner/exact.h"

namespace maxrnn {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// The error of atan2 and of the angles' sums, over and above that of its arguments.
constexpr double kAngleSlack = 1e-14;

struct coverArc {
  int32_t circle = 0;  // a client, or -1 - e for ruled-out disk e
  double weight = 0;
  int32_t blocked = 0;
  bool touch = false;
  int32_t startGroup = -1;
  int32_t endGroup = -1;
};

struct arcEvent {
  double angle = 0;  // in [0, 2 pi)
  double slack = 0;  // a bound on its distance from the exact angle
  int32_t arc = 0;
  int32_t partner = -1;  // the arc's other end, for a crossing
  int32_t sign = 0;      // -1 the arc's start, 1 its end, 0 a touching point
  bool known = false;
  planPoint at;
};

// The candidates of one walk: stretches (open arcs) and, with ties, meeting points.
struct walkFind {
  int32_t g = -1;  // the point the stretch ends at, or the meeting point
  bool point = false;
  double depth = 0;
};

struct walkScratch {
  std::vector<coverArc> arcs;
  std::vector<arcEvent> events;
  std::vector<int32_t> order;  // the events in their order along the boundary
  std::vector<std::pair<double, int32_t>> keys;
  std::vector<double> starts, ends, touches;
  std::vector<int32_t> blockStarts, blockEnds;
  std::vector<int32_t> group;  // per event, the number of its point along the boundary
  std::vector<double> groupAngle;
  std::vector<int32_t> near;
  std::vector<int32_t> excludedNear;  // the ruled-out disks near the walked circle
  std::vector<int32_t> whole;         // clients covering the whole boundary
  std::vector<int32_t> ids;
  std::vector<int32_t> findIds;
  std::vector<planPoint> points;
  std::vector<walkFind> stretches, meetings;
  std::vector<std::pair<double, size_t>> ranked;
  recount counted;
};

double normalAngle(double angle) {
  if (angle < 0) angle += kTwoPi;
  if (angle >= kTwoPi) angle -= kTwoPi;
  if (angle < 0 || angle >= kTwoPi) angle = 0;
  return angle;
}

// The walked circle: centre, exact radius, its radius in double, and the site on
// it (known) when its span starts at the centre.
struct walkedCircle {
  planPoint c;
  planSpan span;
  double r = 0;
  bool hasPoint = false;
  planPoint point;
};

walkedCircle walkedOf(planPoint c, const planSpan& span, double r) {
  walkedCircle w{c, span, r, false, {}};
  if (span.from.x == c.x && span.from.y == c.y) {
    w.hasPoint = true;
    w.point = span.to;
  }
  return w;
}

// The double angles of the crossings of circle j with the walked boundary, with a
// bound on the error of each.
void crossingAngles(const walkedCircle& w, planPoint cj, const arcCoverTerms& t, double& from,
                    double& to, double& slack) {
  const double dx = cj.x - w.c.x;
  const double dy = cj.y - w.c.y;
  const double denominator = 2 * w.r * std::sqrt(t.d2);
  const double x = std::clamp(t.k / denominator, -1.0, 1.0);
  const double ex = 1e-14 * (t.d2 + t.r2 + t.rj2) / denominator + 1e-15;
  const double alpha = std::acos(x);
  // acos steepens towards +-1: its derivative bound holds while the sine stays
  // well above the error; nearer, acos is Hoelder with exponent 1/2.
  const double sine2 = 1 - x * x;
  const double alphaSlack =
      sine2 > 16 * ex ? 2 * ex / std::sqrt(sine2) : 4 * std::sqrt(ex + (1 - std::abs(x)));
  const double phi = std::atan2(dy, dx);
  from = normalAngle(phi - alpha);
  to = normalAngle(phi + alpha);
  slack = alphaSlack + kAngleSlack;
}

// Tags the crossings that lie at a known double point: the walked circle's site on
// circle j, or j's site on the walked circle.
void knownCrossings(const walkedCircle& w, planPoint cj, const planSpan& spanJ, bool jHasPoint,
                    arcEvent& start, arcEvent& end) {
  auto tag = [&](planPoint p) {
    const int32_t side = exact_orientation(w.c, cj, p);
    arcEvent& e = side > 0 ? end : start;
    if (side == 0 || e.known) return;
    e.known = true;
    e.at = p;
  };
  if (w.hasPoint && exact_pointVersusCircle(w.point, cj, spanJ) == 0) tag(w.point);
  if (jHasPoint && !(w.hasPoint && spanJ.to.x == w.point.x && spanJ.to.y == w.point.y) &&
      exact_pointVersusCircle(spanJ.to, w.c, w.span) == 0) {
    tag(spanJ.to);
  }
}

boundaryPoint boundaryOf(const arrangement& a, const walkedCircle& w, const arcEvent& e,
                         const coverArc& arc) {
  boundaryPoint p;
  p.c = w.c;
  p.spanI = w.span;
  if (arc.circle >= 0) {
    p.cj = (*a.objects)[static_cast<size_t>(arc.circle)];
    p.spanJ = a.span[static_cast<size_t>(arc.circle)];
  } else {
    p.cj = a.excluded[static_cast<size_t>(-1 - arc.circle)];
    p.spanJ = planSpan_ofCap(a.separation);
  }
  p.sign = e.sign;
  p.known = e.known;
  p.at = e.at;
  return p;
}

// Adds how circle j (a client of the weight given, or a ruled-out disk) covers the
// walked boundary: to the whole count, or as an arc's two events, or (with ties) a
// touching point. outward walks the boundary of a ruled-out disk from outside,
// where a circle of the same centre and radius covers nothing.
void addCover(const arrangement& a, const walkedCircle& w, int32_t circle, planPoint cj,
              const planSpan& spanJ, bool jHasPoint, double weight, int32_t blocked, bool outward,
              double& base, int32_t& baseBlocked, walkScratch& s) {
  arcCoverTerms terms;
  const arcCover cover = exact_arcCover(w.c, w.span, cj, spanJ, &terms);
  if (cover == arcCover::whole) {
    if (outward && cj.x == w.c.x && cj.y == w.c.y && exact_compareSpans(spanJ, w.span) == 0) {
      return;
    }
    if (blocked > 0) {
      ++baseBlocked;
    } else {
      base += weight;
      s.whole.push_back(circle);
    }
    return;
  }
  if (cover == arcCover::none) return;
  const int32_t arc = static_cast<int32_t>(s.arcs.size());
  if (cover == arcCover::touch) {
    if (!a.ties || blocked > 0) return;  // open disks never hold a touching point
    coverArc rec;
    rec.circle = circle;
    rec.weight = weight;
    rec.touch = true;
    s.arcs.push_back(rec);
    arcEvent e;
    e.angle = normalAngle(std::atan2(cj.y - w.c.y, cj.x - w.c.x));
    e.slack = kAngleSlack;
    e.arc = arc;
    if (w.hasPoint && exact_pointVersusCircle(w.point, cj, spanJ) == 0) {
      e.known = true;
      e.at = w.point;
    }
    s.events.push_back(e);
    return;
  }
  coverArc rec;
  rec.circle = circle;
  rec.weight = weight;
  rec.blocked = blocked;
  s.arcs.push_back(rec);
  arcEvent start, end;
  double slack = 0;
  crossingAngles(w, cj, terms, start.angle, end.angle, slack);
  start.slack = end.slack = slack;
  start.arc = end.arc = arc;
  start.sign = -1;
  end.sign = 1;
  knownCrossings(w, cj, spanJ, jHasPoint, start, end);
  start.partner = static_cast<int32_t>(s.events.size()) + 1;
  end.partner = start.partner - 1;
  s.events.push_back(start);
  s.events.push_back(end);
}

// Orders the events along the boundary exactly, from a direction in the widest
// gap between them, and numbers the distinct points they lie at (s.group, per
// event). Returns the number of points.
int32_t orderEvents(const arrangement& a, const walkedCircle& w, walkScratch& s) {
  std::vector<arcEvent>& ev = s.events;
  const size_t n = ev.size();
  s.group.assign(n, 0);
  s.groupAngle.clear();
  if (n == 0) return 0;
  // By angle, then as they were added.
  s.keys.resize(n);
  for (size_t m = 0; m < n; ++m) s.keys[m] = {ev[m].angle, static_cast<int32_t>(m)};
  std::sort(s.keys.begin(), s.keys.end(), [](const auto& x, const auto& y) {
    return x.first < y.first || (x.first == y.first && x.second < y.second);
  });
  std::vector<int32_t>& order = s.order;
  order.resize(n);
  for (size_t m = 0; m < n; ++m) order[m] = s.keys[m].second;
  auto at = [&](size_t m) -> const arcEvent& { return ev[static_cast<size_t>(order[m])]; };
  // The widest gap between neighbours, their bounds taken off.
  size_t after = 0;
  double widest = -INFINITY;
  for (size_t m = 0; m < n; ++m) {
    const size_t next = m + 1 == n ? 0 : m + 1;
    const double high = at(next).angle - at(next).slack + (next == 0 ? kTwoPi : 0);
    const double gap = high - (at(m).angle + at(m).slack);
    if (gap > widest) {
      widest = gap;
      after = next;
    }
  }
  const bool wholeExact = !(widest > 1e-9);
  double start = 0;
  if (!wholeExact) {
    const arcEvent& before = at(after == 0 ? n - 1 : after - 1);
    const double low = before.angle + before.slack;
    const double high = at(after).angle - at(after).slack + (after == 0 ? kTwoPi : 0);
    start = normalAngle(low / 2 + high / 2);
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(after), order.end());
  }
  const planPoint v{std::cos(start), std::sin(start)};
  auto along = [&](const arcEvent& e) {
    double t = e.angle - start;
    if (t < 0) t += kTwoPi;
    return t;
  };
  // Crossings at one known double point are one point, without arithmetic.
  auto compare = [&](int32_t x, int32_t y) {
    const arcEvent& ex = ev[static_cast<size_t>(x)];
    const arcEvent& ey = ev[static_cast<size_t>(y)];
    if (ex.known && ey.known && ex.at.x == ey.at.x && ex.at.y == ey.at.y) return 0;
    return exact_compareAlong(v, boundaryOf(a, w, ex, s.arcs[static_cast<size_t>(ex.arc)]),
                              boundaryOf(a, w, ey, s.arcs[static_cast<size_t>(ey.arc)]));
  };
  // Runs of events whose bounds overlap: each is ordered exactly, and its equal
  // neighbours are one point.
  int32_t groups = 0;
  size_t begin = 0;
  while (begin < n) {
    size_t end = begin + 1;
    double reach = along(at(begin)) + at(begin).slack;
    while (end < n && (wholeExact || along(at(end)) - at(end).slack <= reach)) {
      reach = std::max(reach, along(at(end)) + at(end).slack);
      ++end;
    }
    if (end - begin > 1) {
      // Where centres lie on one line, the circles through one known point all cross
      // again at its mirror image: as a double it compares without arithmetic.
      for (size_t m = begin; m < end && end - begin > 2; ++m) {
        arcEvent& e = ev[static_cast<size_t>(order[m])];
        if (e.known || e.partner < 0) continue;
        const arcEvent& other = ev[static_cast<size_t>(e.partner)];
        const coverArc& arc = s.arcs[static_cast<size_t>(e.arc)];
        if (!other.known || arc.circle < 0) continue;
        planPoint mirror;
        if (exact_mirrorIsDouble(other.at, w.c, (*a.objects)[static_cast<size_t>(arc.circle)],
                                 mirror)) {
          e.known = true;
          e.at = mirror;
        }
      }
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
                       order.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](int32_t x, int32_t y) { return compare(x, y) < 0; });
    }
    for (size_t m = begin; m < end; ++m) {
      if (m == begin || compare(order[m - 1], order[m]) != 0) {
        ++groups;
        s.groupAngle.push_back(start + along(at(m)));
      }
      s.group[static_cast<size_t>(order[m])] = groups - 1;
    }
    begin = end;
  }
  for (size_t m = 0; m < n; ++m) {
    coverArc& arc = s.arcs[static_cast<size_t>(ev[m].arc)];
    if (ev[m].sign <= 0) arc.startGroup = s.group[m];
    if (ev[m].sign >= 0) arc.endGroup = s.group[m];
  }
  return groups;
}

// 1 when the arc covers the open stretch of boundary that ends at point g.
bool coversStretch(const coverArc& arc, int32_t g) {
  if (arc.touch) return false;
  if (arc.startGroup < arc.endGroup) return arc.startGroup < g && g <= arc.endGroup;
  return g <= arc.endGroup || g > arc.startGroup;
}

// 1 when the closed arc holds point g.
bool holdsPoint(const coverArc& arc, int32_t g) {
  if (arc.touch) return arc.startGroup == g;
  if (arc.startGroup < arc.endGroup) return arc.startGroup <= g && g <= arc.endGroup;
  return g <= arc.endGroup || g >= arc.startGroup;
}

struct walkResult {
  bool any = false;
  std::vector<walkFind> finds;  // the deepest stretches first, then points deeper still
};

// The walk along a circle: own is its weight (0 for a ruled-out disk, walked from
// outside); skip its index among the clients or -1; skipExcluded its index among
// the ruled-out disks or -1. A circle whose weight and its neighbours' together
// fall below bar, a value some place is known to win, is not walked: nothing next
// to it can win as much.
walkResult walkBoundary(const arrangement& a, const walkedCircle& w, double own, int32_t skip,
                        int32_t skipExcluded, double bar, walkScratch& s) {
  const std::vector<planPoint>& objects = *a.objects;
  const bool outward = skipExcluded >= 0;
  s.arcs.clear();
  s.events.clear();
  s.near.clear();
  s.whole.clear();
  s.stretches.clear();
  s.meetings.clear();
  s.groupAngle.clear();
  a.index.search(circleBox(w.c, w.r), [&s](int32_t id) { s.near.push_back(id); });
  // Whole weights add up exactly in any order; others are added in ascending
  // position, as every tile of a larger plan adds them too.
  if (!a.wholeWeights) std::sort(s.near.begin(), s.near.end());
  double total = own;
  for (const int32_t j : s.near) {
    if (j != skip && a.radius[static_cast<size_t>(j)] > 0)
      total += a.weight[static_cast<size_t>(j)];
  }
  walkResult out;
  if (total * (1 + 1e-12) < bar) return out;
  double base = own;
  int32_t baseBlocked = 0;
  for (const int32_t j : s.near) {
    if (j == skip || a.weight[static_cast<size_t>(j)] <= 0 ||
        a.radius[static_cast<size_t>(j)] <= 0) {
      continue;
    }
    const planSpan& spanJ = a.span[static_cast<size_t>(j)];
    const planPoint cj = objects[static_cast<size_t>(j)];
    const bool jHasPoint = spanJ.from.x == cj.x && spanJ.from.y == cj.y;
    addCover(a, w, j, cj, spanJ, jHasPoint, a.weight[static_cast<size_t>(j)], 0, outward, base,
             baseBlocked, s);
  }
  const planSpan separation = planSpan_ofCap(a.separation);
  arrangement_excludedNear(a, circleBox(w.c, w.r), s.excludedNear);
  for (const int32_t e : s.excludedNear) {
    if (e == skipExcluded) continue;
    addCover(a, w, -1 - e, a.excluded[static_cast<size_t>(e)], separation, false, 0, 1, outward,
             base, baseBlocked, s);
  }
  if (baseBlocked > 0) return out;
  const int32_t groups = orderEvents(a, w, s);
  double depth = base;
  int32_t blocked = 0;
  for (const coverArc& arc : s.arcs) {
    if (!arc.touch && arc.endGroup < arc.startGroup) {
      depth += arc.weight;
      blocked += arc.blocked;
    }
  }
  // Per point: the weight starting and ending there, touching there, and the
  // ruled-out arcs ending there.
  std::vector<double>& starts = s.starts;
  std::vector<double>& ends = s.ends;
  std::vector<double>& touches = s.touches;
  std::vector<int32_t>& blockStarts = s.blockStarts;
  std::vector<int32_t>& blockEnds = s.blockEnds;
  starts.assign(static_cast<size_t>(groups), 0);
  ends.assign(static_cast<size_t>(groups), 0);
  touches.assign(static_cast<size_t>(groups), 0);
  blockStarts.assign(static_cast<size_t>(groups), 0);
  blockEnds.assign(static_cast<size_t>(groups), 0);
  for (const coverArc& arc : s.arcs) {
    if (arc.touch) {
      touches[static_cast<size_t>(arc.startGroup)] += arc.weight;
      continue;
    }
    starts[static_cast<size_t>(arc.startGroup)] += arc.weight;
    ends[static_cast<size_t>(arc.endGroup)] += arc.weight;
    blockStarts[static_cast<size_t>(arc.startGroup)] += arc.blocked;
    blockEnds[static_cast<size_t>(arc.endGroup)] += arc.blocked;
  }
  // The depths are sums in walk order; they pick the candidates, within the bound
  // of their rounding, and the recount of each candidate's set is its value.
  const double bound = 4e-16 * static_cast<double>(s.events.size() + 2) * total;
  std::vector<walkFind>& stretches = s.stretches;
  std::vector<walkFind>& points = s.meetings;
  stretches.clear();
  points.clear();
  if (groups == 0) {
    stretches.push_back({0, false, depth});
  }
  for (int32_t g = 0; g < groups; ++g) {
    if (blocked == 0) stretches.push_back({g, false, depth});
    if (a.ties && blocked - blockEnds[static_cast<size_t>(g)] == 0) {
      points.push_back(
          {g, true, depth + starts[static_cast<size_t>(g)] + touches[static_cast<size_t>(g)]});
    }
    depth += starts[static_cast<size_t>(g)] - ends[static_cast<size_t>(g)];
    blocked += blockStarts[static_cast<size_t>(g)] - blockEnds[static_cast<size_t>(g)];
  }
  double best = -INFINITY;
  for (const walkFind& f : stretches) best = std::max(best, f.depth);
  if (!stretches.empty()) {
    out.any = true;
    // The first deepest, then up to three more within the bound, in walk order.
    for (const walkFind& f : stretches) {
      if (f.depth == best) {
        out.finds.push_back(f);
        break;
      }
    }
    for (const walkFind& f : stretches) {
      if (out.finds.size() >= 4) break;
      if (f.depth > best - bound && f.g != out.finds.front().g) out.finds.push_back(f);
    }
  }
  double bestPoint = -INFINITY;
  for (const walkFind& f : points) bestPoint = std::max(bestPoint, f.depth);
  if (!points.empty() && bestPoint > best - bound) {
    out.any = true;
    size_t added = 0;
    for (const walkFind& f : points) {
      if (added >= 4) break;
      if (f.depth > best - bound && f.depth > bestPoint - bound) {
        out.finds.push_back(f);
        ++added;
      }
    }
  }
  return out;
}

// The clients a find wins: the walked circle, those over all its boundary, and the
// arcs over the stretch or the point, ascending.
void findSet(const walkFind& f, int32_t skip, const walkScratch& s, std::vector<int32_t>& set) {
  set.clear();
  if (skip >= 0) set.push_back(skip);
  set.insert(set.end(), s.whole.begin(), s.whole.end());
  const bool any = !s.groupAngle.empty();
  for (const coverArc& arc : s.arcs) {
    if (arc.circle < 0 || arc.weight <= 0 || !any) continue;
    if (f.point ? holdsPoint(arc, f.g) : coversStretch(arc, f.g)) set.push_back(arc.circle);
  }
  std::sort(set.begin(), set.end());
}

double setValue(const arrangement& a, const std::vector<int32_t>& set) {
  double value = 0;
  for (const int32_t id : set) value += a.weight[static_cast<size_t>(id)];
  return value;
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

// A point of the face next to the stretch from angle from to angle to (at the share
// along of it), inward or outward: the share depth of the way to the first boundary
// the normal meets.
planPoint faceWitness(const arrangement& a, const walkedCircle& w, double from, double to,
                      int32_t skip, int32_t skipExcluded, double along, double depth,
                      const walkScratch& s) {
  const bool inward = skipExcluded < 0;
  const double mid = from + (to - from) * along;
  const double cx = std::cos(mid);
  const double cy = std::sin(mid);
  const planPoint p{w.c.x + w.r * cx, w.c.y + w.r * cy};
  const double ux = inward ? -cx : cx;
  const double uy = inward ? -cy : cy;
  double limit = inward ? 2 * w.r : INFINITY;
  for (const int32_t j : s.near) {
    if (j == skip || a.weight[static_cast<size_t>(j)] <= 0 ||
        a.radius[static_cast<size_t>(j)] <= 0) {
      continue;
    }
    limit = std::min(limit, crossingAlong(p, ux, uy, (*a.objects)[static_cast<size_t>(j)],
                                          a.radius[static_cast<size_t>(j)]));
  }
  for (const int32_t e : s.excludedNear) {
    if (e == skipExcluded) continue;
    limit =
        std::min(limit, crossingAlong(p, ux, uy, a.excluded[static_cast<size_t>(e)], a.separation));
  }
  if (!std::isfinite(limit)) limit = w.r;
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
  cand.exactValue = cand.value;
  return cand;
}

// Raises the shared bar to a value a recount showed some place wins.
void raise(std::atomic<double>& bar, double value) {
  double seen = bar.load(std::memory_order_relaxed);
  while (value > seen && !bar.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void offer(const placeCandidate& cand, placeCandidate& best) {
  const double exactValue = std::max(best.exactValue, cand.exactValue);
  if (betterCandidate(cand, best)) best = cand;
  best.exactValue = exactValue;
}

// The face next to a stretch, recounted at a point halfway in from the middle of
// the stretch; a face so thin that the rounding of that point leaves it is tried
// again nearer the boundary and at other points along it, until a recount reaches
// the face's value or the tries run out.
void stretchCandidate(const arrangement& a, const walkedCircle& w, const walkFind& f,
                      double faceValue, int32_t skip, int32_t skipExcluded, int64_t order,
                      placeCandidate& best, walkScratch& s) {
  double from = 0, to = kTwoPi;
  const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
  if (groups > 0) {
    to = s.groupAngle[static_cast<size_t>(f.g)];
    from = f.g > 0 ? s.groupAngle[static_cast<size_t>(f.g - 1)]
                   : s.groupAngle[static_cast<size_t>(groups - 1)] - kTwoPi;
  }
  constexpr double kAlong[] = {0.5, 0.25, 0.75};
  constexpr double kDepth[] = {0.5, 1.0 / 16, 1.0 / 1024, 1.0 / 1048576};
  for (const double along : kAlong) {
    for (const double depth : kDepth) {
      const planPoint q = faceWitness(a, w, from, to, skip, skipExcluded, along, depth, s);
      placeCandidate cand = scored(a, q, order, s);
      cand.exactValue = std::max(cand.exactValue, faceValue);
      offer(cand, best);
      if (cand.value >= faceValue) return;
    }
  }
}

// Double points where a meeting point of boundaries may lie: the known point of
// any of its crossings, else the doubles about its rounded position and the
// decimal numbers nearest it.
void meetingPoints(const walkedCircle& w, const walkFind& f, const walkScratch& s,
                   std::vector<planPoint>& out) {
  out.clear();
  for (size_t m = 0; m < s.events.size(); ++m) {
    if (s.group[m] == f.g && s.events[m].known) {
      out.push_back(s.events[m].at);
      return;
    }
  }
  const double angle = s.groupAngle[static_cast<size_t>(f.g)];
  const planPoint p{w.c.x + w.r * std::cos(angle), w.c.y + w.r * std::sin(angle)};
  const double scale = std::max({std::abs(p.x), std::abs(p.y), w.r});
  double step = 1;
  for (int32_t digits = 0; digits <= 9; ++digits, step /= 10) {
    const planPoint q{std::nearbyint(p.x / step) * step, std::nearbyint(p.y / step) * step};
    if (std::abs(q.x - p.x) <= 1e-9 * scale && std::abs(q.y - p.y) <= 1e-9 * scale) {
      out.push_back(q);
      break;
    }
  }
  double xs[5], ys[5];
  xs[2] = p.x;
  ys[2] = p.y;
  for (int32_t i = 1; i <= 2; ++i) {
    xs[2 + i] = std::nextafter(xs[1 + i], INFINITY);
    xs[2 - i] = std::nextafter(xs[3 - i], -INFINITY);
    ys[2 + i] = std::nextafter(ys[1 + i], INFINITY);
    ys[2 - i] = std::nextafter(ys[3 - i], -INFINITY);
  }
  for (const double x : xs) {
    for (const double y : ys) out.push_back({x, y});
  }
}

void pointCandidate(const arrangement& a, const walkedCircle& w, const walkFind& f,
                    double pointValue, int64_t order, placeCandidate& best, walkScratch& s) {
  std::vector<planPoint>& points = s.points;
  meetingPoints(w, f, s, points);
  for (const planPoint& q : points) {
    placeCandidate cand = scored(a, q, order, s);
    cand.exactValue = std::max(cand.exactValue, pointValue);
    offer(cand, best);
    if (cand.value >= pointValue) return;
  }
}

// The candidates of one walked boundary into best: its finds in order of their
// values (the first found first among equals), each tried until a recount reaches
// the value of the find it came from.
void walkCandidates(const arrangement& a, const walkedCircle& w, double own, int32_t skip,
                    int32_t skipExcluded, int64_t order, placeCandidate& best,
                    std::atomic<double>& bar, walkScratch& s) {
  const walkResult walked =
      walkBoundary(a, w, own, skip, skipExcluded, bar.load(std::memory_order_relaxed), s);
  if (!walked.any) return;
  std::vector<int32_t>& set = s.findIds;
  std::vector<std::pair<double, size_t>>& ranked = s.ranked;
  ranked.clear();
  for (size_t i = 0; i < walked.finds.size(); ++i) {
    // Whole weights sum exactly in walk order too: the depth is the set's value.
    if (a.wholeWeights) {
      ranked.emplace_back(walked.finds[i].depth, i);
      continue;
    }
    findSet(walked.finds[i], skip, s, set);
    ranked.emplace_back(setValue(a, set), i);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  placeCandidate mine;
  for (const auto& [value, i] : ranked) {
    const walkFind& f = walked.finds[i];
    if (f.point) {
      pointCandidate(a, w, f, value, order, mine, s);
    } else {
      stretchCandidate(a, w, f, value, skip, skipExcluded, order, mine, s);
    }
    if (mine.value >= value) break;
  }
  offer(mine, best);
  raise(bar, mine.value);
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
  const planSpan separation = planSpan_ofCap(a.separation);
  // Skipping a circle that cannot reach a value already won changes no result:
  // the best candidate wins more, whichever circles were skipped.
  std::atomic<double> bar{-1};
  parallelFor(a.threads, items, kGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    placeCandidate best;
    for (int64_t item = begin; item < end; ++item) {
      if (item < circles) {
        const size_t i = static_cast<size_t>(item);
        if (a.weight[i] <= 0 || a.radius[i] <= 0) continue;
        if (choice.walked != nullptr && !(*choice.walked)[i]) continue;
        const int64_t order = choice.order != nullptr ? (*choice.order)[i] : item;
        const walkedCircle w = walkedOf(objects[i], a.span[i], a.radius[i]);
        walkCandidates(a, w, a.weight[i], static_cast<int32_t>(i), -1, order, best, bar, s);
      } else if (item < circles + excluded) {
        const int32_t e = static_cast<int32_t>(item - circles);
        const walkedCircle w =
            walkedOf(a.excluded[static_cast<size_t>(e)], separation, a.separation);
        walkCandidates(a, w, 0, -1, e, item, best, bar, s);
      } else {
        const int64_t site = item - circles - excluded;
        const int64_t order = choice.siteOrder != nullptr ? (*choice.siteOrder)[site] : item;
        const placeCandidate cand = scored(a, sites[static_cast<size_t>(site)], order, s);
        offer(cand, best);
        raise(bar, cand.value);
      }
    }
    blockBest[static_cast<size_t>(begin / kGrain)] = best;
  });
  placeCandidate best;
  for (const placeCandidate& cand : blockBest) offer(cand, best);
  if (best.value > 0 || !choice.outsideFallback) return best;
  // Nothing of weight to win: a place right of every circle, site and ruled-out
  // disk wins nothing and is allowed.
  double right = 0;
  double y = 0;
  for (int64_t i = 0; i < circles; ++i) {
    right = std::max(right, objects[static_cast<size_t>(i)].x + a.radius[static_cast<size_t>(i)]);
  }
  for (const planPoint& s : sites) right = std::max(right, s.x);
  for (const planPoint& e : a.excluded) right = std::max(right, e.x + a.separation);
  if (circles > 0) y = objects[0].y;
  walkScratch s;
  offer(scored(a, {right + 1 + std::abs(right) * 1e-6, y}, items, s), best);
  return best;
}

void walkFaces(const arrangement& a, double minValue,
               const std::function<bool(int32_t worker, const faceRef& face,
                                        const std::vector<int32_t>& set)>& found) {
  std::atomic<bool> stop{false};
  const std::vector<planPoint>& objects = *a.objects;
  const int64_t circles = static_cast<int64_t>(objects.size());
  const int32_t workers = parallelWorkers(a.threads, circles, 64);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  parallelFor(a.threads, circles, 64, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    std::vector<int32_t> set;
    for (int64_t item = begin; item < end && !stop.load(std::memory_order_relaxed); ++item) {
      const size_t i = static_cast<size_t>(item);
      if (a.weight[i] <= 0 || a.radius[i] <= 0) continue;
      const int32_t circle = static_cast<int32_t>(i);
      const walkedCircle w = walkedOf(objects[i], a.span[i], a.radius[i]);
      // Every face counts here, not only those that may beat a bar.
      const walkResult walked = walkBoundary(a, w, a.weight[i], circle, -1, -INFINITY, s);
      if (!walked.any && s.stretches.empty() && s.meetings.empty()) continue;
      const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
      // The depths are sums in walk order: exact for whole weights, else within far
      // less than a millionth of the value.
      const double least = a.wholeWeights ? minValue : minValue * (1 - 1e-6);
      auto emit = [&](const walkFind& f) {
        if (f.depth < least) return;
        findSet(f, circle, s, set);
        if (!found(worker, faceRef{circle, f.g, f.point}, set)) stop = true;
      };
      if (groups == 0) {
        for (const walkFind& f : s.stretches) emit(f);
        continue;
      }
      // With ties a meeting point holds the stretches beside it, but it lies at a
      // double point only where it is special; an equal stretch's face has double
      // points, so both are offered and the family keeps the stretch.
      for (const walkFind& f : s.meetings) emit(f);
      size_t kept = 0;
      for (const walkFind& f : s.stretches) {
        const int32_t before = f.g > 0 ? f.g - 1 : groups - 1;
        if (groups > 1 &&
            (s.ends[static_cast<size_t>(f.g)] <= 0 || s.starts[static_cast<size_t>(before)] <= 0)) {
          continue;
        }
        emit(f);
        ++kept;
      }
      // Equal sets all round dominate one another: keep them all.
      if (kept == 0) {
        for (const walkFind& f : s.stretches) emit(f);
      }
    }
  });
}

placeCandidate faceWitnessOf(const arrangement& a, const faceRef& face, double value) {
  walkScratch s;
  placeCandidate best;
  const size_t i = static_cast<size_t>(face.circle);
  const walkedCircle w = walkedOf((*a.objects)[i], a.span[i], a.radius[i]);
  (void)walkBoundary(a, w, a.weight[i], face.circle, -1, -INFINITY, s);
  const walkFind f{face.g, face.point, value};
  if (face.point) {
    pointCandidate(a, w, f, value, face.circle, best, s);
  } else {
    stretchCandidate(a, w, f, value, face.circle, -1, face.circle, best, s);
  }
  return best;
}

}  // namespace maxrnn
