#pragma once
// Running the real program (MAXRNN_BIN) in a folder, for the whole-run tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace maxrnn::e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh temporary folder, removed with everything in it.
struct scratch {
  fs::path path;
  scratch() {
    std::string pattern = (fs::temp_directory_path() / "maxrnn-e2e-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
};

struct runResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs program with args, folder as its working directory and no input; its two
// streams go to files beside the folder, so the folder holds only what it wrote.
inline runResult runIn(const fs::path& folder, const std::string& program,
                       const std::vector<std::string>& args = {}) {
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
  runResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::error_code ignored;
  fs::remove(outPath, ignored);
  fs::remove(errPath, ignored);
  return result;
}

// Runs the program under test (MAXRNN_BIN) in folder.
inline runResult runProgram(const fs::path& folder) {
  const char* program = std::getenv("MAXRNN_BIN");
  if (program == nullptr) {
    ADD_FAILURE() << "MAXRNN_BIN names the program under test";
    return {};
  }
  return runIn(folder, program);
}

}  // namespace maxrnn::e2e
