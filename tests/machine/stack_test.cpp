#include "machine/stack.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "input/error.h"

namespace maxrnn {
namespace {

// Recursion with a frame the optimiser cannot fold away.
int64_t depthSum(int64_t depth) {
  volatile char frame[64] = {};
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return depthSum(depth - 1) + 1 + frame[0] - static_cast<char>(depth);
}

TEST(RunWithLargeStackTest, ReturnsTheWorkResult) {
  EXPECT_EQ(runWithLargeStack([] { return 42; }), 42);
}

TEST(RunWithLargeStackTest, CarriesDeepRecursion) {
  // About 100 bytes a level: 1,000,000 levels need far more than a default 8 MiB stack.
  EXPECT_EQ(runWithLargeStack([] { return depthSum(1'000'000) == 1'000'000 ? 0 : 1; }), 0);
}

TEST(RunWithLargeStackTest, PassesExceptionsToTheCaller) {
  try {
    (void)runWithLargeStack([]() -> int { throw fixedMessageError("File x does not exist!"); });
    FAIL() << "no exception";
  } catch (const inputError& error) {
    EXPECT_STREQ(error.what(), "File x does not exist!");
    EXPECT_TRUE((dynamic_cast<const fixedMessageError*>(&error) != nullptr));
  }
}

}  // namespace
}  // namespace maxrnn
