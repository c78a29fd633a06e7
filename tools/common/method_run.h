#pragma once
// One run of a method through the library, step for step as maxrnn's runs make it
// (same calls, same order, same rtreeInfo carried through both trees, the same
// draws of rand()), but keeping what the report needs: the circles, R_C, the
// overlap table and the sets of every rank. No file is written in the working
// folder; the run's own standard output goes to a log file or nowhere.
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"
#include "driver/config.h"
#include "driver/statistics.h"
#include "maxrnn/circle.h"
#include "planesweep/planeSweep.h"
#include "rtree/rtree.h"

namespace maxrnn::tools {

struct methodOutcome {
  int32_t method = 0;
  circleList circles;  // Euclidean influence circles, circle i = object i
  circleList rhombi;   // methods 4 and 5: the circles under the Manhattan metric
  rtree R_C;
  rtreeInfo info;  // as the run left it: metric 1 after methods 4 and 5
  mySetSet table;  // methods 1, 2, 3, 5
  // Methods 1, 2, 3 and 5: the sets of the result, rank 1 first, each as the
  // method holds it; the influence value of a rank is its set's size.
  std::vector<std::vector<int32_t>> ranks;
  // Method 4: the region's corners 1 to 4 in data coordinates and its average.
  fourPoint region;
  double sampledAverage = 0;
  statistics stat;
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

// Runs the method of cfg (codes 1 to 5; validate cfg first) on a large stack. The
// run's standard output, byte for byte what maxrnn prints, goes to logPath, or is
// discarded when logPath is empty.
[[nodiscard]] methodOutcome runMethod(config& cfg, const std::string& logPath);

}  // namespace maxrnn::tools
