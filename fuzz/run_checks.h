#pragma once
// The properties the whole-run fuzz target checks on result sets, each reporting
// a broken one through fail() with the method's name.
#include <cstdint>
#include <string>
#include <vector>

#include "containers/set.h"
#include "driver/statistics.h"
#include "run_model.h"

namespace maxrnn::fuzz {

[[nodiscard]] std::string describe(const mySet& set);
// Every slot holds a set of distinct circle indices below n; sizes never increase.
void checkRanks(const mySetSet& result, int32_t n, const char* method);
// Every set of two or more circles has a point that all its circles cover.
void checkCommonPoints(const mySetSet& result, const witnessTable& witnesses, const char* method);
// The same sets in the same slots.
void checkSameResult(const mySetSet& library, const mySetSet& plain, const char* method);
// The two pruning counters equal the plain form's.
void checkCounters(const statistics& stat, int64_t processed, int64_t pairs, const char* method);

[[nodiscard]] int32_t bestValue(const mySetSet& result);
[[nodiscard]] std::vector<int32_t> rankValues(const mySetSet& result);
// "The Result set is:" and the rank lines, as the runs print them.
[[nodiscard]] std::string resultLines(const mySetSet& result);

}  // namespace maxrnn::fuzz
