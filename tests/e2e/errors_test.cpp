// Bad inputs end the real program with a message and status 1, and leave no
// output file behind. Each case runs the program (MAXRNN_BIN) in a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace {

namespace fs = std::filesystem;
using maxrnn::e2e::readFile;
using maxrnn::e2e::runProgram;
using maxrnn::e2e::runResult;

// The fourteen values of a configuration that every check accepts.
std::vector<std::string> validConf() {
  // The order is that of the value numbers in the messages: 3 objects, 2 sites, their files, k 1,
  // L 2, method 2, m 20, M 50, dim 2, reinsert_p 15. The two counts must agree with the points in
  // kObjects and kSites, or cases would end with a different message than the one they are about.
  return {"3", "2", "o.txt", "p.txt", "1", "2", "2", "20", "50", "2", "15", "0", "d.txt", "q.txt"};
}

std::string confText(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += values[i] + (i == 6 ? "\n\n" : "\n");
  return text;
}

constexpr const char* kObjects = "10\n0 0\n11\n1.5 2\n12\n-3 4e1\n";
constexpr const char* kSites = "20\n5 5\n21\n-5 .5\n";

struct errorCase {
  const char* name;
  std::map<std::string, std::string> files;  // the folder's files; an empty name is left out
  // Both streams are compared whole, so an empty string here or in err demands that the program
  // prints nothing there.
  const char* out;                           // standard output, exactly
  const char* err;                           // standard error, exactly
};

// Returns a new map on each call, so a helper can change its copy without touching another case.
std::map<std::string, std::string> validFiles() {
  return {{"conf.txt", confText(validConf())}, {"o.txt", kObjects}, {"p.txt", kSites}};
}

// validFiles with value `index` (from 1) of the configuration replaced.
std::map<std::string, std::string> withValue(int index, const std::string& value) {
  std::vector<std::string> values = validConf();
  // The index must be from 1 to 14, since operator[] checks no range.
  values[static_cast<size_t>(index - 1)] = value;
  auto files = validFiles();
  files["conf.txt"] = confText(values);
  return files;
}

// Replaces a file of the valid set, or adds one if the name is not in it yet.
std::map<std::string, std::string> withFile(const std::string& name, const std::string& content) {
  auto files = validFiles();
  files[name] = content;
  return files;
}

// Erasing a name that is not in the map does nothing, so a misspelt one would leave a valid
// folder.
std::map<std::string, std::string> without(const std::string& name) {
  auto files = validFiles();
  files.erase(name);
  return files;
}

std::vector<errorCase> errorCases() {
  // The data files get three coordinates per point to match dim 3, so the dim value is the only
  // ground for a refusal.
  auto threeCoordinates = withValue(10, "3");
  threeCoordinates["o.txt"] = "1 0 0 0\n2 1 1 1\n3 2 2 2\n";
  threeCoordinates["p.txt"] = "4 0 0 0\n5 1 1 1\n";
  // Two things are wrong at once here, and the expected message shows which one the program meets
  // first.
  auto unknownAndNoSites = withValue(7, "9");
  unknownAndNoSites.erase("p.txt");
  auto unknownAndBadK = withValue(7, "9");
  // Both k (0) and the method code (9) are wrong. The expected message names k, so the method code
  // must be checked after it.
  unknownAndBadK["conf.txt"] = confText(
      {"3", "2", "o.txt", "p.txt", "0", "2", "9", "20", "50", "2", "15", "0", "d.txt", "q.txt"});
  // Absent files are reported on standard output, the other refusals on standard error. Several
  // values lie one step outside their range: with M 50, 2 x 26 = 52 exceeds 51 while 2 x 25 = 50
  // would pass, k 3 exceeds the 2 sites, and reinsert_p 51 exceeds M.
  return {
      {"MissingConf", without("conf.txt"), "File conf.txt does not exist!\n", ""},
      {"MissingObjectFile", without("o.txt"), "File o.txt does not exist!\n", ""},
      {"MissingSiteFile", without("p.txt"), "File p.txt does not exist!\n", ""},
      {"ShortConf", withFile("conf.txt", "3\n2\no.txt\np.txt\n1\n2\n"), "",
       "conf.txt: ends early after line 6: expected value 7 (method code), a whole decimal "
       "number\n"},
      {"WordForNumber", withValue(5, "one"), "",
       "conf.txt: line 5: value 5 (k) is \"one\"; expected a whole decimal number within 32 "
       "bits\n"},
      {"ShortObjectFile", withFile("o.txt", "10\n0 0\n11\n1.5\n"), "",
       "o.txt: ends early after line 4: expected coordinate 2 of point 2 (of 3), a decimal "
       "number\n"},
      {"ShortSiteFile", withFile("p.txt", "20\n5 5\n"), "",
       "p.txt: ends early after line 2: expected the label of point 2 (of 2), a whole decimal "
       "number\n"},
      {"NanCoordinate", withFile("p.txt", "20\n5 nan\n21\n0 0\n"), "",
       "p.txt: line 2: coordinate 2 of point 1 (of 2) is \"nan\"; expected a finite decimal "
       "number\n"},
      {"NegativeObjectCount", withValue(1, "-1"), "",
       "conf.txt: value 1 (number of objects) is -1; a count must not be negative\n"},
      {"NegativeSiteCount", withValue(2, "-2"), "",
       "conf.txt: value 2 (number of sites) is -2; a count must not be negative\n"},
      {"KBelowOne", withValue(5, "0"), "",
       "conf.txt: value 5 (k) is 0; k must be between 1 and the number of sites (2)\n"},
      {"KAboveSites", withValue(5, "3"), "",
       "conf.txt: value 5 (k) is 3; k must be between 1 and the number of sites (2)\n"},
      {"LBelowOne", withValue(6, "0"), "", "conf.txt: value 6 (L) is 0; L must be at least 1\n"},
      {"DimNotTwo", threeCoordinates, "", "conf.txt: value 10 (dim) is 3; dim must be 2\n"},
      {"MBelowOne", withValue(8, "0"), "", "conf.txt: value 8 (m) is 0; m must be at least 1\n"},
      {"CapacityBelowTwo", withValue(9, "1"), "",
       "conf.txt: value 9 (M) is 1; M must be at least 2\n"},
      {"TwoMAboveCapacityPlusOne", withValue(8, "26"), "",
       "conf.txt: value 8 (m) is 26; 2 x m must not exceed M + 1 (M is 50)\n"},
      {"ReinsertBelowOne", withValue(11, "0"), "",
       "conf.txt: value 11 (reinsert_p) is 0; reinsert_p must be between 1 and M (50)\n"},
      {"ReinsertAboveCapacity", withValue(11, "51"), "",
       "conf.txt: value 11 (reinsert_p) is 51; reinsert_p must be between 1 and M (50)\n"},
      {"UnknownMethodZero", withValue(7, "0"), "",
       "conf.txt: value 7 (method code) is 0; the method codes are 1 and 2 (overlap table), 3 "
       "(apriori), 4 (plane sweep) and 5 (filter)\n"},
      {"UnknownMethodSix", withValue(7, "6"), "",
       "conf.txt: value 7 (method code) is 6; the method codes are 1 and 2 (overlap table), 3 "
       "(apriori), 4 (plane sweep) and 5 (filter)\n"},
      // The data files are read before the method code is looked at.
      {"UnknownMethodAfterMissingSites", unknownAndNoSites, "File p.txt does not exist!\n", ""},
      {"ContractBeforeMethodCode", unknownAndBadK, "",
       "conf.txt: value 5 (k) is 0; k must be between 1 and the number of sites (2)\n"},
  };
}

class ErrorsTest : public testing::TestWithParam<errorCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it picks over the six X characters, so it needs a writable string
    // that outlives the call.
    std::string pattern = (fs::temp_directory_path() / "maxrnn-errors-XXXXXX").string();
    scratch_ = mkdtemp(pattern.data());
    // The program runs one level below the scratch folder, so anything left beside its folder is
    // removed along with it.
    folder_ = scratch_ / "run";
    fs::create_directory(folder_);
  }
  // GoogleTest calls this after failed checks as well, so a failing case does not leave its folder
  // behind.
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path scratch_;
  fs::path folder_;
};

TEST_P(ErrorsTest, EndsWithItsMessageStatusOneAndNoOutputFile) {
  const errorCase& c = GetParam();
  // The stream is a temporary that closes at the end of the statement, so the files are written
  // out before the program starts.
  for (const auto& [name, content] : c.files) std::ofstream(folder_ / name) << content;
  const runResult result = runProgram(folder_);
  // These checks do not stop the test, so a wrong status still lets both streams be compared and
  // shown.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_FALSE(fs::exists(folder_ / "debug.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "time.txt"));
}

INSTANTIATE_TEST_SUITE_P(BadInputs, ErrorsTest, testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<errorCase>& info) {
                           // GoogleTest accepts only unique names of letters, digits and
                           // underscores here, which a new entry in errorCases has to respect.
                           return std::string(info.param.name);
                         });

}  // namespace
