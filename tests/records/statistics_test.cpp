/*
 * Checks the figures kept for a run and the text they are printed as. Small lists of sets, trees
 * and resource readings with results worked out by hand go through the calculating functions, and
 * the outcome is read from the fields or from the printed lines. The printers write to a FILE*, so
 * the tests capture that output in memory and split it into lines, which they then pick by
 * position. Those positions count the section headings too, so a line added to or dropped from the
 * debug output shifts the indices used in several tests.
 */
#include "records/statistics.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/run.h"

namespace maxrnn {
namespace {

// What a writer puts into a file, as text.
std::string written(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  write(out);
  // Closing comes before reading: buffer and size are only brought up to date by a flush or close
  // of the memory stream. The buffer then belongs to the caller, so it is copied into the string
  // before it is freed.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by a newline becomes a line, and empty lines are kept: "a\n\nb\n" gives "a",
  // "" and "b" and leaves start at 5, the text's size. An unfinished last line leaves start short
  // of the size, which the check after the loop reports.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no newline";
  return lines;
}

// A set of size n holds 0 to n - 1, so size 0 gives an empty set and equal sizes give equal sets.
// The figures expected below count such equal sets separately.
mySetSet setsOfSizes(const std::vector<int32_t>& sizes) {
  mySetSet list = mySetSet_new(0);
  for (int32_t size : sizes) {
    auto set = std::make_unique<mySet>();
    for (int32_t e = 0; e < size; ++e) mySet_insert(*set, e);
    mySetSet_insert(list, std::move(set));
  }
  return list;
}

std::string debugText(const statistics& stat) {
  return written([&](FILE* out) { statistics_print(stat, out); });
}

TEST(StatisticsTest, OverlapTableFigures) {
  statistics stat;
  // Five elements over four sets give 1.25: the empty set adds nothing to the sum but still counts
  // in the divisor.
  statistics_overlapTableStatistics(stat, setsOfSizes({2, 0, 2, 1}));
  EXPECT_EQ(stat.avgOverlapSize, 1.25);
  EXPECT_EQ(stat.overlapTableStorage, 36);
  const std::vector<std::string> lines = linesOf(debugText(stat));
  EXPECT_EQ(lines[1], "1.2500000000");
  EXPECT_EQ(lines[2], "36");

  statistics none;
  statistics_overlapTableStatistics(none, mySetSet_new(0));
  EXPECT_EQ(none.avgOverlapSize, 0.0);
  EXPECT_EQ(none.overlapTableStorage, 0);
}

TEST(StatisticsTest, InfluenceFigures) {
  statistics stat;
  statistics_influenceValueStatistics(stat, setsOfSizes({5, 3, 3}));
  const std::vector<std::string> lines = linesOf(debugText(stat));
  // Index 14 is the maximum, 15 the average, (5 + 3 + 3) / 3, and 16 the minimum.
  EXPECT_EQ(lines[14], "5.0000000000");
  EXPECT_EQ(lines[15], "3.6666666667");
  EXPECT_EQ(lines[16], "3.0000000000");

  statistics one;
  statistics_influenceValueStatistics(one, setsOfSizes({0}));
  EXPECT_EQ(one.maxInfluenceValue, 0.0);
  EXPECT_EQ(one.avgInfluenceValue, 0.0);
  EXPECT_EQ(one.minInfluenceValue, 0.0);

  statistics none;
  // Preset to a value other than zero, so the test shows that an empty list overwrites the maximum
  // instead of leaving it alone.
  none.maxInfluenceValue = 7;
  statistics_influenceValueStatistics(none, mySetSet_new(0));
  EXPECT_EQ(none.maxInfluenceValue, 0.0);
  EXPECT_EQ(none.avgInfluenceValue, 0.0);
  EXPECT_EQ(none.minInfluenceValue, 0.0);
}

TEST(StatisticsTest, TreeFiguresCountRecordsTimesNodeSize) {
  // With M = 50 and two dimensions a node takes 4 * 50 + 8 * 2 + 16 = 232 bytes. The empty tree is
  // its root alone; two points add two data nodes, so 3 * 232 = 696. The smaller M = 10 gives 40 +
  // 16 + 16 = 72.
  const rtreeInfo info{20, 50, 15, 2};
  rtree tree = rtree_new(info);
  statistics stat;
  statistics_rtreeNoOfNodeStorageRootP(stat, tree, info);
  EXPECT_EQ(stat.noOfNodeRootP, 1);
  EXPECT_EQ(stat.storageRootP, 232);

  const float a[2] = {1, 2};
  const float b[2] = {3, 4};
  rtree_insertPoint(tree, a, 0, info);
  rtree_insertPoint(tree, b, 1, info);
  statistics_rtreeNoOfNodeStorageRootC(stat, tree, info);
  EXPECT_EQ(stat.noOfNodeRootC, 3);
  EXPECT_EQ(stat.storageRootC, 696);

  const rtreeInfo small{2, 10, 3, 2};
  const rtree empty = rtree_new(small);
  statistics_rtreeNoOfNodeStorageRootP(stat, empty, small);
  EXPECT_EQ(stat.storageRootP, 72);
}

// Each method's rule, as the table of methods gives it, adds up its own figures.
TEST(StatisticsTest, TotalStorageByMethod) {
  struct storageCase {
    int32_t method;
    int64_t total;
  };
  // Each figure is a different power of ten, so the digits of a total tell which ones were added:
  // 1100 is the two trees without the table or the candidates, and 0 is none of the four.
  const storageCase cases[] = {{1, 1110}, {2, 1110}, {3, 11110}, {4, 1100}, {5, 0}};
  for (const storageCase& c : cases) {
    const methodInfo* row = findMethod(c.method);
    // An assertion that ends the test, since row is dereferenced below.
    ASSERT_NE(row, nullptr) << c.method;
    statistics stat;
    stat.overlapTableStorage = 10;
    stat.storageRootC = 100;
    stat.storageRootP = 1000;
    stat.candidateStorage = 10000;
    statistics_totalStorage(row->storage, stat);
    EXPECT_EQ(stat.totalStorage, c.total) << c.method;
  }
  // No run has code 0, so nothing gives it a total.
  EXPECT_EQ(findMethod(0), nullptr);
  // A total that is not counted keeps what it held.
  statistics kept;
  kept.storageRootC = 100;
  // Starts at 7, not 0, so that either clearing the total or adding the tree's 100 to it would
  // show.
  kept.totalStorage = 7;
  statistics_totalStorage(totalStorageRule::notCounted, kept);
  EXPECT_EQ(kept.totalStorage, 7);
}

TEST(StatisticsTest, CandidateCountersAddUpOverLevels) {
  statistics stat;
  pointListList pairPoints;
  for (int i = 0; i < 10; ++i) {
    pointList points;
    pointList_insert(points, point_new(2));
    pointList_insert(points, point_new(2));
    pointListList_insert(pairPoints, std::move(points));
  }
  // The parentheses matter: this is ten sets of size 2, where braces would make one set of size 10
  // and one of size 2.
  statistics_updateCandidateSize(stat, setsOfSizes(std::vector<int32_t>(10, 2)), 2, pairPoints);
  pointListList triplePoints;
  for (int i = 0; i < 4; ++i) {
    pointList points;
    for (int p = 0; p < 3; ++p) pointList_insert(points, point_new(2));
    pointListList_insert(triplePoints, std::move(points));
  }
  statistics_updateCandidateSize(stat, setsOfSizes(std::vector<int32_t>(4, 3)), 3, triplePoints);
  // A level without candidates must leave the counters as they are: 10 + 4 = 14 candidates and 10
  // * 2 + 4 * 3 = 32 points.
  statistics_updateCandidateSize(stat, mySetSet_new(0), 4, pointListList{});
  const std::vector<std::string> lines = linesOf(debugText(stat));
  EXPECT_EQ(lines[18], "14");
  EXPECT_EQ(lines[19], "32");
  EXPECT_EQ(lines[20], "32");
  // The table and tree figures are still zero here, so the total is the candidate storage alone.
  statistics_totalStorage(totalStorageRule::tableTreesAndCandidates, stat);
  EXPECT_EQ(stat.totalStorage, 32);
}

// The values differ from field to field, so two fields printed in the wrong order would change the
// text. They need not make sense together: the minimum influence is above the maximum.
TEST(StatisticsTest, DebugFileHasTwentyOneLinesInItsSections) {
  statistics stat;
  stat.avgOverlapSize = 2.0 / 3.0;
  stat.overlapTableStorage = 1;
  stat.noOfProcessedEntry = 2;
  stat.noOfIntersection = 3;
  stat.noOfNodeRootP = 4;
  stat.storageRootP = 5;
  stat.noOfNodeRootC = 6;
  stat.storageRootC = int64_t{1} << 33;  // wider than 32 bits, printed whole
  stat.totalStorage = 8;
  stat.maxInfluenceValue = 9;
  stat.avgInfluenceValue = 10.5;
  stat.minInfluenceValue = 11;
  stat.noOfCandidate = 12;
  stat.candidateStorage = 13;
  stat.noOfCandidatePoint = 14;
  EXPECT_EQ(debugText(stat),
            "// overlapTable\n0.6666666667\n1\n// pruning\n2\n3\n// Rtree\n4\n5\n6\n8589934592\n"
            "// totalStorage\n8\n// influence value\n9.0000000000\n10.5000000000\n11.0000000000\n"
            "// apriori\n12\n13\n14\n");
  EXPECT_EQ(linesOf(debugText(statistics{})).size(), 21u);
  EXPECT_EQ(linesOf(debugText(statistics{}))[1], "0.0000000000");
}

rusage reading(long userSeconds, long userMicros, long systemSeconds, long systemMicros) {
  rusage r{};
  r.ru_utime.tv_sec = userSeconds;
  r.ru_utime.tv_usec = userMicros;
  r.ru_stime.tv_sec = systemSeconds;
  r.ru_stime.tv_usec = systemMicros;
  return r;
}

TEST(CalculateExecutionTimeTest, RoundsToSinglePrecision) {
  float user = 0;
  float sys = 0;
  // The user microseconds go down, from 500 to 200, so the difference is 2 seconds less 300
  // microseconds. The ten printed decimals show the nearest float to 1.9997, not the decimal value
  // itself.
  calculateExecutionTime(reading(1, 500, 0, 0), reading(3, 200, 0, 250000), user, sys);
  EXPECT_EQ(user, static_cast<float>(2.0 - 300 * 0.000001));
  EXPECT_EQ(written([&](FILE* out) { std::fprintf(out, "%.10f", static_cast<double>(user)); }),
            "1.9996999502");
  EXPECT_EQ(sys, 0.25f);
  // A difference of whole seconds beyond 2^24 is rounded as a float first.
  calculateExecutionTime(reading(0, 0, 0, 0), reading(16777217, 1, 0, 0), user, sys);
  // 16777217 lies halfway between two floats and rounds to the even one, 16777216; the microsecond
  // is then too small to change it. Rounding only once, at the end, would give 16777218, because
  // the microsecond lifts the sum past the halfway point.
  EXPECT_EQ(user, 16777216.0f);
}

TEST(StatisticsTest, TimeFileHasSevenStepsAnEmptyLineAndTheTotal) {
  stepTimes t;
  // Squares as user seconds make the seven steps the odd numbers 1, 3, ... 13, so a step taken
  // from the wrong pair of readings shows. The total is 49 - 0.
  for (long i = 0; i < 8; ++i) t.readings[i] = reading(i * i, 0, 0, i * 1000);
  const std::vector<std::string> lines =
      linesOf(written([&](FILE* out) { statistics_printTimes(t, out); }));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "1.0000000000\t0.0010000000");
  EXPECT_EQ(lines[1], "3.0000000000\t0.0010000000");
  EXPECT_EQ(lines[6], "13.0000000000\t0.0010000000");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "49.0000000000\t0.0070000002");
}

}  // namespace
}  // namespace maxrnn
