#pragma once
// The importer's per-point projections on every core. A PROJ object serves one
// thread at a time, so each worker makes a projection of its own from the same
// two definitions; every point gets the value the plain loop gives it.
#include <cstdint>
#include <string>
#include <vector>

#include "common/input/projection.h"

namespace maxrnn::tools {

// projection_scaleError over the points on up to threads threads: the largest of
// the parts' errors, which is the whole's (infinite where any point's is).
[[nodiscard]] double projection_scaleErrorOnThreads(const projection& proj,
                                                    const std::vector<lonLat>& points,
                                                    int32_t threads);

// projection_forward of every point, in order. Where a point cannot be projected,
// failedAt is the first such point and message the reason; the points from it on
// are then not all set.
struct forwardBatch {
  std::vector<planarPoint> points;
  int64_t failedAt = -1;
  std::string message;
};
[[nodiscard]] forwardBatch projection_forwardOnThreads(const projection& proj,
                                                       const std::vector<crsPoint>& points,
                                                       int32_t threads);

}  // namespace maxrnn::tools
