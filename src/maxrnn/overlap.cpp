// The overlap table and the entry order.
#include <memory>

#include "containers/qsort.h"
#include "driver/parallel.h"
#include "maxrnn/maxRNN.h"

namespace maxrnn {

namespace {

// Rows per block of the parallel table construction.
constexpr int64_t kRowGrain = 1024;

// Row i: the circles the range search finds for circle i, but circle i itself.
std::unique_ptr<mySet> overlapRow(const circleList& circles, int32_t i, const rtree& R_C,
                                  const rtreeInfo& info, mySet& found) {
  const circle& c = circle_getCircle(circles, i);
  const float centre[kDim] = {static_cast<float>(c.x), static_cast<float>(c.y)};
  const auto radius = static_cast<double>(static_cast<float>(c.radius));
  found.elts.clear();
  range_search(found, R_C, R_C.root, centre, radius, info);
  auto row = std::make_unique<mySet>();
  row->elts.reserve(found.elts.empty() ? 0 : found.elts.size() - 1);
  // The search meets circle i itself exactly once; the row is everything else,
  // in the search's order.
  bool ownSkipped = false;
  for (const int32_t id : found.elts) {
    if (id == i && !ownSkipped) {
      ownSkipped = true;
      continue;
    }
    row->elts.push_back(id);
  }
  return row;
}

}  // namespace

mySetSet constructOverlapTable(const circleList& circles, const rtree& R_C, const rtreeInfo& info,
                               int32_t threads) {
  const int32_t n = circleList_count(circles);
  mySetSet table = mySetSet_new(n);
  // A row does not depend on when it is made; nearby circles one after another
  // reuse the same part of the tree.
  const std::vector<int32_t> nearbyFirst = circleList_nearbyOrder(circles);
  // One search buffer per worker; each row then gets an array of exactly its size,
  // which keeps the table at its counted storage on large inputs.
  std::vector<mySet> buffers(static_cast<size_t>(parallelWorkers(threads, n, kRowGrain)));
  parallelFor(threads, n, kRowGrain, [&](int64_t begin, int64_t end, int32_t worker) {
    for (int64_t at = begin; at < end; ++at) {
      const int32_t i = nearbyFirst[static_cast<size_t>(at)];
      table.items[static_cast<size_t>(i)] =
          overlapRow(circles, i, R_C, info, buffers[static_cast<size_t>(worker)]);
    }
  });
  return table;
}

std::vector<int32_t> sortOverlapTable(const mySetSet& table) {
  const int32_t n = mySetSet_count(table);
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::vector<int32_t> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    order[static_cast<size_t>(i)] = i;
    keys[static_cast<size_t>(i)] = mySet_count(*table.items[static_cast<size_t>(i)]);
  }
  if (n > 1) quicksort_i(order.data(), keys.data(), 0, n - 1);
  return order;
}

}  // namespace maxrnn
