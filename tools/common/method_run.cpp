#include "common/method_run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "apriori/apriori.h"
#include "common/stdout_redirect.h"
#include "driver/stack.h"
#include "maxrnn/maxRNN.h"
#include "planesweep/filter.h"

namespace maxrnn::tools {

namespace {

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<std::vector<int32_t>> setsOf(const mySetSet& result) {
  std::vector<std::vector<int32_t>> sets;
  for (const auto& slot : result.items) sets.push_back(slot ? slot->elts : std::vector<int32_t>{});
  return sets;
}

// Steps 1 to 3, shared by every run. R_P is kept for the runs that build rhombi.
rtree buildCirclesAndTrees(config& cfg, const twoData& pair, methodOutcome& out) {
  rtreeInfo& info = cfg.rtreeInfo;
  std::printf("Step 1: R_P Construction...\n");
  rtree R_P = maxRNN_buildRtree(cfg.pList, info);
  std::printf("Step 2: Circle Construction...\n");
  out.circles = constructCircle(R_P, cfg.oList, info, cfg.k, pair);
  statistics_rtreeNoOfNodeStorageRootP(out.stat, R_P, info);
  return R_P;
}

void buildRC(config& cfg, methodOutcome& out) {
  std::printf("Step 3: R_C Construction...\n");
  out.R_C = maxRNN_buildRtree_circle(out.circles, cfg.rtreeInfo);
}

void buildTableAndOrder(config& cfg, methodOutcome& out, std::vector<int32_t>* order) {
  std::printf("Step 4: Overlapping Table Construction...\n");
  out.table = constructOverlapTable(out.circles, out.R_C, cfg.rtreeInfo);
  std::printf("Step 5: Initialization...\n");
  std::printf("Step 6: Entry Sorting...\n");
  if (order) *order = sortOverlapTable(out.table);
}

void buildRhombi(config& cfg, const twoData& pair, rtree& R_P, methodOutcome& out) {
  cfg.rtreeInfo.metric = 1;
  std::printf("Step 4: Rhombus Construction...\n");
  out.rhombi = constructCircle(R_P, cfg.oList, cfg.rtreeInfo, cfg.k, pair);
  node_free(R_P, cfg.rtreeInfo);
}

void runOverlapTable(config& cfg, const twoData& pair, methodOutcome& out) {
  rtree R_P = buildCirclesAndTrees(cfg, pair, out);
  node_free(R_P, cfg.rtreeInfo);
  buildRC(cfg, out);
  std::vector<int32_t> order;
  buildTableAndOrder(cfg, out, &order);
  std::printf("Step 7: Iterative Step...\n");
  mySetSet result =
      maxRNN_iterativeStep(cfg, out.table, out.R_C, order, out.circles, cfg.rtreeInfo);
  std::printf("The Result set is:\n");
  printResultSet(result);
  out.ranks = setsOf(result);
}

void runApriori(config& cfg, const twoData& pair, methodOutcome& out) {
  rtree R_P = buildCirclesAndTrees(cfg, pair, out);
  node_free(R_P, cfg.rtreeInfo);
  buildRC(cfg, out);
  buildTableAndOrder(cfg, out, nullptr);
  std::printf("Step 7: Iterative Step...\n");
  mySetSet result = apriori_mainStep(cfg, out.table, out.circles);
  std::printf("The Result set is:\n");
  printResultSet(result);
  out.ranks = setsOf(result);
}

void runPlaneSweep(config& cfg, const twoData& pair, methodOutcome& out) {
  rtree R_P = buildCirclesAndTrees(cfg, pair, out);
  buildRC(cfg, out);
  buildRhombi(cfg, pair, R_P, out);
  const fourPointList region = findOptimalByPlaneSweep(cfg.L, out.rhombi);
  out.sampledAverage = planeSweep_calculateAvgInfluenceValue(region, out.R_C, cfg.rtreeInfo);
  std::printf("Average influence value = %.10f\n", out.sampledAverage);
  out.region = region.items[0];
}

void runFilter(config& cfg, const twoData& pair, methodOutcome& out) {
  rtree R_P = buildCirclesAndTrees(cfg, pair, out);
  buildRC(cfg, out);
  std::vector<int32_t> order;
  buildTableAndOrder(cfg, out, &order);
  buildRhombi(cfg, pair, R_P, out);
  mySetSet result = filter_findOptimalInNewDim(out.rhombi, cfg, out.table, out.R_C, order,
                                               out.circles, cfg.rtreeInfo);
  std::printf("Influence value = %d\n", mySet_count(*result.items[0]));
  out.ranks = setsOf(result);
}

void runSteps(config& cfg, methodOutcome& out) {
  // The run frame: metric 2, the twoData copies, the statistics record.
  cfg.rtreeInfo.metric = 2;
  const int32_t dim = cfg.rtreeInfo.dim;
  const twoData pair{pointList_clone(cfg.oList, dim), pointList_clone(cfg.pList, dim)};
  globalStat = &out.stat;
  switch (cfg.method) {
    case 1:
    case 2:
      runOverlapTable(cfg, pair, out);
      break;
    case 3:
      runApriori(cfg, pair, out);
      break;
    case 4:
      runPlaneSweep(cfg, pair, out);
      break;
    default:
      runFilter(cfg, pair, out);
  }
  globalStat = nullptr;
}

}  // namespace

methodOutcome runMethod(config& cfg, const std::string& logPath) {
  methodOutcome out;
  out.method = cfg.method;
  std::exception_ptr failure;
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = processorSeconds();
  {
    const stdoutRedirect redirect(logPath);
    runWithLargeStack([&]() {
      try {
        runSteps(cfg, out);
      } catch (...) {
        failure = std::current_exception();
      }
      return 0;
    });
  }
  out.cpuSeconds = processorSeconds() - cpuStart;
  out.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  out.info = cfg.rtreeInfo;
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace maxrnn::tools
