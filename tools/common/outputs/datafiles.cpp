/*
 * Formats settings and labelled points as plain text and writes them through outputFile, so a
 * target changes only when the writer commits. A point reaches the file by one of two routes that
 * give the same bytes: add prints it straight to the stream, while appendText formats it into a
 * string that addText writes later. The reverse direction, countDataFilePoints, derives the number
 * of points from the number of values in a file.
 */
#include "common/outputs/datafiles.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "input/error.h"
#include "input/textReader.h"

namespace maxrnn::tools {

// The order of the array is the file's layout: no line carries a name, so a value moved or
// inserted shifts the meaning of those after it. The empty entry still gets its newline and
// becomes the blank line.
std::string confText(const confValues& v, int64_t objects, int64_t sites) {
  const std::string values[] = {std::to_string(objects),
                                std::to_string(sites),
                                v.objectFile,
                                v.siteFile,
                                std::to_string(v.k),
                                std::to_string(v.L),
                                std::to_string(v.method),
                                "",
                                std::to_string(v.m),
                                std::to_string(v.M),
                                std::to_string(v.dim),
                                std::to_string(v.reinsert_p),
                                std::to_string(v.no_histogram),
                                v.dataFileName,
                                v.queryFileName};
  std::string text;
  for (const std::string& value : values) text += value + '\n';
  return text;
}

void writeConf(const std::string& path, const confValues& v, int64_t objects, int64_t sites) {
  writeFileAtomically(path, confText(v, objects, sites));
}

dataFileWriter::dataFileWriter(const std::string& path, int decimals, int32_t dim)
    : file_(path), decimals_(decimals), dim_(dim) {}

void dataFileWriter::add(const labelledPoint& p) {
  // Counted before the check, so the message numbers points from 1 and names the refused one.
  ++written_;
  for (const double c : {p.x, p.y}) {
    // Written as a negated <= so that NaN, for which every comparison is false, is refused
    // together with infinities and values that are too large.
    if (!(std::abs(c) <= kCoordinateLimit)) {
      char text[64];
      std::snprintf(text, sizeof text, "%g", c);
      throw std::runtime_error(file_.path() + ": point " + std::to_string(written_) +
                               " has the coordinate " + text +
                               "; maxrnn reads only finite coordinates up to 1e18 in magnitude");
    }
  }
  std::FILE* out = file_.stream();
  // Label 7 at (1.5, 2) with 2 decimals and dim 3 gives the line "7" and then "1.50 2.00 0.00".
  // The results of these calls are not looked at here; finish() finds a failed write through
  // ferror.
  std::fprintf(out, "%d\n%.*f", p.label, decimals_, p.x);
  if (dim_ >= 2) std::fprintf(out, " %.*f", decimals_, p.y);
  for (int32_t extra = 2; extra < dim_; ++extra) std::fprintf(out, " %.*f", decimals_, 0.0);
  std::fputc('\n', out);
}

bool dataFileWriter::appendText(const labelledPoint& p, std::string& text) const {
  // Both coordinates are tested before anything is appended, which is what leaves text unchanged
  // on a refusal.
  if (!(std::abs(p.x) <= kCoordinateLimit) || !(std::abs(p.y) <= kCoordinateLimit)) return false;
  // As add's fprintf calls: the label, then each coordinate after a space.
  char number[400];
  auto append = [&](const char* format, auto... values) {
    const int length = std::snprintf(number, sizeof number, format, values...);
    text.append(number, static_cast<size_t>(length));
  };
  append("%d\n%.*f", p.label, decimals_, p.x);
  if (dim_ >= 2) append(" %.*f", decimals_, p.y);
  for (int32_t extra = 2; extra < dim_; ++extra) append(" %.*f", decimals_, 0.0);
  text.push_back('\n');
  return true;
}

void dataFileWriter::addText(std::string_view text, int64_t points) {
  file_.write(text);
  // Keeps the point number in add's error message right when both routes feed one file.
  written_ += points;
}

void writeDataFile(const std::string& path, const std::vector<labelledPoint>& points, int decimals,
                   int32_t dim) {
  dataFileWriter writer(path, decimals, dim);
  // If add throws, commit is not reached and the writer's destructor removes the temporary file.
  for (const labelledPoint& p : points) writer.add(p);
  writer.commit();
}

int32_t countDataFilePoints(const std::string& path, int32_t dim) {
  const fileText text(path);
  textCursor cursor = textCursor_new(text);
  std::string_view value;
  int64_t values = 0;
  while (textCursor_next(cursor, value)) ++values;
  // With dim 2 a point takes 3 values: 300 values are 100 points, 301 are refused, and none at all
  // gives 0. The sum is made in 64 bits so that a large dim cannot overflow it.
  const int64_t perPoint = int64_t{1} + dim;
  if (values % perPoint != 0) {
    throw inputError(path + ": holds " + std::to_string(values) +
                     " values, which is not a whole number of points (a label and " +
                     std::to_string(dim) + " coordinates each)");
  }
  if (values / perPoint > INT32_MAX) {
    throw inputError(path + ": holds more points than a count of 32 bits can name");
  }
  return static_cast<int32_t>(values / perPoint);
}

}  // namespace maxrnn::tools
