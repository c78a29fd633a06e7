#include "common/report_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace maxrnn::tools {

std::string methodName(int32_t method) {
  const methodInfo* row = findMethod(method);
  if (row == nullptr) return "unknown method";
  return std::string(row->description) + " (method " + std::to_string(method) + ")";
}

void regionCentre(const fourPoint& c, double& x, double& y) {
  x = (c.x[0] + c.x[1] + c.x[2] + c.x[3]) / 4.0;
  y = (c.y[0] + c.y[1] + c.y[2] + c.y[3]) / 4.0;
}

double bestValue(const reportModel& model) {
  if (model.region) return model.region->sampledAverage;
  return model.ranks.empty() ? 0.0 : model.ranks.front().value;
}

reportModel buildReport(const config& cfg, const methodOutcome& run) {
  reportModel model;
  model.method = run.method;
  model.cfg = &cfg;
  model.run = &run;
  if (methodRow(run.method).shape == resultShape::region) {
    regionReport region;
    region.corners = run.region;
    region.sampledAverage = run.sampledAverage;
    double cx = 0, cy = 0;
    regionCentre(run.region, cx, cy);
    region.centreX = static_cast<float>(cx);
    region.centreY = static_cast<float>(cy);
    // The sampling counts a circle under the Manhattan metric.
    region.objectsAtCentre =
        coveringCircles(run.R_C, region.centreX, region.centreY, rtreeInfo_withMetric(run.info, 1));
    std::sort(region.objectsAtCentre.begin(), region.objectsAtCentre.end());
    model.region = region;
    return model;
  }
  for (size_t i = 0; i < run.ranks.size(); ++i) {
    rankReport rank;
    rank.rank = static_cast<int32_t>(i) + 1;
    rank.value = run.ranks[i].value;
    rank.objects = run.ranks[i].objects;
    std::sort(rank.objects.begin(), rank.objects.end());
    rank.witness = findWitness(run.ranks[i].objects, run);
    model.ranks.push_back(rank);
  }
  return model;
}

int32_t siteAt(const reportModel& model, double x, double y) {
  const double tolerance = 1e-5 + 2e-6 * (std::abs(x) + std::abs(y));
  const std::vector<point>& sites = model.cfg->pList.items;
  for (size_t j = 0; j < sites.size(); ++j) {
    if (std::hypot(sites[j].coords[0] - x, sites[j].coords[1] - y) <= tolerance) {
      return static_cast<int32_t>(j);
    }
  }
  return -1;
}

std::map<int32_t, std::string> readNames(const std::string& path) {
  std::map<int32_t, std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    try {
      names[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    } catch (const std::exception&) {
      // A line without a numeric label names nothing.
    }
  }
  return names;
}

std::string namesFileFor(const std::string& dataFile) {
  std::filesystem::path path(dataFile);
  path.replace_extension(".names.tsv");
  return path.string();
}

}  // namespace maxrnn::tools
