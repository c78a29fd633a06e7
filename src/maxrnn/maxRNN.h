#pragma once
// The overlap table, the iterative step and the overlap-table run (method codes 1
// and 2).
#include <cstdint>
#include <vector>

#include "containers/set.h"
#include "driver/statistics.h"
#include "maxrnn/circle.h"
#include "maxrnn/events.h"
#include "maxrnn/runFrame.h"
#include "rtree/rtree.h"

namespace maxrnn {

// Row i: every other circle that overlaps circle i, in the range search's order.
// Rows are independent, so threads share them.
[[nodiscard]] mySetSet constructOverlapTable(const circleList& circles, const rtree& R_C,
                                             const rtreeInfo& info, int32_t threads = 1);
// Circle indices in non-increasing row size, ties as the partition sort leaves them.
[[nodiscard]] std::vector<int32_t> sortOverlapTable(const mySetSet& table);

// What the exact step is told besides its data: how many sets it keeps, whether
// it stops at the first row below I_o - 1 (method code 1), and where its counters
// and progress lines go.
struct stepContext {
  int32_t L;
  bool earlyStop;
  statistics& stat;
  runSink& sink;
  int32_t threads = 1;  // for work whose items are independent
};

// The step context of a run: its L, early stop, statistics, sink and threads.
[[nodiscard]] inline stepContext runFrame_stepContext(runFrame& frame) {
  return stepContext{frame.params.L, frame.earlyStop, frame.result.stat, frame.sink,
                     frame.params.threads};
}

// The exact step: L sets of circles sharing a probe point, largest first. Only
// circles with mask entry 1 are visited as the first circle of a pair.
[[nodiscard]] mySetSet iterativeStep_forOverlapTable(
    const stepContext& context, const mySetSet& table, const rtree& R_C,
    const std::vector<int32_t>& order, const circleList& circles, const rtreeInfo& info,
    const std::vector<int32_t>& mask);
[[nodiscard]] mySetSet maxRNN_iterativeStep(const stepContext& context, const mySetSet& table,
                                            const rtree& R_C, const std::vector<int32_t>& order,
                                            const circleList& circles, const rtreeInfo& info);
// One "  Rank %d (value %d): " event per slot.
void printResultSet(const mySetSet& result, runSink& sink);

// Method codes 1 and 2.
void maxRNN_main(runFrame& frame);

}  // namespace maxrnn
