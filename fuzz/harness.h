#pragma once
// What the fuzz entries share: a scratch folder for the readers' files, the one
// way to report a broken property, and a reader of the fuzzer's bytes. The
// entries are plain functions so that the regression test, built with any
// compiler, feeds saved inputs through exactly the code the fuzzer runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace maxrnn::fuzz {

// The entries; each returns 0 and reports a broken property through fail().
int configReaderEntry(const uint8_t* data, size_t size);
int dataSetReaderEntry(const uint8_t* data, size_t size);
int wholeRunEntry(const uint8_t* data, size_t size);

// Reports a broken property. By default it prints the message and aborts, which
// libFuzzer records as a finding; the regression test makes it throw instead.
[[noreturn]] void fail(const std::string& message);
using failHandler = void (*)(const std::string& message);
void setFailHandler(failHandler handler);

// The process's own scratch folder, made on first use and removed at exit; callers
// overwrite the files they use.
const std::string& scratchFolder();
// Writes bytes to a file of the scratch folder.
void writeScratchFile(const std::string& name, const void* bytes, size_t size);

// While alive, the working directory is the scratch folder.
struct inScratchFolder {
  int previous;
  inScratchFolder();
  ~inScratchFolder();
  inScratchFolder(const inScratchFolder&) = delete;
  inScratchFolder& operator=(const inScratchFolder&) = delete;
};

// Takes values from the front of the bytes; past the end every value is 0, so
// any input, however short, decodes to something.
struct byteReader {
  const uint8_t* pos;
  const uint8_t* end;

  [[nodiscard]] size_t left() const { return static_cast<size_t>(end - pos); }
  [[nodiscard]] uint8_t byte() { return pos < end ? *pos++ : 0; }
  [[nodiscard]] uint32_t word32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{byte()} << (8 * i);
    return value;
  }
  // A value in [lo, hi] from one byte.
  [[nodiscard]] int32_t inRange(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(byte() % static_cast<uint32_t>(hi - lo + 1));
  }
};

}  // namespace maxrnn::fuzz
