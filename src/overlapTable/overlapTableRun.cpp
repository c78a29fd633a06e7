// The overlap-table run (codes 1 and 2).
#include "overlapTable/overlapTableRun.h"

#include <cstdint>
#include <vector>

#include "machine/parallel.h"
#include "overlap/pointIndex.h"
#include "overlap/probe.h"

namespace maxrnn {

namespace {

// The tree searches before the grid over R_C is made: its build costs about what a
// thirty-second of the circles' searches costs the tree where the squares crowd.
// A uniform million circles leaves 17,000 probes to search and needs no grid; a
// map of cities, where the circles of one airport meet at it, needs one soon, and
// circles that all overlap need it at once.
int64_t searchesBeforeTheGrid(int32_t circles) {
  return int64_t{circles} / 32 + 256;
}

// Steps 5 to 7: the initialization, the entry order, and the iterative step that
// visits the circles in it, with the result's lines and figures.
template <typename Order, typename Visit>
void orderAndVisit(runFrame& frame, Order makeOrder, Visit visit) {
  {
    const stepTimer initialization(frame, runStep::initialization,
                                   runEventKind::stepInitialization);
  }
  std::vector<int32_t> order;
  {
    const stepTimer sorting(frame, runStep::entrySorting, runEventKind::stepEntrySorting);
    order = makeOrder();
  }
  const stepTimer iterative(frame, runStep::iterative, runEventKind::stepIterative);
  runFrame_reportResult(frame, visit(order));
}

// Codes 1 and 2 from step 4 on without the table: step 4 counts every row's
// ceiling, the entry order follows the counted row sizes, and the visit searches
// again the few rows whose ceiling beats I_o, up to code 1's early stop. On a
// uniform million circles the table and the sizes of every probe took well over
// half of the run's memory, and code 1's visit of the table one probe after
// another ran on one core. False, with no
// line or reading taken, where R_C does not allow it (see overlapTree_isPlain).
bool runWithCeilings(runFrame& frame, overlapTableSteps& steps) {
  // The layout and the test of R_C read R_C alone; the grid is made where the
  // searches call for it.
  packedTree packed;
  bool plain = false;
  if (frame.params.threads > 1) {
    backgroundTask beside(
        [&] { plain = overlapTree_isPlain(steps.circles, steps.R_C, frame.info); });
    packed = packedTree_new(steps.R_C, frame.info);
    beside.join();
  } else {
    packed = packedTree_new(steps.R_C, frame.info);
    plain = overlapTree_isPlain(steps.circles, steps.R_C, frame.info);
  }
  if (!plain) return false;
  // From here on the layout answers every search and the grid is made from it, so
  // the tree's pool, which takes twice the layout's memory, goes once its figures
  // are taken, unless the caller keeps the tree.
  if (packed.usable && !frame.params.keep) {
    runFrame_countCircleTree(frame, steps);
    rtree_free(steps.R_C, frame.info);
  }
  lazyPointIndex grid(steps.R_C, frame.info, frame.params.threads,
                      searchesBeforeTheGrid(circleList_count(steps.circles)), &packed);
  const pointSearch search{steps.R_C, nullptr, frame.info, &packed, &grid};
  rowCeilings ceilings;
  // Told that R_C is plain, the count never declines: the tree may be gone.
  if (!rowCeilings_build(ceilings, steps.circles, search, frame.params.threads, &steps.nearby,
                         true)) {
    return false;
  }
  orderAndVisit(
      frame, [&] { return entryOrder(ceilings.sizes); },
      [&](const std::vector<int32_t>& order) {
        return iterativeStep_forRowCeilings(runFrame_stepContext(frame), ceilings, search, order,
                                            steps.circles);
      });
  runFrame_finishOverlapTable(frame, steps, ceilings.sizes);
  return true;
}

}  // namespace

void overlapTable_main(runFrame& frame) {
  overlapTableSteps steps = runFrame_treeSteps(frame);
  runFrame_step(frame, runEventKind::stepOverlapTable);
  // A caller that keeps the structures gets the row sizes and makes the rows it
  // reads.
  if (runWithCeilings(frame, steps)) return;
  steps.table =
      buildOverlapTable(steps.circles, steps.R_C, frame.info, frame.params.threads, &steps.nearby);
  orderAndVisit(
      frame, [&] { return sortOverlapTable(steps.table); },
      [&](const std::vector<int32_t>& order) {
        return iterativeStep(runFrame_stepContext(frame), steps.table, steps.R_C, order,
                             steps.circles, frame.info);
      });
  runFrame_finishOverlapTable(frame, steps);
}

}  // namespace maxrnn
