// The exhaustive check: pinned crossings, the grid against the plain all-pairs form,
// and the crafted case where a small circle inside two larger ones holds the
// deepest region, which no crossing point bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/exhaustive_check.h"
#include "common/random.h"
#include "common/summary.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn::tools::testing {
namespace {

struct crossingCase {
  circle a, b;
  bool crosses;
  std::set<std::pair<double, double>> points;
};

TEST(CheckCrossings, PinnedCases) {
  const crossingCase cases[] = {
      {{5, 0, 0}, {5, 6, 0}, true, {{3, 4}, {3, -4}}},
      {{5, 0, 0}, {5, 0, 6}, true, {{4, 3}, {-4, 3}}},
      {{5, 0, 0}, {5, 7, 7}, true, {{4, 3}, {3, 4}}},
      {{1, 0, 0}, {1, 2, 0}, true, {{1, 0}}},  // tangent: the touching point twice
      {{5, 0, 0}, {1, 1, 0}, false, {}},       // one inside the other
      {{1, 0, 0}, {1, 5, 0}, false, {}},       // apart
      {{1, 0, 0}, {2, 0, 0}, false, {}},       // same centre
  };
  for (const crossingCase& c : cases) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(check_crossings(c.a, c.b, x1, y1, x2, y2), c.crosses);
    if (!c.crosses) continue;
    std::set<std::pair<double, double>> found;
    for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
      found.insert({std::round(x * 1e9) / 1e9 + 0.0, std::round(y * 1e9) / 1e9 + 0.0});
    }
    EXPECT_EQ(found, c.points);
  }
}

TEST(CheckCovers, ClosedDiscWithARelativeAllowance) {
  const circle c{5, 0, 0};
  EXPECT_TRUE(check_covers(c, 3, 4));
  EXPECT_TRUE(check_covers(c, 3, 4 + 1e-9));
  EXPECT_FALSE(check_covers(c, 3, 4 + 1e-6));
}

// Random circles of mixed sizes (some span most of the field, so the grid keeps them
// aside), coincident ones and nested ones: the grid finds what the plain form finds.
TEST(ExhaustiveCheck, GridEqualsThePlainForm) {
  seededRandom rng = seededRandom_new(31);
  for (int trial = 0; trial < 20; ++trial) {
    circleList circles;
    const int n = 20 + trial * 7;
    for (int i = 0; i < n; ++i) {
      const double x = std::floor(seededRandom_uniform(rng) * 40);
      const double y = std::floor(seededRandom_uniform(rng) * 40);
      const double pick = seededRandom_uniform(rng);
      const double r = pick < 0.1 ? 30 * seededRandom_uniform(rng) : 4 * seededRandom_uniform(rng);
      circles.items.push_back({r, x, y});
      if (pick > 0.95) circles.items.push_back({r, x, y});
    }
    const checkResult grid = exhaustiveCheck(circles), plain = exhaustiveCheck_plain(circles);
    EXPECT_EQ(grid.best, plain.best) << "trial " << trial;
    EXPECT_EQ(grid.crossingPairs, plain.crossingPairs) << "trial " << trial;
    EXPECT_EQ(grid.probes, plain.probes) << "trial " << trial;
    EXPECT_EQ(grid.strictBest, plain.strictBest) << "trial " << trial;
  }
  EXPECT_EQ(exhaustiveCheck(circleList{}).best, 0);
}

// Three objects served by the site (10, 10): their circles all pass through it, so
// the site is covered by all three, but no place lies inside all three: A and C
// touch there only. Without ties the best is 2, a little way into a lens.
TEST(ExhaustiveCheck, CountsWinsWithoutTiesApart) {
  const circleList circles{{{3, 13, 10}, {4, 10, 14}, {4, 6, 10}}};
  for (const checkResult& check : {exhaustiveCheck(circles), exhaustiveCheck_plain(circles)}) {
    EXPECT_EQ(check.best, 3);
    EXPECT_NEAR(check.x, 10, 1e-12);
    EXPECT_NEAR(check.y, 10, 1e-12);
    EXPECT_EQ(check.strictBest, 2);
    int inside = 0;
    for (const circle& c : circles.items)
      inside += check_strictlyInside(c, check.strictX, check.strictY);
    EXPECT_EQ(inside, 2);
  }
}

TEST(CheckIntoLens, StepsInsideBothCircles) {
  const circle a{5, 0, 0}, b{5, 6, 0};
  double qx = 0, qy = 0;
  ASSERT_TRUE(check_intoLens(a, b, 3, 4, qx, qy));
  EXPECT_TRUE(check_strictlyInside(a, qx, qy) && check_strictlyInside(b, qx, qy));
  EXPECT_EQ(qx, 3);
  EXPECT_LT(qy, 4);
  // Circles touching from outside have no lens.
  EXPECT_FALSE(check_intoLens(circle{1, 0, 0}, circle{1, 2, 0}, 1, 0, qx, qy));
}

// Circles A and B cross at (103, 104) and (103, 96); circle C lies inside both, so
// its pairs with them do not cross and are probed at the origin, where nothing is.
// Method 2 finds 2; the check finds 3 at C's centre.
TEST(ExhaustiveCheck, FindsTheSmallCircleInsideTwoLargerOnesThatMethodTwoMisses) {
  const circleList circles{{{5, 100, 100}, {5, 106, 100}, {0.5, 103, 100}}};
  config cfg;
  for (int32_t i = 0; i < 3; ++i) {
    const circle& c = circles.items[static_cast<size_t>(i)];
    cfg.oList.items.push_back(point{i, i, {static_cast<float>(c.x), static_cast<float>(c.y)}});
  }
  cfg.k = 1;
  cfg.L = 1;
  cfg.method = 2;
  cfg.rtreeInfo = rtreeInfo{2, 6, 2, 2, 0, 2};
  methodOutcome run;
  run.method = 2;
  run.circles = circles;
  run.info = cfg.rtreeInfo;
  run.R_C = maxRNN_buildRtree_circle(run.circles, run.info);
  run.table = constructOverlapTable(run.circles, run.R_C, run.info);
  const std::vector<int32_t> order = sortOverlapTable(run.table);
  discardSink sink;
  const stepContext context{cfg.L, false, run.stat, sink};
  const mySetSet result =
      maxRNN_iterativeStep(context, run.table, run.R_C, order, run.circles, run.info);
  run.ranks = {rankResult{mySet_count(*result.items[0]), result.items[0]->elts}};
  ASSERT_EQ(run.ranks[0].objects.size(), 2u);

  const checkResult check = exhaustiveCheck(run.circles);
  EXPECT_EQ(check.best, 3);
  EXPECT_TRUE(check.atCentre);
  EXPECT_EQ(check.x, 103);
  EXPECT_EQ(check.y, 100);

  const reportModel model = buildReport(cfg, run);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  summary_printCheck(out, model, check, 0.0);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_NE(printed.find("Check: 3 at (103.000000, 100.000000), a circle's centre"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Method's value: 2\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("BELOW the check's by 1"), std::string::npos) << printed;
  EXPECT_NE(printed.find("a small circle inside larger ones"), std::string::npos) << printed;
}

}  // namespace
}  // namespace maxrnn::tools::testing
