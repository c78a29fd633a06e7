#include "overlap/widenedArcBound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace maxrnn {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// A float's spacing at magnitude v is at most v * 2^-23.
constexpr double kFloatStep = 1.0 / 8388608.0;

struct searchCircle {
  float cx, cy;   // the square's centre, as the search forms it
  double radius;  // half its side, as the search forms it
};

searchCircle searchValues(const float* low, const float* high) {
  return {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f,
          static_cast<double>(high[0] - low[0]) * 0.5};
}

searchCircle searchValues(const circle& c) {
  float low[kDim] = {};
  float high[kDim] = {};
  transformCircleToMBR(c, low, high, rtreeInfo{});
  return searchValues(low, high);
}

}  // namespace

bool searchCovers(const circle& c, floatPoint p) {
  float low[kDim] = {};
  float high[kDim] = {};
  transformCircleToMBR(c, low, high, rtreeInfo{});
  if (!(low[0] <= p.x && p.x <= high[0] && low[1] <= p.y && p.y <= high[1])) return false;
  const searchCircle s = searchValues(c);
  const auto dx = static_cast<double>(s.cx - p.x);
  const auto dy = static_cast<double>(s.cy - p.y);
  return std::sqrt(dx * dx + dy * dy) <= s.radius + 0.0 + 1e-05;
}

boundSetting boundSetting_new(const circleList& circles, const rtree& R_C, const rtreeInfo& info,
                              const packedTree* packed) {
  boundSetting setting{circles, R_C, info, packed != nullptr && packed->usable ? packed : nullptr};
  for (const circle& c : circles.items) {
    setting.largestCoordinate =
        std::max({setting.largestCoordinate, std::abs(c.x) + c.radius, std::abs(c.y) + c.radius});
    setting.largestRadius = std::max(setting.largestRadius, searchValues(c).radius);
  }
  return setting;
}

namespace {

// The directions of angle 2 pi k / kBoundarySectors, the sectors' edges.
struct sectorEdges {
  double x[kBoundarySectors];
  double y[kBoundarySectors];
};

const sectorEdges& edges() {
  static const sectorEdges table = [] {
    sectorEdges e{};
    for (int32_t k = 0; k < kBoundarySectors; ++k) {
      const double angle = kTwoPi * k / kBoundarySectors;
      e.x[k] = std::cos(angle);
      e.y[k] = std::sin(angle);
    }
    return e;
  }();
  return table;
}

// Counts the arc about direction (dx, dy) whose half width has the cosine lowest in
// every sector it reaches. An arc that holds a point of a sector holds its own
// centre's sector or the edge between: an edge within the half width has a cosine
// with the centre of at least lowest, less the roundings of the angles the arcs
// take (far below 1e-09). Where the centre's sector is unsure, it lies next to an
// edge, which passes that test.
// The direction is (dx, dy) / d, and its cosines with the edges are compared
// times d: the roundings of both sides stay far below 1e-09 d.
void countSectors(boundaryBound& bound, double dx, double dy, double d, double lowest) {
  const sectorEdges& e = edges();
  const double least = (lowest - 1e-09) * d;
  bool reaches[kBoundarySectors];
  for (int32_t k = 0; k < kBoundarySectors; ++k) reaches[k] = dx * e.x[k] + dy * e.y[k] >= least;
  // The centre's sector: fold the direction into the first quadrant, then halve it.
  int32_t centre = 0;
  double x = dx;
  double y = dy;
  if (y < 0) {
    x = -x;
    y = -y;
    centre = 4;
  }
  if (x <= 0) {
    const double t = x;
    x = y;
    y = -t;
    centre += 2;
  }
  centre += y > x ? 1 : 0;
  static_assert(kBoundarySectors == 8);
  for (int32_t k = 0; k < kBoundarySectors; ++k) {
    const bool held = k == centre || reaches[k] || reaches[(k + 1) % kBoundarySectors];
    bound.sectors[k] += held ? 1 : 0;
  }
}

// The walk, with the arcs' angles or only the sectors they reach, which are
// counted either way.
void walkBoundary(boundaryBound& bound, const boundSetting& setting, int32_t a, mySet& found,
                  bool angled) {
  const circle& walked = circle_getCircle(setting.circles, a);
  const double r = walked.radius;
  bound.x = walked.x;
  bound.y = walked.y;
  bound.radius = r;
  bound.starts.clear();
  bound.ends.clear();
  bound.always = 1;
  bound.wide = 0;
  std::fill(std::begin(bound.sectors), std::end(bound.sectors), 0);
  bound.angled = angled;
  const double magnitude = std::max(std::abs(walked.x), std::abs(walked.y)) + r;
  // A probe is a crossing rounded to single precision: within a float step of
  // magnitude of the boundary, when the crossing itself came out right.
  bound.slack = 4 * magnitude * kFloatStep + 1e-300;
  // Half the slack and twice it leave room for the roundings of the squares and of
  // the test's own error term (1e-15 of the magnitude), far below slack / 2.
  const double inner = bound.slack / 2;
  const double outer = bound.slack * 2;
  bound.nearLow2 = r > inner ? (r - inner) * (r - inner) : std::numeric_limits<double>::infinity();
  bound.nearHigh2 =
      r > inner ? (r + inner) * (r + inner) : -std::numeric_limits<double>::infinity();
  bound.farLow2 = r > outer ? (r - outer) * (r - outer) : -1;
  bound.farHigh2 = (r + outer) * (r + outer);

  // Every circle that can reach a point within slack of the boundary, and more:
  // the query's own rounding to single precision, the squares' and the test's.
  const float centre[kDim] = {static_cast<float>(walked.x), static_cast<float>(walked.y)};
  const double queryShift = 2 * magnitude * kFloatStep;
  const double reach =
      (r + bound.slack + queryShift + 2e-5 + 2 * setting.largestCoordinate * kFloatStep) *
          (1 + 1e-6) +
      1e-6 * setting.largestRadius;
  bound.reach = reach;
  found.elts.clear();
  bound.squares.clear();
  if (setting.packed != nullptr) {
    packed_rangeSearch(found, &bound.squares, *setting.packed, centre, reach, setting.info,
                       bound.scratch);
  } else {
    rangeSearchWithSquares(found, bound.squares, setting.R_C, setting.R_C.root, centre, reach,
                           setting.info, bound.scratch);
  }

  bool ownSkipped = false;
  for (size_t i = 0; i < found.elts.size(); ++i) {
    if (found.elts[i] == a && !ownSkipped) {
      ownSkipped = true;
      continue;
    }
    // The square the search tests, as the tree holds it.
    const searchCircle s = searchValues(bound.squares[i].low, bound.squares[i].high);
    // Covered by the search at q means within this of the square's centre, exactly.
    const double covering = (s.radius + 1e-05) * (1 + 4 * kFloatStep) + bound.slack;
    const double dx = static_cast<double>(s.cx) - walked.x;
    const double dy = static_cast<double>(s.cy) - walked.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Generous where the roundings leave a doubt: "whole" and a wide arc only
    // loosen the bound.
    if (d + r <= covering * (1 + 1e-12)) {
      ++bound.always;
      continue;
    }
    if (d >= (r + covering) * (1 + 1e-12) || d + covering <= r * (1 - 1e-12)) continue;
    if (d == 0) {
      ++bound.always;
      continue;
    }
    const double cosAlpha = (r * r + d * d - covering * covering) / (2 * r * d);
    const double cosError = 1e-14 * (r * r + d * d + covering * covering) / (r * d);
    const double lowest = std::max(-1.0, cosAlpha - cosError);
    countSectors(bound, dx, dy, d, lowest);
    if (!angled) continue;
    const double half = std::acos(lowest) + 1e-13;
    if (half >= std::numbers::pi) {
      ++bound.always;
      ++bound.wide;  // in every sector already
      continue;
    }
    const double phi = std::atan2(dy, dx);
    double from = phi - half;
    while (from < 0) from += kTwoPi;
    while (from >= kTwoPi) from -= kTwoPi;
    const double to = from + 2 * half;
    if (to > kTwoPi) {
      bound.starts.push_back(from);
      bound.ends.push_back(kTwoPi);
      bound.starts.push_back(0);
      bound.ends.push_back(to - kTwoPi);
    } else {
      bound.starts.push_back(from);
      bound.ends.push_back(to);
    }
  }
  std::sort(bound.starts.begin(), bound.starts.end());
  std::sort(bound.ends.begin(), bound.ends.end());
}

}  // namespace

void boundaryBound_build(boundaryBound& bound, const boundSetting& setting, int32_t a,
                         mySet& found) {
  walkBoundary(bound, setting, a, found, true);
}

void boundaryBound_count(boundaryBound& bound, const boundSetting& setting, int32_t a,
                         mySet& found) {
  walkBoundary(bound, setting, a, found, false);
}

int32_t boundaryBound_bySectors(const boundaryBound& bound) {
  return bound.always - bound.wide +
         *std::max_element(std::begin(bound.sectors), std::end(bound.sectors));
}

namespace {

int32_t arcsOver(const boundaryBound& bound, double angle) {
  const auto started =
      std::upper_bound(bound.starts.begin(), bound.starts.end(), angle) - bound.starts.begin();
  const auto ended =
      std::lower_bound(bound.ends.begin(), bound.ends.end(), angle) - bound.ends.begin();
  return static_cast<int32_t>(started - ended);
}

}  // namespace

namespace {

// Whether the walk speaks for p: p lies within slack of the boundary, off the
// centre.
bool nearBoundary(const boundaryBound& bound, double dx, double dy) {
  const double d = std::sqrt(dx * dx + dy * dy);
  const double error = 1e-15 * (d + bound.radius + std::abs(bound.x) + std::abs(bound.y));
  return std::abs(d - bound.radius) + error <= bound.slack && d != 0;
}

}  // namespace

bool boundaryBound_near(const boundaryBound& bound, floatPoint p) {
  const double dx = static_cast<double>(p.x) - bound.x;
  const double dy = static_cast<double>(p.y) - bound.y;
  const double squared = dx * dx + dy * dy;
  if (squared >= bound.nearLow2 && squared <= bound.nearHigh2) return true;
  if (squared < bound.farLow2 || squared > bound.farHigh2) return false;
  return nearBoundary(bound, dx, dy);
}

int32_t boundaryBound_deepest(const boundaryBound& bound) {
  if (!bound.angled) return boundaryBound_bySectors(bound);
  // The count over an angle rises only at a start: the deepest angle is a start,
  // with every arc that starts there and none that ends just before it.
  int32_t deepest = 0;
  size_t ended = 0;
  for (size_t i = 0; i < bound.starts.size(); ++i) {
    const double angle = bound.starts[i];
    if (i + 1 < bound.starts.size() && bound.starts[i + 1] == angle) continue;
    while (ended < bound.ends.size() && bound.ends[ended] < angle) ++ended;
    deepest = std::max(deepest, static_cast<int32_t>(i + 1 - ended));
  }
  return bound.always + deepest;
}

int32_t boundaryBound_at(const boundaryBound& bound, floatPoint p) {
  const double dx = static_cast<double>(p.x) - bound.x;
  const double dy = static_cast<double>(p.y) - bound.y;
  if (!nearBoundary(bound, dx, dy)) return -1;
  if (!bound.angled) return boundaryBound_bySectors(bound);
  double angle = std::atan2(dy, dx);
  if (angle < 0) angle += kTwoPi;
  int32_t arcs = arcsOver(bound, angle);
  // Near the seam the angle may belong to either end.
  if (angle < 1e-9) arcs = std::max(arcs, arcsOver(bound, angle + kTwoPi));
  if (angle > kTwoPi - 1e-9) arcs = std::max(arcs, arcsOver(bound, angle - kTwoPi));
  return bound.always + arcs;
}

}  // namespace maxrnn
