// Witness points lie in every circle of their set by the range search's tolerance,
// and for the probe-made sets of methods 1, 2 and 5 they reproduce the set exactly.
#include "common/reporting/witness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/reporting/report_model.h"
#include "overlap/overlapSteps.h"
#include "run_fixtures.h"

namespace maxrnn::tools::testing {
namespace {

struct witnessCase {
  const char* name;
  uint64_t seed;
  fixtureShape shape;
};

void PrintTo(const witnessCase& c, std::ostream* out) {
  *out << c.name;
}

// Uniform data at two scales (at 1000 the spacing of floats exceeds the tolerance),
// a grid with coincident points and ties, and k = 2.
const witnessCase kCases[] = {
    {"uniform_small", 1, {.objects = 60, .sites = 25, .extent = 10}},
    {"uniform_large_coordinates", 2, {.objects = 60, .sites = 25, .L = 6, .extent = 4000}},
    {"grid_ties", 3, {.objects = 50, .sites = 20, .L = 5, .gridSide = 9}},
    {"k2", 4, {.objects = 40, .sites = 25, .k = 2, .L = 4, .extent = 500}},
};

class WitnessPoints : public ::testing::TestWithParam<std::tuple<witnessCase, int>> {};

TEST_P(WitnessPoints, LieInEveryCircleOfTheirSet) {
  const auto& [testCase, method] = GetParam();
  fixtureShape shape = testCase.shape;
  shape.method = method;
  config cfg = makeConfig(testCase.seed, shape);
  const methodOutcome run = runMethod(cfg, "");
  const reportModel model = buildReport(cfg, run);
  ASSERT_FALSE(model.ranks.empty());
  // The kept record is the Euclidean one, the metric of every set of these methods.
  const rtreeInfo& euclidean = run.info;
  ASSERT_EQ(euclidean.metric, 2);
  for (const rankReport& rank : model.ranks) {
    SCOPED_TRACE("rank " + std::to_string(rank.rank));
    ASSERT_TRUE(rank.witness.found);
    for (int32_t i : rank.objects) {
      EXPECT_TRUE(coversWithinTolerance(circle_getCircle(run.circles, i), rank.witness.x,
                                        rank.witness.y, euclidean))
          << "circle " << i;
    }
    // The range search at the witness finds every circle of the set.
    const std::vector<int32_t> found =
        coveringCircles(run.R_C, rank.witness.x, rank.witness.y, euclidean);
    for (int32_t i : rank.objects) {
      EXPECT_NE(std::find(found.begin(), found.end(), i), found.end()) << "circle " << i;
    }
    if (method != 3 && rank.value >= 2) {
      EXPECT_TRUE(rank.witness.reproducesSet);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, WitnessPoints,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(1, 2, 3, 5)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_method" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The tolerance test against the range search on random points: the search reports
// a circle only when the test holds, and whenever the test holds at a point inside
// the circle's stored square (inside every directory rectangle above it).
TEST(CoversWithinTolerance, AgreesWithTheRangeSearch) {
  config cfg = makeConfig(9, {.objects = 300, .sites = 40, .extent = 50});
  const methodOutcome run = runMethod(cfg, "");
  const rtreeInfo& info = run.info;
  seededRandom rng = seededRandom_new(10);
  for (int probe = 0; probe < 400; ++probe) {
    const float x = static_cast<float>(seededRandom_uniform(rng) * 50);
    const float y = static_cast<float>(seededRandom_uniform(rng) * 50);
    const std::vector<int32_t> found = coveringCircles(run.R_C, x, y, info);
    for (int32_t i = 0; i < circleList_count(run.circles); ++i) {
      const circle& c = circle_getCircle(run.circles, i);
      float low[2], high[2];
      transformCircleToMBR(c, low, high, info);
      const bool inSquare = x >= low[0] && x <= high[0] && y >= low[1] && y <= high[1];
      const bool reported = std::find(found.begin(), found.end(), i) != found.end();
      const bool covered = coversWithinTolerance(c, x, y, info);
      if (reported) {
        EXPECT_TRUE(covered) << i;
      }
      if (covered && inSquare) {
        EXPECT_TRUE(reported) << i;
      }
    }
  }
}

// Code 2 counts its rows without building the table; the rows the report makes for
// the witnesses are the table's, whole while it is small, else those of the ranks.
TEST(MethodRun, KeepsTheOverlapTablesRowsThatTheWitnessesRead) {
  for (const int32_t method : {1, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    config cfg = makeConfig(11, {.objects = 400, .sites = 30, .method = method, .L = 4});
    methodOutcome run = runMethod(cfg, "");
    const mySetSet whole = constructOverlapTable(run.circles, run.R_C, run.info);
    std::vector<int32_t> sizes;
    int64_t entries = 0;
    for (const auto& row : whole.items) {
      sizes.push_back(mySet_count(*row));
      entries += mySet_count(*row);
    }
    ASSERT_GT(entries, 400);
    EXPECT_EQ(run.tableEntries, entries);
    ASSERT_EQ(mySetSet_count(run.table), mySetSet_count(whole));
    for (size_t i = 0; i < whole.items.size(); ++i) {
      EXPECT_EQ(run.table.items[i]->elts, whole.items[i]->elts) << "row " << i;
    }

    methodOutcome_makeTableRows(run, sizes, 3, entries - 1);
    EXPECT_EQ(run.tableEntries, entries);
    ASSERT_EQ(mySetSet_count(run.table), mySetSet_count(whole));
    std::vector<char> ranked(whole.items.size(), 0);
    for (const rankResult& rank : run.result.ranks) {
      for (const int32_t i : rank.objects) ranked[static_cast<size_t>(i)] = 1;
    }
    ASSERT_GT(std::count(ranked.begin(), ranked.end(), 1), 2);
    for (size_t i = 0; i < whole.items.size(); ++i) {
      const std::vector<int32_t> expected =
          ranked[i] ? whole.items[i]->elts : std::vector<int32_t>{};
      EXPECT_EQ(run.table.items[i]->elts, expected) << "row " << i;
    }
  }
}

TEST(CoversWithinTolerance, AcceptsUpToTheToleranceOutside) {
  const rtreeInfo info{1, 4, 1, 2};
  const circle c{1.0, 0.0, 0.0};
  EXPECT_TRUE(coversWithinTolerance(c, 0.6f, 0.8f, info));              // on the boundary
  EXPECT_TRUE(coversWithinTolerance(c, 0.6000048f, 0.8000064f, info));  // 8e-6 outside
  EXPECT_FALSE(coversWithinTolerance(c, 0.60003f, 0.80004f, info));     // 5e-5 outside
  EXPECT_FALSE(
      setCoversWithinTolerance({0, 1}, circleList{{c, circle{1.0, 3.0, 0.0}}}, 0.5f, 0.0f, info));
}

}  // namespace
}  // namespace maxrnn::tools::testing
