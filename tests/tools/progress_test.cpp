// The progress bar's line and where it is drawn.
#include "progress/progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "tool_helpers.h"

namespace maxrnn::tools {
namespace {

// One call of progress_line and the exact text it must return; name only labels a failed check.
struct lineCase {
  const char* name;
  // A total of 0 stands for an unknown total, which drops the percentage, the bar and the time
  // left. done may exceed total.
  int64_t done, total;
  double seconds;
  int width;
  std::string expected;
};

TEST(ProgressLine, ShowsPercentageBarCountsTimeAndRate) {
  // The rate is done / seconds and the time left is what remains at that rate: 50 of 100 in 10 s
  // gives 5.00/s and 00:10. With 150 of 100 the count is capped but the rate is not: 150 / 2 =
  // 75.00. The time left uses the unrounded rate, so 1 of 2 in 4000 s shows 0.00/s yet 1:06:40.
  // Part-filled cells are dropped: a quarter of ten cells draws two.
  const lineCase cases[] = {
      {"half", 50, 100, 10, 80,
       "Reading  50% |##################                  | 50/100 [00:10<00:10, 5.00/s]"},
      {"none yet: no time left known", 0, 100, 0, 80,
       "Reading   0% |                                        | 0/100 [00:00<?, 0.00/s]"},
      {"done", 100, 100, 2, 80,
       "Reading 100% |##################################| 100/100 [00:02<00:00, 50.00/s]"},
      {"beyond the total counts as done", 150, 100, 2, 80,
       "Reading 100% |##################################| 100/100 [00:02<00:00, 75.00/s]"},
      {"narrow: the bar shrinks to ten", 1, 4, 1, 51,
       "Reading  25% |##        | 1/4 [00:01<00:03, 1.00/s]"},
      {"hours", 1, 2, 4000, 80,
       "Reading  50% |#################                  | 1/2 [1:06:40<1:06:40, 0.00/s]"},
      {"unknown total", 1234, 0, 2, 80, "Reading 1234 [00:02, 617/s]"},
      {"unknown total, nothing yet: the time only", 0, 0, 65, 80, "Reading [01:05]"},
      {"cut to the width", 50, 100, 10, 20, "Reading  50% |##### "},
  };
  for (const lineCase& c : cases) {
    EXPECT_EQ(progress_line("Reading", c.done, c.total, c.seconds, c.width), c.expected) << c.name;
    EXPECT_LE(
        static_cast<int>(progress_line("Reading", c.done, c.total, c.seconds, c.width).size()),
        c.width)
        << c.name;
  }
}

TEST(ProgressStream, DrawsOnATerminalOnlyUnlessAsked) {
  // ctest's standard error is a pipe or a file, never a terminal.
  unsetenv("MAXRNN_PROGRESS");
  EXPECT_EQ(progress_stream(), nullptr);
  // The last argument replaces a value already set. "1" selects standard error even though it is
  // no terminal here.
  setenv("MAXRNN_PROGRESS", "1", 1);
  EXPECT_EQ(progress_stream(), stderr);
  setenv("MAXRNN_PROGRESS", "0", 1);
  EXPECT_EQ(progress_stream(), nullptr);
  // The environment belongs to the whole process, so a value left here would reach later tests.
  unsetenv("MAXRNN_PROGRESS");
}

TEST(ProgressBar, IntoAFileWritesWholeLinesAndTheLastOne) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    // The inner block destroys the bar before the file is read and closed, so its destructor's
    // work is covered too and it never outlives its stream.
    progressBar bar(file, "Reading", 4);
    for (int i = 0; i < 4; ++i) bar.add();
    bar.finish();
    bar.finish();  // once only
  }
  // A stream open for update must be repositioned between writing and reading.
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) text += buffer;
  std::fclose(file);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string last = "Reading 100% |";
  // This has to stop the test: with no match, find and rfind would both return npos and agree, and
  // back() on an empty text is undefined.
  ASSERT_NE(text.rfind(last), std::string::npos) << text;
  EXPECT_EQ(text.find(last), text.rfind(last)) << "the last line once: " << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST(ProgressBar, WithoutAStreamDrawsNothing) {
  progressBar bar(nullptr, "Reading", 10);
  bar.add(5);
  bar.finish();  // nothing to write to: no crash, no output
  SUCCEED();
}

// MAXRNN_PROGRESS=1 draws maxrnn's bar on the controlling terminal, never into
// its outputs. script(1) gives the run a terminal of its own while standard output
// and standard error go to files.
TEST(ProgramProgress, GoesToTheTerminalAndLeavesTheOutputsAsTheyAre) {
  const std::string script = "/usr/bin/script";
  if (access(script.c_str(), X_OK) != 0) GTEST_SKIP() << "script(1) is missing (bsdutils)";
  testing::scratchFolder folder;
  std::string objects, sites;
  for (int i = 0; i < 400; ++i) {
    // Label, x and y, the same on every run: i = 3 gives "3 10 62". As 101 and 97 are coprime, no
    // two of the 400 points coincide.
    objects += std::to_string(i) + " " + std::to_string((i * 37) % 101) + " " +
               std::to_string((i * 53) % 97) + "\n";
  }
  for (int i = 0; i < 9; ++i) {
    sites += std::to_string(i) + " " + std::to_string(i * 11) + " " + std::to_string(i * 10) + "\n";
  }
  testing::writeFile(folder.path / "objects.txt", objects);
  testing::writeFile(folder.path / "sites.txt", sites);
  // The first two lines must match the 400 objects and 9 sites written above.
  testing::writeFile(folder.path / "conf.txt",
                     "400\n9\nobjects.txt\nsites.txt\n1\n3\n2\n\n20\n50\n2\n15\n0\na\nb\n");
  const std::string program = testing::maxrnnBin();
  std::map<std::string, std::string> outputs[2];
  for (int asked = 0; asked < 2; ++asked) {
    const std::string command =
        std::string(asked ? "MAXRNN_PROGRESS=1 " : "") + "'" + program + "' > out.txt 2> err.txt";
    // -e passes on the program's exit status, which the check below relies on; -q keeps script's
    // own messages out.
    const testing::processResult run =
        testing::runIn(folder.path, script, {"-qec", command, "typescript"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"out.txt", "err.txt", "debug.txt", "typescript"}) {
      // Both runs write the same file names, so each run's files are read before the next
      // overwrites them.
      outputs[asked][name] = testing::readFile(folder.path / name);
    }
  }
  EXPECT_EQ(outputs[0]["out.txt"], outputs[1]["out.txt"]);
  EXPECT_EQ(outputs[0]["err.txt"], outputs[1]["err.txt"]);
  EXPECT_EQ(outputs[0]["debug.txt"], outputs[1]["debug.txt"]);
  // Two empty outputs would also compare equal; this shows that the run printed its result.
  EXPECT_NE(outputs[0]["out.txt"].find("The Result set is:"), std::string::npos);
  EXPECT_EQ(outputs[0]["typescript"].find("Step 7: Iterative Step"), std::string::npos);
  EXPECT_NE(outputs[1]["typescript"].find("Step 7: Iterative Step"), std::string::npos)
      << outputs[1]["typescript"];
}

}  // namespace
}  // namespace maxrnn::tools
