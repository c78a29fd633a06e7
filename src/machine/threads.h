#pragma once
// The thread count of a run or a plan: what the caller asks for, or MAXRNN_THREADS,
// or every core.
#include <cstdint>

namespace maxrnn {

// The most worker threads a run takes.
constexpr int32_t kMaxThreads = 1024;
// The thread count for runParameters::threads: itself when 1 to kMaxThreads; for 0,
// MAXRNN_THREADS when set, else every core. Throws inputError for anything else.
[[nodiscard]] int32_t resolveThreads(int32_t requested);

}  // namespace maxrnn
