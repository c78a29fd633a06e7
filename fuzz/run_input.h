#pragma once
// The input of the whole-run fuzz target: run parameters within the contract and
// up to 30 objects and 10 sites, decoded from the fuzzer's bytes.
//
// Layout (make_run_seed.py writes it): byte 0 objects (mod 31), 1 sites - 1
// (mod 10), 2 k - 1 (mod sites), 3 L - 1 (mod 12), 4 M - 2 (mod 11), 5 m - 1
// (mod (M + 1) / 2), 6 reinsert_p - 1 (mod M), 7 the coordinate mode (mod 4), then
// four bytes per coordinate, x and y of every object and then of every site.
// Bytes past the end read as 0.
#include <cstddef>
#include <cstdint>

#include "input/point.h"
#include "records/runResult.h"

namespace maxrnn::fuzz {

constexpr int32_t kMaxObjects = 30;
constexpr int32_t kMaxSites = 10;

// What a run takes; the method code is left to the caller.
struct runInput {
  pointList objects;  // identifiers 0 to |O| - 1
  pointList sites;    // identifiers from |O|
  runParameters params;
};

[[nodiscard]] runInput decodeRunInput(const uint8_t* data, size_t size);

}  // namespace maxrnn::fuzz
