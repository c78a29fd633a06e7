#pragma once
// One run of a method through the run interface, as maxrnn makes it (same
// parameters, same events, same draws of rand()), keeping what the report needs:
// the circles, R_C, the overlap table and the sets of every rank. No file is written
// in the working folder; the run's lines go to a log file or nowhere.
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"
#include "driver/config.h"
#include "driver/statistics.h"
#include "engine/run.h"
#include "maxrnn/circle.h"
#include "planesweep/planeSweep.h"
#include "rtree/rtree.h"

namespace maxrnn::tools {

struct methodOutcome {
  int32_t method = 0;
  circleList circles;  // Euclidean influence circles, circle i = object i
  circleList rhombi;   // methods 4 and 5: the circles under the Manhattan metric
  rtree R_C;
  rtreeInfo info;  // Euclidean (metric 2); rtreeInfo_withMetric(info, 1) for the rhombi's
  mySetSet table;  // methods 1, 2, 3, 5
  // Every method but the plane sweep: rank 1 first, each set as the method holds it.
  std::vector<rankResult> ranks;
  // Plane sweep: the region's corners 1 to 4 in data coordinates and its average.
  fourPoint region;
  double sampledAverage = 0;
  statistics stat;
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

// Runs the method of cfg (validate cfg first). The run's lines, byte for byte what
// maxrnn prints, go to logPath, or are dropped when logPath is empty. Throws
// std::runtime_error when the log cannot be opened or written.
[[nodiscard]] methodOutcome runMethod(const config& cfg, const std::string& logPath);

// The method's row; throws std::invalid_argument for a code the table lacks.
[[nodiscard]] const methodInfo& methodRow(int32_t code);
// Apriori's sets are joined candidates, not the answer of one range search.
[[nodiscard]] bool setsFromOneProbe(const methodInfo& method);

}  // namespace maxrnn::tools
