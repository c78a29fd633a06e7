// The run frame that every run follows, and the overlap-table run (codes 1 and 2).
#include <memory>
#include <utility>

#include "maxrnn/circleNotes.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {

// Slot i holds a running total, not a duration: a step's cost is the difference between two
// neighbouring slots, so the marks must be made in ascending order, 0 to 4 in
// runFrame_overlapTableSteps and 5 to 7 in maxRNN_main.
void runFrame_mark(runFrame& frame, int i) {
  // RUSAGE_SELF sums over all threads of the process, so a parallel step shows the CPU time of its
  // workers together.
  getrusage(RUSAGE_SELF, &frame.result.t[i]);
}

overlapTableSteps runFrame_overlapTableSteps(runFrame& frame) {
  const rtreeInfo& info = frame.info;
  overlapTableSteps steps;

  runFrame_mark(frame, 0);
  runFrame_step(frame, runEventKind::stepRP);
  rtree R_P = maxRNN_buildRtree(frame.pair.pList, info);

  runFrame_mark(frame, 1);
  runFrame_step(frame, runEventKind::stepCircles);
  steps.circles = constructCircle(R_P, frame.pair.oList, info, frame.params.k, frame.pair,
                                  frame.params.threads);
  frame.result.notes = circleNotes_of(steps.circles);
  // R_P's figures have to be read before node_free; the later steps need only the circles.
  statistics_rtreeNoOfNodeStorageRootP(frame.result.stat, R_P, info);
  node_free(R_P, info);

  runFrame_mark(frame, 2);
  runFrame_step(frame, runEventKind::stepRC);
  steps.R_C = maxRNN_buildRtree_circle(steps.circles, info);

  runFrame_mark(frame, 3);
  runFrame_step(frame, runEventKind::stepOverlapTable);
  steps.table = constructOverlapTable(steps.circles, steps.R_C, info, frame.params.threads);

  runFrame_mark(frame, 4);
  return steps;
}

// Call this last: with keep set, the circles, R_C and the table are moved out of steps. The
// statistics are therefore taken first.
void runFrame_finishOverlapTable(runFrame& frame, overlapTableSteps& steps) {
  statistics_rtreeNoOfNodeStorageRootC(frame.result.stat, steps.R_C, frame.info);
  statistics_overlapTableStatistics(frame.result.stat, steps.table);
  if (!frame.params.keep) return;
  auto kept = std::make_unique<keptStructures>();
  kept->circles = std::move(steps.circles);
  kept->R_C = std::move(steps.R_C);
  kept->info = frame.info;
  kept->table = std::move(steps.table);
  frame.result.kept = std::move(kept);
}

void runFrame_keepRanks(runFrame& frame, const mySetSet& resultSet) {
  frame.result.ranks.clear();
  for (const auto& set : resultSet.items) {
    // A null set still adds a default rank, so ranks keep the positions of resultSet: sets of 3
    // elements, null and 1 element give three ranks.
    rankResult rank;
    if (set) {
      rank.value = mySet_count(*set);
      rank.objects = set->elts;
    }
    frame.result.ranks.push_back(std::move(rank));
  }
}

void maxRNN_main(runFrame& frame) {
  overlapTableSteps steps = runFrame_overlapTableSteps(frame);

  runFrame_step(frame, runEventKind::stepInitialization);

  runFrame_mark(frame, 5);
  runFrame_step(frame, runEventKind::stepEntrySorting);
  const std::vector<int32_t> order = sortOverlapTable(steps.table);

  runFrame_mark(frame, 6);
  runFrame_step(frame, runEventKind::stepIterative);
  const stepContext context = runFrame_stepContext(frame);
  const mySetSet result =
      maxRNN_iterativeStep(context, steps.table, steps.R_C, order, steps.circles, frame.info);
  runFrame_step(frame, runEventKind::resultHeader);
  printResultSet(result, frame.sink);
  statistics_influenceValueStatistics(frame.result.stat, result);
  runFrame_keepRanks(frame, result);

  // Slot 7 minus slot 6 covers the iterative step plus printing, the influence statistics and the
  // copying of ranks, but not the table statistics below.
  runFrame_mark(frame, 7);
  runFrame_finishOverlapTable(frame, steps);
}

}  // namespace maxrnn
