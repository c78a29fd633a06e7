#pragma once
// The properties the whole-run fuzz target checks on result sets, each reporting
// a broken one through fail() with the method's name.
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"
#include "records/runResult.h"
#include "records/statistics.h"
#include "run_model.h"

namespace maxrnn::fuzz {

[[nodiscard]] std::string describe(const mySet& set);
// Every slot holds a set of distinct circle indices below n; sizes never increase.
void checkRanks(const mySetSet& result, int32_t n, const std::string& method);
// Every set of two or more circles has a point that all its circles cover.
void checkCommonPoints(const mySetSet& result, const witnessTable& witnesses,
                       const std::string& method);
// The same sets in the same slots.
void checkSameResult(const mySetSet& library, const mySetSet& plain, const std::string& method);
// A run's ranks hold the sets of the step's slots, in order, each with its size as
// its value.
void checkReturnedRanks(const std::vector<rankResult>& ranks, const mySetSet& step,
                        const std::string& method);
// The two pruning counters equal the plain form's.
void checkCounters(const statistics& stat, int64_t processed, int64_t pairs,
                   const std::string& method);

[[nodiscard]] int32_t bestValue(const mySetSet& result);
// "The Result set is:" and the rank lines, as the runs print them.
[[nodiscard]] std::string resultLines(const mySetSet& result);

}  // namespace maxrnn::fuzz
