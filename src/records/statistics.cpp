/*
 * Fills the figures of a statistics record, prints them, and turns processor-time readings into
 * seconds. The tree and table figures are measured on structures already built; the total storage
 * only adds up figures found in the record, so it has to be computed after those its rule reads.
 * Influence figures are replaced on each call, while candidate figures grow from call to call. For
 * the times, the step and whole-run functions choose two readings and calculateExecutionTime
 * subtracts them.
 */
#include "records/statistics.h"

#include <cinttypes>

namespace maxrnn {

namespace {

void treeFigures(const rtree& tree, const rtreeInfo& info, int64_t& nodes, int64_t& storage) {
  int64_t counter = 0;
  // A tree without a root skips the count, so both of its figures become 0.
  if (tree.root != kNoNode) noOfNodeRtree(tree, tree.root, counter, info);
  nodes = counter;
  // Each node counts at the one size that the tree's parameters give, however many entries it
  // holds.
  storage = counter * rtree_nodeSize(info);
}

int64_t setSize(const std::unique_ptr<mySet>& set) {
  // A null set counts as an empty one.
  return set ? static_cast<int64_t>(set->elts.size()) : 0;
}

}  // namespace

void statistics_rtreeNoOfNodeStorageRootP(statistics& stat, const rtree& tree,
                                          const rtreeInfo& info) {
  treeFigures(tree, info, stat.noOfNodeRootP, stat.storageRootP);
}

void statistics_rtreeNoOfNodeStorageRootC(statistics& stat, const rtree& tree,
                                          const rtreeInfo& info) {
  treeFigures(tree, info, stat.noOfNodeRootC, stat.storageRootC);
}

void statistics_overlapTableStatistics(statistics& stat, const mySetSet& table) {
  const auto rows = static_cast<int64_t>(table.items.size());
  int64_t entries = 0;
  for (const auto& row : table.items) entries += setSize(row);
  // Null and empty rows still count as rows. Rows of 2, 0 and 4 entries give an average of 6 / 3 =
  // 2.0, and a table without rows gives 0 instead of a division by zero.
  stat.avgOverlapSize = rows > 0 ? static_cast<double>(entries) / static_cast<double>(rows) : 0.0;
  // Four bytes per entry and four more per row: the same three rows take (3 + 6) * 4 = 36.
  stat.overlapTableStorage = (rows + entries) * 4;
}

void statistics_totalStorage(totalStorageRule rule, statistics& stat) {
  switch (rule) {
    case totalStorageRule::tableAndTrees:
      stat.totalStorage = stat.overlapTableStorage + stat.storageRootC + stat.storageRootP;
      break;
    case totalStorageRule::tableTreesAndCandidates:
      stat.totalStorage =
          stat.overlapTableStorage + stat.storageRootC + stat.storageRootP + stat.candidateStorage;
      break;
    case totalStorageRule::treesOnly:
      stat.totalStorage = stat.storageRootC + stat.storageRootP;
      break;
    case totalStorageRule::notCounted:
      break;
  }
}

void statistics_influenceValueStatistics(statistics& stat, const mySetSet& result) {
  if (result.items.empty()) {
    stat.maxInfluenceValue = stat.avgInfluenceValue = stat.minInfluenceValue = 0.0;
    return;
  }
  // -1 marks that no set has been seen yet; a size is never negative, so it cannot be mistaken for
  // a value.
  stat.maxInfluenceValue = stat.avgInfluenceValue = stat.minInfluenceValue = -1.0;
  for (const auto& set : result.items) {
    const auto value = static_cast<double>(setSize(set));
    if (stat.maxInfluenceValue == -1.0) {
      stat.maxInfluenceValue = stat.avgInfluenceValue = stat.minInfluenceValue = value;
      continue;
    }
    if (value > stat.maxInfluenceValue) stat.maxInfluenceValue = value;
    if (value < stat.minInfluenceValue) stat.minInfluenceValue = value;
    // Until the division after the loop, avgInfluenceValue holds the running sum: sizes 5, 3 and 4
    // leave 12 here, then 12 / 3 = 4, with maximum 5 and minimum 3.
    stat.avgInfluenceValue += value;
  }
  stat.avgInfluenceValue /= static_cast<double>(result.items.size());
}

void statistics_updateCandidateSize(statistics& stat, const mySetSet& candidates, int32_t levelSize,
                                    const pointListList& points) {
  const auto count = static_cast<int64_t>(candidates.items.size());
  // These figures are added to, not set, so each level must be passed once. Ten candidates at
  // levelSize 3 add 10 to the count and 30 to candidateStorage.
  stat.noOfCandidate += count;
  stat.candidateStorage += count * int64_t{levelSize};
  for (const pointList& list : points.items) stat.noOfCandidatePoint += pointList_count(list);
}

void statistics_print(const statistics& stat, FILE* out) {
  // The order of the lines is the format: six headings and fifteen bare numbers, told apart only
  // by their place.
  std::fprintf(out, "// overlapTable\n");
  std::fprintf(out, "%.10f\n", stat.avgOverlapSize);
  std::fprintf(out, "%" PRId64 "\n", stat.overlapTableStorage);
  std::fprintf(out, "// pruning\n");
  std::fprintf(out, "%" PRId64 "\n", stat.noOfProcessedEntry);
  std::fprintf(out, "%" PRId64 "\n", stat.noOfIntersection);
  std::fprintf(out, "// Rtree\n");
  std::fprintf(out, "%" PRId64 "\n", stat.noOfNodeRootP);
  std::fprintf(out, "%" PRId64 "\n", stat.storageRootP);
  std::fprintf(out, "%" PRId64 "\n", stat.noOfNodeRootC);
  std::fprintf(out, "%" PRId64 "\n", stat.storageRootC);
  std::fprintf(out, "// totalStorage\n");
  std::fprintf(out, "%" PRId64 "\n", stat.totalStorage);
  std::fprintf(out, "// influence value\n");
  std::fprintf(out, "%.10f\n", stat.maxInfluenceValue);
  std::fprintf(out, "%.10f\n", stat.avgInfluenceValue);
  std::fprintf(out, "%.10f\n", stat.minInfluenceValue);
  std::fprintf(out, "// apriori\n");
  std::fprintf(out, "%" PRId64 "\n", stat.noOfCandidate);
  std::fprintf(out, "%" PRId64 "\n", stat.candidateStorage);
  std::fprintf(out, "%" PRId64 "\n", stat.noOfCandidatePoint);
}

namespace {

// Each difference is an integer made single precision, then widened; the sum is
// formed in double and stored as a float, so the figures show float rounding.
float timeDifference(const timeval& start, const timeval& end) {
  const auto seconds = static_cast<double>(static_cast<float>(end.tv_sec - start.tv_sec));
  // The microsecond difference may be negative and then corrects the seconds: from 1 s 900000 to 3
  // s 100000 gives 2 - 0.8 = 1.2.
  const auto micros = static_cast<double>(static_cast<float>(end.tv_usec - start.tv_usec));
  return static_cast<float>(seconds + micros * 0.000001);
}

}  // namespace

void calculateExecutionTime(const rusage& start, const rusage& end, float& user, float& sys) {
  user = timeDifference(start.ru_utime, end.ru_utime);
  sys = timeDifference(start.ru_stime, end.ru_stime);
}

stepSeconds stepTimes_step(const stepTimes& times, runStep step) {
  const auto i = static_cast<int32_t>(step);
  stepSeconds seconds;
  // A step lasts from its own reading to the next, so the last one, iterative (6), ends at reading
  // 7. The step must come before runStep::end, which has no reading after it.
  calculateExecutionTime(times.readings[i], times.readings[i + 1], seconds.user, seconds.system);
  return seconds;
}

stepSeconds stepTimes_whole(const stepTimes& times) {
  stepSeconds seconds;
  // Taken from the first and last readings, not by adding the steps, so float rounding can make it
  // differ slightly from their sum.
  calculateExecutionTime(times.at(runStep::rp), times.at(runStep::end), seconds.user,
                         seconds.system);
  return seconds;
}

void statistics_printTimes(const stepTimes& times, FILE* out) {
  const auto print = [out](const stepSeconds& s) {
    std::fprintf(out, "%.10f\t%.10f\n", static_cast<double>(s.user), static_cast<double>(s.system));
  };
  for (int32_t step = 0; step < kTimedSteps; ++step) {
    // The cast relies on the timed steps being numbered from 0 to kTimedSteps - 1 in the order
    // they run.
    print(stepTimes_step(times, static_cast<runStep>(step)));
  }
  std::fprintf(out, "\n");
  print(stepTimes_whole(times));
}

}  // namespace maxrnn
