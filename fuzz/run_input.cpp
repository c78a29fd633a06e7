#include "run_input.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "harness.h"

namespace maxrnn::fuzz {
namespace {

// Four bytes become a coordinate the reader could have read: small integers (ties
// and coincident points), multiples of 1/64, any finite float, or a per-value mix
// that can also repeat an earlier coordinate.
float decodeCoordinate(uint32_t word, uint32_t mode, const std::vector<float>& earlier) {
  switch (mode) {
    case 0:
      return static_cast<float>(static_cast<int32_t>(word % 32) - 16);
    case 1:
      return static_cast<float>(static_cast<int16_t>(word & 0xffff)) / 64.0f;
    case 2: {
      float value = 0;
      std::memcpy(&value, &word, sizeof value);
      if (std::isfinite(value)) return value;
      word &= ~uint32_t{0x40000000};  // the exponent's top bit off: finite
      std::memcpy(&value, &word, sizeof value);
      return value;
    }
    default:
      switch (word & 3) {
        case 0:
          return decodeCoordinate(word >> 2, 0, earlier);
        case 1:
          return decodeCoordinate(word >> 8, 1, earlier);
        case 2:
          return decodeCoordinate(word & ~uint32_t{3}, 2, earlier);
        default:
          return earlier.empty() ? 0.0f : earlier[(word >> 2) % earlier.size()];
      }
  }
}

}  // namespace

runInput decodeRunInput(const uint8_t* data, size_t size) {
  byteReader bytes{data, data + size};
  const int32_t objects = bytes.inRange(0, kMaxObjects);
  const int32_t sites = bytes.inRange(1, kMaxSites);
  runInput input;
  runParameters& params = input.params;
  params.k = bytes.inRange(1, sites);
  params.L = bytes.inRange(1, 12);
  params.M = bytes.inRange(2, 12);
  params.m = bytes.inRange(1, (params.M + 1) / 2);
  params.reinsert_p = bytes.inRange(1, params.M);
  const uint32_t mode = bytes.byte() % 4;
  std::vector<float> earlier;
  for (int32_t i = 0; i < objects + sites; ++i) {
    point p{i, i, {}};
    for (float& coordinate : p.coords) {
      coordinate = decodeCoordinate(bytes.word32(), mode, earlier);
      earlier.push_back(coordinate);
    }
    pointList_insert(i < objects ? input.objects : input.sites, p);
  }
  input.objects.remaining = objects;
  input.sites.remaining = sites;
  return input;
}

}  // namespace maxrnn::fuzz
