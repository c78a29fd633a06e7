#pragma once
// What a run tells its caller while it works: the step lines, the progress of every
// long loop and the result lines, as records. A run hands them to its sink in the
// order the program prints them; the program's sink prints each with its fixed
// format, another caller's sink may count them, drive a progress bar or drop them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace maxrnn {

enum class runEventKind : uint8_t {
  stepRP,              // "Step 1: R_P Construction..."
  stepCircles,         // "Step 2: Circle Construction..."
  stepRC,              // "Step 3: R_C Construction..."
  stepOverlapTable,    // "Step 4: Overlapping Table Construction..."
  stepRhombi,          // "Step 4: Rhombus Construction..."
  stepInitialization,  // "Step 5: Initialization..."
  stepEntrySorting,    // "Step 6: Entry Sorting..."
  stepIterative,       // "Step 7: Iterative Step..."
  resultHeader,        // "The Result set is:"
  entryProgress,       // iterative step: position in entry order, row size, I_o
  pairProgress,        // size-two candidates: row position of total rows
  candidateProgress,   // larger candidates: candidate position of total
  levelStart,          // apriori: the candidate size about to be joined
  axisBest,            // axis sweep: a new best count (value)
  samplePoint,         // plane sweep: sample number, the point, its count (value)
  groupBest,           // filter sweep: a new best exact value
  rankValue,           // result: rank (position, from 1) and its value
  averageValue,        // plane sweep result: the sampled average
  influenceValue,      // filter result: the best value
};

// One record for every kind; each kind reads the fields its line names.
struct runEvent {
  runEventKind kind = runEventKind::stepRP;
  int32_t position = 0;  // entry position, row, candidate, sample number or rank
  int32_t total = 0;     // rows or candidates of the loop
  int32_t size = 0;      // row size, or the candidate size of a level
  int32_t bar = 0;       // I_o
  int32_t value = 0;     // a count or an influence value
  float x = 0;           // sample point, as searched
  float y = 0;
  double average = 0;  // sampled average
};

// Where a run's events go. Events arrive one at a time, in order, on the thread
// that runs the method.
struct runSink {
  virtual ~runSink() = default;
  virtual void event(const runEvent& e) = 0;
  // count events at once, as event() one after another would take them.
  virtual void events(const runEvent* first, size_t count) {
    for (size_t i = 0; i < count; ++i) event(first[i]);
  }
};

// Drops every event.
struct discardSink final : runSink {
  void event(const runEvent& /*e*/) override {}
};

// Prints every event as the program prints it.
struct printSink final : runSink {
  std::FILE* out;
  explicit printSink(std::FILE* to) : out(to) {}
  void event(const runEvent& e) override;
  // The lines formatted into one buffer and written with one call per buffer.
  void events(const runEvent* first, size_t count) override;
};

// Keeps every event.
struct recordingSink final : runSink {
  std::vector<runEvent> events;
  void event(const runEvent& e) override { events.push_back(e); }
};

// The program's line for e, newline included.
void runEvent_print(const runEvent& e, std::FILE* out);
[[nodiscard]] std::string runEvent_format(const runEvent& e);
// Every event's line, in order.
[[nodiscard]] std::string runEvents_format(const std::vector<runEvent>& events);

// Shorthands for the emitting side.
inline void emitStep(runSink& sink, runEventKind kind) {
  runEvent e;
  e.kind = kind;
  sink.event(e);
}

}  // namespace maxrnn
