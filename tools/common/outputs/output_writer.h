#pragma once
// The files maxrnn-report and maxrnn-plan write beside their summary: GIS layers
// (--out, --geojson), a picture (--svg), a map page (--html), and each program's own
// (a run log, JSON). One set of them: their paths are checked against the inputs and
// against each other before anything is read; every file is written, then all are
// published together (or none, when anything fails on the way); and only then is
// each named on standard output, one line a file.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/input/projection.h"
#include "common/outputs/ogr_output.h"
#include "common/output_file.h"

namespace maxrnn::tools {

struct outputTargets {
  std::string out, geojson, svg, html;  // empty: not written
};

class outputWriter {
 public:
  // Opens the set: from here on every file committed waits for publish().
  explicit outputWriter(outputTargets targets) : targets_(std::move(targets)) {}
  outputWriter(const outputWriter&) = delete;
  outputWriter& operator=(const outputWriter&) = delete;

  [[nodiscard]] const outputTargets& targets() const { return targets_; }
  // checkOutputsApart over the program's own outputs (first, so that they are named
  // first), then every file the layers take at --out and --geojson, --svg and --html.
  void checkApart(std::vector<roleAndPath> outputs, const std::vector<roleAndPath>& inputs,
                  const std::vector<std::string>& layerNames) const;
  // Writes the file at path with write and names it "<what>: <path>"; nothing when
  // path is empty.
  void file(const char* what, const std::string& path,
            const std::function<void(const std::string& path)>& write);
  // The layers, built once for --out and --geojson, when either is given.
  void layers(const std::function<std::vector<vectorLayer>()>& build,
              const std::optional<projection>& proj);
  // Publishes every file, then names them, their control bytes escaped.
  void publish();

 private:
  outputSet set_;
  outputTargets targets_;
  std::vector<std::string> written_;
};

}  // namespace maxrnn::tools
