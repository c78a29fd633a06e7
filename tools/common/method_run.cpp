/*
 * Runs one method through run() and gathers its result, kept structures and timings in a
 * methodOutcome. The order is fixed: open the log, time the run, close the log with its errors
 * checked, then move the structures out of the result.
 */
#include "common/method_run.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace maxrnn::tools {

namespace {

// User plus system time of the whole process, all threads together, so a parallel run can show
// more processor than wall time.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Closes the log when an exception leaves runMethod, ignoring errors; the normal path goes through
// closeLog, which reports them.
struct fileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ownedFile = std::unique_ptr<std::FILE, fileCloser>;

std::runtime_error logError(const std::string& path, int error) {
  std::string message = path + ": the run log cannot be written";
  if (error != 0) message += std::string(" (") + std::strerror(error) + ")";
  return std::runtime_error(message);
}

// The log is opened before the run so that a bad path costs no run time.
ownedFile openLog(const std::string& path) {
  if (path.empty()) return nullptr;
  ownedFile file(std::fopen(path.c_str(), "w"));
  if (!file) throw logError(path, errno);
  return file;
}

// A log cut short (a full disc, say) must not pass for the run's whole output.
void closeLog(ownedFile file, const std::string& path) {
  // errno is read right after each failing call, before another can overwrite it, and the first
  // error is kept. If only ferror reports a failure, its errno is long gone and the message gives
  // no reason.
  const bool flushed = std::fflush(file.get()) == 0;
  int error = flushed ? 0 : errno;
  const bool written = std::ferror(file.get()) == 0;  // an earlier write may have failed
  // release() gives up ownership, so the deleter does not close the file a second time.
  const bool closed = std::fclose(file.release()) == 0;
  if (!closed && error == 0) error = errno;
  if (!flushed || !written || !closed) throw logError(path, error);
}

}  // namespace

runParameters runParametersOf(const config& cfg) {
  runParameters params;
  params.method = cfg.method;
  params.k = cfg.k;
  params.L = cfg.L;
  params.m = cfg.rtreeInfo.m;
  params.M = cfg.rtreeInfo.M;
  params.reinsert_p = cfg.rtreeInfo.reinsert_p;
  // runMethod dereferences result.kept without a test, so the run has to keep its structures.
  params.keep = true;
  return params;
}

methodOutcome runMethod(const config& cfg, const std::string& logPath) {
  ownedFile log = openLog(logPath);
  printSink logSink(log.get());
  discardSink noLog;
  // Without a log path, logSink holds a null file and is not passed to the run.
  runSink& sink = log ? static_cast<runSink&>(logSink) : noLog;

  const auto wallStart = std::chrono::steady_clock::now();
  // Both clocks start after the log is opened and stop before it is closed; lines written during
  // the run do count.
  const double cpuStart = processorSeconds();
  runResult result = run(cfg.oList, cfg.pList, runParametersOf(cfg), sink);
  methodOutcome out;
  out.cpuSeconds = processorSeconds() - cpuStart;
  out.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (log) closeLog(std::move(log), logPath);

  out.method = result.method;
  out.ranks = std::move(result.ranks);
  // Without a region in the result, the corners and the average keep their defaults.
  if (result.region) {
    for (int j = 0; j < 4; ++j) {
      out.region.x[j] = result.region->x[j];
      out.region.y[j] = result.region->y[j];
    }
    out.sampledAverage = result.region->sampledAverage;
  }
  out.stat = result.stat;
  // A reference into result: the lists are moved out from under it, so result must not be read for
  // them afterwards.
  keptStructures& kept = *result.kept;
  out.circles = std::move(kept.circles);
  out.rhombi = std::move(kept.rhombi);
  out.R_C = std::move(kept.R_C);
  out.info = kept.info;
  out.table = std::move(kept.table);
  return out;
}

const methodInfo& methodRow(int32_t code) {
  const methodInfo* row = findMethod(code);
  if (row == nullptr) throw std::invalid_argument("no method has the code " + std::to_string(code));
  return *row;
}

bool setsFromOneProbe(const methodInfo& method) {
  return std::string_view(method.family) != "apriori";
}

}  // namespace maxrnn::tools
