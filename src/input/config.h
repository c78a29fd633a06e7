#pragma once
// The configuration file "conf.txt" and the two data files.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "input/point.h"
#include "rtree/rtree.h"

namespace maxrnn {

// The values of "conf.txt" that no run reads: the data files' layout (dim) and the
// names and flag kept as the file gives them. m, M and reinsert_p are the tree's,
// in rtreeInfo alone.
struct rtreeConf {
  int32_t dim = 0;
  int32_t no_histogram = 0;
  std::string queryFileName;
  std::string dataFileName;
  std::string treeFileName;
};

struct config {
  pointList oList;
  pointList pList;
  std::string oFileName;
  std::string pFileName;
  int32_t k = 0;
  int32_t L = 0;
  ::maxrnn::rtreeConf rtreeConf;
  ::maxrnn::rtreeInfo rtreeInfo;
  int32_t method = 0;
};

// The positions of the fourteen values of "conf.txt", from 0; messages number them
// from 1 ("value 5 (k)").
namespace confPosition {
enum : int {
  objects,
  sites,
  objectFile,
  siteFile,
  k,
  L,
  method,
  m,
  M,
  dim,
  reinsert_p,
  no_histogram,
  dataFileName,
  queryFileName,
};
}  // namespace confPosition

// Squares of coordinates are formed in single precision: beyond this magnitude they
// overflow, and distances and radii become infinite. The program holds its data
// files to it; the file format alone takes any finite single-precision value.
constexpr float kCoordinateBound = 1e18f;

// Reads the fourteen values and both data files (objects first, ids 0..|O|-1, then
// sites from |O|). Throws inputError for a missing, short or malformed file.
[[nodiscard]] config readConfig(const std::string& path);
// readConfig in two steps, for a caller that checks the values before the data
// files are read: the fourteen values alone (the counts in oList.remaining and
// pList.remaining, no point), then both data files, with coordinates beyond
// +-coordinateBound refused.
[[nodiscard]] config readConfigValues(const std::string& path);
void readConfigData(config& cfg, float coordinateBound = std::numeric_limits<float>::max());
// Reads N points of dim coordinates (the first two kept) with ids first, first+1, ...
// A coordinate beyond +-coordinateBound is refused as a bad value.
void readDataSet(pointList& list, int32_t N, int32_t dim, int32_t first, const std::string& path,
                 float coordinateBound = std::numeric_limits<float>::max());
// Throws inputError for a dim other than 2. It sets the layout of the data files,
// so the program checks it before reading them.
void validateLayout(const config& cfg, const std::string& confPath = "conf.txt");
// Throws inputError for a value outside what the runs need (counts, k, L, dim, m,
// M, reinsert_p); called after both data files are read, before any output file.
void validateConfig(const config& cfg, const std::string& confPath = "conf.txt");

// A value outside what the runs need: its position among the fourteen values of
// "conf.txt" (0-based), the value, and the rule it breaks.
struct parameterFault {
  int valueIndex;
  int64_t value;
  std::string rule;
};
// The first of k, L, dim, m, M, reinsert_p (in that order) that breaks its rule.
[[nodiscard]] std::optional<parameterFault> checkTreeAndRunValues(int32_t k, int32_t L, int32_t dim,
                                                                  int32_t m, int32_t M,
                                                                  int32_t reinsert_p,
                                                                  int32_t sites);
// The name messages give value index of "conf.txt" ("k", "method code", ...).
[[nodiscard]] const char* config_valueName(int index);
// Throws inputError "<confPath>: value <index + 1> (<name>) is <value>; <rule>".
[[noreturn]] void config_outOfContract(const std::string& confPath, int index, int64_t value,
                                       const std::string& rule);

}  // namespace maxrnn
