#pragma once
// The steps that the plane-sweep and the filter runs share: the three builds that
// open every run, with R_P kept for the rhombi, and the closing readings and figures.
#include <sys/resource.h>

#include <cstdint>
#include <optional>

#include "machine/parallel.h"
#include "overlap/circle.h"
#include "overlap/runFrame.h"
#include "rtree/rtree.h"

namespace maxrnn {

struct sweepRunTrees {
  rtree R_P;
  circleList circles;
  rtree R_C;
};

// Steps 1 to 3 with readings t0 to t3: R_P (kept), the Euclidean circles with the
// R_P figures, R_C. With leaveRC, step 3 stops after its line and reading t2: R_C
// is the caller's to build.
[[nodiscard]] sweepRunTrees sweepRun_buildTrees(runFrame& frame, bool leaveRC = false);
// R_C built on a thread of its own, beside work that reads neither the circles'
// tree nor anything it writes; spent receives that thread's processor time.
void sweepRun_buildRCBeside(runFrame& frame, sweepRunTrees& trees, rusage& spent,
                            std::optional<backgroundTask>& task);
// Reading t3 once R_C is built beside: t2 and the processor time of R_C's own
// thread, so that step 3 keeps what R_C took.
void sweepRun_markRC(runFrame& frame, const rusage& spent);
// "Step 4: Rhombus Construction...": the circles under the Manhattan metric, from
// R_P, which is then released.
[[nodiscard]] circleList sweepRun_buildRhombi(runFrame& frame, rtree& R_P);
// Readings t4 to t6 back to back, the three influence values, t7; then the R_C
// figures. The structures go to the result when the caller keeps them.
void sweepRun_finish(runFrame& frame, sweepRunTrees& trees, circleList& rhombi, double influence);

}  // namespace maxrnn
