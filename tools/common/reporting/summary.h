#pragma once
// The report's words on standard output: a short summary of the run beside the
// planner's best place without ties, and the verdict of the check against the
// planner.
#include <cstdio>
#include <string>
#include <vector>

#include "common/reporting/report_model.h"

namespace maxrnn::tools {

// Names joined by ", ", the first `shown` of them and then "..." when there are
// more. A name holding a comma or a double quote, or one that reads "...", is
// quoted as in CSV (inner quotes doubled), so that a list of names such as
// "Addison, IL" reads one way only.
[[nodiscard]] std::string summary_joinNames(const std::vector<std::string>& names, size_t shown);

// "(x, y)", with " km, longitude ..., latitude ..." after an import.
[[nodiscard]] std::string summary_placeText(const std::optional<projection>& proj, double x,
                                            double y);

void summary_print(std::FILE* out, const reportModel& model);
// The planner's places counting ties and without (model.tied, model.strict), and
// how the method's value compares with the first.
void summary_printCheck(std::FILE* out, const reportModel& model);

}  // namespace maxrnn::tools
