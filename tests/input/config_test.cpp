/*
 * Runs the configuration and data set readers on small files and the validators on configurations
 * in memory, and compares nearly every message word for word. Reader tests write their input into
 * a scratchFolder and hand the returned paths on, either straight to readDataSet or inside a
 * configuration text for readConfig. Most validator tests start from validConfig() and change it.
 * Refusals come back through refusalOf, which turns an inputError into its text. Wording, line
 * counting and value numbering are therefore part of what is pinned here, and changing them in the
 * readers or validators means changing these strings.
 */
#include "input/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/run.h"
#include "input/error.h"

namespace maxrnn {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test's files, removed afterwards.
struct scratchFolder {
  fs::path path;
  scratchFolder() {
    // mkdtemp replaces the six X in place, so the pattern must end with them and live in a named,
    // writable string.
    std::string pattern = (fs::temp_directory_path() / "maxrnn-config-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // Removes nested folders too, which the test with the deep path relies on.
  ~scratchFolder() { fs::remove_all(path); }
  // The name may contain folders, but they must exist already, because the stream creates only the
  // file itself. Returns the full path.
  std::string write(const std::string& name, const std::string& content) const {
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before a reader gets the path.
    std::ofstream(path / name, std::ios::binary) << content;
    return (path / name).string();
  }
};

// The fourteen values, one per line, with the blank line after the seventh.
std::string confText(const std::string& counts, const std::string& objects,
                     const std::string& sites,
                     const std::string& tail = "1\n2\n2\n\n20\n50\n2\n15\n0\nd.txt\nq.txt\n") {
  // Only the two paths get their line end here; counts and tail must bring their own. The default
  // tail gives k 1, L 2, method 2, then m 20, M 50, dim 2, reinsert_p 15, no_histogram 0 and the
  // two file names.
  return counts + objects + "\n" + sites + "\n" + tail;
}

// Gives the text of the inputError that fn throws, or "no error" if it returns normally. Other
// exceptions pass through and fail the test. The flag is written only when an inputError was
// caught, so callers that check it preset it to the opposite of what they expect.
std::string refusalOf(const std::function<void()>& fn, bool* onStdout = nullptr) {
  try {
    fn();
  } catch (const inputError& error) {
    // The type of the exception decides, not its text; catching by reference keeps that type.
    if (onStdout) *onStdout = (dynamic_cast<const fixedMessageError*>(&error) != nullptr);
    return error.what();
  }
  return "no error";
}

TEST(ReadConfigTest, ReadsTheFourteenValuesAndBothDataFiles) {
  scratchFolder folder;
  // Line ends separate values just as spaces do: label 17 stands on one line and its coordinates
  // on the next. The third point also covers an exponent and a sign with a bare trailing point:
  // 1e2 is 100 and +5. is 5.
  const std::string objects = folder.write("o.txt", "17\n1.5 2.5\n-4\n-3 .25\n9 1e2 +5.\n");
  // Both sites carry label 8, so labels need not be unique.
  const std::string sites = folder.write("p.txt", "8 0 0\n8 10 -10\n");
  const std::string conf =
      folder.write("conf.txt", "3\n2\n" + objects + "\n" + sites +
                                   "\n1\n4\n2\n\n20\n50\n2\n15\n7\nd.txt\nq.txt\n");
  const config cfg = readConfig(conf);
  EXPECT_EQ(cfg.oFileName, objects);
  EXPECT_EQ(cfg.pFileName, sites);
  EXPECT_EQ(cfg.k, 1);
  EXPECT_EQ(cfg.L, 4);
  EXPECT_EQ(cfg.method, 2);
  EXPECT_EQ(cfg.rtreeInfo.m, 20);
  EXPECT_EQ(cfg.rtreeInfo.M, 50);
  EXPECT_EQ(cfg.rtreeInfo.reinsert_p, 15);
  EXPECT_EQ(cfg.rtreeConf.dim, 2);
  EXPECT_EQ(cfg.rtreeConf.no_histogram, 7);
  EXPECT_EQ(cfg.rtreeConf.dataFileName, "d.txt");
  EXPECT_EQ(cfg.rtreeConf.queryFileName, "q.txt");
  // None of the fourteen values sets this name, so it stays empty.
  EXPECT_EQ(cfg.rtreeConf.treeFileName, "");

  // Identifiers by position whatever the labels: objects 0..2, sites 3, 4.
  ASSERT_EQ(pointList_count(cfg.oList), 3);
  ASSERT_EQ(pointList_count(cfg.pList), 2);
  // After reading, remaining holds the announced count, the same number as the points in the list.
  EXPECT_EQ(cfg.oList.remaining, 3);
  EXPECT_EQ(cfg.pList.remaining, 2);
  const int32_t ids[] = {0, 1, 2};
  const int32_t labels[] = {17, -4, 9};
  const float xs[] = {1.5f, -3.0f, 100.0f};
  const float ys[] = {2.5f, 0.25f, 5.0f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cfg.oList.items[i].id, ids[i]);
    EXPECT_EQ(cfg.oList.items[i].label, labels[i]);
    // Exact comparison works because each of these values can be held in a float without rounding.
    EXPECT_EQ(cfg.oList.items[i].coords[0], xs[i]);
    EXPECT_EQ(cfg.oList.items[i].coords[1], ys[i]);
  }
  EXPECT_EQ(cfg.pList.items[0].id, 3);
  EXPECT_EQ(cfg.pList.items[1].id, 4);
  EXPECT_EQ(cfg.pList.items[1].coords[1], -10.0f);
}

TEST(ReadConfigTest, OneLineLayoutReadsAlike) {
  scratchFolder folder;
  const std::string objects = folder.write("o.txt", "0 1 2");
  const std::string sites = folder.write("p.txt", "0 3 4");
  const config lines = readConfig(folder.write("a.txt", confText("1\n1\n", objects, sites)));
  // Same values as confText's default tail, separated by spaces alone. Words after the fourteenth
  // value are ignored.
  const config oneLine = readConfig(folder.write(
      "b.txt", "1 1 " + objects + " " + sites + " 1 2 2 20 50 2 15 0 d.txt q.txt trailing words"));
  EXPECT_EQ(oneLine.oFileName, lines.oFileName);
  EXPECT_EQ(oneLine.k, lines.k);
  EXPECT_EQ(oneLine.L, lines.L);
  EXPECT_EQ(oneLine.rtreeInfo.reinsert_p, lines.rtreeInfo.reinsert_p);
  EXPECT_EQ(oneLine.pList.items[0].coords[1], 4.0f);
  EXPECT_EQ(oneLine.rtreeConf.queryFileName, "q.txt");
}

TEST(ReadDataSetTest, ReadsOnlyTheAnnouncedPoints) {
  scratchFolder folder;
  const std::string path = folder.write("o.txt", "1 0 0\n2 1 1\n3 2 2\nnot read at all\n");
  pointList list;
  // Two points with two coordinates each, identifiers from 10 on, so the second point gets 11. The
  // third line and the words after it would be refused or counted if reading went past the second
  // point.
  readDataSet(list, 2, 2, 10, path);
  ASSERT_EQ(pointList_count(list), 2);
  EXPECT_EQ(list.items[1].id, 11);
  EXPECT_EQ(list.items[1].label, 2);
}

TEST(ReadDataSetTest, KeepsTheFirstTwoOfDimCoordinates) {
  scratchFolder folder;
  const std::string path = folder.write("o.txt", "1 0.5 1.5 2.5\n2 3 4 5\n");
  pointList list;
  // With dim 3 the third coordinate is dropped but must still be consumed: otherwise 2.5 would be
  // taken for the label of the second point.
  readDataSet(list, 2, 3, 0, path);
  ASSERT_EQ(pointList_count(list), 2);
  EXPECT_EQ(list.items[1].label, 2);
  EXPECT_EQ(list.items[1].coords[0], 3.0f);
  EXPECT_EQ(list.items[1].coords[1], 4.0f);
}

TEST(ReadDataSetTest, ReadsWordsAndPathsOfAnyLength) {
  scratchFolder folder;
  const std::string longName(3000, 'n');
  std::string deepName;
  // Six folders, a to f, of 200 characters each: with the slashes 1206 characters, past the 1024
  // checked below, while each single name stays short enough for common file systems.
  for (char c = 'a'; c < 'g'; ++c) deepName += std::string(200, c) + "/";
  fs::create_directories(folder.path / deepName);
  deepName += "objects.txt";
  const std::string objects = folder.write(deepName, "5 1 2");
  const std::string sites = folder.write("p.txt", "0 3 4");
  // No files with these two names are created: readConfig stores the names without needing the
  // files.
  const std::string tail =
      "1\n1\n1\n20\n50\n2\n15\n0\n" + longName + "\n" + std::string(20000, 'q') + "\n";
  const config cfg = readConfig(folder.write("conf.txt", confText("1\n1\n", objects, sites, tail)));
  EXPECT_EQ(cfg.oFileName, objects);
  EXPECT_GT(cfg.oFileName.size(), 1024u);
  EXPECT_EQ(cfg.rtreeConf.dataFileName, longName);
  EXPECT_EQ(cfg.rtreeConf.queryFileName.size(), 20000u);
  EXPECT_EQ(cfg.oList.items[0].label, 5);
}

TEST(ReadDataSetTest, AHugeCountIsAFileThatEndsEarly) {
  scratchFolder folder;
  const std::string path = folder.write("o.txt", "1 0 0\n");
  pointList list;
  // The count fits in 32 bits, but at 16 bytes or more a point it stands for at least 32 GB. The
  // refusal must come from the missing second point, not from an attempt to make room for all of
  // them first.
  EXPECT_EQ(refusalOf([&] { readDataSet(list, 2'000'000'000, 2, 0, path); }),
            path +
                ": ends early after line 1: expected the label of point 2 (of 2000000000), "
                "a whole decimal number");
}

struct badFileCase {
  // Also used as the file name, so it appears in the path before the message.
  const char* name;
  const char* content;
  const char* message;  // after "<path>: "
};

TEST(ReadDataSetTest, ReportsFileLineAndValue) {
  const badFileCase cases[] = {
      {"short", "1 0 0\n2 5",
       "ends early after line 2: expected coordinate 2 of point 2 (of 3), a decimal number"},
      {"empty", "", "holds no value: expected the label of point 1 (of 3), a whole decimal number"},
      {"nan", "1 0 0\n\n2 nan 1\n",
       "line 3: coordinate 1 of point 2 (of 3) is \"nan\"; expected a finite decimal number"},
      {"inf", "1 0 -inf\n",
       "line 1: coordinate 2 of point 1 (of 3) is \"-inf\"; expected a finite decimal number"},
      {"huge", "1 1e39 0\n",
       "line 1: coordinate 1 of point 1 (of 3) is \"1e39\"; expected a decimal number within the "
       "range of "
       "single precision"},
      {"word", "1 0 0\n2 x 0\n",
       "line 2: coordinate 1 of point 2 (of 3) is \"x\"; expected a decimal number"},
      {"label", "1.5 0 0\n",
       "line 1: the label of point 1 (of 3) is \"1.5\"; expected a whole decimal number within 32 "
       "bits"},
      {"wide", "4294967296 0 0\n",
       "line 1: the label of point 1 (of 3) is \"4294967296\"; expected a whole decimal number "
       "within 32 "
       "bits"},
  };
  for (const badFileCase& c : cases) {
    scratchFolder folder;
    const std::string path = folder.write(c.name, c.content);
    pointList list;
    // Starts as true, so the check below passes only if refusalOf really cleared it.
    bool onStdout = true;
    EXPECT_EQ(refusalOf([&] { readDataSet(list, 3, 2, 0, path); }, &onStdout),
              path + ": " + c.message);
    EXPECT_FALSE(onStdout);
  }
}

TEST(ReadConfigTest, ReportsAShortOrMalformedConfiguration) {
  const badFileCase cases[] = {
      {"empty", "", "holds no value: expected value 1 (number of objects), a whole decimal number"},
      {"short", "1\n1\no.txt\np.txt\n1\n1\n",
       "ends early after line 6: expected value 7 (method code), a whole decimal number"},
      {"words", "1\n1\no.txt\n", "ends early after line 3: expected value 4 (site file), a word"},
      {"k", "1\n1\no.txt\np.txt\nfirst\n",
       "line 5: value 5 (k) is \"first\"; expected a whole decimal number within 32 bits"},
      {"M", "1 1 o p 1 1 2\n\n20\n50.5\n",
       "line 4: value 9 (M) is \"50.5\"; expected a whole decimal number within 32 bits"},
  };
  for (const badFileCase& c : cases) {
    scratchFolder folder;
    const std::string path = folder.write(c.name, c.content);
    EXPECT_EQ(refusalOf([&] { (void)readConfig(path); }), path + ": " + c.message);
  }
}

TEST(ReadConfigTest, MissingFilesHaveTheirOwnMessagesOnStandardOutput) {
  scratchFolder folder;
  const std::string missing = (folder.path / "nothing.txt").string();
  bool onStdout = false;
  EXPECT_EQ(refusalOf([&] { (void)readConfig(missing); }, &onStdout),
            "File " + missing + " does not exist!");
  EXPECT_TRUE(onStdout);

  // The site file is tried only after the object file was read completely.
  const std::string objects = folder.write("o.txt", "0 1 2\n");
  const std::string conf = folder.write("conf.txt", confText("1\n1\n", objects, missing));
  EXPECT_EQ(refusalOf([&] { (void)readConfig(conf); }, &onStdout),
            "File " + missing + " does not exist!");
  const std::string badObjects = folder.write("bad.txt", "0 1\n");
  // Both files are at fault here, the objects cut short and the sites missing. The message about
  // the objects shows which one is read first.
  const std::string conf2 = folder.write("conf2.txt", confText("1\n1\n", badObjects, missing));
  EXPECT_EQ(
      refusalOf([&] { (void)readConfig(conf2); }),
      badObjects +
          ": ends early after line 1: expected coordinate 2 of point 1 (of 1), a decimal number");
}

TEST(ReadConfigTest, ADirectoryIsAFileThatCannotBeRead) {
  scratchFolder folder;
  pointList list;
  const std::string message = refusalOf([&] { readDataSet(list, 1, 2, 0, folder.path.string()); });
  // rfind from position 0 can match only at the start, so this compares the beginning and leaves
  // the text in the parentheses open.
  EXPECT_EQ(message.rfind(folder.path.string() + ": the file cannot be read (", 0), 0u) << message;
}

// A configuration that passes every check; each case breaks one value.
config validConfig() {
  config cfg;
  // No objects at all is legal, whereas k needs at least one site.
  cfg.oList.remaining = 0;
  cfg.pList.remaining = 3;
  cfg.pList.items.resize(3);
  // The upper end of the range for k, equal to the three sites.
  cfg.k = 3;
  cfg.L = 1;
  cfg.method = 2;
  cfg.rtreeConf.dim = 2;
  // m 1, M 2 and reinsert_p 2 lie on their limits: 2 x 1 does not exceed 2 + 1, and reinsert_p may
  // equal M.
  cfg.rtreeInfo = rtreeInfo{1, 2, 2, 0};
  return cfg;
}

TEST(ValidateConfigTest, AcceptsTheSmallestLegalValuesAndNoObjects) {
  EXPECT_EQ(refusalOf([] { validateConfig(validConfig()); }), "no error");
  config cfg = validConfig();
  // The tightest fit for a larger node: 2 x 20 is 40, exactly M + 1, and reinsert_p again equals
  // M.
  cfg.rtreeInfo.m = 20;
  cfg.rtreeInfo.M = 39;
  cfg.rtreeInfo.reinsert_p = 39;
  EXPECT_EQ(refusalOf([&] { validateConfig(cfg); }), "no error");
}

TEST(ValidateConfigTest, EachValueOutsideTheContractHasItsMessage) {
  struct contractCase {
    // Applied to a fresh validConfig(), so it should break one rule only; otherwise the message
    // depends on the order of the checks.
    std::function<void(config&)> change;
    const char* message;
  };
  const contractCase cases[] = {
      {[](config& c) { c.oList.remaining = -1; },
       "conf.txt: value 1 (number of objects) is -1; a count must not be negative"},
      {[](config& c) {
         // The message must show -5, which comes from remaining and not from the size of the
         // emptied list.
         c.pList.remaining = -5;
         c.pList.items.clear();
       },
       "conf.txt: value 2 (number of sites) is -5; a count must not be negative"},
      {[](config& c) { c.k = 0; },
       "conf.txt: value 5 (k) is 0; k must be between 1 and the number of sites (3)"},
      {[](config& c) { c.k = 4; },
       "conf.txt: value 5 (k) is 4; k must be between 1 and the number of sites (3)"},
      {[](config& c) { c.L = 0; }, "conf.txt: value 6 (L) is 0; L must be at least 1"},
      {[](config& c) { c.rtreeConf.dim = 3; }, "conf.txt: value 10 (dim) is 3; dim must be 2"},
      {[](config& c) { c.rtreeInfo.m = 0; }, "conf.txt: value 8 (m) is 0; m must be at least 1"},
      {[](config& c) {
         // reinsert_p goes down with M, and 2 x 1 still fits M + 1 = 2, so the lower limit of M is
         // the only rule broken.
         c.rtreeInfo.M = 1;
         c.rtreeInfo.reinsert_p = 1;
       },
       "conf.txt: value 9 (M) is 1; M must be at least 2"},
      {[](config& c) { c.rtreeInfo.m = 2; },
       "conf.txt: value 8 (m) is 2; 2 x m must not exceed M + 1 (M is 2)"},
      {[](config& c) { c.rtreeInfo.reinsert_p = 0; },
       "conf.txt: value 11 (reinsert_p) is 0; reinsert_p must be between 1 and M (2)"},
      {[](config& c) { c.rtreeInfo.reinsert_p = 3; },
       "conf.txt: value 11 (reinsert_p) is 3; reinsert_p must be between 1 and M (2)"},
  };
  for (const contractCase& c : cases) {
    config cfg = validConfig();
    c.change(cfg);
    bool onStdout = true;
    EXPECT_EQ(refusalOf([&] { validateConfig(cfg); }, &onStdout), c.message);
    EXPECT_FALSE(onStdout);
  }
  config cfg = validConfig();
  // 2 x m is 4294967294 and M + 1 is 2147483648, both beyond 32 bits, so the comparison needs
  // wider arithmetic. The second argument replaces "conf.txt", the name used when none is given.
  cfg.rtreeInfo.m = INT32_MAX;
  cfg.rtreeInfo.M = INT32_MAX;
  EXPECT_EQ(refusalOf([&] { validateConfig(cfg, "my.conf"); }),
            "my.conf: value 8 (m) is 2147483647; 2 x m must not exceed M + 1 (M is 2147483647)");
}

TEST(ValidateMethodTest, NamesTheCodeAndTheValidOnes) {
  for (int32_t code : {1, 2, 3, 4, 5}) {
    EXPECT_EQ(refusalOf([&] { validateMethod(code, "conf.txt"); }), "no error");
  }
  // The neighbours on both sides of the valid range, and a negative code.
  for (int32_t code : {0, 6, -1}) {
    EXPECT_EQ(refusalOf([&] { validateMethod(code, "conf.txt"); }),
              "conf.txt: value 7 (method code) is " + std::to_string(code) +
                  "; the method codes are 1 and 2 (overlap table), 3 (apriori), 4 (plane sweep) "
                  "and 5 (filter)");
  }
}

}  // namespace
}  // namespace maxrnn
