// Placeholder until the plane-sweep and filter runs land; delete this file then.
#include <cstdio>

#include "planesweep/filter.h"
#include "planesweep/planeSweep.h"

namespace maxrnn {
void planeSweep_main(config& cfg) { std::printf("Method %d is not built yet\n", cfg.method); }
void filter_main(config& cfg) { std::printf("Method %d is not built yet\n", cfg.method); }
}  // namespace maxrnn
