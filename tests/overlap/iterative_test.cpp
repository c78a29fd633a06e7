// The iterative step: seeds, the bar I_o, the early stop of code 1, the candidate
// mask, the progress lines and the result set; against the plain form of the step
// and against a brute-force count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "machine/parallel.h"
#include "overlap_fixtures.h"
#include "overlap/intersection.h"
#include "overlap/overlapSteps.h"
#include "overlap/probe.h"

namespace maxrnn {
namespace {

using namespace testing_maxrnn;

struct stepRun {
  std::vector<elements> result;
  int64_t processed = 0;
  int64_t pairs = 0;
  std::string out;
};

stepRun runStep(const stepOptions& options, const overlapInput& in,
                const std::vector<int32_t>& mask) {
  stepScope scope(options);
  const mySetSet result = iterativeStep_forOverlapTable(
      scope.context, overlapTable_of(in.table), in.R_C, in.order, in.circles, in.info, mask);
  stepRun run;
  run.out = scope.lines();
  run.result = elementsOf(result);
  run.processed = scope.stat.noOfProcessedEntry;
  run.pairs = scope.stat.noOfIntersection;
  return run;
}

std::vector<int32_t> allIn(const overlapInput& in) {
  return std::vector<int32_t>(in.circles.items.size(), 1);
}

std::vector<int32_t> onlyThese(size_t n, const elements& admitted) {
  std::vector<int32_t> mask(n, 0);
  for (const int32_t i : admitted) mask[static_cast<size_t>(i)] = 1;
  return mask;
}

// Radius 1 at (0, 0), (1, 0) and (0.5, 0.8): one region shared by all three.
circleList threeCircles() {
  return circlesOf({{0, 0, 1}, {1, 0, 1}, {0.5, 0.8, 1}});
}

TEST(IterativeStep, ThreeCirclesWithOneSlotGiveTheSetOfAllThree) {
  const overlapInput in = overlapInputOf(threeCircles());
  const stepRun run = runStep(optionsOf(2, 1), in, allIn(in));
  EXPECT_EQ(run.result, (std::vector<elements>{{2, 1, 0}}));
  EXPECT_EQ(run.out, "  Processing 0-th element (size 2, I_o 1)\n");
  EXPECT_EQ(run.processed, 3);
  EXPECT_EQ(run.pairs, 6);
}

TEST(IterativeStep, ThreeCirclesWithTwoSlotsKeepTheFirstPairThatFound) {
  // Circle 1 is visited first; its pair with circle 0 crosses at (0.5, 0.866),
  // covered by all three, then at (0.5, -0.866), covered by 0 and 1 alone.
  const overlapInput in = overlapInputOf(threeCircles());
  ASSERT_EQ(in.order, (elements{1, 2, 0}));
  const stepRun run = runStep(optionsOf(2, 2), in, allIn(in));
  EXPECT_EQ(run.result, (std::vector<elements>{{2, 1, 0}, {1, 0}}));
  recordingSink sink;
  printResultSet(setListOf(run.result), sink);
  EXPECT_EQ(runEvents_format(sink.events), "  Rank 1 (value 3): \n  Rank 2 (value 2): \n");
}

TEST(IterativeStep, OfTwoEqualSizesTheLaterStandsAhead) {
  // Two separate pairs; rows of size 1 are visited in the order 2, 3, 0, 1.
  const overlapInput in = overlapInputOf(circlesOf({{0, 0, 1}, {1, 0, 1}, {9, 0, 1}, {10, 0, 1}}));
  ASSERT_EQ(in.order, (elements{2, 3, 0, 1}));
  const stepRun run = runStep(optionsOf(2, 2), in, allIn(in));
  EXPECT_EQ(run.result, (std::vector<elements>{{1, 0}, {3, 2}}));
}

TEST(IterativeStep, APairInOneRowOnlyIsProbedFromThatSide) {
  // Rows can differ from side to side where the two sides round differently. Here
  // circle 1 is visited first with a row that lacks circle 0; the visit of 0 must
  // still probe the crossings of 1 and 0.
  overlapInput in =
      overlapInputOf(circlesOf({{10, 10, 1}, {11, 10, 1}, {10.5, 10.8, 1}, {50, 50, 1}}));
  in.table = setListOf({{1}, {3}, {}, {}});
  in.order = sortOverlapTable(in.table);
  ASSERT_EQ(in.order, (elements{1, 0, 3, 2}));
  const stepRun run = runStep(optionsOf(2, 2), in, allIn(in));
  EXPECT_EQ(run.result, (std::vector<elements>{{2, 1, 0}, {1, 0}}));
  EXPECT_EQ(run.pairs, 2);
}

TEST(IterativeStep, CirclesWithOneCentreAreProbedAtTheOrigin) {
  // 0 and 1 share a centre near the origin, 2 and 3 one far from it; neither pair
  // crosses, so both probe (0, 0), which 0 and 1 cover.
  const overlapInput in =
      overlapInputOf(circlesOf({{0.3, 0.2, 1}, {0.3, 0.2, 1}, {50, 50, 1}, {50, 50, 1}}));
  ASSERT_EQ(elementsOf(in.table), (std::vector<elements>{{1}, {0}, {3}, {2}}));
  const stepRun run = runStep(optionsOf(2, 2), in, allIn(in));
  EXPECT_EQ(run.result, (std::vector<elements>{{1, 0}, {0}}));
  EXPECT_EQ(run.pairs, 4);
}

// Circles 0-4 share a point (I_o becomes 5); rows are set by hand: six rows of 4,
// one of 3 and three empty ones.
overlapInput earlyStopInput() {
  overlapInput in = overlapInputOf(circlesOf({{0, 0, 1},
                                              {0.1, 0, 1},
                                              {0, 0.1, 1},
                                              {0.1, 0.1, 1},
                                              {0.05, 0.05, 1},
                                              {50, 0, 1},
                                              {51, 0, 1},
                                              {52, 0, 1},
                                              {53, 0, 1},
                                              {54, 0, 1}}));
  in.table = setListOf({{1, 2, 3, 4},
                        {0, 2, 3, 4},
                        {0, 1, 3, 4},
                        {0, 1, 2, 4},
                        {0, 1, 2, 3},
                        {6, 7, 8, 9},
                        {5, 7, 8},
                        {},
                        {},
                        {}});
  in.order = sortOverlapTable(in.table);
  return in;
}

TEST(IterativeStep, CodeOneStopsAtTheFirstRowBelowTheBarLessOne) {
  const overlapInput in = earlyStopInput();
  const stepRun stop = runStep(optionsOf(1, 1), in, allIn(in));
  EXPECT_EQ(stop.result, (std::vector<elements>{{4, 3, 2, 1, 0}}));
  EXPECT_EQ(stop.processed, 6);  // every row of 4 with I_o = 5, not the row of 3
  EXPECT_EQ(stop.pairs, 24);
  const stepRun full = runStep(optionsOf(2, 1), in, allIn(in));
  EXPECT_EQ(full.result, stop.result);
  EXPECT_EQ(full.processed, 10);
  EXPECT_EQ(full.pairs, 27);
}

TEST(IterativeStep, MaskChoosesSeedsAndVisitedRowsButNotWhatProbesCount) {
  // Circles 3, 4, 5 are the three-circle region; 8 and 9 overlap; the rest stand alone.
  std::vector<disc> discs;
  for (int i = 0; i < 12; ++i) discs.push_back({100.0 * (i + 1), 0, 1});
  discs[3] = {0, 0, 1};
  discs[4] = {1, 0, 1};
  discs[5] = {0.5, 0.8, 1};
  discs[9] = {901, 0, 1};
  discs[8] = {900, 0, 1};
  const overlapInput in = overlapInputOf(circlesOf(discs));
  const stepRun run = runStep(optionsOf(2, 3), in, onlyThese(12, {4, 9}));
  EXPECT_EQ(run.processed, 2);
  EXPECT_EQ(run.pairs, 3);
  EXPECT_EQ(run.result, (std::vector<elements>{{5, 4, 3}, {5, 4}, {4, 3}}));

  const overlapInput alone = overlapInputOf(circlesOf({{0, 0, 1},
                                                       {10, 0, 1},
                                                       {20, 0, 1},
                                                       {30, 0, 1},
                                                       {40, 0, 1},
                                                       {50, 0, 1},
                                                       {60, 0, 1},
                                                       {70, 0, 1},
                                                       {80, 0, 1},
                                                       {90, 0, 1}}));
  const stepRun seeds = runStep(optionsOf(2, 3), alone, onlyThese(10, {4, 9}));
  EXPECT_EQ(seeds.result, (std::vector<elements>{{4}, {9}, {0}}));
  EXPECT_EQ(seeds.processed, 2);
  EXPECT_EQ(seeds.pairs, 0);
}

TEST(IterativeStep, WithoutCirclesEverySlotHoldsAnEmptySet) {
  const overlapInput in = overlapInputOf(circleList{});
  const stepRun run = runStep(optionsOf(2, 3), in, {});
  EXPECT_EQ(run.result, (std::vector<elements>{{}, {}, {}}));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.processed, 0);
}

TEST(IterativeStep, ProgressLinesEveryHundredExaminedPositions) {
  std::vector<disc> discs;
  for (int i = 0; i < 250; ++i) discs.push_back({10.0 * i, 0, 1});
  const overlapInput in = overlapInputOf(circlesOf(discs));
  const stepRun all = runStep(optionsOf(2, 1), in, allIn(in));
  EXPECT_EQ(all.out,
            "  Processing 0-th element (size 0, I_o 1)\n"
            "  Processing 100-th element (size 0, I_o 1)\n"
            "  Processing 200-th element (size 0, I_o 1)\n");
  std::vector<int32_t> mask = allIn(in);
  mask[static_cast<size_t>(in.order[100])] = 0;
  const stepRun masked = runStep(optionsOf(2, 1), in, mask);
  EXPECT_EQ(masked.out,
            "  Processing 0-th element (size 0, I_o 1)\n"
            "  Processing 200-th element (size 0, I_o 1)\n");
  EXPECT_EQ(masked.processed, 249);
}

// The step exactly as its rules read: every crossing point probed with a fresh
// search into a fresh set, sorted, and offered when it is larger than I_o.
stepRun plainStep(const stepOptions& options, const overlapInput& in,
                  const std::vector<int32_t>& mask) {
  stepRun run;
  const int32_t n = mySetSet_count(in.table);
  mySetSet result = mySetSet_new(options.L);
  for (int32_t slot = 0, i = 0; slot < options.L; ++slot) {
    while (i < n && mask[static_cast<size_t>(i)] != 1) ++i;
    auto seed = std::make_unique<mySet>();
    if (n > 0) seed->elts.push_back(i < n ? i++ : 0);
    result.items[static_cast<size_t>(slot)] = std::move(seed);
  }
  int32_t bar = mySet_count(*result.items.back());
  char line[128];
  for (int32_t j = 0; j < n; ++j) {
    const int32_t a = in.order[static_cast<size_t>(j)];
    if (mask[static_cast<size_t>(a)] != 1) continue;
    const mySet& row = *in.table.items[static_cast<size_t>(a)];
    if (options.earlyStop && mySet_count(row) < bar - 1) break;
    ++run.processed;
    if (j % 100 == 0) {
      std::snprintf(line, sizeof line, "  Processing %d-th element (size %d, I_o %d)\n", j,
                    mySet_count(row), bar);
      run.out += line;
    }
    for (const int32_t b : row.elts) {
      double p[4];
      intersection_ofTwoCircles(in.circles.items[static_cast<size_t>(b)],
                                in.circles.items[static_cast<size_t>(a)], p[0], p[1], p[2], p[3]);
      ++run.pairs;
      for (int k = 0; k < 4; k += 2) {
        const float probe[2] = {static_cast<float>(p[k]), static_cast<float>(p[k + 1])};
        auto set = std::make_unique<mySet>();
        rangeSearch(*set, in.R_C, in.R_C.root, probe, 0.0, in.info);
        mySet_sort(*set);
        if (mySet_count(*set) > bar) {
          mySetSet_updateSortDescendingOrder(result, set);
          bar = mySet_count(*result.items.back());
        }
      }
    }
  }
  run.result = elementsOf(result);
  return run;
}

std::vector<int32_t> randomMask(std::mt19937& rng, size_t n, int kind) {
  std::vector<int32_t> mask(n, 1);
  if (kind == 0) return mask;
  for (int32_t& m : mask) m = rng() % (kind == 1 ? 2 : 10) == 0 ? 1 : (kind == 1 ? 0 : 2);
  return mask;
}

// The step skips repeated probe points and answers its searches from a grid when
// that pays; neither may change a set, a slot, a counter or a line.
TEST(IterativeStep, EqualsThePlainFormOnRandomInputs) {
  std::mt19937 rng(2024);
  int cases = 0;
  for (int shape = 0; shape < 4; ++shape) {
    for (const int32_t method : {1, 2}) {
      for (int maskKind = 0; maskKind < 3; ++maskKind) {
        const int32_t n = 120 + static_cast<int32_t>(rng() % 200);
        const rtreeInfo info = rng() % 2 ? treeInfo(2, 6, 3) : treeInfo();
        overlapInput in = overlapInputOf(randomCircles(rng, n, shape), info);
        // Rows need not be symmetric (the two sides round differently); drop a few
        // entries so that some pairs are seen from one side only.
        for (auto& row : in.table.items) {
          std::erase_if(row->elts, [&](int32_t) { return rng() % 8 == 0; });
        }
        in.order = sortOverlapTable(in.table);
        const stepOptions options = optionsOf(method, 1 + static_cast<int32_t>(rng() % 5));
        const std::vector<int32_t> mask = randomMask(rng, static_cast<size_t>(n), maskKind);
        const stepRun plain = plainStep(options, in, mask);
        const stepRun fast = runStep(options, in, mask);
        SCOPED_TRACE("shape " + std::to_string(shape) + ", method " + std::to_string(method) +
                     ", mask " + std::to_string(maskKind));
        EXPECT_EQ(fast.result, plain.result);
        EXPECT_EQ(fast.processed, plain.processed);
        EXPECT_EQ(fast.pairs, plain.pairs);
        EXPECT_EQ(fast.out, plain.out);
        ++cases;
      }
    }
  }
  EXPECT_EQ(cases, 24);
}

// Circles that all overlap: every probe finds nearly the same set, again and again,
// and with L above the number of distinct sets I_o stays at 1. The sets the result
// already holds are recognised before they are sorted; nothing else may change.
TEST(IterativeStep, EqualsThePlainFormWhereEveryProbeFindsTheSameFewSets) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> near(0.0, 0.01);
  std::uniform_real_distribution<double> wide(3.0, 3.2);
  for (const int32_t n : {40, 100}) {
    std::vector<disc> discs;
    for (int32_t i = 0; i < n; ++i) discs.push_back({near(rng), near(rng), wide(rng)});
    // A few circles apart, so that some probes find other sets.
    for (int32_t i = 0; i < 5; ++i) discs.push_back({10.0 + i, 0.0, 0.8});
    for (const rtreeInfo& info : {treeInfo(1, 2, 1), treeInfo()}) {
      overlapInput in = overlapInputOf(circlesOf(discs), info);
      for (const int32_t method : {1, 2}) {
        for (const int32_t L : {1, 3, 10, 80}) {
          const stepOptions options = optionsOf(method, L);
          const std::vector<int32_t> mask(in.circles.items.size(), 1);
          const stepRun plain = plainStep(options, in, mask);
          const stepRun fast = runStep(options, in, mask);
          SCOPED_TRACE("n " + std::to_string(n) + ", M " + std::to_string(info.M) + ", method " +
                       std::to_string(method) + ", L " + std::to_string(L));
          EXPECT_EQ(fast.result, plain.result);
          EXPECT_EQ(fast.processed, plain.processed);
          EXPECT_EQ(fast.pairs, plain.pairs);
          EXPECT_EQ(fast.out, plain.out);
        }
      }
    }
  }
}

// The run of code 2 without a table: the ceilings counted on threads, then the
// visit; the probes answered by the grid or by the tree.
stepRun runCeilingStep(const stepOptions& options, const overlapInput& in, int32_t threads,
                       bool withGrid) {
  pointIndex grid;
  const bool useGrid = withGrid && pointIndex_build(grid, in.R_C, in.info);
  const pointSearch search{in.R_C, useGrid ? &grid : nullptr, in.info};
  rowCeilings ceilings;
  EXPECT_TRUE(rowCeilings_build(ceilings, in.circles, search, threads));
  // The visit prepares the rows ahead on as many threads.
  stepScope scope(options, threads);
  const mySetSet result = iterativeStep_forRowCeilings(scope.context, ceilings, search,
                                                       entryOrder(ceilings.sizes), in.circles);
  stepRun run;
  run.out = scope.lines();
  run.result = elementsOf(result);
  run.processed = scope.stat.noOfProcessedEntry;
  run.pairs = scope.stat.noOfIntersection;
  return run;
}

// The largest set that the tree's search finds at a probe of row a, kCountUnknown
// for kCountUnknown or more; 0 for an empty row.
int32_t plainCeiling(const overlapInput& in, int32_t a) {
  int32_t largest = 0;
  for (const int32_t b : in.table.items[static_cast<size_t>(a)]->elts) {
    double p[4];
    intersection_ofTwoCircles(in.circles.items[static_cast<size_t>(b)],
                              in.circles.items[static_cast<size_t>(a)], p[0], p[1], p[2], p[3]);
    for (int k = 0; k < 4; k += 2) {
      const float probe[2] = {static_cast<float>(p[k]), static_cast<float>(p[k + 1])};
      mySet found;
      rangeSearch(found, in.R_C, in.R_C.root, probe, 0.0, in.info);
      largest = std::max(largest, mySet_count(found));
    }
  }
  return std::min<int32_t>(largest, kCeilingUnknown);
}

// Pairs of circles that nearly touch, far enough from the origin that single
// precision moves the squares' circles off the circles: some pairs are then in one
// of their two rows only.
circleList nearlyTouchingPairsFarOut(std::mt19937& rng, int32_t pairs) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  circleList list;
  for (int32_t i = 0; i < pairs; ++i) {
    const double x = 1e5 + unit(rng) * 40.0;
    const double y = 1e5 + unit(rng) * 40.0;
    const double r = 0.5 + unit(rng) * 3.0;
    const double angle = unit(rng) * 6.283;
    const double other = 0.5 + unit(rng) * 3.0;
    const double d = r + other + (unit(rng) - 0.5) * 0.2;
    list.items.push_back(circle{r, x, y});
    list.items.push_back(circle{other, x + d * std::cos(angle), y + d * std::sin(angle)});
  }
  return list;
}

// Two circles each, a pair that only one of the two rows holds: a row whose one
// pair is probed from its side alone.
std::vector<circleList> oneSidedPairs(std::mt19937& rng) {
  const circleList candidates = nearlyTouchingPairsFarOut(rng, 400);
  const rtreeInfo info = treeInfo();
  std::vector<circleList> found;
  for (size_t i = 0; i + 1 < candidates.items.size(); i += 2) {
    const circleList pair{{candidates.items[i], candidates.items[i + 1]}};
    if (overlapRow_holds(pair, 0, 1, info) != overlapRow_holds(pair, 1, 0, info)) {
      found.push_back(pair);
    }
  }
  return found;
}

// Every probe of a row is in its ceiling, whichever of the two rows of a pair
// searched it and on whichever worker: rows shared across blocks of the count,
// probes at (0, 0), and sets larger than a byte holds.
TEST(RowCeilings, AreTheRowSizesAndTheLargestProbeSetOfEachRow) {
  std::mt19937 rng(606);
  std::vector<circleList> inputs;
  // The grid and the clusters stack their circles on few centres: fewer of them.
  for (int shape = 0; shape < 3; ++shape) {
    inputs.push_back(randomCircles(rng, shape == 0 ? 1500 : 600, shape));
  }
  std::vector<disc> crowd;
  for (int i = 0; i < 300; ++i) crowd.push_back({0.3 + i % 5 * 1e-3, 0.2, 3.0 + i % 7 * 0.01});
  inputs.push_back(circlesOf(crowd));
  inputs.push_back(nearlyTouchingPairsFarOut(rng, 400));
  const std::vector<circleList> oneSided = oneSidedPairs(rng);
  ASSERT_GE(oneSided.size(), 4u);
  inputs.insert(inputs.end(), oneSided.begin(), oneSided.end());
  for (size_t k = 0; k < inputs.size(); ++k) {
    const overlapInput in = overlapInputOf(inputs[k], treeInfo(2, 6, 3));
    for (const int32_t threads : {1, 4}) {
      pointIndex grid;
      const bool useGrid = pointIndex_build(grid, in.R_C, in.info);
      const pointSearch search{in.R_C, useGrid ? &grid : nullptr, in.info};
      rowCeilings ceilings;
      ASSERT_TRUE(rowCeilings_build(ceilings, in.circles, search, threads));
      const auto n = static_cast<int32_t>(in.circles.items.size());
      ASSERT_EQ(ceilings.sizes.size(), static_cast<size_t>(n));
      for (int32_t a = 0; a < n; ++a) {
        ASSERT_EQ(ceilings.sizes[static_cast<size_t>(a)],
                  mySet_count(*in.table.items[static_cast<size_t>(a)]))
            << "input " << k << ", row " << a;
        // A ceiling may be the walk's bound of a probe set rather than its size:
        // never below, so a row it lets pass may be searched in vain, never skipped
        // wrongly.
        ASSERT_GE(ceilings.largest[static_cast<size_t>(a)], plainCeiling(in, a))
            << "input " << k << ", threads " << threads << ", row " << a;
      }
      // The refined ceilings of every other row: never above the count, never below
      // the largest probe set, the rest untouched.
      std::vector<uint8_t> chosen(static_cast<size_t>(n), 0);
      for (int32_t a = 0; a < n; a += 2) chosen[static_cast<size_t>(a)] = 1;
      std::vector<ceilingSize> refined = ceilings.largest;
      rowCeilings_refine(refined, ceilings, in.circles, search, chosen, threads);
      for (int32_t a = 0; a < n; ++a) {
        const auto at = static_cast<size_t>(a);
        if (chosen[at] == 0) {
          ASSERT_EQ(refined[at], ceilings.largest[at]);
          continue;
        }
        ASSERT_LE(refined[at], ceilings.largest[at]) << "input " << k << ", row " << a;
        ASSERT_GE(refined[at], plainCeiling(in, a)) << "input " << k << ", row " << a;
      }
    }
  }
}

TEST(RowCeilings, AreNotCountedOverATreeOfOtherCircles) {
  std::mt19937 rng(4);
  const overlapInput in = overlapInputOf(randomCircles(rng, 50, 0));
  circleList moved = in.circles;
  moved.items[3].x += 1.0;
  const pointSearch search{in.R_C, nullptr, in.info};
  rowCeilings ceilings;
  EXPECT_FALSE(rowCeilings_build(ceilings, moved, search));
  EXPECT_TRUE(ceilings.sizes.empty());
}

// A size comes back only for the very point it was stored for, whatever else has
// been stored since in the same slot.
TEST(ProbeSizeCache, AnswersOnlyForThePointStoredInItsSlot) {
  probeSizeCache cache;
  EXPECT_EQ(cache.find({1.0f, 2.0f}), -1);
  // Far more points than slots, among them neighbours a unit in the last place apart.
  std::vector<floatPoint> points;
  for (int i = 0; i < 40000; ++i) {
    const auto x = static_cast<float>(i / 200);
    const float y = i % 2 == 0 ? static_cast<float>(i % 200)
                               : std::nextafter(static_cast<float>(i % 200 - 1), 1000.0f);
    points.push_back({x, y});
  }
  for (size_t i = 0; i < points.size(); ++i) cache.store(points[i], static_cast<int32_t>(i % 977));
  int answered = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t size = cache.find(points[i]);
    EXPECT_TRUE(size == -1 || size == static_cast<int32_t>(i % 977)) << i;
    answered += size >= 0 ? 1 : 0;
  }
  EXPECT_GT(answered, 1000);
  EXPECT_EQ(cache.find(points.back()), static_cast<int32_t>((points.size() - 1) % 977));
  EXPECT_EQ(cache.find({std::nextafter(1.5f, 2.0f), 2.5f}), -1);
  cache.store({1.5f, 2.5f}, 0);
  EXPECT_EQ(cache.find({1.5f, 2.5f}), 0);
  EXPECT_EQ(cache.find({2.5f, 1.5f}), -1);
}

// Searches from many threads at once through a grid made on demand: before the
// grid, during its making and after it, every set is the tree's.
TEST(LazyPointIndex, EverySearchIsTheTreesWhenTheGridComesEarlyLateOrNever) {
  std::mt19937 rng(17);
  for (const int shape : {0, 3}) {
    const overlapInput in = overlapInputOf(randomCircles(rng, 600, shape));
    std::vector<floatPoint> probes;
    for (int32_t a = 0; a < circleList_count(in.circles); ++a) {
      for (const int32_t b : in.table.items[static_cast<size_t>(a)]->elts) {
        floatPoint first{};
        floatPoint second{};
        pairProbes(in.circles, a, b, first, second);
        probes.push_back(first);
        probes.push_back(second);
      }
    }
    ASSERT_GT(probes.size(), 2000u);
    std::vector<std::vector<int32_t>> expected(probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
      mySet found;
      const float at[kDim] = {probes[i].x, probes[i].y};
      rangeSearch(found, in.R_C, in.R_C.root, at, 0.0, in.info);
      expected[i] = found.elts;
    }
    for (const int64_t limit : {int64_t{0}, int64_t{700}, int64_t{1} << 40}) {
      lazyPointIndex grid(in.R_C, in.info, 4, limit);
      const pointSearch search{in.R_C, nullptr, in.info, nullptr, &grid};
      std::vector<std::vector<int32_t>> sets(probes.size());
      parallelFor(8, static_cast<int64_t>(probes.size()), 16,
                  [&](int64_t begin, int64_t end, int32_t) {
                    for (int64_t i = begin; i < end; ++i) {
                      mySet found;
                      pointSearch_run(search, probes[static_cast<size_t>(i)], found);
                      sets[static_cast<size_t>(i)] = found.elts;
                    }
                  });
      EXPECT_EQ(sets, expected) << "shape " << shape << ", limit " << limit;
      EXPECT_EQ(grid.made(), limit < (int64_t{1} << 40)) << "shape " << shape;
    }
  }
}

// Squares so crowded in a few cells that the grid would be slower than the tree,
// among too many others for one pass over all of them to pay: 1300 near-coincident
// circles of radius 700, and 900 clusters of four small ones far off. The grid is
// declined, and every search, whether its grid is made up front or on demand, is
// the tree's; a step that went on to read the declined grid would find nothing, or
// read past its arrays. The rows visited are those of the small circles alone:
// the crowded rows would take a million pairs.
TEST(IterativeStep, WhereTheGridDeclinesBusyCellsTheTreeAnswers) {
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> near(0.0, 1e-3);
  std::vector<disc> discs;
  for (int32_t i = 0; i < 1300; ++i) discs.push_back({near(rng), near(rng), 700.0 + near(rng)});
  for (int32_t k = 0; k < 900; ++k) {
    const double x = 3000.0 + 100.0 * (k % 30) + near(rng);
    const double y = 3000.0 + 100.0 * (k / 30) + near(rng);
    for (const double dx : {0.0, 0.3}) {
      for (const double dy : {0.0, 0.3}) discs.push_back({x + dx, y + dy, 0.5});
    }
  }
  const circleList circles = circlesOf(discs);
  const auto n = static_cast<int32_t>(circles.items.size());
  overlapInput in{circles, treeInfo(), {}, mySetSet_new(0), {}};
  in.R_C = buildCircleTree(in.circles, in.info);
  pointIndex declined;
  ASSERT_FALSE(pointIndex_build(declined, in.R_C, in.info));
  // The crowded rows left empty and out of the mask.
  std::vector<int32_t> mask(static_cast<size_t>(n), 0);
  for (int32_t a = 0; a < n; ++a) {
    auto row = std::make_unique<mySet>();
    if (a >= 1300) {
      overlapRow(in.circles, a, in.R_C, in.info, *row);
      mask[static_cast<size_t>(a)] = 1;
    }
    mySetSet_insert(in.table, std::move(row));
  }
  in.order = sortOverlapTable(in.table);

  // Made on demand: from the first search, on several threads.
  std::vector<floatPoint> probes;
  for (int32_t a = 0; a < n; a += a < 1300 ? 97 : 1) {
    const elements row =
        a < 1300 ? elements{(a + 1) % 1300} : in.table.items[static_cast<size_t>(a)]->elts;
    for (const int32_t b : row) {
      floatPoint first{};
      floatPoint second{};
      pairProbes(in.circles, a, b, first, second);
      probes.push_back(first);
      probes.push_back(second);
    }
  }
  lazyPointIndex grid(in.R_C, in.info, 4, 0);
  const pointSearch search{in.R_C, nullptr, in.info, nullptr, &grid};
  std::vector<elements> sets(probes.size());
  parallelFor(4, static_cast<int64_t>(probes.size()), 64, [&](int64_t begin, int64_t end, int32_t) {
    for (int64_t i = begin; i < end; ++i) {
      mySet found;
      pointSearch_run(search, probes[static_cast<size_t>(i)], found);
      sets[static_cast<size_t>(i)] = found.elts;
    }
  });
  EXPECT_FALSE(grid.made());
  int64_t found = 0;
  for (size_t i = 0; i < probes.size(); ++i) {
    mySet fromTree;
    const float at[kDim] = {probes[i].x, probes[i].y};
    rangeSearch(fromTree, in.R_C, in.R_C.root, at, 0.0, in.info);
    ASSERT_EQ(sets[i], fromTree.elts) << "probe " << i;
    found += mySet_count(fromTree);
  }
  EXPECT_GT(found, static_cast<int64_t>(probes.size()));

  // Made up front by the step over the table, which has pairs enough to want it.
  for (const int32_t code : {2, 1}) {
    for (const int32_t L : {1, 3}) {
      const stepRun plain = plainStep(optionsOf(code, L), in, mask);
      const stepRun fast = runStep(optionsOf(code, L), in, mask);
      EXPECT_EQ(fast.result, plain.result) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.processed, plain.processed) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.pairs, plain.pairs) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.out, plain.out) << "code " << code << ", L " << L;
      EXPECT_GE(plain.result[0].size(), 4u) << "code " << code << ", L " << L;
    }
  }
}

// The sizes of every probe, counted on several workers that read each other's rows:
// a pair whose points two rows share is counted by the row that comes first and
// read off it by the other once that row is marked done. Each size is the search's,
// or with the walks of the Euclidean metric a bound never below it; the rows the
// mask admits alone are counted.
TEST(ProbeCounts, OnSeveralWorkersAreTheSizesOfTheSearches) {
  // Many blocks of rows, a few pairs a row: the workers meet at the blocks' edges.
  std::mt19937 rng(272);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<disc> spread;
  for (int i = 0; i < 3000; ++i) {
    spread.push_back({300 * unit(rng), 300 * unit(rng), 2 + 4 * unit(rng)});
  }
  const overlapInput in = overlapInputOf(circlesOf(spread), treeInfo(2, 6, 3));
  const overlapTable table = overlapTable_of(in.table);
  const auto n = static_cast<int32_t>(in.circles.items.size());
  for (const int32_t metric : {2, 1}) {
    const rtreeInfo info = rtreeInfo_withMetric(in.info, metric);
    const pointSearch search{in.R_C, nullptr, info};
    for (const int maskKind : {0, 1}) {
      const std::vector<int32_t> mask = randomMask(rng, static_cast<size_t>(n), maskKind);
      probeCounts counts;
      ASSERT_TRUE(probeCounts_build(counts, table, in.circles, mask, search, int64_t{1} << 30, 4));
      for (int32_t a = 0; a < n; ++a) {
        const auto row = static_cast<size_t>(a);
        if (mask[row] != 1) {
          ASSERT_EQ(counts.start[row], -1);
          continue;
        }
        const elements& elts = in.table.items[row]->elts;
        for (size_t j = 0; j < elts.size(); ++j) {
          floatPoint probe[2]{};
          pairProbes(in.circles, a, elts[j], probe[0], probe[1]);
          const auto slot = static_cast<size_t>(counts.start[row]) + j;
          const probeSize got[2] = {counts.first[slot], counts.second[slot]};
          for (int side = 0; side < 2; ++side) {
            mySet found;
            const float at[kDim] = {probe[side].x, probe[side].y};
            rangeSearch(found, in.R_C, in.R_C.root, at, 0.0, info);
            const auto size =
                static_cast<probeSize>(std::min<int32_t>(mySet_count(found), kCountUnknown));
            const std::string where = "metric " + std::to_string(metric) + ", mask " +
                                      std::to_string(maskKind) + ", row " + std::to_string(a);
            if (metric == 2) {
              ASSERT_GE(got[side], size) << where;
            } else {
              ASSERT_EQ(got[side], size) << where;
            }
          }
        }
      }
    }
  }
}

// The visit that searches again only rows whose ceiling beats I_o, and offers every
// probe of them, gives the sets, slots, counters and lines of the plain step, with
// code 1's early stop (before, within and after a batch of rows prepared ahead, and
// after the ceilings are refined) and without.
TEST(IterativeStep, WithRowCeilingsEqualsThePlainForm) {
  std::mt19937 rng(909);
  int32_t stoppedEarly = 0;
  int32_t stoppedLate = 0;
  for (int shape = 0; shape < 4; ++shape) {
    // More circles than two blocks of the count where they spread out.
    for (const int32_t n : {150, shape == 0 ? 900 : 400}) {
      const rtreeInfo info = rng() % 2 ? treeInfo(2, 6, 3) : treeInfo();
      const overlapInput in = overlapInputOf(randomCircles(rng, n, shape), info);
      const std::vector<int32_t> mask(static_cast<size_t>(n), 1);
      for (const int32_t code : {2, 1}) {
        for (const int32_t L : {1, 3, 40}) {
          const stepRun plain = plainStep(optionsOf(code, L), in, mask);
          if (code == 1 && plain.processed < n) {
            ++(plain.processed > n / 4 ? stoppedLate : stoppedEarly);
          }
          for (const int32_t threads : {1, 4}) {
            for (const bool withGrid : {true, false}) {
              const stepRun fast = runCeilingStep(optionsOf(code, L), in, threads, withGrid);
              SCOPED_TRACE("shape " + std::to_string(shape) + ", n " + std::to_string(n) +
                           ", code " + std::to_string(code) + ", L " + std::to_string(L) +
                           ", threads " + std::to_string(threads) +
                           (withGrid ? ", grid" : ", tree"));
              EXPECT_EQ(fast.result, plain.result);
              EXPECT_EQ(fast.processed, plain.processed);
              EXPECT_EQ(fast.pairs, plain.pairs);
              EXPECT_EQ(fast.out, plain.out);
            }
          }
        }
      }
    }
  }
  // A cluster among isolated circles: I_o reaches the cluster's depth within its
  // rows, and the isolated rows stop the visit before the ceilings are refined.
  std::vector<disc> clustered;
  for (int32_t i = 0; i < 12; ++i) clustered.push_back({0.05 * (i % 4), 0.07 * (i / 4), 1.0});
  for (int32_t i = 0; i < 500; ++i)
    clustered.push_back({10.0 * (i % 25), 100.0 + 10.0 * (i / 25), 1.0});
  const overlapInput in = overlapInputOf(circlesOf(clustered));
  for (const int32_t L : {1, 3}) {
    const stepRun plain = plainStep(optionsOf(1, L), in, allIn(in));
    if (plain.processed < static_cast<int64_t>(clustered.size()) / 4) ++stoppedEarly;
    for (const int32_t threads : {1, 4}) {
      const stepRun fast = runCeilingStep(optionsOf(1, L), in, threads, true);
      EXPECT_EQ(fast.result, plain.result) << "cluster, L " << L << ", threads " << threads;
      EXPECT_EQ(fast.processed, plain.processed) << "cluster, L " << L << ", threads " << threads;
      EXPECT_EQ(fast.pairs, plain.pairs) << "cluster, L " << L << ", threads " << threads;
      EXPECT_EQ(fast.out, plain.out) << "cluster, L " << L << ", threads " << threads;
    }
  }
  EXPECT_GT(stoppedEarly, 0);
  EXPECT_GT(stoppedLate, 0);
  std::vector<circleList> oneSided = oneSidedPairs(rng);
  ASSERT_GE(oneSided.size(), 4u);
  oneSided.push_back(nearlyTouchingPairsFarOut(rng, 300));
  for (size_t k = 0; k < oneSided.size(); ++k) {
    const overlapInput in = overlapInputOf(oneSided[k]);
    for (const int32_t L : {1, 4}) {
      const stepRun plain = plainStep(optionsOf(2, L), in, allIn(in));
      const stepRun fast = runCeilingStep(optionsOf(2, L), in, 4, true);
      EXPECT_EQ(fast.result, plain.result) << "pairs in one row, input " << k << ", L " << L;
      EXPECT_EQ(fast.out, plain.out) << "pairs in one row, input " << k << ", L " << L;
    }
  }
  // Too few circles to name L seeds, and none at all.
  const overlapInput three = overlapInputOf(threeCircles());
  EXPECT_EQ(runCeilingStep(optionsOf(2, 5), three, 1, true).result,
            plainStep(optionsOf(2, 5), three, allIn(three)).result);
  const overlapInput none = overlapInputOf(circleList{});
  EXPECT_EQ(runCeilingStep(optionsOf(2, 2), none, 1, true).result, (std::vector<elements>{{}, {}}));
}

// Where every probe finds more circles than a ceiling holds, every row is searched
// again: the sets are those of the plain step all the same.
TEST(IterativeStep, WithRowCeilingsEqualsThePlainFormWhereSetsOutgrowAByte) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> near(0.0, 0.01);
  std::uniform_real_distribution<double> wide(3.0, 3.2);
  std::vector<disc> discs;
  for (int32_t i = 0; i < 280; ++i) discs.push_back({near(rng), near(rng), wide(rng)});
  for (int32_t i = 0; i < 5; ++i) discs.push_back({10.0 + i, 0.0, 0.8});
  const overlapInput in = overlapInputOf(circlesOf(discs), treeInfo());
  for (const int32_t code : {2, 1}) {
    for (const int32_t L : {1, 10}) {
      const stepRun plain = plainStep(optionsOf(code, L), in, allIn(in));
      const stepRun fast = runCeilingStep(optionsOf(code, L), in, 4, true);
      EXPECT_EQ(fast.result, plain.result) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.out, plain.out) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.pairs, plain.pairs) << "code " << code << ", L " << L;
      EXPECT_EQ(fast.processed, plain.processed) << "code " << code << ", L " << L;
    }
  }
}

// The largest number of circles that cover, within the search's rules (inside the
// stored square, within 1e-5 of its circle), any point that the step probes.
int32_t bruteForceBest(const overlapInput& in) {
  const auto n = static_cast<int32_t>(in.circles.items.size());
  int32_t best = n > 0 ? 1 : 0;
  for (int32_t a = 0; a < n; ++a) {
    for (const int32_t b : in.table.items[static_cast<size_t>(a)]->elts) {
      double p[4];
      intersection_ofTwoCircles(in.circles.items[static_cast<size_t>(b)],
                                in.circles.items[static_cast<size_t>(a)], p[0], p[1], p[2], p[3]);
      for (int k = 0; k < 4; k += 2) {
        const float px = static_cast<float>(p[k]);
        const float py = static_cast<float>(p[k + 1]);
        int32_t covering = 0;
        for (const circle& c : in.circles.items) {
          const float lx = static_cast<float>(c.x - c.radius);
          const float hx = static_cast<float>(c.x + c.radius);
          const float ly = static_cast<float>(c.y - c.radius);
          const float hy = static_cast<float>(c.y + c.radius);
          if (px < lx || px > hx || py < ly || py > hy) continue;
          const auto dx = static_cast<double>((lx + hx) * 0.5f - px);
          const auto dy = static_cast<double>((ly + hy) * 0.5f - py);
          if (std::sqrt(dx * dx + dy * dy) <= static_cast<double>(hx - lx) * 0.5 + 1e-05) {
            ++covering;
          }
        }
        best = std::max(best, covering);
      }
    }
  }
  return best;
}

TEST(IterativeStep, BestValueOfCodeTwoEqualsABruteForceCount) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 4; ++trial) {
    const int32_t objects = 200 + static_cast<int32_t>(rng() % 200);
    std::vector<std::array<float, 2>> o;
    std::vector<std::array<float, 2>> s;
    std::uniform_real_distribution<float> coord(0.0f, 100.0f);
    for (int32_t i = 0; i < objects; ++i) o.push_back({coord(rng), coord(rng)});
    for (int32_t i = 0; i < objects / 10; ++i) s.push_back({coord(rng), coord(rng)});
    const rtreeInfo info = treeInfo(4, 10, 3);
    const pointList objectList = pointsOf(o, 0);
    const twoData pair{objectList, pointsOf(s, objects)};
    const rtree R_P = buildSiteTree(pair.pList, info);
    const overlapInput in =
        overlapInputOf(constructCircle(R_P, objectList, info, 1 + trial % 2, pair), info);
    const stepRun run = runStep(optionsOf(2, 3), in, allIn(in));
    EXPECT_EQ(static_cast<int32_t>(run.result[0].size()), bruteForceBest(in)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace maxrnn
