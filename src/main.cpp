// The program: reads "conf.txt" from the working directory and both data files,
// runs the method that the configuration's method code selects through the run
// interface, prints its lines, and writes "debug.txt" and "time.txt".
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "driver/config.h"
#include "driver/error.h"
#include "engine/run.h"

#ifndef MAXRNN_VERSION
#define MAXRNN_VERSION "unknown"
#endif

namespace {

struct fileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ownedFile = std::unique_ptr<std::FILE, fileCloser>;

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

// debug.txt is opened before the run starts, as it always was, and written after.
void writeOutputs(std::FILE* debug, const maxrnn::runResult& result) {
  maxrnn::writeStatistics(result, debug);
  const bool debugWritten = std::ferror(debug) == 0;
  const bool debugClosed = std::fclose(debug) == 0;
  // A statistics file cut short must not pass for a finished run.
  if (!debugWritten || !debugClosed) {
    throw maxrnn::InputError("debug.txt: the file cannot be written", false);
  }
  ownedFile times(std::fopen("time.txt", "w"));
  if (!times) throw maxrnn::InputError("File time.txt cannot be written!", true);
  maxrnn::writeTimes(result, times.get());
  const bool timesWritten = std::ferror(times.get()) == 0;
  if (std::fclose(times.release()) != 0 || !timesWritten) {
    throw maxrnn::InputError("time.txt: the file cannot be written", false);
  }
}

// Every value is checked before any output file is opened, so a run that starts
// has input it can finish.
int runProgram() {
  try {
    maxrnn::config cfg = maxrnn::readConfig("conf.txt");
    maxrnn::validateConfig(cfg);
    maxrnn::validateMethod(cfg.method, "conf.txt");
    // MAXRNN_THREADS is read before any output file is opened.
    const int32_t threads = maxrnn::resolveThreads(0);
    ownedFile debug(std::fopen("debug.txt", "w"));
    if (!debug) throw maxrnn::InputError("File debug.txt cannot be opened!", true);
    maxrnn::runParameters params;
    params.method = cfg.method;
    params.k = cfg.k;
    params.L = cfg.L;
    params.m = cfg.rtreeInfo.m;
    params.M = cfg.rtreeInfo.M;
    params.reinsert_p = cfg.rtreeInfo.reinsert_p;
    params.threads = threads;
    maxrnn::printSink sink(stdout);
    const maxrnn::runResult result = maxrnn::run(cfg.oList, cfg.pList, params, sink);
    writeOutputs(debug.release(), result);
  } catch (const maxrnn::InputError& error) {
    std::FILE* out = error.onStdout ? stdout : stderr;
    std::fflush(stdout);
    std::fprintf(out, "%s\n", error.what());
    std::fflush(out);
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn: out of memory\n");
    return 1;
  }
  // A result that never reached its reader is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "maxrnn: standard output cannot be written\n");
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
  try {
    return runProgram();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn: %s\n", error.what());
    return 1;
  }
}
