#pragma once
// The exact order of the crossings along a walked boundary, for the walks in the
// plane and on the sphere alike. Each crossing comes as a double angle in
// [0, 2 pi) with a bound on its error (its slack) and, where it lies at a double
// point known to be on both boundaries, that point. Crossings farther apart than
// their bounds keep the order of their angles; each run of crossings whose bounds
// overlap is ordered by the caller's exact comparison, and its equal neighbours are
// one point of the walk.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace maxrnn {

// Where a walk starts: a direction in the widest gap between the crossings, their
// bounds taken off. order holds the events by angle (then as added) and is turned
// to begin at that gap; wholeExact says no gap is wide enough to trust, so the
// whole boundary is one run and the start stays at angle 0.
//
// Crossings of one double angle are one block here, bounded by the widest slack
// among them: the order in which they were added (the order a box index gives the
// circles, which differs between a whole plan and a tile of it) then moves neither
// the gap nor the start, and no crossing's bound reaches into the gap.
//
// The midpoint of the gap lies in [0, 4 pi): the angles lie in [0, 2 pi) and the
// slacks are not negative. One subtraction of 2 pi brings it back exactly
// (Sterbenz), as fmod would.
template <class Event>
double crossingOrder_start(const std::vector<Event>& ev, std::vector<int32_t>& order,
                           bool& wholeExact) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const size_t n = order.size();
  auto at = [&](size_t m) -> const Event& { return ev[static_cast<size_t>(order[m])]; };
  // The end of the block that begins at b, and its widest slack.
  auto blockEnd = [&](size_t b, double& slack) {
    slack = at(b).slack;
    size_t e = b + 1;
    while (e < n && at(e).angle == at(b).angle) {
      slack = std::max(slack, at(e).slack);
      ++e;
    }
    return e;
  };
  double firstSlack = 0;
  const size_t firstEnd = blockEnd(0, firstSlack);
  size_t begin = 0;
  size_t end = firstEnd;
  double slack = firstSlack;
  size_t after = 0;
  double widest = -INFINITY;
  double low = 0;
  double high = 0;
  while (true) {
    const size_t next = end == n ? 0 : end;
    double nextSlack = firstSlack;
    const size_t nextEnd = next == 0 ? firstEnd : blockEnd(next, nextSlack);
    const double to = at(next).angle - nextSlack + (next == 0 ? kTwoPi : 0);
    const double from = at(begin).angle + slack;
    if (to - from > widest) {
      widest = to - from;
      after = next;
      low = from;
      high = to;
    }
    if (next == 0) break;
    begin = next;
    end = nextEnd;
    slack = nextSlack;
  }
  wholeExact = !(widest > 1e-9);
  if (wholeExact) return 0;
  double start = low / 2 + high / 2;
  if (start < 0) start += kTwoPi;
  if (start >= kTwoPi) start -= kTwoPi;
  if (start < 0 || start >= kTwoPi) start = 0;
  std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(after), order.end());
  return start;
}

// Orders each run of events whose bounds overlap, from start along the boundary,
// and numbers the distinct points they lie at: group per event, groupAngle per
// point. prepareRun(begin, end) may first tag more events of the run with known
// points (positions in order); compare(x, y) orders two events exactly, 0 for one
// point. A run all at one known point compares equal throughout, so the stable sort
// would leave it as it is: it is left unsorted. Returns the number of points.
template <class Event, class PrepareRun, class Compare>
int32_t crossingOrder_group(const std::vector<Event>& ev, std::vector<int32_t>& order, double start,
                            bool wholeExact, PrepareRun&& prepareRun, Compare&& compare,
                            std::vector<int32_t>& group, std::vector<double>& groupAngle) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const size_t n = order.size();
  auto at = [&](size_t m) -> const Event& { return ev[static_cast<size_t>(order[m])]; };
  auto along = [&](const Event& e) {
    double t = e.angle - start;
    if (t < 0) t += kTwoPi;
    return t;
  };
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
      prepareRun(begin, end);
      const Event& head = at(begin);
      bool onePoint = head.known;
      for (size_t m = begin + 1; m < end && onePoint; ++m) {
        const Event& e = at(m);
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
        groupAngle.push_back(start + along(at(m)));
      }
      group[static_cast<size_t>(order[m])] = groups - 1;
    }
    begin = end;
  }
  return groups;
}

}  // namespace maxrnn
