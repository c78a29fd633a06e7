// The whole-run fuzz entry: a tiny input (up to 30 objects, 10 sites, values
// within the contract) decoded from the bytes goes through the steps of every
// method in the order the runs take them, and then through each run itself.
// Properties checked: every step ends normally; result sets hold distinct circle
// indices and stand in non-increasing order of size; the iterative step equals
// its plain form (sets, slots, both counters and its progress lines); method 2's
// best value is at least method 1's and at least method 5's; every set of two or
// more circles that methods 1, 2 and 5 report has a point that all its circles
// cover within the range search's tolerance; each run reports the lines of the
// values its steps computed, returns their sets (or region), counts what they
// counted, and gives the 21 lines of debug.txt and the 9 lines of time.txt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apriori/apriori.h"
#include "engine/run.h"
#include "filter/filter.h"
#include "harness.h"
#include "input/error.h"
#include "overlap/overlapSteps.h"
#include "planeSweep/planeSweep.h"
#include "records/events.h"
#include "records/statistics.h"
#include "run_checks.h"
#include "run_input.h"
#include "run_model.h"

namespace maxrnn::fuzz {
namespace {

// The apriori levels can hold every subset of the circles that share a region, so
// its run is fuzzed on fewer objects.
constexpr int32_t kMaxAprioriObjects = 8;
// The runs themselves repeat the steps around the run frame and the events,
// which small inputs exercise as well as large ones.
constexpr int32_t kMaxRunObjects = 12;

// The rule the plain forms follow: only code 1 stops at the first row below I_o - 1.
bool stopsEarly(int32_t method) {
  return method == 1;
}

std::string methodName(int32_t method) {
  return "method " + std::to_string(method);
}

// What a run must report and return, from its steps.
struct expectedRun {
  resultShape shape = resultShape::ranks;
  std::string out;  // the lines, as the program prints them
  std::optional<mySetSet> ranks;
  std::optional<fourPoint> region;
  double average = 0;
  // The pruning counters of the plain forms, where they have one.
  bool counted = false;
  int64_t processedEntries = 0;
  int64_t intersections = 0;
};

// By method code; a code without an entry is not run on this input.
using expectedRuns = std::map<int32_t, expectedRun>;

constexpr const char* kTreeSteps =
    "Step 1: R_P Construction...\n"
    "Step 2: Circle Construction...\n"
    "Step 3: R_C Construction...\n";
constexpr const char* kTableSteps =
    "Step 4: Overlapping Table Construction...\n"
    "Step 5: Initialization...\n"
    "Step 6: Entry Sorting...\n";
constexpr const char* kIterativeStep = "Step 7: Iterative Step...\n";
constexpr const char* kRhombusStep = "Step 4: Rhombus Construction...\n";

// The first line where two texts part, for the message.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t lineStart = actual.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  auto lineAt = [from](const std::string& text) {
    return from >= text.size() ? std::string("(end)")
                               : text.substr(from, text.find('\n', from) - from);
  };
  std::string message(1, '"');
  message.append(lineAt(actual)).append("\" where \"").append(lineAt(expected));
  message.push_back('"');
  return message + " belongs";
}

void checkSameLines(const std::string& actual, const std::string& expected,
                    const std::string& what) {
  if (actual != expected) fail(what + " reports " + firstDifference(actual, expected));
}

// The steps every run shares, built once in the runs' order: R_P, the circles
// (R_P is kept for the rhombi), R_C, the overlap table and the entry order.
struct sharedSteps {
  rtreeInfo info;  // Euclidean
  twoData pair;
  rtree R_P;
  circleList circles;
  rtree R_C;
  mySetSet table;
  std::vector<int32_t> order;
  witnessTable witnesses;
  int32_t n = 0;
};

sharedSteps buildSharedSteps(const runInput& input) {
  const runParameters& params = input.params;
  sharedSteps s;
  s.n = pointList_count(input.objects);
  s.info.m = params.m;
  s.info.M = params.M;
  s.info.reinsert_p = params.reinsert_p;
  s.info.metric = 2;
  s.pair = twoData{pointList_clone(input.objects, kDim), pointList_clone(input.sites, kDim)};
  s.R_P = buildSiteTree(input.sites, s.info);
  s.circles = constructCircle(s.R_P, input.objects, s.info, params.k, s.pair);
  s.R_C = buildCircleTree(s.circles, s.info);
  s.table = constructOverlapTable(s.circles, s.R_C, s.info);
  s.order = sortOverlapTable(s.table);
  s.witnesses = makeWitnessTable(s.circles);
  return s;
}

// One exact step of code 1 or 2, the library's against the plain one; returns the
// library's result and sets what the run must report.
mySetSet checkedStep(int32_t method, int32_t L, const sharedSteps& s, expectedRun& expected) {
  const std::string name = methodName(method);
  statistics stat;
  recordingSink sink;
  const stepContext context{L, stopsEarly(method), stat, sink};
  mySetSet result = iterativeStep(context, s.table, s.R_C, s.order, s.circles, s.info);
  const std::vector<int32_t> mask(static_cast<size_t>(mySetSet_count(s.table)), 1);
  plainStepResult plain =
      plainIterativeStep(L, stopsEarly(method), s.table, s.R_C, s.order, s.circles, s.info, mask);
  checkSameResult(result, plain.result, name);
  checkCounters(stat, plain.processedEntries, plain.intersections, name);
  checkSameLines(runEvents_format(sink.events), plain.printed, name + "'s step");
  expected.out = std::string(kTreeSteps) + kTableSteps + kIterativeStep + plain.printed +
                 resultLines(plain.result);
  expected.ranks = std::move(plain.result);
  expected.counted = true;
  expected.processedEntries = plain.processedEntries;
  expected.intersections = plain.intersections;
  return result;
}

// Codes 1 and 2; returns method 2's best value.
int32_t checkOverlapMethods(int32_t L, const sharedSteps& s, expectedRuns& expected) {
  const mySetSet first = checkedStep(1, L, s, expected[1]);
  const mySetSet second = checkedStep(2, L, s, expected[2]);
  for (const auto& [method, result] : {std::pair{1, &first}, std::pair{2, &second}}) {
    checkRanks(*result, s.n, methodName(method));
    checkCommonPoints(*result, s.witnesses, methodName(method));
  }
  if (bestValue(second) < bestValue(first)) fail("method 2's best value is below method 1's");
  return bestValue(second);
}

// Code 3 has no plain form here: its run must report the lines and sets its step
// gives on its own.
void checkApriori(int32_t L, const sharedSteps& s, expectedRun& expected) {
  statistics stat;
  recordingSink sink;
  const stepContext context{L, stopsEarly(3), stat, sink};
  mySetSet candidates = apriori_mainStep(context, s.table, s.circles);
  checkRanks(candidates, s.n, "method 3");
  if (mySetSet_count(candidates) > L) fail("method 3 reports more than L sets");
  for (const auto& set : candidates.items) {
    if (mySet_count(*set) < 2) fail("method 3 reports a set below size two");
  }
  expected.out = std::string(kTreeSteps) + kTableSteps + kIterativeStep +
                 runEvents_format(sink.events) + resultLines(candidates);
  expected.ranks = std::move(candidates);
}

// Code 4 under the Manhattan metric.
void checkPlaneSweep(int32_t L, const sharedSteps& s, const circleList& rhombi,
                     const rtreeInfo& manhattan, expectedRun& expected) {
  recordingSink sink;
  std::srand(1);
  const fourPointList region = findOptimalByPlaneSweep(L, rhombi, sink);
  const double average = planeSweep_calculateAvgInfluenceValue(region, s.R_C, manhattan, sink);
  if (!(average >= 0 && average <= s.n)) fail("method 4's average is outside 0 to n");
  char averageLine[64];
  std::snprintf(averageLine, sizeof averageLine, "Average influence value = %.10f\n", average);
  expected.out =
      std::string(kTreeSteps) + kRhombusStep + runEvents_format(sink.events) + averageLine;
  expected.shape = resultShape::region;
  expected.region = region.items[0];
  expected.average = average;
}

// Code 5 against the plain sweep; its value is at most method 2's.
void checkFilter(int32_t L, const sharedSteps& s, const circleList& rhombi, int32_t method2Best,
                 expectedRun& expected) {
  statistics stat;
  recordingSink sink;
  const stepContext context{L, stopsEarly(5), stat, sink};
  // The rhombi choose the groups; the exact steps work on the Euclidean circles.
  mySetSet best =
      filter_findOptimalInNewDim(rhombi, context, s.table, s.R_C, s.order, s.circles, s.info);
  if (mySetSet_count(best) != 1) fail("method 5 reports other than one set");
  checkRanks(best, s.n, "method 5");
  checkCommonPoints(best, s.witnesses, "method 5");
  const plainFilterResult plain =
      plainFilterSweep(rhombi, L, s.table, s.R_C, s.order, s.circles, s.info);
  if (best.items[0]->elts != plain.best.elts) {
    fail("method 5 finds " + describe(*best.items[0]) + ", the plain sweep " +
         describe(plain.best));
  }
  checkCounters(stat, plain.processedEntries, plain.intersections, "method 5");
  checkSameLines(runEvents_format(sink.events), plain.printed, "method 5's sweep");
  const int32_t value = bestValue(best);
  if (s.n > 0 && value < 1) fail("method 5 finds no circle");
  if (value > method2Best) fail("method 5's best value is above method 2's");
  expected.out = std::string(kTreeSteps) + kTableSteps + kRhombusStep + plain.printed +
                 "Influence value = " + std::to_string(value) + "\n";
  expected.shape = resultShape::single;
  expected.ranks = std::move(best);
  expected.counted = true;
  expected.processedEntries = plain.processedEntries;
  expected.intersections = plain.intersections;
}

expectedRuns runSteps(const runInput& input) {
  const int32_t L = input.params.L;
  expectedRuns expected;
  sharedSteps s = buildSharedSteps(input);
  const int32_t method2Best = checkOverlapMethods(L, s, expected);
  if (s.n <= kMaxAprioriObjects) checkApriori(L, s, expected[3]);
  // The rhombi come from R_P under the Manhattan metric, as the sweep runs make them.
  const rtreeInfo manhattan = rtreeInfo_withMetric(s.info, 1);
  const circleList rhombi =
      constructCircle(s.R_P, input.objects, manhattan, input.params.k, s.pair);
  rtree_free(s.R_P, manhattan);
  checkPlaneSweep(L, s, rhombi, manhattan, expected[4]);
  checkFilter(L, s, rhombi, method2Best, expected[5]);
  return expected;
}

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// What write puts into a file, read back.
template <typename Write>
std::string writtenText(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&buffer, &size);
  if (file == nullptr) fail("no memory stream can be opened");
  write(file);
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkReturnedRegion(const runResult& result, const expectedRun& expected,
                         const std::string& name) {
  if (!result.ranks.empty()) fail(name + " returns ranks besides its region");
  if (!result.region) fail(name + " returns no region");
  for (int j = 0; j < 4; ++j) {
    if (!sameBits(result.region->x[j], expected.region->x[j]) ||
        !sameBits(result.region->y[j], expected.region->y[j])) {
      fail(name + ": corner " + std::to_string(j + 1) + " differs from the sweep's");
    }
  }
  if (!sameBits(result.region->sampledAverage, expected.average)) {
    fail(name + " returns another average than its sampling gives");
  }
}

void checkRun(const runInput& input, const methodInfo& method, const expectedRun& expected) {
  const std::string name = methodName(method.code) + " run";
  runParameters params = input.params;
  params.method = method.code;
  recordingSink sink;
  std::optional<runResult> result;
  std::srand(1);
  try {
    result = run(input.objects, input.sites, params, sink);
  } catch (const inputError& error) {
    fail(name + " throws: " + error.what());
  }
  if (result->method != method.code) fail(name + " returns the code of another method");
  const std::string debug = writtenText([&](std::FILE* out) { writeStatistics(*result, out); });
  if (lineCount(debug) != 21) fail(name + ": debug.txt is not 21 lines");
  const std::string times = writtenText([&](std::FILE* out) { writeTimes(*result, out); });
  if (lineCount(times) != 9) fail(name + ": time.txt is not 9 lines");
  checkSameLines(runEvents_format(sink.events), expected.out, name);
  // Callers read the ranks or the region by the shape the table gives.
  if (method.shape != expected.shape) fail(name + ": the table gives another shape of answer");
  if (expected.region) {
    checkReturnedRegion(*result, expected, name);
  } else {
    if (result->region) fail(name + " returns a region besides its ranks");
    checkReturnedRanks(result->ranks, *expected.ranks, name);
  }
  if (expected.counted) {
    checkCounters(result->stat, expected.processedEntries, expected.intersections, name);
  }
}

}  // namespace

int wholeRunEntry(const uint8_t* data, size_t size) {
  const runInput input = decodeRunInput(data, size);
  try {
    (void)checkRun(input.params, pointList_count(input.objects), pointList_count(input.sites));
  } catch (const inputError& error) {
    fail(std::string("decoded parameters are refused: ") + error.what());
  }
  const expectedRuns expected = runSteps(input);
  if (pointList_count(input.objects) > kMaxRunObjects) return 0;
  for (const auto& [code, modelled] : expected) {
    const methodInfo* method = findMethod(code);
    if (method == nullptr) fail(methodName(code) + " is missing from the table of methods");
    checkRun(input, *method, modelled);
  }
  return 0;
}

}  // namespace maxrnn::fuzz
