#pragma once
// Runs work on a thread with a large stack: degenerate trees (m = 1, M = 2, many
// coincident points) are as deep as they are long, and their insertion recurses
// once per level (the searches keep their own stacks and run on any thread).
#include <cstddef>
#include <functional>

namespace maxrnn {

constexpr size_t kLargeStackBytes = size_t{512} << 20;

// Runs fn on a new thread with the given stack size and returns its result.
int runWithLargeStack(const std::function<int()>& fn, size_t stackBytes = kLargeStackBytes);

}  // namespace maxrnn
