/*
 * Checks how levels of circle sets grow, from pairs read out of an overlap table to unions of two
 * sets that differ in one circle, together with the points each set carries. The join, the cover
 * test and the cutting of points are tested alone first, then together through
 * generateSizeGreaterThanTwoCandidate. Sets and point lists run in parallel: the list at index i
 * belongs to the set at index i. Many crossings fall on 3-4-5 triangles and come out exact, which
 * matters because points are compared without tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apriori/apriori.h"
#include "apriori/apriori_fixtures.h"
#include "records/events.h"

namespace maxrnn {
namespace {

using namespace testing_apriori;

TEST(SizeTwoTest, PointListHoldsBothPointsRoundedToSinglePrecision) {
  const pointList list = transformTwoPointToPointList(0.1, -2.5, 1e-50, 3.0000001);
  // 1e-50 lies below the smallest float and becomes 0. Floats near 3 are about 2.4e-7 apart, so
  // 3.0000001 becomes 3.
  expectSamePoints(list, pointsOf({{0.1f, -2.5f}, {0.0f, static_cast<float>(3.0000001)}}));
  EXPECT_EQ(list.remaining, 0);
}

TEST(SizeTwoTest, PairsComeFromTheRowOfTheSmallerIndexInRowOrder) {
  const circleList circles =
      circlesOf({{5, 0, 0}, {5, 6, 0}, {1, 1, 0}, {5, 0, 6}});  // radius, x, y
  // Row 0 is not ascending; row 1 lacks 3, so (1, 3) is never made from row 3.
  const overlapTable table = overlapTable_of(setListOf({{3, 1, 2}, {0}, {0}, {1, 0}}));
  pointListList points = pointListsOf({pointsOf({{9, 9}})});  // replaced, not appended to
  recordingSink sink;
  const mySetSet level = generateSizeTwoCandidate(table, points, circles, sink);
  EXPECT_EQ(runEvents_format(sink.events), "  Processing 0 out of 4...\n");
  // The pairs follow row 0 as it stands, {3, 1, 2}. Circles 1 and 3 do overlap, with centres about
  // 8.5 apart and radii that sum to 10, but the table decides, not the geometry.
  EXPECT_EQ(elementsOf(level), (std::vector<elements>{{0, 3}, {0, 1}, {0, 2}}));
  // Crossings of circle i (first) with circle c; nested circles carry (0, 0) twice.
  expectSamePointLists(points,
                       pointListsOf({pointsOf({{4, 3}, {-4, 3}}), pointsOf({{3, 4}, {3, -4}}),
                                     pointsOf({{0, 0}, {0, 0}})}));
}

TEST(SizeTwoTest, PairListedInBothRowsIsMadeOnce) {
  const circleList circles = circlesOf(std::vector<circle>(8, circle{1, 0, 0}));
  // Row 3 lists 7 and row 7 lists 3. Only the entry whose partner has the larger index makes a
  // pair, so {7, 3} does not follow as a second candidate.
  const overlapTable table = overlapTable_of(setListOf({{}, {}, {}, {7}, {}, {}, {}, {3}}));
  pointListList points;
  discardSink sink;
  const mySetSet level = generateSizeTwoCandidate(table, points, circles, sink);
  EXPECT_EQ(elementsOf(level), (std::vector<elements>{{3, 7}}));
  EXPECT_EQ(points.items.size(), 1u);
}

TEST(SizeTwoTest, EmptyRowsGiveEmptyLevelWithProgressEveryHundredRows) {
  const circleList circles = circlesOf(std::vector<circle>(250, circle{1, 0, 0}));
  // The circles all coincide, yet empty rows give no pairs. Progress counts rows, not pairs, hence
  // lines at 0, 100 and 200.
  const overlapTable table = overlapTable_of(setListOf(std::vector<elements>(250)));
  pointListList points;
  recordingSink sink;
  const mySetSet level = generateSizeTwoCandidate(table, points, circles, sink);
  EXPECT_EQ(runEvents_format(sink.events),
            "  Processing 0 out of 250...\n  Processing 100 out of 250...\n"
            "  Processing 200 out of 250...\n");
  EXPECT_TRUE(level.items.empty());
  EXPECT_TRUE(points.items.empty());
}

TEST(JoinTest, SharesAllButOneElement) {
  struct joinCase {
    elements A, B;
    bool joins;
    elements common;
    int32_t onlyA, onlyB;
  };
  // The odd element may stand anywhere in its set, and onlyB may be smaller than onlyA, as 1 and 2
  // are for {2, 5} and {1, 5}.
  const joinCase cases[] = {
      {{1, 2, 3}, {1, 2, 4}, true, {1, 2}, 3, 4},
      {{1, 2, 3}, {1, 4, 5}, false, {}, 0, 0},  // the scan stops at 3, the second missing
      {{2, 5}, {1, 5}, true, {5}, 2, 1},
      {{1, 2, 3}, {0, 2, 3}, true, {2, 3}, 1, 0},
      {{1, 2, 3}, {4, 5, 6}, false, {}, 0, 0},
  };
  for (const joinCase& c : cases) {
    mySet A{c.A}, B{c.B};
    // No case expects -1, so matching values show that the join wrote both outputs.
    int32_t onlyA = -1, onlyB = -1;
    const auto common = generateCommonSizeMinusOne(A, B, onlyA, onlyB);
    // Fatal, so that common is not null where it is read below. For sets that do not join, the two
    // outputs are left unchecked.
    ASSERT_EQ(common != nullptr, c.joins);
    if (!c.joins) continue;
    EXPECT_EQ(common->elts, c.common);
    EXPECT_EQ(onlyA, c.onlyA);
    EXPECT_EQ(onlyB, c.onlyB);
  }
}

TEST(CoverTest, ClosedDiscsWithoutTolerance) {
  const circleList circles = circlesOf({{5, 0, 0}, {5, 6, 0}});
  const mySet both{{0, 1}};
  EXPECT_EQ(isCoverByAllCircle(3, 4, both, circles), 1);  // on both boundaries
  // As a float 4.0000001 would round to 4 and count as covered, so the answer 0 needs the
  // coordinates kept in double.
  EXPECT_EQ(isCoverByAllCircle(3, 4.0000001, both, circles), 0);
  // Inside circle 0, but 6 from the centre of circle 1, whose radius is 5: one circle that misses
  // the point is enough to refuse it.
  EXPECT_EQ(isCoverByAllCircle(0, 0, both, circles), 0);
  // Comparisons with NaN are false, so the cover test must be written such that a false comparison
  // refuses the point.
  EXPECT_EQ(isCoverByAllCircle(std::nan(""), 0, mySet{{0}}, circles), 0);
  // An empty set has no circle to refuse the point, however far out it lies.
  EXPECT_EQ(isCoverByAllCircle(1e9, 1e9, mySet{}, circles), 1);
}

// Circle 4 crosses circles 1, 2 and 3 at exact points; only (103, 104), made from
// circle 1 and again from circle 3, lies in all of 1, 2 and 3.
circleList joinExampleCircles() {
  // (103, 104) is 5 from the centres of circles 3 and 4, 4 from that of circle 1 and about 3.2
  // from that of circle 2. The other crossings with circle 4 drop out: (103, 96) misses circle 2,
  // (104, 103) misses circle 3, and (97, 104) and (96, 103) miss circle 1.
  return circlesOf({{1, 500, 500}, {4, 103, 100}, {4, 100, 103}, {5, 100, 108}, {5, 100, 100}});
}

TEST(UnionPointsTest, KeptPointsThenTheNewCut) {
  const circleList circles = joinExampleCircles();
  const mySet A{{1, 2, 3}};
  const pointList pointsA = pointsOf({{101, 101}, {110, 110}, {100, 104}}, 7, 9);
  // Only the added circle 4 is asked. (101, 101) stays although it is about 7.1 from the centre of
  // circle 3, whose radius is 5; (110, 110) is about 14 from the centre of circle 4 and goes.
  expectSamePoints(getRealIntersect_forIntersectPoint(pointsA, circles, 4, 2),
                   pointsOf({{101, 101}, {100, 104}}, 7, 9));
  // Points cut anew carry id and label 0, unlike the parent's 7 and 9, and the duplicate is kept.
  expectSamePoints(getRealIntersect_forNewCut(A, circles, 4, 2),
                   pointsOf({{103, 104}, {103, 104}}));
  pointList expected = pointsOf({{101, 101}, {100, 104}}, 7, 9);
  expected.items.push_back(pointsOf({{103, 104}}).items[0]);
  expected.items.push_back(pointsOf({{103, 104}}).items[0]);
  expectSamePoints(getRealIntersect(A, circles, 4, 2, pointsA), expected);
  // A set can be the first parent of several unions, so filtering must leave its own list whole.
  EXPECT_EQ(pointsA.items.size(), 3u);
}

struct nextLevelCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<circle> circles;
  std::vector<elements> level;
  std::vector<pointList> points;
  std::vector<elements> expectedLevel;
  std::vector<pointList> expectedPoints;
};

class NextLevelTest : public ::testing::TestWithParam<nextLevelCase> {};

TEST_P(NextLevelTest, UnionsAndTheirPoints) {
  const nextLevelCase& c = GetParam();
  const circleList circles = circlesOf(c.circles);
  const mySetSet level = setListOf(c.level);
  pointListList nextPoints;
  recordingSink sink;
  const mySetSet next = generateSizeGreaterThanTwoCandidate(level, pointListsOf(c.points),
                                                            nextPoints, circles, 2, sink);
  const std::string printed = runEvents_format(sink.events);
  // These levels hold at most three sets, so the line for index 0 is the only progress, and an
  // empty level prints nothing.
  EXPECT_EQ(printed, c.level.empty()
                         ? std::string()
                         : "   Processing 0 out of " + std::to_string(c.level.size()) + "...\n");
  EXPECT_EQ(elementsOf(next), c.expectedLevel);
  expectSamePointLists(nextPoints, pointListsOf(c.expectedPoints));
}

const circleList kJoin = joinExampleCircles();
// Three circles far apart and far from the origin: no crossings inside any of them.
const std::vector<circle> kApart = {{1, 500, 500}, {5, 100, 100}, {5, 200, 100}, {5, 300, 100}};
// Circles 3 and 4 are in no set; they put the circle at (400, 100) at index 5, which {2, 5} and
// {1, 5} refer to.
const std::vector<circle> kApartWithFive = {{1, 500, 500}, {5, 200, 100}, {5, 300, 100},
                                            {1, 600, 600}, {1, 700, 700}, {5, 400, 100}};

pointList joinExpected() {
  pointList expected = pointsOf({{101, 101}, {100, 104}}, 7, 9);
  for (int twice = 0; twice < 2; ++twice) expected.items.push_back(pointsOf({{103, 104}}).items[0]);
  return expected;
}

// A union is stored only if it carries a point. In the kApart cases the added circle decides: {1,
// 2} with (300, 100) joins {1, 3}, circle 3 covers the point, and {1, 2, 3} is stored once
// although later parents give it again. With (500, 500) circle 3 refuses the point and nothing is
// stored, so {1, 3} and {2, 3} try again: circle 2 is added and covers (200, 101). Where {2, 5}
// gains circle 1, the new index goes to the front, keeping the set ascending.
INSTANTIATE_TEST_SUITE_P(
    Examples, NextLevelTest,
    ::testing::Values(
        nextLevelCase{"JoinTakesPointsOfTheEarlierParentAndTheAddedCircle",
                      kJoin.items,
                      {{1, 2, 3}, {1, 2, 4}},
                      {pointsOf({{101, 101}, {110, 110}, {100, 104}}, 7, 9),
                       pointsOf({{100, 106}}, 5, 5)},  // covered by circle 3 but never read
                      {{1, 2, 3, 4}},
                      {joinExpected()}},
        nextLevelCase{"NoJoinWhenTwoCirclesDiffer",
                      kJoin.items,
                      {{1, 2, 3}, {1, 4, 5}},
                      {pointsOf({{100, 100}}), pointsOf({{100, 100}})},
                      {},
                      {}},
        nextLevelCase{"LaterParentAddsASmallerCircle",
                      kApartWithFive,
                      {{2, 5}, {1, 5}},
                      {pointsOf({{200, 100}}), pointsOf({{300, 100}})},
                      {{1, 2, 5}},
                      {pointsOf({{200, 100}})}},
        nextLevelCase{"UnionStoredFromTheFirstPairIsNotMadeAgain",
                      kApart,
                      {{1, 2}, {1, 3}, {2, 3}},
                      {pointsOf({{300, 100}}), pointsOf({{200, 101}}), pointsOf({{100, 102}})},
                      {{1, 2, 3}},
                      {pointsOf({{300, 100}})}},
        nextLevelCase{"UnionWithoutPointsIsTriedAgainFromALaterFirstParent",
                      kApart,
                      {{1, 2}, {1, 3}, {2, 3}},
                      {pointsOf({{500, 500}}), pointsOf({{200, 101}}), pointsOf({{100, 102}})},
                      {{1, 2, 3}},
                      {pointsOf({{200, 101}})}},
        nextLevelCase{
            "SingleCandidateGivesNothing", kApart, {{1, 2}}, {pointsOf({{300, 100}})}, {}, {}},
        nextLevelCase{"EmptyLevelGivesNothing", kApart, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<nextLevelCase>& info) { return info.param.name; });

// A small circle inside two larger ones that cross: the common region has no
// crossing point, so only stored or new (0, 0) points can carry the triple.
void expectNestedTriple(const std::vector<circle>& circles, const std::vector<elements>& triples,
                        size_t originPoints) {
  const circleList list = circlesOf(circles);
  const overlapTable table = overlapTable_of(setListOf({{1, 2}, {0, 2}, {0, 1}}));
  pointListList points;
  discardSink sink;
  const mySetSet pairs = generateSizeTwoCandidate(table, points, list, sink);
  ASSERT_EQ(elementsOf(pairs), (std::vector<elements>{{0, 1}, {0, 2}, {1, 2}}));
  // Lists 1 and 2 belong to the nested pairs {0, 2} and {1, 2}. List 0 holds the crossings of the
  // two large circles and is not checked here.
  expectSamePoints(points.items[1], pointsOf({{0, 0}, {0, 0}}));
  expectSamePoints(points.items[2], pointsOf({{0, 0}, {0, 0}}));
  pointListList nextPoints;
  const mySetSet next =
      generateSizeGreaterThanTwoCandidate(pairs, points, nextPoints, list, 2, sink);
  EXPECT_EQ(elementsOf(next), triples);
  // Without an expected triple there is no first point list to read, and originPoints is not used.
  if (!triples.empty()) {
    expectSamePoints(nextPoints.items[0], pointsOf(std::vector<xy>(originPoints, xy{0, 0})));
  }
}

// The large circles cross at about (100, 109.9) and (100, 90.1), both outside circle 2, and (0, 0)
// is far from all three. No point survives, although the whole of circle 2 is common to them.
TEST(NestedCirclesTest, NoTripleAwayFromTheOrigin) {
  expectNestedTriple({{10, 98.5, 100}, {10, 101.5, 100}, {1, 100, 100.5}}, {}, 0);
}

// These are the circles of the previous test moved by -100 in both coordinates. The shape is the
// same, but all three now cover the origin. Equal points are not merged, hence 2 + 2 = 4.
TEST(NestedCirclesTest, OriginPointsCarryTheTripleWhenTheCirclesCoverTheOrigin) {
  // (0, 1) plus circle 2: the crossings of 0 and 1 lie outside 2; both nested pairs
  // (0, 2) and (1, 2) give (0, 0) twice, which circles 0 and 1 cover.
  expectNestedTriple({{10, -1.5, 0}, {10, 1.5, 0}, {1, 0, 0.5}}, {{0, 1, 2}}, 4);
}

TEST(NestedCirclesTest, StoredOriginPointsSurviveWhileTheAddedCircleCoversTheOrigin) {
  // Circle 1 lies inside circle 0 and does not cover the origin, yet the pair's
  // (0, 0) points pass to the union because the added circle 2 covers it.
  const circleList circles = circlesOf({{5, 1, 0}, {1, 2, 0}, {5, -1, 0}});
  const mySetSet level = setListOf({{0, 1}, {0, 2}});
  const pointListList points =
      pointListsOf({pointsOf({{0, 0}, {0, 0}}), pointsOf({{0, 4.89897966f}, {0, -4.89897966f}})});
  pointListList nextPoints;
  discardSink sink;
  const mySetSet next =
      generateSizeGreaterThanTwoCandidate(level, points, nextPoints, circles, 2, sink);
  EXPECT_EQ(elementsOf(next), (std::vector<elements>{{0, 1, 2}}));
  // Two points, not four, because the new cuts add none. Circle 2 meets circle 0 at about (0, 4.9)
  // and (0, -4.9), outside circle 1, and the (0, 0) points of circles 1 and 2 are 2 from the
  // centre of circle 1, whose radius is 1. New points must lie in every circle of the parent,
  // stored ones only in the added circle.
  expectSamePoints(nextPoints.items[0], pointsOf({{0, 0}, {0, 0}}));
}

TEST(NextLevelProgressTest, PrintedForEveryHundredthCandidate) {
  std::vector<elements> pairs;
  // The pairs {0, 1}, {2, 3} and so on up to {298, 299} share no circle, so nothing joins, even
  // though the circles coincide.
  for (int32_t i = 0; i < 150; ++i) pairs.push_back({2 * i, 2 * i + 1});
  const mySetSet level = setListOf(pairs);
  const pointListList points = pointListsOf(std::vector<pointList>(150));
  const circleList circles = circlesOf(std::vector<circle>(300, circle{1, 0, 0}));
  pointListList nextPoints;
  recordingSink sink;
  const mySetSet next =
      generateSizeGreaterThanTwoCandidate(level, points, nextPoints, circles, 2, sink);
  // Progress follows the candidates read, not the unions made. These lines start with three
  // spaces, those of the size-two step with two.
  EXPECT_EQ(runEvents_format(sink.events),
            "   Processing 0 out of 150...\n   Processing 100 out of 150...\n");
  EXPECT_TRUE(next.items.empty());
}

}  // namespace
}  // namespace maxrnn
