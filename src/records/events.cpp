/*
 * Turns run events into the program's text lines, as strings or onto a stream. Both ways go
 * through formatLine, which writes one line into the caller's stack buffer and returns its length,
 * and lineLength, which makes that length usable as a byte count. printSink sends a single event
 * through runEvent_print and gathers a batch in a larger buffer, so both routes give the same
 * bytes in the same order. Nothing is kept between calls.
 */
#include "records/events.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace maxrnn {

namespace {

// The longest line, a sample point at +-FLT_MAX, takes under 100 bytes.
constexpr size_t kLineBytes = 256;

// The progress line of the visit, by far the most frequent one (a filter run on a
// million objects prints gigabytes of them): what "%d" gives, without the format
// parser.
int entryLine(const runEvent& e, char (&line)[kLineBytes]) {
  // The copies of fixed text check no bounds: those parts take 39 bytes and three numbers at most
  // 11 each, 72 in all. No terminating zero is written, so only the returned length tells where
  // the line ends.
  char* at = line;
  char* const end = line + kLineBytes;
  const auto text = [&](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
  // to_chars returns the place just after the last digit, where the next part goes on; its error
  // code can be ignored because the room always suffices.
  const auto number = [&](int32_t value) { at = std::to_chars(at, end, value).ptr; };
  text("  Processing ");
  number(e.position);
  text("-th element (size ");
  number(e.size);
  text(", I_o ");
  number(e.bar);
  text(")\n");
  return static_cast<int>(at - line);
}

// Writes e's line into line and returns its length.
int formatLine(const runEvent& e, char (&line)[kLineBytes]) {
  switch (e.kind) {
    case runEventKind::stepRP:
      return std::snprintf(line, kLineBytes, "Step 1: R_P Construction...\n");
    case runEventKind::stepCircles:
      return std::snprintf(line, kLineBytes, "Step 2: Circle Construction...\n");
    case runEventKind::stepRC:
      return std::snprintf(line, kLineBytes, "Step 3: R_C Construction...\n");
    case runEventKind::stepOverlapTable:
      return std::snprintf(line, kLineBytes, "Step 4: Overlapping Table Construction...\n");
    case runEventKind::stepRhombi:
      return std::snprintf(line, kLineBytes, "Step 4: Rhombus Construction...\n");
    case runEventKind::stepInitialization:
      return std::snprintf(line, kLineBytes, "Step 5: Initialization...\n");
    case runEventKind::stepEntrySorting:
      return std::snprintf(line, kLineBytes, "Step 6: Entry Sorting...\n");
    case runEventKind::stepIterative:
      return std::snprintf(line, kLineBytes, "Step 7: Iterative Step...\n");
    case runEventKind::resultHeader:
      return std::snprintf(line, kLineBytes, "The Result set is:\n");
    case runEventKind::entryProgress:
      return entryLine(e, line);
    case runEventKind::pairProgress:
      return std::snprintf(line, kLineBytes, "  Processing %d out of %d...\n", e.position, e.total);
    case runEventKind::candidateProgress:
      // The indent is three spaces here and two for pairProgress; otherwise the two lines are
      // alike.
      return std::snprintf(line, kLineBytes, "   Processing %d out of %d...\n", e.position,
                           e.total);
    case runEventKind::levelStart:
      return std::snprintf(line, kLineBytes, "Processing size %d...\n", e.size);
    case runEventKind::axisBest:
      return std::snprintf(line, kLineBytes, "   InfluenceValue : %d\n", e.value);
    case runEventKind::samplePoint:
      return std::snprintf(line, kLineBytes, "  Point %d (%.2f, %.2f): %d\n", e.position,
                           static_cast<double>(e.x), static_cast<double>(e.y), e.value);
    case runEventKind::groupBest:
      return std::snprintf(line, kLineBytes, "   RealInfluenceValue : %d\n", e.value);
    case runEventKind::rankValue:
      // The space between the colon and the newline is part of the line.
      return std::snprintf(line, kLineBytes, "  Rank %d (value %d): \n", e.position, e.value);
    case runEventKind::averageValue:
      return std::snprintf(line, kLineBytes, "Average influence value = %.10f\n", e.average);
    case runEventKind::influenceValue:
      return std::snprintf(line, kLineBytes, "Influence value = %d\n", e.value);
  }
  // Reached only with a value that is none of the enumerators; length 0 then makes the callers
  // write nothing.
  return 0;
}

size_t lineLength(int length) {
  // snprintf returns a negative number on failure and the untruncated length when the text is cut,
  // so -1 becomes 0 and 300 becomes 255, the characters that fit before the terminating zero.
  return length < 0 ? 0 : std::min(static_cast<size_t>(length), kLineBytes - 1);
}

}  // namespace

void runEvent_print(const runEvent& e, std::FILE* out) {
  char line[kLineBytes];
  const int length = formatLine(e, line);
  // Written by length, since an entryProgress line has no terminating zero.
  std::fwrite(line, 1, lineLength(length), out);
}

std::string runEvent_format(const runEvent& e) {
  char line[kLineBytes];
  const int length = formatLine(e, line);
  return std::string(line, lineLength(length));
}

std::string runEvents_format(const std::vector<runEvent>& events) {
  std::string text;
  for (const runEvent& e : events) text += runEvent_format(e);
  return text;
}

void printSink::event(const runEvent& e) {
  runEvent_print(e, out);
}

void printSink::events(const runEvent* first, size_t count) {
  // A filter run hands tens of millions of lines in batches; a write call per line
  // took a tenth of the run's thread.
  constexpr size_t kBufferBytes = size_t{1} << 16;
  std::vector<char> buffer(kBufferBytes);
  size_t used = 0;
  char line[kLineBytes];
  for (size_t i = 0; i < count; ++i) {
    const size_t length = lineLength(formatLine(first[i], line));
    // The buffer is emptied before a line that would not fit, so no line is split between two
    // writes. A line has at most 255 bytes and so fits into the emptied buffer.
    if (used + length > kBufferBytes) {
      std::fwrite(buffer.data(), 1, used, out);
      used = 0;
    }
    std::copy(line, line + length, buffer.data() + used);
    used += length;
  }
  // Writes what the last round left; with count 0 this is a write of no bytes.
  std::fwrite(buffer.data(), 1, used, out);
}

}  // namespace maxrnn
