#pragma once
// The apriori search (method code 3): candidates of circles that share an
// intersection point, grown level by level from the overlap table's pairs.
//
// A level is a candidate list (each candidate ascending, distinct circles, all of
// one size) and a parallel pointListList: entry k holds the intersection points of
// candidate k, single-precision coordinates, in the order they were made.
#include <cstdint>
#include <memory>
#include <vector>

#include "containers/set.h"
#include "input/point.h"
#include "overlap/circle.h"
#include "overlap/overlapSteps.h"
#include "records/events.h"
#include "records/method.h"

namespace maxrnn {

// Every overlapping pair (i, c), i < c, taken from row i in the row's order, with the
// two crossing points of circle i and circle c. pointLists is replaced by the new
// level's point lists. Reports its position every 100 rows (pairProgress).
[[nodiscard]] mySetSet generateSizeTwoCandidate(const overlapTable& table,
                                                pointListList& pointLists,
                                                const circleList& circles, runSink& sink);
// (x1, y1) then (x2, y2), rounded to single precision; id and label 0.
[[nodiscard]] pointList transformTwoPointToPointList(double x1, double y1, double x2, double y2);

// Level k + 1 from level k: the unions of the pairs i < j that share all but one
// circle, in order of i then j, each union once, kept when it still has a point.
// nextPoints is replaced by the new level's point lists. Reports its position every
// 100 candidates (candidateProgress).
[[nodiscard]] mySetSet generateSizeGreaterThanTwoCandidate(const mySetSet& level,
                                                           const pointListList& points,
                                                           pointListList& nextPoints,
                                                           const circleList& circles, int32_t dim,
                                                           runSink& sink);
// The shared elements in A's order, or null when A holds more than one element
// that B lacks; onlyA / onlyB get the element each lacks in the other.
[[nodiscard]] std::unique_ptr<mySet> generateCommonSizeMinusOne(const mySet& A, const mySet& B,
                                                                int32_t& onlyA, int32_t& onlyB);
// The points of A plus circle b: those of pointsA that b covers, then the crossings
// of b with each circle of A that every circle of A covers.
[[nodiscard]] pointList getRealIntersect(const mySet& A, const circleList& circles, int32_t b,
                                         int32_t dim, const pointList& pointsA);
[[nodiscard]] pointList getRealIntersect_forIntersectPoint(const pointList& pointsA,
                                                           const circleList& circles, int32_t b,
                                                           int32_t dim);
[[nodiscard]] pointList getRealIntersect_forNewCut(const mySet& A, const circleList& circles,
                                                   int32_t b, int32_t dim);
// 1 when every circle of S covers (x, y) (closed disc, no tolerance); 1 for empty S.
[[nodiscard]] int isCoverByAllCircle(double x, double y, const mySet& S, const circleList& circles);

// The levels of one search, indexed by candidate size; entries 0 and 1 never hold
// candidates. A released level is left empty and marked.
struct aprioriLevels {
  std::vector<mySetSet> levelTable;
  std::vector<char> released;
  int32_t largestSize = 1;  // the largest size that has candidates; 1 when none has
};

// Grows the levels until one is empty, counting each in the context's statistics
// and releasing a level once the level above it holds more than L candidates.
// Reports the size before each join (levelStart).
[[nodiscard]] aprioriLevels apriori_growLevels(const stepContext& context,
                                               const overlapTable& table,
                                               const circleList& circles);
// Copies of the L largest candidates: largest size first, each size in level order;
// fewer when the levels hold fewer, never below size two.
[[nodiscard]] mySetSet apriori_collectLargest(const aprioriLevels& levels, int32_t L);

// The level-wise search; returns the result list (copies of the chosen candidates).
[[nodiscard]] mySetSet apriori_mainStep(const stepContext& context, const overlapTable& table,
                                        const circleList& circles);
[[nodiscard]] mySetSet apriori_mainStep(const stepContext& context, const mySetSet& table,
                                        const circleList& circles);
// Method code 3.
void apriori_main(runFrame& frame);

// The levels, not L, decide how many sets the apriori search holds; it checks its
// levels against the budget as it grows them. Its sets are joined candidates.
inline constexpr methodInfo kAprioriMethod{3,
                                           "apriori",
                                           "apriori",
                                           apriori_main,
                                           false,
                                           totalStorageRule::tableTreesAndCandidates,
                                           resultShape::ranks,
                                           true,
                                           false,
                                           {}};

}  // namespace maxrnn
