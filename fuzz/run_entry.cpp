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
#include "run_model.h"

namespace maxrnn::fuzz {
namespace {

constexpr int32_t kMaxObjects = 30;
constexpr int32_t kMaxSites = 10;
// The apriori levels can hold every subset of the circles that share a region, so
// its run is fuzzed on fewer objects.
constexpr int32_t kMaxAprioriObjects = 8;
// The runs themselves repeat the steps around the run frame and the printing,
// which small inputs exercise as well as large ones.
constexpr int32_t kMaxRunObjects = 12;

// Four bytes become a coordinate the reader could have read: small integers (ties
// and coincident points), multiples of 1/64, any finite float, or a per-value mix
// that can also repeat an earlier coordinate.
float decodeCoordinate(uint32_t word, uint32_t mode, const std::vector<float>& earlier) {
  switch (mode) {
    case 0:
      return static_cast<float>(static_cast<int32_t>(word % 32) - 16);
    case 1:
      return static_cast<float>(static_cast<int16_t>(word & 0xffff)) / 64.0f;
    case 2: {
      float value = 0;
      std::memcpy(&value, &word, sizeof value);
      if (std::isfinite(value)) return value;
      word &= ~uint32_t{0x40000000};  // the exponent's top bit off: finite
      std::memcpy(&value, &word, sizeof value);
      return value;
    }
    default:
      switch (word & 3) {
        case 0:
          return decodeCoordinate(word >> 2, 0, earlier);
        case 1:
          return decodeCoordinate(word >> 8, 1, earlier);
        case 2:
          return decodeCoordinate(word & ~uint32_t{3}, 2, earlier);
        default:
          return earlier.empty() ? 0.0f : earlier[(word >> 2) % earlier.size()];
      }
  }
}

config decodeConfig(const uint8_t* data, size_t size) {
  byteReader bytes{data, data + size};
  const int32_t objects = bytes.inRange(0, kMaxObjects);
  const int32_t sites = bytes.inRange(1, kMaxSites);
  config cfg;
  cfg.k = bytes.inRange(1, sites);
  cfg.L = bytes.inRange(1, 12);
  rtreeInfo& info = cfg.rtreeInfo;
  info.dim = 2;
  info.M = bytes.inRange(2, 12);
  info.m = bytes.inRange(1, (info.M + 1) / 2);
  info.reinsert_p = bytes.inRange(1, info.M);
  cfg.rtreeConf = rtreeConf{2, info.m, info.M, info.reinsert_p, 0, "q.txt", "d.txt", ""};
  cfg.oFileName = "o.txt";
  cfg.pFileName = "p.txt";
  const uint32_t mode = bytes.byte() % 4;
  std::vector<float> earlier;
  for (int32_t i = 0; i < objects + sites; ++i) {
    point p{i, i, {}};
    for (float& coordinate : p.coords) {
      coordinate = decodeCoordinate(bytes.word32(), mode, earlier);
      earlier.push_back(coordinate);
    }
    pointList_insert(i < objects ? cfg.oList : cfg.pList, p);
  }
  cfg.oList.remaining = objects;
  cfg.pList.remaining = sites;
  return cfg;
}

config withMethod(const config& cfg, int32_t method) {
  config copy = cfg;
  copy.method = method;
  return copy;
}

std::string describe(const mySet& set) {
  std::string text = "{";
  for (size_t i = 0; i < set.elts.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(std::to_string(set.elts[i]));
  }
  text.push_back('}');
  return text;
}

// Every slot holds a set of distinct circle indices; sizes never increase.
void checkRanks(const mySetSet& result, int32_t n, const char* method) {
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    const mySet* set = result.items[static_cast<size_t>(r)].get();
    if (set == nullptr) fail(std::string(method) + ": an empty slot");
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (const int32_t e : set->elts) {
      if (e < 0 || e >= n)
        fail(std::string(method) + ": circle " + std::to_string(e) + " of " + std::to_string(n));
      if (seen[static_cast<size_t>(e)]++)
        fail(std::string(method) + ": circle " + std::to_string(e) + " twice in " + describe(*set));
    }
    if (r > 0 && mySet_count(*set) > mySet_count(*result.items[static_cast<size_t>(r - 1)])) {
      fail(std::string(method) + ": rank " + std::to_string(r + 1) + " is larger than rank " +
           std::to_string(r));
    }
  }
}

// A single circle always holds its own centre; a larger set came from a probe.
void checkCommonPoints(const mySetSet& result, const witnessTable& witnesses, const char* method) {
  for (const auto& set : result.items) {
    if (mySet_count(*set) >= 2 && !hasCommonPoint(witnesses, *set)) {
      fail(std::string(method) + ": no point is covered by every circle of " + describe(*set));
    }
  }
}

void checkSameResult(const mySetSet& library, const mySetSet& plain, const char* method) {
  if (mySetSet_count(library) != mySetSet_count(plain))
    fail(std::string(method) + ": slot count differs from the plain step");
  for (int32_t r = 0; r < mySetSet_count(plain); ++r) {
    const mySet& a = *library.items[static_cast<size_t>(r)];
    const mySet& b = *plain.items[static_cast<size_t>(r)];
    if (a.elts != b.elts) {
      fail(std::string(method) + ": rank " + std::to_string(r + 1) + " is " + describe(a) +
           ", the plain step gives " + describe(b));
    }
  }
}

int32_t bestValue(const mySetSet& result) {
  return result.items.empty() ? 0 : mySet_count(*result.items[0]);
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

std::vector<int32_t> rankValues(const mySetSet& result) {
  std::vector<int32_t> values;
  for (const auto& set : result.items) values.push_back(mySet_count(*set));
  return values;
}

std::string resultLines(const mySetSet& result) {
  std::string lines = "The Result set is:\n";
  for (int32_t r = 0; r < mySetSet_count(result); ++r) {
    lines += "  Rank " + std::to_string(r + 1) + " (value " +
             std::to_string(mySet_count(*result.items[static_cast<size_t>(r)])) + "): \n";
  }
  return lines;
}

void checkCounters(const statistics& stat, int64_t processed, int64_t pairs, const char* method) {
  if (stat.noOfProcessedEntry != processed || stat.noOfIntersection != pairs) {
    fail(std::string(method) + ": counted " + std::to_string(stat.noOfProcessedEntry) +
         " entries and " + std::to_string(stat.noOfIntersection) + " pairs, the plain form " +
         std::to_string(processed) + " and " + std::to_string(pairs));
  }
}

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

expectedRuns runSteps(const config& cfg) {
  expectedRuns expected;
  const int32_t n = pointList_count(cfg.oList);
  rtreeInfo info = cfg.rtreeInfo;
  info.metric = 2;
  const twoData pair{pointList_clone(cfg.oList, 2), pointList_clone(cfg.pList, 2)};
  statistics stat;
  globalStat = &stat;

  rtree R_P = maxRNN_buildRtree(cfg.pList, info);
  const circleList circles = constructCircle(R_P, cfg.oList, info, cfg.k, pair);
  const rtree R_C = maxRNN_buildRtree_circle(circles, info);
  const mySetSet table = constructOverlapTable(circles, R_C, info);
  const std::vector<int32_t> order = sortOverlapTable(table);
  const witnessTable witnesses = makeWitnessTable(circles);

  const mySetSet first = checkedStep(withMethod(cfg, 1), table, R_C, order, circles, info,
                                     "method 1", expected.out[1]);
  const mySetSet second = checkedStep(withMethod(cfg, 2), table, R_C, order, circles, info,
                                      "method 2", expected.out[2]);
  checkRanks(first, n, "method 1");
  checkRanks(second, n, "method 2");
  checkCommonPoints(first, witnesses, "method 1");
  checkCommonPoints(second, witnesses, "method 2");
  if (bestValue(second) < bestValue(first)) fail("method 2's best value is below method 1's");

  if (n <= kMaxAprioriObjects) {
    globalStat = &stat;
    const mySetSet candidates = apriori_mainStep(withMethod(cfg, 3), table, circles);
    globalStat = nullptr;
    checkRanks(candidates, n, "method 3");
    if (mySetSet_count(candidates) > cfg.L) fail("method 3 reports more than L sets");
    for (const auto& set : candidates.items) {
      if (mySet_count(*set) < 2) fail("method 3 reports a set below size two");
    }
    expected.aprioriRanks = rankValues(candidates);
    expected.aprioriRan = true;
  }

  info.metric = 1;
  const circleList rhombi = constructCircle(R_P, cfg.oList, info, cfg.k, pair);
  node_free(R_P, info);
  const std::string sweepPath = scratchFolder() + "/sweep.txt";
  double average = 0;
  {
    const silencedStdout captured(sweepPath.c_str());
    std::srand(1);
    const fourPointList region = findOptimalByPlaneSweep(cfg.L, rhombi);
    average = planeSweep_calculateAvgInfluenceValue(region, R_C, info);
  }
  if (!(average >= 0 && average <= n)) fail("method 4's average is outside 0 to n");
  char averageLine[64];
  std::snprintf(averageLine, sizeof averageLine, "Average influence value = %.10f\n", average);
  expected.out[4] = std::string(kTreeSteps) + kRhombusStep + fileText(sweepPath) + averageLine;

  const config filterCfg = withMethod(cfg, 5);
  statistics filterStat;
  globalStat = &filterStat;
  const mySetSet best =
      filter_findOptimalInNewDim(rhombi, filterCfg, table, R_C, order, circles, info);
  globalStat = nullptr;
  if (mySetSet_count(best) != 1) fail("method 5 reports other than one set");
  checkRanks(best, n, "method 5");
  checkCommonPoints(best, witnesses, "method 5");
  const plainFilterResult plain =
      plainFilterSweep(rhombi, filterCfg, table, R_C, order, circles, info);
  if (best.items[0]->elts != plain.best.elts) {
    fail("method 5 finds " + describe(*best.items[0]) + ", the plain sweep " +
         describe(plain.best));
  }
  checkCounters(filterStat, plain.processedEntries, plain.intersections, "method 5");
  const int32_t filterValue = bestValue(best);
  if (n > 0 && filterValue < 1) fail("method 5 finds no circle");
  if (filterValue > bestValue(second)) fail("method 5's best value is above method 2's");
  expected.out[5] = std::string(kTreeSteps) + kTableSteps + kRhombusStep + plain.printed +
                    "Influence value = " + std::to_string(filterValue) + "\n";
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
  const config cfg = decodeConfig(data, size);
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
