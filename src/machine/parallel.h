#pragma once
// Work shared among threads for steps whose items are independent: each item's
// result depends on the item alone and goes to a place of its own, so the outcome
// is the same for every thread count. Counters are kept per worker and merged by
// the caller in worker order; events are handed on by the caller afterwards, in
// order.
#include <pthread.h>

#include <cstdint>
#include <exception>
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

// One task on a thread of its own, with a worker's stack, while the caller goes on.
// join() waits for it and rethrows what it threw; the destructor waits too. Where
// no thread can start, the task runs on the calling thread at join().
class backgroundTask {
 public:
  explicit backgroundTask(std::function<void()> task);
  backgroundTask(const backgroundTask&) = delete;
  backgroundTask& operator=(const backgroundTask&) = delete;
  ~backgroundTask();
  void join();

 private:
  static void* start(void* self);
  std::function<void()> task_;
  std::exception_ptr error_;
  pthread_t handle_{};
  bool running_ = false;
  bool done_ = false;
};

}  // namespace maxrnn
