#pragma once
// The report as a picture: objects as small dots, sites as triangles, the influence
// circles faint (only the best set's when there are many), the best set's circles
// and the objects they win highlighted, the witness point (or the plane sweep's
// region) marked, with a scale bar and a legend. Sized to the data's extent.
#include <string>

#include "common/reporting/report_model.h"

namespace maxrnn::tools {

struct svgOptions {
  double width = 1000;  // of the plot, in pixels
  // Above this many circles only the best set's are drawn.
  size_t allCirclesLimit = 3000;
};

[[nodiscard]] std::string svg_build(const reportModel& model, const svgOptions& options = {});
// Throws std::runtime_error when the file cannot be written.
void svg_write(const std::string& path, const reportModel& model, const svgOptions& options = {});

}  // namespace maxrnn::tools
