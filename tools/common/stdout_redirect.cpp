/*
 * Points file descriptor 1 at a file or /dev/null for the lifetime of one object, whose destructor
 * puts the saved descriptor back.
 */
#include "common/stdout_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace maxrnn::tools {

stdoutRedirect::stdoutRedirect(const std::string& path) {
  const char* target = path.empty() ? "/dev/null" : path.c_str();
  const int descriptor = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error(std::string(target) + ": cannot be written");
  // Text printed before the switch is still in stdio's buffer and would otherwise come out in the
  // target.
  std::fflush(stdout);
  savedDescriptor = ::dup(STDOUT_FILENO);
  if (savedDescriptor < 0 || ::dup2(descriptor, STDOUT_FILENO) < 0) {
    ::close(descriptor);
    // The destructor does not run after a throwing constructor, so the copy is closed here.
    if (savedDescriptor >= 0) ::close(savedDescriptor);
    throw std::runtime_error("standard output cannot be redirected");
  }
  ::close(descriptor);
}

stdoutRedirect::~stdoutRedirect() {
  // What the steps left in the buffer belongs to the target, not to the terminal.
  std::fflush(stdout);
  ::dup2(savedDescriptor, STDOUT_FILENO);
  ::close(savedDescriptor);
}

}  // namespace maxrnn::tools
