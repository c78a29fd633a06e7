#include "maxrnn/probeBound.h"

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

searchCircle searchValues(const circle& c) {
  float low[kDim] = {};
  float high[kDim] = {};
  transformCircleToMBR(c, low, high, rtreeInfo{});
  return {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f,
          static_cast<double>(high[0] - low[0]) * 0.5};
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

boundSetting boundSetting_new(const circleList& circles, const rtree& R_C, const rtreeInfo& info) {
  boundSetting setting{circles, R_C, info};
  for (const circle& c : circles.items) {
    setting.largestCoordinate =
        std::max({setting.largestCoordinate, std::abs(c.x) + c.radius, std::abs(c.y) + c.radius});
    setting.largestRadius = std::max(setting.largestRadius, searchValues(c).radius);
  }
  return setting;
}

void boundaryBound_build(boundaryBound& bound, const boundSetting& setting, int32_t a,
                         mySet& found) {
  const circle& walked = circle_getCircle(setting.circles, a);
  const double r = walked.radius;
  bound.x = walked.x;
  bound.y = walked.y;
  bound.radius = r;
  bound.starts.clear();
  bound.ends.clear();
  bound.always = 1;
  const double magnitude = std::max(std::abs(walked.x), std::abs(walked.y)) + r;
  // A probe is a crossing rounded to single precision: within a float step of
  // magnitude of the boundary, when the crossing itself came out right.
  bound.slack = 4 * magnitude * kFloatStep + 1e-300;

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
  range_search(found, setting.R_C, setting.R_C.root, centre, reach, setting.info);

  bool ownSkipped = false;
  for (const int32_t id : found.elts) {
    if (id == a && !ownSkipped) {
      ownSkipped = true;
      continue;
    }
    const searchCircle s = searchValues(circle_getCircle(setting.circles, id));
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
    const double half = std::acos(lowest) + 1e-13;
    if (half >= std::numbers::pi) {
      ++bound.always;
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
  return nearBoundary(bound, static_cast<double>(p.x) - bound.x,
                      static_cast<double>(p.y) - bound.y);
}

int32_t boundaryBound_deepest(const boundaryBound& bound) {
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
  double angle = std::atan2(dy, dx);
  if (angle < 0) angle += kTwoPi;
  int32_t arcs = arcsOver(bound, angle);
  // Near the seam the angle may belong to either end.
  if (angle < 1e-9) arcs = std::max(arcs, arcsOver(bound, angle + kTwoPi));
  if (angle > kTwoPi - 1e-9) arcs = std::max(arcs, arcsOver(bound, angle - kTwoPi));
  return bound.always + arcs;
}

}  // namespace maxrnn
