/*
 * Turns a finished method run into the model a report is drawn from, adds the planner's best
 * places to it and looks up sites and names. buildReport comes first: it sets the cfg pointer that
 * planBestPlaces and siteAt follow later, and fills either the region or the ranks. planPointsOf
 * prepares the planner's input, preferring the numbers in the data file to the run's own. The
 * names helpers work from paths alone and touch no model.
 */
#include "common/report_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/plan_input.h"
#include "common/progress.h"
#include "driver/text_reader.h"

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

// The model stores the addresses of cfg and run, not copies, so both must outlive it. A region
// method returns early with ranks empty; other methods leave region unset, which is how bestValue
// tells the two apart.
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
    // The witness search gets the run's own object order; only the report's copy is sorted.
    rank.witness = findWitness(run.ranks[i].objects, run);
    model.ranks.push_back(rank);
  }
  return model;
}

// All or nothing: a missing label, an unreadable or non-finite number, or an InputError drops
// every value parsed so far and returns the run's coordinates, so the two sources never mix within
// one result.
std::vector<planPoint> planPointsOf(const pointList& list, const std::string& path) {
  std::vector<planPoint> rounded;
  rounded.reserve(list.items.size());
  for (const point& p : list.items) rounded.push_back({p.coords[0], p.coords[1]});
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return rounded;
  std::vector<planPoint> exact(rounded.size());
  try {
    const fileText file(path);
    textCursor cursor = textCursor_new(file);
    std::string_view text;
    for (planPoint& p : exact) {
      // The run has read these values already: one that no longer reads (the file
      // changed since) leaves the run's own.
      if (!textCursor_next(cursor, text)) return rounded;  // the label
      for (double* coordinate : {&p.x, &p.y}) {
        if (!textCursor_next(cursor, text) || !parseDouble(std::string(text), *coordinate) ||
            !std::isfinite(*coordinate)) {
          return rounded;
        }
      }
    }
  } catch (const InputError&) {
    return rounded;
  }
  return exact;
}

void planBestPlaces(reportModel& model, const std::vector<planPoint>& objects,
                    const std::vector<planPoint>& sites, bool tied) {
  const auto start = std::chrono::steady_clock::now();
  planParameters params;
  params.k = model.cfg->k;
  progressBar bar(progress_stream(), {}, 0);
  params.progress = progress_planSteps(bar);
  model.strict = plan(objects, sites, params).places.front();
  if (tied) {
    params.ties = true;
    model.tied = plan(objects, sites, params).places.front();
  }
  bar.finish();
  model.plannerSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the first site in list order within the tolerance, not the nearest, or -1. The tolerance
// grows with the coordinates: at (1000, 500) it is 1e-5 + 2e-6 * 1500 = 0.00301.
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

// A file that cannot be opened gives an empty map. A label that occurs twice keeps its last name,
// and only the first tab splits, so a name may itself hold tabs.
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

// Only the last extension is swapped: "a.b.txt" gives "a.b.names.tsv".
std::string namesFileFor(const std::string& dataFile) {
  std::filesystem::path path(dataFile);
  path.replace_extension(".names.tsv");
  return path.string();
}

}  // namespace maxrnn::tools
