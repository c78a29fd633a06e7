// The table of methods: every method code, its run and how its answer is counted.
#include <string>
#include <vector>

#include "apriori/apriori.h"
#include "engine/run.h"
#include "filter/filter.h"
#include "input/config.h"
#include "overlapTable/overlapTableRun.h"

namespace maxrnn {

namespace {

constexpr methodInfo kMethods[] = {
    kOverlapTableEarlyStopMethod,
    kOverlapTableMethod,
    kAprioriMethod,
    kPlaneSweepMethod,
    kFilterMethod,
};

}  // namespace

std::span<const methodInfo> methodTable() {
  return kMethods;
}

const methodInfo* findMethod(int32_t code) {
  for (const methodInfo& row : kMethods) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

std::string methodCodesText() {
  // Consecutive codes of one family read "1 and 2 (overlap table)"; the groups are
  // joined by commas and a final "and".
  std::vector<std::string> groups;
  const std::span<const methodInfo> rows = methodTable();
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && std::string(rows[j + 1].family) == rows[i].family) ++j;
    std::string codes;
    for (size_t c = i; c <= j; ++c) {
      if (c > i) codes += c == j ? " and " : ", ";
      codes += std::to_string(rows[c].code);
    }
    groups.push_back(codes + " (" + rows[i].family + ")");
    i = j + 1;
  }
  std::string text;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) text += g + 1 == groups.size() ? " and " : ", ";
    text += groups[g];
  }
  return text;
}

void validateMethod(int32_t code, const std::string& confPath) {
  if (findMethod(code) != nullptr) return;
  config_outOfContract(confPath, confPosition::method, code,
                       "the method codes are " + methodCodesText());
}

}  // namespace maxrnn
