#pragma once
// The report's words on standard output: a short summary of the run, and the
// verdict of the exhaustive check.
#include <cstdio>

#include "common/exhaustive_check.h"
#include "common/report_model.h"

namespace maxrnn::tools {

void summary_print(std::FILE* out, const reportModel& model);
void summary_printCheck(std::FILE* out, const reportModel& model, const checkResult& check,
                        double seconds);

}  // namespace maxrnn::tools
