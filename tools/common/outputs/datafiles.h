#pragma once
// Writing ready-to-run folders: "conf.txt" with its fourteen values and the two data
// files (per point a label line, then a line of coordinates). Each file is replaced
// whole or not at all (see output_file.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/input/point_input.h"
#include "common/output_file.h"

namespace maxrnn::tools {

struct confValues {
  int32_t k = 1;
  int32_t L = 3;
  int32_t method = 2;
  int32_t m = 20;
  int32_t M = 50;
  int32_t dim = 2;
  int32_t reinsert_p = 15;
  int32_t no_histogram = 0;
  std::string objectFile = "objects.txt";
  std::string siteFile = "sites.txt";
  std::string dataFileName = "data.txt";
  std::string queryFileName = "query.txt";
};

// The layout the program's own examples use: one value per line, a blank line
// after the method code. Throws std::runtime_error when the file cannot be written.
void writeConf(const std::string& path, const confValues& values, int64_t objects, int64_t sites);
// The text writeConf writes.
[[nodiscard]] std::string confText(const confValues& values, int64_t objects, int64_t sites);
// Coordinates with a fixed number of decimals (the reader rounds them to float): x,
// y, then zeros up to dim coordinates (only x when dim is 1).
void writeDataFile(const std::string& path, const std::vector<labelledPoint>& points, int decimals,
                   int32_t dim = 2);

// A data file written point by point, so that no count needs its points in memory.
// Nothing is in place before commit().
class dataFileWriter {
 public:
  dataFileWriter(const std::string& path, int decimals, int32_t dim = 2);
  // Throws std::runtime_error for a coordinate that is not finite or beyond
  // kCoordinateLimit: maxrnn could not read the file.
  void add(const labelledPoint& p);
  // The text add writes for p, appended to text; false, with text as it was, for a
  // point add refuses. Any thread may format while the writer waits.
  [[nodiscard]] bool appendText(const labelledPoint& p, std::string& text) const;
  // Text of points appendText made, in their order: the file then holds what add
  // would have written for them.
  void addText(std::string_view text, int64_t points);
  void commit() { file_.commit(); }
  [[nodiscard]] outputFile& file() { return file_; }

 private:
  outputFile file_;
  int decimals_;
  int32_t dim_;
  int64_t written_ = 0;
};
// Number of points (a label and dim coordinates each) a data file holds; throws
// maxrnn::inputError when its values do not divide into whole points.
[[nodiscard]] int32_t countDataFilePoints(const std::string& path, int32_t dim);

}  // namespace maxrnn::tools
