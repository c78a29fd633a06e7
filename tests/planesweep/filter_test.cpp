#include "planesweep/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/statistics.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {
namespace {

// The Euclidean side of a filter search: circles, R_C, overlap table and entry
// order, built by the run's own steps, with the statistics record in place.
struct Search {
  config cfg;
  circleList circles;
  rtree R_C;
  mySetSet table;
  std::vector<int32_t> order;
  statistics stat;

  Search(const std::vector<circle>& items, int32_t L) {
    cfg.L = L;
    cfg.method = 5;
    cfg.rtreeInfo = rtreeInfo{4, 10, 2, 3, 0, 0, 2};
    circles.items = items;
    R_C = maxRNN_buildRtree_circle(circles, cfg.rtreeInfo);
    table = constructOverlapTable(circles, R_C, cfg.rtreeInfo);
    order = sortOverlapTable(table);
    globalStat = &stat;
  }
  ~Search() { globalStat = nullptr; }

  // Runs the sweep over the given endpoint vectors; returns the best set and
  // leaves the printed lines in printed.
  mySet sweep(const endpointVectors& ends, std::string& printed) {
    testing::internal::CaptureStdout();
    const mySetSet result =
        filter_findTopLRegion(ends, static_cast<int32_t>(ends.values.size() / 2), cfg, table, R_C,
                              order, circles, cfg.rtreeInfo);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.items.size(), 1u);
    return *result.items[0];
  }
};

endpointVectors endsOf(const std::vector<std::pair<double, double>>& intervals) {
  intervalList list;
  for (const auto& [lower, upper] : intervals) list.items.push_back({lower, upper, 1});
  return transformFromIntervalListToVector(list);
}

// Keeps only the lines of the sweep itself, not the exact steps' progress lines.
std::string realLines(const std::string& printed) {
  std::string kept;
  size_t start = 0;
  while (start < printed.size()) {
    const size_t end = printed.find('\n', start);
    const std::string line = printed.substr(start, end - start + 1);
    if (line.rfind("   RealInfluenceValue", 0) == 0) kept += line;
    start = end + 1;
  }
  return kept;
}

// Three circles with a common region and one far away.
const std::vector<circle> kTriple = {{1, 0, 0}, {1, 1, 0}, {1, 0.5, 0.8}, {1, 20, 20}};

TEST(FilterVisitingOrderTest, ZeroLengthIntervalEntersBeforeItLeaves) {
  // The sort alone leaves the upper end of (0, 0) first.
  const endpointVectors ends = endsOf({{0, 0}, {1, 2}});
  EXPECT_EQ(planeSweep_visitingOrder(ends.values, 4), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(filter_visitingOrder(ends, 2), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(FilterVisitingOrderTest, OtherEndpointsKeepTheSweepsOrder) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> coord(0, 6);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::pair<double, double>> intervals;
    const int n = 1 + round % 12;
    for (int i = 0; i < n; ++i) {
      const double lower = coord(gen);
      intervals.emplace_back(lower, round % 3 == 0 ? lower : lower + coord(gen));
    }
    const endpointVectors ends = endsOf(intervals);
    const std::vector<int32_t> sweep = planeSweep_visitingOrder(ends.values, 2 * n);
    const std::vector<int32_t> filter = filter_visitingOrder(ends, n);
    ASSERT_EQ(filter.size(), sweep.size());
    for (size_t p = 0; p < sweep.size(); ++p) {
      const int32_t owner = sweep[p] / 2;
      const bool zeroLength = intervals[static_cast<size_t>(owner)].first ==
                              intervals[static_cast<size_t>(owner)].second;
      if (zeroLength) {
        EXPECT_EQ(filter[p] / 2, owner);  // only the interval's own two ends trade places
      } else {
        EXPECT_EQ(filter[p], sweep[p]);
      }
    }
    // Every interval now enters before it leaves.
    std::vector<size_t> position(filter.size());
    for (size_t p = 0; p < filter.size(); ++p) position[static_cast<size_t>(filter[p])] = p;
    for (int i = 0; i < n; ++i) {
      EXPECT_LT(position[static_cast<size_t>(2 * i)], position[static_cast<size_t>(2 * i + 1)]);
    }
  }
}

TEST(FilterSweepTest, EmptyRhombusListGivesOneEmptySet) {
  Search search({}, 2);
  std::string printed;
  const mySet best = search.sweep(endsOf({}), printed);
  EXPECT_TRUE(best.elts.empty());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 0);
}

TEST(FilterSweepTest, SingleObject) {
  Search search({{2, 5, 5}}, 3);
  testing::internal::CaptureStdout();
  const mySetSet result =
      filter_findOptimalInNewDim(search.circles, search.cfg, search.table, search.R_C, search.order,
                                 search.circles, search.cfg.rtreeInfo);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  Processing 0-th element (size 0, I_o 1)\n   RealInfluenceValue : 1\n");
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0]->elts, (std::vector<int32_t>{0}));
}

TEST(FilterSweepTest, SecondDisjointGroupStartsNoStep) {
  Search search({{1, 0, 0}, {1, 10, 0}}, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 1}, {5, 6}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 1\n");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 1);
}

TEST(FilterSweepTest, UpperEndCanStartAnExactStep) {
  // The u intervals nest, but no two Euclidean circles meet: every step finds 1.
  Search search({{1, 0, 0}, {1, 10, 0}, {1, 20, 0}}, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 10}, {1, 9}, {2, 3}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 1\n");
  // Steps on {0}, {0, 1}, {0, 1, 2}, then {0, 1} again after the upper end at 3;
  // the upper end at 9 brings the count to 1, which is not above the best.
  EXPECT_EQ(search.stat.noOfProcessedEntry, 1 + 2 + 3 + 2);
  EXPECT_EQ(search.stat.noOfIntersection, 0);
}

TEST(FilterSweepTest, StrictlyRisingValuesEndAtTheResult) {
  // The far circle is alone first (value 1), then circle 0 joins the group and its
  // exact step finds the three circles around (0.5, 0.3).
  Search search(kTriple, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{2, 8}, {3, 4}, {6, 9}, {0, 1}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 1\n   RealInfluenceValue : 3\n");
}

TEST(FilterSweepTest, ZeroLengthIntervalIsInTheGroup) {
  // Circle 0's interval has length zero; it must be in the group of its own step,
  // which then finds circles 0 and 1 together.
  Search search({{1, 0, 0}, {1, 1.5, 0}}, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 0}, {1, 2}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 2\n");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 1);
}

TEST(FilterSweepTest, ExactStepsAreEuclideanWhateverTheMetricOnEntry) {
  // Radius-1 circles at (0, 0) and (1.2, 1.2) meet as discs but not as rhombi.
  Search search({{1, 0, 0}, {1, 1.2, 1.2}}, 1);
  search.cfg.rtreeInfo.metric = 1;
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 2}, {1, 3}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(search.cfg.rtreeInfo.metric, 2);
}

// The sweep as plainly as it can be said: after each endpoint, the group is every
// interval whose lower end has been visited and whose upper end has not.
TEST(FilterSweepTest, MatchesPlainSweepOnRandomInput) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> coord(-6, 6);
  std::uniform_real_distribution<double> radius(0.2, 2.5);
  for (int round = 0; round < 20; ++round) {
    std::vector<circle> items;
    const int n = 5 + round % 15;
    for (int i = 0; i < n; ++i) items.push_back({radius(gen), coord(gen), coord(gen)});
    Search search(items, 1 + round % 3);
    intervalList u;
    intervalList v;
    transformFromCircleListToNewDimIntervalList(search.circles, u, v, std::sqrt(2.0));
    const endpointVectors ends = transformFromIntervalListToVector(u);
    std::string printed;
    const mySet best = search.sweep(ends, printed);
    const int64_t processed = search.stat.noOfProcessedEntry;

    testing::internal::CaptureStdout();
    const std::vector<int32_t> visit = filter_visitingOrder(ends, n);
    std::vector<bool> entered(static_cast<size_t>(n));
    std::vector<bool> left(static_cast<size_t>(n));
    int32_t bestValue = 0;
    mySet plainBest;
    for (const int32_t e : visit) {
      (e % 2 == 0 ? entered : left)[static_cast<size_t>(e / 2)] = true;
      mySet group;
      for (int32_t i = 0; i < n; ++i) {
        if (entered[static_cast<size_t>(i)] && !left[static_cast<size_t>(i)])
          group.elts.push_back(i);
      }
      if (mySet_count(group) <= bestValue) continue;
      const mySetSet found = filter_calculateGreatestNoOfIntersection(
          group, search.cfg, search.table, search.R_C, search.order, search.circles,
          search.cfg.rtreeInfo);
      if (mySet_count(*found.items[0]) > bestValue) {
        bestValue = mySet_count(*found.items[0]);
        plainBest = *found.items[0];
        std::printf("   RealInfluenceValue : %d\n", bestValue);
      }
    }
    const std::string plainPrinted = testing::internal::GetCapturedStdout();
    EXPECT_EQ(best.elts, plainBest.elts);
    EXPECT_EQ(printed, plainPrinted);
    EXPECT_EQ(search.stat.noOfProcessedEntry, 2 * processed);

    // No group beats the whole table's exact step.
    testing::internal::CaptureStdout();
    const mySetSet all = maxRNN_iterativeStep(search.cfg, search.table, search.R_C, search.order,
                                              search.circles, search.cfg.rtreeInfo);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(mySet_count(best), mySet_count(*all.items[0]));
  }
}

}  // namespace
}  // namespace maxrnn
