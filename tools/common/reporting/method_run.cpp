#include "common/reporting/method_run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/output_file.h"
#include "progress/progress.h"
#include "overlap/overlapSteps.h"
#include "rtree/rtree.h"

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

// The log is opened before the run so that a bad path costs no run time; a log cut
// short (a full disc, say) must not pass for the run's whole output.
std::unique_ptr<outputFile> openLog(const std::string& path) {
  if (path.empty()) return nullptr;
  return std::make_unique<outputFile>(path, "the run log cannot be written");
}

// The run's parameters as maxrnn takes them from a configuration, keeping what the
// report reads.
runParameters keptRunParametersOf(const config& cfg) {
  runParameters params = runParametersOf(cfg);
  params.keep = true;
  return params;
}

int64_t entriesOf(const mySetSet& table) {
  int64_t entries = 0;
  for (const auto& row : table.items) entries += mySet_count(*row);
  return entries;
}

}  // namespace

void methodOutcome_makeTableRows(methodOutcome& out, const std::vector<int32_t>& rowSizes,
                                 int32_t threads, int64_t wholeLimit) {
  out.tableEntries = 0;
  for (const int32_t size : rowSizes) out.tableEntries += size;
  const int32_t n = circleList_count(out.circles);
  if (out.tableEntries <= wholeLimit) {
    out.table = constructOverlapTable(out.circles, out.R_C, out.info, threads);
    return;
  }
  out.table = mySetSet_new(n);
  for (auto& row : out.table.items) row = std::make_unique<mySet>();
  for (const rankResult& rank : out.result.ranks) {
    for (const int32_t i : rank.objects) {
      mySet& row = *out.table.items[static_cast<size_t>(i)];
      if (row.elts.empty()) overlapRow(out.circles, i, out.R_C, out.info, row);
    }
  }
}

methodOutcome runMethod(const config& cfg, const std::string& logPath) {
  const std::unique_ptr<outputFile> log = openLog(logPath);
  printSink logSink(log ? log->stream() : nullptr);
  discardSink noLog;
  runSink& logged = log ? static_cast<runSink&>(logSink) : noLog;
  // A bar on a terminal, fed by the run's events: the log gets every event as ever.
  progressSink bar(logged, progress_stream(), pointList_count(cfg.oList));

  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = processorSeconds();
  const runParameters params = keptRunParametersOf(cfg);
  runResult result = run(cfg.oList, cfg.pList, params, bar);
  bar.finish();
  methodOutcome out;
  out.cpuSeconds = processorSeconds() - cpuStart;
  out.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (log) log->commit();

  static_cast<keptStructures&>(out) = std::move(*result.kept);
  result.kept.reset();
  out.result = std::move(result);
  out.tableEntries = entriesOf(out.table);
  if (out.table.items.empty() && !out.rowSizes.empty()) {
    // Code 2 counts the rows without building the table, which on a million circles
    // takes gigabytes, and its run without one is many times faster.
    methodOutcome_makeTableRows(out, out.rowSizes, resolveThreads(params.threads),
                                kWitnessTableLimit);
  }
  return out;
}

const methodInfo& methodRow(int32_t code) {
  const methodInfo* row = findMethod(code);
  if (row == nullptr) throw std::invalid_argument("no method has the code " + std::to_string(code));
  return *row;
}

bool setsFromOneProbe(const methodInfo& method) {
  return method.setsFromOneProbe;
}

}  // namespace maxrnn::tools
