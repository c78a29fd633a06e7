#pragma once
// The memory budget: what a run of given parameters and counts would take, checked
// before anything of that size is allocated, so that a value far beyond the machine
// is refused with a message instead of being ended by the kernel half-way.
//
// The budget is MAXRNN_MEMORY_LIMIT (bytes) when set, else three quarters of
// physical memory. It is read here, in the header, so that the layers below the
// engine (the apriori levels) hold their growth to the same budget without
// linking the engine.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/error.h"
#include "maxrnn/runResult.h"

namespace maxrnn {

struct memoryBudget {
  int64_t bytes = 0;
  bool fromEnvironment = false;  // MAXRNN_MEMORY_LIMIT set it
};

// The budget in force. Throws InputError for a MAXRNN_MEMORY_LIMIT that is not a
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
      throw InputError("MAXRNN_MEMORY_LIMIT is \"" + std::string(text) +
                           "\"; it must be a whole number of bytes from 1 to " +
                           std::to_string(INT64_MAX),
                       false);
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

// What a run of these parameters over objects and sites would take, in bytes, by
// the value that drives each part. The parts are estimates: the allocations that a
// count or parameter sizes (points, circles, tree records, the child slots that
// the trees reserve for every directory node, the result's slots), not the overlap
// table's entries, which the data decide.
struct runMemory {
  int64_t objects = 0;  // points, circles, R_C records, overlap rows, indexes
  int64_t sites = 0;    // points and R_P records
  int64_t slots = 0;    // M child slots per directory node, insertion scratch
  int64_t results = 0;  // the L result slots
  int64_t total = 0;    // their sum (saturated at 2^63 - 1)
};
[[nodiscard]] runMemory runMemory_estimate(const runParameters& params, int64_t objects,
                                           int64_t sites);

// Throws InputError when a run of these parameters over objects and sites would
// take more than the budget, naming the value that takes the largest part, what
// the run would take and the budget; also for a count or M beyond what the
// structures address in 32 bits. With confPath the value is named as a value of
// that configuration ("conf.txt: value 6 (L) is 1000000000; ..."), without it as a
// run parameter ("L is 1000000000; ..."). Call after the values passed their
// contract checks.
void checkRunMemory(const runParameters& params, int64_t objects, int64_t sites,
                    const std::string& confPath = {});

}  // namespace maxrnn
