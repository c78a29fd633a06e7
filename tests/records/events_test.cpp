#include "records/events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace maxrnn {
namespace {

// What a print sink wrote to a temporary file.
template <class Print>
std::string printed(Print print) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  printSink sink(file);
  print(sink);
  std::fflush(file);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

// A batch reads as its events printed one by one: every kind of line, and runs of
// progress lines longer than the batch's buffer, with lines that straddle its end.
TEST(PrintSinkTest, BatchPrintsWhatEachEventPrints) {
  std::vector<runEvent> events;
  for (int kind = 0; kind <= static_cast<int>(runEventKind::influenceValue); ++kind) {
    runEvent e;
    e.kind = static_cast<runEventKind>(kind);
    e.position = -kind;
    e.total = 1000 * kind;
    e.size = kind;
    e.bar = 2147483647;
    e.value = -2147483647 - 1;
    e.x = 3.4e38f;
    e.y = -1.25f;
    e.average = 12.3456789012;
    events.push_back(e);
  }
  for (int32_t i = 0; i < 5000; ++i) {
    runEvent e;
    e.kind = runEventKind::entryProgress;
    e.position = i * 100;
    e.size = i % 977;
    e.bar = i % 13;
    events.push_back(e);
  }
  for (const size_t count : {size_t{0}, size_t{1}, size_t{19}, events.size()}) {
    const std::string batch = printed([&](printSink& sink) { sink.events(events.data(), count); });
    const std::string oneByOne = printed([&](printSink& sink) {
      for (size_t i = 0; i < count; ++i) sink.event(events[i]);
    });
    EXPECT_EQ(batch, oneByOne) << count;
  }
  EXPECT_GT(printed([&](printSink& sink) { sink.events(events.data(), events.size()); }).size(),
            size_t{1} << 17);
}

}  // namespace
}  // namespace maxrnn
