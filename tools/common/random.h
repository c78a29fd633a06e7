#pragma once
// A small generator with a fixed algorithm (xoshiro256**, seeded by splitmix64), so
// a seed gives the same data on every platform and library version; the standard
// distributions are not fixed across implementations.
#include <cstdint>

namespace maxrnn::tools {

struct seededRandom {
  uint64_t state[4];
};

[[nodiscard]] seededRandom seededRandom_new(uint64_t seed);
[[nodiscard]] uint64_t seededRandom_next(seededRandom& rng);
// Uniform in [0, 1) with 53 random bits.
[[nodiscard]] double seededRandom_uniform(seededRandom& rng);
// Uniform integer in [0, n); n > 0.
[[nodiscard]] uint64_t seededRandom_below(seededRandom& rng, uint64_t n);
// Standard normal (Box-Muller, one value per call).
[[nodiscard]] double seededRandom_normal(seededRandom& rng);

}  // namespace maxrnn::tools
