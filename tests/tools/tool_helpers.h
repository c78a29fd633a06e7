#pragma once
// Running the companion programs and maxrnn in scratch folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/run_program.h"

namespace maxrnn::tools::testing {

namespace fs = std::filesystem;
using processResult = e2e::runResult;
using e2e::readFile;
using e2e::runIn;
using scratchFolder = e2e::scratch;

inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A program under test: the environment variable's value when set, else the path
// the build compiled in.
inline std::string programPath(const char* variable, const char* builtPath) {
  const char* path = std::getenv(variable);
  return path == nullptr ? std::string(builtPath) : std::string(path);
}
inline std::string maxrnnBin() {
  return programPath("MAXRNN_BIN", MAXRNN_BIN_PATH);
}
inline std::string reportBin() {
  return programPath("MAXRNN_REPORT", MAXRNN_REPORT_PATH);
}
inline std::string genBin() {
  return programPath("MAXRNN_GEN", MAXRNN_GEN_PATH);
}
inline std::string importBin() {
  return programPath("MAXRNN_IMPORT", MAXRNN_IMPORT_PATH);
}

// The first line where two texts differ, for a readable failure message.
inline std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string lineA, lineB;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "texts differ only in their final line break";
    if (!moreA || !moreB || lineA != lineB) {
      return "line " + std::to_string(line) + ": expected \"" + (moreA ? lineA : "<end>") +
             "\", got \"" + (moreB ? lineB : "<end>") + "\"";
    }
  }
}

// runIn with a setting: standard output to a file of one's choice (such as
// /dev/full) instead of a capture, a limit on the size of the files it writes.
using e2e::finishRun;
using e2e::runSetting;
using e2e::startedRun;
using e2e::startIn;
inline processResult runWith(const fs::path& folder, const std::string& program,
                             const std::vector<std::string>& args, const runSetting& setting) {
  return runIn(folder, program, args, setting);
}

// The names in a folder, sorted: what a program left there, temporary files
// included.
inline std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

}  // namespace maxrnn::tools::testing
