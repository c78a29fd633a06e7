#pragma once
// Run statistics, "debug.txt" and "time.txt". Counters and storage figures are 64
// bits wide so large inputs never wrap; they print as plain decimal integers.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

#include "containers/set.h"
#include "input/point.h"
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

// The seven steps that "time.txt" times, in the order a run takes them, and the
// reading that ends the run (end).
enum class runStep : int32_t {
  rp,              // "Step 1: R_P Construction..."
  circles,         // "Step 2: Circle Construction..."
  rc,              // "Step 3: R_C Construction..."
  table,           // "Step 4": the overlap table, or the rhombi and the sweep
  initialization,  // "Step 5: Initialization..."
  entrySorting,    // "Step 6: Entry Sorting..."
  iterative,       // "Step 7: Iterative Step..."
  end,
};
constexpr int32_t kTimedSteps = 7;

// User and system processor seconds, rounded as "time.txt" prints them.
struct stepSeconds {
  float user = 0;
  float system = 0;
};

// The processor-time readings of a run (getrusage, RUSAGE_SELF): the one that
// begins each step, then the one that ends the run.
struct stepTimes {
  rusage readings[kTimedSteps + 1] = {};
  [[nodiscard]] rusage& at(runStep step) { return readings[static_cast<int32_t>(step)]; }
  [[nodiscard]] const rusage& at(runStep step) const {
    return readings[static_cast<int32_t>(step)];
  }
};
// What one step took (from its reading to the next one's), and the whole run.
[[nodiscard]] stepSeconds stepTimes_step(const stepTimes& times, runStep step);
[[nodiscard]] stepSeconds stepTimes_whole(const stepTimes& times);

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
// Writes the 9 lines of "time.txt": each step, an empty line, the whole run.
void statistics_printTimes(const stepTimes& times, FILE* out);

}  // namespace maxrnn
