// The run interface against the program: for every whole-run fixture and for the
// example under each method, a run through maxrnn::run with a recording sink gives,
// formatted, exactly the program's standard output, and its result holds the ranks
// the program prints and the figures it writes to "debug.txt".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/run_program.h"
#include "engine/run.h"
#include "input/config.h"
#include "input/error.h"

namespace {

namespace fs = std::filesystem;
using maxrnn::e2e::readFile;
using maxrnn::e2e::scratch;

// Strips the file name, then "e2e", then "tests" from the path the compiler saw, so the result is
// right only while this file stays two folders below the root. The fixtures are read from that
// tree when the tests run.
fs::path sourceRoot() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

// Reads a case folder's configuration and data files as the program does.
maxrnn::config loadCase(const fs::path& folder) {
  // The data file names inside conf.txt are resolved against the current directory, so the read
  // has to happen from within the folder. The current directory belongs to the whole process: it
  // is put back on success and on a throw alike, and no other thread should be using relative
  // paths meanwhile.
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  maxrnn::config cfg;
  try {
    cfg = maxrnn::readConfig("conf.txt");
    maxrnn::validateConfig(cfg);
  } catch (...) {
    fs::current_path(back);
    throw;
  }
  fs::current_path(back);
  return cfg;
}

// A copy of folder whose conf.txt asks for the given object count and method.
fs::path variant(const fs::path& folder, const fs::path& into, int32_t objects, int32_t method) {
  // Copies the folder first and then overwrites only the copy's conf.txt, so the source fixture
  // stays as it is. The data files keep the fixed names data.txt and query.txt written below,
  // which means the folder has to use those names. The stream closes as the function returns,
  // before the caller can start the program on the file.
  fs::copy(folder, into, fs::copy_options::recursive);
  const maxrnn::config cfg = loadCase(folder);
  std::ofstream conf(into / "conf.txt", std::ios::trunc);
  conf << objects << "\n"
       << maxrnn::pointList_count(cfg.pList) << "\n"
       << cfg.oFileName << "\n"
       << cfg.pFileName << "\n"
       << cfg.k << "\n"
       << cfg.L << "\n"
       << method << "\n\n"
       << cfg.rtreeInfo.m << "\n"
       << cfg.rtreeInfo.M << "\n2\n"
       << cfg.rtreeInfo.reinsert_p << "\n0\ndata.txt\nquery.txt\n";
  return into;
}

// Collects what writeStatistics would put in a file as a string, so it can be compared with
// "debug.txt" byte for byte.
std::string statisticsText(const maxrnn::runResult& result) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  maxrnn::writeStatistics(result, memory);
  // The buffer pointer and size are sure to be current only after a flush or close, so the close
  // must come before the string is built. The buffer itself outlives the stream and is freed here.
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The values of the "  Rank %d (value %d): " lines, in order.
std::vector<int32_t> printedRankValues(const std::string& out) {
  std::vector<int32_t> values;
  size_t at = 0;
  while ((at = out.find("  Rank ", at)) != std::string::npos) {
    int rank = 0;
    int value = 0;
    // Both numbers must parse for the line to count. "  Rank 1 (value 5): " yields 5; the rank
    // number is read only to get past it.
    if (std::sscanf(out.c_str() + at, "  Rank %d (value %d): ", &rank, &value) == 2) {
      values.push_back(value);
    }
    // Seven is the length of "  Rank ", so the next search starts just after this match and cannot
    // find it again.
    at += 7;
  }
  return values;
}

// One parameter of the suite. With method 0 the folder is copied unchanged and objects is not
// looked at; any other method sends both numbers through variant.
struct interfaceCase {
  std::string name;
  fs::path folder;
  int32_t objects = -1;  // -1: as the folder's conf.txt says
  int32_t method = 0;    // 0: as the folder's conf.txt says
};

// Evaluated while the tests are being registered, so a missing cases folder throws before any test
// starts. A folder without conf.txt is passed over.
std::vector<interfaceCase> allCases() {
  std::vector<interfaceCase> cases;
  for (const auto& entry : fs::directory_iterator(sourceRoot() / "tests" / "e2e" / "cases")) {
    if (fs::exists(entry.path() / "conf.txt")) {
      cases.push_back({entry.path().filename().string(), entry.path()});
    }
  }
  const fs::path example = sourceRoot() / "examples" / "uniform";
  for (const int32_t method : {1, 2, 4, 5}) {
    cases.push_back({"example_method" + std::to_string(method), example, 300, method});
  }
  // Apriori grows every shared subset: a slice of the example keeps it small.
  cases.push_back({"example_method3", example, 40, 3});
  // Directory iteration has no specified order; sorting by name gives the tests the same order on
  // every machine.
  std::sort(cases.begin(), cases.end(),
            [](const interfaceCase& a, const interfaceCase& b) { return a.name < b.name; });
  return cases;
}

class RunInterface : public testing::TestWithParam<interfaceCase> {};

// The program runs first in a scratch copy of the case, then the library runs on the same folder's
// configuration in this process. Standard output, the statistics text and the parsed ranks are
// each compared with the library's result.
TEST_P(RunInterface, EventsResultAndFiguresEqualWhatTheProgramPrintsAndWrites) {
  const char* program = std::getenv("MAXRNN_BIN");
  ASSERT_NE(program, nullptr) << "MAXRNN_BIN names the program";
  const interfaceCase& c = GetParam();
  const scratch space;
  fs::path folder = space.path / "case";
  if (c.method == 0) {
    fs::copy(c.folder, folder, fs::copy_options::recursive);
  } else {
    variant(c.folder, folder, c.objects, c.method);
  }
  // A copied folder may carry output of an earlier run. Removing it means the "debug.txt" read
  // below can only come from this run; removing a file that is not there is no error.
  for (const char* stale : {"debug.txt", "time.txt"}) fs::remove(folder / stale);
  const maxrnn::e2e::runResult printed = maxrnn::e2e::runIn(folder, program);
  // Stops the test here, since the output of a failed program would make every later comparison
  // meaningless.
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string debug = readFile(folder / "debug.txt");

  const maxrnn::config cfg = loadCase(folder);
  maxrnn::recordingSink sink;
  const maxrnn::runResult result =
      maxrnn::run(cfg.oList, cfg.pList, maxrnn::runParametersOf(cfg), sink);

  EXPECT_EQ(maxrnn::runEvents_format(sink.events), printed.out);
  EXPECT_EQ(statisticsText(result), debug);
  EXPECT_EQ(result.method, cfg.method);

  // findMethod gives null for a code outside the table; this one has passed validateConfig and a
  // complete run.
  const maxrnn::methodInfo& method = *maxrnn::findMethod(cfg.method);
  switch (method.shape) {
    case maxrnn::resultShape::ranks: {
      std::vector<int32_t> values;
      for (const maxrnn::rankResult& rank : result.ranks) {
        values.push_back(rank.value);
        // A rank's value is the number of objects in its set, so the two are held equal before the
        // values are compared with the printed ones.
        EXPECT_EQ(static_cast<size_t>(rank.value), rank.objects.size());
        // A set names distinct objects.
        EXPECT_EQ(std::set<int32_t>(rank.objects.begin(), rank.objects.end()).size(),
                  rank.objects.size());
      }
      EXPECT_EQ(values, printedRankValues(printed.out));
      EXPECT_FALSE(result.region);
      break;
    }
    case maxrnn::resultShape::single: {
      ASSERT_EQ(result.ranks.size(), 1u);
      char line[64];
      std::snprintf(line, sizeof line, "Influence value = %d\n", result.ranks[0].value);
      EXPECT_NE(printed.out.find(line), std::string::npos);
      break;
    }
    case maxrnn::resultShape::region: {
      ASSERT_TRUE(result.region);
      EXPECT_TRUE(result.ranks.empty());
      char line[96];
      std::snprintf(line, sizeof line, "Average influence value = %.10f\n",
                    result.region->sampledAverage);
      EXPECT_NE(printed.out.find(line), std::string::npos);
      // Exact equality, with no tolerance: the region's average and the statistics' maximum must
      // be the same double. The printed line above checks ten decimals only.
      EXPECT_EQ(result.region->sampledAverage, result.stat.maxInfluenceValue);
      break;
    }
  }
  // Readings never run backwards.
  for (int i = 1; i < 8; ++i) {
    // Joins both fields into one count of microseconds so a carry compares correctly: 1 s 999999
    // us gives 1999999, below the 2000000 of 2 s 0 us. Equal neighbours pass, as a step can be
    // shorter than the clock's resolution.
    const auto seconds = [](const timeval& t) { return t.tv_sec * 1000000 + t.tv_usec; };
    EXPECT_GE(seconds(result.times.readings[i].ru_utime),
              seconds(result.times.readings[i - 1].ru_utime));
  }
}

// googletest accepts only letters, digits and underscores in these names and wants them unique, so
// a new case folder must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Fixtures, RunInterface, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<interfaceCase>& info) {
                           return info.param.name;
                         });

// Sets the coordinates alone; every other field of a point keeps its default.
maxrnn::pointList pointsOf(const std::vector<std::pair<float, float>>& coordinates) {
  maxrnn::pointList list;
  for (const auto& [x, y] : coordinates) {
    maxrnn::point p;
    p.coords = {x, y};
    list.items.push_back(p);
  }
  return list;
}

// Shared by the tests below, which rely on the contents: the refusal messages quote three sites,
// and the kept radius is checked for the object at index 1. Const, so a test that alters or gives
// up a list has to copy it first.
const maxrnn::pointList kObjects = pointsOf(
    {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {5.5f, 5}, {9, 1}, {1, 1}, {4.5f, 5.5f}, {2, 2}, {8, 8}});
const maxrnn::pointList kSites = pointsOf({{0.5f, 0.5f}, {5, 6}, {9, 9}});

// Every method's result, by code, as one text: ranks with their objects, region,
// and the figures of "debug.txt".
std::string describe(const maxrnn::runResult& result) {
  std::ostringstream text;
  text << result.method << ":";
  for (const maxrnn::rankResult& rank : result.ranks) {
    text << " [" << rank.value;
    for (const int32_t o : rank.objects) text << " " << o;
    text << "]";
  }
  if (result.region) text << " region " << result.region->sampledAverage;
  text << "\n" << statisticsText(result);
  return text.str();
}

// The result and every line of a run.
std::string describeRun(const maxrnn::pointList& objects, const maxrnn::pointList& sites,
                        const maxrnn::runParameters& params) {
  // A fresh sink for each call, so the text holds the events of this run alone.
  maxrnn::recordingSink sink;
  const maxrnn::runResult result = maxrnn::run(objects, sites, params, sink);
  return describe(result) + maxrnn::runEvents_format(sink.events);
}

TEST(RunInterface, ResultDoesNotDependOnIdentifiersLabelsOrOtherRunsAtTheSameTime) {
  maxrnn::runParameters params;
  // These values keep the rules tested further down: 2 x 2 = 4 does not exceed M + 1 = 5, and
  // reinsert_p = 1 lies between 1 and 4.
  params.M = 4;
  params.m = 2;
  params.reinsert_p = 1;
  params.L = 2;
  // The baseline, taken before a second thread exists. Entry i belongs to entry i of methodTable,
  // and the loops below fill first and second by the same index.
  std::vector<std::string> alone;
  for (const maxrnn::methodInfo& method : maxrnn::methodTable()) {
    params.method = method.code;
    alone.push_back(describeRun(kObjects, kSites, params));
  }
  // The caller's identifiers and labels are not the run's business.
  maxrnn::pointList objects = kObjects;
  maxrnn::pointList sites = kSites;
  // Every object gets the same identifier and every site the same negative one, so a run that
  // relied on them would confuse its points and differ from the baseline.
  for (maxrnn::point& p : objects.items) p.id = p.label = 77;
  for (maxrnn::point& p : sites.items) p.id = -5;
  // Two runs of every method side by side share nothing, not even the plane sweep's
  // draws of sample points, whatever else the process draws.
  (void)std::rand();
  // Sized before the thread starts, and each thread writes only its own vector, so neither needs a
  // lock. The lists are shared but only read.
  std::vector<std::string> first(alone.size());
  std::vector<std::string> second(alone.size());
  // Each thread its own parameters, copied before either starts.
  std::thread other([&, mine = params]() mutable {
    for (size_t i = 0; i < alone.size(); ++i) {
      mine.method = maxrnn::methodTable()[i].code;
      second[i] = describeRun(objects, sites, mine);
    }
  });
  for (size_t i = 0; i < alone.size(); ++i) {
    params.method = maxrnn::methodTable()[i].code;
    first[i] = describeRun(objects, sites, params);
  }
  // The join must come before the comparison, as it is what makes the other thread's writes to
  // second visible here.
  other.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

// A run on lists the caller gives up, and a run that keeps its structures (which
// then frees none early), finds, prints and counts what the plain run does.
TEST(RunInterface, ListsGivenUpAndKeptStructuresLeaveTheRunAsItIs) {
  maxrnn::runParameters params;
  params.M = 4;
  params.m = 2;
  params.reinsert_p = 1;
  params.L = 2;
  for (const maxrnn::methodInfo& method : maxrnn::methodTable()) {
    params.method = method.code;
    const std::string plain = describeRun(kObjects, kSites, params);
    maxrnn::pointList objects = kObjects;
    maxrnn::pointList sites = kSites;
    // The counts are taken while the lists are still full; after the move below they can no longer
    // be relied on. That is also why each method gets new copies.
    const maxrnn::checkedRun request =
        maxrnn::checkRun(params, maxrnn::pointList_count(objects), maxrnn::pointList_count(sites));
    maxrnn::recordingSink sink;
    const maxrnn::runResult moved =
        maxrnn::run(std::move(objects), std::move(sites), request, sink);
    EXPECT_EQ(describe(moved) + maxrnn::runEvents_format(sink.events), plain) << method.code;
    maxrnn::runParameters keeping = params;
    keeping.keep = true;
    EXPECT_EQ(describeRun(kObjects, kSites, keeping), plain) << method.code;
  }
}

TEST(RunInterface, KeptStructuresAreTheRunsOwn) {
  maxrnn::runParameters params;
  params.keep = true;
  for (const maxrnn::methodInfo& method : maxrnn::methodTable()) {
    params.method = method.code;
    maxrnn::discardSink sink;
    const maxrnn::runResult result = maxrnn::run(kObjects, kSites, params, sink);
    // Ends the test if nothing was kept, because the next line dereferences it.
    ASSERT_TRUE(result.kept) << method.code;
    const maxrnn::keptStructures& kept = *result.kept;
    EXPECT_EQ(kept.circles.items.size(), kObjects.items.size());
    EXPECT_EQ(kept.info.metric, 2);
    EXPECT_NE(kept.R_C.root, maxrnn::kNoNode);
    // Codes 4 and 5 keep one rhombus per object; for the others the list must be empty, not merely
    // unused.
    const bool sweeps = method.code >= 4;
    EXPECT_EQ(kept.rhombi.items.size(), sweeps ? kObjects.items.size() : 0u) << method.code;
    // Codes 1 and 2 count the table's rows without building it.
    const bool table = method.code == 3 || method.code == 5;
    EXPECT_EQ(kept.table.items.size(), table ? kObjects.items.size() : 0u) << method.code;
    // Code 3 keeps both the row sizes and the table, code 5 the table alone, and code 4 neither.
    const bool counted = method.code <= 3;
    EXPECT_EQ(kept.rowSizes.size(), counted ? kObjects.items.size() : 0u) << method.code;
    // Object 1 at (1, 0) is served by the site at (0.5, 0.5).
    EXPECT_DOUBLE_EQ(kept.circles.items[1].radius, std::sqrt(0.5));
  }
  params.keep = false;
  maxrnn::discardSink sink;
  EXPECT_FALSE(maxrnn::run(kObjects, kSites, params, sink).kept);
}

TEST(RunInterface, ParametersNoRunCanTakeAreRefusedWithTheRule) {
  struct refusal {
    maxrnn::runParameters params;
    std::string message;
  };
  // Starts from the defaults and changes one field, so each message can be traced to that field.
  const auto with = [](auto change) {
    maxrnn::runParameters params;
    change(params);
    return params;
  };
  // Most values sit just past a bound: with three sites k fails at 0 and at 4, and with M at 50 an
  // m of 26 fails because 52 exceeds 51, while 25 would give 50.
  const std::vector<refusal> refusals = {
      {with([](auto& p) { p.method = 6; }),
       "method is 6; the method codes are 1 and 2 (overlap table), 3 (apriori), 4 (plane "
       "sweep) and 5 (filter)"},
      {with([](auto& p) { p.k = 0; }), "k is 0; k must be between 1 and the number of sites (3)"},
      {with([](auto& p) { p.k = 4; }), "k is 4; k must be between 1 and the number of sites (3)"},
      {with([](auto& p) { p.L = 0; }), "L is 0; L must be at least 1"},
      {with([](auto& p) { p.m = 0; }), "m is 0; m must be at least 1"},
      {with([](auto& p) { p.M = 1; }), "M is 1; M must be at least 2"},
      {with([](auto& p) { p.m = 26; }), "m is 26; 2 x m must not exceed M + 1 (M is 50)"},
      {with([](auto& p) { p.reinsert_p = 51; }),
       "reinsert_p is 51; reinsert_p must be between 1 and M (50)"},
  };
  for (const refusal& r : refusals) {
    maxrnn::recordingSink sink;
    try {
      (void)maxrnn::run(kObjects, kSites, r.params, sink);
      // Reached only when run did not throw. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const maxrnn::inputError& error) {
      EXPECT_EQ(error.what(), r.message);
      // The cast gives null unless the error is a fixedMessageError, so this asks for an
      // inputError that is not of that kind.
      EXPECT_FALSE((dynamic_cast<const maxrnn::fixedMessageError*>(&error) != nullptr));
    }
    EXPECT_TRUE(sink.events.empty()) << "a refused run reports nothing";
  }
}

TEST(RunInterface, TheTableOfMethodsNamesEveryCodeOnce) {
  EXPECT_EQ(maxrnn::methodCodesText(),
            "1 and 2 (overlap table), 3 (apriori), 4 (plane sweep) and 5 (filter)");
  std::set<int32_t> codes;
  for (const maxrnn::methodInfo& method : maxrnn::methodTable()) {
    EXPECT_TRUE(codes.insert(method.code).second);
    // Compares addresses, not contents: findMethod must return the table's own entry, and
    // methodTable must hand out the same storage on each call.
    EXPECT_EQ(maxrnn::findMethod(method.code), &method);
    EXPECT_NE(method.runFunction, nullptr);
    EXPECT_EQ(method.earlyStop, method.code == 1);
  }
  // 0 and 6 are the neighbours of the valid range 1 to 5.
  EXPECT_EQ(maxrnn::findMethod(0), nullptr);
  EXPECT_EQ(maxrnn::findMethod(6), nullptr);
}

}  // namespace

// The visit's progress line is formatted by hand: it must read as the printf form
// does for every value a field can hold.
TEST(RunInterface, TheProgressLineReadsAsItsPrintfForm) {
  // Each row is position, size, bar. Beside ordinary values the rows cover zero, negatives and
  // both int32 limits; INT32_MIN matters most to hand-written formatting, since its negation does
  // not fit in an int32.
  const std::vector<std::array<int32_t, 3>> table = {{0, 0, 0},
                                                     {100, 23, 26},
                                                     {698100, 5000, 1},
                                                     {-1, -20, -300},
                                                     {INT32_MAX, INT32_MIN, 7},
                                                     {INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const auto& [position, size, bar] : table) {
    maxrnn::runEvent e;
    e.kind = maxrnn::runEventKind::entryProgress;
    e.position = position;
    e.size = size;
    e.bar = bar;
    // Ample room: with three numbers of eleven characters the line takes 72 characters and the
    // terminator.
    char expected[256];
    std::snprintf(expected, sizeof expected, "  Processing %d-th element (size %d, I_o %d)\n",
                  position, size, bar);
    EXPECT_EQ(maxrnn::runEvent_format(e), expected);
  }
}
