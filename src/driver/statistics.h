#pragma once
// Run statistics, "debug.txt" and "time.txt". Counters and storage figures are 64
// bits wide so large inputs never wrap; they print as plain decimal integers.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

#include "containers/set.h"
#include "driver/point.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct statistics {
  double avgOverlapSize = 0;
  int64_t overlapTableStorage = 0;
  int64_t noOfProcessedEntry = 0;
  int64_t noOfIntersection = 0;
  int64_t noOfNodeRootP = 0;
  int64_t storageRootP = 0;
  int64_t noOfNodeRootC = 0;
  int64_t storageRootC = 0;
  int64_t totalStorage = 0;
  double maxInfluenceValue = 0;
  double avgInfluenceValue = 0;
  double minInfluenceValue = 0;
  int64_t noOfCandidate = 0;
  int64_t candidateStorage = 0;
  int64_t noOfCandidatePoint = 0;
};

// Which figures the total storage adds up; each method has its rule.
enum class totalStorageRule {
  tableAndTrees,            // the overlap table, R_C and R_P
  tableTreesAndCandidates,  // the same and the apriori candidates
  treesOnly,                // R_C and R_P
  notCounted,               // the total keeps its value
};

void statistics_rtreeNoOfNodeStorageRootP(statistics& stat, const rtree& tree,
                                          const rtreeInfo& info);
void statistics_rtreeNoOfNodeStorageRootC(statistics& stat, const rtree& tree,
                                          const rtreeInfo& info);
void statistics_overlapTableStatistics(statistics& stat, const mySetSet& table);
void statistics_totalStorage(totalStorageRule rule, statistics& stat);
void statistics_influenceValueStatistics(statistics& stat, const mySetSet& result);
void statistics_updateCandidateSize(statistics& stat, const mySetSet& candidates, int32_t levelSize,
                                    const pointListList& points);
// Writes the 21 lines of "debug.txt".
void statistics_print(const statistics& stat, FILE* out);
void calculateExecutionTime(const rusage& start, const rusage& end, float& user, float& sys);
// Writes the 9 lines of "time.txt" from the eight readings t[0..7].
void statistics_printTimes(const rusage (&t)[8], FILE* out);

}  // namespace maxrnn
