#include "common/reporting/report_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/input/decimal.h"
#include "progress/progress.h"
#include "input/text_reader.h"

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
  model.method = run.result.method;
  model.cfg = &cfg;
  model.run = &run;
  if (methodRow(run.result.method).shape == resultShape::region) {
    regionReport region;
    region.corners = *run.result.region;
    region.sampledAverage = run.result.region->sampledAverage;
    double cx = 0, cy = 0;
    regionCentre(region.corners, cx, cy);
    region.centreX = static_cast<float>(cx);
    region.centreY = static_cast<float>(cy);
    // The sampling counts a circle under the Manhattan metric.
    region.objectsAtCentre =
        coveringCircles(run.R_C, region.centreX, region.centreY, rtreeInfo_withMetric(run.info, 1));
    std::sort(region.objectsAtCentre.begin(), region.objectsAtCentre.end());
    model.region = region;
    return model;
  }
  for (size_t i = 0; i < run.result.ranks.size(); ++i) {
    rankReport rank;
    rank.rank = static_cast<int32_t>(i) + 1;
    rank.value = run.result.ranks[i].value;
    rank.objects = run.result.ranks[i].objects;
    std::sort(rank.objects.begin(), rank.objects.end());
    rank.witness = findWitness(run.result.ranks[i].objects, run);
    model.ranks.push_back(rank);
  }
  return model;
}

void releaseUndrawn(methodOutcome& run) {
  run.R_C = rtree{};
  run.rhombi = circleList{};
  run.table = mySetSet{};
}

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
  } catch (const inputError&) {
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

bool utf8_repair(std::string& text) {
  std::string out;
  bool replaced = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = bytes[i];
    size_t length = 0;
    uint32_t least = 0;
    uint32_t code = 0;
    if (b < 0x80) {
      length = 1;
      code = b;
    } else if (b >= 0xc2 && b <= 0xdf) {
      length = 2;
      code = b & 0x1fu;
      least = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
      length = 3;
      code = b & 0x0fu;
      least = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
      length = 4;
      code = b & 0x07u;
      least = 0x10000;
    }
    bool fine = length > 0 && i + length <= n;
    for (size_t j = 1; fine && j < length; ++j) {
      fine = (bytes[i + j] & 0xc0u) == 0x80;
      code = (code << 6) | (bytes[i + j] & 0x3fu);
    }
    fine = fine && code >= least && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    if (fine) {
      out.append(text, i, length);
      i += length;
    } else {
      out.append("\xef\xbf\xbd");  // U+FFFD
      replaced = true;
      ++i;
    }
  }
  if (replaced) text = std::move(out);
  return replaced;
}

std::string terminalText(std::string_view text) {
  // Line breaks stay; every other control byte shows as the program shows it.
  std::string shown;
  size_t begin = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', begin)) {
    shown += escapeControlBytes(text.substr(begin, end - begin));
    shown += '\n';
    begin = end + 1;
  }
  return shown + escapeControlBytes(text.substr(begin));
}

std::map<int32_t, std::string> readNames(const std::string& path, const char* program) {
  std::map<int32_t, std::string> names;
  std::ifstream in(path);
  std::string line;
  int64_t number = 0;
  int64_t firstBad = 0;
  int64_t bad = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    try {
      std::string name = line.substr(tab + 1);
      if (!name.empty() && name.back() == '\r') name.pop_back();
      const int32_t label = std::stoi(line.substr(0, tab));
      if (utf8_repair(name)) {
        if (bad++ == 0) firstBad = number;
      }
      names[label] = std::move(name);
    } catch (const std::exception&) {
      // A line without a numeric label names nothing.
    }
  }
  if (bad > 0 && program != nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: %s: line %lld: a name is not UTF-8; its bad bytes are shown as U+FFFD "
                 "(%lld such names in the file)\n",
                 program, terminalText(path).c_str(), static_cast<long long>(firstBad),
                 static_cast<long long>(bad));
  }
  return names;
}

std::string namesFileFor(const std::string& dataFile) {
  std::filesystem::path path(dataFile);
  path.replace_extension(".names.tsv");
  return path.string();
}

}  // namespace maxrnn::tools
