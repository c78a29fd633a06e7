// maxrnn-report against maxrnn on the same generated folders, for every method: the
// report's run log is maxrnn's standard output byte for byte, its GeoJSON holds the
// values maxrnn prints in the same order, and it leaves the working folder and the
// data folder as they were. Beside the method's best place, the planner's best place
// without ties, on the points the run read, in double precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

struct generatedCase {
  const char* name;
  std::vector<std::string> genArgs;
};

// Sizes that keep apriori's levels small; the grid has coincident points and tied
// distances, the small tree parameters give deep trees with many splits.
const generatedCase kCases[] = {
    {"uniform", {"--distribution", "uniform", "--objects", "40", "--sites", "25", "--seed", "11"}},
    {"grid", {"--distribution", "grid", "--objects", "40", "--sites", "20", "--seed", "5"}},
    {"clusters_k2",
     {"--distribution", "clusters", "--objects", "36", "--sites", "25", "--seed", "8", "-k", "2",
      "-L", "5", "--clusters", "3"}},
    {"small_nodes",
     {"--distribution", "uniform", "--objects", "60", "--sites", "30", "--seed", "2", "-m", "1",
      "-M", "3", "--reinsert-p", "1", "-L", "4"}},
};

// The values of the lines "  Rank %d (value %d): ", checking the ranks count up.
std::vector<int> rankValues(const std::string& maxrnnOut) {
  std::vector<int> values;
  int expectedRank = 1;
  for (const std::string& line : lines(maxrnnOut)) {
    int rank = 0, value = 0;
    char rest[4] = {};
    if (std::sscanf(line.c_str(), "  Rank %d (value %d)%3[: ]", &rank, &value, rest) == 3) {
      EXPECT_EQ(std::string(rest), ": ");
      EXPECT_EQ(rank, expectedRank++);
      values.push_back(value);
    }
  }
  return values;
}

std::string lineStartingWith(const std::string& text, const std::string& prefix) {
  for (const std::string& line : lines(text)) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(value)));
  return text;
}

// The places of the report's GeoJSON and the regions in the file beside it, as one
// collection.
nlohmann::json placesAndRegions(const fs::path& places) {
  nlohmann::json document = nlohmann::json::parse(readFile(places));
  fs::path regions = places;
  regions.replace_filename(places.stem().string() + "_regions.geojson");
  const nlohmann::json regionLayer = nlohmann::json::parse(readFile(regions));
  for (const auto& feature : regionLayer["features"]) document["features"].push_back(feature);
  return document;
}

void expectSameValues(int method, const std::string& maxrnnOut, const nlohmann::json& geo) {
  // The method's features; the planner's best place without ties follows them.
  nlohmann::json features = nlohmann::json::array();
  for (const auto& feature : geo.at("features")) {
    const std::string kind = feature["properties"]["kind"];
    if (kind == "rank" || kind == "planeSweepRegion") features.push_back(feature);
  }
  if (method == 4) {
    ASSERT_EQ(features.size(), 1u);
    char average[64];
    std::snprintf(average, sizeof average, "Average influence value = %.10f",
                  features[0]["properties"]["sampledAverage"].get<double>());
    EXPECT_EQ(lineStartingWith(maxrnnOut, "Average influence value = "), average);
    // Sample points 1 to 4 are the corners, printed with two decimals.
    std::multiset<std::string> printed, written;
    for (const std::string& line : lines(maxrnnOut)) {
      int number = 0, count = 0;
      char x[64] = {}, y[64] = {};
      if (std::sscanf(line.c_str(), "  Point %d (%63[^,], %63[^)]): %d", &number, x, y, &count) ==
              4 &&
          number >= 1 && number <= 4) {
        printed.insert(std::string(x) + " " + y);
      }
    }
    EXPECT_EQ(printed.size(), 4u);
    // A Polygon holds the four corners; a region without area, the distinct ones.
    const auto& geometry = features[0]["geometry"];
    nlohmann::json positions = geometry["coordinates"];
    if (geometry["type"] == "Polygon") {
      positions = positions[0];
      positions.erase(positions.size() - 1);
    } else if (geometry["type"] == "Point") {
      positions = nlohmann::json::array({positions});
    } else {
      ASSERT_EQ(geometry["type"], "LineString");
    }
    for (const auto& position : positions) {
      written.insert(twoDecimals(position[0].get<double>()) + " " +
                     twoDecimals(position[1].get<double>()));
    }
    if (geometry["type"] == "Polygon") {
      EXPECT_EQ(printed, written);
    } else {
      EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()),
                std::set<std::string>(written.begin(), written.end()));
    }
    return;
  }
  std::vector<int> expected;
  if (method == 5) {
    int value = -1;
    ASSERT_EQ(std::sscanf(lineStartingWith(maxrnnOut, "Influence value = ").c_str(),
                          "Influence value = %d", &value),
              1);
    expected.push_back(value);
  } else {
    expected = rankValues(maxrnnOut);
  }
  std::vector<int> reported;
  for (const auto& feature : features) {
    const auto& properties = feature["properties"];
    EXPECT_EQ(properties["rank"].get<int>(), static_cast<int>(reported.size()) + 1);
    EXPECT_EQ(properties["objectIds"].size(), properties["influenceValue"].get<size_t>());
    reported.push_back(properties["influenceValue"].get<int>());
  }
  EXPECT_EQ(reported, expected);
}

void PrintTo(const generatedCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class ReportMatchesMaxrnn : public ::testing::TestWithParam<std::tuple<generatedCase, int>> {};

TEST_P(ReportMatchesMaxrnn, SameRunOutputAndValuesAndNoFilesLeftBehind) {
  const auto& [testCase, method] = GetParam();
  const scratchFolder scratch;
  const fs::path data = scratch.path / "data", main = scratch.path / "main",
                 work = scratch.path / "work";
  std::vector<std::string> genArgs = testCase.genArgs;
  genArgs.insert(genArgs.end(), {"--out", data.string(), "--method", std::to_string(method)});
  ASSERT_EQ(runIn(scratch.path, genBin(), genArgs).status, 0);
  fs::copy(data, main);
  fs::create_directory(work);

  const processResult maxrnn = runIn(main, maxrnnBin(), {});
  ASSERT_EQ(maxrnn.status, 0) << maxrnn.err;
  const fs::path log = scratch.path / "run.log", geo = scratch.path / "report.geojson";
  const processResult report = runIn(work, reportBin(),
                                     {"--conf", (data / "conf.txt").string(), "--run-log",
                                      log.string(), "--geojson", geo.string()});
  ASSERT_EQ(report.status, 0) << report.err;

  const std::string logText = readFile(log);
  EXPECT_TRUE(logText == maxrnn.out) << firstDifference(maxrnn.out, logText);
  expectSameValues(method, maxrnn.out, placesAndRegions(geo));
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_FALSE(fs::exists(data / "debug.txt"));
  EXPECT_FALSE(fs::exists(data / "time.txt"));
  // The method's name as the report has always printed it, and none of the run's
  // own lines on the report's standard output.
  static const char* const kNames[] = {
      "overlap table with early stop (method 1)", "overlap table over all circles (method 2)",
      "apriori (method 3)", "plane sweep in rotated space (method 4)", "filter search (method 5)"};
  EXPECT_EQ(lineStartingWith(report.out, "Method: ")
                .rfind(std::string("Method: ") + kNames[method - 1] + ", k = ", 0),
            0u)
      << report.out;
  EXPECT_EQ(report.out.find("Step 1: R_P Construction"), std::string::npos) << report.out;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ReportMatchesMaxrnn,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(1, 2, 3, 4, 5)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_method" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Three objects served by one site: the method's best place is the site, where a new
// site wins all three only in a tie; without ties the planner wins two, elsewhere. The
// summary names both, the picture marks both, the GeoJSON holds both.
TEST(ReportPlanner, ATieAtASiteAndTheBestPlaceWithoutTies) {
  const scratchFolder scratch;
  writeFile(scratch.path / "objects.txt", "0 13 10\n1 10 14\n2 6 10\n");
  writeFile(scratch.path / "sites.txt", "7 10 10\n");
  const processResult report = runIn(scratch.path, reportBin(),
                                     {"--objects", "objects.txt", "--sites", "sites.txt", "--check",
                                      "--svg", "r.svg", "--geojson", "r.geojson"});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string headline = lineStartingWith(report.out, "Best value: ");
  EXPECT_EQ(headline.rfind("Best value: 3, counting ties (a place on an influence circle wins "
                           "its object); without ties: 2 at (",
                           0),
            0u)
      << report.out;
  EXPECT_NE(report.out.find("note: this place is the site with label 7 itself."), std::string::npos)
      << report.out;

  const auto geo = placesAndRegions(scratch.path / "r.geojson");
  std::map<std::string, nlohmann::json> byKind;
  for (const auto& feature : geo["features"]) {
    const std::string kind = feature["properties"]["kind"];
    if (!byKind.count(kind)) byKind[kind] = feature;
  }
  ASSERT_TRUE(byKind.count("rank") && byKind.count("strictBest") &&
              byKind.count("strictBestRegion"))
      << geo.dump();
  const auto& strict = byKind["strictBest"];
  EXPECT_EQ(strict["properties"]["value"], 2);
  EXPECT_EQ(strict["properties"]["objectIds"].size(), 2u);
  EXPECT_NE(strict["geometry"]["coordinates"], byKind["rank"]["geometry"]["coordinates"]);
  EXPECT_EQ(byKind["strictBestRegion"]["geometry"]["type"], "Polygon");
  // The method's place counting ties, the planner's without: both in the layer.
  EXPECT_EQ(byKind["rank"]["properties"]["influenceValue"], 3);

  // The method's best place, marked as a tie, and the planner's, with its region.
  const std::string svg = readFile(scratch.path / "r.svg");
  EXPECT_NE(svg.find("<g class=\"rank\" data-ranks=\"1"), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"strictBest\">"), std::string::npos);
  EXPECT_NE(svg.find("<path class=\"strictBestRegion\""), std::string::npos);
  EXPECT_NE(svg.find("in a tie with the site that stands there; without ties 2"),
            std::string::npos);
  EXPECT_NE(svg.find("best place without ties (2)"), std::string::npos);
}

// The planner sees the points the run read, at full precision: the first announced
// ones (the rest of the file, junk included, is not read). In single precision the
// circles of A and B only touch, at (1, 0); in double they overlap by 1e-8, and
// without ties a place wins both.
TEST(ReportPlanner, TheRunsPointsInDoublePrecision) {
  const scratchFolder scratch;
  writeFile(scratch.path / "objects.txt", "0 0 0\n1 1.99999999 0\n2 50 50\nnot a point\n");
  writeFile(scratch.path / "sites.txt", "0 -1 0\n1 2.99999999 0\n");
  writeFile(scratch.path / "conf.txt",
            "2\n2\nobjects.txt\nsites.txt\n1\n1\n2\n\n20\n50\n2\n15\n0\nd\nq\n");
  const processResult report = runIn(scratch.path, reportBin(), {"--conf", "conf.txt"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("Data: 2 objects (objects.txt)"), std::string::npos) << report.out;
  EXPECT_NE(lineStartingWith(report.out, "Best value: ").find("; without ties: 2 at ("),
            std::string::npos)
      << report.out;
}

// The data files with options give the run that a conf with the same values gives.
TEST(ReportOptions, DataFilesWithOptionsEqualTheConf) {
  const scratchFolder scratch;
  const fs::path data = scratch.path / "data";
  ASSERT_EQ(runIn(scratch.path, genBin(),
                  {"--out", data.string(), "--objects",    "70", "--sites",  "12", "--seed", "4",
                   "-k",    "2",           "-L",           "2",  "--method", "1",  "-m",     "3",
                   "-M",    "8",           "--reinsert-p", "2"})
                .status,
            0);
  const std::string report = reportBin();
  const fs::path fromConf = scratch.path / "conf.log", fromOptions = scratch.path / "options.log";
  ASSERT_EQ(runIn(scratch.path, report,
                  {"--conf", (data / "conf.txt").string(), "--run-log", fromConf.string()})
                .status,
            0);
  const processResult options =
      runIn(scratch.path, report,
            {"--objects", (data / "objects.txt").string(), "--sites", (data / "sites.txt").string(),
             "-k", "2", "-L", "2", "--method", "1", "-m", "3", "-M", "8", "--reinsert-p", "2",
             "--run-log", fromOptions.string()});
  ASSERT_EQ(options.status, 0) << options.err;
  EXPECT_TRUE(readFile(fromOptions) == readFile(fromConf))
      << firstDifference(readFile(fromConf), readFile(fromOptions));
  EXPECT_FALSE(readFile(fromConf).empty());

  // With --conf, -k, -L and --method replace the conf's values; -m, -M and
  // --reinsert-p do not: the tree's values are the conf's. The same conf with k 1,
  // L 3 and method 2, and options back to the first run's values.
  std::vector<std::string> conf = lines(readFile(data / "conf.txt"));
  conf[4] = "1", conf[5] = "3", conf[6] = "2";
  std::string text;
  for (const std::string& line : conf) text += line + "\n";
  writeFile(data / "plain.conf", text);
  const fs::path overridden = scratch.path / "overridden.log";
  const processResult given =
      runIn(scratch.path, report,
            {"--conf", (data / "plain.conf").string(), "-k", "2", "-L", "2", "--method", "1", "-m",
             "20", "-M", "50", "--reinsert-p", "15", "--run-log", overridden.string()});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(readFile(overridden) == readFile(fromConf))
      << firstDifference(readFile(fromConf), readFile(overridden));
}

// The help says where each run value comes from, and what L and method 3 mean for
// the methods of the table.
TEST(ReportOptions, HelpSaysWhichValuesTheConfGives) {
  const scratchFolder scratch;
  const processResult help = runIn(scratch.path, reportBin(), {"--help"});
  ASSERT_EQ(help.status, 0);
  const char* const kSaid[] = {
      "method code: 1 and 2 (overlap table), 3 (apriori), 4 (plane sweep) and 5 (filter); method "
      "1 stops early. Method 3 can exhaust memory: apriori's candidate sets grow exponentially "
      "where many circles share a region (it stops with a message when a level would outgrow the "
      "memory budget); methods 1, 2 and 5 answer the same question without that growth (default "
      "2; with --conf, the conf's value unless given)",
      "rank of the site whose distance is an object's radius (default 1; with --conf, the conf's "
      "value unless given)",
      "number of best sets kept: methods 1, 2 and 3 report up to L ranks; method 5 reports one "
      "set, but L steers the search and can change which; L does not apply to method 4 (default "
      "3; with --conf, the conf's value unless given)",
      "R*-tree node capacity, with --objects (default 50); --conf takes the conf's M and ignores "
      "this option",
      "R*-tree minimum entries per split node, with --objects (default 20); --conf takes the "
      "conf's m and ignores this option",
      "entries that forced reinsertion moves, with --objects (default 15); --conf takes the "
      "conf's reinsert_p and ignores this option",
  };
  for (const char* said : kSaid) EXPECT_NE(help.out.find(said), std::string::npos) << said;
}

TEST(ReportOptions, BadInputEndsWithAMessageAndStatusOne) {
  const scratchFolder scratch;
  const fs::path data = scratch.path / "data";
  ASSERT_EQ(
      runIn(scratch.path, genBin(), {"--out", data.string(), "--objects", "5", "--sites", "2"})
          .status,
      0);
  const std::string report = reportBin();
  const processResult tooLargeK = runIn(scratch.path, report,
                                        {"--objects", (data / "objects.txt").string(), "--sites",
                                         (data / "sites.txt").string(), "-k", "3"});
  EXPECT_EQ(tooLargeK.status, 1);
  EXPECT_NE(tooLargeK.err.find("-k 3 is more than the 2 sites"), std::string::npos)
      << tooLargeK.err;
  writeFile(data / "broken.txt", "1\n0.5 0.5\n2\n");
  const processResult broken = runIn(
      scratch.path, report,
      {"--objects", (data / "broken.txt").string(), "--sites", (data / "sites.txt").string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("not a whole number of points"), std::string::npos) << broken.err;
  const processResult noInput = runIn(scratch.path, report, {});
  EXPECT_EQ(noInput.status, 1);
  EXPECT_TRUE(noInput.out.empty());
}

// A run log that cannot be opened, or whose writes fail (a full device), fails the
// report: a log cut short must not pass for the run's output.
TEST(ReportOptions, RunLogThatCannotBeWrittenFails) {
  const scratchFolder scratch;
  const fs::path data = scratch.path / "data";
  ASSERT_EQ(
      runIn(scratch.path, genBin(), {"--out", data.string(), "--objects", "30", "--sites", "8"})
          .status,
      0);
  const std::string missingFolder = (scratch.path / "missing" / "run.log").string();
  for (const std::string& log : {missingFolder, std::string("/dev/full")}) {
    SCOPED_TRACE(log);
    if (log == "/dev/full" && !fs::exists(log)) continue;
    const processResult report = runIn(scratch.path, reportBin(),
                                       {"--conf", (data / "conf.txt").string(), "--run-log", log});
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.err.find(log + ": the run log cannot be written"), std::string::npos)
        << report.err;
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
