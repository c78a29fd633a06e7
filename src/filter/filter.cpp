// The filter search: a sweep of the u axis at scale sqrt 2 (each interval
// encloses its Euclidean circle) keeps the set of circles over the current
// position, and runs the exact step on that group whenever the group outgrows
// the best set.
#include "filter/filter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "filter/filterIndex.h"
#include "machine/parallel.h"
#include "overlap/overlapSteps.h"
#include "planeSweep/runSteps.h"

namespace maxrnn {

std::vector<int32_t> filter_visitingOrder(const endpointVectors& ends, int32_t n) {
  std::vector<int32_t> order = planeSweep_visitingOrder(ends.values, 2 * n);
  std::vector<size_t> position(order.size());
  for (size_t p = 0; p < order.size(); ++p) position[static_cast<size_t>(order[p])] = p;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const size_t lowerEnd = 2 * i;
    const size_t upperEnd = 2 * i + 1;
    if (ends.values[lowerEnd] != ends.values[upperEnd]) continue;
    if (position[upperEnd] > position[lowerEnd]) continue;
    std::swap(order[position[lowerEnd]], order[position[upperEnd]]);
    std::swap(position[lowerEnd], position[upperEnd]);
  }
  return order;
}

mySetSet filter_calculateGreatestNoOfIntersection(const mySet& active, const stepContext& context,
                                                  const overlapTable& table, const rtree& R_C,
                                                  const std::vector<int32_t>& order,
                                                  const circleList& circles,
                                                  const rtreeInfo& info) {
  std::vector<int32_t> mask(static_cast<size_t>(overlapTable_count(table)), 0);
  for (const int32_t c : active.elts) mask[static_cast<size_t>(c)] = 1;
  return iterativeStep_forOverlapTable(context, table, R_C, order, circles, info, mask);
}

namespace {

// Entering circles per block of the parallel probing.
constexpr size_t kProbeGrain = 64;
// Circle indices held by a block of probed sets before the next block is made smaller.
constexpr size_t kAheadBudget = size_t{4} << 20;

// The probe sets of the circles about to enter, a block ahead: each circle's sets
// depend on the circle alone, so a block is probed side by side, then joined one
// circle at a time in the sweep's order. With threads, the next block is probed
// while the sweep joins the circles of this one: the probes read only what the
// index was built from, never what the joins and leaves change.
struct aheadProbes {
  const std::vector<int32_t>& visit;
  const endpointVectors& ends;
  int32_t threads;
  std::vector<size_t> steps;  // visiting positions of the block's entries
  std::vector<probedSets> sets;
  size_t taken = 0;
  size_t scanned = 0;  // visiting positions looked at so far
  // Entering circles per block: one per worker at first, doubled while a block's
  // sets take less than half the budget, halved where they take more.
  size_t largestBlock;
  size_t block;
  std::vector<size_t> comingSteps;  // the next block, probed by probing
  std::vector<probedSets> comingSets;
  std::optional<backgroundTask> probing;  // last: it ends before what it writes goes

  aheadProbes(const std::vector<int32_t>& order, const endpointVectors& endpoints, int32_t count)
      : visit(order),
        ends(endpoints),
        threads(count > 1 ? count : 1),
        largestBlock(static_cast<size_t>(threads) * kProbeGrain * 4),
        block(static_cast<size_t>(threads)) {}

  probedSets& next(size_t step, const filterGroupIndex& index, const overlapTable& table,
                   const circleList& circles) {
    if (taken == steps.size()) advance(index, table, circles);
    assert(steps[taken] == step);
    (void)step;
    return sets[taken++];
  }

  void advance(const filterGroupIndex& index, const overlapTable& table,
               const circleList& circles) {
    if (probing) {
      probing->join();
      probing.reset();
    } else {
      pick();
      probe(index, table, circles);
    }
    steps.swap(comingSteps);
    sets.swap(comingSets);
    taken = 0;
    resize();
    if (threads > 1 && scanned < visit.size()) {
      pick();
      probing.emplace([this, &index, &table, &circles] { probe(index, table, circles); });
    }
  }

  // The next block's entries.
  void pick() {
    comingSteps.clear();
    while (scanned < visit.size() && comingSteps.size() < block) {
      if (ends.kinds[static_cast<size_t>(visit[scanned])] == 0) comingSteps.push_back(scanned);
      ++scanned;
    }
  }

  void probe(const filterGroupIndex& index, const overlapTable& table, const circleList& circles) {
    comingSets.assign(comingSteps.size(), probedSets{});
    const size_t perWorker =
        (comingSteps.size() + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads);
    const auto grain = static_cast<int64_t>(std::clamp<size_t>(perWorker, 1, kProbeGrain));
    parallelFor(threads, static_cast<int64_t>(comingSteps.size()), grain,
                [&](int64_t begin, int64_t end, int32_t) {
                  for (int64_t k = begin; k < end; ++k) {
                    const auto at = static_cast<size_t>(k);
                    const int32_t c = ends.owners[static_cast<size_t>(visit[comingSteps[at]])];
                    comingSets[at] = filterGroupIndex_probe(index, c, table, circles);
                  }
                });
  }

  // Where every probe finds most circles, a block's sets take much memory.
  void resize() {
    size_t held = 0;
    for (const probedSets& chosen : sets) {
      for (const std::vector<int32_t>& set : chosen) held += set.size();
    }
    if (held > kAheadBudget && block > static_cast<size_t>(threads)) {
      block = std::max(static_cast<size_t>(threads), block / 2);
    } else if (held <= kAheadBudget / 2 && steps.size() == block) {
      block = std::min(largestBlock, block * 2);
    }
  }
};

mySetSet sweepGroups(const endpointVectors& ends, int32_t n, const stepContext& context,
                     const overlapTable& table, const rtree& R_C, const std::vector<int32_t>& order,
                     const circleList& circles, const rtreeInfo& info, bool indexed,
                     rtree* releasable) {
  std::optional<filterGroupIndex> index;
  if (indexed) {
    index = filterGroupIndex_new(table, order, context.L, R_C, info, context.threads, releasable);
  }
  const std::vector<int32_t> visit = filter_visitingOrder(ends, n);
  aheadProbes ahead(visit, ends, context.threads);
  // The group: the plain step masks it whole, in ascending order; the index needs
  // only its smallest circle, so a tree keeps it where a sorted array would move
  // thousands of circles at every end point.
  mySet active;
  std::set<int32_t> members;
  auto best = std::make_unique<mySet>();
  int32_t bestValue = 0;
  int32_t running = 0;
  for (size_t step = 0; step < visit.size(); ++step) {
    const auto endpoint = static_cast<size_t>(visit[step]);
    const int32_t c = ends.owners[endpoint];
    if (ends.kinds[endpoint] == 0) {
      ++running;
      if (index) {
        members.insert(c);
        filterGroupIndex_join(*index, c, table,
                              std::move(ahead.next(step, *index, table, circles)));
      } else {
        mySet_insertSorted(active, c);
      }
    } else {
      --running;
      if (index) {
        members.erase(c);
        filterGroupIndex_leave(*index, c, table);
      } else {
        mySet_removeElt(active, c);
      }
    }
    // No group can beat the best set unless it holds more circles than it.
    if (running <= bestValue) continue;
    std::unique_ptr<mySet> candidate;
    if (index) {
      filterGroupIndex_replayStep(*index, table, order, context.stat, context.sink);
      if (filterGroupIndex_bestSize(*index) <= bestValue) continue;
      candidate = std::make_unique<mySet>(
          filterGroupIndex_bestSet(*index, *members.begin(), table, order, circles));
    } else {
      mySetSet found = filter_calculateGreatestNoOfIntersection(active, context, table, R_C, order,
                                                                circles, info);
      if (found.items.empty()) continue;  // no slot to read (L below 1)
      candidate = std::move(found.items[0]);
    }
    if (mySet_count(*candidate) > bestValue) {
      bestValue = mySet_count(*candidate);
      runEvent e;
      e.kind = runEventKind::groupBest;
      e.value = bestValue;
      context.sink.event(e);
      best = std::move(candidate);
    }
  }
  mySetSet result = mySetSet_new(1);
  result.items[0] = std::move(best);
  return result;
}

// Hands events from the sweep's thread to the run's thread in batches, in order. A
// replayed sweep on a million circles prints tens of millions of lines: the run's
// thread formats and writes them while the sweep goes on.
class eventPipe final : public runSink {
 public:
  // Thrown on the sweep's thread once the run's thread has stopped taking events.
  struct stopped {};

  void event(const runEvent& e) override {
    filling_.push_back(e);
    if (filling_.size() == kPipeBatch) send();
  }

  // The sweep's side: the last batch, then the end.
  void close() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return ready_.size() < kPipeDepth || stopped_; });
    if (!stopped_ && !filling_.empty()) ready_.push_back(std::move(filling_));
    closed_ = true;
    changed_.notify_all();
  }

  // The run's side: every event to sink until the sweep closes the pipe. What the
  // sink throws stops the sweep at its next batch and is rethrown here.
  void drainTo(runSink& sink) {
    std::vector<runEvent> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !ready_.empty() || closed_; });
        if (ready_.empty()) return;
        batch = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
      }
      try {
        sink.events(batch.data(), batch.size());
      } catch (...) {
        stop();
        throw;
      }
    }
  }

  void stop() {
    const std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    ready_.clear();
    changed_.notify_all();
  }

 private:
  void send() {
    if (filling_.empty()) return;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return ready_.size() < kPipeDepth || stopped_; });
    if (stopped_) throw stopped{};
    ready_.push_back(std::move(filling_));
    filling_ = std::vector<runEvent>();
    filling_.reserve(kPipeBatch);
    changed_.notify_all();
  }

  // Events per batch, and batches waiting at most: a few megabytes in the pipe.
  static constexpr size_t kPipeBatch = size_t{1} << 14;
  static constexpr size_t kPipeDepth = 8;
  std::vector<runEvent> filling_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<runEvent>> ready_;
  bool closed_ = false;
  bool stopped_ = false;
};

// Runs sweep on a thread of its own with a context whose sink is a pipe, and hands
// the events to context's sink on this thread, the run's, as they come. Where no
// thread starts, the sweep runs here with context itself.
template <class Sweep>
mySetSet pipedSweep(const stepContext& context, Sweep sweep) {
  eventPipe pipe;
  const stepContext piped{context.L, context.earlyStop, context.stat, pipe, context.threads};
  mySetSet result;
  std::exception_ptr failed;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        result = sweep(piped);
      } catch (const eventPipe::stopped&) {
        // The run's thread holds the sink's own exception.
      } catch (...) {
        failed = std::current_exception();
      }
      pipe.close();
    });
  } catch (const std::system_error&) {
    return sweep(context);
  }
  try {
    pipe.drainTo(context.sink);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (failed) std::rethrow_exception(failed);
  return result;
}

}  // namespace

mySetSet filter_findTopLRegionPlain(const endpointVectors& ends, int32_t n,
                                    const stepContext& context, const overlapTable& table,
                                    const rtree& R_C, const std::vector<int32_t>& order,
                                    const circleList& circles, const rtreeInfo& info) {
  return sweepGroups(ends, n, context, table, R_C, order, circles, info, false, nullptr);
}

mySetSet filter_findTopLRegion(const endpointVectors& ends, int32_t n, const stepContext& context,
                               const overlapTable& table, const rtree& R_C,
                               const std::vector<int32_t>& order, const circleList& circles,
                               const rtreeInfo& info, rtree* releasable) {
  // The replay assumes a step that visits its whole group: not so with the early
  // stop of method code 1.
  const bool indexed = !context.earlyStop && context.L >= 1 && context.L <= kFilterIndexMaxL;
  if (context.threads <= 1) {
    return sweepGroups(ends, n, context, table, R_C, order, circles, info, indexed, releasable);
  }
  return pipedSweep(context, [&](const stepContext& piped) {
    return sweepGroups(ends, n, piped, table, R_C, order, circles, info, indexed, releasable);
  });
}

endpointVectors filter_uEnds(const circleList& rhombi) {
  // The intervals go before the sweep: a million of them on each axis take 48 MB.
  intervalList uList;
  intervalList vList;
  transformFromCircleListToNewDimIntervalList(rhombi, uList, vList, std::sqrt(2.0));
  return transformFromIntervalListToVector(uList);
}

mySetSet filter_findOptimalInNewDim(const circleList& rhombi, const stepContext& context,
                                    const overlapTable& table, const rtree& R_C,
                                    const std::vector<int32_t>& order, const circleList& circles,
                                    const rtreeInfo& info) {
  return filter_findTopLRegion(filter_uEnds(rhombi), circleList_count(rhombi), context, table, R_C,
                               order, circles, info);
}

mySetSet filter_findOptimalInNewDim(const circleList& rhombi, const stepContext& context,
                                    const mySetSet& table, const rtree& R_C,
                                    const std::vector<int32_t>& order, const circleList& circles,
                                    const rtreeInfo& info) {
  return filter_findOptimalInNewDim(rhombi, context, overlapTable_of(table), R_C, order, circles,
                                    info);
}

void filter_main(runFrame& frame) {
  const rtreeInfo& info = frame.info;
  sweepRunTrees trees = sweepRun_buildTrees(frame);
  runFrame_step(frame, runEventKind::stepOverlapTable);
  overlapTable table = buildOverlapTable(trees.circles, trees.R_C, info, frame.params.threads);
  runFrame_step(frame, runEventKind::stepInitialization);
  runFrame_step(frame, runEventKind::stepEntrySorting);
  const std::vector<int32_t> order = sortOverlapTable(table);
  // The rhombi only choose the groups; the exact steps work on the Euclidean circles.
  circleList rhombi = sweepRun_buildRhombi(frame, trees.R_P);
  const stepContext context = runFrame_stepContext(frame);
  const int32_t n = circleList_count(rhombi);
  const endpointVectors ends = filter_uEnds(rhombi);
  // Past their ends the rhombi are only kept for a caller that asks for them.
  if (!frame.params.keep) rhombi = circleList{};
  // The circles of the rhombi and their gathering leave tens of megabytes free in
  // the allocator's heaps, which the sweep's index would not reuse.
  runFrame_returnFreedMemory();
  // Where the sweep's index has a grid that answers every probe, R_C is not read
  // again: its figures are taken here and the tree goes once the grid is made.
  statistics& stat = frame.result.stat;
  statistics_rtreeNoOfNodeStorageRootC(stat, trees.R_C, info);
  const int64_t nodesRootC = stat.noOfNodeRootC;
  const int64_t storageRootC = stat.storageRootC;
  rtree* releasable = frame.params.keep ? nullptr : &trees.R_C;
  const mySetSet result = filter_findTopLRegion(ends, n, context, table, trees.R_C, order,
                                                trees.circles, info, releasable);
  const int32_t influenceValue = mySet_count(*result.items[0]);
  runEvent e;
  e.kind = runEventKind::influenceValue;
  e.value = influenceValue;
  frame.sink.event(e);
  runFrame_keepRanks(frame, result);
  // The overlap-table figures are not taken: the table only serves the exact steps.
  sweepRun_finish(frame, trees, rhombi, influenceValue);
  // The figures of the tree as it was built, whether or not it is still there.
  stat.noOfNodeRootC = nodesRootC;
  stat.storageRootC = storageRootC;
  if (frame.result.kept) frame.result.kept->table = overlapTable_sets(table);
}

}  // namespace maxrnn
