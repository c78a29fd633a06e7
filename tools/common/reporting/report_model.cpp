/*
 * Builds the report's model in stages whose order matters. buildReport reads the finished run into
 * ranks or a region and ties the model to cfg and run; after that releaseUndrawn may drop the
 * search structures. The planner's places arrive through planBestPlaces in one call, or through
 * planBest, which touches no model and can be abandoned midway, followed by plannedBest_attach.
 * checkOnSphere follows the planner, since it starts from the strict place left in the model. The
 * text helpers repair names to valid UTF-8 and prepare text for the terminal.
 */
#include "common/reporting/report_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/input/decimal.h"
#include "common/input/point_input.h"
#include "input/textReader.h"
#include "progress/progress.h"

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

// Keeps pointers to cfg and run, so both must outlive the model. An unknown method code ends here
// in the std::invalid_argument of methodRow, whereas methodName answers it with a placeholder
// text.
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
    // The centre is narrowed to float before the probe, so the objects listed are those found at
    // the very point the report holds.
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

// Call this only after buildReport, which probes R_C and hands the whole run to the witness
// search. The model points at this same run, so these members are empty through model.run as well.
void releaseUndrawn(methodOutcome& run) {
  run.R_C = rtree{};
  run.rhombi = circleList{};
  run.table = mySetSet{};
}

// Either way the result has one point per list item, in list order. The file is read as label, x,
// y for each; if it holds three points and the list four, the fourth label fails to read and all
// four points come from the list.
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

namespace {

// Thrown from the planner's progress hook to stop it once its answer is not wanted.
struct plannerAbandoned {};

}  // namespace

// Takes k and the points instead of a model, so it shares only beside with its caller. The strict
// search runs first, and the tied one reuses the same parameters with ties switched on; seconds
// covers both. Without beside, progress is always drawn and the search cannot be abandoned.
plannedBest planBest(int32_t k, const std::vector<planPoint>& objects,
                     const std::vector<planPoint>& sites, bool tied, plannerBeside* beside) {
  const auto start = std::chrono::steady_clock::now();
  planParameters params;
  params.k = k;
  progressBar bar(progress_stream(), {}, 0);
  std::function<void(const char*, int64_t, int64_t)> draw = progress_planSteps(bar);
  if (beside == nullptr) {
    params.progress = draw;
  } else {
    // One bar at a time on the terminal: the run's first.
    params.progress = [&draw, beside](const char* step, int64_t done, int64_t total) {
      // The flags are read only when the planner reports progress, so abandoning takes effect at
      // the next report, not at once. The check comes before the drawing, so an abandoned search
      // draws nothing more.
      if (beside->abandoned.load()) throw plannerAbandoned{};
      if (beside->showProgress.load()) draw(step, done, total);
    };
  }
  plannedBest planned;
  try {
    planned.strict = plan(objects, sites, params).places.front();
    if (tied) {
      params.ties = true;
      planned.tied = plan(objects, sites, params).places.front();
    }
  } catch (const plannerAbandoned&) {
    // Abandoning during the tied search discards the strict place already found too.
    return {};
  }
  bar.finish();
  planned.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return planned;
}

void plannedBest_attach(reportModel& model, plannedBest planned) {
  model.strict = std::move(planned.strict);
  model.tied = std::move(planned.tied);
  model.plannerSeconds = planned.seconds;
}

void planBestPlaces(reportModel& model, const std::vector<planPoint>& objects,
                    const std::vector<planPoint>& sites, bool tied) {
  plannedBest_attach(model, planBest(model.cfg->k, objects, sites, tied));
}

// Needs the planner's result attached first. Without a projection, matching longitude and latitude
// files or a strict place, model.sphere stays as it was.
void checkOnSphere(reportModel& model, const std::string& objectFile, const std::string& siteFile) {
  if (!model.proj) return;
  const std::optional<lonLatFiles> files =
      lonLatFiles_of(*model.proj, model.projectionFile, objectFile, siteFile);
  if (!files) return;
  // The planner's place without ties, the projection's exact answer: the method's
  // own shortfall in the plane (a rounded probe, say) must not pass for the
  // projection's, nor a tie at a site for a win.
  if (!model.strict) return;
  const planPoint place{model.strict->x, model.strict->y};
  // The run reads the first points of each file, as many as the conf announces.
  auto read = [](const std::string& path, size_t count) {
    std::vector<planPoint> points;
    for (const labelledPoint& p : readPlanPoints(path)) points.push_back({p.x, p.y});
    if (points.size() < count) points.clear();
    points.resize(count);
    return points;
  };
  const size_t objects = model.cfg->oList.items.size();
  const size_t sites = model.cfg->pList.items.size();
  const std::vector<planPoint> lonLatObjects = read(files->objects, objects);
  const std::vector<planPoint> lonLatSites = read(files->sites, sites);
  if (objects == 0 || lonLatObjects.empty() || lonLatSites.empty()) return;
  model.sphere =
      sphereCheck_of(lonLatObjects, lonLatSites, model.cfg->k, false, *model.proj, place);
}

// The tolerance is absolute near the origin and relative far out: at (0, 0) it is 0.00001, at
// (10000, 10000) it is 0.04001. Of several sites within it, the one with the lowest index is
// returned; -1 means none.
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

// Replaces each byte that starts no valid sequence with U+FFFD and returns whether it did so;
// valid text is left untouched. For the bytes c3 a9, the lead gives 3 and the next byte 0x29, so
// code is 3 * 64 + 41 = 233, U+00E9.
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
    // The length test must come first: it keeps the loop below from reading past the end when the
    // text stops inside a sequence. Lead bytes that match no branch above have length 0 and fail
    // here.
    bool fine = length > 0 && i + length <= n;
    for (size_t j = 1; fine && j < length; ++j) {
      fine = (bytes[i + j] & 0xc0u) == 0x80;
      code = (code << 6) | (bytes[i + j] & 0x3fu);
    }
    // Rejects overlong forms, surrogates and codes past the Unicode range. The bytes e0 80 80 are
    // well formed but decode to 0, below the 0x800 that three bytes must reach.
    fine = fine && code >= least && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    if (fine) {
      out.append(text, i, length);
      i += length;
    } else {
      out.append("\xef\xbf\xbd");  // U+FFFD
      replaced = true;
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // found; e0 80 80 becomes three replacement characters.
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

// A later line with the same label overwrites the earlier name. With a null program, names are
// still repaired but no warning is printed.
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
      // The label is parsed before the repair, so a line that stoi rejects is not counted among
      // the bad names.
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
    // Flushed so that output already printed appears before the warning when both streams share a
    // terminal.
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
