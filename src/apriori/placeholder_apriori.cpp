// Placeholder until the apriori run lands; delete this file then.
#include <cstdio>

#include "apriori/apriori.h"

namespace maxrnn {
void apriori_main(config& cfg) { std::printf("Method %d is not built yet\n", cfg.method); }
}  // namespace maxrnn
