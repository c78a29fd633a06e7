#pragma once
// The overlap table, the iterative step, the run frame shared by every run, and the
// overlap-table run (method codes 1 and 2).
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/set.h"
#include "driver/config.h"
#include "driver/statistics.h"
#include "maxrnn/circle.h"
#include "rtree/rtree.h"

namespace maxrnn {

// Row i: every other circle that overlaps circle i, in the range search's order.
[[nodiscard]] mySetSet constructOverlapTable(const circleList& circles, const rtree& R_C,
                                             const rtreeInfo& info);
// Circle indices in non-increasing row size, ties as the partition sort leaves them.
[[nodiscard]] std::vector<int32_t> sortOverlapTable(const mySetSet& table);

// The exact step: L sets of circles sharing a probe point, largest first. Only
// circles with mask entry 1 are visited as the first circle of a pair.
[[nodiscard]] mySetSet iterativeStep_forOverlapTable(
    const config& cfg, const mySetSet& table, const rtree& R_C, const std::vector<int32_t>& order,
    const circleList& circles, const rtreeInfo& info, const std::vector<int32_t>& mask);
[[nodiscard]] mySetSet maxRNN_iterativeStep(const config& cfg, const mySetSet& table,
                                            const rtree& R_C, const std::vector<int32_t>& order,
                                            const circleList& circles, const rtreeInfo& info);
// "  Rank %d (value %d): \n" per slot.
void printResultSet(const mySetSet& result);

// The frame every run follows: "debug.txt" opened first, metric 2, the twoData
// copies, the statistics record (globalStat points at it), the eight readings.
struct runFrame {
  FILE* debug = nullptr;
  twoData pair;
  statistics stat;
  rusage t[8] = {};
};

// Opens "debug.txt" (throws InputError "File debug.txt cannot be opened!" on
// failure), sets metric 2, copies the lists and sets globalStat.
void runFrame_open(runFrame& frame, config& cfg);
// Takes reading t[i] with getrusage(RUSAGE_SELF).
void runFrame_mark(runFrame& frame, int i);
// Writes and closes "debug.txt", then writes "time.txt" (throws InputError
// "File time.txt cannot be written!" on failure).
void runFrame_finish(runFrame& frame);

// What the first four steps of the overlap-table and apriori runs build.
struct overlapTableSteps {
  circleList circles;
  rtree R_C;
  mySetSet table;
};
// Steps 1 to 4 with their lines and the readings t0 to t4: R_P, the circles (R_P
// counted, then released), R_C, the overlap table.
[[nodiscard]] overlapTableSteps runFrame_overlapTableSteps(runFrame& frame, config& cfg);
// After t7: the R_C, overlap-table and total-storage figures, then runFrame_finish.
void runFrame_finishOverlapTable(runFrame& frame, const config& cfg,
                                 const overlapTableSteps& steps);

// Method codes 1 and 2.
void maxRNN_main(config& cfg);

}  // namespace maxrnn
