/*
 * Carries command-line text through to conf values and ends the program with one status. cli_run
 * parses the arguments, stops there if cli_parse hands back a status, and otherwise runs the body
 * and turns its exceptions into a line on standard error. Options have to be on the app before
 * that call, because cli_parse walks the registered options to attach the decimal checks. The conf
 * checks are separate calls for the body to make once the fields hold their parsed values; they
 * report a problem by throwing, which cli_run then prints.
 */
#include "common/cli.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "common/input/decimal.h"
#include "engine/budget.h"
#include "engine/run.h"
#include "input/config.h"
#include "input/error.h"
#include "input/textReader.h"

namespace maxrnn::tools {

// A const object at namespace scope is private to its source file unless declared extern first, so
// the declaration in cli.h is what lets other files link to this one.
const char* const kOutOfMemory =
    "out of memory: the machine could not give what the run needed (the estimates before it "
    "fitted the memory budget; MAXRNN_MEMORY_LIMIT sets a lower one)";

// Each option is bound to a field of c by reference, so c must outlive the parse.
// capture_default_str reads the fields now: defaults have to be set before this call for --help to
// show them.
void cli_addConfOptions(CLI::App& app, confValues& c) {
  app.add_option("-k", c.k, "conf: k")->capture_default_str();
  app.add_option("-L", c.L, "conf: L")->capture_default_str();
  app.add_option("--method", c.method, "conf: method code")->capture_default_str();
  app.add_option("-m", c.m, "conf: m of the R*-tree")->capture_default_str();
  app.add_option("-M", c.M, "conf: M of the R*-tree")->capture_default_str();
  app.add_option("--dim", c.dim, "conf: dim (the runs need 2)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--reinsert-p", c.reinsert_p, "conf: reinsert_p")->capture_default_str();
  app.add_option("--no-histogram", c.no_histogram, "conf: no_histogram")->capture_default_str();
  app.add_option("--objects-file", c.objectFile,
                 "conf: object file name, a file name in --out without blanks")
      ->capture_default_str();
  app.add_option("--sites-file", c.siteFile,
                 "conf: site file name, a file name in --out without blanks")
      ->capture_default_str();
  app.add_option("--data-file-name", c.dataFileName, "conf: line 13, one word")
      ->capture_default_str();
  app.add_option("--query-file-name", c.queryFileName, "conf: line 14, one word")
      ->capture_default_str();
}

// The lambda holds its bounds by value, so the validator may outlive this call. It only judges the
// text and leaves it unchanged. Both ends are allowed: with [0, 1], "1" passes and "1.5" is
// refused.
CLI::Validator cli_finiteBetween(double low, double high) {
  char range[96];
  std::snprintf(range, sizeof range, "[%g, %g]", low, high);
  const std::string bounds = range;
  return CLI::Validator(
      [low, high, bounds](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        // from_chars accepts a minus sign but no plus sign, so "+2.5" is read from its second
        // character.
        const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
        const auto [ptr, error] = std::from_chars(begin, end, value);
        // ptr short of end means trailing text, as in "5km". A value beyond the range of double,
        // such as "1e999", comes back as an error and gets the same message.
        if (error != std::errc() || ptr != end || !std::isfinite(value)) {
          return "\"" + text + "\" is not a finite number";
        }
        if (value < low || value > high) return text + " is outside " + bounds;
        return std::string();
      },
      "FINITE in " + bounds);
}

// The checks run from the general to the particular: every name must be one non-empty word, and
// only with fileInOut must it also be a plain file name.
void cli_checkName(const char* option, const std::string& name, bool fileInOut) {
  const std::string shown = std::string(option) + " " + quoteValue(name);
  // An empty name would leave no word in conf.txt, and every value after it would be read one
  // place too early.
  if (name.empty()) throw inputError(shown + ": a name in conf.txt must not be empty");
  for (const char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would fall under the 0x20
    // limit; as unsigned it is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      throw inputError(shown +
                       ": a name in conf.txt must not hold whitespace or control bytes "
                       "(maxrnn splits conf.txt at whitespace)");
    }
  }
  if (!fileInOut) return;
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    throw inputError(shown + ": must be a file name in the --out folder, without a folder part");
  }
  // The limit counts bytes, not characters: a name in UTF-8 can reach it with fewer letters.
  if (name.size() > NAME_MAX) {
    throw inputError(shown + ": longer than " + std::to_string(NAME_MAX) +
                     " bytes, the longest file name");
  }
}

void cli_checkConf(const confValues& c, int64_t objects, int64_t sites,
                   const std::string& confPath) {
  // Added in 64 bits, so the sum itself does not wrap. The limit also makes the narrowing of sites
  // to int32_t below lossless.
  if (objects + sites > INT32_MAX) {
    throw inputError("too many points: the identifiers of objects and sites must fit 32 bits");
  }
  // The program's own checks, in its order and words, on the conf about to be written.
  config cfg;
  // Only the fields the checks need are filled. The point lists stay empty, which is why the
  // counts travel to checkRunMemory as arguments.
  cfg.k = c.k;
  cfg.L = c.L;
  cfg.method = c.method;
  cfg.rtreeConf.dim = c.dim;
  cfg.rtreeInfo.m = c.m;
  cfg.rtreeInfo.M = c.M;
  cfg.rtreeInfo.reinsert_p = c.reinsert_p;
  validateLayout(cfg, confPath);
  const std::optional<parameterFault> fault =
      checkTreeAndRunValues(c.k, c.L, c.dim, c.m, c.M, c.reinsert_p, static_cast<int32_t>(sites));
  if (fault) config_outOfContract(confPath, fault->valueIndex, fault->value, fault->rule);
  validateMethod(c.method, confPath);
  checkRunMemory(runParametersOf(cfg), objects, sites, confPath);
  cli_checkNames(c);
}

void cli_checkNames(const confValues& c) {
  cli_checkName("--objects-file", c.objectFile, true);
  cli_checkName("--sites-file", c.siteFile, true);
  cli_checkName("--data-file-name", c.dataFileName, false);
  cli_checkName("--query-file-name", c.queryFileName, false);
}

namespace {

// Plain comparison is independent of the locale and takes negative char values, for which
// std::isdigit is undefined.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// CLI11 keys its conversions by these type names.
std::string typeOf(const CLI::Option& option) {
  // CLI11 appends the descriptions of validators after a colon, as in "INT:POSITIVE". Without a
  // colon find gives npos and substr keeps the whole name.
  const std::string full = option.get_type_name();
  return full.substr(0, full.find(':'));
}

// One line: a value may hold newlines and control bytes.
std::string oneLine(std::string_view text) {
  std::string flat;
  // Newlines become blanks first, so that escapeControlBytes does not turn them into visible
  // escapes.
  for (const char c : text) flat += c == '\n' ? ' ' : c;
  return escapeControlBytes(flat);
}

}  // namespace

// Rewrites text in place on success and leaves it alone on failure. "-007" becomes "-7" and "+5"
// becomes "5". The size of the number is not judged here.
std::string cli_decimalInteger(std::string& text) {
  size_t at = 0;
  std::string sign;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (text[0] == '-') sign = "-";
    at = 1;
  }
  // Catches the empty text (0 == 0) as well as a lone sign (1 == 1).
  if (at == text.size()) return quoteValue(text) + " is not a decimal whole number";
  for (size_t i = at; i < text.size(); ++i) {
    if (!isDigit(text[i])) return quoteValue(text) + " is not a decimal whole number";
  }
  while (at + 1 < text.size() && text[at] == '0') ++at;
  // The zeros were skipped up to the last digit, so zero is exactly "0" here and loses its sign:
  // "-000" becomes "0".
  text = (text.compare(at, std::string::npos, "0") == 0 ? std::string() : sign) + text.substr(at);
  return std::string();
}

std::string cli_decimalReal(const std::string& text) {
  if (isDecimalNumber(text)) return std::string();
  return quoteValue(text) + " is not a decimal number";
}

std::optional<int> cli_parse(CLI::App& app, int argc, char** argv) {
  const std::string name = app.get_name();
  tools_setProgramName(name);
  // CLI11 throws when an option name is added twice, so a program that brings its own --version
  // keeps it.
  if (app.get_option_no_throw("--version") == nullptr) {
    app.set_version_flag("--version", name + " " + MAXRNN_VERSION, "print the version and exit");
  }
  for (CLI::Option* option : app.get_options()) {
    const std::string type = typeOf(*option);
    if (type == "INT" || type == "UINT") {
      // strtoull reads "-5" as 2^64 - 5: an unsigned value takes no minus sign.
      const bool unsignedValue = type == "UINT";
      // transform places its validator ahead of those already attached, so a range check such as
      // the one on --dim sees the normalised digits.
      option->transform(CLI::Validator(
          [unsignedValue](std::string& text) {
            // Looks at the raw text before the zeros are stripped, so "-0" is refused for an
            // unsigned option too.
            if (unsignedValue && !text.empty() && text[0] == '-') {
              return quoteValue(text) + " is not a whole number of 0 or more";
            }
            return cli_decimalInteger(text);
          },
          std::string()));
    } else if (type == "FLOAT") {
      option->transform(
          CLI::Validator([](std::string& text) { return cli_decimalReal(text); }, std::string()));
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 ends help and version with its "success"; they print to standard output.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      // app.exit prints the help or version text and returns its code; only then can
      // finishStandardOutput tell whether the printing worked.
      return finishStandardOutput(name.c_str(), app.exit(error));
    }
    // Flushed first so that earlier output comes ahead of the error when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s (see --help)\n", name.c_str(), oneLine(error.what()).c_str());
    return finishStandardOutput(name.c_str(), 1);
  }
  return std::nullopt;
}

int cli_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  const std::string name = app.get_name();
  if (const std::optional<int> ended = cli_parse(app, argc, argv)) return *ended;
  int status = 1;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler has to stand before the general one to
    // be reached.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name.c_str(), kOutOfMemory);
    status = 1;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    status = 1;
  }
  // Success and reported failures both leave through here, so a failed write to standard output is
  // noticed after either.
  return finishStandardOutput(name.c_str(), status);
}

}  // namespace maxrnn::tools
