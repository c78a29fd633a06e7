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
  fs::path root;
  scratch() {
    std::string pattern = (fs::temp_directory_path() / "maxrnn-e2e-XXXXXX").string();
    root = mkdtemp(pattern.data());
  }
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
};

struct runResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with folder as its working directory and no input; its two
// streams go to files beside the folder, so the folder holds only what it wrote.
inline runResult runProgram(const fs::path& folder) {
  const char* program = std::getenv("MAXRNN_BIN");
  if (program == nullptr) {
    ADD_FAILURE() << "MAXRNN_BIN names the program under test";
    return {};
  }
  const fs::path outPath = folder.parent_path() / "stdout";
  const fs::path errPath = folder.parent_path() / "stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  runResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

}  // namespace maxrnn::e2e
