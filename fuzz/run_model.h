#pragma once
// Plain forms for the whole-run fuzz target: the iterative step written straight
// from its rules (every pair, every probe, no shortcut), and a witness search that
// tells whether a set of circles shares a point as the range search sees it.
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"
#include "overlap/circle.h"
#include "rtree/rtree.h"

namespace maxrnn::fuzz {

struct plainStepResult {
  mySetSet result;
  int64_t processedEntries = 0;
  int64_t intersections = 0;
  std::string printed;  // the progress lines the step prints
};

// The iterative step as its rules state it: seeds, the visit in entry order with
// the early stop of code 1, both crossing points of every pair probed with a
// range search of radius 0, each larger set offered to the top-L update.
[[nodiscard]] plainStepResult plainIterativeStep(int32_t L, bool earlyStop, const mySetSet& table,
                                                 const rtree& R_C,
                                                 const std::vector<int32_t>& order,
                                                 const circleList& circles, const rtreeInfo& info,
                                                 const std::vector<int32_t>& mask);

// The filter sweep as its rules state it: the u intervals of the rhombi at scale
// sqrt 2, visited in the axis sweep's order with the lower end of a zero-length
// interval first, and the plain step above (no early stop) on the active set
// whenever the running count exceeds the best value.
struct plainFilterResult {
  mySet best;
  int64_t processedEntries = 0;
  int64_t intersections = 0;
  std::string printed;  // the steps' progress lines and the "RealInfluenceValue" lines
};

[[nodiscard]] plainFilterResult plainFilterSweep(const circleList& rhombi, int32_t L,
                                                 const mySetSet& table, const rtree& R_C,
                                                 const std::vector<int32_t>& order,
                                                 const circleList& circles, const rtreeInfo& info);

// Every point a probe of the iterative step can take (the crossings of every
// ordered pair of circles and (0, 0), rounded to single precision) and the
// centres, each with the circles whose stored square's circle holds it within the
// range search's tolerance (Euclidean). Up to 32 circles.
struct witnessTable {
  std::vector<float> xs;
  std::vector<float> ys;
  std::vector<uint32_t> covering;  // bit i: circle i covers the point
};

[[nodiscard]] witnessTable makeWitnessTable(const circleList& circles);
// True when some point of the table is covered by every circle of the set.
[[nodiscard]] bool hasCommonPoint(const witnessTable& table, const mySet& set);

}  // namespace maxrnn::fuzz
