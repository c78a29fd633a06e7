#pragma once
// One run of a method through the run interface, as maxrnn makes it (same
// parameters, same events, same draws of rand()), keeping what the report needs:
// the circles, R_C, the sets of every rank and the rows of the overlap table that
// the witnesses read. No file is written in the working folder; the run's lines go
// to a log file or nowhere.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run.h"
#include "input/config.h"

namespace maxrnn::tools {

// The structures the run kept (info is Euclidean, metric 2; rtreeInfo_withMetric(info,
// 1) for the rhombi's) and the run's result, whose kept record they were. Methods 1,
// 2, 3, 5: the table holds every row while it holds at most kWitnessTableLimit
// entries; above that, where the method did not build it (code 2), only the rows of
// the ranks' circles, the others empty.
struct methodOutcome : keptStructures {
  runResult result;          // ranks, region, statistics; its kept record moved here
  int64_t tableEntries = 0;  // the whole table's, whatever rows are held
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

// The largest overlap table whose every pair a witness search may try.
constexpr int64_t kWitnessTableLimit = 20'000'000;

// Runs the method of cfg (validate cfg first). The run's lines, byte for byte what
// maxrnn prints, go to logPath, or are dropped when logPath is empty. Throws
// std::runtime_error when the log cannot be opened or written.
[[nodiscard]] methodOutcome runMethod(const config& cfg, const std::string& logPath);

// The overlap table's rows that a witness search reads, made by overlapRow as the
// table's are, for a run that counted the rows' sizes without building the table:
// every row while the table holds at most wholeLimit entries, else the rows of the
// ranks' circles and an empty set in every other slot. Sets tableEntries.
void methodOutcome_makeTableRows(methodOutcome& out, const std::vector<int32_t>& rowSizes,
                                 int32_t threads, int64_t wholeLimit);

// The method's row; throws std::invalid_argument for a code the table lacks.
[[nodiscard]] const methodInfo& methodRow(int32_t code);
// Apriori's sets are joined candidates, not the answer of one range search.
[[nodiscard]] bool setsFromOneProbe(const methodInfo& method);

}  // namespace maxrnn::tools
