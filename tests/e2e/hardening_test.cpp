// The real program (MAXRNN_BIN) against a hostile user and a failing machine: its
// results are replaced whole or not at all, values beyond the memory budget or the
// arithmetic are refused before anything is allocated, streams and unreadable
// files are reported as such, and the known blind spots of the method are named
// on standard error without changing the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.h"

namespace {

namespace fs = std::filesystem;
using maxrnn::e2e::readFile;
using maxrnn::e2e::runResult;
using maxrnn::e2e::scratch;
using clock_type = std::chrono::steady_clock;

// --- running the program ---

const char* programPath() {
  const char* program = std::getenv("MAXRNN_BIN");
  if (program == nullptr) ADD_FAILURE() << "MAXRNN_BIN names the program under test";
  return program;
}

// How a run is started (environment, standard output, limits): the whole-run
// tests' own runner, with the program under test.
using launch = maxrnn::e2e::runSetting;
using started = maxrnn::e2e::startedRun;

started start(const fs::path& folder, const launch& how = {}) {
  const char* program = programPath();
  return maxrnn::e2e::startIn(folder, program != nullptr ? program : "", {}, how);
}

runResult finish(const started& run) {
  return maxrnn::e2e::finishRun(run);
}

runResult runIn(const fs::path& folder, const launch& how = {}) {
  return finish(start(folder, how));
}

// --- inputs ---

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// conf.txt for object file o.txt and site file p.txt, values by position from 1.
std::string confText(int objects, int sites, const std::map<int, std::string>& changes = {}) {
  std::vector<std::string> values = {std::to_string(objects),
                                     std::to_string(sites),
                                     "o.txt",
                                     "p.txt",
                                     "1",
                                     "3",
                                     "2",
                                     "20",
                                     "50",
                                     "2",
                                     "15",
                                     "0",
                                     "d.txt",
                                     "q.txt"};
  for (const auto& [index, value] : changes) values[static_cast<size_t>(index - 1)] = value;
  std::string text;
  for (const std::string& value : values) text += value + "\n";
  return text;
}

std::string randomPoints(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100000);
  std::ostringstream text;
  for (int i = 0; i < count; ++i) {
    text << i << " " << coordinate(random) / 1000.0 << " " << coordinate(random) / 1000.0 << "\n";
  }
  return text.str();
}

// count objects at one point, with sites around it.
std::string samePoint(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + " 5 5\n";
  return text;
}
constexpr const char* kSitesAround = "0 0 0\n1 10 10\n2 0 10\n";

// A folder with a run of objects (and the sites around them), under changes.
void prepare(const fs::path& folder, const std::string& objects, int objectCount,
             const std::map<int, std::string>& changes = {},
             const std::string& sites = kSitesAround, int siteCount = 3) {
  write(folder / "conf.txt", confText(objectCount, siteCount, changes));
  write(folder / "o.txt", objects);
  write(folder / "p.txt", sites);
}

struct workFolder {
  scratch space;
  fs::path path = space.path / "run";
  workFolder() { fs::create_directory(path); }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Files a run left besides its results: its temporary files.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("debug.txt.", 0) == 0 || name.rfind("time.txt.", 0) == 0) names.push_back(name);
  }
  return names;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

double secondsSince(clock_type::time_point begin) {
  return std::chrono::duration<double>(clock_type::now() - begin).count();
}

// Whether the program under test runs through a wrapper script (valgrind's, say),
// which takes address space and time of its own.
bool wrapped() {
  const char* program = programPath();
  if (program == nullptr) return false;
  std::ifstream in(program, std::ios::binary);
  char start[2] = {};
  in.read(start, 2);
  return start[0] == '#' && start[1] == '!';
}

// What a refusal may take: a second beyond a run that finds no conf.txt.
double refusalSeconds() {
  static const double allowed = [] {
    workFolder folder;
    const auto begin = clock_type::now();
    launch how;
    const started run = start(folder.path, how);
    (void)finish(run);
    return secondsSince(begin) + 1.0;
  }();
  return allowed;
}

// --- results replaced whole or not at all ---

TEST(OutputFiles, TwoRunsSideBySideEachLeaveAWholePair) {
  workFolder folder;
  prepare(folder.path, randomPoints(1000, 7), 1000, {}, randomPoints(60, 8), 60);
  const runResult alone = runIn(folder.path);
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string want = readFile(folder.path / "debug.txt");
  ASSERT_EQ(lines(want).size(), 21u);
  for (int round = 0; round < (wrapped() ? 1 : 3); ++round) {
    fs::remove(folder.path / "debug.txt");
    fs::remove(folder.path / "time.txt");
    // Both write and replace the same two names while the other does.
    const started first = start(folder.path);
    workFolder other;  // the second run's streams go beside another folder
    launch second;
    second.standardOutput = (other.path / "out").string();
    const started next = start(folder.path, second);
    const runResult a = finish(first);
    int status = 0;
    waitpid(next.pid, &status, 0);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(folder.path / "debug.txt"), want);
    EXPECT_EQ(lines(readFile(folder.path / "time.txt")).size(), 9u);
    EXPECT_TRUE(temporaries(folder.path).empty());
  }
}

TEST(OutputFiles, SymbolicLinksAreReplacedNotFollowed) {
  workFolder folder;
  prepare(folder.path, samePoint(3), 3);
  write(folder.space.path / "elsewhere.txt", "not the program's\n");
  fs::create_symlink(folder.space.path / "elsewhere.txt", folder.path / "debug.txt");
  fs::create_symlink(folder.space.path / "nowhere.txt", folder.path / "time.txt");  // dangling
  const runResult run = runIn(folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::is_symlink(folder.path / "debug.txt"));
  EXPECT_FALSE(fs::is_symlink(folder.path / "time.txt"));
  EXPECT_EQ(lines(readFile(folder.path / "debug.txt")).size(), 21u);
  EXPECT_EQ(lines(readFile(folder.path / "time.txt")).size(), 9u);
  EXPECT_EQ(readFile(folder.space.path / "elsewhere.txt"), "not the program's\n");
  EXPECT_FALSE(fs::exists(folder.space.path / "nowhere.txt"));
}

TEST(OutputFiles, ResultsKeepTheModeNewFilesAlwaysHad) {
  workFolder folder;
  prepare(folder.path, samePoint(3), 3);
  const mode_t mask = umask(022);
  const runResult run = runIn(folder.path);
  umask(mask);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"debug.txt", "time.txt"}) {
    struct stat info {};
    ASSERT_EQ(stat((folder.path / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
  }
}

// A run that fails after its temporary files exist: how it is made to fail, and
// what it says.
enum class failure { none, signalWhilePrinting, pipeClosedAfterFirstLine };

struct failedRunCase {
  const char* name = "";
  std::string objects = {};
  int objectCount = 0;
  std::string sites = kSitesAround;
  int siteCount = 3;
  std::map<int, std::string> changes = {};
  std::map<std::string, std::optional<std::string>> env = {{"MAXRNN_THREADS", "1"},
                                                           {"MAXRNN_MEMORY_LIMIT", std::nullopt}};
  rlim_t addressSpace = 0;
  const char* stdoutPath = nullptr;
  failure how = failure::none;
  int status = 1;
  const char* errStart = "";  // standard error starts with it
};

std::vector<failedRunCase> failedRunCases() {
  // The iterative step over 40000 objects prints a progress line every 100 rows for
  // half a second: standard output fills several buffers while the run goes on.
  const std::string manyObjects = randomPoints(40000, 21);
  const std::string manySites = randomPoints(4000, 22);
  std::vector<failedRunCase> cases = {
      {.name = "StandardOutputOnAFullDevice",
       .objects = randomPoints(3, 1),
       .objectCount = 3,
       .stdoutPath = "/dev/full",
       .errStart = "maxrnn: standard output cannot be written\n"},
      {.name = "TerminatedWhilePrinting",
       .objects = manyObjects,
       .objectCount = 40000,
       .sites = manySites,
       .siteCount = 4000,
       .how = failure::signalWhilePrinting,
       .status = 128 + SIGTERM},
      {.name = "StandardOutputClosedByItsReader",
       .objects = manyObjects,
       .objectCount = 40000,
       .sites = manySites,
       .siteCount = 4000,
       .how = failure::pipeClosedAfterFirstLine,
       .status = 128 + SIGPIPE},
      // The levels of 60 coincident circles held to a small budget: before the
      // pairs, and before a join.
      {.name = "AprioriPairsBeyondTheBudget",
       .objects = samePoint(60),
       .objectCount = 60,
       .changes = {{7, "3"}},
       .env = {{"MAXRNN_MEMORY_LIMIT", "200000"}},
       .errStart = "apriori: the level of size 2 would hold 1770 candidates and take about "},
      {.name = "AprioriJoinBeyondTheBudget",
       .objects = samePoint(60),
       .objectCount = 60,
       .changes = {{7, "3"}},
       .env = {{"MAXRNN_MEMORY_LIMIT", "2000000"}},
       .errStart = "apriori: the level of size 2 holds 1770 candidates; joining it, with the "
                   "levels kept and a level of size 3 that grows as the last one did, would "
                   "take about "},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // The budget lets the run start; the address space does not hold the first
  // tree's reserved child slots (2 x 2^28 of 4 bytes). The sanitizer's shadow
  // memory needs far more address space than any such limit leaves.
  cases.push_back({.name = "OutOfMemoryUnderAnAddressSpaceLimit",
                   .objects = samePoint(3),
                   .objectCount = 3,
                   .changes = {{9, "268435456"}},
                   .env = {{"MAXRNN_THREADS", "1"}, {"MAXRNN_MEMORY_LIMIT", "1000000000000"}},
                   .addressSpace = rlim_t{1536} << 20,
                   .errStart = "maxrnn: out of memory\n"});
#endif
  return cases;
}

void PrintTo(const failedRunCase& c, std::ostream* out) {
  *out << c.name;
}

class FailedRun : public testing::TestWithParam<failedRunCase> {};

TEST_P(FailedRun, LeavesThePreviousPairAndNoTemporaryFile) {
  const failedRunCase& c = GetParam();
  if (c.addressSpace != 0 && wrapped()) GTEST_SKIP() << "a wrapper needs address space of its own";
  // A run ended by a signal leaves its threads' memory in use, which a checking
  // wrapper reports as lost.
  if (c.how != failure::none && wrapped()) GTEST_SKIP() << "a wrapper reports a signal's end";
  workFolder folder;
  prepare(folder.path, c.objects, c.objectCount, c.changes, c.sites, c.siteCount);
  write(folder.path / "debug.txt", "the previous statistics\n");
  write(folder.path / "time.txt", "the previous times\n");
  launch how;
  how.env = c.env;
  how.addressSpace = c.addressSpace;
  if (c.stdoutPath != nullptr) how.standardOutput = c.stdoutPath;
  int pipeEnds[2] = {-1, -1};
  if (c.how != failure::none) {
    // Neither end may stay open in the child but as its standard output.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    // A pipe of one page: the run's output (some 18 kB) fills it and its own buffer
    // long before the run ends. Its next write then meets the closed end however
    // late this side reads, or, with the end left open and unread, waits there: the
    // signal comes while it prints, however fast the run or busy the machine.
    ASSERT_GE(fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096), 4096);
    how.standardOutputFd = pipeEnds[1];
  }
  const started run = start(folder.path, how);
  if (c.how != failure::none) close(pipeEnds[1]);
  if (c.how == failure::pipeClosedAfterFirstLine) {
    char byte = 0;
    while (read(pipeEnds[0], &byte, 1) == 1 && byte != '\n') {
    }
    close(pipeEnds[0]);
  }
  if (c.how == failure::signalWhilePrinting) {
    // The pipe full and nothing read: the run waits in a write of its output.
    const auto begin = clock_type::now();
    int queued = 0;
    while (ioctl(pipeEnds[0], FIONREAD, &queued) == 0 && queued < 4096 &&
           secondsSince(begin) < 60) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(queued, 4096) << "the run did not fill its standard output";
    kill(run.pid, SIGTERM);
  }
  const runResult result = finish(run);
  if (c.how == failure::signalWhilePrinting) close(pipeEnds[0]);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_TRUE(startsWith(result.err, c.errStart)) << result.err;
  EXPECT_EQ(readFile(folder.path / "debug.txt"), "the previous statistics\n");
  EXPECT_EQ(readFile(folder.path / "time.txt"), "the previous times\n");
  EXPECT_TRUE(temporaries(folder.path).empty()) << temporaries(folder.path).front();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRun, testing::ValuesIn(failedRunCases()),
                         [](const testing::TestParamInfo<failedRunCase>& info) {
                           return std::string(info.param.name);
                         });

// --- values beyond the memory budget or the arithmetic ---

struct refusedValueCase {
  const char* name;
  std::map<int, std::string> changes;
  std::map<std::string, std::optional<std::string>> env;
  std::string errStart;
  std::string errPart;  // also somewhere in standard error
};

std::vector<refusedValueCase> refusedValueCases() {
  const std::map<std::string, std::optional<std::string>> defaultBudget = {
      {"MAXRNN_MEMORY_LIMIT", std::nullopt}};
  return {
      {"ABillionResultSlots",
       {{6, "1000000000"}},
       defaultBudget,
       "conf.txt: value 6 (L) is 1000000000; the run would take about ",
       " of them for the L result slots, beyond the memory budget of "},
      {"TheLargestNodeCapacity",
       {{9, "2147483647"}},
       defaultBudget,
       "conf.txt: value 9 (M) is 2147483647; the run would take about ",
       " of them for the M child slots that the trees reserve per directory node, beyond the "
       "memory budget of "},
      {"AnExplicitBudget",
       {{6, "1000000"}},
       {{"MAXRNN_MEMORY_LIMIT", "1000000"}},
       "conf.txt: value 6 (L) is 1000000; the run would take about ",
       "beyond the memory budget of 1000000 bytes (MAXRNN_MEMORY_LIMIT)\n"},
      {"AMalformedBudget",
       {},
       {{"MAXRNN_MEMORY_LIMIT", "8G"}},
       "MAXRNN_MEMORY_LIMIT is \"8G\"; it must be a whole number of bytes from 1 to "
       "9223372036854775807\n",
       ""},
      {"ANegativeBudget",
       {},
       {{"MAXRNN_MEMORY_LIMIT", "-5"}},
       "MAXRNN_MEMORY_LIMIT is \"-5\"; it must be a whole number of bytes",
       ""},
  };
}

void PrintTo(const refusedValueCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedValue : public testing::TestWithParam<refusedValueCase> {};

TEST_P(RefusedValue, AtOnceWithoutOutputFiles) {
  const refusedValueCase& c = GetParam();
  workFolder folder;
  prepare(folder.path, samePoint(3), 3, c.changes);
  launch how;
  how.env = c.env;
  const double allowed = refusalSeconds();
  const auto begin = clock_type::now();
  const runResult run = runIn(folder.path, how);
  EXPECT_LT(secondsSince(begin), allowed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(startsWith(run.err, c.errStart)) << run.err;
  EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder.path / "debug.txt"));
  EXPECT_FALSE(fs::exists(folder.path / "time.txt"));
  EXPECT_TRUE(temporaries(folder.path).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedValue, testing::ValuesIn(refusedValueCases()),
                         [](const testing::TestParamInfo<refusedValueCase>& info) {
                           return std::string(info.param.name);
                         });

// Nodes of 6 x 10^8 slots take 2400000032 bytes each: more than 32 bits hold. The
// budget holds the reserved slots (four nodes' worth), so the run goes ahead.
TEST(NodeStorage, SixHundredMillionSlotsGiveTheirFiguresIn64Bits) {
  if (wrapped()) GTEST_SKIP() << "4.8 GB of slots take a wrapper minutes";
  workFolder folder;
  prepare(folder.path, samePoint(3), 3, {{8, "300000000"}, {9, "600000000"}});
  launch how;
  how.env = {{"MAXRNN_MEMORY_LIMIT", "16000000000"}, {"MAXRNN_THREADS", "1"}};
  const runResult run = runIn(folder.path, how);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> debug = lines(readFile(folder.path / "debug.txt"));
  ASSERT_EQ(debug.size(), 21u);
  const int64_t nodesP = std::stoll(debug[7]);
  const int64_t nodesC = std::stoll(debug[9]);
  EXPECT_EQ(std::stoll(debug[8]), nodesP * 2400000032);
  EXPECT_EQ(std::stoll(debug[10]), nodesC * 2400000032);
  EXPECT_EQ(std::stoll(debug[12]),
            std::stoll(debug[2]) + (nodesP + nodesC) * 2400000032);  // table and trees
  EXPECT_GT(nodesP, 0);
  EXPECT_GT(nodesC, 0);
}

// --- inputs ---

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct refusedInputCase {
  const char* name;
  std::map<int, std::string> changes;
  std::string objects;
  std::string out;
  std::string err;
};

std::vector<refusedInputCase> refusedInputCases() {
  return {
      {"CoordinatesBeyond1e18",
       {},
       "0 5 5\n1 1e20 5\n2 5 5\n",
       "",
       "o.txt: line 2: coordinate 1 of point 2 (of 3) is \"1e20\"; coordinates must lie within "
       "+-1e18, where their squares stay within single precision\n"},
      {"NegativeCoordinatesBeyond1e18",
       {},
       "0 5 5\n1 5 -1.5e18\n2 5 5\n",
       "",
       "o.txt: line 2: coordinate 2 of point 2 (of 3) is \"-1.5e18\"; coordinates must lie "
       "within +-1e18, where their squares stay within single precision\n"},
      // Two coordinates per point read as three would blame the values.
      {"DimBeforeTheDataFiles",
       {{10, "3"}},
       "0 5 5\n1 5 5\n2 x 5\n",
       "",
       "conf.txt: value 10 (dim) is 3; dim must be 2\n"},
      {"AnEndlessDevice",
       {{3, "/dev/zero"}},
       "",
       "",
       "/dev/zero: line 1: the label of point 1 (of 3) is \"" + repeated("\\x00", 40) +
           "...\" (more than 1048576 characters); expected a whole decimal number within 32 "
           "bits\n"},
      {"ALoopOfLinks",
       {{3, "loop.txt"}},
       "",
       "File loop.txt does not exist!\n",
       "loop.txt: the file cannot be opened (Too many levels of symbolic links)\n"},
      {"ANameTooLong",
       {{3, std::string(300, 'n')}},
       "",
       "File " + std::string(300, 'n') + " does not exist!\n",
       std::string(300, 'n') + ": the file cannot be opened (File name too long)\n"},
      {"ControlBytesInAName",
       {{3, "o\x01\x1b[2J.txt"}},
       "",
       "File o\\x01\\x1b[2J.txt does not exist!\n",
       ""},
  };
}

void PrintTo(const refusedInputCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedInput : public testing::TestWithParam<refusedInputCase> {};

TEST_P(RefusedInput, IsNamedWithoutOutputFiles) {
  const refusedInputCase& c = GetParam();
  workFolder folder;
  prepare(folder.path, c.objects, 3, c.changes);
  fs::create_symlink("loop.txt", folder.path / "loop.txt");
  const double allowed = refusalSeconds();
  const auto begin = clock_type::now();
  const runResult run = runIn(folder.path);
  EXPECT_LT(secondsSince(begin), allowed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_FALSE(fs::exists(folder.path / "debug.txt"));
  EXPECT_TRUE(temporaries(folder.path).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedInput, testing::ValuesIn(refusedInputCases()),
                         [](const testing::TestParamInfo<refusedInputCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Inputs, APermissionDeniedIsNamedAfterTheFixedMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  workFolder folder;
  prepare(folder.path, samePoint(3), 3);
  fs::permissions(folder.path / "o.txt", fs::perms::none);
  const runResult run = runIn(folder.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "File o.txt does not exist!\n");
  EXPECT_EQ(run.err, "o.txt: the file cannot be opened (Permission denied)\n");
}

TEST(Inputs, CoordinatesAtTheBoundAreRead) {
  workFolder folder;
  prepare(folder.path, "0 1e18 -1e18\n1 5 5\n2 -1e18 1e18\n", 3);
  const runResult run = runIn(folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
}

// A writer thread feeds a FIFO and holds it open until the run is over: the program
// reads the points it needs and never waits for the end of the stream.
TEST(Inputs, AFifoFedByAWriterIsReadAsItComes) {
  workFolder folder;
  const std::string objects = randomPoints(200, 3);
  prepare(folder.path, objects, 200, {}, randomPoints(20, 4), 20);
  const runResult regular = runIn(folder.path);
  ASSERT_EQ(regular.status, 0) << regular.err;
  const std::string want = readFile(folder.path / "debug.txt");

  fs::remove(folder.path / "o.txt");
  ASSERT_EQ(mkfifo((folder.path / "o.txt").c_str(), 0600), 0);
  std::mutex lock;
  std::condition_variable done;
  bool runOver = false;
  bool heldToTheEnd = false;
  std::thread writer([&] {
    const int fd = open((folder.path / "o.txt").c_str(), O_WRONLY);
    if (fd < 0) return;
    // In pieces, so that values arrive cut at arbitrary places.
    for (size_t at = 0; at < objects.size(); at += 97) {
      const std::string piece = objects.substr(at, 97);
      if (::write(fd, piece.data(), piece.size()) < 0) break;
    }
    std::unique_lock<std::mutex> held(lock);
    heldToTheEnd = done.wait_for(held, std::chrono::seconds(60), [&] { return runOver; });
    close(fd);
  });
  const runResult streamed = runIn(folder.path);
  {
    const std::lock_guard<std::mutex> held(lock);
    runOver = true;
  }
  done.notify_one();
  writer.join();
  EXPECT_TRUE(heldToTheEnd) << "the run waited for the writer to close the FIFO";
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.out, regular.out);
  EXPECT_EQ(readFile(folder.path / "debug.txt"), want);
}

// --- warnings where the method is known to miss or to blur ---

struct warningCase {
  const char* name;
  std::string objects;
  int objectCount;
  std::string sites;
  int siteCount;
  std::map<int, std::string> changes;
  std::string err;
};

constexpr const char* kCoincidentWarning =
    "maxrnn: warning: 30 of 30 objects have an influence circle that coincides with "
    "another's (the same centre and radius); the method probes only the points where circles "
    "cross, and coincident circles cross nowhere, so the values may fall short where they "
    "overlap; maxrnn-plan gives the true value\n";

std::vector<warningCase> warningCases() {
  std::string nearSites;
  std::string nearObjects;
  for (int i = 0; i < 20; ++i) {
    nearObjects += std::to_string(i) + " " + std::to_string(5 + i * 1e-4) + " 5\n";
    nearSites += std::to_string(i) + " " + std::to_string(5 + i * 1e-4) + " 5.0004\n";
  }
  return {
      {"CoincidentCircles", samePoint(30), 30, kSitesAround, 3, {}, kCoincidentWarning},
      {"CoincidentCirclesUnderTheFilter",
       samePoint(30),
       30,
       kSitesAround,
       3,
       {{7, "5"}},
       kCoincidentWarning},
      // The plane sweep counts the intervals that coincident circles share.
      {"CoincidentCirclesUnderThePlaneSweep", samePoint(30), 30, kSitesAround, 3, {{7, "4"}}, ""},
      {"TinyRadii",
       nearObjects,
       20,
       nearSites,
       20,
       {},
       "maxrnn: warning: 20 of 20 influence radii are below 1e-3, within a hundred times the "
       "search's tolerance of 1e-5; results at that scale count near misses; rescale the data\n"},
      {"AnOrdinaryRun", randomPoints(300, 5), 300, randomPoints(30, 6), 30, {}, ""},
  };
}

void PrintTo(const warningCase& c, std::ostream* out) {
  *out << c.name;
}

class Warning : public testing::TestWithParam<warningCase> {};

TEST_P(Warning, GoesToStandardErrorAndChangesNoOutput) {
  const warningCase& c = GetParam();
  workFolder folder;
  prepare(folder.path, c.objects, c.objectCount, c.changes, c.sites, c.siteCount);
  const runResult run = runIn(folder.path);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out.find("warning"), std::string::npos);
  EXPECT_EQ(lines(readFile(folder.path / "debug.txt")).size(), 21u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Warning, testing::ValuesIn(warningCases()),
                         [](const testing::TestParamInfo<warningCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
