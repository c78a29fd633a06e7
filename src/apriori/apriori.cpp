// The apriori run: the run frame of the overlap-table run, with the level-wise
// search in place of the entry sorting and the iterative step.
#include "apriori/apriori.h"

#include "driver/statistics.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {

void apriori_main(runFrame& frame) {
  overlapTableSteps steps = runFrame_overlapTableSteps(frame);

  runFrame_step(frame, runEventKind::stepInitialization);

  // The candidates are grown from the table as it stands: no entry order.
  runFrame_mark(frame, 5);
  runFrame_step(frame, runEventKind::stepEntrySorting);

  runFrame_mark(frame, 6);
  runFrame_step(frame, runEventKind::stepIterative);
  const stepContext context = runFrame_stepContext(frame);
  const mySetSet result = apriori_mainStep(context, steps.table, steps.circles);
  runFrame_step(frame, runEventKind::resultHeader);
  printResultSet(result, frame.sink);
  statistics_influenceValueStatistics(frame.result.stat, result);
  runFrame_keepRanks(frame, result);

  runFrame_mark(frame, 7);
  runFrame_finishOverlapTable(frame, steps);
}

}  // namespace maxrnn
