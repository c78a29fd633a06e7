/*
 * Turns a configuration file of fourteen values, and the two data files it names, into a config,
 * and checks the result against the rules the rest of the program relies on. readConfigValues
 * takes the values strictly by position and parks the two point counts in the lists' remaining
 * fields, where readConfigData picks them up to load objects and then sites. validateLayout needs
 * only the values, so it can run before the data files are read; validateConfig needs the loaded
 * site list too. Bad input ends in an inputError that names the file and, where they apply, the
 * line and the value.
 */
#include "input/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "input/error.h"
#include "input/textReader.h"

namespace maxrnn {
namespace {

// The fourteen values of the configuration, by position, as messages name them.
constexpr const char* kConfValueNames[14] = {"number of objects",
                                             "number of sites",
                                             "object file",
                                             "site file",
                                             "k",
                                             "L",
                                             "method code",
                                             "m",
                                             "M",
                                             "dim",
                                             "reinsert_p",
                                             "no_histogram",
                                             "data file name",
                                             "query file name"};
// Ties the name table to the position constants: a value added to only one of them stops the build
// instead of shifting the names in messages.
static_assert(sizeof kConfValueNames / sizeof kConfValueNames[0] ==
              confPosition::queryFileName + 1);

// Where a file that ends early ends: after its last value, or before any.
std::string endsEarly(const fileText& file, const textCursor& cursor) {
  // lastLine is still 0 when no value has been taken, so an empty file gets its own wording
  // instead of a line number.
  if (cursor.lastLine == 0) return file.path + ": holds no value";
  return file.path + ": ends early after line " + std::to_string(cursor.lastLine);
}

// Positions count from 0 in code and from 1 in messages: index 4 gives "value 5 (k)".
std::string confValue(int index) {
  return "value " + std::to_string(index + 1) + " (" + kConfValueNames[index] + ")";
}

// Reads the configuration values in sequence. The index moves on only after a value has been
// accepted, so an error raised while reading names the value at hand. It refers to the file by
// reference, so the fileText must outlive it.
struct confReader {
  const fileText& file;
  textCursor cursor;
  int index = 0;  // position of the next value, from 0

  // Leaves index alone, since the caller may still refuse the text; expected ends the message in
  // either failure.
  std::string_view take(const char* expected) {
    std::string_view value;
    if (!textCursor_next(cursor, value)) {
      throw inputError(endsEarly(file, cursor) + ": expected " + confValue(index) + ", " +
                       expected);
    }
    // Refused before any parsing, so integer, word and fileName never work on a clipped value.
    if (cursor.clipped) {
      throw inputError(file.path + ": line " + std::to_string(cursor.lastLine) + ": " +
                       confValue(index) + " is " + quoteValue(value, true) + "; expected " +
                       expected);
    }
    return value;
  }

  int32_t integer() {
    const std::string_view text = take("a whole decimal number");
    int32_t value = 0;
    if (!parseInt32(text, value)) {
      throw inputError(file.path + ": line " + std::to_string(cursor.lastLine) + ": " +
                       confValue(index) + " is " + quoteValue(text) +
                       "; expected a whole decimal number within 32 bits");
    }
    ++index;
    return value;
  }

  std::string word() {
    std::string value(take("a word"));
    ++index;
    return value;
  }

  // A path with a zero byte would open a file other than the one it names.
  std::string fileName() {
    const std::string value = word();
    if (value.find('\0') != std::string::npos) {
      // word has already moved index past this value, hence index - 1.
      throw inputError(file.path + ": line " + std::to_string(cursor.lastLine) + ": " +
                       confValue(index - 1) + " is " + quoteValue(value) +
                       "; expected a file name without a zero byte");
    }
    return value;
  }
};

std::string pointPosition(int64_t i, int32_t N) {
  return "point " + std::to_string(i + 1) + " (of " + std::to_string(N) + ")";
}

[[noreturn]] void dataEndsEarly(const fileText& file, const textCursor& cursor,
                                const std::string& expected) {
  throw inputError(endsEarly(file, cursor) + ": expected " + expected);
}

[[noreturn]] void dataBadValue(const fileText& file, const textCursor& cursor,
                               const std::string& what, std::string_view text,
                               const char* expected) {
  throw inputError(file.path + ": line " + std::to_string(cursor.lastLine) + ": " + what + " is " +
                   quoteValue(text, cursor.clipped) + "; expected " + expected);
}

// "coordinates must lie within +-1e18, ...": the rule a coordinate beyond the bound breaks.
std::string boundRule(float bound) {
  // The comparison is exact, so only the constant itself gets the longer explanation; a bound of
  // 1000 reads "+-1000".
  if (bound == kCoordinateBound) {
    return "coordinates must lie within +-1e18, where their squares stay within single "
           "precision";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(bound));
  return std::string("coordinates must lie within +-") + text;
}

}  // namespace

// Replaces the list's points with N points read as a label followed by dim coordinates, numbered
// first, first + 1 and so on. A throw midway leaves the points read so far in the list.
void readDataSet(pointList& list, int32_t N, int32_t dim, int32_t first, const std::string& path,
                 float coordinateBound) {
  const fileText file(path);
  list.items.clear();
  // Set before the early return, so a negative count survives for validateConfig to refuse.
  list.remaining = N;
  if (N <= 0) return;
  // Widened to 64 bits so the sum cannot overflow. With first at 2147483647 one point still fits,
  // and two are refused.
  if (int64_t{first} + N - 1 > INT32_MAX) {
    throw inputError(file.path + ": " + std::to_string(N) +
                     " points would take identifiers beyond 32 bits");
  }
  // Every point takes at least dim + 1 values of one character and a separator, so
  // the file's size bounds the points it can hold: a count far beyond it reserves
  // nothing it cannot fill.
  const int64_t valuesPerPoint = 1 + std::max<int64_t>(dim, 0);
  // The + 1 covers a last value with no separator after it. With dim 2 a point has three values,
  // so a 5-byte file "1 2 3" gives 5 / 6 + 1 = 1 point, and a 60-byte file gives at most 11.
  const int64_t fitting = static_cast<int64_t>(file.size) / (2 * valuesPerPoint) + 1;
  list.items.reserve(static_cast<size_t>(std::min<int64_t>(N, fitting)));

  textCursor cursor = textCursor_new(file);
  std::string_view text;
  for (int32_t i = 0; i < N; ++i) {
    point p = point_new(dim);
    p.id = first + i;
    if (!textCursor_next(cursor, text)) {
      dataEndsEarly(file, cursor,
                    "the label of " + pointPosition(i, N) + ", a whole decimal number");
    }
    if (cursor.clipped || !parseInt32(text, p.label)) {
      dataBadValue(file, cursor, "the label of " + pointPosition(i, N), text,
                   "a whole decimal number within 32 bits");
    }
    for (int32_t d = 0; d < dim; ++d) {
      if (!textCursor_next(cursor, text)) {
        dataEndsEarly(file, cursor,
                      "coordinate " + std::to_string(d + 1) + " of " + pointPosition(i, N) +
                          ", a decimal number");
      }
      float coordinate = 0;
      // A clipped coordinate counts as not a number without being parsed, so its leading digits
      // cannot pass for the value.
      const floatParse result =
          cursor.clipped ? floatParse::notNumber : parseFloat(text, coordinate);
      if (result != floatParse::ok) {
        dataBadValue(file, cursor,
                     "coordinate " + std::to_string(d + 1) + " of " + pointPosition(i, N), text,
                     floatExpectation(result));
      }
      // The bound itself is accepted; only a larger magnitude is refused.
      if (std::fabs(coordinate) > coordinateBound) {
        throw inputError(file.path + ": line " + std::to_string(cursor.lastLine) + ": coordinate " +
                         std::to_string(d + 1) + " of " + pointPosition(i, N) + " is " +
                         quoteValue(text) + "; " + boundRule(coordinateBound));
      }
      // Coordinates past the second are still read and checked, which keeps the cursor in step
      // with the next label, but they are not stored.
      if (d < 2) p.coords[static_cast<size_t>(d)] = coordinate;
    }
    list.items.push_back(p);
  }
}

config readConfigValues(const std::string& path) {
  config cfg;
  const fileText file(path);
  // The reads below must stay in the order of kConfValueNames, because each one takes whatever
  // value comes next and is named by its place.
  confReader reader{file, textCursor_new(file)};
  // The counts stay in remaining until the data files are read.
  cfg.oList.remaining = reader.integer();
  cfg.pList.remaining = reader.integer();
  cfg.oFileName = reader.fileName();
  cfg.pFileName = reader.fileName();
  cfg.k = reader.integer();
  cfg.L = reader.integer();
  cfg.method = reader.integer();
  const int32_t m = reader.integer();
  const int32_t M = reader.integer();
  const int32_t dim = reader.integer();
  const int32_t reinsert_p = reader.integer();
  const int32_t no_histogram = reader.integer();
  cfg.rtreeConf.dataFileName = reader.word();
  cfg.rtreeConf.queryFileName = reader.word();

  cfg.rtreeConf.dim = dim;
  cfg.rtreeConf.no_histogram = no_histogram;
  cfg.rtreeInfo.m = m;
  cfg.rtreeInfo.M = M;
  cfg.rtreeInfo.reinsert_p = reinsert_p;
  return cfg;
}

void readConfigData(config& cfg, float coordinateBound) {
  // Objects first, so that the sites' identifiers start after the last object's.
  readDataSet(cfg.oList, cfg.oList.remaining, cfg.rtreeConf.dim, 0, cfg.oFileName, coordinateBound);
  // With three objects numbered 0 to 2, the first site gets 3, so the object list must be complete
  // before this call.
  readDataSet(cfg.pList, cfg.pList.remaining, cfg.rtreeConf.dim, pointList_count(cfg.oList),
              cfg.pFileName, coordinateBound);
}

// Reads without checking ranges or layout; that is left to validateLayout and validateConfig.
config readConfig(const std::string& path) {
  config cfg = readConfigValues(path);
  readConfigData(cfg);
  return cfg;
}

// Meant to run between readConfigValues and readConfigData.
void validateLayout(const config& cfg, const std::string& confPath) {
  // dim says how the data files are laid out: a wrong one must be named as itself,
  // not as the first value it makes look wrong.
  if (cfg.rtreeConf.dim != kDim) {
    config_outOfContract(confPath, confPosition::dim, cfg.rtreeConf.dim, "dim must be 2");
  }
}

}  // namespace maxrnn

namespace maxrnn {
namespace {

[[noreturn]] void outOfContract(const std::string& confPath, int index, int64_t value,
                                const std::string& rule) {
  throw inputError(confPath + ": " + confValue(index) + " is " + std::to_string(value) + "; " +
                   rule);
}

}  // namespace

// Returns the first broken rule in the order tested, or nothing when all hold. With no sites,
// every k is refused.
std::optional<parameterFault> checkTreeAndRunValues(int32_t k, int32_t L, int32_t dim, int32_t m,
                                                    int32_t M, int32_t reinsert_p, int32_t sites) {
  if (k < 1 || k > sites) {
    return parameterFault{
        confPosition::k, k,
        "k must be between 1 and the number of sites (" + std::to_string(sites) + ")"};
  }
  if (L < 1) return parameterFault{confPosition::L, L, "L must be at least 1"};
  if (dim != 2) return parameterFault{confPosition::dim, dim, "dim must be 2"};
  if (m < 1) return parameterFault{confPosition::m, m, "m must be at least 1"};
  // A root that splits holds two entries, so a node must hold at least two.
  if (M < 2) return parameterFault{confPosition::M, M, "M must be at least 2"};
  // A split shares out M + 1 entries. With M = 4, m = 2 passes (4 against 5) and m = 3 fails (6
  // against 5). The 64-bit arithmetic keeps large values from overflowing.
  if (2 * int64_t{m} > int64_t{M} + 1) {
    // Without it no split distribution gives both nodes m entries.
    return parameterFault{confPosition::m, m,
                          "2 x m must not exceed M + 1 (M is " + std::to_string(M) + ")"};
  }
  if (reinsert_p < 1 || reinsert_p > M) {
    return parameterFault{confPosition::reinsert_p, reinsert_p,
                          "reinsert_p must be between 1 and M (" + std::to_string(M) + ")"};
  }
  return std::nullopt;
}

// index must be from 0 to 13.
const char* config_valueName(int index) {
  return kConfValueNames[index];
}

// Gives other files access to the file-local outOfContract; it always throws, so control never
// comes back to the caller.
void config_outOfContract(const std::string& confPath, int index, int64_t value,
                          const std::string& rule) {
  outOfContract(confPath, index, value, rule);
}

// Expects the data files to be loaded, since k is measured against the sites actually in the list.
// The counts are tested first, so that a negative number of sites is reported as itself and not as
// a k out of range.
void validateConfig(const config& cfg, const std::string& confPath) {
  const rtreeInfo& info = cfg.rtreeInfo;
  // remaining keeps the count as read; a negative one read no points.
  if (cfg.oList.remaining < 0) {
    outOfContract(confPath, confPosition::objects, cfg.oList.remaining,
                  "a count must not be negative");
  }
  if (cfg.pList.remaining < 0) {
    outOfContract(confPath, confPosition::sites, cfg.pList.remaining,
                  "a count must not be negative");
  }
  const std::optional<parameterFault> fault = checkTreeAndRunValues(
      cfg.k, cfg.L, cfg.rtreeConf.dim, info.m, info.M, info.reinsert_p, pointList_count(cfg.pList));
  if (fault) outOfContract(confPath, fault->valueIndex, fault->value, fault->rule);
}

}  // namespace maxrnn
