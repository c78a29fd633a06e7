/*
 * Carries out the steps that surround a sweep: the trees over the points and the circles, the
 * rhombi, and the closing figures. The circle tree is built either in line or by a background task
 * while the caller goes on with the rhombi and the sweep. In the second case the caller joins the
 * task and then calls sweepRun_markRC, which supplies the time reading that the in-line path takes
 * itself. The finish comes last, since it reads the circle tree and may move the structures into
 * the result.
 */
#include "planeSweep/runSteps.h"

#include <memory>
#include <utility>

#include "overlap/circleNotes.h"
#include "records/statistics.h"

namespace maxrnn {

sweepRunTrees sweepRun_buildTrees(runFrame& frame, bool leaveRC) {
  const rtreeInfo& info = frame.info;
  sweepRunTrees trees;
  runFrame_begin(frame, runStep::rp);
  runFrame_step(frame, runEventKind::stepRP);
  trees.R_P = buildSiteTree(frame.pair.pList, info);
  runFrame_begin(frame, runStep::circles);
  runFrame_step(frame, runEventKind::stepCircles);
  trees.circles = constructCircle(trees.R_P, frame.pair.oList, info, frame.params.k, frame.pair,
                                  frame.params.threads);
  frame.result.notes = circleNotes_of(trees.circles);
  // Taken now because sweepRun_buildRhombi frees R_P.
  statistics_rtreeNoOfNodeStorageRootP(frame.result.stat, trees.R_P, info);
  runFrame_begin(frame, runStep::rc);
  runFrame_step(frame, runEventKind::stepRC);
  // The reading for runStep::table is left out here; sweepRun_markRC fills it in.
  if (leaveRC) return trees;
  trees.R_C = buildCircleTree(trees.circles, info);
  runFrame_begin(frame, runStep::table);
  return trees;
}

// The task holds references to frame, trees and spent, so all three must outlive it, and
// trees.circles must stay unchanged until the join.
void sweepRun_buildRCBeside(runFrame& frame, sweepRunTrees& trees, rusage& spent,
                            std::optional<backgroundTask>& task) {
  task.emplace([&frame, &trees, &spent] {
    trees.R_C = buildCircleTree(trees.circles, frame.info);
    getrusage(RUSAGE_THREAD, &spent);
  });
}

namespace {

// One carry is enough while both microsecond parts are below 1000000: 0.7 s plus 0.6 s gives
// 1300000, which becomes 1 s and 300000.
timeval plus(timeval a, timeval b) {
  timeval sum{a.tv_sec + b.tv_sec, a.tv_usec + b.tv_usec};
  if (sum.tv_usec >= 1000000) {
    sum.tv_usec -= 1000000;
    ++sum.tv_sec;
  }
  return sum;
}

bool before(timeval a, timeval b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

}  // namespace

// Call only after the join, as the task writes spent. The reading becomes the one at the start of
// the R_C step plus the task's own time, as if the build had run in line.
void sweepRun_markRC(runFrame& frame, const rusage& spent) {
  // A thread's split of its time into user and system is its own estimate, not the
  // process's: the reading is held to the process's own so that readings never fall.
  rusage now{};
  getrusage(RUSAGE_SELF, &now);
  rusage& t3 = frame.result.times.at(runStep::table);
  t3 = frame.result.times.at(runStep::rc);
  t3.ru_utime = plus(t3.ru_utime, spent.ru_utime);
  t3.ru_stime = plus(t3.ru_stime, spent.ru_stime);
  if (before(now.ru_utime, t3.ru_utime)) t3.ru_utime = now.ru_utime;
  if (before(now.ru_stime, t3.ru_stime)) t3.ru_stime = now.ru_stime;
}

circleList sweepRun_buildRhombi(runFrame& frame, rtree& R_P) {
  const rtreeInfo manhattan = rtreeInfo_withMetric(frame.info, 1);
  runFrame_step(frame, runEventKind::stepRhombi);
  circleList rhombi = constructCircle(R_P, frame.pair.oList, manhattan, frame.params.k, frame.pair,
                                      frame.params.threads);
  rtree_free(R_P, manhattan);
  // The rhombi were the last the runs read of the points.
  frame.pair = twoData{};
  return rhombi;
}

// The sweep yields a single influence figure, so the maximum, average and minimum are all set to
// it.
void sweepRun_finish(runFrame& frame, sweepRunTrees& trees, circleList& rhombi, double influence) {
  runFrame_begin(frame, runStep::initialization);
  runFrame_begin(frame, runStep::entrySorting);
  runFrame_begin(frame, runStep::iterative);
  statistics& stat = frame.result.stat;
  stat.maxInfluenceValue = influence;
  stat.avgInfluenceValue = influence;
  stat.minInfluenceValue = influence;
  runFrame_begin(frame, runStep::end);
  // Must come before the moves below, which empty trees.R_C.
  statistics_rtreeNoOfNodeStorageRootC(stat, trees.R_C, frame.info);
  if (!frame.params.keep) return;
  auto kept = std::make_unique<keptStructures>();
  kept->circles = std::move(trees.circles);
  kept->rhombi = std::move(rhombi);
  kept->R_C = std::move(trees.R_C);
  kept->info = frame.info;
  frame.result.kept = std::move(kept);
}

}  // namespace maxrnn
