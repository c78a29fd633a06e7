// The program: reads "conf.txt" from the working directory and both data files,
// runs the method that the configuration's method code selects through the run
// interface, prints its lines, and writes "debug.txt" and "time.txt".
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "engine/run.h"
#include "input/config.h"
#include "input/error.h"
#include "input/textReader.h"
#include "progress/progress.h"

#ifndef MAXRNN_VERSION
#define MAXRNN_VERSION "unknown"
#endif

namespace {

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: maxrnn [--help | --version]\n"
               "\n"
               "Finds where one new site would win the most objects. The program takes no\n"
               "arguments: it reads \"conf.txt\" from the working directory, fourteen values\n"
               "separated by whitespace (number of objects, number of sites, object file, site\n"
               "file, k, L, method code, m, M, dim, reinsert_p, no_histogram and two further\n"
               "names), then the object and site files it names (per point an integer label and\n"
               "dim coordinates).\n"
               "\n"
               "Method codes:\n");
  for (const maxrnn::methodInfo& method : maxrnn::methodTable()) {
    std::fprintf(out, "  %d  %s\n", method.code, method.description);
  }
  std::fprintf(out,
               "\n"
               "The steps and the result go to standard output, the run statistics to\n"
               "\"debug.txt\" and the processor seconds of each step to \"time.txt\", both in the\n"
               "working directory. Bad input is reported with the file, the line and the value,\n"
               "and the program ends with status 1. README.md describes the files and methods.\n");
}

// --- results replaced whole or not at all ---
//
// "debug.txt" and "time.txt" are written to temporary files beside them and
// renamed into place once complete (debug.txt, then time.txt): a run that fails or
// is interrupted leaves the previous pair as it was, a symbolic link in their place
// is replaced rather than followed, and runs side by side in one folder each
// leave whole files. The names live in fixed arrays because the signal handler
// reads them; they are set and cleared with the handled signals blocked.

constexpr int kHandledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ};
constexpr size_t kTempNameSize = 32;
char debugTempName[kTempNameSize];
char timesTempName[kTempNameSize];
mode_t createMode = 0644;  // 0666 less the umask, as the files were always created

extern "C" void removeTempsAndDie(int signal) {
  // Only async-signal-safe calls: unlink, signal, raise.
  if (debugTempName[0] != '\0') ::unlink(debugTempName);
  if (timesTempName[0] != '\0') ::unlink(timesTempName);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Blocks the handled signals in this thread for its lifetime: the names change only
// while no handler can run here. The run's threads are gone whenever it is used.
struct signalsHeld {
  sigset_t previous{};
  signalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kHandledSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  ~signalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  signalsHeld(const signalsHeld&) = delete;
  signalsHeld& operator=(const signalsHeld&) = delete;
};

void handleSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kHandledSignals) {
    struct sigaction action {};
    // A signal the caller ignores (nohup, a shell's background job) stays ignored.
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removeTempsAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
}

// The temporary file of one output: created in the working folder, removed unless
// it was renamed into place.
class tempOutput {
 public:
  // Creates "<name>.XXXXXX" in slot; null file when it cannot be created.
  tempOutput(const char* name, char (&slot)[kTempNameSize]) : name_(name), slot_(slot) {
    handleSignals();
    const signalsHeld held;
    std::snprintf(slot_, kTempNameSize, "%s.XXXXXX", name_);
    const int fd = ::mkostemp(slot_, O_CLOEXEC);
    if (fd < 0) {
      slot_[0] = '\0';
      return;
    }
    // mkstemp makes the file private; the results are as readable as they always were.
    if (::fchmod(fd, createMode) != 0 || (file_ = ::fdopen(fd, "w")) == nullptr) {
      ::close(fd);
      discard();
    }
  }
  ~tempOutput() { discard(); }
  tempOutput(const tempOutput&) = delete;
  tempOutput& operator=(const tempOutput&) = delete;

  [[nodiscard]] std::FILE* file() const { return file_; }
  // Whether the temporary file exists (written or not).
  [[nodiscard]] bool created() const { return slot_[0] != '\0'; }

  // Flushed to the device and closed; false when any write failed.
  [[nodiscard]] bool finish() {
    bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    // A full disk may show only when the blocks are written back.
    written = ::fsync(::fileno(file_)) == 0 && written;
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    return written;
  }

  // Renames the finished file over name; its errno when that fails. Call with the
  // handled signals held.
  [[nodiscard]] int commit() {
    const int error = ::rename(slot_, name_) == 0 ? 0 : errno;
    if (error == 0) slot_[0] = '\0';
    return error;
  }

 private:
  void discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (slot_[0] == '\0') return;
    const signalsHeld held;
    ::unlink(slot_);
    slot_[0] = '\0';
  }

  const char* name_;
  char* slot_;
  std::FILE* file_ = nullptr;
};

// Whether fopen(name, "w") would fail for what stands at name today: a folder, or
// a file this user may not write. A symbolic link is replaced, whatever it names.
bool outputBlocked(const char* name) {
  struct stat info {};
  if (::lstat(name, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  return S_ISREG(info.st_mode) && ::access(name, W_OK) != 0;
}

// Holds the working folder's lock while both files are renamed, so that runs side
// by side replace the pair one after the other, never interleaved.
struct folderLock {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folderLock() {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~folderLock() {
    if (fd >= 0) ::close(fd);
  }
  folderLock(const folderLock&) = delete;
  folderLock& operator=(const folderLock&) = delete;
};

void writeOutputs(tempOutput& debug, const maxrnn::runResult& result) {
  maxrnn::writeStatistics(result, debug.file());
  // A statistics file cut short must not pass for a finished run.
  if (!debug.finish()) throw maxrnn::inputError("debug.txt: the file cannot be written");
  tempOutput times("time.txt", timesTempName);
  if (times.file() != nullptr) {
    maxrnn::writeTimes(result, times.file());
    if (!times.finish()) throw maxrnn::inputError("time.txt: the file cannot be written");
  }
  // A result that never reached its reader is no success, and replaces nothing.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw maxrnn::inputError("maxrnn: standard output cannot be written");
  }
  int debugError = 0;
  int timesError = 0;
  {
    const folderLock lock;
    const signalsHeld held;
    debugError = debug.commit();
    if (debugError == 0 && !times.created()) timesError = -1;
    if (debugError == 0 && timesError == 0) timesError = times.commit();
  }
  if (debugError != 0) {
    throw maxrnn::inputError(std::string("debug.txt: the file cannot be written (") +
                             std::strerror(debugError) + ")");
  }
  if (timesError != 0) throw maxrnn::fixedMessageError("File time.txt cannot be written!");
}

// The warnings of a run whose method is known to miss or to blur on its circles.
// They go to standard error and change nothing the run prints or writes.
void warnOnCircles(const maxrnn::runResult& result, int64_t objects) {
  const maxrnn::methodInfo* method = maxrnn::findMethod(result.method);
  const maxrnn::circleNotes& notes = result.notes;
  // The plane sweep counts covering intervals, which coincident circles share.
  if (notes.coincident > 0 && method != nullptr && method->shape != maxrnn::resultShape::region) {
    std::fprintf(stderr,
                 "maxrnn: warning: %" PRId64 " of %" PRId64
                 " objects have an influence circle that coincides with another's (the same "
                 "centre and radius); the method probes only the points where circles cross, and "
                 "coincident circles cross nowhere, so the values may fall short where they "
                 "overlap; maxrnn-plan gives the true value\n",
                 notes.coincident, objects);
  }
  if (notes.tinyRadius > 0) {
    std::fprintf(stderr,
                 "maxrnn: warning: %" PRId64 " of %" PRId64
                 " influence radii are below 1e-3, within a hundred times the search's "
                 "tolerance of 1e-5; results at that scale count near misses; rescale the data\n",
                 notes.tinyRadius, objects);
  }
}

// A message as the terminal shows it: the names it quotes may hold control bytes.
void printMessage(std::FILE* out, const std::string& message) {
  std::fprintf(out, "%s\n", maxrnn::escapeControlBytes(message).c_str());
}

// Every value is checked before any output file is opened, so a run that starts
// has input it can finish.
int runProgram() {
  try {
    maxrnn::config cfg = maxrnn::readConfigValues("conf.txt");
    maxrnn::validateLayout(cfg);
    maxrnn::readConfigData(cfg, maxrnn::kCoordinateBound);
    maxrnn::validateConfig(cfg);
    // The request is checked once, MAXRNN_THREADS and the budget with it, before any
    // output file is made.
    const maxrnn::checkedRun request =
        maxrnn::checkRun(maxrnn::runParametersOf(cfg), maxrnn::pointList_count(cfg.oList),
                         maxrnn::pointList_count(cfg.pList), "conf.txt");
    tempOutput debug("debug.txt", debugTempName);
    if (debug.file() == nullptr || outputBlocked("debug.txt")) {
      throw maxrnn::fixedMessageError("File debug.txt cannot be opened!");
    }
    maxrnn::printSink sink(stdout);
    // MAXRNN_PROGRESS=1 with standard output in a file: a bar on the terminal
    // beside it, fed by the same events; the outputs stay as they are.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> terminal(
        maxrnn::progress_terminal(), [](std::FILE* f) { return f ? std::fclose(f) : 0; });
    const int32_t objects = maxrnn::pointList_count(cfg.oList);
    maxrnn::progressSink bar(sink, terminal.get(), objects);
    // The lists go to the run, which would otherwise copy them and hold both.
    const maxrnn::runResult result = maxrnn::run(
        std::move(cfg.oList), std::move(cfg.pList), request,
        terminal ? static_cast<maxrnn::runSink&>(bar) : static_cast<maxrnn::runSink&>(sink));
    bar.finish();
    warnOnCircles(result, objects);
    writeOutputs(debug, result);
  } catch (const maxrnn::inputError& error) {
    // The fixed messages keep the system's own stream, standard output.
    const bool fixed = dynamic_cast<const maxrnn::fixedMessageError*>(&error) != nullptr;
    std::FILE* out = fixed ? stdout : stderr;
    std::fflush(stdout);
    printMessage(out, error.what());
    std::fflush(out);
    // A file that exists but cannot be opened: the fixed line, then why.
    const auto* opening = dynamic_cast<const maxrnn::fileOpenError*>(&error);
    if (opening != nullptr) printMessage(stderr, opening->reason);
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn: out of memory\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool alone = argc == 2;
    if (alone && std::strcmp(argv[1], "--help") == 0) {
      printUsage(stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (alone && std::strcmp(argv[1], "--version") == 0) {
      std::printf("maxrnn %s\n", MAXRNN_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "maxrnn: unknown argument \"%s\"\n\n", argv[1]);
    printUsage(stderr);
    return 2;
  }
  // umask can only be read by setting it; no other thread runs yet.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  createMode = 0666 & ~mask;
  try {
    return runProgram();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn: %s\n", error.what());
    return 1;
  }
}
