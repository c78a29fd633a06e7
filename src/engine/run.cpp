// One run: the parameters checked, the frame set up, the method's run on a large
// stack, and the total storage by the method's rule.
#include "engine/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/budget.h"
#include "input/config.h"
#include "input/error.h"
#include "machine/parallel.h"
#include "machine/stack.h"

namespace maxrnn {

namespace {

// The lists the run reads, with the identifiers fixed by position whatever the
// caller's points say: every structure names circles and sites by them.
twoData identified(std::vector<point> objects, std::vector<point> sites) {
  twoData pair;
  pair.oList.items = std::move(objects);
  pair.pList.items = std::move(sites);
  // The counter runs on from the last object to the first site, so no identifier occurs twice: 3
  // objects and 2 sites give 0, 1, 2 and 3, 4. The limit on the sum of both counts in checkRun
  // keeps it within 32 bits.
  int32_t id = 0;
  for (point& p : pair.oList.items) p.id = id++;
  for (point& p : pair.pList.items) p.id = id++;
  return pair;
}

// Only the counts are compared; other points in equal numbers pass.
void checkCounts(const pointList& objects, const pointList& sites, const checkedRun& request) {
  if (pointList_count(objects) != request.objects() || pointList_count(sites) != request.sites()) {
    throw std::invalid_argument("run: the lists are not those the request was checked for");
  }
}

runResult runOn(twoData pair, const checkedRun& request, runSink& sink) {
  const runParameters& params = request.params();
  // The dereference needs no null test: a checkedRun comes only from checkRun, which refuses a
  // code that findMethod does not know.
  const methodInfo& method = *findMethod(params.method);
  runResult result;
  result.method = method.code;
  rtreeInfo info;
  info.m = params.m;
  info.M = params.M;
  info.reinsert_p = params.reinsert_p;
  info.metric = 2;
  runFrame frame{params, method.earlyStop, info, std::move(pair), sink, result};
  runWithLargeStack([&frame, &method]() {
    method.runFunction(frame);
    return 0;
  });
  // Has to follow the method's run, because it adds up storage figures that must already stand in
  // result.stat.
  statistics_totalStorage(method.storage, result.stat);
  return result;
}

}  // namespace

// The thread count is not set here, so it keeps the default of runParameters until checkRun
// resolves it.
runParameters runParametersOf(const config& cfg) {
  runParameters params;
  params.method = cfg.method;
  params.k = cfg.k;
  params.L = cfg.L;
  params.m = cfg.rtreeInfo.m;
  params.M = cfg.rtreeInfo.M;
  params.reinsert_p = cfg.rtreeInfo.reinsert_p;
  return params;
}

namespace {

[[noreturn]] void refuseValue(int index, int64_t value, const std::string& rule,
                              const std::string& confPath) {
  if (!confPath.empty()) config_outOfContract(confPath, index, value, rule);
  throw inputError(std::string(config_valueName(index)) + " is " + std::to_string(value) + "; " +
                   rule);
}

}  // namespace

checkedRun checkRun(const runParameters& params, int64_t objects, int64_t sites,
                    const std::string& confPath) {
  if (findMethod(params.method) == nullptr) {
    const std::string rule = "the method codes are " + methodCodesText();
    // A run parameter is named by its field: "method", not the conf's "method code".
    if (confPath.empty()) {
      throw inputError("method is " + std::to_string(params.method) + "; " + rule);
    }
    config_outOfContract(confPath, confPosition::method, params.method, rule);
  }
  // The site count is clamped before the cast because a larger one would wrap: 4294967297 would
  // turn into 1 and a valid k would be refused. The clamped value never reaches a run, since the
  // identifier check below refuses so many sites.
  const std::optional<parameterFault> fault =
      checkTreeAndRunValues(params.k, params.L, kDim, params.m, params.M, params.reinsert_p,
                            static_cast<int32_t>(std::min<int64_t>(sites, INT32_MAX)));
  if (fault) refuseValue(fault->valueIndex, fault->value, fault->rule, confPath);
  // Subtracting keeps the sum of two large counts from being formed. With 2147483000 sites, 647
  // objects pass and 648 are refused.
  if (objects > INT32_MAX - sites) {
    throw inputError("too many points: the identifiers of objects and sites must fit 32 bits");
  }
  runParameters resolved = params;
  // MAXRNN_THREADS is read before the budget, as the program has always read it.
  resolved.threads = resolveThreads(params.threads);
  // The budget check sees the resolved thread count, and the request is built only once it has
  // returned without throwing.
  checkRunMemory(resolved, objects, sites, confPath);
  return checkedRun(resolved, objects, sites);
}

runResult run(const pointList& objects, const pointList& sites, const runParameters& params,
              runSink& sink) {
  return run(objects, sites, checkRun(params, pointList_count(objects), pointList_count(sites)),
             sink);
}

// The lists are copied into the run, so the caller's points keep their own identifiers.
runResult run(const pointList& objects, const pointList& sites, const checkedRun& request,
              runSink& sink) {
  checkCounts(objects, sites, request);
  return runOn(identified(objects.items, sites.items), request, sink);
}

runResult run(pointList&& objects, pointList&& sites, const checkedRun& request, runSink& sink) {
  // The counts are checked before anything is moved, so a mismatch throws with the caller's lists
  // still whole.
  checkCounts(objects, sites, request);
  return runOn(identified(std::move(objects.items), std::move(sites.items)), request, sink);
}

void writeStatistics(const runResult& result, std::FILE* out) {
  statistics_print(result.stat, out);
}

void writeTimes(const runResult& result, std::FILE* out) {
  statistics_printTimes(result.times, out);
}

}  // namespace maxrnn
