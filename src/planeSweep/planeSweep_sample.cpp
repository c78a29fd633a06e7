// Judging the plane sweep's region: how many circles of R_C cover each of 1000
// points sampled in it.
#include <cstdlib>
#include <vector>

#include "containers/set.h"
#include "machine/parallel.h"
#include "planeSweep/planeSweep.h"

namespace maxrnn {

namespace {

constexpr int32_t kSamplePoints = 1000;
constexpr int64_t kSampleGrain = 50;

}  // namespace

double rangeRandomWithDraw(double lo, double hi, double r) {
  return (lo * 1000.0 + ((hi - lo) * 1000.0) / r) / 1000.0;
}

sampleDraws::sampleDraws() {
  // rand() draws from random()'s state of 128 bytes, set up as by srandom(1).
  initstate_r(1, table, sizeof table, &state);
}

double sampleDraws::next() {
  int32_t value = 0;
  random_r(&state, &value);
  return static_cast<double>(value);
}

double rangeRandom(sampleDraws& draws, double lo, double hi) {
  return rangeRandomWithDraw(lo, hi, draws.next());
}

int32_t planeSweep_countCoveringCircles(const rtree& R_C, float x, float y, const rtreeInfo& info) {
  const float query[kDim] = {x, y};
  mySet covering;
  rangeSearch(covering, R_C, R_C.root, query, 0.0, info);
  return mySet_count(covering);
}

double planeSweep_calculateAvgInfluenceValue(const fourPointList& region, const rtree& R_C,
                                             const rtreeInfo& info, runSink& sink,
                                             int32_t threads) {
  const fourPoint& c = region.items[0];
  // The points are drawn in order, then counted side by side; the total is summed
  // and the lines are reported in point order.
  sampleDraws draws;
  std::vector<float> xs(kSamplePoints + 1);
  std::vector<float> ys(kSamplePoints + 1);
  for (int32_t i = 1; i <= kSamplePoints; ++i) {
    double px = 0;
    double py = 0;
    if (i <= 4) {
      px = c.x[i - 1];
      py = c.y[i - 1];
    } else if (i == 5) {
      px = (c.x[0] + c.x[1] + c.x[2] + c.x[3]) / 4.0;
      py = (c.y[0] + c.y[1] + c.y[2] + c.y[3]) / 4.0;
    } else {
      // x is drawn before y.
      px = rangeRandom(draws, c.x[0], c.x[3]);
      py = rangeRandom(draws, c.y[0], c.y[3]);
    }
    xs[static_cast<size_t>(i)] = static_cast<float>(px);
    ys[static_cast<size_t>(i)] = static_cast<float>(py);
  }
  std::vector<int32_t> counts(kSamplePoints + 1);
  parallelFor(threads, kSamplePoints, kSampleGrain, [&](int64_t begin, int64_t end, int32_t) {
    for (int64_t at = begin; at < end; ++at) {
      const auto i = static_cast<size_t>(at + 1);
      counts[i] = planeSweep_countCoveringCircles(R_C, xs[i], ys[i], info);
    }
  });
  double total = 0.0;
  for (int32_t i = 1; i <= kSamplePoints; ++i) {
    const auto at = static_cast<size_t>(i);
    total += counts[at];
    runEvent e;
    e.kind = runEventKind::samplePoint;
    e.position = i;
    e.x = xs[at];
    e.y = ys[at];
    e.value = counts[at];
    sink.event(e);
  }
  return total / 1000.0;
}

}  // namespace maxrnn
