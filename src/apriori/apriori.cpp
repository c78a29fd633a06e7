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
  rtreeInfo& info = cfg.rtreeInfo;

  runFrame_mark(frame, 0);
  std::printf("Step 1: R_P Construction...\n");
  rtree R_P = maxRNN_buildRtree(cfg.pList, info);

  runFrame_mark(frame, 1);
  std::printf("Step 2: Circle Construction...\n");
  const circleList circles = constructCircle(R_P, cfg.oList, info, cfg.k, frame.pair);
  statistics_rtreeNoOfNodeStorageRootP(frame.stat, R_P, info);
  node_free(R_P, info);

  runFrame_mark(frame, 2);
  std::printf("Step 3: R_C Construction...\n");
  const rtree R_C = maxRNN_buildRtree_circle(circles, info);

  runFrame_mark(frame, 3);
  std::printf("Step 4: Overlapping Table Construction...\n");
  const mySetSet table = constructOverlapTable(circles, R_C, info);

  runFrame_mark(frame, 4);
  std::printf("Step 5: Initialization...\n");

  // The candidates are grown from the table as it stands: no entry order.
  runFrame_mark(frame, 5);
  std::printf("Step 6: Entry Sorting...\n");

  runFrame_mark(frame, 6);
  std::printf("Step 7: Iterative Step...\n");
  const mySetSet result = apriori_mainStep(cfg, table, circles);
  std::printf("The Result set is:\n");
  printResultSet(result);
  statistics_influenceValueStatistics(frame.stat, result);

  runFrame_mark(frame, 7);
  statistics_rtreeNoOfNodeStorageRootC(frame.stat, R_C, info);
  statistics_overlapTableStatistics(frame.stat, table);
  statistics_totalStorage(cfg, frame.stat);
  runFrame_finish(frame);
}

}  // namespace maxrnn
