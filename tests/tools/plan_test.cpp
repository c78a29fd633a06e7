// maxrnn-plan on cases worked out by hand: two groups of objects far apart, each
// served by its own site. The JSON holds what the planner found in its keys' order,
// every reported set is the set its place wins (recounted here), refusals name the
// file, the line and the value with status 1 and write nothing, the GeoJSON holds
// points, regions and objects (in longitude/latitude beside a projection file), and
// the picture never stacks places on one another unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/input/projection.h"
#include "common/planning/plan_output.h"
#include "common/planning/plan_svg.h"
#include "common/render/map_html.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

using json = nlohmann::ordered_json;

// The only spot in these tests that says which program to run. runPlan and the tests that start
// the planner directly both go through it.
std::string planBin() {
  return programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
}

// Group A (0..2, by the site at (1, 2)) and group B (3, 4, by the site at (21, 3)).
// Their circles (radii sqrt 5, 2, sqrt 5 and sqrt 10, 3) do not meet; with k = 2
// every radius is about 20 and one place, (10.5, 1), lies inside all five.
const std::vector<planPoint> kObjects = {{0, 0}, {1, 0}, {2, 0}, {20, 0}, {21, 0}};
// File order matters here: the planner reports objects by their 0-based position, so object 3 is
// (20, 0). writeFixture writes the same points as text, and the recounts below read these arrays,
// so a change in one must be made in the other too.
const std::vector<planPoint> kSites = {{1, 2}, {21, 3}};

// Labels start at 10 so that a label can't be mistaken for a position: position 3 carries label
// 13. The names tables are keyed by label, with a tab between label and name, so object 13 is b0.
// The coordinates must stay equal to kObjects and kSites.
void writeFixture(const fs::path& folder) {
  writeFile(folder / "objects.txt", "10 0 0\n11 1 0\n12 2 0\n13 20 0\n14 21 0\n");
  writeFile(folder / "sites.txt", "1 1 2\n2 21 3\n");
  writeFile(folder / "objects.names.tsv", "10\ta0\n11\ta1\n12\ta2\n13\tb0\n14\tb1\n");
  writeFile(folder / "sites.names.tsv", "1\tNorth depot\n2\tSouth depot\n");
}

// Puts the two data files in front of the case's own options and runs inside the folder. File
// names on the command line are therefore bare, which the expected messages and summaries depend
// on ("sites.txt", without a path).
processResult runPlan(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"--objects", "objects.txt", "--sites", "sites.txt"});
  return runIn(folder, planBin(), args);
}

// Returns the keys in the order they were written. This works because json is ordered_json here;
// the plain nlohmann::json sorts its keys and would hide a change of order.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The k-th smallest distance to a site, capped: the planner's radius.
double radiusOf(planPoint o, int k, double cap) {
  // k counts from 1 and must not exceed the two sites. Object 0 lies sqrt 5 = 2.236 from one site
  // and sqrt 450 = 21.21 from the other, so k = 1 gives 2.236 and k = 2 gives 21.21. An infinite
  // cap changes nothing; a cap of 0.6 cuts both to 0.6.
  std::vector<double> d;
  for (const planPoint& s : kSites) d.push_back(plan_distance(o, s));
  std::sort(d.begin(), d.end());
  return std::min(d[static_cast<size_t>(k - 1)], cap);
}

// The cases fill these fields by position and leave off the ones at the end, which then take their
// defaults. A new field belongs at the end with a default, or the existing rows shift.
struct jsonCase {
  const char* name;
  std::vector<std::string> args;
  // One weight per line in the order of the objects file, so the first three lines weigh group A
  // and the last two group B.
  std::string weights;  // written to w.txt and passed when not empty
  bool ties = false;
  int k = 1;
  // With --places this is the sum over the places (3 + 2 = 5). With --alternatives and
  // --candidates it is the value of the best place alone (3), as those places are choices and not
  // a set to build together.
  double total = 0;
  std::vector<double> values;
  // One list per place, in the order of the places. An empty outer list skips the comparison,
  // while an empty inner list demands that the place win nothing, as for the candidate at (50,
  // 50).
  std::vector<std::vector<int32_t>> objects;  // empty: only the count of places is known
  // Searched in the raw text because a parsed number can't show it: 3 and 3.0 compare equal once
  // read. The text pins that a whole value is written without a decimal point.
  const char* valueText = nullptr;            // how place 1's value is written
  // When false, only the recount against plan_wins is left out. The margin is still checked for
  // the two-group data.
  bool recount = true;                        // every place reports exactly the objects it wins
  // Other data than the two groups: the objects and sites files, and the witness of
  // place 1 (margins and recounts are then those of the values given).
  const char* objectsText = nullptr;
  // Set together with objectsText or not at all: the loop tests objectsText alone and then writes
  // both files.
  const char* sitesText = nullptr;
};

// Closed unit disks about (1, 0), (-1, 0) and (0, 1), each through its own site,
// meet only at (0, 0), which is no site; the same again about (10, 0).
constexpr const char* kTouchingObjects = "1 1 0\n2 -1 0\n3 0 1\n4 11 0\n5 9 0\n6 10 1\n";
// Each object lies exactly 1 from its own site and farther from the rest, so its radius is 1. At
// (0, 0) the first three distances are 1 as well: the point counts only when d = r is a win, which
// is why these cases pass --ties.
constexpr const char* kTouchingSites = "1 2 0\n2 -2 0\n3 0 2\n4 12 0\n5 8 0\n6 10 2\n";

// Each case runs the program in a fresh folder and checks the JSON in layers: keys and their
// order, the worked-out numbers, then margins and won sets computed again from the reported
// coordinates. The planner is free to pick another point of the same region without breaking the
// test.
TEST(PlanJson, ShapeKeyOrderAndTheAnswersWorkedOutByHand) {
  // Values follow from the weights: 0.5 three times gives 1.5, and 5 + 5 = 10 puts group B ahead
  // of group A's 3. With the cap 0.6, circles 1 apart overlap (1 < 1.2) but those 2 apart do not,
  // so no place wins more than two. Pairs (0, 1), (1, 2) and (3, 4) tie at 2, so that row names no
  // objects.
  const jsonCase cases[] = {
      {"best", {}, "", false, 1, 3, {3}, {{0, 1, 2}}, "\"value\":3,"},
      {"ties", {"--ties"}, "", true, 1, 3, {3}, {{0, 1, 2}}},
      {"k 2: one place inside all five", {"-k", "2"}, "", false, 2, 5, {5}, {{0, 1, 2, 3, 4}}},
      {"weights: not a whole value",
       {},
       "0.5\n0.5\n0.5\n0.25\n0.25\n",
       false,
       1,
       1.5,
       {1.5},
       {{0, 1, 2}},
       "\"value\":1.5,"},
      {"two new sites, one per group",
       {"--places", "2"},
       "",
       false,
       1,
       5,
       {3, 2},
       {{0, 1, 2}, {3, 4}},
       nullptr,
       false},
      {"two new sites, the heavier group first",
       {"--places", "2"},
       "1\n1\n1\n5\n5\n",
       false,
       1,
       13,
       {10, 3},
       {{3, 4}, {0, 1, 2}},
       "\"value\":10,",
       false},
      {"alternatives 5 apart: the other group",
       {"--alternatives", "2", "--separation", "5"},
       "",
       false,
       1,
       3,
       {3, 2},
       {{0, 1, 2}, {3, 4}}},
      {"candidates, best first",
       {"--candidates", "candidates.txt"},
       "",
       false,
       1,
       3,
       {3, 2, 0},
       {{0, 1, 2}, {3, 4}, {}}},
      {"max radius 0.6: two neighbours at most", {"--max-radius", "0.6"}, "", false, 1, 2, {2}, {}},
      {"ties: three closed disks that meet at one point only, not a site",
       {"--ties"},
       "",
       true,
       1,
       3,
       {3},
       {{0, 1, 2}},
       nullptr,
       false,
       kTouchingObjects,
       kTouchingSites},
      {"a separation exactly the distance between two places allows both",
       {"--ties", "--alternatives", "2", "--separation", "10"},
       "",
       true,
       1,
       3,
       {3, 3},
       {{0, 1, 2}, {3, 4, 5}},
       nullptr,
       false,
       kTouchingObjects,
       kTouchingSites},
  };
  // An ASSERT that fails returns from the whole test, so later cases do not run after it. An
  // EXPECT lets the loop go on, and the trace tells which case it was.
  for (const jsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const scratchFolder scratch;
    writeFixture(scratch.path);
    // The names table is keyed by labels 10 to 14, which the replaced objects (labels 1 to 6) do
    // not have, so it goes. The sites' table may stay: labels 1 and 2 occur in both sets of sites.
    if (c.objectsText != nullptr) {
      writeFile(scratch.path / "objects.txt", c.objectsText);
      writeFile(scratch.path / "sites.txt", c.sitesText);
      fs::remove(scratch.path / "objects.names.tsv");
    }
    // Written for each case, though only the row with --candidates reads it. The best point stands
    // second and the one that wins nothing first, so an answer left in file order would fail
    // against the values 3, 2, 0.
    writeFile(scratch.path / "candidates.txt", "9 50 50\n8 1 0\n7 20.5 0\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "plan.json"});
    if (!c.weights.empty()) {
      writeFile(scratch.path / "w.txt", c.weights);
      args.insert(args.end(), {"--weights", "w.txt"});
    }
    const processResult run = runPlan(scratch.path, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = readFile(scratch.path / "plan.json");
    const json document = json::parse(text);
    // The whole list is compared, so an extra key fails too. The rows with --alternatives and
    // --separation also expect just these four; a separation key is expected where the option goes
    // with --places, in ZonesAndSitingRules.
    EXPECT_EQ(keysOf(document), (std::vector<std::string>{"k", "ties", "total", "places"}));
    EXPECT_EQ(document["k"], c.k);
    EXPECT_EQ(document["ties"], c.ties);
    EXPECT_EQ(document["total"].get<double>(), c.total);
    if (c.valueText != nullptr) {
      EXPECT_NE(text.find(c.valueText), std::string::npos) << text;
    }
    const json& places = document["places"];
    ASSERT_EQ(places.size(), c.values.size()) << text;
    // Takes the cap from the case's own arguments so that the radii computed here are the ones the
    // planner was told to use. The value must follow the option as its own argument.
    const auto radiusOption = std::find(c.args.begin(), c.args.end(), "--max-radius");
    const double cap = radiusOption == c.args.end() ? INFINITY : std::stod(*(radiusOption + 1));
    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE("place " + std::to_string(i + 1));
      const json& place = places[i];
      EXPECT_EQ(keysOf(place), (std::vector<std::string>{"x", "y", "value", "margin", "objects"}));
      EXPECT_EQ(place["value"].get<double>(), c.values[i]);
      const std::vector<int32_t> objects = place["objects"].get<std::vector<int32_t>>();
      EXPECT_TRUE(std::is_sorted(objects.begin(), objects.end()));
      if (!c.objects.empty()) {
        // These are 0-based positions in the objects file, not labels. The sorted order checked
        // just above makes a plain comparison of the lists enough.
        EXPECT_EQ(objects, c.objects[i]);
      }
      const planPoint q{place["x"].get<double>(), place["y"].get<double>()};
      // kObjects and kSites do not describe this data, so the branch checks fixed numbers and
      // leaves before the recount. A tolerance is needed since the meeting point of three circles
      // is computed and may be off by a rounding.
      if (c.objectsText != nullptr) {
        // Each group's only place of three is its point (0, 0) or (10, 0), on
        // every circle: margin 0 (the witness within a rounding of it).
        EXPECT_NEAR(place["margin"].get<double>(), 0.0, 1e-12);
        EXPECT_NEAR(q.y, 0.0, 1e-12);
        // Accepts either group's point, x = 0 or x = 10. Which group a place belongs to is already
        // settled by the comparison of its objects.
        EXPECT_NEAR(std::min(std::fabs(q.x), std::fabs(q.x - 10)), 0.0, 1e-12) << q.x;
        continue;
      }
      // The margin: how far inside every won circle the place lies.
      double margin = INFINITY;
      // The smallest slack decides. For the candidate (1, 0), objects 0 and 2 give 2.236 - 1 =
      // 1.236 and object 1 gives 2 - 0 = 2, so the margin is 1.236.
      for (int32_t o : objects) {
        const planPoint p = kObjects[static_cast<size_t>(o)];
        margin = std::min(margin, radiusOf(p, c.k, cap) - plan_distance(q, p));
      }
      // A place that wins nothing reports 0. The local margin is still infinite then, as the loop
      // had nothing to lower it with.
      EXPECT_NEAR(place["margin"].get<double>(), objects.empty() ? 0.0 : margin, 1e-12);
      if (!c.recount) continue;
      std::vector<int32_t> wins;
      // Goes over all five objects and not just the reported ones, so an object left out shows up
      // as well as one wrongly claimed. The radii come from plan_circles here, while the margin
      // above uses this test's own radiusOf.
      const std::vector<planSpan> spans = plan_circles(kObjects, kSites, c.k, cap).span;
      for (size_t o = 0; o < kObjects.size(); ++o) {
        if (plan_wins(q, kObjects[o], spans[o], c.ties)) {
          wins.push_back(static_cast<int32_t>(o));
        }
      }
      EXPECT_EQ(objects, wins);
    }
    // Finds the alternatives row by its first argument, so --alternatives has to stay in front
    // there. The 5.0 below repeats that row's --separation and must change with it.
    if (c.args.size() > 1 && c.args[0] == "--alternatives" && c.objectsText == nullptr) {
      const planPoint a{places[0]["x"].get<double>(), places[0]["y"].get<double>()};
      const planPoint b{places[1]["x"].get<double>(), places[1]["y"].get<double>()};
      EXPECT_GE(plan_distance(a, b), 5.0);
    }
  }
}

// Coordinates reach the planner as the file writes them, not rounded to single
// precision, and come back from the JSON the same.
TEST(PlanJson, CoordinatesInFullDoublePrecision) {
  // 0.30000000000000004 is the double just above 0.3, and single precision would merge the two.
  // 1e-300 is far below what a single can hold and would turn into 0. Both survive only if the
  // value stays a double from reading to writing.
  const scratchFolder scratch;
  writeFixture(scratch.path);
  writeFile(scratch.path / "candidates.txt", "1 0.1 0.30000000000000004\n2 1e-300 -7\n");
  ASSERT_EQ(runPlan(scratch.path, {"--candidates", "candidates.txt", "--json", "plan.json"}).status,
            0);
  const json places = json::parse(readFile(scratch.path / "plan.json"))["places"];
  // The first candidate wins group A and so stays first. The second lies 7 or more from each
  // object, outside circles of radius 3.17 at most, and comes after it with value 0.
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0]["x"].get<double>(), 0.1);
  EXPECT_EQ(places[0]["y"].get<double>(), 0.30000000000000004);
  EXPECT_NE(places[0]["y"].get<double>(), 0.3);
  EXPECT_EQ(places[1]["x"].get<double>(), 1e-300);
}

// message is a part of what must stand on standard error, not the whole of it. Some rows begin it
// with the program's name to pin the start of the line as well.
struct refusal {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

TEST(PlanRefuses, BadFilesAndOptionsWithStatusOneAndNothingWritten) {
  // Several limits follow from arithmetic. Five weights of 1e308 pass the largest double (about
  // 1.8e308) and add up to inf. The square of 1e200 would be 1e400, also inf. Coordinates within
  // 1e18 of zero put two points at most 2.83e18 apart (the diagonal of a square of side 2e18), so
  // a limit of 3e18 refuses no distance that can occur.
  const refusal cases[] = {
      {"weight not a number",
       {"--weights", "bad.txt"},
       "maxrnn-plan: bad.txt: line 2: weight \"abc\"; expected a non-negative finite number"},
      {"negative weight",
       {"--weights", "negative.txt"},
       "negative.txt: line 3: weight \"-2\"; expected a non-negative finite number"},
      {"infinite weight", {"--weights", "infinite.txt"}, "infinite.txt: line 1: weight \"inf\""},
      {"too few weights",
       {"--weights", "few.txt"},
       "few.txt: ends after line 2 with 2 weights; the 5 objects of objects.txt need one each"},
      {"too many weights",
       {"--weights", "many.txt"},
       "many.txt: line 6: weight 6, beyond the 5 objects of objects.txt"},
      {"two weights on a line",
       {"--weights", "two.txt"},
       "two.txt: line 1: a second value \"1\"; expected one weight per line"},
      {"no weight", {"--weights", "empty.txt"}, "empty.txt: holds no weight; the 5 objects"},
      {"alternatives without separation",
       {"--alternatives", "2"},
       "--alternatives needs --separation D"},
      {"separation without alternatives",
       {"--separation", "2"},
       "--separation goes with --alternatives"},
      {"two modes",
       {"--places", "2", "--candidates", "sites.txt"},
       "give one of --places, --alternatives (with --separation) and --candidates, not --places "
       "and --candidates"},
      {"k beyond the sites",
       {"-k", "3"},
       "maxrnn-plan: -k 3 is more than the 2 sites of sites.txt"},
      {"k 0", {"-k", "0"}, "-k 0: k must be at least 1"},
      {"candidates layer without candidates",
       {"--candidates-layer", "lots"},
       "--candidates-layer goes with --candidates, a GIS source of candidates"},
      {"GIS candidates without an import",
       {"--candidates", "sites.geojson"},
       "--candidates sites.geojson: a GIS source needs the data's projection side file"},
      {"max radius 0", {"--max-radius", "0"}, "--max-radius 0: must be a positive finite number"},
      {"max radius nan",
       {"--max-radius", "nan"},
       "--max-radius nan: must be a positive finite number"},
      {"places 0", {"--places", "0"}, "--places 0: must be at least 1"},
      {"alternatives 0",
       {"--alternatives", "0", "--separation", "1"},
       "--alternatives 0: must be at least 1"},
      {"separation inf",
       {"--alternatives", "2", "--separation", "inf"},
       "--separation inf: must be a positive finite number"},
      {"coordinate not a number",
       {"--candidates", "letters.txt"},
       "letters.txt: line 2: coordinate 1 of point 2 is \"1.5x\"; expected a decimal number"},
      {"coordinate beyond 1e18",
       {"--candidates", "far.txt"},
       "far.txt: line 1: coordinate 2 of point 1 is \"-2e18\"; coordinates must lie within "
       "+-1e18"},
      {"coordinate nan",
       {"--candidates", "nan.txt"},
       "nan.txt: line 1: coordinate 1 of point 1 is \"nan\"; expected a finite number"},
      {"label not a whole number",
       {"--candidates", "label.txt"},
       "label.txt: line 1: the label of point 1 is \"1.5\"; expected a whole decimal number"},
      {"point cut short",
       {"--candidates", "short.txt"},
       "short.txt: ends early after line 2: expected coordinate 2 of point 2"},
      {"no candidate", {"--candidates", "empty.txt"}, "empty.txt: holds no candidate point"},
      {"output over an input", {"--geojson", "sites.txt"}, "an input"},
      {"weights whose total overflows",
       {"--weights", "huge.txt"},
       "maxrnn-plan: the weights add up to inf; their total must stay below 8.9e307"},
      {"separation whose square overflows",
       {"--alternatives", "2", "--separation", "1e200"},
       "maxrnn-plan: --separation 1e+200: a distance must not exceed 3e18 (coordinates lie "
       "within +-1e18, so no two points are farther apart)"},
      {"radius cap beyond the bound",
       {"--max-radius", "1e19"},
       "maxrnn-plan: --max-radius 1e+19: a distance must not exceed 3e18"},
      {"hexadecimal coordinate",
       {"--candidates", "hex.txt"},
       "hex.txt: line 1: coordinate 1 of point 1 is \"0x10\"; expected a decimal number"},
      {"hexadecimal weight",
       {"--weights", "hexweight.txt"},
       "hexweight.txt: line 2: weight \"0x1p1\"; expected a non-negative finite number"},
      {"hexadecimal option", {"--places", "0x10"}, "--places: \"0x10\" is not a decimal whole"},
      {"site distance 0",
       {"--min-site-distance", "0"},
       "--min-site-distance 0: must be a positive finite number"},
      {"site distance beyond the bound",
       {"--min-site-distance", "1e19"},
       "--min-site-distance 1e+19: a distance must not exceed 3e18"},
      {"zone fraction above 1",
       {"--zones", "0.5,1.5"},
       "--zones 0.5,1.5: \"1.5\" is no fraction; give fractions above 0 and at most 1"},
      {"zone fraction empty", {"--zones", "0.5,"}, "--zones 0.5,: \"\" is no fraction"},
      {"zone fraction hexadecimal", {"--zones", "0x1"}, "--zones 0x1: \"0x1\" is no fraction"},
      {"beyond the memory budget",
       {"--memory-limit-100"},
       "beyond the memory budget of 100 bytes (MAXRNN_MEMORY_LIMIT)"},
  };
  // All the bad files are written for each case, so a row needs only its arguments. Each run has
  // its own folder, so an output found afterwards can only come from that run.
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.name);
    const scratchFolder scratch;
    writeFixture(scratch.path);
    writeFile(scratch.path / "bad.txt", "1\nabc\n1\n1\n1\n");
    writeFile(scratch.path / "negative.txt", "1\n1\n-2\n1\n1\n");
    writeFile(scratch.path / "infinite.txt", "inf\n1\n1\n1\n1\n");
    writeFile(scratch.path / "few.txt", "1\n1\n");
    writeFile(scratch.path / "many.txt", "1\n1\n1\n1\n1\n1\n");
    writeFile(scratch.path / "two.txt", "1 1\n1\n1\n1\n");
    // One blank line and no value. It serves both as a weights file and as a candidates file, each
    // with its own message.
    writeFile(scratch.path / "empty.txt", "\n");
    writeFile(scratch.path / "letters.txt", "1 0 0\n2 1.5x 0\n");
    // A valid but empty collection. The fixture has no projection.json, so the refusal expected is
    // about the projection and not about the content.
    writeFile(scratch.path / "sites.geojson",
              "{\"type\": \"FeatureCollection\", \"features\": []}\n");
    writeFile(scratch.path / "far.txt", "1 0 -2e18\n");
    writeFile(scratch.path / "nan.txt", "1 nan 0\n");
    writeFile(scratch.path / "label.txt", "1.5 0 0\n");
    writeFile(scratch.path / "short.txt", "1 0 0\n2 1\n");
    // Each weight is finite and passes on its own; only the sum overflows, so this tests the check
    // on the total and not the one on a line.
    writeFile(scratch.path / "huge.txt", "1e308\n1e308\n1e308\n1e308\n1e308\n");
    writeFile(scratch.path / "hex.txt", "1 0x10 0\n");
    writeFile(scratch.path / "hexweight.txt", "1\n0x1p1\n1\n1\n1\n");
    std::vector<std::string> args = r.args;
    runSetting setting;
    // This argument is a marker for the test and never reaches the program. It becomes the
    // environment variable MAXRNN_MEMORY_LIMIT = 100, the budget in bytes that the message then
    // quotes.
    if (args == std::vector<std::string>{"--memory-limit-100"}) {
      args.clear();
      setting.env["MAXRNN_MEMORY_LIMIT"] = "100";
    }
    // Both outputs are asked for in each case. Otherwise the checks that no file appeared would
    // hold for the plain reason that none was wanted.
    args.insert(args.end(), {"--json", "plan.json", "--svg", "plan.svg"});
    args.insert(args.begin(), {"--objects", "objects.txt", "--sites", "sites.txt"});
    // Calls runWith and not runPlan because the setting has to carry the environment; the data
    // files are therefore put in front by hand, as runPlan does it.
    const processResult run = runWith(scratch.path, planBin(), args, setting);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    // A refusal leaves standard output empty too, so a summary begun before the fault was found
    // would fail here.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(scratch.path / "plan.json"));
    EXPECT_FALSE(fs::exists(scratch.path / "plan.svg"));
  }
}

// The zones in the JSON (rings closed, outer counter-clockwise) and their lines in
// the summary, the siting rules' settings, and a candidate too close left out.
TEST(PlanJson, ZonesAndSitingRules) {
  // Three runs share one folder: zones with two places, candidates near a site, and zones after an
  // import. The order counts, since projection.json is written before the last run only and would
  // change the units and coordinates of the first two.
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult run =
      runPlan(scratch.path, {"--places", "2", "--separation", "3", "--min-site-distance", "0.5",
                             "--zones", "1,0.5", "--json", "plan.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(readFile(scratch.path / "plan.json"));
  // min_site_distance and separation appear because the options were given, each at its fixed
  // position between total and places, with the zones last.
  EXPECT_EQ(keysOf(document), (std::vector<std::string>{"k", "ties", "total", "min_site_distance",
                                                        "separation", "places", "zones"}));
  EXPECT_EQ(document["min_site_distance"].get<double>(), 0.5);
  const json& zones = document["zones"];
  ASSERT_EQ(zones.size(), 2u);
  for (const json& zone : zones) {
    EXPECT_EQ(keysOf(zone),
              (std::vector<std::string>{"fraction", "min_value", "area", "across", "polygons"}));
    ASSERT_FALSE(zone["polygons"].empty());
    for (const json& polygon : zone["polygons"]) {
      const json& outer = polygon[0];
      // A closed ring repeats its first point at the end, so the smallest one, a triangle, has
      // four positions.
      ASSERT_GE(outer.size(), 4u);
      EXPECT_EQ(outer.front(), outer.back());
      double area = 0;
      // Adds x1*y2 - x2*y1 over the edges, which is twice the signed area and positive when the
      // ring runs counter-clockwise. For (0, 0), (1, 0), (1, 1) the terms are 0, 1 and 0: the sum
      // 1 is twice the area 0.5. The loop stops one short because the last position repeats the
      // first.
      for (size_t i = 0; i + 1 < outer.size(); ++i) {
        area += outer[i][0].get<double>() * outer[i + 1][1].get<double>() -
                outer[i + 1][0].get<double>() * outer[i][1].get<double>();
      }
      EXPECT_GT(area, 0);
    }
  }
  // Group A's best wins 3; half of that is won by both groups' circles.
  EXPECT_EQ(zones[0]["min_value"].get<double>(), 3);
  // The fraction is taken of the best single place's value, 3, and not of the total 5 of both
  // places: 0.5 * 3 = 1.5. Group B's 2 reaches that, but not the 3 of the first zone.
  EXPECT_EQ(zones[1]["min_value"].get<double>(), 1.5);
  EXPECT_NE(run.out.find("Zone 1: wins at least 3 (100.00% of the best), 1 polygon, area "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("at least 3 apart, at least 0.5 from every site"), std::string::npos)
      << run.out;

  // The first point lies 0.2 from the site (1, 2), under the limit of 0.5, and the second lies 2
  // from it. Only the second can become a place.
  writeFile(scratch.path / "candidates.txt", "9 1 1.8\n8 1 0\n");
  const processResult tooClose = runPlan(
      scratch.path,
      {"--candidates", "candidates.txt", "--min-site-distance", "0.5", "--json", "close.json"});
  ASSERT_EQ(tooClose.status, 0) << tooClose.err;
  const json left = json::parse(readFile(scratch.path / "close.json"));
  // The candidate is named by its position in the file, counted from 1, and not by its label,
  // which is 9. The summary's "(1)" below is the same number.
  EXPECT_EQ(left["candidates_too_close"], json::array({1}));
  EXPECT_EQ(left["places"].size(), 1u);
  EXPECT_NE(tooClose.out.find("Left out: 1 candidate closer than 0.5 to a site (1)"),
            std::string::npos)
      << tooClose.out;

  // After an import: rings in longitude and latitude, sizes in km and m.
  projection proj = projection_make("OGC:CRS84", projection_localDefinition(-87.9, 41.9));
  writeFile(scratch.path / "projection.json", projection_sideText(proj));
  // No option mentions the projection: the side file lying beside the objects is enough to switch
  // the output to longitude and latitude.
  const processResult lonLatRun = runPlan(scratch.path, {"--zones", "1", "--json", "ll.json"});
  ASSERT_EQ(lonLatRun.status, 0) << lonLatRun.err;
  const json ll = json::parse(readFile(scratch.path / "ll.json"));
  // The indexes go first zone, first polygon, outer ring, first position. The planar unit is the
  // km, and group A's zone lies within a few km of the origin. A tolerance of 0.1 degrees (about
  // 11 km north to south) therefore fits, while planar or swapped coordinates would fail.
  const json& corner = ll["zones"][0]["polygons"][0][0][0];
  EXPECT_NEAR(corner[0].get<double>(), -87.9, 0.1);
  EXPECT_NEAR(corner[1].get<double>(), 41.9, 0.1);
  // Either unit will do, since the size of the zone decides which is printed; the exact wording of
  // units is tested in PlanText.
  EXPECT_TRUE(lonLatRun.out.find(" km across") != std::string::npos ||
              lonLatRun.out.find(" m across") != std::string::npos)
      << lonLatRun.out;
  EXPECT_TRUE(lonLatRun.out.find(" km², ") != std::string::npos ||
              lonLatRun.out.find(" m², ") != std::string::npos)
      << lonLatRun.out;
}

// Joint places with a separation: the two groups' places lie about 20 apart, so
// 3 keeps them (chosen together, proved); 50 leaves greedy's one place, kept apart,
// under the joint bound, and the text and JSON say so.
TEST(PlanJson, JointWithASeparationSaysWhichPlacesItGives) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult kept =
      runPlan(scratch.path, {"--places", "2", "--joint", "--separation", "3", "--json", "k.json"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  const json together = json::parse(readFile(scratch.path / "k.json"));
  EXPECT_EQ(together["chosen"], "joint");
  EXPECT_EQ(together["joint_too_close"], false);
  // 3 + 2 = 5, group A and group B together. No more can be won, so the answer is also reported as
  // optimal.
  EXPECT_EQ(together["total"].get<double>(), 5);
  EXPECT_EQ(together["optimal"], true);
  EXPECT_NE(kept.out.find("chosen together, at least 3 apart"), std::string::npos) << kept.out;
  const processResult apart =
      runPlan(scratch.path, {"--places", "2", "--joint", "--separation", "50", "--json", "a.json"});
  ASSERT_EQ(apart.status, 0) << apart.err;
  const json greedy = json::parse(readFile(scratch.path / "a.json"));
  EXPECT_EQ(greedy["chosen"], "greedy");
  EXPECT_EQ(greedy["joint_too_close"], true);
  // No place that wins anything in group B is 50 from group A, so greedy keeps its first place
  // alone: 3. The bound stays at 5, what two places reach without the separation, and 3 < 5 is why
  // optimal is false.
  EXPECT_EQ(greedy["total"].get<double>(), 3);
  EXPECT_EQ(greedy["greedy_total"].get<double>(), 3);
  EXPECT_EQ(greedy["bound"].get<double>(), 5);
  EXPECT_EQ(greedy["optimal"], false);
  EXPECT_NE(apart.out.find("placed one after another, at least 50 apart"), std::string::npos)
      << apart.out;
  EXPECT_NE(apart.out.find("the places chosen together lie closer than the separation"),
            std::string::npos)
      << apart.out;
}

// Every place, its region and the objects it wins, in the importer's longitude and
// latitude when its projection file lies beside the objects.
TEST(PlanGeoJson, PointsRegionsAndObjectsInLongitudeAndLatitude) {
  // Checks the GeoJSON against the JSON of the same run, so it needs no coordinates worked out by
  // hand. Each feature carries a rank that leads back to its place in plan.json.
  const scratchFolder scratch;
  writeFixture(scratch.path);
  projection proj = projection_make("OGC:CRS84", projection_localDefinition(-87.9, 41.9));
  // Set before the side file is written. The region check further down measures from these two
  // values, so they must be the centre the program works with.
  proj.lon0 = -87.9;
  proj.lat0 = 41.9;
  writeFile(scratch.path / "projection.json", projection_sideText(proj));
  const processResult run =
      runPlan(scratch.path, {"--places", "2", "--json", "plan.json", "--geojson", "plan.geojson"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Place 1: (1.000000, 0.000000) km, longitude"), std::string::npos)
      << run.out;
  const json plan = json::parse(readFile(scratch.path / "plan.json"));
  // Beside the planar coordinates, longitude and latitude; margins in m or km.
  for (const json& place : plan["places"]) {
    const std::vector<std::string> keys = keysOf(place);
    ASSERT_GE(keys.size(), 4u);
    // lon and lat stand directly behind x and y when a projection is there. Without one the place
    // has x and y alone, followed by value, as the first test expects.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"x", "y", "lon", "lat"}));
    const lonLat ll =
        projection_inverse(proj, {place["x"].get<double>(), place["y"].get<double>()});
    // Exact equality holds because x and y come back from the JSON unchanged and the same inverse
    // is applied to them. The GeoJSON is compared within 1e-7 degrees instead, about a centimetre
    // on the ground.
    EXPECT_EQ(place["lon"].get<double>(), ll.lon);
    EXPECT_EQ(place["lat"].get<double>(), ll.lat);
    const std::string margin = "margin " + projection_distanceText(place["margin"].get<double>());
    // The line end is part of the search, so the whole figure has to match: "1.23 km" would
    // otherwise be found at the start of a longer text.
    EXPECT_NE(run.out.find(margin + "\n"), std::string::npos) << margin << "\n" << run.out;
  }
  // The places, with their regions and objects in files of their own beside them.
  json document = json::parse(readFile(scratch.path / "plan.geojson"));
  ASSERT_EQ(document["type"], "FeatureCollection");
  // The regions and objects lie in files named after the main one. Adding their features to the
  // same document lets one loop check the three kinds.
  for (const char* file : {"plan_regions.geojson", "plan_objects.geojson"}) {
    const json layer = json::parse(readFile(scratch.path / file));
    ASSERT_EQ(layer["type"], "FeatureCollection");
    for (const json& feature : layer["features"]) document["features"].push_back(feature);
  }
  // Counts the features of each kind. The checks in the loop say nothing about a layer that came
  // out empty; the totals after it do.
  std::map<std::string, int> kinds;
  for (const json& feature : document["features"]) {
    ASSERT_EQ(feature["type"], "Feature");
    const json& properties = feature["properties"];
    const std::string kind = properties["kind"];
    ++kinds[kind];
    // Ranks count from 1, the array from 0. The two ASSERTs must come before the index rank - 1,
    // which would wrap around for rank 0.
    const size_t rank = properties["rank"].get<size_t>();
    ASSERT_GE(rank, 1u);
    ASSERT_LE(rank, plan["places"].size());
    const json& place = plan["places"][rank - 1];
    const json& geometry = feature["geometry"];
    if (kind == "place") {
      ASSERT_EQ(geometry["type"], "Point");
      const lonLat ll =
          projection_inverse(proj, {place["x"].get<double>(), place["y"].get<double>()});
      EXPECT_NEAR(geometry["coordinates"][0].get<double>(), ll.lon, 1e-7);
      EXPECT_NEAR(geometry["coordinates"][1].get<double>(), ll.lat, 1e-7);
      EXPECT_EQ(properties["value"], place["value"]);
      EXPECT_EQ(properties["mode"], "places");
    } else if (kind == "region") {
      ASSERT_EQ(geometry["type"], "Polygon");
      const json& ring = geometry["coordinates"][0];
      ASSERT_GE(ring.size(), 4u);
      EXPECT_EQ(ring.front(), ring.back());
      // The same signed sum as for the zones, here in degrees. Only its sign matters, so the
      // distortion of longitude against latitude does no harm.
      double twice = 0;
      for (size_t i = 0; i + 1 < ring.size(); ++i) {
        twice += ring[i][0].get<double>() * ring[i + 1][1].get<double>() -
                 ring[i + 1][0].get<double>() * ring[i][1].get<double>();
      }
      EXPECT_GT(twice, 0.0) << "counter-clockwise";
      for (const json& position : ring) {
        // One degree is wide for data some 20 km across, but it is enough to catch planar
        // kilometres written as degrees or the two axes swapped.
        EXPECT_NEAR(position[0].get<double>(), proj.lon0, 1.0);
        EXPECT_NEAR(position[1].get<double>(), proj.lat0, 1.0);
      }
    } else {
      ASSERT_EQ(kind, "object");
      ASSERT_EQ(geometry["type"], "Point");
      // A 0-based position. Object 3 must have label 13 and name b0, as the names in group B start
      // again at 0, and its weight is 1 since no weights were given.
      const int32_t object = properties["object"];
      const auto won = place["objects"].get<std::vector<int32_t>>();
      EXPECT_NE(std::find(won.begin(), won.end(), object), won.end());
      EXPECT_EQ(properties["label"], 10 + object);
      EXPECT_EQ(properties["name"], std::string(object < 3 ? "a" : "b") +
                                        std::to_string(object < 3 ? object : object - 3));
      EXPECT_EQ(properties["weight"], 1);
      // The y is written as 0 because all the points of kObjects lie on that line. Only the
      // longitude is compared.
      const lonLat ll = projection_inverse(proj, {kObjects[static_cast<size_t>(object)].x, 0});
      EXPECT_NEAR(geometry["coordinates"][0].get<double>(), ll.lon, 1e-7);
    }
  }
  // Two places with one region each, and 3 + 2 objects: each object appears once, under the place
  // that wins it.
  EXPECT_EQ(kinds["place"], 2);
  EXPECT_EQ(kinds["region"], 2);
  EXPECT_EQ(kinds["object"], 5);

  // Without the projection: the planar coordinates of the JSON.
  ASSERT_EQ(
      runPlan(scratch.path, {"--places", "2", "--no-projection", "--geojson", "planar.geojson"})
          .status,
      0);
  // projection.json still lies in the folder, so this shows that --no-projection overrules it. The
  // coordinates must equal x and y of the earlier plan.json exactly.
  const json planar = json::parse(readFile(scratch.path / "planar.geojson"));
  EXPECT_EQ(planar["features"][0]["geometry"]["coordinates"],
            json::array({plan["places"][0]["x"], plan["places"][0]["y"]}));
}

// The map page names the files from where it lies: the summary on the terminal
// gives them as on the command line, the page relative to its own folder.
TEST(PlanMapPage, FileNamesRelativeToThePage) {
  // The page is built from assets that an npm build provides, so without them the test is skipped
  // and does not fail.
  if (!mapAssets_available()) GTEST_SKIP() << "built without npm: no map page assets";
  const scratchFolder scratch;
  writeFixture(scratch.path);
  fs::create_directories(scratch.path / "pages" / "plan");
  const processResult run = runPlan(scratch.path, {"--html", "pages/plan/page.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Data: 5 objects (objects.txt), 2 sites (sites.txt)"), std::string::npos)
      << run.out;
  const std::string page = readFile(scratch.path / "pages" / "plan" / "page.html");
  // The page lies two folders below the data, hence "../../" before each name.
  EXPECT_NE(page.find("Data: 5 objects (../../objects.txt), 2 sites (../../sites.txt)"),
            std::string::npos);
  // The opening parenthesis belongs to the search: "(../../objects.txt)" does not contain
  // "(objects.txt)", so only a name left unchanged would match.
  EXPECT_EQ(page.find("(objects.txt)"), std::string::npos);
}

// The summary's numbers for people: digits in thousands, distances and areas of an
// import in km or m, four significant digits, a rounding to 1,000 m written in km.
TEST(PlanText, GroupedDigitsAndUnits) {
  // Text goes in and text comes out. Only the digits before the decimal point are grouped, a minus
  // sign does not count as one, and the short mantissas with an exponent stay as they are.
  const std::vector<std::pair<std::string, std::string>> grouped = {{"0", "0"},
                                                                    {"999", "999"},
                                                                    {"1000", "1,000"},
                                                                    {"16090", "16,090"},
                                                                    {"-1234.5", "-1,234.5"},
                                                                    {"123456789", "123,456,789"},
                                                                    {"0.12345", "0.12345"},
                                                                    {"1e+20", "1e+20"},
                                                                    {"1.5e-07", "1.5e-07"}};
  for (const auto& [in, out] : grouped) EXPECT_EQ(groupedDigits(in), out) << in;
  // The input is in km. The unit is chosen after rounding: 0.99996 km is 999.96 m, which four
  // digits make 1,000 m, and that is written as 1 km. 0.17834 km is 178.34 m and becomes 178.3 m.
  const std::vector<std::pair<double, std::string>> distances = {{0, "0 m"},
                                                                 {1.98e-08, "1.98e-05 m"},
                                                                 {0.000036, "0.036 m"},
                                                                 {0.087, "87 m"},
                                                                 {0.17834, "178.3 m"},
                                                                 {0.99996, "1 km"},
                                                                 {1, "1 km"},
                                                                 {12.3456, "12.35 km"},
                                                                 {9999.7, "10,000 km"},
                                                                 {16090.4, "16,090 km"}};
  for (const auto& [km, text] : distances) EXPECT_EQ(projection_distanceText(km), text) << km;
  // A km² holds 1,000,000 m², so 0.5 km² is 500,000 m² and 0.000046 km² is 46 m². Large figures
  // are rounded to four digits and grouped: 1204.4 becomes 1,204.
  const std::vector<std::pair<double, std::string>> areas = {
      {0.000046, "46 m²"}, {0.0000012, "1.2 m²"}, {0.5, "500,000 m²"}, {1204.4, "1,204 km²"}};
  for (const auto& [km2, text] : areas) EXPECT_EQ(projection_areaText(km2), text) << km2;
}

// Names reach the terminal with their control bytes escaped, as maxrnn shows them;
// a name that is not UTF-8 has its bad bytes replaced, and the file and line are
// said; the GeoJSON holds only UTF-8 (it was invalid, with status 0).
TEST(PlanNames, ControlBytesEscapedAndBytesThatAreNotUtf8Replaced) {
  // Each name has two results because the outputs differ. The terminal shows a control byte as
  // visible text, while the GeoJSON, once parsed, gives back the byte itself. Bytes that are not
  // UTF-8 are replaced in both.
  struct nameCase {
    const char* name;
    std::string given;   // the name of object a0 in objects.names.tsv
    std::string shown;   // in the summary's "among them"
    std::string stored;  // in the GeoJSON
    const char* note;    // on standard error, or ""
  };
  // "\xef\xbf\xbd" is U+FFFD in UTF-8. A lone Latin-1 byte becomes one of them, and the two bytes
  // of the overlong slash become two. The literals are split before "b" because b is a hexadecimal
  // digit and would be read as part of the escape.
  const nameCase cases[] = {
      {"an escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb", "a\x1b[2Jb", ""},
      {"a bell and a carriage return", "x\x07y\rz", "x\\x07y\\x0dz", "x\x07y\rz", ""},
      {"Latin-1 bytes", "Z\xfcrich", "Z\xef\xbf\xbdrich", "Z\xef\xbf\xbdrich",
       "maxrnn-plan: objects.names.tsv: line 1: a name is not UTF-8; its bad bytes are shown as "
       "U+FFFD (1 such names in the file)\n"},
      {"an overlong slash",
       "a\xc0\xaf"
       "b",
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b",
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b",
       "maxrnn-plan: objects.names.tsv: line 1: a name is not UTF-8"},
      {"UTF-8 as it is", "S\xc3\xa3o Paulo", "S\xc3\xa3o Paulo", "S\xc3\xa3o Paulo", ""},
  };
  for (const nameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const scratchFolder scratch;
    writeFixture(scratch.path);
    writeFile(scratch.path / "objects.names.tsv",
              "10\t" + c.given + "\n11\ta1\n12\ta2\n13\tb0\n14\tb1\n");
    // With k = 2 one place wins all five objects, so a0 is sure to be among them and comes first
    // in the summary's list.
    const processResult run = runPlan(scratch.path, {"-k", "2", "--geojson", "plan.geojson"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  among them: " + c.shown + ", a1"), std::string::npos) << run.out;
    // rfind with position 0 asks whether the text begins with the note, so a row may give just the
    // start of the message. An empty note begins any text, hence the separate check below that
    // nothing was said.
    EXPECT_EQ(run.err.rfind(c.note, 0), 0u) << run.err;
    if (*c.note == '\0') {
      EXPECT_EQ(run.err, "");
    }
    // Without this flag a layer that lacks object 0 would pass, as the comparison inside the loop
    // would never run.
    bool found = false;
    const json layer = json::parse(readFile(scratch.path / "plan_objects.geojson"));
    for (const json& f : layer["features"]) {
      if (f["properties"]["object"] == 0) {
        EXPECT_EQ(f["properties"]["name"], c.stored);
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

// A Shapefile holds field names of 10 characters and texts of 254 bytes: what it
// renames or cuts is said on standard error and kept whole in a side table beside
// it, one per layer file (written every time, so none is left from an earlier run).
TEST(PlanShapefile, CutAndRenamedFieldsAreSaidAndKeptWhole) {
  const scratchFolder scratch;
  std::string objects;
  // A grid of 15 by 10 points with labels 0 to 149: i = 16 lies at (1, 1). With k = 2 the radius
  // reaches to the site at (100, 100), over 120 away, so one place within the grid wins all 150
  // objects and its list of ids grows long.
  for (int i = 0; i < 150; ++i) {
    objects +=
        std::to_string(i) + " " + std::to_string(i % 15) + " " + std::to_string(i / 15) + "\n";
  }
  writeFile(scratch.path / "objects.txt", objects);
  writeFile(scratch.path / "sites.txt", "1 7 5\n2 100 100\n");
  const processResult run = runIn(scratch.path, planBin(),
                                  {"--objects", "objects.txt", "--sites", "sites.txt", "-k", "2",
                                   "--out", "x.shp", "--json", "x.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole of standard error is compared. samePlaceAs has 11 characters, one more than a
  // Shapefile allows, and loses its last.
  EXPECT_EQ(run.err,
            "maxrnn-plan: x.shp: field samePlaceAs of layer places is named samePlaceA there (its "
            "full name in x.fields.csv)\n"
            "maxrnn-plan: x.shp: 1 values of field objectIds of layer places are cut at 254 bytes "
            "there (whole in x.fields.csv)\n");
  const json plan = json::parse(readFile(scratch.path / "x.json"));
  // Builds the full list from the JSON, which cuts nothing. 150 ids have 10 + 180 + 150 = 340
  // digits and 149 commas, 489 characters, so the ASSERT below holds with room to spare.
  std::string ids;
  for (const json& o : plan["places"][0]["objects"]) {
    ids += (ids.empty() ? "" : ",") + std::to_string(o.get<int>());
  }
  ASSERT_GT(ids.size(), 254u);
  // A renamed field has no feature number, so its fid stays empty; a cut value names its feature,
  // 0 for the first place. The list stands in quotes because it holds commas itself.
  EXPECT_EQ(
      readFile(scratch.path / "x.fields.csv"),
      "kind,fid,field,value\nname,,samePlaceAs,samePlaceA\nvalue,0,objectIds,\"" + ids + "\"\n");
  // Nothing was renamed or cut in the objects layer, yet its table exists with the header alone.
  EXPECT_EQ(readFile(scratch.path / "x_objects.fields.csv"), "kind,fid,field,value\n");
}

// A candidate on a site wins the objects that site serves only in a tie, and says
// so; a candidate given twice is the same place as the first.
TEST(PlanSummary, SiteAndSamePlaceAreNamed) {
  // The point (1, 2) is site 1 itself, so its distance to each object of group A equals that
  // object's radius: d = r, margin 0.
  const scratchFolder scratch;
  writeFixture(scratch.path);
  writeFile(scratch.path / "candidates.txt", "5 1 2\n6 50 50\n7 1 2\n");
  const processResult run = runPlan(
      scratch.path, {"--ties", "--candidates", "candidates.txt", "--geojson", "plan.geojson"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole summary is compared, so a change of wording or order shows up here. Candidate 3
  // comes before candidate 2 because its value 3 beats 0, and 3 of 5 objects make 60.0%.
  EXPECT_EQ(run.out,
            "Mode: 3 candidates (candidates.txt), best first, k = 1, ties (d <= r)\n"
            "Data: 5 objects (objects.txt), 2 sites (sites.txt); each object weighs 1\n"
            "Place 1: (1.000000, 2.000000)\n"
            "  value 3, objects won 3 of 5 (60.0%), margin 0\n"
            "  candidate 1 of candidates.txt, label 5\n"
            "  among them: a0, a1, a2\n"
            "  at site 1 (North depot): wins these only in a tie\n"
            "Place 2: (1.000000, 2.000000)\n"
            "  value 3, objects won 3 of 5 (60.0%), margin 0\n"
            "  candidate 3 of candidates.txt, label 7\n"
            "  among them: a0, a1, a2\n"
            "  at site 1 (North depot): wins these only in a tie\n"
            "  same place as 1\n"
            "Place 3: (50.000000, 50.000000)\n"
            "  value 0, objects won 0 of 5 (0.0%), margin 0\n"
            "  candidate 2 of candidates.txt, label 6\n"
            "Total: 3, the value of place 1\n"
            "GeoJSON: plan.geojson\n");
  const json features = json::parse(readFile(scratch.path / "plan.geojson"))["features"];
  std::vector<json> places;
  for (const json& feature : features) {
    if (feature["properties"]["kind"] == "place") places.push_back(feature["properties"]);
  }
  ASSERT_EQ(places.size(), 3u);
  // siteAt counts from 0, so this is the site the summary calls site 1. samePlaceAs counts ranks
  // from 1 in this file.
  EXPECT_EQ(places[0]["siteAt"], 0);
  EXPECT_EQ(places[0]["siteName"], "North depot");
  EXPECT_FALSE(places[0].contains("samePlaceAs"));
  EXPECT_EQ(places[1]["samePlaceAs"], 1);
  EXPECT_EQ(places[1]["candLabel"], 7);
  // Keys that don't apply are left out and not written as null or -1; no site lies at (50, 50).
  EXPECT_FALSE(places[2].contains("siteAt"));
  // Strictly, the same candidate wins nothing there.
  const processResult strict = runPlan(scratch.path, {"--candidates", "candidates.txt"});
  EXPECT_NE(strict.out.find("  value 0, objects won 0 of 5 (0.0%), margin 0\n"
                            "  candidate 1 of candidates.txt, label 5\n"
                            "  at site 1 (North depot)\n"),
            std::string::npos)
      << strict.out;
}

// The markers of the picture, by the ranks each stands for.
std::vector<std::string> markers(const std::string& svg) {
  // Collects the data-ranks text of each marker in drawing order, which need not be the order of
  // the ranks, so callers sort before they compare. The key must match the attributes as the
  // picture writes them, character for character.
  std::vector<std::string> ranks;
  const std::string key = "class=\"place\" data-ranks=\"";
  for (size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
    const size_t begin = at + key.size();
    ranks.push_back(svg.substr(begin, svg.find('"', begin) - begin));
  }
  return ranks;
}

// Builds the report and the picture directly from a made-up result, without the program or the
// planner, so the places can be put at exact spacings.
TEST(PlanSvg, PlacesAtOnePointOrPixelsApartShareOneMarker) {
  planInputs inputs;
  inputs.objectFile = "objects.txt";
  inputs.siteFile = "sites.txt";
  for (int i = 0; i < 5; ++i) inputs.objects.push_back({i, 100.0 * i, 0});
  inputs.sites = {{1, 0, 100}, {2, 400, 100}};
  struct svgCase {
    const char* name;
    std::vector<planPoint> places;
    std::vector<int32_t> samePlaceAs;
    std::vector<std::string> markers;
    const char* legend;
  };
  // samePlaceAs holds a 0-based index into the places, or -1 for none, unlike the ranks in the
  // GeoJSON. A marker lists at most four ranks and counts the others: six places at one point give
  // "1, 2, 3, 4 +2".
  const svgCase cases[] = {
      {"one point",
       {{0, 0}, {400, 0}, {0, 0}},
       {-1, -1, 0},
       {"1, 3", "2"},
       "one marker: places at one point"},
      {"a pixel apart",
       {{0, 0}, {0.5, 0}, {400, 0}},
       {-1, -1, -1},
       {"1, 2", "3"},
       "one marker: within 8 px"},
      {"apart", {{0, 0}, {100, 0}, {400, 0}}, {-1, -1, -1}, {"1", "2", "3"}, nullptr},
      {"many at one point",
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {-1, 0, 0, 0, 0, 0},
       {"1, 2, 3, 4 +2"},
       "one marker: places at one point"},
  };
  for (const svgCase& c : cases) {
    SCOPED_TRACE(c.name);
    planParameters params;
    params.mode = planMode::candidates;
    planResult result;
    for (size_t i = 0; i < c.places.size(); ++i) {
      plannedPlace place;
      place.x = c.places[i].x;
      place.y = c.places[i].y;
      place.samePlaceAs = c.samePlaceAs[i];
      // The objects stand 100 apart, so the division gives the one at or left of the place: 400
      // leads to object 4, and 0.5 is cut to object 0.
      place.objects = {static_cast<int32_t>(place.x / 100)};
      place.value = 1;
      result.places.push_back(place);
      // In candidates mode the places are the given points themselves, so each is entered among
      // the candidates as well, at the same index.
      params.candidates.push_back(c.places[i]);
    }
    const planReport report = planReport_build(inputs, params, result);
    const std::string svg = planSvg_build(report);
    std::vector<std::string> drawn = markers(svg), expected = c.markers;
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
    if (c.legend != nullptr) {
      EXPECT_NE(svg.find(c.legend), std::string::npos);
    } else {
      // With no shared marker the legend must not explain one, so even the words common to both
      // legend texts have to be absent.
      EXPECT_EQ(svg.find("one marker"), std::string::npos) << "no shared marker to explain";
    }
  }
}

// Through the program: the picture is written and renders.
TEST(PlanSvg, ThePictureRenders) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult run = runPlan(scratch.path, {"--places", "2", "--svg", "plan.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Picture: plan.svg\n"), std::string::npos);
  const std::string svg = readFile(scratch.path / "plan.svg");
  std::vector<std::string> drawn = markers(svg);
  std::sort(drawn.begin(), drawn.end());
  // The two places lie about 20 apart in data of that width, so each gets a marker of its own.
  EXPECT_EQ(drawn, (std::vector<std::string>{"1", "2"}));
  // An outside renderer reads the file, which finds faults in the SVG that a search for text would
  // miss. It must be installed at this path; there is no skip as in the map page test.
  const processResult rendered =
      runIn(scratch.path, "/usr/bin/rsvg-convert", {"-o", "plan.png", "plan.svg"});
  EXPECT_EQ(rendered.status, 0) << "rsvg-convert (Debian package librsvg2-bin): " << rendered.err;
}

}  // namespace
}  // namespace maxrnn::tools::testing
