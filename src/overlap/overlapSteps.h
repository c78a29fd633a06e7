#pragma once
// The overlap steps that the runs share: the overlap table and its rows, the entry
// order and the iterative step.
#include <cstdint>
#include <vector>

#include "containers/set.h"
#include "overlap/circle.h"
#include "overlap/overlapTable.h"
#include "overlap/probe.h"
#include "overlap/runFrame.h"
#include "records/events.h"
#include "records/statistics.h"
#include "rtree/rtree.h"

namespace maxrnn {

// Row i into row (replaced): the circles the range search finds for circle i, in
// its order, but circle i itself; searched over packed, R_C's layout, where given,
// in the caller's work space where given (else in one of its own).
void overlapRow(const circleList& circles, int32_t i, const rtree& R_C, const rtreeInfo& info,
                mySet& row, const packedTree* packed = nullptr, searchScratch* scratch = nullptr);
// Every row. Rows are independent, so threads share them, in the order nearby gives
// (circleList_nearbyOrder's, which is computed where it is not given).
[[nodiscard]] overlapTable buildOverlapTable(const circleList& circles, const rtree& R_C,
                                             const rtreeInfo& info, int32_t threads = 1,
                                             const std::vector<int32_t>* nearby = nullptr);
// The same rows as sets.
[[nodiscard]] mySetSet constructOverlapTable(const circleList& circles, const rtree& R_C,
                                             const rtreeInfo& info, int32_t threads = 1);
// Circle indices in non-increasing row size, ties as the partition sort leaves them.
[[nodiscard]] std::vector<int32_t> entryOrder(const std::vector<int32_t>& rowSizes);
[[nodiscard]] std::vector<int32_t> sortOverlapTable(const overlapTable& table);
[[nodiscard]] std::vector<int32_t> sortOverlapTable(const mySetSet& table);

// Whether R_C is the tree the run builds over the circles: each circle's square once,
// under its index, in directory rectangles that contain their entries. The range
// search then reaches a square exactly when the square meets the query's square, so
// whether a row holds a circle can be told from the two circles alone.
[[nodiscard]] bool overlapTree_isPlain(const circleList& circles, const rtree& R_C,
                                       const rtreeInfo& info);
// Whether row i holds circle j (j other than i), by the range search's own tests on
// the square of j; exact for a tree that overlapTree_isPlain accepts.
[[nodiscard]] bool overlapRow_holds(const circleList& circles, int32_t i, int32_t j,
                                    const rtreeInfo& info);
// The same tests on a square the search found.
[[nodiscard]] bool overlapRow_meets(const circleList& circles, int32_t i, const foundSquare& square,
                                    const rtreeInfo& info);

// What the exact step is told besides its data: how many sets it keeps, whether
// it stops at the first row below I_o - 1 (method code 1), and where its counters
// and progress lines go.
struct stepContext {
  int32_t L;
  bool earlyStop;
  statistics& stat;
  runSink& sink;
  int32_t threads = 1;  // for work whose items are independent
};

// The step context of a run: its L, early stop, statistics, sink and threads.
[[nodiscard]] inline stepContext runFrame_stepContext(runFrame& frame) {
  return stepContext{frame.params.L, frame.earlyStop, frame.result.stat, frame.sink,
                     frame.params.threads};
}

// The exact step: L sets of circles sharing a probe point, largest first. Only
// circles with mask entry 1 are visited as the first circle of a pair.
[[nodiscard]] mySetSet iterativeStep_forOverlapTable(const stepContext& context,
                                                     const overlapTable& table, const rtree& R_C,
                                                     const std::vector<int32_t>& order,
                                                     const circleList& circles,
                                                     const rtreeInfo& info,
                                                     const std::vector<int32_t>& mask);
[[nodiscard]] mySetSet iterativeStep(const stepContext& context, const overlapTable& table,
                                     const rtree& R_C, const std::vector<int32_t>& order,
                                     const circleList& circles, const rtreeInfo& info);
[[nodiscard]] mySetSet iterativeStep(const stepContext& context, const mySetSet& table,
                                     const rtree& R_C, const std::vector<int32_t>& order,
                                     const circleList& circles, const rtreeInfo& info);
// The same step over every circle (no mask, no early stop) without the table: the
// rows whose ceilings beat I_o are searched again when the visit reaches them, the
// others are counted and passed over.
[[nodiscard]] mySetSet iterativeStep_forRowCeilings(const stepContext& context,
                                                    const rowCeilings& ceilings,
                                                    const pointSearch& search,
                                                    const std::vector<int32_t>& order,
                                                    const circleList& circles);
// One "  Rank %d (value %d): " event per slot.
void printResultSet(const mySetSet& result, runSink& sink);

}  // namespace maxrnn
