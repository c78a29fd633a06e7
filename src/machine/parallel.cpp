/*
 * Hands blocks of an index range to pthread workers, runs single tasks beside their caller, and
 * charges the processor time of both to the account open where they were started. A thread-local
 * pointer names the current account; it does not pass to new threads by itself, so the starter's
 * pointer is captured in sharedWork or backgroundTask and installed by a member on the new thread.
 * Each member adds its time as it is destroyed, before the thread ends, so joining the threads
 * first makes close() see their full time.
 */
#include "machine/parallel.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace maxrnn {

namespace {

// Searches and the set code recurse little, but a worker gets room to spare.
constexpr size_t kWorkerStackBytes = size_t{64} << 20;

thread_local processorAccount* accountOfThread = nullptr;

struct sharedWork {
  const std::function<void(int64_t, int64_t, int32_t)>* body;
  processorAccount* account = processorAccount::current();
  int64_t n;
  int64_t grain;
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::exception_ptr error;
};

// Claims blocks until the range is used up: with n = 10 and grain = 4, fetch_add yields 0, 4 and
// 8, giving [0,4), [4,8) and [8,10), and the next claim, 12, ends the loop. The failed flag is
// only checked between blocks, so a block already begun elsewhere still runs to its end.
void work(sharedWork& shared, int32_t worker) {
  try {
    while (!shared.failed.load(std::memory_order_relaxed)) {
      const int64_t begin = shared.next.fetch_add(shared.grain);
      if (begin >= shared.n) break;
      (*shared.body)(begin, std::min(shared.n, begin + shared.grain), worker);
    }
  } catch (...) {
    // Several workers can fail at once; the lock lets only the first exception be kept.
    const std::lock_guard<std::mutex> hold(shared.errorLock);
    if (!shared.error) shared.error = std::current_exception();
    shared.failed.store(true);
  }
}

struct workerStart {
  sharedWork* shared;
  int32_t worker;
};

void* startWorker(void* argument) {
  const auto* start = static_cast<workerStart*>(argument);
  const processorAccount::member accounted(start->shared->account);
  work(*start->shared, start->worker);
  return nullptr;
}

}  // namespace

int64_t threadProcessorNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

processorAccount::processorAccount()
    : outer_(accountOfThread), startNanoseconds_(threadProcessorNanoseconds()) {
  accountOfThread = this;
}

processorAccount::~processorAccount() {
  (void)close();
}

// Must run on the opening thread, since both the clock reading and the restored pointer are that
// thread's own. Nested accounts close innermost first, or accountOfThread would be left pointing
// at the wrong one.
double processorAccount::close() {
  if (!open_) return seconds_;
  open_ = false;
  const int64_t own = threadProcessorNanoseconds() - startNanoseconds_;
  const int64_t threads = threadNanoseconds_.load();
  seconds_ = static_cast<double>(own + threads) * 1e-9;
  // The opening thread's time reaches an outer account on its own reading; the
  // threads' time only through this one.
  if (outer_ != nullptr) outer_->threadNanoseconds_.fetch_add(threads);
  accountOfThread = outer_;
  return seconds_;
}

processorAccount* processorAccount::current() {
  return accountOfThread;
}

processorAccount::member::member(processorAccount* account)
    : account_(account),
      previous_(accountOfThread),
      startNanoseconds_(threadProcessorNanoseconds()) {
  accountOfThread = account;
}

processorAccount::member::~member() {
  accountOfThread = previous_;
  if (account_ != nullptr) {
    account_->threadNanoseconds_.fetch_add(threadProcessorNanoseconds() - startNanoseconds_);
  }
}

int32_t hardwareThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown.
  return cores == 0 ? 1 : static_cast<int32_t>(std::min(cores, 1024u));
}

int32_t parallelWorkers(int32_t threads, int64_t n, int64_t grain) {
  if (threads <= 1 || n <= grain) return 1;
  // Rounds up so a partial last block counts: 10 items by 4 make 3 blocks, and more workers than
  // that would find nothing to do.
  const int64_t blocks = (n + grain - 1) / grain;
  return static_cast<int32_t>(std::min<int64_t>(threads, blocks));
}

void parallelFor(int32_t threads, int64_t n, int64_t grain,
                 const std::function<void(int64_t, int64_t, int32_t)>& body) {
  if (n <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  const int32_t workers = parallelWorkers(threads, n, grain);
  if (workers == 1) {
    for (int64_t begin = 0; begin < n; begin += grain) body(begin, std::min(n, begin + grain), 0);
    return;
  }
  sharedWork shared;
  shared.body = &body;
  shared.n = n;
  shared.grain = grain;
  // Sized once before any thread starts, because each worker holds a pointer to its element.
  std::vector<workerStart> starts(static_cast<size_t>(workers));
  std::vector<pthread_t> handles;
  pthread_attr_t attributes;
  const bool initialised = pthread_attr_init(&attributes) == 0;
  const bool sized = initialised && pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0;
  for (int32_t w = 1; w < workers; ++w) {
    starts[static_cast<size_t>(w)] = {&shared, w};
    pthread_t handle;
    // A worker that cannot start leaves its share to the others.
    if (pthread_create(&handle, sized ? &attributes : nullptr, startWorker,
                       &starts[static_cast<size_t>(w)]) == 0) {
      handles.push_back(handle);
    }
  }
  if (initialised) pthread_attr_destroy(&attributes);
  work(shared, 0);
  // shared and starts live on this stack frame, so every worker must end before it is left, even
  // after a failure.
  for (const pthread_t handle : handles) pthread_join(handle, nullptr);
  if (shared.error) std::rethrow_exception(shared.error);
}

backgroundTask::backgroundTask(std::function<void()> task) : task_(std::move(task)) {
  pthread_attr_t attributes;
  const bool initialised = pthread_attr_init(&attributes) == 0;
  const bool sized = initialised && pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0;
  // The thread may run before this assignment completes; it touches only task_, account_ and
  // error_, which are initialised before the constructor's body.
  running_ = pthread_create(&handle_, sized ? &attributes : nullptr, startAccounted, this) == 0;
  if (initialised) pthread_attr_destroy(&attributes);
}

backgroundTask::~backgroundTask() {
  if (running_) pthread_join(handle_, nullptr);
}

void* backgroundTask::start(void* self) {
  auto* task = static_cast<backgroundTask*>(self);
  try {
    task->task_();
  } catch (...) {
    task->error_ = std::current_exception();
  }
  return nullptr;
}

void* backgroundTask::startAccounted(void* self) {
  const processorAccount::member accounted(static_cast<backgroundTask*>(self)->account_);
  return start(self);
}

void backgroundTask::join() {
  if (running_) {
    pthread_join(handle_, nullptr);
    running_ = false;
  } else if (!done_) {
    // Calls start rather than startAccounted: this thread's time already counts for its own
    // account, and a member would add it again.
    start(this);
  }
  done_ = true;
  // Emptying error_ makes a later join() return quietly instead of throwing the same exception
  // twice.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace maxrnn
