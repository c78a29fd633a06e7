#include "harness.h"
namespace maxrnn::fuzz {
int wholeRunEntry(const uint8_t*, size_t) {
  return 0;
}
}  // namespace maxrnn::fuzz
