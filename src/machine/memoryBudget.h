#pragma once
// The memory budget: MAXRNN_MEMORY_LIMIT (bytes) when set, else three quarters of
// physical memory. Runs check what their parameters and counts would take against
// it before allocating (engine/budget.h), and the apriori levels hold their growth
// to it.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/error.h"

namespace maxrnn {

// Estimates beyond 2^63 - 1 bytes are simply too large: their sums and products
// saturate instead of wrapping.
[[nodiscard]] inline int64_t memoryBudget_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}
[[nodiscard]] inline int64_t memoryBudget_mul(int64_t a, int64_t b) {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

struct memoryBudget {
  int64_t bytes = 0;
  bool fromEnvironment = false;  // MAXRNN_MEMORY_LIMIT set it
};

// The budget in force. Throws inputError for a MAXRNN_MEMORY_LIMIT that is not a
// whole number of bytes from 1 to 2^63 - 1 (an empty one counts as unset).
[[nodiscard]] inline memoryBudget memoryBudget_current() {
  const char* text = std::getenv("MAXRNN_MEMORY_LIMIT");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // Digits only: a sign, a blank or a unit would make the number mean something else.
    const bool digitsOnly = *text >= '0' && *text <= '9' && *end == '\0';
    if (!digitsOnly || errno != 0 || value < 1) {
      throw inputError("MAXRNN_MEMORY_LIMIT is \"" + std::string(text) +
                       "\"; it must be a whole number of bytes from 1 to " +
                       std::to_string(INT64_MAX));
    }
    return memoryBudget{static_cast<int64_t>(value), true};
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return memoryBudget{INT64_MAX, false};
  int64_t physical = 0;
  if (__builtin_mul_overflow(int64_t{pages}, int64_t{pageSize}, &physical)) physical = INT64_MAX;
  return memoryBudget{physical / 4 * 3, false};
}

// "the memory budget of 1000 bytes (MAXRNN_MEMORY_LIMIT)", as messages name it.
[[nodiscard]] inline std::string memoryBudget_text(const memoryBudget& budget) {
  return "the memory budget of " + std::to_string(budget.bytes) + " bytes (" +
         (budget.fromEnvironment ? "MAXRNN_MEMORY_LIMIT"
                                 : "three quarters of physical memory; MAXRNN_MEMORY_LIMIT sets "
                                   "another") +
         ")";
}

}  // namespace maxrnn
