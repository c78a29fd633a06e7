#pragma once
// The apriori search (method code 3): candidates of circles that share an
// intersection point, grown level by level from the overlap table's pairs.
#include <cstdint>

#include "containers/set.h"
#include "driver/config.h"
#include "driver/point.h"
#include "maxrnn/circle.h"

namespace maxrnn {

[[nodiscard]] mySetSet generateSizeTwoCandidate(const mySetSet& overlapTable,
                                                pointListList& pointLists,
                                                const circleList& circles);
[[nodiscard]] pointList transformTwoPointToPointList(double x1, double y1, double x2, double y2);

[[nodiscard]] mySetSet generateSizeGreaterThanTwoCandidate(const mySetSet& level,
                                                           const pointListList& points,
                                                           pointListList& nextPoints,
                                                           const circleList& circles,
                                                           int32_t dim);
// The shared elements in A's order, or null when A holds more than one element
// that B lacks; onlyA / onlyB get the element each lacks in the other.
[[nodiscard]] std::unique_ptr<mySet> generateCommonSizeMinusOne(const mySet& A, const mySet& B,
                                                                int32_t& onlyA, int32_t& onlyB);
[[nodiscard]] pointList getRealIntersect(const mySet& A, const circleList& circles, int32_t b,
                                         int32_t dim, const pointList& pointsA);
[[nodiscard]] pointList getRealIntersect_forIntersectPoint(const pointList& pointsA,
                                                           const circleList& circles, int32_t b,
                                                           int32_t dim);
[[nodiscard]] pointList getRealIntersect_forNewCut(const mySet& A, const circleList& circles,
                                                   int32_t b, int32_t dim);
[[nodiscard]] int isCoverByAllCircle(double x, double y, const mySet& S, const circleList& circles);

// The level-wise search; returns the result list (copies of the chosen candidates).
[[nodiscard]] mySetSet apriori_mainStep(const config& cfg, const mySetSet& overlapTable,
                                        const circleList& circles);
// Method code 3.
void apriori_main(config& cfg);

}  // namespace maxrnn
