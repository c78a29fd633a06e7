// The plane-sweep run: the region of the two best rotated segments, judged by
// sampling.
#include <cstdio>

#include "maxrnn/maxRNN.h"
#include "planesweep/planeSweep.h"
#include "planesweep/runSteps.h"

namespace maxrnn {

void planeSweep_main(config& cfg) {
  runFrame frame;
  runFrame_open(frame, cfg);
  sweepRunTrees trees = sweepRun_buildTrees(frame, cfg);
  // The rhombi, the sweep and the sampling all run under the Manhattan metric.
  const circleList rhombi = sweepRun_buildRhombi(frame, cfg, trees.R_P);
  const fourPointList region = findOptimalByPlaneSweep(cfg.L, rhombi);
  const double average = planeSweep_calculateAvgInfluenceValue(region, trees.R_C, cfg.rtreeInfo);
  std::printf("Average influence value = %.10f\n", average);
  sweepRun_finish(frame, cfg, trees.R_C, average);
}

}  // namespace maxrnn
