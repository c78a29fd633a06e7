#pragma once
// Running the real program (MAXRNN_BIN) in a folder, for the whole-run tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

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

// How a program is started: environment changes (nullopt unsets), where standard
// output goes (a capture beside the folder, a path such as /dev/full, or an open
// descriptor), and limits on the size of the files it writes and on its address
// space.
struct runSetting {
  std::map<std::string, std::optional<std::string>> env{};
  std::string standardOutput{};  // empty: captured into runResult::out
  int standardOutputFd = -1;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // With the limit, a write beyond it fails with EFBIG instead of raising SIGXFSZ.
  bool ignoreFileSizeSignal = true;
  rlim_t addressSpace = 0;  // 0: no limit
};

// A program started and not yet waited for.
struct startedRun {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
  bool captured = true;
};

// Starts program with args, folder as its working directory and no input; its two
// streams go to files beside the folder, so the folder holds only what it wrote.
inline startedRun startIn(const fs::path& folder, const std::string& program,
                          const std::vector<std::string>& args = {},
                          const runSetting& setting = {}) {
  startedRun run;
  run.out = folder.parent_path() / (folder.filename().string() + ".stdout");
  run.err = folder.parent_path() / (folder.filename().string() + ".stderr");
  run.captured = setting.standardOutput.empty() && setting.standardOutputFd < 0;
  // Everything the child needs is made before fork: other threads may be running.
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : setting.env) {
    if (value) {
      values[name] = *value;
    } else {
      values.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : values) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string outPath =
      setting.standardOutput.empty() ? run.out.string() : setting.standardOutput;
  const std::string errPath = run.err.string();
  const std::string where = folder.string();
  run.pid = fork();
  if (run.pid == 0) {
    const int out = setting.standardOutputFd >= 0
                        ? setting.standardOutputFd
                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(where.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The test may ignore SIGPIPE; the program meets it as a shell leaves it.
    signal(SIGPIPE, SIG_DFL);
    if (setting.fileSizeLimit != RLIM_INFINITY) {
      // The limit holds for every write, the captures' too: keep it above them.
      const rlimit limit{setting.fileSizeLimit, setting.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      if (setting.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
    }
    if (setting.addressSpace != 0) {
      const rlimit limit{setting.addressSpace, setting.addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return run;
}

// Waits for a started program; status is 128 + the signal for a program a signal
// ended.
inline runResult finishRun(const startedRun& run) {
  int status = 0;
  waitpid(run.pid, &status, 0);
  runResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (run.captured) result.out = readFile(run.out);
  result.err = readFile(run.err);
  std::error_code ignored;
  fs::remove(run.out, ignored);
  fs::remove(run.err, ignored);
  return result;
}

inline runResult runIn(const fs::path& folder, const std::string& program,
                       const std::vector<std::string>& args = {}, const runSetting& setting = {}) {
  return finishRun(startIn(folder, program, args, setting));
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
