#pragma once
// Every file the companion programs write is replaced whole or not at all: it is
// written to a temporary file in the target's folder, flushed, synced and closed
// with each step checked, then renamed over the target. A symbolic link at the
// target is replaced, never followed, and the previous file stays as it was until
// the rename. A device or FIFO (/dev/null, /dev/full, a pipe) cannot be replaced by
// a rename: it is written in place, with the same checks.
//
// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ remove the temporary files still
// open before the signal ends the process as it would have.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace maxrnn::tools {

class outputSet;

class outputFile {
 public:
  // Opens the temporary file, or the device. Errors read "<path>: <failure>
  // (<reason>)"; the run log passes its own phrase.
  explicit outputFile(std::string path, std::string failure = "cannot be written");
  // Without a commit the temporary file is removed and the target left alone.
  ~outputFile();
  outputFile(const outputFile&) = delete;
  outputFile& operator=(const outputFile&) = delete;

  [[nodiscard]] std::FILE* stream() const { return stream_; }
  void write(std::string_view text);
  // Flushes, syncs, closes and renames into place; throws std::runtime_error when
  // any step fails, after removing the temporary file. While an outputSet is open
  // the rename is left to it.
  void commit();
  // commit() in two steps: finish() flushes, syncs and closes (where a full disc
  // shows), publish() renames.
  void finish();
  void publish();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(int error);
  void discard();
  friend class outputSet;

  std::string path_;
  std::string failure_;
  std::string temporary_;  // empty when the target is written in place
  int slot_ = -1;          // of the temporary file, for the signal handlers
  std::FILE* stream_ = nullptr;
  bool finished_ = false;
};

// Several files that belong together (a folder's data files and its conf.txt):
// all are finished before any is renamed, so a full disc or a failed write leaves
// every previous file; then they are renamed in the order given.
void commitTogether(const std::vector<outputFile*>& files);

// All the outputs of one run, published together or not at all. While a set is
// open (one at a time, on the main thread), every outputFile's commit() and
// commitTogether() only finish their files and hand them to the set; publish()
// then takes an exclusive lock on each of their folders (flock, in the order of
// their names, so that two runs never wait on each other crosswise), renames every
// file into place and lets go. Two runs writing the same files thus leave the whole
// set of one of them, never a mix. A set that ends without publish() (an exception
// on the way) removes every file handed to it and every folder it created, and
// leaves the previous files as they were.
class outputSet {
 public:
  outputSet();
  ~outputSet();
  outputSet(const outputSet&) = delete;
  outputSet& operator=(const outputSet&) = delete;

  // Creates the folder and its missing parents, with the user's umask; those it
  // created are removed again when the set is not published.
  void createFolder(const std::string& path);
  void publish();

  // The open set, or nullptr.
  [[nodiscard]] static outputSet* current();
  void adopt(outputFile& file);

 private:
  struct pending {
    std::string temporary;
    std::string target;
    std::string failure;
    int slot = -1;
  };
  std::vector<pending> files_;
  std::vector<std::string> createdFolders_;  // outermost first
  bool published_ = false;
};

// The name of the running program ("maxrnn-plan"), for notes written on its way;
// cli_parse sets it.
void tools_setProgramName(const std::string& name);
[[nodiscard]] const char* tools_programName();

// A whole file from one text.
void writeFileAtomically(const std::string& path, std::string_view text);

// Standard output flushed and closed with the result checked, at the end of a
// program: on a failure (a full device, a closed pipe) "<program>: standard
// output: cannot be written (<reason>)" on standard error and status 1 (or the
// status already given, when it is not 0).
[[nodiscard]] int finishStandardOutput(const char* program, int status);

// A file a program reads or writes, with what it is to the program, for messages:
// "--svg", "the object file", ...
struct roleAndPath {
  std::string role;
  std::string path;
};

// Whether two paths name one file: by device and inode when both exist, else by
// their weakly canonical forms.
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b);
// Throws maxrnn::inputError when an output is one of the inputs or another output,
// before anything is written: "<role> (<path>) is also <role> (<path>), an input"
// or "<role> (<path>) and <role> (<path>) are one file".
void checkOutputsApart(const std::vector<roleAndPath>& outputs,
                       const std::vector<roleAndPath>& inputs);

}  // namespace maxrnn::tools
