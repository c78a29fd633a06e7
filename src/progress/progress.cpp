/*
 * Shows how far a run has got, as a line redrawn in place on a terminal or as whole lines written
 * to a file or pipe. progressSink passes each run event to the next sink, then turns it into
 * restart, set and finish calls on its progressBar; progress_planSteps does the same for the
 * planner's step callback. The bar keeps its count in an atomic, and draw, throttled by time and
 * guarded by a mutex, formats it through progress_line. A null stream turns the drawing off while
 * counts are still stored.
 */
#include "progress/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace maxrnn {

namespace {

constexpr int64_t kTerminalRedrawNs = 100'000'000;  // ten times a second
constexpr int64_t kFileLineNs = 1'000'000'000;      // a line a second into a file
constexpr int kSamplePoints = 1000;                 // the plane sweep's samples

// Rounds to the nearest second: 59.6 gives 01:00 and 3725.4 gives 1:02:05. NaN, infinite and
// negative times give "?", which progress_line relies on for an unknown time left.
std::string clock(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "?";
  const auto whole = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
  }
  return text;
}

std::string rate(double perSecond) {
  char text[32];
  if (perSecond >= 100) {
    std::snprintf(text, sizeof text, "%.0f/s", perSecond);
  } else {
    std::snprintf(text, sizeof text, "%.2f/s", perSecond);
  }
  return text;
}

// The steady clock never goes back, so elapsed times survive a change of the system's time.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int terminalWidth(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

// The variable decides before the terminal does: "0" silences, "1" forces stderr even into a file,
// and with other values or none stderr must be a terminal and TERM not "dumb".
std::FILE* progress_stream() {
  const char* wanted = std::getenv("MAXRNN_PROGRESS");
  if (wanted != nullptr && std::strcmp(wanted, "0") == 0) return nullptr;
  if (wanted != nullptr && std::strcmp(wanted, "1") == 0) return stderr;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return nullptr;
  return isatty(fileno(stderr)) ? stderr : nullptr;
}

// The caller owns the returned stream, since progressBar does not close its own. It is null when
// the terminal cannot be opened.
std::FILE* progress_terminal() {
  const char* wanted = std::getenv("MAXRNN_PROGRESS");
  if (wanted == nullptr || std::strcmp(wanted, "1") != 0 || isatty(fileno(stdout))) return nullptr;
  return std::fopen("/dev/tty", "we");
}

// With label "x", 50 of 200 done in 10 s and width 80, the rate is 5.00/s and the time left 150 /
// 5 = 30 s. Head and tail take 8 + 30 characters, the 42 left are cut to 40 cells, and 10 of them
// are filled.
std::string progress_line(const std::string& label, int64_t done, int64_t total, double seconds,
                          int width) {
  const double perSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string counts = std::to_string(done);
  if (total <= 0) {
    // A step without a count yet shows how long it has taken.
    std::string line =
        done == 0 ? label + " [" + clock(seconds) + "]"
                  : label + " " + counts + " [" + clock(seconds) + ", " + rate(perSecond) + "]";
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(std::max(width, 0)));
    return line;
  }
  // Keeps the fraction within 0 to 1, so that the filled cells never exceed the bar and the cast
  // of cells - full cannot wrap round.
  done = std::clamp<int64_t>(done, 0, total);
  counts = std::to_string(done) + "/" + std::to_string(total);
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const double left = perSecond > 0 ? static_cast<double>(total - done) / perSecond : NAN;
  char percent[8];
  // The cast truncates, so 999 of 1000 still reads 99%.
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  const std::string tail =
      "| " + counts + " [" + clock(seconds) + "<" + clock(left) + ", " + rate(perSecond) + "]";
  const std::string head = label + " " + percent + " |";
  // The bar takes what the text leaves, from 10 to 40 characters; the line is cut
  // to the width where even that does not fit.
  const int room = width - static_cast<int>(head.size() + tail.size());
  const int cells = std::clamp(room, 10, 40);
  const auto full = static_cast<int>(fraction * cells);
  std::string line = head + std::string(static_cast<size_t>(full), '#') +
                     std::string(static_cast<size_t>(cells - full), ' ') + tail;
  if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(std::max(width, 0)));
  return line;
}

progressBar::progressBar(std::FILE* out, std::string label, int64_t total)
    : out_(out),
      terminal_(out != nullptr && isatty(fileno(out))),
      label_(std::move(label)),
      total_(total),
      startNs_(nowNs()) {}

// The stream must still be open here, as finish writes to it.
progressBar::~progressBar() {
  finish();
}

// Begins a new step on the same bar, even after finish. The lock keeps a draw in another thread
// from mixing the old label with the new total, and a next draw time of 0 makes the first draw due
// at once.
void progressBar::restart(std::string label, int64_t total) {
  if (out_ == nullptr) return;
  const std::lock_guard<std::mutex> lock(drawing_);
  // A file keeps where the step before ended, where its last line did not say so.
  if (!terminal_ && drawn_ && done_ != drawnDone_) {
    const double seconds = static_cast<double>(nowNs() - startNs_) / 1e9;
    std::fprintf(out_, "%s\n", progress_line(label_, done_, total_, seconds, 100).c_str());
  }
  label_ = std::move(label);
  total_ = total;
  done_ = 0;
  startNs_ = nowNs();
  nextDrawNs_ = 0;
  drawn_ = false;
  finished_ = false;
}

void progressBar::set(int64_t done) {
  done_.store(done, std::memory_order_relaxed);
  if (out_ != nullptr) draw(false);
}

// An atomic addition, so parts reported by several threads at once are all counted.
void progressBar::add(int64_t parts) {
  done_.fetch_add(parts, std::memory_order_relaxed);
  if (out_ != nullptr) draw(false);
}

void progressBar::finish() {
  if (out_ == nullptr) return;
  draw(true);
}

void progressBar::draw(bool last) {
  const int64_t ns = nowNs() - startNs_;
  // Tested before the lock, so that frequent calls stay cheap. Times count from the step's start:
  // a terminal draw at 0.35 s puts the next at 0.45 s or later.
  if (!last && ns < nextDrawNs_.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(drawing_, std::defer_lock);
  // The last draw waits for the lock, since no later one would make up for it; an ordinary draw
  // can be skipped because the count is already stored.
  if (last) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // another thread draws this one
  }
  // Lets finish be called again, as the destructor does, without a second last line.
  if (finished_) return;
  nextDrawNs_ = ns + (terminal_ ? kTerminalRedrawNs : kFileLineNs);
  const double seconds = static_cast<double>(ns) / 1e9;
  if (terminal_) {
    // One column stays free so that the line does not wrap, as a carriage return goes back only to
    // the start of the current row.
    const int width = terminalWidth(out_) - 1;
    if (last) {
      if (drawn_) std::fputs("\r\033[K", out_);
      finished_ = true;
    } else {
      // Back to the line's start, the new line, and the rest of a longer one cleared.
      std::fprintf(out_, "\r%s\033[K",
                   progress_line(label_, done_, total_, seconds, width).c_str());
      drawn_ = true;
    }
  } else {
    // A file or a pipe, asked for: whole lines, the last one always.
    const int64_t done = done_;
    std::fprintf(out_, "%s\n", progress_line(label_, done, total_, seconds, 100).c_str());
    drawnDone_ = done;
    drawn_ = !last;
    finished_ = last;
  }
  // A terminal line ends without a newline, so line buffering alone would hold it back.
  std::fflush(out_);
}

// The returned function keeps a reference to the bar, which must outlive it, and its own copy of
// the step's name, so a step is recognised by its text and not by its pointer.
std::function<void(const char*, int64_t, int64_t)> progress_planSteps(progressBar& bar) {
  return [&bar, current = std::string()](const char* step, int64_t done, int64_t total) mutable {
    if (current != step) {
      current = step;
      const std::string name = current;
      std::string label = "Planning: " + name;
      if (name == "radii") label = "Planning: the objects' radii";
      if (name == "index") label = "Planning: the circles' index";
      if (name == "walk") label = "Planning: walking the circles";
      if (name == "candidates") label = "Planning: the candidates";
      // A step of one part shows its time only.
      bar.restart(label, total > 1 ? total : 0);
    }
    if (total > 1) bar.set(done);
    if (total <= 1 && done == 0) bar.set(0);
  };
}

progressSink::progressSink(runSink& next, std::FILE* out, int64_t objects)
    : next_(next), bar_(out, "maxrnn", 0), objects_(objects) {}

void progressSink::event(const runEvent& e) {
  next_.event(e);
  switch (e.kind) {
    case runEventKind::entryProgress:
    case runEventKind::pairProgress:
    case runEventKind::candidateProgress:
    case runEventKind::samplePoint: {
      // The first progress event after a step, or one of another kind, restarts the bar with that
      // loop's total; later ones only move the count.
      if (!inLoop_ || loop_ != e.kind) {
        // The loop's total: every hundredth entry is reported and the objects bound
        // the entries; pairs and candidates name theirs.
        int64_t total = e.total;
        if (e.kind == runEventKind::entryProgress) total = objects_;
        if (e.kind == runEventKind::samplePoint) total = kSamplePoints;
        bar_.restart(step_, total);
        loop_ = e.kind;
        inLoop_ = true;
      }
      bar_.set(e.kind == runEventKind::entryProgress ? e.position + 1 : e.position);
      break;
    }
    case runEventKind::stepRP:
    case runEventKind::stepCircles:
    case runEventKind::stepRC:
    case runEventKind::stepOverlapTable:
    case runEventKind::stepRhombi:
    case runEventKind::stepInitialization:
    case runEventKind::stepEntrySorting:
    case runEventKind::stepIterative:
    case runEventKind::levelStart: {
      std::string line = runEvent_format(e);
      // Strips the end before the start, so "  Step.\n" becomes the label "Step".
      while (!line.empty() && (line.back() == '\n' || line.back() == '.' || line.back() == ' ')) {
        line.pop_back();
      }
      line.erase(0, line.find_first_not_of(' '));
      step_ = line;
      bar_.restart(step_, 0);
      bar_.set(0);
      // Makes the next loop restart the bar even when its events are of the same kind as the last
      // loop's.
      inLoop_ = false;
      break;
    }
    case runEventKind::resultHeader:
      bar_.finish();
      break;
    default:
      break;
  }
}

}  // namespace maxrnn
