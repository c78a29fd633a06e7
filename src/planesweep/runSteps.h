#pragma once
// The steps that the plane-sweep and the filter runs share: the three builds that
// open every run, with R_P kept for the rhombi, and the closing readings and figures.
#include <cstdint>

#include "maxrnn/circle.h"
#include "maxrnn/runFrame.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct sweepRunTrees {
  rtree R_P;
  circleList circles;
  rtree R_C;
};

// Steps 1 to 3 with readings t0 to t3: R_P (kept), the Euclidean circles with the
// R_P figures, R_C.
[[nodiscard]] sweepRunTrees sweepRun_buildTrees(runFrame& frame);
// "Step 4: Rhombus Construction...": the circles under the Manhattan metric, from
// R_P, which is then released.
[[nodiscard]] circleList sweepRun_buildRhombi(runFrame& frame, rtree& R_P);
// Readings t4 to t6 back to back, the three influence values, t7; then the R_C
// figures. The structures go to the result when the caller keeps them.
void sweepRun_finish(runFrame& frame, sweepRunTrees& trees, circleList& rhombi,
                     double influence);

}  // namespace maxrnn
