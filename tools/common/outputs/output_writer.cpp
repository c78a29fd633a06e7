/*
 * Carries output files from the path check to the closing list of names. The targets fixed at
 * construction decide what checkApart compares and whether layers builds anything. The methods
 * file and layers write at once and note a line in written_; publish must come last, since it
 * prints those lines only after the set itself is published, so an exception on the way leaves
 * none of them printed.
 */
#include "common/outputs/output_writer.h"

#include <cstdio>

#include "common/input/ogr_input.h"
#include "input/textReader.h"

namespace maxrnn::tools {

// outputs is a copy, so appending the targets leaves the caller's list as it was.
void outputWriter::checkApart(std::vector<roleAndPath> outputs,
                              const std::vector<roleAndPath>& inputs,
                              const std::vector<std::string>& layerNames) const {
  // Every file the layers take: a format of one layer per file writes several.
  auto addLayers = [&](const char* role, const std::string& path, const char* driver) {
    for (const std::string& file : ogr_outputFiles(path, layerNames, driver)) {
      outputs.push_back({role, file});
    }
  };
  if (!targets_.out.empty()) addLayers("--out", targets_.out, "");
  if (!targets_.geojson.empty()) addLayers("--geojson", targets_.geojson, "GeoJSON");
  if (!targets_.svg.empty()) outputs.push_back({"--svg", targets_.svg});
  if (!targets_.html.empty()) outputs.push_back({"--html", targets_.html});
  checkOutputsApart(outputs, inputs);
}

void outputWriter::file(const char* what, const std::string& path,
                        const std::function<void(const std::string& path)>& write) {
  if (path.empty()) return;
  write(path);
  // Reached only once write has returned: a write that throws is not listed.
  written_.push_back(std::string(what) + ": " + path);
}

void outputWriter::layers(const std::function<std::vector<vectorLayer>()>& build,
                          const std::optional<projection>& proj) {
  if (targets_.out.empty() && targets_.geojson.empty()) return;
  const std::vector<vectorLayer> built = build();
  if (!targets_.out.empty()) {
    ogr_writeLayers(targets_.out, built, proj);
    written_.push_back("Layers: " + ogr_shownSource(targets_.out));
  }
  if (!targets_.geojson.empty()) {
    ogr_writeLayers(targets_.geojson, built, proj, "GeoJSON");
    written_.push_back("GeoJSON: " + targets_.geojson);
  }
}

void outputWriter::publish() {
  set_.publish();
  for (const std::string& line : written_) std::printf("%s\n", escapeControlBytes(line).c_str());
}

}  // namespace maxrnn::tools
