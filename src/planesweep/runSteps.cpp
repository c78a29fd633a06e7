/*
 * Carries a run from its point lists to its statistics: two trees and two sets of circles are
 * built, the caller derives an influence from them, and the closing step records it. The calls
 * must keep that order, as the rhombi are built from R_P.
 */
#include "planesweep/runSteps.h"

#include <cstdio>

#include "driver/statistics.h"

namespace maxrnn {

sweepRunTrees sweepRun_buildTrees(runFrame& frame, config& cfg) {
  rtreeInfo& info = cfg.rtreeInfo;
  sweepRunTrees trees;
  runFrame_mark(frame, 0);
  std::printf("Step 1: R_P Construction...\n");
  trees.R_P = maxRNN_buildRtree(cfg.pList, info);
  runFrame_mark(frame, 1);
  std::printf("Step 2: Circle Construction...\n");
  trees.circles = constructCircle(trees.R_P, cfg.oList, info, cfg.k, frame.pair);
  // Counted before reading 2, so this falls within step 2's time.
  statistics_rtreeNoOfNodeStorageRootP(frame.stat, trees.R_P, info);
  runFrame_mark(frame, 2);
  std::printf("Step 3: R_C Construction...\n");
  trees.R_C = maxRNN_buildRtree_circle(trees.circles, info);
  runFrame_mark(frame, 3);
  return trees;
}

circleList sweepRun_buildRhombi(runFrame& frame, config& cfg, rtree& R_P) {
  rtreeInfo& info = cfg.rtreeInfo;
  // info refers to cfg.rtreeInfo, so the metric stays 1 for the caller's later work too.
  info.metric = 1;
  std::printf("Step 4: Rhombus Construction...\n");
  circleList rhombi = constructCircle(R_P, cfg.oList, info, cfg.k, frame.pair);
  node_free(R_P, info);
  return rhombi;
}

void sweepRun_finish(runFrame& frame, const config& cfg, const rtree& R_C, double influence) {
  // Everything since reading 3, rhombi included, falls in this one interval.
  runFrame_mark(frame, 4);
  runFrame_mark(frame, 5);
  runFrame_mark(frame, 6);
  frame.stat.maxInfluenceValue = influence;
  frame.stat.avgInfluenceValue = influence;
  frame.stat.minInfluenceValue = influence;
  runFrame_mark(frame, 7);
  statistics_rtreeNoOfNodeStorageRootC(frame.stat, R_C, cfg.rtreeInfo);
  // Method 4 counts both trees; the filter run's total stays unset.
  statistics_totalStorage(cfg, frame.stat);
  runFrame_finish(frame);
}

}  // namespace maxrnn
