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

// How runWith starts a program: standard output to a file of one's choice (such as
// /dev/full) instead of a capture, and a limit on the size of the files it writes.
struct runSetting {
  std::string standardOutput;  // empty: captured into processResult::out
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // With the limit, a write beyond it fails with EFBIG instead of raising SIGXFSZ.
  bool ignoreFileSizeSignal = true;
};

// runIn with the setting; status is 128 + the signal for a program a signal ended.
inline processResult runWith(const fs::path& folder, const std::string& program,
                             const std::vector<std::string>& args, const runSetting& setting) {
  const fs::path outPath = folder.parent_path() / (folder.filename().string() + ".stdout");
  const fs::path errPath = folder.parent_path() / (folder.filename().string() + ".stderr");
  const std::string out =
      setting.standardOutput.empty() ? outPath.string() : setting.standardOutput;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int inFd = open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || inFd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (setting.fileSizeLimit != RLIM_INFINITY) {
      // The limit holds for every write, the captures' too: keep it above them.
      const rlimit limit{setting.fileSizeLimit, setting.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      if (setting.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  processResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (setting.standardOutput.empty()) result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::error_code ignored;
  fs::remove(outPath, ignored);
  fs::remove(errPath, ignored);
  return result;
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
