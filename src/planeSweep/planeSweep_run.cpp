// The plane-sweep run: the region of the two best rotated segments, judged by
// sampling.
#include <optional>

#include "planeSweep/planeSweep.h"
#include "planeSweep/runSteps.h"

namespace maxrnn {

void planeSweep_main(runFrame& frame) {
  // Only the sampling reads R_C: with threads to spare it is built beside the
  // rhombi and the sweep, which read R_P and the points.
  const bool beside = frame.params.threads > 1;
  sweepRunTrees trees = sweepRun_buildTrees(frame, beside);
  rusage spent{};
  std::optional<backgroundTask> rc;
  if (beside) sweepRun_buildRCBeside(frame, trees, spent, rc);
  // The rhombi, the sweep and the sampling all run under the Manhattan metric.
  circleList rhombi = sweepRun_buildRhombi(frame, trees.R_P);
  const rtreeInfo manhattan = rtreeInfo_withMetric(frame.info, 1);
  const fourPointList region = findOptimalByPlaneSweep(frame.params.L, rhombi, frame.sink);
  if (rc) {
    rc->join();
    sweepRun_markRC(frame, spent);
  }
  const double average = planeSweep_calculateAvgInfluenceValue(region, trees.R_C, manhattan,
                                                               frame.sink, frame.params.threads);
  runEvent e;
  e.kind = runEventKind::averageValue;
  e.average = average;
  frame.sink.event(e);
  regionResult found;
  static_cast<fourPoint&>(found) = region.items[0];
  found.sampledAverage = average;
  frame.result.region = found;
  sweepRun_finish(frame, trees, rhombi, average);
}

}  // namespace maxrnn
