// The summary's list of names reads one way only: names that hold the separator, a
// quote or the list's own "..." are quoted as in CSV, so that splitting the list
// gives the names back, in the program's output too.
#include "common/reporting/summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

// The reader's side: split at ", " outside quotes, a doubled quote inside quotes
// being one quote. "..." unquoted is the mark of names left out.
std::vector<std::string> splitNames(const std::string& list, bool& more) {
  std::vector<std::string> names;
  more = false;
  size_t at = 0;
  while (at < list.size()) {
    std::string name;
    if (list[at] == '"') {
      for (++at; at < list.size(); ++at) {
        if (list[at] == '"') {
          if (at + 1 < list.size() && list[at + 1] == '"') {
            name += '"';
            ++at;
          } else {
            ++at;
            break;
          }
        } else {
          name += list[at];
        }
      }
    } else {
      const size_t end = std::min(list.find(", ", at), list.size());
      name = list.substr(at, end - at);
      at = end;
      if (name == "...") {
        more = true;
        EXPECT_EQ(at, list.size()) << "names after the mark: " << list;
        break;
      }
      EXPECT_EQ(name.find_first_of(",\""), std::string::npos) << "unquoted: " << name;
    }
    names.push_back(name);
    if (at < list.size()) {
      EXPECT_EQ(list.compare(at, 2, ", "), 0) << list;
      at += 2;
    }
  }
  return names;
}

TEST(SummaryNames, QuotedWhereTheListWouldBeAmbiguous) {
  struct joinCase {
    const char* name;
    std::vector<std::string> names;
    size_t shown;
    const char* joined;
  };
  const std::vector<std::string> ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const joinCase cases[] = {
      {"plain", {"Addison", "O'Hare", "St. Louis"}, 8, "Addison, O'Hare, St. Louis"},
      {"commas",
       {"Addison, IL", "Elgin", "Albany Park, IL"},
       8,
       "\"Addison, IL\", Elgin, \"Albany Park, IL\""},
      {"a comma without a blank", {"a,b"}, 8, "\"a,b\""},
      {"quotes doubled", {"Say \"hi\"", "\""}, 8, "\"Say \"\"hi\"\"\", \"\"\"\""},
      {"the mark itself", {"...", "x"}, 8, "\"...\", x"},
      {"more than shown", ten, 8, "a, b, c, d, e, f, g, h, ..."},
      {"as many as shown", {ten.begin(), ten.begin() + 8}, 8, "a, b, c, d, e, f, g, h"},
      {"a quoted name before the mark", {"x, y", "z"}, 1, "\"x, y\", ..."},
      {"none", {}, 8, ""},
  };
  for (const joinCase& t : cases) {
    SCOPED_TRACE(t.name);
    const std::string joined = summary_joinNames(t.names, t.shown);
    EXPECT_EQ(joined, t.joined);
    bool more = false;
    const std::vector<std::string> back = splitNames(joined, more);
    const size_t kept = std::min(t.shown, t.names.size());
    EXPECT_EQ(back, std::vector<std::string>(t.names.begin(), t.names.begin() + kept));
    EXPECT_EQ(more, t.names.size() > t.shown);
  }
}

// The importer's names beside the data files, with commas and quotes: the line
// "among them" splits into the names of the objects won, in order, as the GeoJSON
// lists them.
TEST(SummaryNames, TheReportsListSplitsIntoTheNamesWon) {
  const scratchFolder scratch;
  ASSERT_EQ(runIn(scratch.path, genBin(),
                  {"--out", "data", "--objects", "60", "--sites", "6", "--seed", "9"})
                .status,
            0);
  std::string names;
  for (int label = 0; label < 60; ++label) {
    const std::string n = std::to_string(label);
    names += n + '\t' +
             (label % 3 == 0   ? "Town " + n + ", IL"
              : label % 3 == 1 ? "The \"" + n + "\" Inn"
                               : "Plain " + n) +
             '\n';
  }
  writeFile(scratch.path / "data" / "objects.names.tsv", names);
  const processResult report =
      runIn(scratch.path, reportBin(), {"--conf", "data/conf.txt", "--geojson", "r.geojson"});
  ASSERT_EQ(report.status, 0) << report.err;
  std::string list;
  for (const std::string& line : lines(report.out)) {
    if (line.rfind("  among them: ", 0) == 0) list = line.substr(14);
  }
  ASSERT_FALSE(list.empty()) << report.out;
  bool more = false;
  const std::vector<std::string> listed = splitNames(list, more);
  // The objects of rank 1, in the order of the set.
  std::vector<std::string> won;
  const auto objects = nlohmann::json::parse(readFile(scratch.path / "r_objects.geojson"));
  for (const auto& feature : objects["features"]) {
    const auto& properties = feature["properties"];
    if (properties["kind"] == "rank" && properties["rank"] == 1) won.push_back(properties["name"]);
  }
  ASSERT_GE(won.size(), 2u) << "a best set of one name shows no separator";
  const size_t shown = std::min<size_t>(8, won.size());
  EXPECT_EQ(listed, std::vector<std::string>(won.begin(), won.begin() + shown)) << list;
  EXPECT_EQ(more, won.size() > 8);
}

}  // namespace
}  // namespace maxrnn::tools::testing
