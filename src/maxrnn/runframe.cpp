// The run frame that every run follows, and the overlap-table run (codes 1 and 2).
#include <cstdio>

#include "driver/error.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {

void runFrame_open(runFrame& frame, config& cfg) {
  frame.debug = std::fopen("debug.txt", "w");
  if (frame.debug == nullptr) throw InputError("File debug.txt cannot be opened!", true);
  cfg.rtreeInfo.metric = 2;
  const int32_t dim = cfg.rtreeInfo.dim;
  frame.pair.oList = pointList_clone(cfg.oList, dim);
  frame.pair.pList = pointList_clone(cfg.pList, dim);
  frame.stat = statistics{};
  globalStat = &frame.stat;
}

void runFrame_mark(runFrame& frame, int i) {
  getrusage(RUSAGE_SELF, &frame.t[i]);
}

void runFrame_finish(runFrame& frame) {
  statistics_print(frame.stat, frame.debug);
  globalStat = nullptr;  // the record is the frame's, and the frame ends with the run
  const bool debugWritten = std::ferror(frame.debug) == 0;
  const bool debugClosed = std::fclose(frame.debug) == 0;
  frame.debug = nullptr;
  // A statistics file cut short must not pass for a finished run.
  if (!debugWritten || !debugClosed)
    throw InputError("debug.txt: the file cannot be written", false);
  std::FILE* times = std::fopen("time.txt", "w");
  if (times == nullptr) throw InputError("File time.txt cannot be written!", true);
  statistics_printTimes(frame.t, times);
  const bool timesWritten = std::ferror(times) == 0;
  if (std::fclose(times) != 0 || !timesWritten) {
    throw InputError("time.txt: the file cannot be written", false);
  }
}

overlapTableSteps runFrame_overlapTableSteps(runFrame& frame, config& cfg) {
  rtreeInfo& info = cfg.rtreeInfo;
  overlapTableSteps steps;

  runFrame_mark(frame, 0);
  std::printf("Step 1: R_P Construction...\n");
  rtree R_P = maxRNN_buildRtree(cfg.pList, info);

  runFrame_mark(frame, 1);
  std::printf("Step 2: Circle Construction...\n");
  steps.circles = constructCircle(R_P, cfg.oList, info, cfg.k, frame.pair);
  statistics_rtreeNoOfNodeStorageRootP(frame.stat, R_P, info);
  node_free(R_P, info);

  runFrame_mark(frame, 2);
  std::printf("Step 3: R_C Construction...\n");
  steps.R_C = maxRNN_buildRtree_circle(steps.circles, info);

  runFrame_mark(frame, 3);
  std::printf("Step 4: Overlapping Table Construction...\n");
  steps.table = constructOverlapTable(steps.circles, steps.R_C, info);

  runFrame_mark(frame, 4);
  return steps;
}

void runFrame_finishOverlapTable(runFrame& frame, const config& cfg,
                                 const overlapTableSteps& steps) {
  statistics_rtreeNoOfNodeStorageRootC(frame.stat, steps.R_C, cfg.rtreeInfo);
  statistics_overlapTableStatistics(frame.stat, steps.table);
  statistics_totalStorage(cfg, frame.stat);
  runFrame_finish(frame);
}

void maxRNN_main(config& cfg) {
  runFrame frame;
  runFrame_open(frame, cfg);
  const overlapTableSteps steps = runFrame_overlapTableSteps(frame, cfg);

  std::printf("Step 5: Initialization...\n");

  runFrame_mark(frame, 5);
  std::printf("Step 6: Entry Sorting...\n");
  const std::vector<int32_t> order = sortOverlapTable(steps.table);

  runFrame_mark(frame, 6);
  std::printf("Step 7: Iterative Step...\n");
  const mySetSet result =
      maxRNN_iterativeStep(cfg, steps.table, steps.R_C, order, steps.circles, cfg.rtreeInfo);
  std::printf("The Result set is:\n");
  printResultSet(result);
  statistics_influenceValueStatistics(frame.stat, result);

  runFrame_mark(frame, 7);
  runFrame_finishOverlapTable(frame, cfg, steps);
}

}  // namespace maxrnn
