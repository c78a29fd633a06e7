/*
 * Builds a config in memory from a seed and a shape, with no data files read: objects are drawn
 * first, then sites from the same generator, and the settings are copied from the shape.
 */
#pragma once
// In-process configurations for runs through the tools' library.
#include <cstdint>

#include "common/random.h"
#include "input/config.h"

namespace maxrnn::tools::testing {

struct fixtureShape {
  int32_t objects = 80;
  int32_t sites = 20;
  int32_t method = 2;
  int32_t k = 1;
  int32_t L = 3;
  double extent = 100;
  int32_t gridSide = 0;  // > 0: integer points of a grid this wide, with duplicates
  int32_t m = 2;
  int32_t M = 6;
  int32_t reinsert_p = 2;
};

inline config makeConfig(uint64_t seed, const fixtureShape& shape) {
  seededRandom rng = seededRandom_new(seed);
  config cfg;
  auto draw = [&]() {
    // A gridSide of 3 leaves 9 places, so the default 80 objects must share some.
    if (shape.gridSide > 0) {
      return static_cast<float>(seededRandom_below(rng, static_cast<uint64_t>(shape.gridSide)));
    }
    return static_cast<float>(seededRandom_uniform(rng) * shape.extent);
  };
  for (int32_t i = 0; i < shape.objects; ++i) {
    // Separate declarators fix the order, x before y; swapping draws would change the points a
    // seed gives.
    const float x = draw(), y = draw();
    cfg.oList.items.push_back(point{i, i, {x, y}});
  }
  for (int32_t j = 0; j < shape.sites; ++j) {
    const float x = draw(), y = draw();
    // The first number continues after the objects, the second restarts: with 80 objects, site 0
    // gets 80 and 0.
    cfg.pList.items.push_back(point{shape.objects + j, j, {x, y}});
  }
  cfg.oList.remaining = shape.objects;
  cfg.pList.remaining = shape.sites;
  cfg.oFileName = "objects.txt";
  cfg.pFileName = "sites.txt";
  cfg.k = shape.k;
  cfg.L = shape.L;
  cfg.method = shape.method;
  cfg.rtreeConf = rtreeConf{2, 0, "", "", ""};
  cfg.rtreeInfo = rtreeInfo{shape.m, shape.M, shape.reinsert_p, 0};
  return cfg;
}

}  // namespace maxrnn::tools::testing
