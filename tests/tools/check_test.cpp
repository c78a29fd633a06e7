// The report beside the planner: the headline gives the method's value, which counts
// ties, and the planner's best value without ties; --check holds the method's value
// against the planner's counting ties and says why they may differ. Small cases of
// each verdict: a tie at a site, coincident objects that no probe counts together,
// and a near miss that the range search's tolerance counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/reporting/summary.h"
#include "run_fixtures.h"

namespace maxrnn::tools::testing {
namespace {

config configOf(const std::vector<planPoint>& objects, const std::vector<planPoint>& sites,
                int32_t method) {
  config cfg = makeConfig(1, {.objects = 0, .sites = 0, .method = method});
  for (const planPoint& o : objects) {
    const int32_t i = static_cast<int32_t>(cfg.oList.items.size());
    cfg.oList.items.push_back(point{i, i, {static_cast<float>(o.x), static_cast<float>(o.y)}});
  }
  for (const planPoint& s : sites) {
    const int32_t j = static_cast<int32_t>(cfg.pList.items.size());
    cfg.pList.items.push_back(point{static_cast<int32_t>(objects.size()) + j,
                                    j,
                                    {static_cast<float>(s.x), static_cast<float>(s.y)}});
  }
  cfg.oList.remaining = static_cast<int32_t>(objects.size());
  cfg.pList.remaining = static_cast<int32_t>(sites.size());
  return cfg;
}

std::string printed(const reportModel& model) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  summary_print(out, model);
  summary_printCheck(out, model);
  std::fclose(out);
  const std::string result(text, size);
  std::free(text);
  return result;
}

// Three objects served by the site (10, 10): their circles all pass through it, so a
// place there wins all three in a tie; A and C only touch there, so no place lies
// inside all three, and without ties the best is 2, in the lens of B and C.
const std::vector<planPoint> kTieObjects = {{13, 10}, {10, 14}, {6, 10}};
const std::vector<planPoint> kTieSites = {{10, 10}};
// Two objects at one point: their circles coincide and never cross.
const std::vector<planPoint> kCoincidentObjects = {{10, 10}, {10, 10}};
const std::vector<planPoint> kCoincidentSites = {{13, 14}};
// A and B (radius 5) cross at (3, 4); C (radius 6) passes 5e-6 above that point, so
// no place lies in all three, but the range search's tolerance counts C there.
const std::vector<planPoint> kNearMissObjects = {{0, 0}, {6, 0}, {3, 10.000005}};
const std::vector<planPoint> kNearMissSites = {{-5, 0}, {11, 0}, {3, 16.000005}};

struct checkCase {
  const char* name;
  const std::vector<planPoint>& objects;
  const std::vector<planPoint>& sites;
  int32_t method;
  size_t strict;  // the planner's best value without ties
  std::vector<const char*> said;
};

TEST(ReportCheck, TheMethodsValueAgainstThePlanners) {
  const checkCase cases[] = {
      {"a tie at a site",
       kTieObjects,
       kTieSites,
       2,
       2,
       {"Best value: 3, counting ties (a place on an influence circle wins its object); "
        "without ties: 2 at (",
        "  note: this place is the site with label 0 itself. Every circle passes through the "
        "site that serves its object, so a place there wins those objects only in a tie; "
        "without ties the best is 2, at distance ",
        "\nCheck: 3 at (10.000000, 10.000000), counting ties, at the site with label 0 (a tie); "
        "the planner, exact in double precision, ",
        "\nWithout ties (strictly inside the circles): 2 at (",
        "\nMethod's value: 3\nThe method's value equals the planner's counting ties.\n"}},
      {"a tie at a site, the plane sweep",
       kTieObjects,
       kTieSites,
       4,
       2,
       {"Best value: 3.0000000000 (average of 1000 sampled points of the region); without "
        "ties: 2 at (",
        "\nCheck: 3 at (10.000000, 10.000000), counting ties, at the site with label 0",
        "\nMethod's value: 3.0000000000. The plane sweep reports an average of counts sampled "
        "in a region found under the Manhattan metric; it is not expected to reach the "
        "planner's maximum.\n"}},
      {"coincident objects",
       kCoincidentObjects,
       kCoincidentSites,
       2,
       2,
       {"Best value: 1, counting ties", "; without ties: 2 at (", "\nCheck: 2 at (",
        "\nMethod's value: 1\nThe method's value is BELOW the planner's by 1. This can happen: "
        "the search probes only crossing points of two circles",
        "coincident circles (objects at one point) never cross"}},
      {"coincident objects, early stop",
       kCoincidentObjects,
       kCoincidentSites,
       1,
       2,
       {"\nThe method's value is BELOW the planner's by 1. This can happen: method 1 stops at "
        "the first circle whose overlap row is below the bar"}},
      {"a near miss",
       kNearMissObjects,
       kNearMissSites,
       2,
       2,
       {"Best value: 3, counting ties", "\nCheck: 2 at (",
        "\nMethod's value: 3\nThe method's value is above the planner's by 1: the range search "
        "counts a circle as covering a point up to 0.00001 outside it"}},
      // Apriori tests its candidates without tolerance.
      {"a near miss, apriori",
       kNearMissObjects,
       kNearMissSites,
       3,
       2,
       {"\nMethod's value: 2\nThe method's value equals the planner's counting ties.\n"}},
  };
  for (const checkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const config cfg = configOf(c.objects, c.sites, c.method);
    const methodOutcome run = runMethod(cfg, "");
    reportModel model = buildReport(cfg, run);
    // No data file: the points as the run holds them, exact in double here.
    planBestPlaces(model, planPointsOf(cfg.oList, ""), planPointsOf(cfg.pList, ""), true);
    ASSERT_TRUE(model.strict && model.tied);
    EXPECT_EQ(model.strict->objects.size(), c.strict);
    const std::string text = printed(model);
    for (const char* said : c.said) EXPECT_NE(text.find(said), std::string::npos) << said << text;
  }
}

// Without objects nothing is won, with or without ties.
TEST(ReportCheck, NoObjects) {
  const config cfg = configOf({}, kTieSites, 2);
  const methodOutcome run = runMethod(cfg, "");
  reportModel model = buildReport(cfg, run);
  planBestPlaces(model, {}, planPointsOf(cfg.pList, ""), true);
  const std::string text = printed(model);
  EXPECT_NE(text.find("; without ties: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nCheck: no objects, nothing to win; the best value is 0\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace maxrnn::tools::testing
