/*
 * Checks the plane sweep step by step: circles are rotated into intervals on the u and v axes, the
 * intervals become endpoint vectors, a sweep finds the most covered segment of an axis, and the
 * two segments together give the region's four corners. The later cases draw sample points from
 * such a region and count the circles that cover them through an R-tree. Expected values are
 * literals worked out by hand, the formula written out again, or a brute force beside the test.
 * Doubles are mostly compared exactly, so the order of floating-point operations is part of what
 * is tested. Printed progress is read back from a recordingSink.
 */
#include "planeSweep/planeSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace maxrnn {
namespace {

const double kSqrt2 = std::sqrt(2.0);

// Each entry is {radius, x, y}, with the radius first, so {1, 1, 0} is the unit circle about (1,
// 0).
circleList circlesOf(const std::vector<circle>& items) {
  return circleList{items};
}

// --- Rotation into intervals ---------------------------------------------------

struct rotationCase {
  // Becomes the last part of the generated test's name, so it must be unique in the table and hold
  // letters, digits or underscores.
  const char* name;
  circle c;  // radius, x, y
  double scale;
  double uLow, uHigh, vLow, vHigh;
};

// Serves only the TEST_P cases. The plain TEST cases that share the name run on gtest's default
// fixture, and the two do not clash because the parameterized suite is registered with its Circles
// prefix.
class RotationTest : public testing::TestWithParam<rotationCase> {};

TEST_P(RotationTest, IntervalEndsFollowTheFormulaBitForBit) {
  const rotationCase& t = GetParam();
  interval u;
  interval v;
  // The 7 is an arbitrary influence value that must reach both intervals unchanged.
  transformFromCircleToNewDimInterval(t.c, 7, u, v, t.scale);
  EXPECT_EQ(u.lower, t.uLow);
  EXPECT_EQ(u.upper, t.uHigh);
  EXPECT_EQ(v.lower, t.vLow);
  EXPECT_EQ(v.upper, t.vHigh);
  EXPECT_EQ(u.influenceValue, 7);
  EXPECT_EQ(v.influenceValue, 7);
}

// The u ends are ((x + y) - r) and ((x + y) + r), the v ends ((y - x) - r) and ((y - x) + r), each
// times scale / sqrt 2. For {1, 1, 0} at scale 1, u runs from 0 to 2 / sqrt 2 = 1.414 and v from
// -1.414 to 0. A scale of sqrt 2 cancels the divisor, which gives the whole numbers of the second
// case.
INSTANTIATE_TEST_SUITE_P(
    Circles, RotationTest,
    testing::Values(
        rotationCase{"unitAtOriginScale1",
                     {1, 0, 0},
                     1.0,
                     -0.7071067811865475,
                     0.7071067811865475,
                     -0.7071067811865475,
                     0.7071067811865475},
        rotationCase{"unitAtOriginScaleSqrt2", {1, 0, 0}, kSqrt2, -1.0, 1.0, -1.0, 1.0},
        rotationCase{
            "unitAtOneZero", {1, 1, 0}, 1.0, 0.0, 1.414213562373095, -1.414213562373095, 0.0},
        rotationCase{
            "radiusZero", {0, 3, 1}, 1.0, 4 / kSqrt2, 4 / kSqrt2, -2 / kSqrt2, -2 / kSqrt2},
        // (x + y) - r and x + (y - r) differ here in the last bits: the sum of x
        // and y comes first.
        rotationCase{"sumBeforeRadius",
                     {0.3, 0.1, 0.2},
                     1.0,
                     3.925231146709437e-17,
                     0.42426406871192857,
                     -0.14142135623730948,
                     0.282842712474619}),
    [](const testing::TestParamInfo<rotationCase>& info) { return info.param.name; });

// The single-circle call takes its influence value as an argument, while the list call gives each
// circle the value 1, so a covering count is a plain number of circles.
TEST(RotationTest, ListKeepsCircleOrderAndValueOne) {
  intervalList u;
  intervalList v;
  transformFromCircleListToNewDimIntervalList(circlesOf({{1, 0, 0}, {1, 1, 0}}), u, v, 1.0);
  ASSERT_EQ(u.items.size(), 2u);
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(u.items[1].upper, 1.414213562373095);
  EXPECT_EQ(v.items[1].lower, -1.414213562373095);
  EXPECT_EQ(u.items[0].influenceValue, 1);
  EXPECT_EQ(v.items[1].influenceValue, 1);
}

TEST(RotationTest, EmptyListGivesNoEndpoints) {
  intervalList u;
  intervalList v;
  transformFromCircleListToNewDimIntervalList(circleList{}, u, v, 1.0);
  EXPECT_TRUE(u.items.empty());
  EXPECT_TRUE(v.items.empty());
  const endpointVectors ends = transformFromIntervalListToVector(u);
  EXPECT_TRUE(ends.values.empty());
  EXPECT_TRUE(ends.kinds.empty());
  EXPECT_TRUE(ends.owners.empty());
}

TEST(RotationTest, EndpointVectorsInterleaveLowerAndUpperEnds) {
  const intervalList list{{{1, 3, 1}, {2, 5, 1}}};
  const endpointVectors ends = transformFromIntervalListToVector(list);
  // Interval i puts its lower end at index 2i and its upper end at 2i + 1. Kind 0 marks a lower
  // end and 1 an upper end, and the owner is i. The ends are not sorted here; the sweep works out
  // its own visiting order.
  EXPECT_EQ(ends.values, (std::vector<double>{1, 3, 2, 5}));
  EXPECT_EQ(ends.kinds, (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_EQ(ends.owners, (std::vector<int32_t>{0, 0, 1, 1}));
}

// A point circle gives two equal ends, and neither may be dropped as a duplicate: the sweep is
// told the number of intervals and expects two ends for each.
TEST(RotationTest, RadiusZeroKeepsBothEnds) {
  intervalList u;
  intervalList v;
  transformFromCircleListToNewDimIntervalList(circlesOf({{0, 3, 1}}), u, v, 1.0);
  const endpointVectors ends = transformFromIntervalListToVector(u);
  ASSERT_EQ(ends.values.size(), 2u);
  EXPECT_EQ(ends.values[0], ends.values[1]);
}

TEST(RotationTest, BackToDataCoordinates) {
  double x = 0;
  double y = 0;
  // The way back is x = (u - v) / sqrt 2 and y = (u + v) / sqrt 2, so (sqrt 2, 0) gives (1, 1).
  transformBackToOrgDim(kSqrt2, 0, x, y);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);

  std::mt19937 gen(17);
  std::uniform_real_distribution<double> coord(-1000, 1000);
  for (int i = 0; i < 200; ++i) {
    const double px = coord(gen);
    const double py = coord(gen);
    double u = 0;
    double v = 0;
    // With radius 0 the lower left corner is the rotated point itself, so this call and the next
    // make a round trip. Both directions round, hence the tolerance in place of exact equality.
    findLowerLeftInNewDim(px, py, 0, u, v);
    transformBackToOrgDim(u, v, x, y);
    EXPECT_NEAR(x, px, 1e-9);
    EXPECT_NEAR(y, py, 1e-9);
  }
}

// --- Axis sweep ------------------------------------------------------------------

struct sweepCase {
  const char* name;
  std::vector<std::pair<double, double>> intervals;
  // The segment expected in the first result slot, as lower end, upper end and number of covering
  // intervals.
  interval best;
  // One line for each time the running count exceeds the best so far; a later segment that only
  // equals the best prints nothing.
  std::string printed;
};

endpointVectors endsOf(const std::vector<std::pair<double, double>>& intervals) {
  intervalList list;
  for (const auto& [lower, upper] : intervals) list.items.push_back({lower, upper, 1});
  return transformFromIntervalListToVector(list);
}

class SweepTest : public testing::TestWithParam<sweepCase> {};

TEST_P(SweepTest, FirstMostCoveredSegmentInVisitingOrder) {
  const sweepCase& t = GetParam();
  const endpointVectors ends = endsOf(t.intervals);
  const auto n = static_cast<int32_t>(t.intervals.size());
  recordingSink sink;
  // Asks for three segments although the sweep fills just the first; the loop below pins the other
  // slots at zero. The count passed is that of the intervals, half the number of endpoints.
  const intervalList result = findTopLIntervalAxis(3, ends.values, ends.kinds, n, sink);
  EXPECT_EQ(runEvents_format(sink.events), t.printed);
  ASSERT_EQ(result.items.size(), 3u);
  EXPECT_EQ(result.items[0].lower, t.best.lower);
  EXPECT_EQ(result.items[0].upper, t.best.upper);
  EXPECT_EQ(result.items[0].influenceValue, t.best.influenceValue);
  for (size_t slot = 1; slot < 3; ++slot) {
    EXPECT_EQ(result.items[slot].lower, 0);
    EXPECT_EQ(result.items[slot].upper, 0);
    EXPECT_EQ(result.items[slot].influenceValue, 0);
  }
}

const char* const kOneTwo = "   InfluenceValue : 1\n   InfluenceValue : 2\n";

// A segment runs from the endpoint just visited to the next one in visiting order. For {1, 3} and
// {2, 5} the count is 1 at 1 and 2 at 2, and the next endpoint is 3, so the best is (2, 3) with 2.
// In firstOfTwoEqual the count reaches 2 on (1, 2) and again on (3, 4), and the earlier segment
// stays. Where endpoints tie, the result hangs on the visiting order, so a different sort can
// change both the segment and the printed lines.
INSTANTIATE_TEST_SUITE_P(
    Intervals, SweepTest,
    testing::Values(sweepCase{"overlapping", {{1, 3}, {2, 5}}, {2, 3, 2}, kOneTwo},
                    sweepCase{"single", {{1, 2}}, {1, 2, 1}, "   InfluenceValue : 1\n"},
                    // The upper end at 2 is visited before the lower end at 2.
                    sweepCase{"touching", {{1, 2}, {2, 3}}, {1, 2, 1}, "   InfluenceValue : 1\n"},
                    // At 1 the lower end of the second interval comes first.
                    sweepCase{"chainOfThree", {{0, 1}, {1, 2}, {2, 3}}, {1, 1, 2}, kOneTwo},
                    sweepCase{"firstOfTwoEqual", {{0, 4}, {1, 2}, {3, 5}}, {1, 2, 2}, kOneTwo},
                    // The zero-length interval is left before it is entered: the
                    // count dips to -1 and back, and (0, 0) covers nothing.
                    sweepCase{"zeroLength", {{0, 0}, {1, 2}}, {1, 2, 1}, "   InfluenceValue : 1\n"},
                    sweepCase{"empty", {}, {0, 0, 0}, ""}),
    [](const testing::TestParamInfo<sweepCase>& info) { return info.param.name; });

// The order holds indexes into the values, ascending by value but not stable: for 2, 5, 2, 5 a
// stable sort would give 0, 2, 1, 3. These tie orders are fixed on purpose, since the sweep's
// answers at touching intervals follow from them.
TEST(VisitingOrderTest, EqualValuesInReverseOfTheSortsOrder) {
  // The sort leaves 2, 5, 2, 5 with payload 1, 3, 2, 0.
  EXPECT_EQ(planeSweep_visitingOrder({2, 5, 2, 5}, 4), (std::vector<int32_t>{0, 2, 3, 1}));
  // These are the ends of {0, 0} and {1, 2}. Index 1, an upper end, comes before its own lower end
  // at index 0, which is what makes the count dip in the zeroLength case.
  EXPECT_EQ(planeSweep_visitingOrder({0, 0, 1, 2}, 4), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(planeSweep_visitingOrder({0, 4, 1, 2, 3, 5}, 6),
            (std::vector<int32_t>{0, 2, 3, 4, 1, 5}));
  EXPECT_TRUE(planeSweep_visitingOrder({}, 0).empty());
}

// Brute force over the elementary segments between sorted distinct endpoints.
interval plainBestSegment(const std::vector<std::pair<double, double>>& intervals) {
  std::vector<double> cuts;
  for (const auto& [lower, upper] : intervals) {
    cuts.push_back(lower);
    cuts.push_back(upper);
  }
  std::sort(cuts.begin(), cuts.end());
  interval best;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // The midpoint lies strictly inside the segment when the ends are distinct, so it does not
    // matter whether intervals count as open or closed.
    const double mid = (cuts[i] + cuts[i + 1]) / 2;
    int32_t covering = 0;
    for (const auto& [lower, upper] : intervals) covering += lower < mid && mid < upper ? 1 : 0;
    // The strict comparison keeps the leftmost of equally covered segments, as the sweep does. For
    // {0, 4}, {1, 2}, {3, 5} the midpoints 0.5 to 4.5 are covered 1, 2, 1, 2, 1 times, and (1, 2)
    // stays.
    if (covering > best.influenceValue) best = {cuts[i], cuts[i + 1], covering};
  }
  return best;
}

TEST(SweepTest, MatchesBruteForceOnDistinctEndpoints) {
  std::mt19937 gen(4242);
  std::uniform_real_distribution<double> start(-100, 100);
  std::uniform_real_distribution<double> width(0.01, 40);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<double, double>> intervals;
    const int n = 1 + round % 40;
    for (int i = 0; i < n; ++i) {
      const double lower = start(gen);
      // Widths of at least 0.01 rule out zero-length intervals, and random ends practically never
      // tie. The brute force knows nothing of the visiting order of equal ends, so it can stand as
      // a reference only on such data.
      intervals.emplace_back(lower, lower + width(gen));
    }
    const endpointVectors ends = endsOf(intervals);
    recordingSink sink;
    const intervalList result = findTopLIntervalAxis(1, ends.values, ends.kinds, n, sink);
    const std::string printed = runEvents_format(sink.events);
    const interval expected = plainBestSegment(intervals);
    EXPECT_EQ(result.items[0].lower, expected.lower);
    EXPECT_EQ(result.items[0].upper, expected.upper);
    EXPECT_EQ(result.items[0].influenceValue, expected.influenceValue);
    std::string lines;
    // With distinct ends the count changes by one at each endpoint, so the best passes through
    // each value from 1 up to the maximum and prints each once.
    for (int v = 1; v <= expected.influenceValue; ++v) {
      lines += "   InfluenceValue : " + std::to_string(v) + "\n";
    }
    EXPECT_EQ(printed, lines);
  }
}

// --- The region -----------------------------------------------------------------

TEST(RegionTest, CornersOfOneRhombus) {
  // Rhombus at (1, 0) of radius 1: u (0, sqrt 2), v (-sqrt 2, 0).
  const circleList rhombi = circlesOf({{1, 1, 0}});
  recordingSink sink;
  const fourPointList rotated = findOptimalInNewDim(2, rhombi, sink);
  // One line comes from the u sweep and one from the v sweep, since a single rhombus covers each
  // axis once.
  EXPECT_EQ(runEvents_format(sink.events), "   InfluenceValue : 1\n   InfluenceValue : 1\n");
  ASSERT_EQ(rotated.items.size(), 2u);
  const fourPoint& r = rotated.items[0];
  const double a = 0.0;
  const double b = 1.414213562373095;
  const double c = -1.414213562373095;
  const double d = 0.0;
  // The corners pair the ends as (low u, low v), (low u, high v), (high u, low v), (high u, high
  // v). The sampling relies on the same layout of four points.
  EXPECT_EQ(std::vector<double>(r.x, r.x + 4), (std::vector<double>{a, a, b, b}));
  EXPECT_EQ(std::vector<double>(r.y, r.y + 4), (std::vector<double>{c, d, c, d}));

  discardSink discard;
  const fourPointList region = findOptimalByPlaneSweep(2, rhombi, discard);
  const fourPoint& p = region.items[0];
  // Corner j is ((u - v) / sqrt 2, (u + v) / sqrt 2): lowest, leftmost, rightmost,
  // highest vertex of the rhombus.
  const double pairs[4][2] = {{a, c}, {a, d}, {b, c}, {b, d}};
  for (int j = 0; j < 4; ++j) {
    // Exact equality ties the result to this formula, including its rounding. For j = 2, u = 1.414
    // and v = -1.414 give (2, 0), the rightmost vertex. The EXPECT_NEAR lines below compare with
    // the true vertices, which rounding may miss slightly.
    EXPECT_EQ(p.x[j], (pairs[j][0] - pairs[j][1]) / kSqrt2) << j;
    EXPECT_EQ(p.y[j], (pairs[j][0] + pairs[j][1]) / kSqrt2) << j;
  }
  EXPECT_NEAR(p.x[0], 1, 1e-12);
  EXPECT_NEAR(p.y[0], -1, 1e-12);
  EXPECT_NEAR(p.x[1], 0, 1e-12);
  EXPECT_NEAR(p.x[2], 2, 1e-12);
  EXPECT_NEAR(p.y[3], 1, 1e-12);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(region.items[1].x[j], 0);
    EXPECT_EQ(region.items[1].y[j], 0);
  }
}

TEST(RegionTest, UAxisThenVAxis) {
  // The first two rhombi overlap and the third lies apart, so each sweep counts
  // up to 2; the u axis prints first.
  const circleList rhombi = circlesOf({{1, 1, 0}, {0.5, 1, 0.2}, {0.25, 10, 30}});
  recordingSink sink;
  const fourPointList region = findOptimalInNewDim(1, rhombi, sink);
  EXPECT_EQ(runEvents_format(sink.events),
            "   InfluenceValue : 1\n   InfluenceValue : 2\n"
            "   InfluenceValue : 1\n   InfluenceValue : 2\n");
  EXPECT_EQ(region.items.size(), 1u);
}

TEST(RegionTest, EmptyRhombusListGivesOrigin) {
  recordingSink sink;
  const fourPointList region = findOptimalByPlaneSweep(3, circleList{}, sink);
  EXPECT_EQ(runEvents_format(sink.events), "");
  ASSERT_EQ(region.items.size(), 3u);
  for (const fourPoint& p : region.items) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(p.x[j], 0);
      EXPECT_EQ(p.y[j], 0);
    }
  }
}

// --- Drawing sample coordinates --------------------------------------------------

TEST(RangeRandomTest, FormulaDividesTheScaledWidthByTheDraw) {
  // The value is low + (high - low) / draw: 2 + 8 / 1 = 10, and 5 + (3 - 5) / 2 = 4. A large draw
  // lands just above the low end, as 8 / 1804289383 adds about 4.4e-9. A draw of 0 divides by
  // zero, giving an infinity for a nonempty range and NaN for 0 / 0.
  EXPECT_EQ(rangeRandomWithDraw(2, 10, 1), 10.0);
  EXPECT_EQ(rangeRandomWithDraw(5, 3, 2), 4.0);
  EXPECT_EQ(rangeRandomWithDraw(2, 10, 1804289383), 2.0000000044338786);
  EXPECT_EQ(rangeRandomWithDraw(7, 7, 12345), 7.0);
  EXPECT_TRUE(std::isinf(rangeRandomWithDraw(2, 10, 0)));
  EXPECT_TRUE(std::isinf(rangeRandomWithDraw(10, 2, 0)));
  EXPECT_TRUE(std::isnan(rangeRandomWithDraw(7, 7, 0)));
}

TEST(RangeRandomTest, DrawsFollowTheUnseededGenerator) {
  // An unseeded generator produces the sequence of seed 1; each run's draws start
  // there, whatever was drawn before them.
  std::srand(1);
  std::vector<int> expected;
  for (int i = 0; i < 3000; ++i) expected.push_back(std::rand());
  for (int run = 0; run < 2; ++run) {
    // A fresh sampleDraws must begin the sequence again. The shared generator already stands 3000
    // draws further on, so draws that simply carried on from it would fail here.
    sampleDraws draws;
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(rangeRandom(draws, -3.5, 1.25), rangeRandomWithDraw(-3.5, 1.25, expected[i])) << i;
    }
  }
}

// The literals hold for glibc's generator; another C library may start with different numbers.
TEST(RangeRandomTest, FirstValuesOfTheCLibrary) {
  // The C library's generator starts 1804289383, 846930886, 1681692777, 1714636915.
  sampleDraws draws;
  EXPECT_EQ(rangeRandom(draws, 2, 10), 2.0000000044338786);
  EXPECT_EQ(rangeRandom(draws, -3.5, 1.25), -3.499999994391514);
  EXPECT_EQ(rangeRandom(draws, 2, 10), 2.0000000047571116);
  EXPECT_EQ(rangeRandom(draws, -3.5, 1.25), -3.499999997229734);
}

// --- Sampling the region -----------------------------------------------------------

rtreeInfo manhattanInfo() {
  rtreeInfo info;
  info.m = 2;
  info.M = 4;
  info.reinsert_p = 1;
  // Metric 1 is the Manhattan distance, under which a circle is the rhombus that plainCount tests.
  info.metric = 1;
  return info;
}

// R_C over the bounding squares of the circles, as the run builds it.
rtree treeOf(const std::vector<circle>& circles, const rtreeInfo& info) {
  rtree tree = rtree_new(info);
  for (size_t i = 0; i < circles.size(); ++i) {
    const circle& c = circles[i];
    // The corners are computed in double and only then narrowed to float. plainCount repeats
    // exactly these steps, so that both sides decide on the same rounded squares.
    const float low[2] = {static_cast<float>(c.x - c.radius), static_cast<float>(c.y - c.radius)};
    const float high[2] = {static_cast<float>(c.x + c.radius), static_cast<float>(c.y + c.radius)};
    rtree_insertRect(tree, low, high, static_cast<int32_t>(i), info);
  }
  return tree;
}

// Brute force of the covering test: Manhattan distance from the square's centre
// within its half side plus the tolerance, and the point inside the square.
int32_t plainCount(const std::vector<circle>& circles, float x, float y) {
  int32_t count = 0;
  for (const circle& c : circles) {
    const float low[2] = {static_cast<float>(c.x - c.radius), static_cast<float>(c.y - c.radius)};
    const float high[2] = {static_cast<float>(c.x + c.radius), static_cast<float>(c.y + c.radius)};
    // The square's edges are inclusive. A NaN coordinate passes this line, because comparisons
    // with NaN are false, but it makes the distance NaN and fails the test below.
    if (low[0] > x || high[0] < x || low[1] > y || high[1] < y) continue;
    // The centre comes from the rounded square and not from the circle's own x and y, because the
    // square is what the tree was given.
    const float cx = (low[0] + high[0]) * 0.5f;
    const float cy = (low[1] + high[1]) * 0.5f;
    const double d =
        static_cast<double>(std::fabs(cx - x)) + static_cast<double>(std::fabs(cy - y));
    // The tolerance widens the distance test but not the square test above. For {2, 0, 0}, the
    // point (1, 1.000005) has distance 2.000005, within 2.00001, and counts; (2.000002, 0) is also
    // within it but lies outside the square.
    if (d <= static_cast<double>(high[0] - low[0]) * 0.5 + 1e-05) ++count;
  }
  return count;
}

TEST(SamplingTest, NonFinitePointsFindNoCircle) {
  const rtreeInfo info = manhattanInfo();
  // The square of the first circle reaches to 1e30 on each side, so it holds the finite points
  // used here, yet an infinite coordinate still lies beyond it.
  const std::vector<circle> circles = {{1e30, 0, 0}, {2, 1, 1}, {3, -2, 0}};
  const rtree tree = treeOf(circles, info);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, float> points[] = {{inf, 0}, {-inf, 0}, {0, inf},   {inf, inf},
                                            {nan, 0}, {0, nan},  {nan, nan}, {nan, inf}};
  for (const auto& [x, y] : points) {
    EXPECT_EQ(planeSweep_countCoveringCircles(tree, x, y, info), 0) << x << " " << y;
  }
  // Shows that the zeros above come from the coordinates and not from an empty tree. The origin is
  // at distance 2 from (1, 1), exactly on the edge of the second circle, and still counts.
  EXPECT_EQ(planeSweep_countCoveringCircles(tree, 0, 0, info), 3);
  // Drawn coordinates of a zero draw: infinite, or NaN when the range is empty.
  EXPECT_EQ(planeSweep_countCoveringCircles(tree, static_cast<float>(rangeRandomWithDraw(1, 2, 0)),
                                            static_cast<float>(rangeRandomWithDraw(1, 1, 0)), info),
            0);
}

TEST(SamplingTest, CountsMatchBruteForce) {
  const rtreeInfo info = manhattanInfo();
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> coord(-20, 20);
  std::uniform_real_distribution<double> radius(0, 8);
  std::vector<circle> circles;
  for (int i = 0; i < 120; ++i) circles.push_back({radius(gen), coord(gen), coord(gen)});
  circles.push_back({0, 3, 3});  // a degenerate square
  const rtree tree = treeOf(circles, info);
  for (int i = 0; i < 2000; ++i) {
    const auto x = static_cast<float>(coord(gen));
    const auto y = static_cast<float>(coord(gen));
    ASSERT_EQ(planeSweep_countCoveringCircles(tree, x, y, info), plainCount(circles, x, y));
  }
  // Random probes practically never hit the square that is a single point, so it gets a probe of
  // its own.
  EXPECT_EQ(planeSweep_countCoveringCircles(tree, 3, 3, info), plainCount(circles, 3, 3));
  // On the rhombus's corner vertex, and just past it along the axis (no tolerance there).
  const std::vector<circle> one = {{2, 0, 0}};
  const rtree single = treeOf(one, info);
  EXPECT_EQ(planeSweep_countCoveringCircles(single, 2, 0, info), 1);
  EXPECT_EQ(planeSweep_countCoveringCircles(single, 2.000002f, 0, info), 0);
  // Off the axes a point 0.000005 outside the rhombus is still counted.
  EXPECT_EQ(planeSweep_countCoveringCircles(single, 1.0f, 1.000005f, info), 1);
}

TEST(SamplingTest, ThousandPointsCornersCentreThenDraws) {
  const rtreeInfo info = manhattanInfo();
  const std::vector<circle> circles = {{1, 1, 0}, {1, 1.5, 0}, {0.5, 1, 1}};
  const rtree tree = treeOf(circles, info);
  fourPointList region = fourPointList_new(1);
  // The corners are those of the unit rhombus about (1, 0), in the order lowest, leftmost,
  // rightmost, highest.
  region.items[0] = fourPoint{{1, 0, 2, 1}, {-1, 0, 0, 1}};
  std::srand(1);
  std::vector<int> draws;
  // Points 1 to 4 are the corners and point 5 is the centre, which leaves 995 drawn points with
  // two draws each: 1990.
  for (int i = 0; i < 1990; ++i) draws.push_back(std::rand());
  std::srand(1);
  recordingSink sink;
  const double average = planeSweep_calculateAvgInfluenceValue(region, tree, info, sink);
  const std::string printed = runEvents_format(sink.events);

  std::string expected;
  double total = 0;
  char line[128];
  for (int i = 1; i <= 1000; ++i) {
    double px = 0;
    double py = 0;
    if (i <= 4) {
      px = region.items[0].x[i - 1];
      py = region.items[0].y[i - 1];
    } else if (i == 5) {
      // The centre is the middle of the corners' extent: x from 0 to 2 and y from -1 to 1.
      px = 1;
      py = 0;
    } else {
      // Each point takes its x draw before its y draw: point 6 uses draws 0 and 1, point 1000 uses
      // 1988 and 1989. The ranges run from the first corner to the last, so x goes from 1 to 1 and
      // stays 1, while y goes from -1 to 1.
      px = rangeRandomWithDraw(1, 1, draws[static_cast<size_t>(2 * (i - 6))]);
      py = rangeRandomWithDraw(-1, 1, draws[static_cast<size_t>(2 * (i - 6) + 1)]);
    }
    // The point is narrowed to float before it is counted and printed, so both must use the
    // rounded coordinates.
    const auto x = static_cast<float>(px);
    const auto y = static_cast<float>(py);
    const int32_t count = plainCount(circles, x, y);
    total += count;
    std::snprintf(line, sizeof line, "  Point %d (%.2f, %.2f): %d\n", i, static_cast<double>(x),
                  static_cast<double>(y), count);
    expected += line;
  }
  // Comparing the start first gives a short message when the output differs early; the next line
  // compares all thousand points.
  EXPECT_EQ(printed.substr(0, 120), expected.substr(0, 120));
  EXPECT_EQ(printed, expected);
  // The total is a sum of whole numbers and exact in double, so one division gives the very same
  // average.
  EXPECT_EQ(average, total / 1000.0);
  // A literal check that does not depend on plainCount. At (1, -1) the first circle covers at
  // distance 1, the second is 1.5 away and the third's square starts at y = 0.5, so the count is
  // 1.
  EXPECT_EQ(printed.substr(0, 53), "  Point 1 (1.00, -1.00): 1\n  Point 2 (0.00, 0.00): 1\n");
}

}  // namespace
}  // namespace maxrnn
