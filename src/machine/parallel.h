#pragma once
// Work shared among threads for steps whose items are independent: each item's
// result depends on the item alone and goes to a place of its own, so the outcome
// is the same for every thread count. Counters are kept per worker and merged by
// the caller in worker order; events are handed on by the caller afterwards, in
// order.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace maxrnn {

// Processor time by account. Each thread works for at most one account: the one
// open on it, or the one its starter worked for when parallelFor, backgroundTask or
// runWithLargeStack started it. An account sums the processor time its threads
// spend for it (CLOCK_THREAD_CPUTIME_ID, user and system together), so that a run's
// time is the run's even while other work of the process goes on beside it, which
// a reading of the whole process (getrusage RUSAGE_SELF) would count as well.
class processorAccount {
 public:
  // Opens the account on the calling thread until close() or the destructor;
  // an account opened inside another hands its threads' time on to it at close.
  processorAccount();
  processorAccount(const processorAccount&) = delete;
  processorAccount& operator=(const processorAccount&) = delete;
  ~processorAccount();
  // Closes the account (once; later calls return the same) and returns its
  // seconds: the opening thread's from open to close, and the whole time of every
  // thread started for it, which must have ended by now (parallelFor's workers
  // have; a backgroundTask must be joined first).
  double close();
  // The account the calling thread works for, or null.
  [[nodiscard]] static processorAccount* current();

  // On a thread just started for account (null: none), for the thread's life:
  // the thread works for it, and at the end its processor time is added there.
  class member {
   public:
    explicit member(processorAccount* account);
    member(const member&) = delete;
    member& operator=(const member&) = delete;
    ~member();

   private:
    processorAccount* account_;
    processorAccount* previous_;
    int64_t startNanoseconds_;
  };

 private:
  std::atomic<int64_t> threadNanoseconds_{0};  // of the threads started for it
  processorAccount* outer_;
  int64_t startNanoseconds_;
  double seconds_ = 0;
  bool open_ = true;
};

// The processor time of the calling thread so far, in nanoseconds.
[[nodiscard]] int64_t threadProcessorNanoseconds();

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
  static void* startAccounted(void* self);
  std::function<void()> task_;
  processorAccount* account_ = processorAccount::current();
  std::exception_ptr error_;
  pthread_t handle_{};
  bool running_ = false;
  bool done_ = false;
};

}  // namespace maxrnn
