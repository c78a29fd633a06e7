#pragma once
// Command-line pieces shared by maxrnn-gen and maxrnn-import: the options for every
// conf value, and the run of a program body with its errors reported.
#include <CLI/CLI.hpp>
#include <functional>

#include "common/datafiles.h"

namespace maxrnn::tools {

// -k, -L, --method, -m, -M, --dim, --reinsert-p, --no-histogram and the four names.
void cli_addConfOptions(CLI::App& app, confValues& conf);
// Parses the arguments and runs body; an exception ends it with "<name>: message"
// on standard error and status 1.
int cli_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

}  // namespace maxrnn::tools
