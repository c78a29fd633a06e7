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
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>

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
  bool open = false;  // a point won strictly: by the disks holding it inside
};

struct walkScratch {
  std::vector<coverArc> arcs;
  std::vector<arcEvent> events;
  std::vector<int32_t> order;  // the events in their order along the boundary
  std::vector<std::pair<double, int32_t>> keys;
  std::vector<uint64_t> radixKey, radixNextKey;  // radixOrder's
  bool comparisonSort = false;                   // the plain walk sorts by comparisons
  std::vector<int32_t> radixNextOrder;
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
    p.spanJ = arrangement_span(a, static_cast<size_t>(arc.circle));
  } else {
    p.cj = a.excluded[static_cast<size_t>(-1 - arc.circle)];
    p.spanJ = arrangement_excludedSpan(a, static_cast<size_t>(-1 - arc.circle));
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

// The events by angle, then as they were added, into s.order: a radix sort of the
// angles' bits, which for numbers from +0 up order as the numbers do (-0 counted
// as +0), each pass keeping the order of equal digits. false, leaving the order to
// a comparison sort, where an angle is not such a number.
bool radixOrder(const std::vector<arcEvent>& ev, walkScratch& s) {
  const size_t n = ev.size();
  std::vector<uint64_t>& key = s.radixKey;
  std::vector<uint64_t>& nextKey = s.radixNextKey;
  std::vector<int32_t>& order = s.order;
  std::vector<int32_t>& nextOrder = s.radixNextOrder;
  key.resize(n);
  nextKey.resize(n);
  order.resize(n);
  nextOrder.resize(n);
  for (size_t m = 0; m < n; ++m) {
    const double angle = ev[m].angle + 0.0;
    if (!(angle >= 0) || !std::isfinite(angle)) return false;
    key[m] = std::bit_cast<uint64_t>(angle);
    order[m] = static_cast<int32_t>(m);
  }
  constexpr int32_t kBits = 11;
  constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  std::array<uint32_t, (1 << kBits) + 1> start;
  for (int32_t shift = 0; shift < 64; shift += kBits) {
    start.fill(0);
    for (size_t m = 0; m < n; ++m) ++start[((key[m] >> shift) & kMask) + 1];
    // A digit the same in every key leaves the order as it is.
    if (std::find(start.begin() + 1, start.end(), static_cast<uint32_t>(n)) != start.end()) {
      continue;
    }
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (size_t m = 0; m < n; ++m) {
      const uint32_t slot = start[(key[m] >> shift) & kMask]++;
      nextKey[slot] = key[m];
      nextOrder[slot] = order[m];
    }
    key.swap(nextKey);
    order.swap(nextOrder);
  }
  return true;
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
  std::vector<int32_t>& order = s.order;
  if (n < 1024 || s.comparisonSort || !radixOrder(ev, s)) {
    s.keys.resize(n);
    for (size_t m = 0; m < n; ++m) s.keys[m] = {ev[m].angle, static_cast<int32_t>(m)};
    std::sort(s.keys.begin(), s.keys.end(), [](const auto& x, const auto& y) {
      return x.first < y.first || (x.first == y.first && x.second < y.second);
    });
    order.resize(n);
    for (size_t m = 0; m < n; ++m) order[m] = s.keys[m].second;
  }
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
      // again at its mirror image: as a double it compares without arithmetic. The
      // image depends on the line of the centres alone, so a centre on the line of
      // the last one asked about takes its answer for the same point.
      bool asked = false;
      bool askedIs = false;
      planPoint askedAt, askedCentre, askedMirror;
      for (size_t m = begin; m < end && end - begin > 2; ++m) {
        arcEvent& e = ev[static_cast<size_t>(order[m])];
        if (e.known || e.partner < 0) continue;
        const arcEvent& other = ev[static_cast<size_t>(e.partner)];
        const coverArc& arc = s.arcs[static_cast<size_t>(e.arc)];
        if (!other.known || arc.circle < 0) continue;
        const planPoint cj = (*a.objects)[static_cast<size_t>(arc.circle)];
        const bool concentric = cj.x == w.c.x && cj.y == w.c.y;
        planPoint mirror;
        bool is = false;
        if (asked && !concentric && other.at.x == askedAt.x && other.at.y == askedAt.y &&
            exact_orientation(w.c, askedCentre, cj) == 0) {
          is = askedIs;
          mirror = askedMirror;
        } else {
          is = exact_mirrorIsDouble(other.at, w.c, cj, mirror);
          if (!concentric) {
            asked = true;
            askedIs = is;
            askedAt = other.at;
            askedCentre = cj;
            askedMirror = mirror;
          }
        }
        if (is) {
          e.known = true;
          e.at = mirror;
        }
      }
      // A run all at one known point compares equal throughout: the stable sort
      // would leave it as it is.
      const arcEvent& head = at(begin);
      bool onePoint = head.known;
      for (size_t m = begin + 1; m < end && onePoint; ++m) {
        const arcEvent& e = at(m);
        onePoint = e.known && e.at.x == head.at.x && e.at.y == head.at.y;
      }
      if (!onePoint) {
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
                         order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](int32_t x, int32_t y) { return compare(x, y) < 0; });
      }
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
  arrangement_near(a, circleBox(w.c, w.r), [&s](int32_t id) { s.near.push_back(id); });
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
    const planSpan spanJ = arrangement_span(a, static_cast<size_t>(j));
    const planPoint cj = objects[static_cast<size_t>(j)];
    const bool jHasPoint = spanJ.from.x == cj.x && spanJ.from.y == cj.y;
    addCover(a, w, j, cj, spanJ, jHasPoint, a.weight[static_cast<size_t>(j)], 0, outward, base,
             baseBlocked, s);
  }
  arrangement_excludedNear(a, circleBox(w.c, w.r), s.excludedNear);
  for (const int32_t e : s.excludedNear) {
    if (e == skipExcluded) continue;
    addCover(a, w, -1 - e, a.excluded[static_cast<size_t>(e)],
             arrangement_excludedSpan(a, static_cast<size_t>(e)), false, 0, 1, outward, base,
             baseBlocked, s);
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
    } else if (!a.ties && outward && blocked > 0 && blocked == blockEnds[static_cast<size_t>(g)] &&
               blockStarts[static_cast<size_t>(g)] > 0) {
      // A point of the allowed area with ruled-out disks on both sides along this
      // boundary may be all of the allowed area there: strictly, it wins the
      // circles that hold it inside, those covering the stretch before it that do
      // not end at it.
      points.push_back({g, true, depth - ends[static_cast<size_t>(g)], true});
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
    const bool holds = f.open    ? coversStretch(arc, f.g) && arc.endGroup != f.g
                       : f.point ? holdsPoint(arc, f.g)
                                 : coversStretch(arc, f.g);
    if (holds) set.push_back(arc.circle);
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
    limit = std::min(limit, crossingAlong(p, ux, uy, a.excluded[static_cast<size_t>(e)],
                                          a.excludedRadius[static_cast<size_t>(e)]));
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

namespace {

bool sameDouble(double x, double y) {
  return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

bool samePoint(planPoint p, planPoint q) {
  return sameDouble(p.x, q.x) && sameDouble(p.y, q.y);
}

// 1 when circles i and j are one circle of one weight, to the bit: each covers the
// other's whole boundary, so with whole weights (sums exact in any order) their
// walks meet the same crossings, add the same sums and try the same points, and
// the candidate of the later in order loses to the earlier's on order alone.
bool sameCircle(const arrangement& a, size_t i, size_t j) {
  const planSpan si = arrangement_span(a, i);
  const planSpan sj = arrangement_span(a, j);
  return samePoint((*a.objects)[i], (*a.objects)[j]) && sameDouble(a.radius[i], a.radius[j]) &&
         sameDouble(a.weight[i], a.weight[j]) && samePoint(si.from, sj.from) &&
         samePoint(si.to, sj.to);
}

}  // namespace

placeCandidate bestPlace(const arrangement& a, const std::vector<planPoint>& sites,
                         const walkChoice& choice) {
  const std::vector<planPoint>& objects = *a.objects;
  const int64_t circles = static_cast<int64_t>(objects.size());
  const int64_t excluded = static_cast<int64_t>(a.excluded.size());
  const int64_t siteCount = a.ties ? static_cast<int64_t>(sites.size()) : 0;
  const int64_t items = circles + excluded + siteCount;
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(a.threads, 1)));
  for (walkScratch& s : scratch) s.comparisonSort = choice.plain;
  // Skipping a circle that cannot reach a value already won changes no result:
  // the best candidate wins more, whichever circles were skipped.
  std::atomic<double> bar{-1};
  auto orderOf = [&](size_t i) {
    return choice.order != nullptr ? (*choice.order)[i] : static_cast<int64_t>(i);
  };
  auto walks = [&](size_t i) {
    return a.weight[i] > 0 && a.radius[i] > 0 && (choice.walked == nullptr || (*choice.walked)[i]);
  };
  auto walkCircle = [&](size_t i, placeCandidate& best, walkScratch& s) {
    if (!walks(i)) return;
    const walkedCircle w = walkedOf(objects[i], arrangement_span(a, i), a.radius[i]);
    walkCandidates(a, w, a.weight[i], static_cast<int32_t>(i), -1, orderOf(i), best, bar, s);
  };
  // Item item beyond the circles: a ruled-out disk, then a site.
  auto otherItem = [&](int64_t item, placeCandidate& best, walkScratch& s) {
    if (item < circles + excluded) {
      const int32_t e = static_cast<int32_t>(item - circles);
      const size_t at = static_cast<size_t>(e);
      const walkedCircle w =
          walkedOf(a.excluded[at], arrangement_excludedSpan(a, at), a.excludedRadius[at]);
      walkCandidates(a, w, 0, -1, e, item, best, bar, s);
      return;
    }
    const int64_t site = item - circles - excluded;
    const int64_t order = choice.siteOrder != nullptr ? (*choice.siteOrder)[site] : item;
    const placeCandidate cand = scored(a, sites[static_cast<size_t>(site)], order, s);
    offer(cand, best);
    raise(bar, cand.value);
  };
  // The candidates found, in a fixed order; the best of them by value, margin and
  // order is the same whichever part found which.
  std::vector<placeCandidate> found;
  const bool leafWise = !choice.plain && circles > 0 && a.index.size() == objects.size();
  if (!leafWise) {
    constexpr int64_t kGrain = 512;
    found.resize(static_cast<size_t>((items + kGrain - 1) / kGrain));
    parallelFor(a.threads, items, kGrain, [&](int64_t begin, int64_t end, int32_t worker) {
      walkScratch& s = scratch[static_cast<size_t>(worker)];
      placeCandidate best;
      for (int64_t item = begin; item < end; ++item) {
        if (item < circles) {
          walkCircle(static_cast<size_t>(item), best, s);
        } else {
          otherItem(item, best, s);
        }
      }
      found[static_cast<size_t>(begin / kGrain)] = best;
    });
  } else {
    const boxIndex& index = a.index;
    const int64_t leaves = index.leafCount();
    // Per leaf, the weight of every circle whose box meets the leaf's: no circle of
    // the leaf has more around it, so where this falls below the bar the walk would
    // skip each of them. The bound holds what rounding in any order can take off a
    // sum of that many terms, and the bar's own slack on top.
    std::vector<double> reach(static_cast<size_t>(leaves));
    parallelFor(a.threads, leaves, 64, [&](int64_t begin, int64_t end, int32_t) {
      for (int64_t leaf = begin; leaf < end; ++leaf) {
        double sum = 0;
        int64_t count = 0;
        arrangement_near(a, index.leafBox(leaf), [&](int32_t j) {
          if (a.radius[static_cast<size_t>(j)] > 0) {
            sum += a.weight[static_cast<size_t>(j)];
            ++count;
          }
        });
        reach[static_cast<size_t>(leaf)] =
            sum * (1 + 4.5e-16 * static_cast<double>(count + 2)) * (1 + 1e-12);
      }
    });
    // The sites and ruled-out disks first: a site's recount is cheap and raises the
    // bar before the walks.
    const int64_t others = items - circles;
    constexpr int64_t kOtherGrain = 512;
    const int64_t otherBlocks = (others + kOtherGrain - 1) / kOtherGrain;
    found.resize(static_cast<size_t>(leaves + otherBlocks));
    parallelFor(a.threads, others, kOtherGrain, [&](int64_t begin, int64_t end, int32_t worker) {
      walkScratch& s = scratch[static_cast<size_t>(worker)];
      placeCandidate best;
      for (int64_t k = begin; k < end; ++k) otherItem(circles + k, best, s);
      found[static_cast<size_t>(leaves + begin / kOtherGrain)] = best;
    });
    auto walkLeaf = [&](int64_t leaf, walkScratch& s) {
      if (reach[static_cast<size_t>(leaf)] < bar.load(std::memory_order_relaxed)) return;
      placeCandidate& best = found[static_cast<size_t>(leaf)];
      for (int64_t slot = index.leafBegin(leaf); slot < index.leafEnd(leaf); ++slot) {
        const size_t i = static_cast<size_t>(index.idAt(slot));
        // The index keeps equal boxes in input order, so a repeated circle usually
        // follows the one it repeats.
        if (slot > 0 && a.wholeWeights) {
          const size_t before = static_cast<size_t>(index.idAt(slot - 1));
          if (walks(before) && orderOf(before) < orderOf(i) && sameCircle(a, i, before)) continue;
        }
        walkCircle(i, best, s);
      }
    };
    // The leaves most covered first, for a bar near the best early; then the rest
    // along the curve, where neighbours share their circles in the caches.
    // Small plans walk on one thread from the start, as before.
    const int64_t seeds =
        leaves < 64 ? 0 : std::min<int64_t>(leaves / 4, 4 * static_cast<int64_t>(a.threads) + 16);
    std::vector<int64_t> first(static_cast<size_t>(leaves));
    std::iota(first.begin(), first.end(), 0);
    std::partial_sort(first.begin(), first.begin() + seeds, first.end(), [&](int64_t x, int64_t y) {
      const double rx = reach[static_cast<size_t>(x)];
      const double ry = reach[static_cast<size_t>(y)];
      return rx > ry || (rx == ry && x < y);
    });
    first.resize(static_cast<size_t>(seeds));
    std::vector<char> seeded(static_cast<size_t>(leaves), 0);
    for (const int64_t leaf : first) seeded[static_cast<size_t>(leaf)] = 1;
    parallelFor(a.threads, seeds, 1, [&](int64_t begin, int64_t end, int32_t worker) {
      for (int64_t k = begin; k < end; ++k) {
        walkLeaf(first[static_cast<size_t>(k)], scratch[static_cast<size_t>(worker)]);
      }
    });
    parallelFor(a.threads, leaves, 8, [&](int64_t begin, int64_t end, int32_t worker) {
      for (int64_t leaf = begin; leaf < end; ++leaf) {
        if (seeded[static_cast<size_t>(leaf)] == 0) {
          walkLeaf(leaf, scratch[static_cast<size_t>(worker)]);
        }
      }
    });
  }
  placeCandidate best;
  for (const placeCandidate& cand : found) offer(cand, best);
  if (best.value > 0 || !choice.outsideFallback) return best;
  // Nothing of weight to win: a place right of every circle, site and ruled-out
  // disk wins nothing and is allowed.
  double right = 0;
  double y = 0;
  for (int64_t i = 0; i < circles; ++i) {
    right = std::max(right, objects[static_cast<size_t>(i)].x + a.radius[static_cast<size_t>(i)]);
  }
  for (const planPoint& s : sites) right = std::max(right, s.x);
  for (size_t e = 0; e < a.excluded.size(); ++e) {
    right = std::max(right, a.excluded[e].x + a.excludedRadius[e]);
  }
  if (circles > 0) y = objects[0].y;
  walkScratch s;
  offer(scored(a, {right + 1 + std::abs(right) * 1e-6, y}, items, s), best);
  return best;
}

namespace {

// Item `item` of a walk over every client's circle and then every ruled-out disk
// (walked from outside): which it is, and whether it has a boundary worth walking.
struct walkItem {
  bool walk = false;
  int32_t circle = -1;    // the client, or -1 for a disk
  int32_t excluded = -1;  // the disk, or -1 for a client
  double own = 0;         // the client's weight; 0 for a disk
  walkedCircle w;
};

walkItem walkItemOf(const arrangement& a, int64_t item) {
  walkItem it;
  const int64_t circles = static_cast<int64_t>(a.objects->size());
  if (item >= circles) {
    const size_t e = static_cast<size_t>(item - circles);
    it.excluded = static_cast<int32_t>(e);
    it.w = walkedOf(a.excluded[e], arrangement_excludedSpan(a, e), a.excludedRadius[e]);
    it.walk = true;
    return it;
  }
  const size_t i = static_cast<size_t>(item);
  it.circle = static_cast<int32_t>(i);
  it.own = a.weight[i];
  it.w = walkedOf((*a.objects)[i], arrangement_span(a, i), a.radius[i]);
  it.walk = a.weight[i] > 0 && a.radius[i] > 0;
  return it;
}

}  // namespace

void walkFaces(const arrangement& a, double minValue,
               const std::function<bool(int32_t worker, const faceRef& face,
                                        const std::vector<int32_t>& set)>& found) {
  std::atomic<bool> stop{false};
  const std::vector<planPoint>& objects = *a.objects;
  const int64_t circles = static_cast<int64_t>(objects.size());
  const int64_t items = circles + static_cast<int64_t>(a.excluded.size());
  const int32_t workers = parallelWorkers(a.threads, items, 64);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  parallelFor(a.threads, items, 64, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    std::vector<int32_t> set;
    std::vector<char> open;  // per stretch: not ruled out
    for (int64_t item = begin; item < end && !stop.load(std::memory_order_relaxed); ++item) {
      const walkItem it = walkItemOf(a, item);
      if (!it.walk) continue;
      const int32_t circle = it.circle;
      const int32_t excluded = it.excluded;
      // Every face counts here, not only those that may beat a bar.
      const walkResult walked = walkBoundary(a, it.w, it.own, circle, excluded, -INFINITY, s);
      if (!walked.any && s.stretches.empty() && s.meetings.empty()) continue;
      const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
      // The depths are sums in walk order: exact for whole weights, else within far
      // less than a millionth of the value.
      const double least = a.wholeWeights ? minValue : minValue * (1 - 1e-6);
      auto emit = [&](const walkFind& f) {
        if (f.depth < least) return;
        findSet(f, circle, s, set);
        if (!found(worker, faceRef{circle, f.g, f.point, excluded}, set)) stop = true;
      };
      if (groups == 0) {
        for (const walkFind& f : s.stretches) emit(f);
        continue;
      }
      open.assign(static_cast<size_t>(groups), 0);
      for (const walkFind& f : s.stretches) open[static_cast<size_t>(f.g)] = 1;
      // With ties a meeting point holds the stretches beside it, but it lies at a
      // double point only where it is special; an equal stretch's face has double
      // points, so both are offered and the family keeps the stretch.
      for (const walkFind& f : s.meetings) emit(f);
      size_t kept = 0;
      for (const walkFind& f : s.stretches) {
        const int32_t before = f.g > 0 ? f.g - 1 : groups - 1;
        const int32_t after = f.g + 1 < groups ? f.g + 1 : 0;
        // A neighbour inside a ruled-out disk holds no place: it covers nothing.
        if (groups > 1 && ((s.ends[static_cast<size_t>(f.g)] <= 0 && open[size_t(after)]) ||
                           (s.starts[static_cast<size_t>(before)] <= 0 && open[size_t(before)]))) {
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
  const bool disk = face.excluded >= 0;
  const int64_t order =
      disk ? static_cast<int64_t>(a.objects->size()) + face.excluded : face.circle;
  const walkItem it = walkItemOf(a, order);
  const walkedCircle& w = it.w;
  (void)walkBoundary(a, w, it.own, face.circle, face.excluded, -INFINITY, s);
  const walkFind f{face.g, face.point, value};
  if (face.point) {
    pointCandidate(a, w, f, value, order, best, s);
  } else {
    stretchCandidate(a, w, f, value, face.circle, face.excluded, order, best, s);
  }
  return best;
}

}  // namespace maxrnn

namespace maxrnn {

void walkStretches(
    const arrangement& a, const std::vector<double>& thresholds,
    const std::function<void(int32_t worker, int32_t circle,
                             const std::vector<boundaryStretch>& stretches)>& found) {
  const std::vector<planPoint>& objects = *a.objects;
  const int64_t circles = static_cast<int64_t>(objects.size());
  const int64_t items = circles + static_cast<int64_t>(a.excluded.size());
  const int32_t workers = parallelWorkers(a.threads, items, 64);
  std::vector<walkScratch> scratch(static_cast<size_t>(std::max(workers, 1)));
  double least = INFINITY;
  for (const double t : thresholds) least = std::min(least, t);
  parallelFor(a.threads, items, 64, [&](int64_t begin, int64_t end, int32_t worker) {
    walkScratch& s = scratch[static_cast<size_t>(worker)];
    std::vector<int32_t> set;
    std::vector<boundaryStretch> out;
    for (int64_t item = begin; item < end; ++item) {
      const walkItem it = walkItemOf(a, item);
      if (!it.walk) continue;
      const bool disk = it.excluded >= 0;
      const int32_t circle = it.circle;
      const int32_t excluded = it.excluded;
      const walkedCircle& w = it.w;
      const double own = it.own;
      // A boundary whose faces together cannot reach the least threshold bounds
      // no zone: the walk leaves it at once.
      (void)walkBoundary(a, w, own, circle, excluded, least, s);
      if (s.stretches.empty()) continue;
      // The circles equal to this one cover its boundary whole: the first of them
      // walks it for all, and their weights leave on its other side.
      double equal = own;
      bool first = true;
      std::vector<int32_t> same;
      for (const int32_t j : disk ? std::vector<int32_t>{} : s.whole) {
        if (objects[static_cast<size_t>(j)].x != w.c.x ||
            objects[static_cast<size_t>(j)].y != w.c.y ||
            exact_compareSpans(arrangement_span(a, static_cast<size_t>(j)), w.span) != 0) {
          continue;
        }
        if (j < circle) first = false;
        equal += a.weight[static_cast<size_t>(j)];
        same.push_back(j);
      }
      if (!first) continue;
      std::sort(same.begin(), same.end());
      double total = own;
      for (const int32_t j : s.near) total += a.weight[static_cast<size_t>(j)];
      const double bound = 4e-16 * static_cast<double>(s.events.size() + 4) * total;
      const auto nearAny = [&](double v) {
        for (const double t : thresholds) {
          if (std::abs(v - t) <= bound) return true;
        }
        return false;
      };
      const int32_t groups = static_cast<int32_t>(s.groupAngle.size());
      out.clear();
      for (const walkFind& f : s.stretches) {
        boundaryStretch b;
        if (groups == 0) {
          b.from = 0;
          b.to = kTwoPi;
        } else {
          b.to = s.groupAngle[static_cast<size_t>(f.g)];
          b.from = f.g > 0 ? s.groupAngle[static_cast<size_t>(f.g - 1)]
                           : s.groupAngle[static_cast<size_t>(groups - 1)] - kTwoPi;
          if (groups == 1) b.from = b.to - kTwoPi;
        }
        b.walked = f.depth;
        b.other = disk ? -INFINITY : f.depth - equal;
        if (!a.wholeWeights && (nearAny(b.walked) || (!disk && nearAny(b.other)))) {
          findSet(f, circle, s, set);
          b.walked = setValue(a, set);
          if (!disk) {
            std::vector<int32_t> rest;
            for (const int32_t id : set) {
              if (id != circle && !std::binary_search(same.begin(), same.end(), id)) {
                rest.push_back(id);
              }
            }
            b.other = setValue(a, rest);
          }
        }
        out.push_back(b);
      }
      found(worker, disk ? -1 - excluded : circle, out);
    }
  });
}

}  // namespace maxrnn
