// Placeholder until the overlap-table run lands; delete this file then.
#include <cstdio>

#include "maxrnn/maxRNN.h"

namespace maxrnn {
void maxRNN_main(config& cfg) { std::printf("Method %d is not built yet\n", cfg.method); }
}  // namespace maxrnn
