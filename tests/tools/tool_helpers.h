#pragma once
// Running the companion programs and maxrnn in scratch folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace maxrnn::tools::testing {

namespace fs = std::filesystem;

struct processResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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

// A fresh folder under the system's temporary folder, removed at the end.
struct scratchFolder {
  fs::path path;
  scratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "maxrnn-tools-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~scratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  scratchFolder(const scratchFolder&) = delete;
  scratchFolder& operator=(const scratchFolder&) = delete;
};

// Runs program with args in folder; the streams go to files outside the folder, so
// the folder holds only what the program wrote.
inline processResult runIn(const fs::path& folder, const std::string& program,
                           const std::vector<std::string>& args) {
  const fs::path outPath = folder.parent_path() / (folder.filename().string() + ".stdout");
  const fs::path errPath = folder.parent_path() / (folder.filename().string() + ".stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  processResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

}  // namespace maxrnn::tools::testing
