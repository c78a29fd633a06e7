// maxrnn-gen: the same seed gives the same folder, every conf value comes from its
// option, and each distribution has its shape (the grid: integers, ties, duplicates).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "common/outputs/datafiles.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

// Rows are read as label, x, y until an extraction fails, so a row that does not parse ends the
// list early without an error. Labels are dropped and the file's order is kept.
std::vector<std::pair<double, double>> coordinates(const fs::path& dataFile) {
  std::istringstream in(readFile(dataFile));
  std::vector<std::pair<double, double>> points;
  int label = 0;
  double x = 0, y = 0;
  while (in >> label >> x >> y) points.push_back({x, y});
  return points;
}

// The arguments are taken by value, so adding --out leaves the caller's list as it was. The
// program runs in the parent of the target folder, and callers check the returned status before
// they read the files.
processResult generate(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.end(), {"--out", folder.string()});
  return runIn(folder.parent_path(), genBin(), args);
}

// Folders a and b share seed 5 and must agree in all three files, conf.txt included; c uses seed 6
// and must differ in its objects.
TEST(Gen, SameSeedSameFilesOtherSeedOtherPoints) {
  const scratchFolder scratch;
  for (const char* distribution : {"uniform", "clusters", "grid"}) {
    SCOPED_TRACE(distribution);
    const std::vector<std::string> args = {"--distribution", distribution, "--objects", "200",
                                           "--sites",        "30"};
    // Each call copies the shared arguments, so a run gets exactly one --seed.
    auto withSeed = [&](const char* seed) {
      std::vector<std::string> a = args;
      a.insert(a.end(), {"--seed", seed});
      return a;
    };
    // A failed run ends the whole test here, before any missing output could be compared.
    ASSERT_EQ(generate(scratch.path / "a", withSeed("5")).status, 0);
    ASSERT_EQ(generate(scratch.path / "b", withSeed("5")).status, 0);
    ASSERT_EQ(generate(scratch.path / "c", withSeed("6")).status, 0);
    for (const char* file : {"conf.txt", "objects.txt", "sites.txt"}) {
      EXPECT_EQ(readFile(scratch.path / "a" / file), readFile(scratch.path / "b" / file)) << file;
    }
    EXPECT_NE(readFile(scratch.path / "a" / "objects.txt"),
              readFile(scratch.path / "c" / "objects.txt"));
    // Two files cut short in the same way would still compare equal; the counts rule that out.
    EXPECT_EQ(countDataFilePoints((scratch.path / "a" / "objects.txt").string(), 2), 200);
    EXPECT_EQ(countDataFilePoints((scratch.path / "a" / "sites.txt").string(), 2), 30);
    // The next distribution reuses these folder names, so they are emptied to keep old files out
    // of its comparison.
    fs::remove_all(scratch.path / "a"), fs::remove_all(scratch.path / "b");
    fs::remove_all(scratch.path / "c");
  }
}

TEST(Gen, EveryConfValueComesFromItsOption) {
  const scratchFolder scratch;
  ASSERT_EQ(generate(scratch.path / "f", {"--objects",
                                          "7",
                                          "--sites",
                                          "3",
                                          "-k",
                                          "2",
                                          "-L",
                                          "4",
                                          "--method",
                                          "5",
                                          "-m",
                                          "3",
                                          "-M",
                                          "9",
                                          "--dim",
                                          "2",
                                          "--reinsert-p",
                                          "4",
                                          "--no-histogram",
                                          "1",
                                          "--objects-file",
                                          "o.dat",
                                          "--sites-file",
                                          "p.dat",
                                          "--data-file-name",
                                          "d.bin",
                                          "--query-file-name",
                                          "q.bin"})
                .status,
            0);
  // The match is by position: 3 appears first for --sites and again for -m, 2 for -k and then
  // --dim, 4 for -L and then --reinsert-p. The eighth line stays empty, as no option above sets
  // it.
  EXPECT_EQ(readFile(scratch.path / "f" / "conf.txt"),
            "7\n3\no.dat\np.dat\n2\n4\n5\n\n3\n9\n2\n4\n1\nd.bin\nq.bin\n");
  // The names must also be used for the files written, not just recorded in conf.txt.
  EXPECT_TRUE(fs::exists(scratch.path / "f" / "o.dat"));
  EXPECT_TRUE(fs::exists(scratch.path / "f" / "p.dat"));
  // The generated folder runs as it is.
  const processResult run = runIn(scratch.path / "f", maxrnnBin(), {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Influence value = "), std::string::npos);
}

TEST(Gen, DistributionsHaveTheirShape) {
  const scratchFolder scratch;
  // No --distribution is given, so this checks the default one. The range is half-open: 0 may
  // occur, 50 may not.
  ASSERT_EQ(generate(scratch.path / "u", {"--objects", "500", "--extent", "50"}).status, 0);
  for (auto [x, y] : coordinates(scratch.path / "u" / "objects.txt")) {
    EXPECT_TRUE(x >= 0 && x < 50 && y >= 0 && y < 50) << x << " " << y;
  }
  ASSERT_EQ(
      generate(scratch.path / "g", {"--distribution", "grid", "--objects", "300", "--sites", "50"})
          .status,
      0);
  const auto grid = coordinates(scratch.path / "g" / "objects.txt");
  std::set<std::pair<double, double>> distinct(grid.begin(), grid.end());
  // The set merges equal pairs, so a smaller set means repeats. With 14 x 14 = 196 grid places for
  // 300 objects, at least 104 must repeat, whatever the seed.
  EXPECT_LT(distinct.size(), grid.size()) << "coincident objects";
  // 350 is the 300 objects plus the 50 sites, at two points per grid place: sqrt(175) is about
  // 13.2, rounded up to 14, so coordinates run from 0 to 13.
  const int side = static_cast<int>(std::ceil(std::sqrt(350 / 2.0)));
  for (auto [x, y] : grid) {
    EXPECT_EQ(x, std::floor(x));
    EXPECT_TRUE(x >= 0 && x < side && y >= 0 && y < side);
  }
  ASSERT_EQ(generate(scratch.path / "c", {"--distribution", "clusters", "--clusters", "2",
                                          "--spread", "0.01", "--objects", "400"})
                .status,
            0);
  // Two tight clusters: almost every object lies within 5 spreads of one of two places.
  const auto clustered = coordinates(scratch.path / "c" / "objects.txt");
  // The reference places are members of the clusters, not their centres. front() needs at least
  // one parsed point.
  const auto first = clustered.front();
  std::pair<double, double> second = first;
  for (auto p : clustered) {
    // There is no break, so the last point farther than 50 from the first one stays. If none is
    // that far, second remains equal to first and both distances below coincide.
    if (std::hypot(p.first - first.first, p.second - first.second) > 50) second = p;
  }
  size_t near = 0;
  for (auto p : clustered) {
    const double d1 = std::hypot(p.first - first.first, p.second - first.second);
    const double d2 = std::hypot(p.first - second.first, p.second - second.second);
    near += std::min(d1, d2) < 100 ? 1 : 0;
  }
  // Up to 5 of the 400 objects may lie farther out, which leaves room for the tails of a random
  // spread.
  EXPECT_GE(near, 395u);
}

}  // namespace
}  // namespace maxrnn::tools::testing
