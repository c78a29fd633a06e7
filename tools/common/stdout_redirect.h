#pragma once
// The runs' steps print their progress with printf. The report keeps its own
// standard output clean by pointing file descriptor 1 elsewhere while they work:
// to /dev/null, or to a log file that then holds exactly what maxrnn would print.
#include <string>

namespace maxrnn::tools {

struct stdoutRedirect {
  int savedDescriptor = -1;

  // An empty path discards the output. Throws std::runtime_error when the target
  // cannot be opened.
  explicit stdoutRedirect(const std::string& path);
  ~stdoutRedirect();
  stdoutRedirect(const stdoutRedirect&) = delete;
  stdoutRedirect& operator=(const stdoutRedirect&) = delete;
};

}  // namespace maxrnn::tools
