#pragma once
// What a run of given parameters and counts would take, checked against the memory
// budget (machine/memoryBudget.h) before anything of that size is allocated, so
// that a value far beyond the machine is refused with a message instead of being
// ended by the kernel half-way.
#include <cstdint>
#include <string>

#include "machine/memoryBudget.h"
#include "records/runResult.h"

namespace maxrnn {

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

// Throws inputError when a run of these parameters over objects and sites would
// take more than the budget, naming the value that takes the largest part, what
// the run would take and the budget; also for a count or M beyond what the
// structures address in 32 bits. With confPath the value is named as a value of
// that configuration ("conf.txt: value 6 (L) is 1000000000; ..."), without it as a
// run parameter ("L is 1000000000; ..."). Call after the values passed their
// contract checks.
void checkRunMemory(const runParameters& params, int64_t objects, int64_t sites,
                    const std::string& confPath = {});

}  // namespace maxrnn
