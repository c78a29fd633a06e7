/*
 * Expands one 64-bit seed into four state words, then steps that state to make raw 64-bit
 * integers, from which the uniform, bounded and normal draws are derived. Each draw changes the
 * caller's generator, so results depend on the order of calls as well as the seed.
 */
#include "common/random.h"

#include <cmath>
#include <numbers>

namespace maxrnn::tools {

namespace {

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

seededRandom seededRandom_new(uint64_t seed) {
  seededRandom rng{};
  // splitmix64 advances the local copy of the seed, so the words come from four different inputs.
  // Its mixing is one-to-one, so at most one word is zero; an all-zero state would yield zeros for
  // ever.
  for (uint64_t& word : rng.state) word = splitmix64(seed);
  return rng;
}

uint64_t seededRandom_next(seededRandom& rng) {
  uint64_t* s = rng.state;
  const uint64_t result = rotl(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

double seededRandom_uniform(seededRandom& rng) {
  return static_cast<double>(seededRandom_next(rng) >> 11) * 0x1.0p-53;
}

uint64_t seededRandom_below(seededRandom& rng, uint64_t n) {
  // Rejection keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  // For n = 10 the limit ends in 610, a multiple of 10, and the few draws from there up are drawn
  // again.
  uint64_t draw = seededRandom_next(rng);
  while (draw >= limit) draw = seededRandom_next(rng);
  return draw % n;
}

double seededRandom_normal(seededRandom& rng) {
  // 1 - u lies in (0, 1], so the logarithm is finite.
  const double u = 1.0 - seededRandom_uniform(rng);
  const double v = seededRandom_uniform(rng);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

}  // namespace maxrnn::tools
