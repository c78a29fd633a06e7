#include "common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "input/error.h"

namespace maxrnn::tools {

namespace {

namespace fs = std::filesystem;

// The temporary files open at any moment, where a signal handler can reach them:
// fixed slots of plain bytes, claimed and armed through lock-free atomics, so the
// handler touches nothing that another thread may be freeing.
constexpr size_t kSlots = 64;  // a run's whole set of outputs
constexpr size_t kSlotPathBytes = 4096;
enum slotState : int { slotFree = 0, slotClaimed = 1, slotArmed = 2 };

struct temporarySlot {
  std::atomic<int> state{slotFree};
  char path[kSlotPathBytes] = {};
};

std::array<temporarySlot, kSlots> gSlots;

constexpr std::array<int, 5> kCleanedSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

extern "C" void removeTemporariesAndResignal(int signal) {
  for (temporarySlot& slot : gSlots) {
    if (slot.state.load() == slotArmed) ::unlink(slot.path);
  }
  // SA_RESETHAND has restored the default action; the signal ends the process as
  // it would have without the handler once this returns.
  ::raise(signal);
}

void installHandlersOnce() {
  static const bool installed = []() {
    for (const int signal : kCleanedSignals) {
      struct sigaction previous {};
      if (::sigaction(signal, nullptr, &previous) != 0) continue;
      // A signal the parent chose to ignore (nohup, a shell's SIGPIPE) stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = removeTemporariesAndResignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// A slot holding path, armed; -1 when every slot is taken (the file is then only
// removed on an ordinary failure) or the path is too long for one.
int armSlot(const std::string& path) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = slotFree;
    if (gSlots[i].state.compare_exchange_strong(expected, slotClaimed)) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].state.store(slotArmed);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) gSlots[static_cast<size_t>(slot)].state.store(slotFree);
}

// Targets a rename cannot replace without harm: devices, FIFOs and sockets, also
// reached through a link (/dev/stdout).
bool writtenInPlace(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// ".<name>.<pid>-<n>.tmp" beside the target: hidden, and one process's files
// never collide with another's. Long names are cut to stay within NAME_MAX.
std::string temporaryName(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = target.filename().string();
  if (name.size() > 200) name.resize(200);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (folder / ("." + name + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + ".tmp"))
      .string();
}

std::string shown(const std::string& path) {
  std::string text(1, '"');
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text + '"';
}

}  // namespace

outputFile::outputFile(std::string path, std::string failure)
    : path_(std::move(path)), failure_(std::move(failure)) {
  installHandlersOnce();
  if (path_.empty()) fail(ENOENT);
  if (writtenInPlace(path_)) {
    stream_ = std::fopen(path_.c_str(), "w");
    if (stream_ == nullptr) fail(errno);
    return;
  }
  struct stat existing {};
  // A rename would replace a file that the user may not write; fopen would refuse.
  if (::lstat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::access(path_.c_str(), W_OK) != 0) {
    fail(errno);
  }
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = temporaryName(fs::path(path_));
    slot_ = armSlot(temporary_);
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      stream_ = ::fdopen(fd, "w");
      if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        fail(error);
      }
      return;
    }
    const int error = errno;
    releaseSlot(slot_);
    slot_ = -1;
    if (error != EEXIST || attempt >= 100) {
      temporary_.clear();
      fail(error);
    }
  }
}

outputFile::~outputFile() {
  discard();
}

void outputFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  releaseSlot(slot_);
  slot_ = -1;
}

void outputFile::fail(int error) {
  discard();
  std::string message = path_ + ": " + failure_;
  if (error != 0) message += std::string(" (") + std::strerror(error) + ")";
  throw std::runtime_error(message);
}

void outputFile::write(std::string_view text) {
  if (stream_ == nullptr) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) fail(errno);
}

void outputFile::finish() {
  if (finished_) return;
  if (stream_ == nullptr) fail(0);
  // An earlier buffered write may have failed without a word: ferror keeps it.
  if (std::fflush(stream_) != 0) fail(errno);
  if (std::ferror(stream_) != 0) fail(0);
  // Synced before the rename, so that after a crash the name holds the old file or
  // the whole new one, never an empty one.
  if (!temporary_.empty() && ::fsync(fileno(stream_)) != 0) fail(errno);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) fail(errno);
  finished_ = true;
}

void outputFile::publish() {
  if (!finished_) fail(0);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  temporary_.clear();
  releaseSlot(slot_);
  slot_ = -1;
}

void commitTogether(const std::vector<outputFile*>& files) {
  for (outputFile* file : files) file->finish();
  if (outputSet* set = outputSet::current()) {
    for (outputFile* file : files) set->adopt(*file);
    return;
  }
  for (outputFile* file : files) file->publish();
}

namespace {
outputSet* gCurrentSet = nullptr;
}  // namespace

outputSet::outputSet() {
  if (gCurrentSet != nullptr) throw std::logic_error("one output set at a time");
  gCurrentSet = this;
}

outputSet::~outputSet() {
  gCurrentSet = nullptr;
  if (published_) return;
  for (pending& file : files_) {
    ::unlink(file.temporary.c_str());
    releaseSlot(file.slot);
  }
  // Innermost first; a folder that holds anything else stays.
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
    ::rmdir(folder->c_str());
  }
}

outputSet* outputSet::current() {
  return gCurrentSet;
}

void outputSet::createFolder(const std::string& path) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path folder = fs::path(path).lexically_normal(); !folder.empty();
       folder = folder.parent_path()) {
    if (fs::exists(folder, error)) break;
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    // 0777 less the umask, as mkdir(1) makes it.
    if (::mkdir(folder->c_str(), 0777) != 0 && errno != EEXIST) {
      const int failure = errno;
      throw std::runtime_error(folder->string() + ": the folder cannot be created (" +
                               std::strerror(failure) + ")");
    }
    createdFolders_.push_back(folder->string());
  }
}

void outputSet::adopt(outputFile& file) {
  if (!file.finished_) file.fail(0);
  if (file.temporary_.empty()) return;  // a device, written in place
  files_.push_back({file.temporary_, file.path_, file.failure_, file.slot_});
  // The set removes it now, on a failure and on a signal.
  file.temporary_.clear();
  file.slot_ = -1;
}

void outputSet::publish() {
  std::vector<std::string> folders;
  for (const pending& file : files_) {
    const fs::path target(file.target);
    folders.push_back(fs::absolute(target.has_parent_path() ? target.parent_path() : ".")
                          .lexically_normal()
                          .string());
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<int> locks;
  const auto unlock = [&locks]() {
    for (const int fd : locks) ::close(fd);  // closing lets go of the lock
    locks.clear();
  };
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened to be locked is still written; the lock only
    // orders runs side by side.
    if (fd < 0) continue;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    locks.push_back(fd);
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    pending& file = files_[i];
    if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
      const int error = errno;
      const std::string message =
          file.target + ": " + file.failure + " (" + std::strerror(error) + ")";
      unlock();
      // What is renamed is in place; the rest is removed with the set.
      files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(i));
      throw std::runtime_error(message);
    }
    releaseSlot(file.slot);
  }
  unlock();
  published_ = true;
}

namespace {
std::string gProgramName = "maxrnn";
}  // namespace

void tools_setProgramName(const std::string& name) {
  gProgramName = name;
}

const char* tools_programName() {
  return gProgramName.c_str();
}

void writeFileAtomically(const std::string& path, std::string_view text) {
  outputFile file(path);
  file.write(text);
  file.commit();
}

void outputFile::commit() {
  finish();
  if (outputSet* set = outputSet::current()) {
    set->adopt(*this);
    return;
  }
  publish();
}

int finishStandardOutput(const char* program, int status) {
  // A synchronised std::cout flushes stdout itself, and the reason is lost unless
  // taken there.
  errno = 0;
  std::cout.flush();
  int error = std::cout ? 0 : errno;
  bool failed = !std::cout;
  if (std::fflush(stdout) != 0) {
    error = errno;
    failed = true;
  }
  if (std::ferror(stdout) != 0) failed = true;
  if (std::fclose(stdout) != 0) {
    if (error == 0) error = errno;
    failed = true;
  }
  if (!failed) return status;
  std::string message = std::string(program) + ": standard output: cannot be written";
  if (error != 0) message += std::string(" (") + std::strerror(error) + ")";
  std::fprintf(stderr, "%s\n", message.c_str());
  return status != 0 ? status : 1;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool aExists = fs::exists(a, error);
  const bool bExists = fs::exists(b, error);
  // A path that names no file cannot name the one that another path names.
  if (aExists != bExists) return false;
  if (aExists) {
    const bool same = fs::equivalent(a, b, error);
    if (!error) return same;
  }
  // Absolute first: the weakly canonical form of a relative path whose first part
  // does not exist stays relative.
  auto place = [](const std::string& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ignored);
    return ignored ? absolute : canonical;
  };
  return place(a) == place(b);
}

void checkOutputsApart(const std::vector<roleAndPath>& outputs,
                       const std::vector<roleAndPath>& inputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const roleAndPath& out = outputs[i];
    for (const roleAndPath& in : inputs) {
      if (sameFile(out.path, in.path)) {
        throw inputError(out.role + " " + shown(out.path) + " is " + in.role + " " +
                         shown(in.path) + ", an input; nothing was written");
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (sameFile(outputs[j].path, out.path)) {
        throw inputError(outputs[j].role + " " + shown(outputs[j].path) + " and " + out.role + " " +
                         shown(out.path) + " are one file; nothing was written");
      }
    }
  }
}

}  // namespace maxrnn::tools
