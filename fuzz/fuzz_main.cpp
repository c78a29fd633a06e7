// A libFuzzer target: the entry named by MAXRNN_FUZZ_ENTRY at compile time.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return maxrnn::fuzz::MAXRNN_FUZZ_ENTRY(data, size);
}
