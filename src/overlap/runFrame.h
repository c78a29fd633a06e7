#pragma once
// The frame every run follows: the Euclidean tree parameters, the twoData copies of
// the two point lists, the run's own statistics record and readings (in its
// result), and the sink for its lines. The runs' shared steps work inside it.
#include <cstdint>

#include "containers/set.h"
#include "input/point.h"
#include "overlap/circle.h"
#include "overlap/overlapTable.h"
#include "records/events.h"
#include "records/runResult.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct runFrame {
  runParameters params;
  bool earlyStop = false;  // the iterative step may stop at the first row below I_o - 1
  rtreeInfo info;          // metric 2; the Manhattan record is made where rhombi are
  twoData pair;            // the lists the run reads: objects 0..|O|-1, sites from |O|
  runSink& sink;
  runResult& result;
};

// Takes the reading that begins the step (for runStep::end, that ends the run).
void runFrame_begin(runFrame& frame, runStep step);
inline void runFrame_step(runFrame& frame, runEventKind kind) {
  emitStep(frame.sink, kind);
}

// Times one step of a run: takes its reading and prints its line as it is made, and
// takes the next step's reading as it goes out of scope.
class stepTimer {
 public:
  stepTimer(runFrame& frame, runStep step, runEventKind line) : frame_(frame), step_(step) {
    runFrame_begin(frame_, step_);
    runFrame_step(frame_, line);
  }
  ~stepTimer() { runFrame_begin(frame_, static_cast<runStep>(static_cast<int32_t>(step_) + 1)); }
  stepTimer(const stepTimer&) = delete;
  stepTimer& operator=(const stepTimer&) = delete;

 private:
  runFrame& frame_;
  runStep step_;
};

// What the first four steps of the overlap-table and apriori runs build.
struct overlapTableSteps {
  circleList circles;
  rtree R_C;
  overlapTable table;
  std::vector<int32_t> nearby;     // circleList_nearbyOrder of the circles
  bool circleTreeCounted = false;  // R_C's figures taken (the tree may be gone)
};
// Steps 1 to 3 with their lines and the readings t0 to t3: R_P, the circles (R_P
// counted, then released, and the run's copies of the points with it), R_C.
[[nodiscard]] overlapTableSteps runFrame_treeSteps(runFrame& frame);
// Steps 1 to 4 with their lines and the readings t0 to t4: the tree steps, then the
// overlap table.
[[nodiscard]] overlapTableSteps runFrame_overlapTableSteps(runFrame& frame);
// R_C's figures, taken before the tree is released; the figures after t7 then keep
// them.
void runFrame_countCircleTree(runFrame& frame, overlapTableSteps& steps);
// After t7: the R_C and overlap-table figures, for a table whose rows have these
// sizes; the structures go to the result when the caller keeps them.
void runFrame_finishOverlapTable(runFrame& frame, overlapTableSteps& steps,
                                 const std::vector<int32_t>& rowSizes);
void runFrame_finishOverlapTable(runFrame& frame, overlapTableSteps& steps);
// Hands the memory freed so far back to the system: the allocator keeps what is
// freed below the top of its heaps, so that large structures freed before the
// longest step still count in the run's peak. Changes no output.
void runFrame_returnFreedMemory();
// The result set's ranks into the result.
void runFrame_keepRanks(runFrame& frame, const mySetSet& resultSet);
// The result lines, figures and ranks of a step's result.
void runFrame_reportResult(runFrame& frame, const mySetSet& result);

}  // namespace maxrnn
