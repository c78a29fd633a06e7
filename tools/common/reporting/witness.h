#pragma once
// Witness points: a place that every circle of a reported set covers, found after
// the run from the places the methods probe (crossing points of two circles, the
// origin, the centres), rounded to single precision as the probes are.
#include <cstdint>
#include <string>
#include <vector>

#include "common/reporting/method_run.h"

namespace maxrnn::tools {

struct witnessPoint {
  bool found = false;
  // The range search at the point reports exactly the set: the point could have
  // produced it. When no such point is known, found still holds for a point that
  // every circle of the set covers among others.
  bool reproducesSet = false;
  float x = 0;
  float y = 0;
  std::string source;  // which candidate gave it, for the report
};

// 1 when circle c, stored in R_C as its bounding square, covers (x, y) by the range
// search's test of a data entry: the distance (metric of info) from the square's
// single-precision centre is at most half its side plus 1e-05.
[[nodiscard]] bool coversWithinTolerance(const circle& c, float x, float y, const rtreeInfo& info);
[[nodiscard]] bool setCoversWithinTolerance(const std::vector<int32_t>& set,
                                            const circleList& circles, float x, float y,
                                            const rtreeInfo& info);
// Circles the range search of radius 0 reports at (x, y), in non-increasing order.
[[nodiscard]] std::vector<int32_t> coveringCircles(const rtree& R_C, float x, float y,
                                                   const rtreeInfo& info);

// A witness for one set of a Euclidean result (methods 1, 2, 3, 5). Candidates in
// order: the crossing points of every ordered pair of the set's circles, their
// centres, the origin, the crossing points of each of the set's circles with its
// overlap-table row, the mean of the set's common crossing points, and at last every
// pair of the overlap table (while it holds at most 20 million entries).
[[nodiscard]] witnessPoint findWitness(const std::vector<int32_t>& set, const methodOutcome& run);

}  // namespace maxrnn::tools
