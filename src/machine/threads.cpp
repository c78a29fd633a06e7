/*
 * Checks a requested thread count first and consults the environment, then the hardware, only when
 * the request is 0.
 */
#include "machine/threads.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "input/error.h"
#include "machine/parallel.h"

namespace maxrnn {

namespace {

// The thread count a run takes when its parameters leave it open.
int32_t defaultThreads() {
  const char* text = std::getenv("MAXRNN_THREADS");
  // An empty variable counts as unset.
  if (text == nullptr || *text == '\0') return hardwareThreads();
  char* end = nullptr;
  // strtol never clears errno, so a stale value would reject good text.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Overflow shows in errno and trailing text at end: "8x" stops at the x and throws, as does
  // 1025.
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxThreads) {
    throw inputError("MAXRNN_THREADS is \"" + std::string(text) +
                     "\"; it must be a whole number from 1 to " + std::to_string(kMaxThreads));
  }
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t resolveThreads(int32_t requested) {
  if (requested < 0 || requested > kMaxThreads) {
    throw inputError("threads is " + std::to_string(requested) +
                     "; the thread count must be from 1 to " + std::to_string(kMaxThreads) +
                     ", or 0 for the default");
  }
  return requested > 0 ? requested : defaultThreads();
}

}  // namespace maxrnn
