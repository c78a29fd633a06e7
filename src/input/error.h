#pragma once
// The exception types for input and file errors, one per kind; main prints the
// message and ends the process with status 1. The message holds no trailing
// newline; main ends the line. The kind alone says the stream: a catch of
// fixedMessageError before inputError is how a caller tells them apart.
#include <stdexcept>
#include <string>

namespace maxrnn {

// A value, file or request refused: the message goes to standard error.
struct inputError : std::runtime_error {
  explicit inputError(const std::string& message) : std::runtime_error(message) {}
};

// A message of the system's own fixed wording ("File %s does not exist!",
// "File debug.txt cannot be opened!"): it goes to standard output.
struct fixedMessageError : inputError {
  explicit fixedMessageError(const std::string& message) : inputError(message) {}
};

}  // namespace maxrnn
