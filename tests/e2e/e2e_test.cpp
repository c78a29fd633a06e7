// Whole runs of the real program (MAXRNN_BIN) on the fixtures in cases/: every
// folder there holds conf.txt with its data files, "stdout.expected" (the whole
// standard output) and "debug.expected" (the whole "debug.txt"). Each case runs in
// a fresh copy of its folder; both files must match byte for byte, the status must
// be 0 and "time.txt" must have its shape. The folders are listed when the test
// runs, so a new case needs no change here (MAXRNN_E2E_CASE=name runs one case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace {

namespace fs = std::filesystem;
using maxrnn::e2e::readFile;
using maxrnn::e2e::runProgram;
using maxrnn::e2e::runResult;
using maxrnn::e2e::scratch;

fs::path e2eRoot() {
  const char* root = std::getenv("MAXRNN_E2E");
  return root != nullptr ? fs::path(root) : fs::path(__FILE__).parent_path();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The first line where two texts part, for a message that stays short.
std::string firstDifference(const std::string& want, const std::string& got) {
  const std::vector<std::string> a = splitLines(want);
  const std::vector<std::string> b = splitLines(got);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "<no line>";
    const std::string y = i < b.size() ? b[i] : "<no line>";
    if (x != y) {
      return "line " + std::to_string(i + 1) + ":\n  expected: \"" + x + "\"\n  actual:   \"" + y +
             "\"";
    }
  }
  return "the texts differ only in their last line break";
}

// A fresh copy of a case folder without its expected files.
fs::path copyCase(const fs::path& from, const fs::path& scratchRoot) {
  const fs::path to = scratchRoot / from.filename();
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.path().extension() == ".expected") continue;
    fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive);
  }
  return to;
}

// Digits, a point and ten decimals.
bool isSeconds(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos || point == 0 || text.size() != point + 11) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Nine lines: seven steps, an empty line, the total; two ten-decimal numbers each.
void expectTimeShape(const fs::path& file) {
  ASSERT_TRUE(fs::exists(file)) << "time.txt was not written";
  const std::string text = readFile(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "time.txt ends without a line break";
  const std::vector<std::string> lines = splitLines(text);
  ASSERT_EQ(lines.size(), 9u) << text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 7) {
      EXPECT_EQ(lines[i], "") << "line 8 of time.txt";
    } else {
      const size_t tab = lines[i].find('\t');
      const bool shaped = tab != std::string::npos && isSeconds(lines[i].substr(0, tab)) &&
                          isSeconds(lines[i].substr(tab + 1));
      EXPECT_TRUE(shaped) << "line " << i + 1 << ": " << lines[i];
    }
  }
}

std::vector<fs::path> caseFolders() {
  std::vector<fs::path> folders;
  const fs::path cases = e2eRoot() / "cases";
  const char* only = std::getenv("MAXRNN_E2E_CASE");
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (!entry.is_directory()) continue;
    if (only != nullptr && entry.path().filename() != only) continue;
    folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

void runCase(const fs::path& folder) {
  SCOPED_TRACE("case " + folder.filename().string());
  ASSERT_TRUE(fs::exists(folder / "stdout.expected")) << "the case has no stdout.expected";
  ASSERT_TRUE(fs::exists(folder / "debug.expected")) << "the case has no debug.expected";
  const scratch space;
  const fs::path work = copyCase(folder, space.path);
  const runResult run = runProgram(work);
  EXPECT_EQ(run.status, 0);
  const std::string wantOut = readFile(folder / "stdout.expected");
  EXPECT_TRUE(run.out == wantOut) << "standard output, " << firstDifference(wantOut, run.out);
  ASSERT_TRUE(fs::exists(work / "debug.txt")) << "debug.txt was not written";
  const std::string wantDebug = readFile(folder / "debug.expected");
  const std::string gotDebug = readFile(work / "debug.txt");
  EXPECT_TRUE(gotDebug == wantDebug) << "debug.txt, " << firstDifference(wantDebug, gotDebug);
  expectTimeShape(work / "time.txt");
}

TEST(WholeRun, EveryCaseMatchesItsExpectedFiles) {
  const std::vector<fs::path> folders = caseFolders();
  ASSERT_FALSE(folders.empty()) << "no case under " << (e2eRoot() / "cases");
  for (const fs::path& folder : folders) runCase(folder);
}

// The frame's own failures: an output file that cannot be opened ends the run with
// the fixed message on standard output and status 1. A folder in the file's place
// cannot be opened for writing, whoever runs the test.
fs::path exampleCopy(const scratch& space) {
  return copyCase(e2eRoot() / "cases" / "overlap_three_l2", space.path);
}

TEST(WholeRun, DebugFileThatCannotBeOpenedStopsTheRunBeforeAnyStep) {
  const scratch space;
  const fs::path work = exampleCopy(space);
  fs::create_directory(work / "debug.txt");
  const runResult run = runProgram(work);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "File debug.txt cannot be opened!\n");
  EXPECT_TRUE(fs::is_empty(work / "debug.txt"));
  EXPECT_FALSE(fs::exists(work / "time.txt"));
}

TEST(WholeRun, TimeFileThatCannotBeOpenedLeavesACompleteDebugFile) {
  const scratch space;
  const fs::path work = exampleCopy(space);
  fs::create_directory(work / "time.txt");
  const runResult run = runProgram(work);
  EXPECT_EQ(run.status, 1);
  const std::string want = readFile(e2eRoot() / "cases" / "overlap_three_l2" / "stdout.expected") +
                           "File time.txt cannot be written!\n";
  EXPECT_EQ(run.out, want);
  EXPECT_EQ(readFile(work / "debug.txt"),
            readFile(e2eRoot() / "cases" / "overlap_three_l2" / "debug.expected"));
  EXPECT_TRUE(fs::is_empty(work / "time.txt"));
}

}  // namespace
