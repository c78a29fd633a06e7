// The run frame that every run follows: the shared steps, their readings and figures.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "machine/parallel.h"
#include "overlap/circleNotes.h"
#include "overlap/overlapSteps.h"

namespace maxrnn {

void runFrame_begin(runFrame& frame, runStep step) {
  getrusage(RUSAGE_SELF, &frame.result.times.at(step));
}

overlapTableSteps runFrame_treeSteps(runFrame& frame) {
  const rtreeInfo& info = frame.info;
  overlapTableSteps steps;

  // With threads, R_P is built on a thread of its own beside the circles and R_C:
  // the sites' grid settles the circles without it, and only R_P's figures (and
  // the few objects the grid leaves to the tree) wait for it. It is declared before
  // its task, whose end the destructor waits for. Only with m of 2 or more: each
  // node then holds two entries, so the tree's height and the insertion's recursion
  // stay logarithmic, whereas with m = 1 the height can grow with the sites and
  // wants the run's own large stack rather than a worker's.
  rtree R_P;
  std::optional<backgroundTask> siteTree;
  const bool threaded = frame.params.threads > 1;
  const bool siteTreeBeside = threaded && info.m >= 2;
  {
    const stepTimer timer(frame, runStep::rp, runEventKind::stepRP);
    if (siteTreeBeside) {
      siteTree.emplace([&frame, &R_P, &info] { R_P = buildSiteTree(frame.pair.pList, info); });
    } else {
      R_P = buildSiteTree(frame.pair.pList, info);
    }
  }
  // R_P, once made: counted, then released, and the run's copies of the points with
  // it. From there on these runs read the circles, never the points.
  bool siteTreeJoined = !siteTreeBeside;
  const auto waitForSiteTree = [&]() -> const rtree& {
    if (!siteTreeJoined) siteTree->join();
    siteTreeJoined = true;
    return R_P;
  };
  const auto releaseSiteTree = [&] {
    (void)waitForSiteTree();
    statistics_rtreeNoOfNodeStorageRootP(frame.result.stat, R_P, info);
    rtree_free(R_P, info);
    frame.pair = twoData{};
  };

  // The notes and the circles' nearby order read the circles alone: with threads
  // they are made beside the R_C build, which takes one.
  circleNotes notes;
  const auto besideTheBuild = [&] {
    const std::vector<uint64_t> keys = circleList_nearbyKeys(steps.circles);
    notes = circleNotes_ofNearby(steps.circles, keys);
    steps.nearby = nearbyKeys_order(keys);
  };
  std::optional<backgroundTask> beside;
  {
    const stepTimer timer(frame, runStep::circles, runEventKind::stepCircles);
    if (siteTreeBeside) {
      const std::function<const rtree&()> whenNeeded = waitForSiteTree;
      steps.circles =
          constructCircle_besideSiteTree(frame.pair.pList, whenNeeded, frame.pair.oList, info,
                                         frame.params.k, frame.pair, frame.params.threads);
    } else {
      steps.circles = constructCircle(R_P, frame.pair.oList, info, frame.params.k, frame.pair,
                                      frame.params.threads);
    }
    if (threaded) {
      beside.emplace(besideTheBuild);
    } else {
      besideTheBuild();
    }
    if (!siteTreeBeside) releaseSiteTree();
  }

  {
    const stepTimer timer(frame, runStep::rc, runEventKind::stepRC);
    steps.R_C = buildCircleTree(steps.circles, info);
    if (siteTreeBeside) releaseSiteTree();
    if (beside) beside->join();
    frame.result.notes = std::move(notes);
  }
  return steps;
}

overlapTableSteps runFrame_overlapTableSteps(runFrame& frame) {
  overlapTableSteps steps = runFrame_treeSteps(frame);
  runFrame_step(frame, runEventKind::stepOverlapTable);
  steps.table =
      buildOverlapTable(steps.circles, steps.R_C, frame.info, frame.params.threads, &steps.nearby);
  // The table's step ends as the initialization begins.
  return steps;
}

void runFrame_countCircleTree(runFrame& frame, overlapTableSteps& steps) {
  statistics_rtreeNoOfNodeStorageRootC(frame.result.stat, steps.R_C, frame.info);
  steps.circleTreeCounted = true;
}

void runFrame_finishOverlapTable(runFrame& frame, overlapTableSteps& steps,
                                 const std::vector<int32_t>& rowSizes) {
  if (!steps.circleTreeCounted) runFrame_countCircleTree(frame, steps);
  overlapTable_statistics(frame.result.stat, rowSizes);
  if (!frame.params.keep) return;
  auto kept = std::make_unique<keptStructures>();
  kept->rowSizes = rowSizes;
  kept->table = overlapTable_sets(steps.table);
  steps.table = overlapTable{};
  kept->circles = std::move(steps.circles);
  kept->R_C = std::move(steps.R_C);
  kept->info = frame.info;
  frame.result.kept = std::move(kept);
}

void runFrame_finishOverlapTable(runFrame& frame, overlapTableSteps& steps) {
  runFrame_finishOverlapTable(frame, steps, steps.table.rowSize);
}

void runFrame_returnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void runFrame_keepRanks(runFrame& frame, const mySetSet& resultSet) {
  frame.result.ranks.clear();
  for (const auto& set : resultSet.items) {
    rankResult rank;
    if (set) {
      rank.value = mySet_count(*set);
      rank.objects = set->elts;
    }
    frame.result.ranks.push_back(std::move(rank));
  }
}

// The result lines, figures and ranks of a step's result.
void runFrame_reportResult(runFrame& frame, const mySetSet& result) {
  runFrame_step(frame, runEventKind::resultHeader);
  printResultSet(result, frame.sink);
  statistics_influenceValueStatistics(frame.result.stat, result);
  runFrame_keepRanks(frame, result);
}

}  // namespace maxrnn
