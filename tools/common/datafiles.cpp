/*
 * Writes conf.txt and the point files as plain text, and counts the points of an existing file.
 * Both writers open the file through an owning pointer, print without testing each call, and rely
 * on closeChecked at the end to report any failure.
 */
#include "common/datafiles.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "driver/error.h"
#include "driver/text_reader.h"

namespace maxrnn::tools {

namespace {

// Covers the way out by exception, where the result of fclose is dropped; a finished file goes
// through closeChecked instead.
struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

// Mode "w" empties a file that already exists at path.
filePtr openForWriting(const std::string& path) {
  filePtr file(std::fopen(path.c_str(), "w"));
  if (!file) throw std::runtime_error(path + ": cannot be written");
  return file;
}

void closeChecked(filePtr file, const std::string& path) {
  // The error flag must be read before fclose ends the stream. Buffered text may fail only while
  // closing, as on a full disk, so both results count; release keeps the deleter from closing
  // twice.
  const bool failed = std::ferror(file.get()) != 0;
  if (std::fclose(file.release()) != 0 || failed) {
    throw std::runtime_error(path + ": writing failed");
  }
}

}  // namespace

void writeConf(const std::string& path, const confValues& v, int64_t objects, int64_t sites) {
  filePtr file = openForWriting(path);
  std::FILE* out = file.get();
  // Values are known by position alone: seven here and seven below, with k as the fifth. A
  // reordering would change their meaning.
  std::fprintf(out, "%lld\n%lld\n%s\n%s\n%d\n%d\n%d\n\n", static_cast<long long>(objects),
               static_cast<long long>(sites), v.objectFile.c_str(), v.siteFile.c_str(), v.k, v.L,
               v.method);
  std::fprintf(out, "%d\n%d\n%d\n%d\n%d\n%s\n%s\n", v.m, v.M, v.dim, v.reinsert_p, v.no_histogram,
               v.dataFileName.c_str(), v.queryFileName.c_str());
  closeChecked(std::move(file), path);
}

void writeDataFile(const std::string& path, const std::vector<labelledPoint>& points, int decimals,
                   int32_t dim) {
  filePtr file = openForWriting(path);
  std::FILE* out = file.get();
  for (const labelledPoint& p : points) {
    std::fprintf(out, "%d\n%.*f", p.label, decimals, p.x);
    if (dim >= 2) std::fprintf(out, " %.*f", decimals, p.y);
    // Dimensions past the second are filled with zeros: dim 3 with two decimals writes the point
    // (1, 2) as "1.00 2.00 0.00".
    for (int32_t extra = 2; extra < dim; ++extra) std::fprintf(out, " %.*f", decimals, 0.0);
    std::fputc('\n', out);
  }
  closeChecked(std::move(file), path);
}

int32_t countDataFilePoints(const std::string& path, int32_t dim) {
  const fileText text(path);
  textCursor cursor = textCursor_new(text);
  std::string_view value;
  int64_t values = 0;
  while (textCursor_next(cursor, value)) ++values;
  // One label plus dim coordinates: with dim 2, 12 values make 4 points and 13 are refused. An
  // empty file counts as 0 points.
  const int64_t perPoint = int64_t{1} + dim;
  if (values % perPoint != 0) {
    throw InputError(path + ": holds " + std::to_string(values) +
                         " values, which is not a whole number of points (a label and " +
                         std::to_string(dim) + " coordinates each)",
                     false);
  }
  if (values / perPoint > INT32_MAX) {
    throw InputError(path + ": holds more points than a count of 32 bits can name", false);
  }
  return static_cast<int32_t>(values / perPoint);
}

}  // namespace maxrnn::tools
