/*
 * Gives fuzz entries a private folder for their files and a single exit for broken properties.
 * Failures pass through a replaceable handler, which aborts by default. The folder appears on
 * first use, and both the file writer and the working-directory guard go through it.
 */
#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace maxrnn::fuzz {
namespace {

// abort() need not flush stdio buffers, so pending output is written first.
[[noreturn]] void abortOnFailure(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "fuzz property broken: %s\n", message.c_str());
  std::abort();
}

failHandler currentHandler = abortOnFailure;

// The folder lives as long as the process: made on first use, removed with the
// last static object.
struct scratchFolderOwner {
  std::string path;
  scratchFolderOwner() {
    path = (std::filesystem::temp_directory_path() / "maxrnn-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so path then holds the real name.
    if (mkdtemp(path.data()) == nullptr) abortOnFailure("no scratch folder can be made");
  }
  ~scratchFolderOwner() {
    // The error_code overload reports failures without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void fail(const std::string& message) {
  currentHandler(message);
  std::abort();  // a handler that returns still ends the input
}

void setFailHandler(failHandler handler) {
  currentHandler = handler;
}

const std::string& scratchFolder() {
  static const scratchFolderOwner folder;
  return folder.path;
}

void writeScratchFile(const std::string& name, const void* bytes, size_t size) {
  const std::string path = scratchFolder() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("cannot write " + path);
  if (size > 0 && std::fwrite(bytes, 1, size, file) != size) fail("cannot write " + path);
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  if (std::fclose(file) != 0) fail("cannot write " + path);
}

// Keeps the old directory open as a descriptor for the destructor to return to.
inScratchFolder::inScratchFolder() : previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous < 0 || ::chdir(scratchFolder().c_str()) != 0)
    fail("cannot enter the scratch folder");
}

inScratchFolder::~inScratchFolder() {
  // Not fail(): its handler may throw, and a destructor must not.
  if (::fchdir(previous) != 0) abortOnFailure("cannot leave the scratch folder");
  ::close(previous);
}

}  // namespace maxrnn::fuzz
