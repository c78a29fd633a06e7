#pragma once
// Command-line pieces shared by maxrnn-gen and maxrnn-import: the options for every
// conf value, the checks that keep a written folder one that maxrnn runs, and the
// run of a program body with its errors reported.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/outputs/datafiles.h"

namespace maxrnn::tools {

// -k, -L, --method, -m, -M, --dim, --reinsert-p, --no-histogram and the four names.
void cli_addConfOptions(CLI::App& app, confValues& conf);

// A number option that must be finite and lie in [low, high]: CLI11 itself reads
// "nan" and "inf", and its ranges let a NaN through.
[[nodiscard]] CLI::Validator cli_finiteBetween(double low, double high);

// Throws maxrnn::inputError for values maxrnn would refuse in the conf about to be
// written at confPath, by maxrnn's own checks in its order and words
// ("out/conf.txt: value 5 (k) is 0; k must be between 1 and the number of sites
// (10)", "... value 7 (method code) is 9; the method codes are ..."), for a run
// beyond the memory budget, for more points than identifiers of 32 bits, and for
// names conf.txt cannot hold or --out cannot contain (see cli_checkNames).
void cli_checkConf(const confValues& conf, int64_t objects, int64_t sites,
                   const std::string& confPath);
// The four names of the conf, by cli_checkName.
void cli_checkNames(const confValues& conf);
// conf.txt splits its values at whitespace: a name must be one word without
// control bytes; a data file's name must also be a file name in the --out folder,
// without a folder part (nothing is written outside it).
void cli_checkName(const char* option, const std::string& name, bool fileInOut);

// Parses the arguments as every companion program does: --help and --version print
// to standard output and end with status 0; a bad option or value ends with one line
// "<name>: <problem> (see --help)" on standard error and status 1 (never CLI11's own
// statuses). Numbers are read as decimal, as maxrnn reads them: CLI11 alone would
// read "0x10" as 16 and "010" as 8. Returns the status to end with, or nothing when
// the program goes on.
[[nodiscard]] std::optional<int> cli_parse(CLI::App& app, int argc, char** argv);

// The text of an integer option, checked to be decimal and stripped of leading zeros
// (CLI11 reads "010" as octal); an empty result when it is fine, else the problem.
[[nodiscard]] std::string cli_decimalInteger(std::string& text);
// The same for a real number: digits, a point and an exponent, or the words nan and
// inf that the options' own checks then refuse by name; no hexadecimal.
[[nodiscard]] std::string cli_decimalReal(const std::string& text);

// The message for std::bad_alloc, which alone says only "std::bad_alloc".
extern const char* const kOutOfMemory;

// Parses the arguments (cli_parse) and runs body; an exception ends it with
// "<name>: message" on standard error and status 1. Standard output is flushed and
// closed at the end, and a failure there ends with status 1 too.
int cli_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

}  // namespace maxrnn::tools
