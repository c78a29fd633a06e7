// The whole-run fuzz entry: a tiny input (up to 30 objects, 10 sites, values
// within the contract) decoded from the bytes goes through the steps of every
// method in the order the runs take them, and then through each run itself.
// Properties checked: every step ends normally; result sets hold distinct circle
// indices and stand in non-increasing order of size; the iterative step equals
// its plain form (sets, slots and both counters); method 2's best value is at
// least method 1's and at least method 5's; every set of two or more circles that
// methods 1, 2 and 5 report has a point that all its circles cover within the
// range search's tolerance; each run prints the values its steps computed and
// writes both output files.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apriori/apriori.h"
#include "driver/config.h"
#include "driver/error.h"
#include "driver/statistics.h"
#include "harness.h"
#include "maxrnn/maxRNN.h"
#include "planesweep/filter.h"
#include "planesweep/planeSweep.h"
#include "run_checks.h"
#include "run_input.h"
#include "run_model.h"

namespace maxrnn::fuzz {
namespace {

// The apriori levels can hold every subset of the circles that share a region, so
// its run is fuzzed on fewer objects.
constexpr int32_t kMaxAprioriObjects = 8;
// The runs themselves repeat the steps around the run frame and the printing,
// which small inputs exercise as well as large ones.
constexpr int32_t kMaxRunObjects = 12;

config withMethod(const config& cfg, int32_t method) {
  config copy = cfg;
  copy.method = method;
  return copy;
}

// What each run must print, from its steps (methods 1, 2, 4 and 5, by code), and
// the rank values of method 3, whose progress lines have no plain form here.
struct expectedRuns {
  std::string out[6];
  std::vector<int32_t> aprioriRanks;
  bool aprioriRan = false;
};

constexpr const char* kTreeSteps =
    "Step 1: R_P Construction...\n"
    "Step 2: Circle Construction...\n"
    "Step 3: R_C Construction...\n";
constexpr const char* kTableSteps =
    "Step 4: Overlapping Table Construction...\n"
    "Step 5: Initialization...\n"
    "Step 6: Entry Sorting...\n";
constexpr const char* kRhombusStep = "Step 4: Rhombus Construction...\n";

// One exact step of code 1 or 2, the library's against the plain one; returns the
// library's result and sets what the run must print.
mySetSet checkedStep(const config& cfg, const mySetSet& table, const rtree& R_C,
                     const std::vector<int32_t>& order, const circleList& circles,
                     const rtreeInfo& info, const char* method, std::string& expectedOut) {
  statistics stat;
  globalStat = &stat;
  mySetSet result = maxRNN_iterativeStep(cfg, table, R_C, order, circles, info);
  globalStat = nullptr;
  const std::vector<int32_t> mask(static_cast<size_t>(mySetSet_count(table)), 1);
  const plainStepResult plain = plainIterativeStep(cfg, table, R_C, order, circles, info, mask);
  checkSameResult(result, plain.result, method);
  checkCounters(stat, plain.processedEntries, plain.intersections, method);
  expectedOut = std::string(kTreeSteps) + kTableSteps + "Step 7: Iterative Step...\n" +
                plain.printed + resultLines(plain.result);
  return result;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The steps every run shares, built once in the runs' order: R_P, the circles
// (R_P is kept for the rhombi), R_C, the overlap table and the entry order.
struct sharedSteps {
  rtreeInfo info;
  twoData pair;
  rtree R_P;
  circleList circles;
  rtree R_C;
  mySetSet table;
  std::vector<int32_t> order;
  witnessTable witnesses;
  int32_t n = 0;
};

sharedSteps buildSharedSteps(const config& cfg, statistics& stat) {
  sharedSteps s;
  s.n = pointList_count(cfg.oList);
  s.info = cfg.rtreeInfo;
  s.info.metric = 2;
  s.pair = twoData{pointList_clone(cfg.oList, 2), pointList_clone(cfg.pList, 2)};
  globalStat = &stat;
  s.R_P = maxRNN_buildRtree(cfg.pList, s.info);
  s.circles = constructCircle(s.R_P, cfg.oList, s.info, cfg.k, s.pair);
  s.R_C = maxRNN_buildRtree_circle(s.circles, s.info);
  s.table = constructOverlapTable(s.circles, s.R_C, s.info);
  s.order = sortOverlapTable(s.table);
  s.witnesses = makeWitnessTable(s.circles);
  globalStat = nullptr;
  return s;
}

// Codes 1 and 2; returns method 2's best value.
int32_t checkOverlapMethods(const config& cfg, const sharedSteps& s, expectedRuns& expected) {
  const mySetSet first = checkedStep(withMethod(cfg, 1), s.table, s.R_C, s.order, s.circles, s.info,
                                     "method 1", expected.out[1]);
  const mySetSet second = checkedStep(withMethod(cfg, 2), s.table, s.R_C, s.order, s.circles,
                                      s.info, "method 2", expected.out[2]);
  checkRanks(first, s.n, "method 1");
  checkRanks(second, s.n, "method 2");
  checkCommonPoints(first, s.witnesses, "method 1");
  checkCommonPoints(second, s.witnesses, "method 2");
  if (bestValue(second) < bestValue(first)) fail("method 2's best value is below method 1's");
  return bestValue(second);
}

void checkApriori(const config& cfg, const sharedSteps& s, expectedRuns& expected) {
  statistics stat;
  globalStat = &stat;
  const mySetSet candidates = apriori_mainStep(withMethod(cfg, 3), s.table, s.circles);
  globalStat = nullptr;
  checkRanks(candidates, s.n, "method 3");
  if (mySetSet_count(candidates) > cfg.L) fail("method 3 reports more than L sets");
  for (const auto& set : candidates.items) {
    if (mySet_count(*set) < 2) fail("method 3 reports a set below size two");
  }
  expected.aprioriRanks = rankValues(candidates);
  expected.aprioriRan = true;
}

// Code 4 under the Manhattan metric of info; what it prints, captured.
void checkPlaneSweep(const config& cfg, const sharedSteps& s, const circleList& rhombi,
                     const rtreeInfo& info, expectedRuns& expected) {
  const std::string sweepPath = scratchFolder() + "/sweep.txt";
  double average = 0;
  {
    const silencedStdout captured(sweepPath.c_str());
    std::srand(1);
    const fourPointList region = findOptimalByPlaneSweep(cfg.L, rhombi);
    average = planeSweep_calculateAvgInfluenceValue(region, s.R_C, info);
  }
  if (!(average >= 0 && average <= s.n)) fail("method 4's average is outside 0 to n");
  char averageLine[64];
  std::snprintf(averageLine, sizeof averageLine, "Average influence value = %.10f\n", average);
  expected.out[4] = std::string(kTreeSteps) + kRhombusStep + fileText(sweepPath) + averageLine;
}

// Code 5 against the plain sweep; its value is at most method 2's.
void checkFilter(const config& cfg, const sharedSteps& s, const circleList& rhombi, rtreeInfo& info,
                 int32_t method2Best, expectedRuns& expected) {
  const config filterCfg = withMethod(cfg, 5);
  statistics stat;
  globalStat = &stat;
  const mySetSet best =
      filter_findOptimalInNewDim(rhombi, filterCfg, s.table, s.R_C, s.order, s.circles, info);
  globalStat = nullptr;
  if (mySetSet_count(best) != 1) fail("method 5 reports other than one set");
  checkRanks(best, s.n, "method 5");
  checkCommonPoints(best, s.witnesses, "method 5");
  const plainFilterResult plain =
      plainFilterSweep(rhombi, filterCfg, s.table, s.R_C, s.order, s.circles, info);
  if (best.items[0]->elts != plain.best.elts) {
    fail("method 5 finds " + describe(*best.items[0]) + ", the plain sweep " +
         describe(plain.best));
  }
  checkCounters(stat, plain.processedEntries, plain.intersections, "method 5");
  const int32_t value = bestValue(best);
  if (s.n > 0 && value < 1) fail("method 5 finds no circle");
  if (value > method2Best) fail("method 5's best value is above method 2's");
  expected.out[5] = std::string(kTreeSteps) + kTableSteps + kRhombusStep + plain.printed +
                    "Influence value = " + std::to_string(value) + "\n";
}

expectedRuns runSteps(const config& cfg) {
  expectedRuns expected;
  statistics stat;
  sharedSteps s = buildSharedSteps(cfg, stat);
  const int32_t method2Best = checkOverlapMethods(cfg, s, expected);
  if (s.n <= kMaxAprioriObjects) checkApriori(cfg, s, expected);
  // The rhombi come from R_P under the Manhattan metric, which then stays.
  rtreeInfo info = s.info;
  info.metric = 1;
  const circleList rhombi = constructCircle(s.R_P, cfg.oList, info, cfg.k, s.pair);
  node_free(s.R_P, info);
  checkPlaneSweep(cfg, s, rhombi, info, expected);
  checkFilter(cfg, s, rhombi, info, method2Best, expected);
  return expected;
}

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// The rank lines that follow "The Result set is:".
std::vector<int32_t> printedRanks(const std::string& out) {
  std::vector<int32_t> ranks;
  const size_t start = out.find("The Result set is:\n");
  if (start == std::string::npos) return ranks;
  std::istringstream lines(out.substr(start));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    int rank = 0, value = 0;
    if (std::sscanf(line.c_str(), "  Rank %d (value %d): ", &rank, &value) == 2)
      ranks.push_back(value);
  }
  return ranks;
}

// The first line where two outputs part, for the message.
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

void runMain(const config& cfg, int32_t method, const expectedRuns& expected) {
  config run = withMethod(cfg, method);
  const std::string name = "method " + std::to_string(method) + " run";
  {
    const inScratchFolder here;
    std::filesystem::remove("debug.txt");
    std::filesystem::remove("time.txt");
    const silencedStdout captured("stdout.txt");
    std::srand(1);
    try {
      switch (method) {
        case 1:
        case 2:
          maxRNN_main(run);
          break;
        case 3:
          apriori_main(run);
          break;
        case 4:
          planeSweep_main(run);
          break;
        default:
          filter_main(run);
      }
    } catch (const InputError& error) {
      fail(name + " throws: " + error.what());
    }
  }
  const std::string folder = scratchFolder() + "/";
  if (lineCount(fileText(folder + "debug.txt")) != 21) fail(name + ": debug.txt is not 21 lines");
  if (lineCount(fileText(folder + "time.txt")) != 9) fail(name + ": time.txt is not 9 lines");
  const std::string out = fileText(folder + "stdout.txt");
  if (method == 3) {
    if (printedRanks(out) != expected.aprioriRanks) {
      fail(name + " prints other ranks than its steps give");
    }
  } else if (out != expected.out[method]) {
    fail(name + " prints " + firstDifference(out, expected.out[method]));
  }
}

}  // namespace

int wholeRunEntry(const uint8_t* data, size_t size) {
  const config cfg = decodeRunInput(data, size);
  try {
    validateConfig(cfg);
  } catch (const InputError& error) {
    fail(std::string("a decoded configuration is refused: ") + error.what());
  }
  expectedRuns expected;
  {
    const silencedStdout quiet;
    expected = runSteps(cfg);
  }
  if (pointList_count(cfg.oList) > kMaxRunObjects) return 0;
  for (int32_t method = 1; method <= 5; ++method) {
    if (method == 3 && !expected.aprioriRan) continue;
    runMain(cfg, method, expected);
  }
  return 0;
}

}  // namespace maxrnn::fuzz
