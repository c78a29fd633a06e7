#include "filter/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "filter/filterIndex.h"
#include "overlap/overlapSteps.h"
#include "records/events.h"
#include "records/statistics.h"

namespace maxrnn {
namespace {

// The Euclidean side of a filter search: circles, R_C, overlap table and entry
// order, built by the run's own steps, with a statistics record of its own.
struct filterSearch {
  const rtreeInfo info{4, 10, 3, 2};
  int32_t L;
  circleList circles;
  rtree R_C;
  overlapTable table;
  std::vector<int32_t> order;
  statistics stat;

  filterSearch(const std::vector<circle>& items, int32_t slots) : L(slots) {
    circles.items = items;
    R_C = buildCircleTree(circles, info);
    table = buildOverlapTable(circles, R_C, info);
    order = sortOverlapTable(table);
  }

  // Method code 5: no early stop; counters go to stat, lines to sink.
  stepContext contextFor(runSink& sink, int32_t threads = 1) {
    return stepContext{L, false, stat, sink, threads};
  }

  // Runs the sweep over the given endpoint vectors; returns the best set and
  // leaves the lines it reported in printed.
  mySet sweep(const endpointVectors& ends, std::string& printed) {
    recordingSink sink;
    const mySetSet result =
        filter_findTopLRegion(ends, static_cast<int32_t>(ends.values.size() / 2), contextFor(sink),
                              table, R_C, order, circles, info);
    printed = runEvents_format(sink.events);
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
  filterSearch search({}, 2);
  std::string printed;
  const mySet best = search.sweep(endsOf({}), printed);
  EXPECT_TRUE(best.elts.empty());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 0);
}

TEST(FilterSweepTest, SingleObject) {
  filterSearch search({{2, 5, 5}}, 3);
  recordingSink sink;
  const mySetSet result =
      filter_findOptimalInNewDim(search.circles, search.contextFor(sink), search.table, search.R_C,
                                 search.order, search.circles, search.info);
  EXPECT_EQ(runEvents_format(sink.events),
            "  Processing 0-th element (size 0, I_o 1)\n   RealInfluenceValue : 1\n");
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0]->elts, (std::vector<int32_t>{0}));
}

TEST(FilterSweepTest, SecondDisjointGroupStartsNoStep) {
  filterSearch search({{1, 0, 0}, {1, 10, 0}}, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 1}, {5, 6}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 1\n");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 1);
}

TEST(FilterSweepTest, UpperEndCanStartAnExactStep) {
  // The u intervals nest, but no two Euclidean circles meet: every step finds 1.
  filterSearch search({{1, 0, 0}, {1, 10, 0}, {1, 20, 0}}, 1);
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
  filterSearch search(kTriple, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{2, 8}, {3, 4}, {6, 9}, {0, 1}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 1\n   RealInfluenceValue : 3\n");
}

TEST(FilterSweepTest, ZeroLengthIntervalIsInTheGroup) {
  // Circle 0's interval has length zero; it must be in the group of its own step,
  // which then finds circles 0 and 1 together.
  filterSearch search({{1, 0, 0}, {1, 1.5, 0}}, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 0}, {1, 2}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(realLines(printed), "   RealInfluenceValue : 2\n");
  EXPECT_EQ(search.stat.noOfProcessedEntry, 1);
}

TEST(FilterSweepTest, ExactStepsAreEuclideanBesideTheRhombiRecord) {
  // Radius-1 circles at (0, 0) and (1.2, 1.2) meet as discs but not as rhombi. The
  // rhombi's Manhattan record is a copy: the Euclidean one the steps read is untouched.
  filterSearch search({{1, 0, 0}, {1, 1.2, 1.2}}, 1);
  const rtreeInfo manhattan = rtreeInfo_withMetric(search.info, 1);
  EXPECT_EQ(manhattan.metric, 1);
  std::string printed;
  const mySet best = search.sweep(endsOf({{0, 2}, {1, 3}}), printed);
  EXPECT_EQ(best.elts, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(search.info.metric, 2);
}

// The sweep as plainly as it can be said: after each endpoint, the group is every
// interval whose lower end has been visited and whose upper end has not.
TEST(FilterSweepTest, MatchesPlainSweepOnRandomInput) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> coord(-6, 6);
  std::uniform_real_distribution<double> radius(0.2, 2.5);
  // The last rounds: circles that all overlap, so that every probe finds nearly
  // the same set and L distinct sets never fill.
  std::uniform_real_distribution<double> near(0, 0.01);
  std::uniform_real_distribution<double> wide(3.0, 3.5);
  for (int round = 0; round < 26; ++round) {
    std::vector<circle> items;
    const int n = 5 + round % 15;
    for (int i = 0; i < n; ++i) {
      if (round < 20) {
        items.push_back({radius(gen), coord(gen), coord(gen)});
      } else {
        items.push_back({wide(gen), near(gen), near(gen)});
      }
    }
    filterSearch search(items, 1 + round % 3);
    intervalList u;
    intervalList v;
    transformFromCircleListToNewDimIntervalList(search.circles, u, v, std::sqrt(2.0));
    const endpointVectors ends = transformFromIntervalListToVector(u);
    std::string printed;
    const mySet best = search.sweep(ends, printed);
    const int64_t processed = search.stat.noOfProcessedEntry;

    std::string plainPrinted;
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
      recordingSink stepSink;
      const mySetSet found = filter_calculateGreatestNoOfIntersection(
          group, search.contextFor(stepSink), search.table, search.R_C, search.order,
          search.circles, search.info);
      plainPrinted += runEvents_format(stepSink.events);
      if (mySet_count(*found.items[0]) > bestValue) {
        bestValue = mySet_count(*found.items[0]);
        plainBest = *found.items[0];
        char line[64];
        std::snprintf(line, sizeof line, "   RealInfluenceValue : %d\n", bestValue);
        plainPrinted += line;
      }
    }
    EXPECT_EQ(best.elts, plainBest.elts);
    EXPECT_EQ(printed, plainPrinted);
    EXPECT_EQ(search.stat.noOfProcessedEntry, 2 * processed);

    // No group beats the whole table's exact step.
    discardSink discard;
    const mySetSet all = iterativeStep(search.contextFor(discard), search.table, search.R_C,
                                       search.order, search.circles, search.info);
    EXPECT_LE(mySet_count(best), mySet_count(*all.items[0]));
  }
}

// The indexed sweep replays the steps that cannot beat the best set; it must print,
// count and return exactly what running every step prints, counts and returns.
TEST(FilterIndexTest, SameLinesCountersAndSetAsRunningEveryStep) {
  std::mt19937 gen(23);
  int32_t releases = 0;
  for (int round = 0; round < 8; ++round) {
    const int n = round == 0 ? 104 : 12 + (round * 37) % 50;
    const bool grid = round % 2 == 0;  // integer points: ties, repeats, equal probe sets
    std::uniform_int_distribution<int> cell(0, 6);
    std::uniform_real_distribution<double> coord(-8, 8);
    std::uniform_real_distribution<double> radius(0.3, 3);
    std::vector<circle> items;
    for (int i = 0; i < n; ++i) {
      if (grid) {
        items.push_back({static_cast<double>(cell(gen)) / 2 + (i % 7 == 0 ? 0 : 0.5),
                         static_cast<double>(cell(gen)), static_cast<double>(cell(gen))});
      } else {
        items.push_back({radius(gen), coord(gen), coord(gen)});
      }
    }
    const int32_t L = std::vector<int32_t>{1, 2, 3, 5}[static_cast<size_t>(round % 4)];
    filterSearch plain(items, L);
    intervalList u;
    intervalList v;
    transformFromCircleListToNewDimIntervalList(plain.circles, u, v, std::sqrt(2.0));
    const endpointVectors ends = transformFromIntervalListToVector(u);

    recordingSink plainSink;
    const mySetSet expected =
        filter_findTopLRegionPlain(ends, n, plain.contextFor(plainSink), plain.table, plain.R_C,
                                   plain.order, plain.circles, plain.info);
    const std::string expectedLines = runEvents_format(plainSink.events);
    const statistics expectedStat = plain.stat;

    filterSearch indexed(items, L);
    recordingSink indexedSink;
    const mySetSet actual =
        filter_findTopLRegion(ends, n, indexed.contextFor(indexedSink), indexed.table, indexed.R_C,
                              indexed.order, indexed.circles, indexed.info);
    const std::string actualLines = runEvents_format(indexedSink.events);

    ASSERT_EQ(actualLines, expectedLines) << "round " << round;
    EXPECT_EQ(actual.items[0]->elts, expected.items[0]->elts) << "round " << round;
    EXPECT_EQ(indexed.stat.noOfProcessedEntry, expectedStat.noOfProcessedEntry);
    EXPECT_EQ(indexed.stat.noOfIntersection, expectedStat.noOfIntersection);
    EXPECT_GT(expectedStat.noOfProcessedEntry, 0);

    // Given the tree to release, the sweep lets it go once the grid answers every
    // probe, and finds, prints and counts the same.
    filterSearch released(items, L);
    pointIndex ofTheTree;
    const bool gridUsable = pointIndex_build(ofTheTree, released.R_C, released.info);
    recordingSink releasedSink;
    const mySetSet afterRelease = filter_findTopLRegion(
        ends, n, released.contextFor(releasedSink), released.table, released.R_C, released.order,
        released.circles, released.info, &released.R_C);
    ASSERT_EQ(runEvents_format(releasedSink.events), expectedLines) << "round " << round;
    EXPECT_EQ(afterRelease.items[0]->elts, expected.items[0]->elts) << "round " << round;
    EXPECT_EQ(released.stat.noOfProcessedEntry, expectedStat.noOfProcessedEntry);
    EXPECT_EQ(released.stat.noOfIntersection, expectedStat.noOfIntersection);
    EXPECT_EQ(released.R_C.root == kNoNode, gridUsable) << "round " << round;
    releases += gridUsable ? 1 : 0;
  }
  EXPECT_GT(releases, 0);
}

// Where the grid lists each probe's set by sectors, sets met before in a row are
// recognised from the listing before they are written out: the chosen sets are those
// of the plain probing, set for set and in order.
TEST(FilterIndexTest, ProbingBySectorsChoosesTheSetsOfThePlainProbing) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> near(0.0, 1e-3);
  std::vector<circle> items;
  const double sites[2][2] = {{32.43, -43.24}, {-15.13, 51.89}};
  for (int i = 0; i < 1100; ++i) {
    const double x = near(gen);
    const double y = near(gen);
    const double* site = sites[i % 5 == 0 ? 1 : 0];
    items.push_back({std::hypot(x - site[0], y - site[1]), x, y});
  }
  for (const int32_t L : {1, 3, 10}) {
    filterSearch search(items, L);
    const filterGroupIndex bySectors =
        filterGroupIndex_new(search.table, search.order, L, search.R_C, search.info);
    ASSERT_TRUE(bySectors.gridUsable);
    ASSERT_GT(bySectors.grid.sectors, 0);
    filterGroupIndex plain =
        filterGroupIndex_new(search.table, search.order, L, search.R_C, search.info);
    plain.grid.sectors = 0;
    size_t chosen = 0;
    for (int32_t c = 0; c < 1100; c += 37) {
      const probedSets expected = filterGroupIndex_probe(plain, c, search.table, search.circles);
      ASSERT_EQ(filterGroupIndex_probe(bySectors, c, search.table, search.circles), expected)
          << "L " << L << ", circle " << c;
      chosen += expected.size();
    }
    EXPECT_GE(chosen, 30u) << L;
  }
}

TEST(SetInternerTest, EqualSetsShareAnId) {
  setInterner interner;
  std::vector<int32_t> ids;
  for (int i = 0; i < 500; ++i) ids.push_back(setInterner_intern(interner, {i, i % 7, 3}));
  for (int i = 0; i < 500; ++i)
    EXPECT_EQ(setInterner_intern(interner, {i, i % 7, 3}), ids[static_cast<size_t>(i)]);
  EXPECT_EQ(ids[499], 499);
  EXPECT_NE(setInterner_intern(interner, {3, 1}), setInterner_intern(interner, {1, 3}));
  EXPECT_EQ(setInterner_intern(interner, {}), setInterner_intern(interner, {}));
}

// A set stays while one of its holders does; once the last lets it go its id is
// free for the next new set, and every other set keeps its id through the moves of
// the open addressing.
TEST(SetInternerTest, ReleasedSetsGiveTheirIdsToNewSets) {
  setInterner interner;
  std::vector<int32_t> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(setInterner_intern(interner, {i, 2 * i}));
  const int32_t twice = setInterner_intern(interner, {7, 14});
  EXPECT_EQ(twice, ids[7]);
  setInterner_release(interner, ids[7]);
  EXPECT_EQ(setInterner_intern(interner, {7, 14}), ids[7]) << "one holder is left";
  setInterner_release(interner, ids[7]);
  setInterner_release(interner, ids[7]);
  for (int i = 0; i < 300; i += 3) {
    if (i != 7) setInterner_release(interner, ids[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(interner.live, 300u - 100u - 1u + 1u - 1u);
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0 || i == 7) continue;
    EXPECT_EQ(setInterner_intern(interner, {i, 2 * i}), ids[static_cast<size_t>(i)]) << i;
  }
  // New sets take only the ids let go.
  std::set<int32_t> freed;
  for (int i = 0; i < 300; i += 3) freed.insert(ids[static_cast<size_t>(i)]);
  freed.insert(ids[7]);
  for (int i = 0; i < 101; ++i) {
    const int32_t id = setInterner_intern(interner, {-1 - i});
    EXPECT_EQ(freed.erase(id), 1u) << i;
  }
  EXPECT_EQ(setInterner_intern(interner, {-1000}), 300);
}

// Circle c leaves the group when it is in it, joins it otherwise.
void toggle(filterGroupIndex& index, const filterSearch& search, std::vector<int32_t>& mask,
            int32_t c) {
  auto& inGroup = mask[static_cast<size_t>(c)];
  if (inGroup == 1) {
    filterGroupIndex_leave(index, c, search.table);
  } else {
    filterGroupIndex_enter(index, c, search.table, search.circles);
  }
  inGroup = 1 - inGroup;
}

// One group at a time: the replayed lines (I_o at positions 0, 100, 200, ...), the
// counters, the best size and the best set against the step itself, on dense circles whose probe
// sets repeat from many pairs.
TEST(FilterIndexTest, ReplayMatchesTheStepOnRandomGroups) {
  std::mt19937 gen(31);
  std::uniform_int_distribution<int> cell(0, 9);
  std::vector<circle> items;
  for (int i = 0; i < 210; ++i) {
    items.push_back({0.5 + static_cast<double>(cell(gen) % 3) / 2, static_cast<double>(cell(gen)),
                     static_cast<double>(cell(gen))});
  }
  int barsAboveOne = 0;
  for (const int32_t L : {1, 2, 3, 5}) {
    filterSearch search(items, L);
    const rtreeInfo& info = search.info;
    filterGroupIndex index = filterGroupIndex_new(search.table, search.order, L, search.R_C, info);
    std::vector<int32_t> mask(items.size(), 0);
    std::bernoulli_distribution flip(0.3);
    for (int group = 0; group < 8; ++group) {
      for (int32_t c = 0; c < static_cast<int32_t>(items.size()); ++c) {
        if (!flip(gen)) continue;
        toggle(index, search, mask, c);
      }
      search.stat = statistics{};
      recordingSink stepSink;
      const mySetSet step =
          iterativeStep_forOverlapTable(search.contextFor(stepSink), search.table, search.R_C,
                                        search.order, search.circles, info, mask);
      const std::string stepLines = runEvents_format(stepSink.events);
      const statistics stepStat = search.stat;

      search.stat = statistics{};
      recordingSink replaySink;
      filterGroupIndex_replayStep(index, search.table, search.order, search.stat, replaySink);
      const std::string replayLines = runEvents_format(replaySink.events);

      ASSERT_EQ(replayLines, stepLines) << "L " << L << " group " << group;
      EXPECT_EQ(search.stat.noOfProcessedEntry, stepStat.noOfProcessedEntry);
      EXPECT_EQ(search.stat.noOfIntersection, stepStat.noOfIntersection);
      mySet members;
      for (int32_t c = 0; c < static_cast<int32_t>(mask.size()); ++c) {
        if (mask[static_cast<size_t>(c)] == 1) members.elts.push_back(c);
      }
      if (!members.elts.empty()) {
        EXPECT_EQ(filterGroupIndex_bestSize(index), mySet_count(*step.items[0]));
        EXPECT_EQ(filterGroupIndex_bestSet(index, members.elts.front(), search.table, search.order,
                                           search.circles)
                      .elts,
                  step.items[0]->elts)
            << "L " << L << " group " << group;
      }
      for (size_t at = stepLines.find("I_o "); at != std::string::npos;
           at = stepLines.find("I_o ", at + 1)) {
        barsAboveOne += stepLines.compare(at, 6, "I_o 1)") != 0 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(barsAboveOne, 20);  // the lines after position 0 carry real bars
}

// The sweep changes its group one circle at a time and replays after one change or
// after several: the lines kept from the last replay (brought up to date by each
// join, kept or dropped at each leave) and those merged anew read as the step's own.
// Dense integer circles make many circles hold the same probe sets.
TEST(FilterIndexTest, ReplayAfterChangesMatchesTheStep) {
  struct replayCase {
    bool dense;
    int32_t L;
    int changesPerReplay;
  };
  const replayCase cases[] = {{false, 1, 1}, {false, 3, 1}, {false, 3, 4},
                              {true, 2, 1},  {true, 3, 3},  {true, 5, 7}};
  for (const replayCase& test : cases) {
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> spot(0.0, 30.0);
    std::uniform_real_distribution<double> radius(0.8, 2.5);
    std::uniform_int_distribution<int> cell(0, 12);
    std::vector<circle> items;
    for (int i = 0; i < (test.dense ? 400 : 900); ++i) {
      if (test.dense) {
        items.push_back({1.0 + static_cast<double>(cell(gen) % 3) / 2,
                         static_cast<double>(cell(gen)), static_cast<double>(cell(gen))});
      } else {
        items.push_back({radius(gen), spot(gen), spot(gen)});
      }
    }
    filterSearch search(items, test.L);
    filterGroupIndex index =
        filterGroupIndex_new(search.table, search.order, test.L, search.R_C, search.info);
    std::vector<int32_t> mask(items.size(), 0);
    std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(items.size()) - 1);
    // Every circle first, so that every print position is in the group, then circles
    // out or in.
    for (int32_t c = 0; c < static_cast<int32_t>(items.size()); ++c) {
      filterGroupIndex_enter(index, c, search.table, search.circles);
      mask[static_cast<size_t>(c)] = 1;
    }
    int barsAboveOne = 0;
    for (int change = 0; change < 60; ++change) {
      for (int k = 0; k < test.changesPerReplay; ++k) toggle(index, search, mask, pick(gen));
      search.stat = statistics{};
      recordingSink stepSink;
      (void)iterativeStep_forOverlapTable(search.contextFor(stepSink), search.table, search.R_C,
                                          search.order, search.circles, search.info, mask);
      recordingSink replaySink;
      filterGroupIndex_replayStep(index, search.table, search.order, search.stat, replaySink);
      const std::string stepLines = runEvents_format(stepSink.events);
      ASSERT_EQ(runEvents_format(replaySink.events), stepLines)
          << "dense " << test.dense << " L " << test.L << " change " << change;
      for (size_t at = stepLines.find("I_o "); at != std::string::npos;
           at = stepLines.find("I_o ", at + 1)) {
        barsAboveOne += stepLines.compare(at, 6, "I_o 1)") != 0 ? 1 : 0;
      }
    }
    EXPECT_GT(barsAboveOne, 0) << "dense " << test.dense << " L " << test.L;
  }
}

// A sink that stops taking events after a number of them.
struct stoppingSink final : runSink {
  explicit stoppingSink(size_t stopAt) : left(stopAt) {}
  void event(const runEvent& e) override {
    if (left == 0) throw std::runtime_error("stopped");
    --left;
    events.push_back(e);
  }
  size_t left;
  std::vector<runEvent> events;
};

// With threads the sweep runs beside the run's thread, which takes its lines: the
// same lines in the same order, counters and set as on one thread, across many
// batches; a sink that throws ends the sweep with its exception after the lines it
// took, whether it throws in the first batch or later.
TEST(FilterSweepTest, ThreadsHandTheSameLinesAndStopWithTheSink) {
  std::mt19937 gen(5);
  // Along the line x + y = 0, a little across it: a large group over every u, few
  // circles to each probe.
  std::uniform_real_distribution<double> along(0.0, 600.0);
  std::uniform_real_distribution<double> across(0.0, 12.0);
  std::uniform_real_distribution<double> radius(0.8, 1.5);
  std::vector<circle> items;
  for (int i = 0; i < 4000; ++i) {
    const double t = along(gen);
    items.push_back({radius(gen), t, across(gen) - t});
  }
  const int32_t n = static_cast<int32_t>(items.size());
  filterSearch one(items, 3);
  intervalList u;
  intervalList v;
  transformFromCircleListToNewDimIntervalList(one.circles, u, v, std::sqrt(2.0));
  const endpointVectors ends = transformFromIntervalListToVector(u);
  recordingSink oneSink;
  const mySetSet expected = filter_findTopLRegion(ends, n, one.contextFor(oneSink), one.table,
                                                  one.R_C, one.order, one.circles, one.info);
  ASSERT_GT(oneSink.events.size(), size_t{35000}) << "too few lines for several batches";
  for (const int32_t threads : {2, 4}) {
    filterSearch& many = one;
    const statistics oneStat = one.stat;
    many.stat = statistics{};
    recordingSink manySink;
    const mySetSet actual =
        filter_findTopLRegion(ends, n, many.contextFor(manySink, threads), many.table, many.R_C,
                              many.order, many.circles, many.info);
    ASSERT_EQ(manySink.events.size(), oneSink.events.size()) << threads;
    EXPECT_EQ(runEvents_format(manySink.events), runEvents_format(oneSink.events)) << threads;
    EXPECT_EQ(actual.items[0]->elts, expected.items[0]->elts);
    EXPECT_EQ(many.stat.noOfProcessedEntry, oneStat.noOfProcessedEntry);
    EXPECT_EQ(many.stat.noOfIntersection, oneStat.noOfIntersection);
    many.stat = oneStat;
  }
  for (const size_t stopAt : {size_t{0}, size_t{10}, size_t{30000}}) {
    filterSearch& stopped = one;
    stoppingSink sink(stopAt);
    EXPECT_THROW(
        (void)filter_findTopLRegion(ends, n, stopped.contextFor(sink, 4), stopped.table,
                                    stopped.R_C, stopped.order, stopped.circles, stopped.info),
        std::runtime_error);
    ASSERT_EQ(sink.events.size(), stopAt);
    EXPECT_EQ(
        runEvents_format(sink.events),
        runEvents_format(std::vector<runEvent>(
            oneSink.events.begin(), oneSink.events.begin() + static_cast<ptrdiff_t>(stopAt))));
  }
}

}  // namespace
}  // namespace maxrnn
