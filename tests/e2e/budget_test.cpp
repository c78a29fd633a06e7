// The memory budget and the circle notes through the run interface: what a run of
// given parameters and counts would take, the values refused before anything is
// allocated, and the notes a run takes on its circles.
#include "engine/budget.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/run.h"
#include "input/error.h"
#include "overlap/circleNotes.h"
#include "planeSweep/planeSweep.h"
#include "planner/budget.h"
#include "planner/plan.h"

namespace maxrnn {
namespace {

// Sets (or with nullopt unsets) an environment variable for a scope.
class environmentValue {
 public:
  // The old value is read before the variable changes, so the destructor can put it back. Only the
  // pointer to the name is kept, so the name must outlive the object, as the string literals used
  // here do.
  environmentValue(const char* name, std::optional<std::string> value) : name_(name) {
    // The pointer from getenv may go stale once setenv or unsetenv runs, so the text is copied
    // into old_.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was absent is unset again rather than set to an empty string, so the tests
  // that follow see the environment they would have had.
  ~environmentValue() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, when its own scope ends.
  environmentValue(const environmentValue&) = delete;
  environmentValue& operator=(const environmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string refusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const inputError& error) {
    EXPECT_FALSE((dynamic_cast<const fixedMessageError*>(&error) != nullptr));
    return error.what();
  }
  return "";
}

// k and reinsert_p get 1, the smallest value their checks accept, so a test varies only the
// method, L, m and M.
runParameters parameters(int32_t method, int32_t L, int32_t m, int32_t M) {
  runParameters params;
  params.method = method;
  params.k = 1;
  params.L = L;
  params.m = m;
  params.M = M;
  params.reinsert_p = 1;
  return params;
}

TEST(MemoryBudget, ComesFromTheEnvironmentOrThreeQuartersOfPhysicalMemory) {
  {
    const environmentValue unset("MAXRNN_MEMORY_LIMIT", std::nullopt);
    const int64_t physical = int64_t{sysconf(_SC_PHYS_PAGES)} * int64_t{sysconf(_SC_PAGESIZE)};
    const memoryBudget budget = memoryBudget_current();
    EXPECT_EQ(budget.bytes, physical / 4 * 3);
    EXPECT_FALSE(budget.fromEnvironment);
    EXPECT_EQ(memoryBudget_text(budget),
              "the memory budget of " + std::to_string(physical / 4 * 3) +
                  " bytes (three quarters of physical memory; MAXRNN_MEMORY_LIMIT sets another)");
  }
  struct limitCase {
    const char* text;
    int64_t bytes;  // 0: refused
  };
  const limitCase cases[] = {
      {"1", 1},
      {"123456789", 123456789},
      {"9223372036854775807", INT64_MAX},
      {"0", 0},
      {"-1", 0},
      {"+5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"8G", 0},
      {"1e9", 0},
      {"9223372036854775808", 0},
  };
  for (const limitCase& c : cases) {
    SCOPED_TRACE(c.text);
    const environmentValue set("MAXRNN_MEMORY_LIMIT", c.text);
    if (c.bytes > 0) {
      const memoryBudget budget = memoryBudget_current();
      EXPECT_EQ(budget.bytes, c.bytes);
      EXPECT_TRUE(budget.fromEnvironment);
    } else {
      EXPECT_EQ(refusalOf([] { (void)memoryBudget_current(); }),
                std::string("MAXRNN_MEMORY_LIMIT is \"") + c.text +
                    "\"; it must be a whole number of bytes from 1 to 9223372036854775807");
    }
  }
  // Empty counts as unset, as MAXRNN_THREADS does.
  const environmentValue empty("MAXRNN_MEMORY_LIMIT", "");
  EXPECT_FALSE(memoryBudget_current().fromEnvironment);
}

TEST(RunMemory, GrowsWithEachValueThatSizesAPart) {
  const runParameters base = parameters(2, 1000, 20, 50);
  // The first count is the objects and the second the sites: doubling the first, further down,
  // leaves the sites part unchanged.
  const runMemory realistic = runMemory_estimate(base, 1'000'000, 1'000'000);
  // A million objects and sites, M 50 and L 1000 take well under a gigabyte.
  EXPECT_GT(realistic.total, 100'000'000);
  EXPECT_LT(realistic.total, 1'000'000'000);
  EXPECT_EQ(realistic.total,
            realistic.objects + realistic.sites + realistic.slots + realistic.results);

  runParameters moreL = base;
  moreL.L = 2000;
  // Going from L 1000 to 2000 must double this part exactly, so it has no share that is
  // independent of L.
  EXPECT_EQ(runMemory_estimate(moreL, 1'000'000, 1'000'000).results, 2 * realistic.results);
  runParameters moreM = base;
  moreM.M = 100;
  // With M going from 50 to 100 the slots must grow more than 1.9 times, which leaves room for a
  // share that does not depend on M.
  EXPECT_GT(runMemory_estimate(moreM, 1'000'000, 1'000'000).slots, realistic.slots * 19 / 10);
  EXPECT_EQ(runMemory_estimate(base, 2'000'000, 1'000'000).sites, realistic.sites);
  EXPECT_GT(runMemory_estimate(base, 2'000'000, 1'000'000).objects, realistic.objects * 19 / 10);

  // The apriori search holds what its levels hold, whatever L is; the extremes
  // saturate instead of wrapping.
  EXPECT_EQ(runMemory_estimate(parameters(3, INT32_MAX, 1, 2), 10, 10).results, 0);
  // A sum that wrapped could come out small or negative and pass under the budget, which a total
  // held at INT64_MAX cannot do.
  const runMemory extreme =
      runMemory_estimate(parameters(2, INT32_MAX, 1, INT32_MAX), INT32_MAX, INT32_MAX);
  EXPECT_EQ(extreme.total, INT64_MAX);
}

// The parts of the estimate in the plain form that named each method code, held
// against what the budget adds up from the rows of the table.
TEST(RunMemory, EachMethodsPartsAreThePlainFormsByCode) {
  constexpr int64_t heap = 16;
  constexpr int64_t listedSet = sizeof(std::unique_ptr<mySet>) + sizeof(mySet) + 3 * heap;
  constexpr int64_t rank = sizeof(rankResult) + sizeof(int32_t) + 2 * heap;
  constexpr int64_t sweep =
      sizeof(circle) + 2 * sizeof(interval) + 4 * (sizeof(double) + 2 * sizeof(int32_t)) + 4 * 12;
  constexpr int64_t region = 2 * sizeof(interval) + 2 * sizeof(fourPoint);
  constexpr int64_t perObject =
      2 * sizeof(point) + sizeof(circle) + listedSet + 4 * 8 + 16 * 4 + 16;
  const auto plainResults = [&](int32_t method, int64_t L) -> int64_t {
    switch (method) {
      case 1:
      case 2:
        return L * (listedSet + rank);
      case 3:
        return 0;
      case 4:
        return L * region;
      default:
        return L <= 16 ? 0 : L * listedSet;
    }
  };
  const auto plainObjects = [&](int32_t method, int64_t objects, int64_t L) -> int64_t {
    int64_t bytes = objects * (perObject + (method == 4 || method == 5 ? sweep : 0));
    if (method == 5 && L <= 16) bytes += 4 * objects * L * 2 * sizeof(int32_t);
    return bytes;
  };
  const runMemory none = runMemory_estimate(parameters(2, 1, 20, 50), 0, 1000);
  for (int32_t method = 1; method <= 5; ++method) {
    for (const int32_t L : {1, 16, 17, 1000}) {
      SCOPED_TRACE("method " + std::to_string(method) + ", L " + std::to_string(L));
      const runMemory memory = runMemory_estimate(parameters(method, L, 20, 50), 5000, 1000);
      const runMemory noObjects = runMemory_estimate(parameters(method, L, 20, 50), 0, 1000);
      EXPECT_EQ(memory.results, plainResults(method, L));
      // The objects' part beyond their tree records, which the method does not change.
      const runMemory plainTree = runMemory_estimate(parameters(2, 1, 20, 50), 5000, 1000);
      EXPECT_EQ(memory.objects - plainObjects(method, 5000, L),
                plainTree.objects - plainObjects(2, 5000, 1));
      EXPECT_EQ(noObjects.objects, none.objects);
    }
  }
}

TEST(RunMemory, EveryMethodTakesARealisticRunAndRefusesTheExtremes) {
  const environmentValue unset("MAXRNN_MEMORY_LIMIT", std::nullopt);
  for (int32_t method = 1; method <= 5; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    EXPECT_EQ(refusalOf([&] {
                checkRunMemory(parameters(method, 1000, 20, 50), 1'000'000, 1'000'000, "conf.txt");
              }),
              "");
    if (method != 3) {
      const std::string refusal = refusalOf([&] {
        checkRunMemory(parameters(method, 1'000'000'000, 20, 50), 1000, 1000, "conf.txt");
      });
      EXPECT_EQ(refusal.rfind("conf.txt: value 6 (L) is 1000000000; the run would take about ", 0),
                0u)
          << refusal;
    }
    const std::string refusal = refusalOf(
        [&] { checkRunMemory(parameters(method, 1, 20, INT32_MAX), 1000, 1000, "conf.txt"); });
    EXPECT_EQ(refusal.rfind("conf.txt: value 9 (M) is 2147483647; the run would take about ", 0),
              0u)
        << refusal;
  }
}

// Beyond the memory, the 32-bit indices: child blocks of one tree and the sweeps'
// interval ends.
TEST(RunMemory, RefusesWhatThe32BitIndicesCannotAddress) {
  const environmentValue huge("MAXRNN_MEMORY_LIMIT", "9223372036854775807");
  EXPECT_EQ(refusalOf([] { checkRunMemory(parameters(2, 1, 1, 2200), 1'000'000, 10, "c.txt"); }),
            "c.txt: value 9 (M) is 2200; a tree of 1000000 entries may take 2200004400 child "
            "slots, beyond the 2147483647 that its 32-bit indices address");
  // A tree that never splits keeps its root's block, however large.
  EXPECT_EQ(refusalOf([] { checkRunMemory(parameters(2, 1, 1, INT32_MAX), 1000, 10, "c.txt"); }),
            "");
  // M = 39 and m = 20 keep the trees of 2^30 entries within their indices.
  for (const int32_t method : {4, 5}) {
    EXPECT_EQ(refusalOf([&] {
                checkRunMemory(parameters(method, 1, 20, 39), 1'073'741'824, 10, "c.txt");
              }),
              "c.txt: value 1 (number of objects) is 1073741824; the sweeps index two interval "
              "ends per object in 32 bits: at most 1073741823 objects");
  }
  EXPECT_EQ(refusalOf([] { checkRunMemory(parameters(2, 1, 20, 39), 1'073'741'824, 10, "c.txt"); }),
            "");
}

TEST(RunInterface, RefusesParametersBeyondTheBudgetBeforeTheRun) {
  const environmentValue limit("MAXRNN_MEMORY_LIMIT", "1000000000");
  runParameters params = parameters(2, 1'000'000'000, 20, 50);
  const std::string refusal = refusalOf([&] { (void)checkRun(params, 0, 3); });
  EXPECT_EQ(refusal.rfind("L is 1000000000; the run would take about ", 0), 0u) << refusal;
  EXPECT_NE(refusal.find(" of them for the L result slots, beyond the memory budget of "
                         "1000000000 bytes (MAXRNN_MEMORY_LIMIT)"),
            std::string::npos)
      << refusal;
  pointList sites;
  sites.items.resize(3);
  discardSink sink;
  EXPECT_EQ(refusalOf([&] { (void)run(pointList{}, sites, params, sink); }), refusal);
}

// A budget exactly at the estimate holds the run; one byte less refuses it. Both
// for the program's runs and for the planner.
// A checked request holds the counts it was checked for: other lists would escape
// the budget and the identifiers' check, so the run refuses them.
TEST(RunInterface, ACheckedRequestRunsOnlyOnTheListsItWasCheckedFor) {
  pointList sites;
  sites.items.resize(3);
  pointList objects;
  objects.items.resize(2);
  const checkedRun request = checkRun(parameters(2, 1, 1, 2), 0, 3);
  EXPECT_GT(request.params().threads, 0);  // resolved with the check
  discardSink sink;
  EXPECT_THROW((void)run(objects, sites, request, sink), std::invalid_argument);
  EXPECT_EQ(refusalOf([&] { (void)checkRun(parameters(2, 1, 1, 2), INT32_MAX - 2, 3); }),
            "too many points: the identifiers of objects and sites must fit 32 bits");
}

TEST(MemoryBudget, ExactlyAtTheEstimateFitsAndOneByteLessDoesNot) {
  const runParameters run = parameters(2, 1000, 20, 50);
  const int64_t runBytes = runMemory_estimate(run, 100'000, 1000).total;
  planParameters planned;
  planned.threads = 2;
  planned.mode = planMode::alternatives;
  planned.alternatives = 40;
  planned.separation = 1;
  const int64_t planBytes = planMemory_estimate(planned, 100'000, 1000, 2).total;
  struct budgetCase {
    const char* name;
    int64_t limit;
    bool runFits;
    std::function<void()> check;
  };
  const budgetCase cases[] = {
      {"run at the estimate", runBytes, true,
       [&] { checkRunMemory(run, 100'000, 1000, "conf.txt"); }},
      {"run a byte below", runBytes - 1, false,
       [&] { checkRunMemory(run, 100'000, 1000, "conf.txt"); }},
      {"plan at the estimate", planBytes, true, [&] { plan_checkLimits(planned, 100'000, 1000); }},
      {"plan a byte below", planBytes - 1, false,
       [&] { plan_checkLimits(planned, 100'000, 1000); }},
  };
  for (const budgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const environmentValue limit("MAXRNN_MEMORY_LIMIT", std::to_string(c.limit));
    const std::string refusal = refusalOf(c.check);
    if (c.runFits) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find("beyond the memory budget of " + std::to_string(c.limit) +
                             " bytes (MAXRNN_MEMORY_LIMIT)"),
                std::string::npos)
          << refusal;
    }
  }
}

// The planner refuses what its arithmetic cannot hold, before anything is allocated:
// a distance beyond what coordinates within +-1e18 can be apart (its square
// overflows from about 1.3e154, and alternatives would lie closer than asked),
// weights whose total overflows (the value would be inf at a wrong place), and a
// plan beyond the budget, naming the part that takes the most.
TEST(PlanLimits, DistancesWeightsAndTheBudget) {
  const environmentValue limit("MAXRNN_MEMORY_LIMIT", "100000000");
  struct limitCase {
    const char* name;
    std::function<void(planParameters&)> set;
    size_t objects;
    const char* message;  // "" when the plan is taken
  };
  const limitCase cases[] = {
      {"separation 1e200",
       [](planParameters& p) {
         p.mode = planMode::alternatives;
         p.alternatives = 2;
         p.separation = 1e200;
       },
       5, "the separation is 9.9999999999999997e+199; a distance must not exceed 3e18"},
      {"separation at the bound",
       [](planParameters& p) {
         p.mode = planMode::alternatives;
         p.alternatives = 2;
         p.separation = kPlanDistanceLimit;
       },
       5, ""},
      {"max radius 1e19", [](planParameters& p) { p.maxRadius = 1e19; }, 5,
       "the maximum radius is 1e+19; a distance must not exceed 3e18"},
      {"no radius cap", [](planParameters& p) { p.maxRadius = INFINITY; }, 5, ""},
      {"weights whose sum overflows", [](planParameters& p) { p.weights.assign(5, 1e308); }, 5,
       "the weights add up to inf; their total must stay below 8.9e307"},
      {"large weights whose sum holds", [](planParameters& p) { p.weights.assign(5, 1e306); }, 5,
       ""},
      {"ten million places on five objects are five",
       [](planParameters& p) {
         p.mode = planMode::places;
         p.places = INT32_MAX;
       },
       5, ""},
      {"a billion objects", [](planParameters&) {}, 1'000'000'000, "the plan would take about 1"},
      {"a million alternatives",
       [](planParameters& p) {
         p.mode = planMode::alternatives;
         p.alternatives = 1'000'000;
         p.separation = 1;
       },
       5, "1000000 places to report take"},
  };
  for (const limitCase& c : cases) {
    SCOPED_TRACE(c.name);
    planParameters params;
    params.threads = 1;
    c.set(params);
    if (!params.weights.empty()) params.weights.resize(c.objects, params.weights.front());
    const std::string refusal = refusalOf([&] { plan_checkLimits(params, c.objects, 2); });
    if (*c.message == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
    }
  }
}

// --- the notes on the circles ---

pointList pointsAt(const std::vector<std::pair<float, float>>& places) {
  pointList list;
  for (const auto& [x, y] : places) {
    point p;
    p.coords = {x, y};
    list.items.push_back(p);
  }
  return list;
}

TEST(CircleNotes, CountCoincidentCirclesAndTinyRadii) {
  const std::vector<std::pair<float, float>> sites = {{0, 0}, {10, 0}, {0, 10}};
  struct notesCase {
    const char* name;
    std::vector<std::pair<float, float>> objects;
    // Counts the circles that share centre and radius with another one, not the groups: three at
    // one place and two at another give 5.
    int64_t coincident;
    int64_t tinyRadius;
  };
  // With k = 1 the radius is the distance to the nearest site. In "near" it is 0.0004 for all
  // three objects, but the third has another centre, so two coincide and three are tiny. In
  // "onSites" a radius of 0 counts as tiny too.
  const notesCase cases[] = {
      {"apart", {{1, 1}, {2, 3}, {4, 1}}, 0, 0},
      // Two groups: three at one place, two at another; the lone one is not counted.
      {"groups", {{5, 5}, {5, 5}, {5, 5}, {1, 2}, {1, 2}, {3, 1}}, 5, 0},
      // Same centre, other radius (k = 1: the nearest site decides) is no coincidence.
      {"near", {{0.0004f, 0}, {0, 0.0004f}, {0.0004f, 0}}, 2, 3},
      {"onSites", {{0, 0}, {10, 0}}, 0, 2},
  };
  for (const notesCase& c : cases) {
    // Both methods must give the same notes, as these depend on the circles and not on the search.
    for (const int32_t method : {2, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      runParameters params = parameters(method, 1, 20, 50);
      params.reinsert_p = 15;
      discardSink sink;
      const runResult result = run(pointsAt(c.objects), pointsAt(sites), params, sink);
      EXPECT_EQ(result.notes.coincident, c.coincident);
      EXPECT_EQ(result.notes.tinyRadius, c.tinyRadius);
    }
  }
}

TEST(CircleNotes, NotANumberCoincidesWithNothing) {
  circleList circles;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first number of an entry is its radius. The two entries with a NaN radius look alike, but
  // NaN is unequal to itself, so only the first pair counts. A NaN radius is not below the limit
  // either, which leaves 0.0001 as the one tiny radius.
  circles.items = {{1, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {nan, 0, 0}, {1, nan, 0}, {0.0001, 3, 3}};
  const circleNotes notes = circleNotes_of(circles);
  EXPECT_EQ(notes.coincident, 2);
  EXPECT_EQ(notes.tinyRadius, 1);
}

}  // namespace
}  // namespace maxrnn
