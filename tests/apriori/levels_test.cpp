/*
 * Checks how the level-wise search grows sets of circles that share a region, which levels it
 * keeps, and which L sets it hands back. The inputs combine a chain, which gives pairs only, with
 * clusters of four, which give pairs, triples and one quad each, so the expected counts can be
 * worked out by hand. All tests but the last go through one helper that brute-forces the overlap
 * table, grows the levels and then collects from them, keeping levels, statistics and progress
 * text for the assertions. The last test runs the combined main step instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apriori/apriori.h"
#include "apriori/apriori_fixtures.h"
#include "overlap/overlapSteps.h"
#include "records/events.h"
#include "records/statistics.h"

namespace maxrnn {
namespace {

using namespace testing_apriori;

// A chain of unit circles 1.5 apart: neighbours overlap, no three share a point.
void addChain(std::vector<circle>& circles, int32_t length) {
  // The radius comes first, then the centre. Neighbours 1.5 apart cross in two points because 1.5
  // < 1 + 1, while second neighbours are 3.0 apart and miss each other. A circle's number is its
  // place in the vector, so the order of the add calls fixes the indices in the expected sets.
  for (int32_t i = 0; i < length; ++i) circles.push_back({1.0, 1000.0 + 1.5 * i, 1000.0});
}

// Four circles around one small region, far from everything else: every subset of
// them has a common region with corners.
void addCluster(std::vector<circle>& circles, int32_t c) {
  // Each row is x offset, y offset, radius; the push below moves the radius to the front.
  const double offsets[4][3] = {{0, 0, 1.0}, {0.3, 0.05, 1.1}, {0.1, 0.35, 0.9}, {0.4, 0.3, 1.05}};
  for (const auto& o : offsets) {
    // Clusters with different c lie 100 apart and cannot touch; using the same c twice would lay
    // one on top of the other.
    circles.push_back({o[2], 2000.0 + 100.0 * c + o[0], 2000.0 + o[1]});
  }
}

// The levels are kept beside the result so that a test can still see what was released after the
// collection has run.
struct searchRun {
  aprioriLevels levels;
  mySetSet result;
  statistics stat;
  std::string printed;
};

searchRun runSearch(const std::vector<circle>& circles, int32_t L) {
  searchRun run;
  const circleList list = circlesOf(circles);
  const mySetSet table = bruteForceTable(list);
  recordingSink sink;
  // Growth reports through run.stat and the sink, and both are read only after it has finished.
  const stepContext context{L, false, run.stat, sink};
  run.levels = apriori_growLevels(context, overlapTable_of(table), list);
  run.printed = runEvents_format(sink.events);
  run.result = apriori_collectLargest(run.levels, L);
  return run;
}

// The reference points into run, so run must outlive it; at() throws for a size that has no entry.
const mySetSet& levelOf(const searchRun& run, size_t size) {
  return run.levels.levelTable.at(size);
}

TEST(ReleaseRuleTest, LevelsOfFortyTwelveAndThreeWithLTen) {
  std::vector<circle> circles;
  // The chain takes circles 0 to 22, so the clusters start at 23, 27 and 31.
  addChain(circles, 23);                                   // 22 pairs
  for (int32_t c = 0; c < 3; ++c) addCluster(circles, c);  // 6 pairs, 4 triples, 1 quad each
  const searchRun run = runSearch(circles, 10);

  // The first line counts the 23 + 12 = 35 circles, the later ones the level being joined: 40
  // pairs, 12 triples, 3 quads. Joining the quads gives the empty level five, which ends the
  // growth without a line of its own.
  EXPECT_EQ(run.printed,
            "  Processing 0 out of 35...\n"
            "Processing size 2...\n   Processing 0 out of 40...\n"
            "Processing size 3...\n   Processing 0 out of 12...\n"
            "Processing size 4...\n   Processing 0 out of 3...\n");
  // Level three (12) exceeds L, so level two goes; levels three to five stay.
  ASSERT_EQ(run.levels.levelTable.size(), 6u);
  // Entry k stands for the sets of size k. Level two (40) exceeds L as well, yet entry 1 stays 0;
  // level four (3) does not exceed L, so entry 3 stays 0.
  EXPECT_EQ(run.levels.released, (std::vector<char>{0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(levelOf(run, 2).items.empty());
  EXPECT_EQ(elementsOf(levelOf(run, 3)), (std::vector<elements>{{23, 24, 25},
                                                                {23, 24, 26},
                                                                {23, 25, 26},
                                                                {24, 25, 26},
                                                                {27, 28, 29},
                                                                {27, 28, 30},
                                                                {27, 29, 30},
                                                                {28, 29, 30},
                                                                {31, 32, 33},
                                                                {31, 32, 34},
                                                                {31, 33, 34},
                                                                {32, 33, 34}}));
  EXPECT_EQ(mySetSet_count(levelOf(run, 4)), 3);
  EXPECT_TRUE(levelOf(run, 5).items.empty());
  // The empty level five is stored but does not count as the largest size.
  EXPECT_EQ(run.levels.largestSize, 4);

  // The 3 of size four, then the first 7 of size three.
  EXPECT_EQ(elementsOf(run.result), (std::vector<elements>{{23, 24, 25, 26},
                                                           {27, 28, 29, 30},
                                                           {31, 32, 33, 34},
                                                           {23, 24, 25},
                                                           {23, 24, 26},
                                                           {23, 25, 26},
                                                           {24, 25, 26},
                                                           {27, 28, 29},
                                                           {27, 28, 30},
                                                           {27, 29, 30}}));
  // Every level counts, the final empty one included: 40 + 12 + 3 + 0 candidates,
  // 80 + 36 + 12 circle indices, 80 + 27 + 10 points.
  EXPECT_EQ(run.stat.noOfCandidate, 55);
  EXPECT_EQ(run.stat.candidateStorage, 128);
  EXPECT_EQ(run.stat.noOfCandidatePoint, 117);
}

TEST(ReleaseRuleTest, LevelAboveLReleasesTheLevelBelowOnly) {
  std::vector<circle> circles;
  for (int32_t c = 0; c < 3; ++c) addCluster(circles, c);
  // L = 5: level three (12) exceeds 5, so level two (18) goes; level four (3) does
  // not, so level three stays.
  const searchRun run = runSearch(circles, 5);
  // Three quads leave room for 5 - 3 = 2 triples, taken in level order, so both come from the
  // first cluster.
  EXPECT_EQ(run.levels.released, (std::vector<char>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(
      elementsOf(run.result),
      (std::vector<elements>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {0, 1, 2}, {0, 1, 3}}));
}

TEST(CollectionTest, PairsWithoutTriplesGiveTheFirstLPairs) {
  std::vector<circle> circles;
  addChain(circles, 8);  // 7 pairs
  const searchRun run = runSearch(circles, 5);
  // The join of the 7 pairs is announced, but it finds no triple, so no line for size three
  // follows.
  EXPECT_EQ(run.printed,
            "  Processing 0 out of 8...\nProcessing size 2...\n   Processing 0 out of 7...\n");
  // The empty level three exceeds nothing, so the pairs stay although there are more of them than
  // L.
  EXPECT_EQ(run.levels.released, (std::vector<char>{0, 0, 0, 0}));
  EXPECT_EQ(elementsOf(run.result),
            (std::vector<elements>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(run.stat.noOfCandidate, 7);
  EXPECT_EQ(run.stat.candidateStorage, 14);
  // Each of the 7 pairs keeps its two crossing points.
  EXPECT_EQ(run.stat.noOfCandidatePoint, 14);
}

TEST(CollectionTest, FewerThanLCandidatesGiveThoseThatExistLargestFirst) {
  std::vector<circle> circles;
  addChain(circles, 3);    // pairs (0, 1), (1, 2)
  addCluster(circles, 0);  // circles 3 to 6
  // No level comes near 100, so none is released and all 1 + 4 + 8 = 13 sets are collected; within
  // a size they keep the order of their level.
  const searchRun run = runSearch(circles, 100);
  EXPECT_EQ(run.levels.largestSize, 4);
  EXPECT_EQ(elementsOf(run.result), (std::vector<elements>{{3, 4, 5, 6},
                                                           {3, 4, 5},
                                                           {3, 4, 6},
                                                           {3, 5, 6},
                                                           {4, 5, 6},
                                                           {0, 1},
                                                           {1, 2},
                                                           {3, 4},
                                                           {3, 5},
                                                           {3, 6},
                                                           {4, 5},
                                                           {4, 6},
                                                           {5, 6}}));
}

TEST(CollectionTest, NoOverlapGivesNoSetsAndNoJoin) {
  std::vector<circle> circles = {{1, 0, 0}, {1, 10, 0}, {1, 20, 0}};
  const searchRun run = runSearch(circles, 3);
  EXPECT_EQ(run.printed, "  Processing 0 out of 3...\n");
  // Without any pair the largest size stays at 1 and the result is empty, even though single
  // circles exist.
  EXPECT_EQ(run.levels.largestSize, 1);
  EXPECT_TRUE(run.result.items.empty());
  EXPECT_EQ(run.stat.noOfCandidate, 0);
  EXPECT_EQ(run.stat.candidateStorage, 0);
  EXPECT_EQ(run.stat.noOfCandidatePoint, 0);
}

TEST(CollectionTest, ResultHoldsCopiesThatOutliveTheLevels) {
  std::vector<circle> circles;
  addChain(circles, 4);
  mySetSet result;
  {
    // Not const, so that the result can be moved out; the levels are destroyed at the end of this
    // block, before the sets are read.
    searchRun run = runSearch(circles, 2);
    result = std::move(run.result);
  }
  EXPECT_EQ(elementsOf(result), (std::vector<elements>{{0, 1}, {1, 2}}));
}

TEST(MainStepTest, CollectsFromTheGrownLevels) {
  std::vector<circle> circles;
  addCluster(circles, 0);
  const circleList list = circlesOf(circles);
  statistics stat;
  discardSink sink;
  const stepContext context{2, false, stat, sink};
  const mySetSet result = apriori_mainStep(context, bruteForceTable(list), list);
  // Level three (4) exceeds L = 2 and level four (1) does not, so the triples are still there to
  // supply the second set.
  EXPECT_EQ(elementsOf(result), (std::vector<elements>{{0, 1, 2, 3}, {0, 1, 2}}));
  // The 6 pairs count although their level has been released by then.
  EXPECT_EQ(stat.noOfCandidate, 6 + 4 + 1);
}

}  // namespace
}  // namespace maxrnn
