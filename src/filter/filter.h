#pragma once
// The filter search (method code 5): a sweep of the rotated u axis selects groups of
// circles, and the exact iterative step runs on each group.
#include <cstdint>
#include <vector>

#include "containers/set.h"
#include "filter/filterIndex.h"
#include "overlap/circle.h"
#include "overlap/overlapSteps.h"
#include "planeSweep/planeSweep.h"
#include "rtree/rtree.h"

namespace maxrnn {

// The axis sweep's visiting order of the first 2n endpoints, except that an
// interval whose two ends are equal has them exchanged when its upper end would come
// first: every circle then enters the active set before it leaves it.
[[nodiscard]] std::vector<int32_t> filter_visitingOrder(const endpointVectors& ends, int32_t n);

// The ends of the rhombi's u intervals at scale sqrt 2, which the filter sweeps.
[[nodiscard]] endpointVectors filter_uEnds(const circleList& rhombi);
// One slot: the largest set the exact steps found on the groups the u sweep (scale
// sqrt 2) selects; an empty set when there are no rhombi.
[[nodiscard]] mySetSet filter_findOptimalInNewDim(const circleList& rhombi,
                                                  const stepContext& context,
                                                  const overlapTable& table, const rtree& R_C,
                                                  const std::vector<int32_t>& order,
                                                  const circleList& circles, const rtreeInfo& info);
[[nodiscard]] mySetSet filter_findOptimalInNewDim(const circleList& rhombi,
                                                  const stepContext& context, const mySetSet& table,
                                                  const rtree& R_C,
                                                  const std::vector<int32_t>& order,
                                                  const circleList& circles, const rtreeInfo& info);
// Where releasable is given (R_C itself), the tree is released once nothing reads
// it (see filterGroupIndex_new).
[[nodiscard]] mySetSet filter_findTopLRegion(const endpointVectors& ends, int32_t n,
                                             const stepContext& context, const overlapTable& table,
                                             const rtree& R_C, const std::vector<int32_t>& order,
                                             const circleList& circles, const rtreeInfo& info,
                                             rtree* releasable = nullptr);
// The same sweep with an exact step on every group that outgrows the best set.
// filter_findTopLRegion gives its result, its lines and its counters without
// running the steps (it keeps what each circle's pairs give, see filterIndex.h),
// and falls back to this for a step that stops early and for large L.
[[nodiscard]] mySetSet filter_findTopLRegionPlain(const endpointVectors& ends, int32_t n,
                                                  const stepContext& context,
                                                  const overlapTable& table, const rtree& R_C,
                                                  const std::vector<int32_t>& order,
                                                  const circleList& circles, const rtreeInfo& info);
// The exact step with a candidate mask that admits exactly the active set.
[[nodiscard]] mySetSet filter_calculateGreatestNoOfIntersection(
    const mySet& active, const stepContext& context, const overlapTable& table, const rtree& R_C,
    const std::vector<int32_t>& order, const circleList& circles, const rtreeInfo& info);
// Method code 5.
void filter_main(runFrame& frame);

// The filter's storage is not counted: its total keeps its value. Up to
// kFilterIndexMaxL its group index holds the sizes and identifiers of L sets at each
// of 2 x 2^ceil(log2 n) nodes, within 4 x n; beyond it a seeded list per group (one
// at a time) takes the L slots.
inline constexpr methodInfo kFilterMethod{5,
                                          "filter",
                                          "filter search",
                                          filter_main,
                                          false,
                                          totalStorageRule::notCounted,
                                          resultShape::single,
                                          true,
                                          true,
                                          {.bytesPerObject = kSweepBytesPerCircle,
                                           .bytesPerResultSlot = kListedSetBytes,
                                           .indexedSlots = kFilterIndexMaxL,
                                           .bytesPerIndexedObjectSlot = 4 * 2 * sizeof(int32_t),
                                           .mostObjects = kMostSweptObjects,
                                           .mostObjectsReason = kMostSweptObjectsReason}};

}  // namespace maxrnn
