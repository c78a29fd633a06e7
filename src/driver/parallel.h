#pragma once
// Work shared among threads for steps whose items are independent: each item's
// result depends on the item alone and goes to a place of its own, so the outcome
// is the same for every thread count. Counters are kept per worker and merged by
// the caller in worker order; events are handed on by the caller afterwards, in
// order.
#include <cstdint>
#include <functional>

namespace maxrnn {

// The workers a run may use: 1 runs everything on the calling thread.
[[nodiscard]] int32_t hardwareThreads();

// Calls body(begin, end, worker) for consecutive blocks [begin, end) of [0, n) of at
// most grain items, on up to threads threads; worker 0 is the calling thread, and
// workers take the next block in order as they come free. body must only write
// what belongs to its items or to its worker. The first exception thrown is
// rethrown once every worker has stopped.
void parallelFor(int32_t threads, int64_t n, int64_t grain,
                 const std::function<void(int64_t begin, int64_t end, int32_t worker)>& body);

// The number of workers parallelFor uses for n items in blocks of grain.
[[nodiscard]] int32_t parallelWorkers(int32_t threads, int64_t n, int64_t grain);

}  // namespace maxrnn
