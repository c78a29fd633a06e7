#pragma once
// Data files of labelled points read in full double precision: the program's own
// reader rounds to single precision, which the planner and the report's exact
// checks must not see. Both read through here, so the reader sits below them.
#include <cstdint>
#include <string>
#include <vector>

namespace maxrnn::tools {

struct labelledPoint {
  int32_t label = 0;
  double x = 0;
  double y = 0;
};

// The largest coordinate magnitude maxrnn reads: the squares of larger ones
// overflow single precision.
constexpr double kCoordinateLimit = 1e18;

// Every point of a data file (per point an integer label and two coordinates,
// separated by any whitespace; no count). Coordinates are read as doubles, correctly
// rounded, and must be finite and within kCoordinateLimit in magnitude. Throws
// maxrnn::inputError naming the file, the line and the value.
[[nodiscard]] std::vector<labelledPoint> readPlanPoints(const std::string& path);

}  // namespace maxrnn::tools
