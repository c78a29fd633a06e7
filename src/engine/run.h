#pragma once
// The run interface: the one header a caller of the methods includes.
//
//   maxrnn::printSink sink(stdout);
//   maxrnn::runParameters params;   // method, k, L, m, M, reinsert_p, keep
//   maxrnn::runResult result = maxrnn::run(objects, sites, params, sink);
//
// A run reads the two point lists (objects get the identifiers 0 to |O| - 1 and
// sites |O| onwards, by position; labels are carried along), hands its step,
// progress and result lines to the sink as events in the order the program prints
// them, and returns the ranks (or the plane sweep's region), every figure of
// "debug.txt" and the eight processor-time readings of "time.txt". It prints and
// writes nothing itself and keeps no state between calls, so runs may go on side
// by side in one process.
#include <cstdint>
#include <span>
#include <string>

#include "input/config.h"
#include "input/point.h"
#include "machine/threads.h"
#include "overlap/runFrame.h"
#include "records/events.h"
#include "records/method.h"
#include "records/runResult.h"
#include "records/statistics.h"

namespace maxrnn {

// Every method, by increasing code: the rows the method modules export
// (records/method.h). A new method is one row and one run function.
[[nodiscard]] std::span<const methodInfo> methodTable();
// The row of a code, or null.
[[nodiscard]] const methodInfo* findMethod(int32_t code);
// "1 and 2 (overlap table), 3 (apriori), 4 (plane sweep) and 5 (filter)".
[[nodiscard]] std::string methodCodesText();
// Throws inputError naming the code and the valid ones when no run has the method
// code: "<confPath>: value 7 (method code) is 9; the method codes are ...".
void validateMethod(int32_t code, const std::string& confPath);

// The parameters of a run that "conf.txt" asks for: method, k, L, m, M, reinsert_p.
[[nodiscard]] runParameters runParametersOf(const config& cfg);

// A run request that passed every check, its thread count resolved. Only checkRun
// makes one, so a run handed one checks nothing again.
class checkedRun {
 public:
  [[nodiscard]] const runParameters& params() const { return params_; }
  [[nodiscard]] int64_t objects() const { return objects_; }
  [[nodiscard]] int64_t sites() const { return sites_; }

 private:
  friend checkedRun checkRun(const runParameters& params, int64_t objects, int64_t sites,
                             const std::string& confPath);
  checkedRun(const runParameters& params, int64_t objects, int64_t sites)
      : params_(params), objects_(objects), sites_(sites) {}
  runParameters params_;
  int64_t objects_;
  int64_t sites_;
};

// The one check of a run request, in this order: the method code, then k (1 to
// |P|), L >= 1, m >= 1, M >= 2, 2 m <= M + 1, reinsert_p (1 to M); the identifiers
// of |O| + |P| points in 32 bits; the thread count (resolveThreads); the memory
// budget with the structures' 32-bit limits (checkRunMemory). Throws inputError
// ("k is 0; k must be between 1 and the number of sites (3)"); with confPath a value
// is named as a value of that configuration ("conf.txt: value 5 (k) is 0; ...").
[[nodiscard]] checkedRun checkRun(const runParameters& params, int64_t objects, int64_t sites,
                                  const std::string& confPath = {});

// Runs the method on the two lists, whose counts the request was checked for
// (std::invalid_argument otherwise). The work is done on a thread of its own whose
// stack holds the deepest trees (m = 1, M = 2 over many coincident points), so any
// thread may call run; the sink is called from that thread while the caller waits.
// Throws std::bad_alloc when memory runs out.
[[nodiscard]] runResult run(const pointList& objects, const pointList& sites,
                            const checkedRun& request, runSink& sink);
// The same run on lists the caller gives up: the run's own copies are made from
// them in place, so that a large input is not held twice (the caller's lists would
// otherwise stay for the whole run beside copies the run frees after its second
// step).
[[nodiscard]] runResult run(pointList&& objects, pointList&& sites, const checkedRun& request,
                            runSink& sink);
// checkRun, then the run: inputError for bad parameters.
[[nodiscard]] runResult run(const pointList& objects, const pointList& sites,
                            const runParameters& params, runSink& sink);

// The 21 lines of "debug.txt" and the 9 lines of "time.txt" for a result.
void writeStatistics(const runResult& result, std::FILE* out);
void writeTimes(const runResult& result, std::FILE* out);

}  // namespace maxrnn
