// The program: reads "conf.txt" from the working directory, both data files, and
// runs the method that the configuration's method code selects.
#include <cstdio>
#include <exception>
#include <new>

#include "apriori/apriori.h"
#include "driver/config.h"
#include "driver/error.h"
#include "driver/stack.h"
#include "maxrnn/maxRNN.h"
#include "planesweep/filter.h"
#include "planesweep/planeSweep.h"

namespace {

void dispatch(maxrnn::config& cfg) {
  switch (cfg.method) {
    case 1:
    case 2:
      maxrnn::maxRNN_main(cfg);
      break;
    case 3:
      maxrnn::apriori_main(cfg);
      break;
    case 4:
      maxrnn::planeSweep_main(cfg);
      break;
    case 5:
      maxrnn::filter_main(cfg);
      break;
    default:
      maxrnn::validateMethod(cfg);  // throws: no run has this code
  }
}

// Every value is checked before any output file is opened, so a run that starts
// has input it can finish.
int runProgram() {
  try {
    maxrnn::config cfg = maxrnn::readConfig("conf.txt");
    maxrnn::validateConfig(cfg);
    maxrnn::validateMethod(cfg);
    dispatch(cfg);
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

int main() {
  try {
    return maxrnn::runWithLargeStack(runProgram);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn: %s\n", error.what());
    return 1;
  }
}
