// The apriori run: the run frame of the overlap-table run, with the level-wise
// search in place of the entry sorting and the iterative step.
#include "apriori/apriori.h"

#include <cstdio>

#include "driver/statistics.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {

void apriori_main(config& cfg) {
  runFrame frame;
  runFrame_open(frame, cfg);
  const overlapTableSteps steps = runFrame_overlapTableSteps(frame, cfg);

  std::printf("Step 5: Initialization...\n");

  // The candidates are grown from the table as it stands: no entry order.
  runFrame_mark(frame, 5);
  std::printf("Step 6: Entry Sorting...\n");

  runFrame_mark(frame, 6);
  std::printf("Step 7: Iterative Step...\n");
  const mySetSet result = apriori_mainStep(cfg, steps.table, steps.circles);
  std::printf("The Result set is:\n");
  printResultSet(result);
  statistics_influenceValueStatistics(frame.stat, result);

  runFrame_mark(frame, 7);
  runFrame_finishOverlapTable(frame, cfg, steps);
}

}  // namespace maxrnn
