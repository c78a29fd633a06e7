#pragma once
// A progress bar for the long steps of the program and the companion programs, one line on
// standard error:
//
//   Reading objects  45% |#########           | 4500/10000 [00:03<00:04, 1500/s]
//
// It is drawn only where standard error is a terminal, so that files and pipes get
// none of it; MAXRNN_PROGRESS=0 turns it off there too, MAXRNN_PROGRESS=1 asks for
// it into a file or a pipe as well (a line per second then, not redrawn). On a
// terminal the line is redrawn at most ten times a second and cleared when the
// step ends, so that what the program prints afterwards starts on a clean line.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "records/events.h"

namespace maxrnn {

// Where the bars go: standard error when they are wanted there (above), else null.
[[nodiscard]] std::FILE* progress_stream();

// For the program maxrnn, whose standard output and standard error are specified
// to the byte: with MAXRNN_PROGRESS=1, and standard output not a terminal itself
// (where the program's own progress lines show), the controlling terminal
// (/dev/tty) opened for writing; else null. Nothing of it reaches the outputs.
[[nodiscard]] std::FILE* progress_terminal();

// The line for done parts of total after seconds, at most width characters: the
// label, the percentage, the bar, the counts, the time taken and left, the rate.
// total <= 0: the total is unknown, and the line shows the count and the rate only.
[[nodiscard]] std::string progress_line(const std::string& label, int64_t done, int64_t total,
                                        double seconds, int width);

class progressBar {
 public:
  // out null: the bar draws nothing (and costs an atomic addition per call).
  progressBar(std::FILE* out, std::string label, int64_t total);
  ~progressBar();
  progressBar(const progressBar&) = delete;
  progressBar& operator=(const progressBar&) = delete;

  // A step of its own: the label and total change, the count and the clock start
  // again.
  void restart(std::string label, int64_t total);
  // From any thread.
  void set(int64_t done);
  void add(int64_t parts = 1);
  // Clears the line (on a terminal) or writes the last one (elsewhere); once.
  void finish();

 private:
  void draw(bool last);

  std::FILE* out_;
  bool terminal_;
  std::mutex drawing_;
  std::string label_;
  std::atomic<int64_t> total_;
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> startNs_;  // steady clock, read by every thread that counts
  std::atomic<int64_t> nextDrawNs_{0};
  bool drawn_ = false;
  int64_t drawnDone_ = -1;  // the count of the last line written into a file
  bool finished_ = false;
};

// A planner's progress callback (planParameters::progress) drawing on bar: a label
// per step ("Radii", "Index", "Walk: new sites", "Candidates").
[[nodiscard]] std::function<void(const char*, int64_t, int64_t)> progress_planSteps(
    progressBar& bar);

// Drives a bar from a method run's events (the step as its label; the entries,
// pairs, candidates and sample points as its count) and hands every event on.
class progressSink final : public runSink {
 public:
  progressSink(runSink& next, std::FILE* out, int64_t objects);
  void event(const runEvent& e) override;
  void finish() { bar_.finish(); }

 private:
  runSink& next_;
  progressBar bar_;
  int64_t objects_;
  std::string step_ = "maxrnn";
  runEventKind loop_ = runEventKind::stepRP;
  bool inLoop_ = false;
};

}  // namespace maxrnn
