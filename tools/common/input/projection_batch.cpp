#include "common/input/projection_batch.h"

#include <algorithm>
#include <stdexcept>

#include "machine/parallel.h"

namespace maxrnn::tools {

namespace {

// Making a projection looks PROJ's database up (milliseconds): a worker is worth
// starting for this many points and more.
constexpr int64_t kPointsPerWorker = 16384;

// One contiguous part of [0, n) per worker; the parts in order.
int64_t partSize(int64_t n, int32_t threads) {
  const int64_t workers =
      std::clamp<int64_t>(n / kPointsPerWorker, 1, std::max<int32_t>(threads, 1));
  return (n + workers - 1) / workers;
}

}  // namespace

double projection_scaleErrorOnThreads(const projection& proj, const std::vector<lonLat>& points,
                                      int32_t threads) {
  const auto n = static_cast<int64_t>(points.size());
  const int64_t part = partSize(n, threads);
  if (part >= n) return projection_scaleError(proj, points);
  std::vector<double> largest(static_cast<size_t>((n + part - 1) / part), 0.0);
  parallelFor(threads, n, part, [&](int64_t begin, int64_t end, int32_t) {
    const projection own = projection_make(proj.sourceCrs, proj.planarCrs);
    const std::vector<lonLat> some(points.begin() + begin, points.begin() + end);
    largest[static_cast<size_t>(begin / part)] = projection_scaleError(own, some);
  });
  // The scale error never is NaN: a point it cannot measure gives infinity.
  return *std::max_element(largest.begin(), largest.end());
}

forwardBatch projection_forwardOnThreads(const projection& proj,
                                         const std::vector<crsPoint>& points, int32_t threads) {
  const auto n = static_cast<int64_t>(points.size());
  const int64_t part = partSize(n, threads);
  forwardBatch batch;
  batch.points.resize(points.size());
  if (n == 0) return batch;
  // Each part's first failure: the first part's that has one is the first of all.
  std::vector<int64_t> failedAt(static_cast<size_t>(std::max<int64_t>((n + part - 1) / part, 1)),
                                -1);
  std::vector<std::string> message(failedAt.size());
  parallelFor(part >= n ? 1 : threads, n, part, [&](int64_t begin, int64_t end, int32_t) {
    const size_t at = static_cast<size_t>(begin / part);
    const projection own = part >= n ? proj : projection_make(proj.sourceCrs, proj.planarCrs);
    for (int64_t i = begin; i < end; ++i) {
      try {
        batch.points[static_cast<size_t>(i)] =
            projection_forward(own, points[static_cast<size_t>(i)]);
      } catch (const std::runtime_error& error) {
        failedAt[at] = i;
        message[at] = error.what();
        return;
      }
    }
  });
  for (size_t at = 0; at < failedAt.size(); ++at) {
    if (failedAt[at] >= 0) {
      batch.failedAt = failedAt[at];
      batch.message = std::move(message[at]);
      break;
    }
  }
  return batch;
}

}  // namespace maxrnn::tools
