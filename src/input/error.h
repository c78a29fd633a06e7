#pragma once
// The exception types for input and file errors, one per kind; main prints the
// message and ends the process with status 1. The message holds no trailing
// newline; main ends the line.
#include <stdexcept>
#include <string>

namespace maxrnn {

// A value, file or request refused: the message goes to standard error.
struct inputError : std::runtime_error {
  // The stream the kind prints on: standard output for the fixed messages below.
  bool onStdout;
  explicit inputError(const std::string& message) : inputError(message, false) {}
  // The two kinds in one: what the companion tools still build (they move to the
  // kinds as their files are next edited).
  inputError(const std::string& message, bool toStdout)
      : std::runtime_error(message), onStdout(toStdout) {}
};

// A message of the system's own fixed wording ("File %s does not exist!",
// "File debug.txt cannot be opened!"): it goes to standard output.
struct fixedMessageError : inputError {
  explicit fixedMessageError(const std::string& message) : inputError(message, true) {}
};

}  // namespace maxrnn
