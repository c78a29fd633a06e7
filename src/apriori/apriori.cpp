// The apriori run: the run frame of the overlap-table run, with the level-wise
// search in place of the entry sorting and the iterative step.
#include "apriori/apriori.h"

#include "overlap/overlapSteps.h"
#include "records/statistics.h"

namespace maxrnn {

void apriori_main(runFrame& frame) {
  overlapTableSteps steps = runFrame_overlapTableSteps(frame);

  {
    const stepTimer initialization(frame, runStep::initialization,
                                   runEventKind::stepInitialization);
  }
  // The candidates are grown from the table as it stands: no entry order.
  { const stepTimer sorting(frame, runStep::entrySorting, runEventKind::stepEntrySorting); }
  {
    const stepTimer iterative(frame, runStep::iterative, runEventKind::stepIterative);
    const mySetSet result =
        apriori_mainStep(runFrame_stepContext(frame), steps.table, steps.circles);
    runFrame_reportResult(frame, result);
  }
  runFrame_finishOverlapTable(frame, steps);
}

}  // namespace maxrnn
