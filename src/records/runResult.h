#pragma once
// The records a run takes and returns: its parameters, and its result with the
// figures of "debug.txt" and the readings of "time.txt".
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "containers/set.h"
#include "records/circleList.h"
#include "records/statistics.h"
#include "rtree/rtree.h"

namespace maxrnn {

// What a run is asked: the method code, k, L and the R*-tree's parameters.
struct runParameters {
  int32_t method = 2;
  int32_t k = 1;
  int32_t L = 1;
  int32_t m = 20;
  int32_t M = 50;
  int32_t reinsert_p = 15;
  // Keep the circles, R_C and the overlap table's row sizes in the result
  // (runResult::kept); the table itself where the method builds one.
  bool keep = false;
  // Worker threads for the steps whose items are independent; 0 takes
  // MAXRNN_THREADS, or every core. The result is the same for every count.
  int32_t threads = 0;
};

// One rank of the result: its influence value and the circles (= object positions)
// of its set, in the order the method holds them.
struct rankResult {
  int32_t value = 0;
  std::vector<int32_t> objects;
};

// Four corners of a region, 1 to 4 (u low/v low, u low/v high, u high/v low, u high/v
// high of the rotated space).
struct fourPoint {
  double x[4] = {};
  double y[4] = {};
};

// The plane sweep's region: its corners in data coordinates and the average over
// its samples.
struct regionResult : fourPoint {
  double sampledAverage = 0;
};

// What the run built, for callers that look further (a report, a check, a planner).
struct keptStructures {
  circleList circles;  // Euclidean influence circles, circle i = object i
  circleList rhombi;   // methods 4 and 5: the circles under the Manhattan metric
  rtree R_C;           // over the Euclidean circles' bounding squares
  rtreeInfo info;      // the tree's parameters, Euclidean metric
  mySetSet table;      // the overlap table, where the method builds one
  // The overlap table's row sizes, where the method counts them (codes 1 and 2):
  // code 2 counts them without building the table, whose rows overlapRow makes.
  std::vector<int32_t> rowSizes;
};

// What the Euclidean influence circles say about where the method is known to miss
// or to blur; the program warns on it, the answer is the same.
struct circleNotes {
  int64_t coincident = 0;  // circles with the centre and radius of another circle
  int64_t tinyRadius = 0;  // radii below kTinyRadius (circleNotes.h)
};

struct runResult {
  int32_t method = 0;
  // Rank 1 first. The overlap-table and apriori methods: up to L ranks; the filter:
  // one; the plane sweep: none (see region).
  std::vector<rankResult> ranks;
  std::optional<regionResult> region;
  statistics stat;                       // every figure of "debug.txt"
  stepTimes times;                       // the processor-time readings of "time.txt"
  std::unique_ptr<keptStructures> kept;  // with runParameters::keep
  circleNotes notes;                     // filled where the Euclidean circles are built
};

}  // namespace maxrnn
