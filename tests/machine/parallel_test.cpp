// Work shared among threads: every item exactly once, blocks in order of their
// start, the worker numbers within range, and a failure rethrown after all stop;
// an account holds the processor time of its own threads and of no others.
#include "machine/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "machine/stack.h"

namespace {

using maxrnn::parallelFor;
using maxrnn::parallelWorkers;

TEST(ParallelFor, EveryItemOnceInBlocksOfAtMostGrainForEveryThreadCount) {
  struct shape {
    int32_t threads;
    int64_t n;
    int64_t grain;
  };
  for (const shape s : {shape{1, 1000, 7}, shape{2, 1000, 7}, shape{16, 1000, 7}, shape{16, 5, 100},
                        shape{4, 0, 3}, shape{3, 64, 64}, shape{8, 65, 64},
                        // A count that is a multiple of the block: no empty block past it.
                        shape{4, 128, 32}}) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(s.n));
    for (auto& v : seen) v.store(0);
    std::atomic<int> badWorker{0};
    const int32_t workers = parallelWorkers(s.threads, s.n, s.grain);
    parallelFor(s.threads, s.n, s.grain, [&](int64_t begin, int64_t end, int32_t worker) {
      if (worker < 0 || worker >= workers || end - begin > s.grain || begin % s.grain != 0 ||
          begin >= end || end > s.n) {
        ++badWorker;
      }
      for (int64_t i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
    });
    EXPECT_EQ(badWorker.load(), 0) << s.threads << " " << s.n << " " << s.grain;
    for (const auto& v : seen) ASSERT_EQ(v.load(), 1) << s.threads << " " << s.n;
  }
  EXPECT_EQ(parallelWorkers(16, 5, 100), 1);
  EXPECT_EQ(parallelWorkers(16, 1000, 100), 10);
  EXPECT_EQ(parallelWorkers(1, 1000, 1), 1);
}

TEST(ParallelFor, OneThreadRunsTheBlocksInOrderOnTheCallingThread) {
  std::vector<int64_t> starts;
  parallelFor(1, 10, 3, [&](int64_t begin, int64_t, int32_t worker) {
    EXPECT_EQ(worker, 0);
    starts.push_back(begin);
  });
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 3, 6, 9}));
}

TEST(ParallelFor, AFailureIsRethrownOnceAllWorkersHaveStopped) {
  std::atomic<int> running{0};
  EXPECT_THROW(parallelFor(8, 10000, 10,
                           [&](int64_t begin, int64_t, int32_t) {
                             ++running;
                             if (begin == 500) throw std::runtime_error("block 50");
                             --running;
                           }),
               std::runtime_error);
  // Only the failing block may still count as running: every worker has returned.
  EXPECT_EQ(running.load(), 1);
}

// Spends this much processor time on the calling thread, however loaded the machine.
void spin(int64_t milliseconds) {
  const int64_t until = maxrnn::threadProcessorNanoseconds() + milliseconds * 1'000'000;
  while (maxrnn::threadProcessorNanoseconds() < until) {
  }
}

// The account of a run: the opening thread, parallelFor's workers, a background
// task and the large-stack thread the run starts, all its own; a thread that works
// beside it for other ends (as the report's planner does beside its run) is not.
TEST(ParallelForProcessorAccount, HoldsItsThreadsTimeAndNotThatOfWorkBesideIt) {
  std::atomic<bool> opened{false};
  std::thread beside([&] {
    while (!opened.load()) std::this_thread::yield();
    spin(400);
  });
  maxrnn::backgroundTask besideTask([&] {  // started outside the account
    while (!opened.load()) std::this_thread::yield();
    spin(400);
  });
  double seconds = 0;
  {
    maxrnn::processorAccount account;
    EXPECT_EQ(maxrnn::processorAccount::current(), &account);
    opened.store(true);
    parallelFor(4, 4, 1, [](int64_t, int64_t, int32_t) { spin(40); });
    maxrnn::backgroundTask task([] { spin(40); });
    maxrnn::runWithLargeStack([] {
      parallelFor(2, 2, 1, [](int64_t, int64_t, int32_t) { spin(20); });
      return 0;
    });
    task.join();
    seconds = account.close();
    EXPECT_EQ(account.close(), seconds);
  }
  EXPECT_EQ(maxrnn::processorAccount::current(), nullptr);
  beside.join();
  besideTask.join();
  // 4 x 40 + 40 + 2 x 20 ms spent for the account; the 800 ms beside are not.
  EXPECT_GE(seconds, 0.24);
  EXPECT_LT(seconds, 0.24 + 0.2);
}

// An account opened inside another: its threads' time reaches the outer one too,
// the opening thread's once.
TEST(ParallelForProcessorAccount, AnInnerAccountsThreadsCountInTheOuter) {
  maxrnn::processorAccount outer;
  spin(20);
  double inner = 0;
  {
    maxrnn::processorAccount account;
    parallelFor(3, 3, 1, [](int64_t, int64_t, int32_t) { spin(30); });
    inner = account.close();
    EXPECT_EQ(maxrnn::processorAccount::current(), &outer);
  }
  const double whole = outer.close();
  EXPECT_GE(inner, 0.09);
  EXPECT_LT(inner, 0.09 + 0.15);
  EXPECT_GE(whole, 0.11);
  EXPECT_LT(whole, 0.11 + 0.15);
}

// The task runs beside the caller on a thread of its own, deep recursion
// included, and what it throws reaches the caller at join.
TEST(BackgroundTask, RunsBesideTheCallerAndRethrowsAtJoin) {
  std::atomic<bool> release{false};
  std::thread::id ranOn;
  const std::function<int(int)> deep = [&](int n) { return n == 0 ? 0 : 1 + deep(n - 1); };
  int depth = 0;
  maxrnn::backgroundTask task([&] {
    while (!release.load()) std::this_thread::yield();  // waits for the caller
    ranOn = std::this_thread::get_id();
    depth = deep(100000);
  });
  release.store(true);
  task.join();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(depth, 100000);

  maxrnn::backgroundTask failing([] { throw std::runtime_error("no memory"); });
  EXPECT_THROW(failing.join(), std::runtime_error);
}

}  // namespace
