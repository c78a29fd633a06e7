#pragma once
// The overlap-table run (method codes 1 and 2): the shared steps, the overlap table
// or its rows' ceilings, the entry order and the iterative step.
#include <cstdint>

#include "overlap/overlapSteps.h"
#include "overlap/runFrame.h"
#include "records/method.h"

namespace maxrnn {

// Method codes 1 and 2.
void overlapTable_main(runFrame& frame);

// Per L: a seeded set in the result list, copied into the result's ranks too.
constexpr int64_t kOverlapTableResultSlotBytes =
    kListedSetBytes + sizeof(rankResult) + sizeof(int32_t) + 2 * kHeapBlock;
// The two rows of the overlap-table run: with and without the early stop.
inline constexpr methodInfo kOverlapTableEarlyStopMethod{
    1,
    "overlap table",
    "overlap table with early stop",
    overlapTable_main,
    true,
    totalStorageRule::tableAndTrees,
    resultShape::ranks,
    true,
    true,
    {.bytesPerResultSlot = kOverlapTableResultSlotBytes}};
inline constexpr methodInfo kOverlapTableMethod{
    2,
    "overlap table",
    "overlap table over all circles",
    overlapTable_main,
    false,
    totalStorageRule::tableAndTrees,
    resultShape::ranks,
    true,
    true,
    {.bytesPerResultSlot = kOverlapTableResultSlotBytes}};

}  // namespace maxrnn
