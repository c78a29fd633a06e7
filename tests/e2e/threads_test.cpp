// The thread count changes nothing: for every method, the whole-run fixtures and
// random cases large enough for every parallel step to split its work give the
// same standard output and "debug.txt" with 1, 2 and 16 threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace {

namespace fs = std::filesystem;
using maxrnn::e2e::readFile;
using maxrnn::e2e::scratch;

// `__FILE__` is the path given to the compiler, so the source tree must still be at that path when
// the tests run.
fs::path casesRoot() {
  return fs::path(__FILE__).parent_path() / "cases";
}

struct randomCase {
  std::string name;
  int objects;
  int sites;
  int method;
  int k;
  int L;
  int m;
  int M;
  int reinsert_p;
  const char* layout;  // "uniform", "grid" (integer ties), "clusters"
};

// Sizes above every step's block of work, so that each splits among workers.
const randomCase kRandomCases[] = {
    {"uniform_m1", 6000, 600, 1, 1, 3, 20, 50, 15, "uniform"},
    {"uniform_m2", 6000, 600, 2, 1, 5, 20, 50, 15, "uniform"},
    {"grid_m2_k2", 5000, 400, 2, 2, 4, 2, 6, 3, "grid"},
    {"clusters_m2", 5000, 300, 2, 1, 2, 4, 10, 4, "clusters"},
    {"uniform_m3", 60, 12, 3, 1, 3, 2, 4, 2, "uniform"},
    {"uniform_m4", 6000, 600, 4, 1, 1, 20, 50, 15, "uniform"},
    {"grid_m4", 5000, 500, 4, 3, 2, 3, 8, 2, "grid"},
    {"uniform_m5", 4000, 400, 5, 1, 2, 20, 50, 15, "uniform"},
    {"clusters_m5", 3000, 200, 5, 2, 3, 2, 4, 1, "clusters"},
};

// The generator is taken by reference and left advanced, so a second call continues its sequence
// instead of repeating the same points.
void writePoints(const fs::path& path, int count, const char* layout, std::mt19937& random) {
  std::ofstream out(path);
  std::uniform_real_distribution<double> uniform(0.0, 1000.0);
  std::uniform_int_distribution<int> cell(0, 60);
  std::normal_distribution<double> spread(0.0, 8.0);
  // A `std::string` makes the comparisons below test the text; `==` on the `const char*` itself
  // would compare addresses.
  const std::string kind = layout;
  for (int i = 0; i < count; ++i) {
    double x = 0;
    double y = 0;
    if (kind == "grid") {
      // Cells 0 to 60 give coordinates 0, 10, ..., 600, or 61 * 61 = 3721 places, so 5000 objects
      // must share some points exactly.
      x = cell(random) * 10;
      y = cell(random) * 10;
    } else if (kind == "clusters") {
      // Points go round seven centres in turn. For i = 5 the centre is (100 + 5 * 120, 500 + 2 *
      // 90) = (700, 680), with a normal spread of 8 on each axis.
      const int centre = i % 7;
      x = 100.0 + centre * 120.0 + spread(random);
      y = 500.0 + (centre % 3) * 90.0 + spread(random);
    } else {
      x = uniform(random);
      y = uniform(random);
    }
    char line[96];
    std::snprintf(line, sizeof line, "%d %.3f %.3f\n", i, x, y);
    out << line;
  }
}

void writeRandomCase(const randomCase& c, const fs::path& folder) {
  fs::create_directories(folder);
  // The seed comes from the name alone, so a case gets the same points on every run with the same
  // standard library, and renaming it changes them.
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.name) & 0xffffffffu));
  writePoints(folder / "objects.txt", c.objects, c.layout, random);
  writePoints(folder / "sites.txt", c.sites, c.layout, random);
  std::ofstream conf(folder / "conf.txt");
  // The order is that of the configuration file, not of the struct: k and L come before method.
  // For grid_m2_k2 the numbers after the two file names are 2, 4, 2, a blank line, then 2, 6, 2,
  // 3, 0.
  conf << c.objects << "\n"
       << c.sites << "\nobjects.txt\nsites.txt\n"
       << c.k << "\n"
       << c.L << "\n"
       << c.method << "\n\n"
       << c.m << "\n"
       << c.M << "\n2\n"
       << c.reinsert_p << "\n0\ndata.txt\nquery.txt\n";
}

// Whether fixture is empty decides the source of the input; generated is read only when it is.
struct threadCase {
  std::string name;
  fs::path fixture;  // a folder of cases/, or empty for a random case
  randomCase generated{};
};

// Each case runs once on one thread and then with each of these counts: the runs
// are the costly part under memcheck and the sanitizers.
const int kThreadCounts[] = {2, 16};

std::vector<threadCase> allCases() {
  std::vector<threadCase> cases;
  std::vector<fs::path> fixtures;
  for (const auto& entry : fs::directory_iterator(casesRoot())) {
    if (fs::exists(entry.path() / "conf.txt")) fixtures.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests stable.
  std::sort(fixtures.begin(), fixtures.end());
  for (const fs::path& fixture : fixtures) {
    cases.push_back({fixture.filename().string(), fixture, {}});
  }
  for (const randomCase& c : kRandomCases) cases.push_back({c.name, {}, c});
  return cases;
}

struct programOutput {
  std::string out;
  std::string debug;
};

// The thread count reaches the program through this process's environment, which startIn copies
// before the fork. runIn waits for the program to end, so the variable can be unset straight
// after.
programOutput runWithThreads(const fs::path& folder, int threads) {
  const char* program = std::getenv("MAXRNN_BIN");
  EXPECT_NE(program, nullptr) << "MAXRNN_BIN names the program";
  if (program == nullptr) return {};
  // Both the one-thread run and the later ones use the same folder. A file left by the run before
  // would otherwise pass for this run's statistics.
  fs::remove(folder / "debug.txt");
  setenv("MAXRNN_THREADS", std::to_string(threads).c_str(), 1);
  const maxrnn::e2e::runResult run = maxrnn::e2e::runIn(folder, program);
  unsetenv("MAXRNN_THREADS");
  EXPECT_EQ(run.status, 0) << run.err;
  return {run.out, readFile(folder / "debug.txt")};
}

class ThreadCount : public testing::TestWithParam<threadCase> {};

TEST_P(ThreadCount, OutputAndStatisticsEqualOneThreadsByteForByte) {
  const threadCase& c = GetParam();
  const scratch space;
  const fs::path folder = space.path / "case";
  if (c.fixture.empty()) {
    writeRandomCase(c.generated, folder);
  } else {
    // The program runs in a copy, so its debug.txt never lands among the fixtures.
    fs::copy(c.fixture, folder, fs::copy_options::recursive);
  }
  const programOutput one = runWithThreads(folder, 1);
  // readFile gives an empty string for a missing file, so without this check runs that wrote no
  // statistics would compare as equal.
  ASSERT_FALSE(one.debug.empty());
  for (const int threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const programOutput many = runWithThreads(folder, threads);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.debug, one.debug);
    if (!c.fixture.empty() && fs::exists(c.fixture / "stdout.expected")) {
      EXPECT_EQ(many.out, readFile(c.fixture / "stdout.expected"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WholeRuns, ThreadCount, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<threadCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and no
                           // duplicates. This binds the fixture folder names as well as those in
                           // kRandomCases.
                           return info.param.name;
                         });

TEST(ThreadCount, ABadThreadCountIsRefusedBeforeAnyOutput) {
  const char* program = std::getenv("MAXRNN_BIN");
  ASSERT_NE(program, nullptr);
  const scratch space;
  const fs::path folder = space.path / "case";
  fs::copy(casesRoot() / "overlap_three_l2", folder, fs::copy_options::recursive);
  // The values cover zero, a negative number, a word, a number with trailing text and one above
  // the limit of 1024.
  for (const char* bad : {"0", "-3", "two", "4x", "100000"}) {
    setenv("MAXRNN_THREADS", bad, 1);
    const maxrnn::e2e::runResult run = maxrnn::e2e::runIn(folder, program);
    unsetenv("MAXRNN_THREADS");
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_EQ(run.err, std::string("MAXRNN_THREADS is \"") + bad +
                           "\"; it must be a whole number from 1 to 1024\n");
    // The folder is shared by all five values, so the fixture itself must not contain a debug.txt.
    EXPECT_FALSE(fs::exists(folder / "debug.txt")) << bad;
  }
}

}  // namespace
