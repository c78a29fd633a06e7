// The crossing order both walks share: the start in the widest gap (across 2 pi
// too), runs of overlapping bounds put in their exact order, and equal neighbours
// one point, on small tables of events whose exact order is given by a rank.
#include "planner/crossingOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "planner/plan.h"

namespace maxrnn {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct testEvent {
  double angle = 0;
  double slack = 0;
  int32_t rank = 0;  // the exact position along the boundary; equal ranks are one point
  bool known = false;
  planPoint at;
};

testEvent at(double angle, double slack, int32_t rank) {
  testEvent e;
  e.angle = angle;
  e.slack = slack;
  e.rank = rank;
  return e;
}

testEvent knownAt(double angle, double slack, int32_t rank, planPoint p) {
  testEvent e = at(angle, slack, rank);
  e.known = true;
  e.at = p;
  return e;
}

struct orderCase {
  std::string name;
  std::vector<testEvent> events;
  std::vector<int32_t> order;  // expected, from the start
  std::vector<int32_t> group;  // expected, per event
  bool wholeExact = false;
};

std::vector<orderCase> cases() {
  return {
      {"apart, by angle", {at(2.0, 1e-14, 1), at(1.0, 1e-14, 0)}, {1, 0}, {1, 0}},
      // The widest gap is from 0.2 on to 6.2: the walk starts there, so 6.2 comes
      // first and the events beside 0 follow it.
      {"across 2 pi",
       {at(0.1, 1e-14, 1), at(0.2, 1e-14, 2), at(6.2, 1e-14, 0)},
       {2, 0, 1},
       {1, 2, 0}},
      // Bounds that overlap: the ranks decide, against the doubles.
      {"overlapping, exact order",
       {at(1.0, 1e-14, 2), at(1.0 + 2e-15, 1e-14, 1), at(1.0 + 4e-15, 1e-14, 0), at(3.0, 1e-14, 3)},
       {2, 1, 0, 3},
       {2, 1, 0, 3}},
      {"overlapping, one point",
       {at(1.0, 1e-14, 0), at(1.0 + 2e-15, 1e-14, 0), at(3.0, 1e-14, 1)},
       {0, 1, 2},
       {0, 0, 1}},
      {"one point known",
       {knownAt(1.0, 1e-14, 0, {1, 2}), knownAt(1.0 + 2e-15, 1e-14, 0, {1, 2}), at(4.0, 1e-14, 1)},
       {0, 1, 2},
       {0, 0, 1}},
      // Bounds wider than every gap: one run over the whole boundary from angle 0.
      {"whole boundary one run", {at(5.0, 4.0, 0), at(1.0, 4.0, 1)}, {0, 1}, {0, 1}, true},
  };
}

TEST(CrossingOrder, StartsInTheWidestGapAndOrdersRunsExactly) {
  for (const orderCase& c : cases()) {
    std::vector<int32_t> order(c.events.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
      return c.events[static_cast<size_t>(x)].angle < c.events[static_cast<size_t>(y)].angle;
    });
    bool wholeExact = false;
    const double start = crossingOrder_start(c.events, order, wholeExact);
    EXPECT_EQ(wholeExact, c.wholeExact) << c.name;
    EXPECT_GE(start, 0) << c.name;
    EXPECT_LT(start, kTwoPi) << c.name;
    auto compare = [&](int32_t x, int32_t y) {
      const int32_t rx = c.events[static_cast<size_t>(x)].rank;
      const int32_t ry = c.events[static_cast<size_t>(y)].rank;
      return rx < ry ? -1 : rx > ry ? 1 : 0;
    };
    std::vector<int32_t> group(c.events.size(), -1);
    std::vector<double> groupAngle;
    const int32_t groups = crossingOrder_group(
        c.events, order, start, wholeExact, [](size_t, size_t) {}, compare, group, groupAngle);
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(group, c.group) << c.name;
    ASSERT_EQ(static_cast<size_t>(groups), groupAngle.size()) << c.name;
    EXPECT_EQ(groups, *std::max_element(c.group.begin(), c.group.end()) + 1) << c.name;
    // Each point's angle lies less than a turn past the start.
    for (int32_t g = 0; g < groups; ++g) {
      EXPECT_GE(groupAngle[static_cast<size_t>(g)], start) << c.name;
      EXPECT_LT(groupAngle[static_cast<size_t>(g)], start + kTwoPi) << c.name;
    }
  }
}

// The gap's midpoint can pass 2 pi (a gap from 6.0 on to 5.0 of the next turn):
// the start comes back into [0, 2 pi), inside that gap.
TEST(CrossingOrder, StartPastTwoPiComesBackIntoTheGap) {
  const std::vector<testEvent> events{at(5.0, 1e-14, 0), at(5.1, 1e-14, 1), at(6.0, 1e-14, 2)};
  std::vector<int32_t> order{0, 1, 2};
  bool wholeExact = true;
  const double start = crossingOrder_start(events, order, wholeExact);
  EXPECT_FALSE(wholeExact);
  const double low = 6.0 + 1e-14;
  const double high = (5.0 - 1e-14) + kTwoPi;
  EXPECT_EQ(start, std::fmod(low / 2 + high / 2, kTwoPi));
  EXPECT_GT(start, 0);
  EXPECT_LT(start, 5.0);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
}

// Crossings of one double angle come in whatever order the box index gave their
// circles, which a tile of a plan changes: the start must not move with it. Their
// block is bounded by the widest slack among them, on both sides, so no crossing's
// bound reaches into the gap either.
TEST(CrossingOrder, EqualAnglesBoundTheGapByTheirWidestSlackInAnyOrder) {
  const std::vector<testEvent> events{at(1.0, 1e-14, 0), at(1.0, 1e-3, 1), at(3.0, 1e-14, 2)};
  const double low = 3.0 + 1e-14;
  const double high = (1.0 - 1e-3) + kTwoPi;
  const double want = std::fmod(low / 2 + high / 2, kTwoPi);
  for (const std::vector<int32_t>& added :
       {std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{1, 0, 2}}) {
    std::vector<int32_t> order = added;
    bool wholeExact = true;
    const double start = crossingOrder_start(events, order, wholeExact);
    EXPECT_FALSE(wholeExact);
    EXPECT_EQ(start, want) << "added " << added[0] << ", " << added[1];
    // Turned to begin past the gap: the block at 1.0 first, then 3.0.
    EXPECT_EQ(order, (std::vector<int32_t>{added[0], added[1], 2}));
  }
  // Behind the block too: the gap from it on to 3.0 is the widest here.
  const std::vector<testEvent> after{at(1.0, 1e-3, 0), at(1.0, 1e-14, 1), at(5.5, 1e-14, 2)};
  for (const std::vector<int32_t>& added :
       {std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{1, 0, 2}}) {
    std::vector<int32_t> order = added;
    bool wholeExact = true;
    const double start = crossingOrder_start(after, order, wholeExact);
    EXPECT_EQ(start, (1.0 + 1e-3) / 2 + (5.5 - 1e-14) / 2);
    EXPECT_EQ(order, (std::vector<int32_t>{2, added[0], added[1]}));
  }
}

}  // namespace
}  // namespace maxrnn
