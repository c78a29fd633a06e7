#pragma once
// The one exception type for input and file errors. main prints the message and
// ends the process with status 1. Messages of the system's own fixed wording
// ("File %s does not exist!") go to standard output; all others to standard error.
// The message holds no trailing newline; main ends the line.
#include <stdexcept>
#include <string>

namespace maxrnn {

struct InputError : std::runtime_error {
  bool onStdout;
  InputError(const std::string& message, bool toStdout)
      : std::runtime_error(message), onStdout(toStdout) {}
};

}  // namespace maxrnn
