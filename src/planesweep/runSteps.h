#pragma once
// The steps that the plane-sweep and the filter runs share: the three builds that
// open every run, with R_P kept for the rhombi, and the closing readings and figures.
#include <cstdint>

#include "driver/config.h"
#include "maxrnn/circle.h"
#include "maxrnn/maxRNN.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct sweepRunTrees {
  rtree R_P;
  circleList circles;
  rtree R_C;
};

// Steps 1 to 3 with readings t0 to t3: R_P (kept), the Euclidean circles with the
// R_P figures, R_C.
[[nodiscard]] sweepRunTrees sweepRun_buildTrees(runFrame& frame, config& cfg);
// Under the Manhattan metric from here on: "Step 4: Rhombus Construction...", the
// rhombi from R_P, which is then released.
[[nodiscard]] circleList sweepRun_buildRhombi(runFrame& frame, config& cfg, rtree& R_P);
// Readings t4 to t6 back to back, the three influence values, t7; then the R_C
// figures, the total storage, and both output files.
void sweepRun_finish(runFrame& frame, const config& cfg, const rtree& R_C, double influence);

}  // namespace maxrnn
