// maxrnn-plan: where new sites win the most (weighted) objects, exactly and in
// double precision, over the arrangement of the influence circles rather than over
// the probes of maxrnn's methods. One best place, several new sites one after
// another, alternatives some distance apart, or a ranking of given candidates; a
// summary on standard output, JSON, GIS layers in any OGR format and an SVG picture.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/map_html.h"
#include "common/map_sources.h"
#include "common/ogr_input.h"
#include "common/ogr_output.h"
#include "common/ogr_results.h"
#include "common/output_file.h"
#include "common/plan_input.h"
#include "common/plan_output.h"
#include "common/plan_svg.h"
#include "common/progress.h"
#include "common/projection.h"
#include "common/report_model.h"
#include "driver/error.h"
#include "driver/text_reader.h"
#include "engine/run.h"
#include "planner/budget.h"
#include "planner/plan.h"
#include "planner/sphere.h"
#include "planner/sphereWgs84.h"

namespace {

using namespace maxrnn;
using namespace maxrnn::tools;
namespace fs = std::filesystem;

struct planOptions {
  std::string objects, sites, weights, candidates;
  std::string candidatesLayer;  // of a GIS source of candidates
  int32_t k = 1;
  bool ties = false;
  std::optional<double> maxRadius, separation, timeLimit, minSiteDistance;
  std::string zones;  // F[,F2,...]
  std::optional<int32_t> places, alternatives;
  std::string json, geojson, out, svg, projectionFile;
  std::string html;
  bool noProjection = false;
  bool joint = false;
  bool geographic = false;  // longitude and latitude, great-circle distances in km
};

[[noreturn]] void refuse(const std::string& message) {
  throw InputError(message, false);
}

bool positiveFinite(double value) {
  return std::isfinite(value) && value > 0;
}

// What the sphere does not draw or search yet is refused, not done on a plane.
void checkGeographic(const planOptions& o) {
  if (!o.geographic) return;
  for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--out", o.out},
                                     {"--geojson", o.geojson},
                                     {"--svg", o.svg},
                                     {"--html", o.html}}) {
    if (!path.empty()) {
      refuse(std::string(option) + " is not available with --geographic yet: write --json");
    }
  }
}

// The plan on the sphere: the summary says so, the JSON records it (first), one
// line per place as in the plane.
std::string sphereJson(const planReport& report, const std::vector<double>& wgs84) {
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(planJson_text(report));
  std::string out =
      "{\"geometry\":\"sphere\",\"earth_radius_km\":" + planNumber(kSphereRadiusKm).dump() +
      ",\"distance_unit\":\"km\"";
  for (const auto& [key, value] : json.items()) {
    out += ",\"" + key + "\":";
    if (key != "places") {
      out += value.dump();
      continue;
    }
    out += "[";
    for (size_t i = 0; i < value.size(); ++i) {
      nlohmann::ordered_json place = value[i];
      place["value_wgs84"] = planNumber(wgs84[i]);
      out += (i == 0 ? "\n" : ",\n") + place.dump();
    }
    out += value.empty() ? "]" : "\n]";
  }
  return out + "}\n";
}

// The rules no file is needed for, before anything is read.
planMode checkOptions(const planOptions& o) {
  std::vector<std::string> modes;
  if (o.places) modes.push_back("--places");
  if (o.alternatives) modes.push_back("--alternatives");
  if (o.candidates.size() > 0) modes.push_back("--candidates");
  if (modes.size() > 1) {
    refuse("give one of --places, --alternatives (with --separation) and --candidates, not " +
           modes[0] + " and " + modes[1]);
  }
  if (o.alternatives && !o.separation) {
    refuse("--alternatives needs --separation D, the least distance between the places");
  }
  if (o.separation && !o.alternatives && !o.places) {
    refuse("--separation goes with --alternatives or --places");
  }
  if (o.separation && o.joint) {
    refuse(
        "--separation does not go with --joint: places chosen together are proved best "
        "only where they may lie anywhere; drop --joint to place them one after another, "
        "each at least --separation from the earlier");
  }
  if (o.k < 1) refuse("-k " + std::to_string(o.k) + ": k must be at least 1");
  if (o.maxRadius && !positiveFinite(*o.maxRadius)) {
    refuse("--max-radius " + planNumberText(*o.maxRadius) + ": must be a positive finite number");
  }
  if (o.places && *o.places < 1) {
    refuse("--places " + std::to_string(*o.places) + ": must be at least 1");
  }
  if (o.alternatives && *o.alternatives < 1) {
    refuse("--alternatives " + std::to_string(*o.alternatives) + ": must be at least 1");
  }
  if (o.separation && !positiveFinite(*o.separation)) {
    refuse("--separation " + planNumberText(*o.separation) + ": must be a positive finite number");
  }
  if (o.minSiteDistance && !positiveFinite(*o.minSiteDistance)) {
    refuse("--min-site-distance " + planNumberText(*o.minSiteDistance) +
           ": must be a positive finite number");
  }
  // Beyond the coordinate bound a distance means nothing, and its square overflows
  // (from about 1.3e154): places would lie closer than asked.
  const auto beyondBound = [](const char* option, std::optional<double> d) {
    if (d && *d > kPlanDistanceLimit) {
      refuse(std::string(option) + " " + planNumberText(*d) +
             ": a distance must not exceed 3e18 (coordinates lie within +-1e18, so no two "
             "points are farther apart)");
    }
  };
  beyondBound("--separation", o.separation);
  beyondBound("--max-radius", o.maxRadius);
  beyondBound("--min-site-distance", o.minSiteDistance);
  if (!o.candidatesLayer.empty() && o.candidates.empty()) {
    refuse("--candidates-layer goes with --candidates, a GIS source of candidates");
  }
  if (o.joint && !o.places) refuse("--joint goes with --places N: the new sites chosen together");
  if (o.timeLimit && !o.joint) refuse("--time-limit goes with --joint");
  if (o.timeLimit && !positiveFinite(*o.timeLimit)) {
    refuse("--time-limit " + planNumberText(*o.timeLimit) + ": must be a positive finite number");
  }
  checkGeographic(o);
  if (o.places) return planMode::places;
  if (o.alternatives) return planMode::alternatives;
  if (!o.candidates.empty()) return planMode::candidates;
  return planMode::best;
}

// The fractions of --zones: "0.9,0.75", each above 0 and at most 1.
std::vector<double> zoneFractions(const std::string& text) {
  std::vector<double> out;
  if (text.empty()) return out;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? comma : comma - from);
    double f = NAN;
    if (!part.empty() && cli_decimalReal(part).empty()) {
      size_t used = 0;
      try {
        f = std::stod(part, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != part.size()) f = NAN;
    }
    if (!(f > 0 && f <= 1)) {
      refuse("--zones " + text + ": \"" + part +
             "\" is no fraction; give fractions above 0 and at most 1, such as 1,0.9,0.75");
    }
    out.push_back(f);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

std::optional<std::string> projectionFor(const planOptions& o) {
  if (!o.projectionFile.empty()) return o.projectionFile;
  if (o.noProjection) return std::nullopt;
  return projection_findBeside(o.objects);
}

// No output may replace what the plan reads, nor two outputs one file.
void checkPaths(const planOptions& o, const std::optional<std::string>& side) {
  std::vector<roleAndPath> inputs = {{"the object file", o.objects},
                                     {"the site file", o.sites},
                                     {"the object names file", namesFileFor(o.objects)},
                                     {"the site names file", namesFileFor(o.sites)}};
  if (!o.weights.empty()) inputs.push_back({"--weights", o.weights});
  if (!o.candidates.empty()) inputs.push_back({"--candidates", o.candidates});
  if (side) inputs.push_back({"the projection file", *side});
  std::vector<roleAndPath> outputs;
  if (!o.json.empty()) outputs.push_back({"--json", o.json});
  // Every file the layers take: a format of one layer per file writes three.
  auto addLayers = [&outputs, &o](const char* role, const std::string& path, const char* driver) {
    for (const std::string& file :
         ogr_outputFiles(path, resultLayerNames(!o.zones.empty()), driver)) {
      outputs.push_back({role, file});
    }
  };
  if (!o.out.empty()) addLayers("--out", o.out, "");
  if (!o.geojson.empty()) addLayers("--geojson", o.geojson, "GeoJSON");
  if (!o.svg.empty()) outputs.push_back({"--svg", o.svg});
  if (!o.html.empty()) outputs.push_back({"--html", o.html});
  checkOutputsApart(outputs, inputs);
}

std::vector<planPoint> planPoints(const std::vector<labelledPoint>& points) {
  std::vector<planPoint> out;
  out.reserve(points.size());
  for (const labelledPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

int planMain(const planOptions& o) {
  // Every file of the run is published together at the end, or none of them.
  outputSet outputs;
  std::vector<std::string> written;
  planParameters params;
  params.mode = checkOptions(o);
  params.zones = zoneFractions(o.zones);
  // A bad MAXRNN_THREADS is refused before any file is read.
  (void)resolveThreads(0);
  const std::optional<std::string> side = projectionFor(o);
  checkPaths(o, side);
  if (!o.html.empty()) mapAssets_require();

  planInputs inputs;
  inputs.objectFile = o.objects;
  inputs.siteFile = o.sites;
  inputs.weightFile = o.weights;
  inputs.candidateFile = o.candidates;
  // On an imported folder the sphere takes the importer's longitudes and latitudes
  // of the same points.
  std::string lonLatNote;
  std::string objectData = o.objects, siteData = o.sites;
  if (o.geographic && side) {
    const projection recorded = projection_read(*side);
    const fs::path folder = fs::path(*side).parent_path();
    if (!recorded.lonLatObjects.empty() &&
        fs::path(o.objects).filename() == fs::path(recorded.objectFile).filename() &&
        fs::path(o.sites).filename() == fs::path(recorded.siteFile).filename()) {
      objectData = (folder / recorded.lonLatObjects).string();
      siteData = (folder / recorded.lonLatSites).string();
      lonLatNote =
          " (the importer's longitudes and latitudes: " + objectData + ", " + siteData + ")";
    }
  }
  inputs.objects = readPlanPoints(objectData);
  inputs.sites = readPlanPoints(siteData);
  if (o.k > static_cast<int64_t>(inputs.sites.size())) {
    refuse("-k " + std::to_string(o.k) + " is more than the " +
           std::to_string(inputs.sites.size()) + " sites of " + o.sites);
  }
  if (!o.weights.empty()) {
    params.weights = readPlanWeights(o.weights, inputs.objects.size(), o.objects);
  }
  if (!o.candidates.empty() && planCandidates_isGisSource(o.candidates)) {
    gisCandidates read =
        readGisCandidates(o.candidates, o.candidatesLayer,
                          side ? std::optional<projection>(projection_read(*side)) : std::nullopt);
    inputs.candidates = std::move(read.points);
    inputs.candidateNames = std::move(read.names);
    inputs.candidateFromPolygon = std::move(read.fromPolygon);
    params.candidates = planPoints(inputs.candidates);
  } else if (!o.candidates.empty()) {
    inputs.candidates = readPlanPoints(o.candidates);
    if (inputs.candidates.empty()) refuse(o.candidates + ": holds no candidate point");
    params.candidates = planPoints(inputs.candidates);
  }
  params.k = o.k;
  params.ties = o.ties;
  if (o.maxRadius) params.maxRadius = *o.maxRadius;
  if (o.places) params.places = *o.places;
  params.joint = o.joint;
  if (o.timeLimit) params.timeLimit = *o.timeLimit;
  if (o.alternatives) params.alternatives = *o.alternatives;
  if (o.separation) params.separation = *o.separation;
  if (o.minSiteDistance) params.minSiteDistance = *o.minSiteDistance;
  params.threads = 0;  // MAXRNN_THREADS, read by the planner
  validatePlanParameters(params, inputs.objects.size(), inputs.sites.size());

  progressBar bar(progress_stream(), {}, 0);
  params.progress = progress_planSteps(bar);
  const std::vector<planPoint> objects = planPoints(inputs.objects),
                               sites = planPoints(inputs.sites);
  const cappedPlan capped = plan_capped(objects, sites, params, o.geographic);
  const planResult& result = capped.result;
  bar.finish();
  planReport report = planReport_build(inputs, params, result);
  if (side && !o.geographic) {
    report.proj = projection_read(*side);
    report.projectionFile = *side;
  }
  report.objectNames = readNames(namesFileFor(o.objects), "maxrnn-plan");
  report.siteNames = readNames(namesFileFor(o.sites), "maxrnn-plan");

  // Names and paths reach the terminal with their control bytes escaped.
  std::fputs(
      terminalText(map_captured([&](std::FILE* out) { planSummary_print(out, report); })).c_str(),
      stdout);
  std::vector<double> wgs84;
  if (o.geographic) {
    std::printf(
        "Geometry: sphere; x longitude, y latitude in degrees; great-circle distances, "
        "radii and margins in km (radius %s km)%s\n",
        planNumberText(kSphereRadiusKm).c_str(), lonLatNote.c_str());
    wgs84 = sphere_valuesWgs84(objects, sites, params, result);
    for (size_t i = 0; i < wgs84.size(); ++i) {
      const double sphere = result.places[i].value;
      std::printf("Place %zu on WGS 84 (ellipsoidal distances and radii): value %s%s\n", i + 1,
                  planNumberText(wgs84[i]).c_str(),
                  wgs84[i] == sphere ? ", as on the sphere"
                                     : (", not " + planNumberText(sphere) +
                                        " as on the sphere: clients this near the edge of "
                                        "their reach fall the other way on the ellipsoid")
                                           .c_str());
    }
  }
  if (!capped.note.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn-plan: %s\n", capped.note.c_str());
  }
  if (!o.json.empty() && o.geographic) {
    writeFileAtomically(o.json, sphereJson(report, wgs84));
    written.push_back("JSON: " + o.json);
  } else if (!o.json.empty()) {
    planJson_write(o.json, report);
    written.push_back("JSON: " + o.json);
  }
  if (!o.out.empty() || !o.geojson.empty()) {
    const std::vector<vectorLayer> layers = planLayers(report);
    if (!o.out.empty()) {
      ogr_writeLayers(o.out, layers, report.proj);
      written.push_back("Layers: " + ogr_shownSource(o.out));
    }
    if (!o.geojson.empty()) {
      ogr_writeLayers(o.geojson, layers, report.proj, "GeoJSON");
      written.push_back("GeoJSON: " + o.geojson);
    }
  }
  if (!o.svg.empty()) {
    planSvg_write(o.svg, report);
    written.push_back("Picture: " + o.svg);
  }
  if (!o.html.empty()) {
    // The page names the files from where it lies.
    planReport onPage = report;
    onPage.filesFrom = std::filesystem::path(o.html).parent_path().string();
    const std::string summary =
        map_captured([&](std::FILE* out) { planSummary_print(out, onPage); });
    mapPage_write(o.html, mapPage_ofPlan(onPage, summary));
    written.push_back("Map page: " + o.html);
  }
  outputs.publish();
  for (const std::string& line : written) std::printf("%s\n", escapeControlBytes(line).c_str());
  return 0;
}

void defineOptions(CLI::App& app, planOptions& o) {
  app.add_option("--objects", o.objects,
                 "object file: per object an integer label and two coordinates, read in "
                 "full double precision")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--sites", o.sites, "site file, in the same form")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("-k", o.k,
                 "rank of the site whose distance is an object's radius (1 to the number of "
                 "sites)")
      ->capture_default_str();
  app.add_option("--weights", o.weights,
                 "one non-negative number per line, per object in order (default: every "
                 "object weighs 1)")
      ->check(CLI::ExistingFile);
  app.add_flag("--ties", o.ties,
               "a place wins an object also at the distance of its serving site (d <= r); "
               "by default only nearer (d < r)");
  app.add_option("--max-radius", o.maxRadius,
                 "a new site serves only objects within this distance (> 0)");
  app.add_option("--places", o.places,
                 "place N new sites, one after another, each where it wins the most that the "
                 "earlier leave");
  app.add_flag("--joint", o.joint,
               "with --places: choose the new sites together, the greatest total over the "
               "plane, proved optimal (greedy one after another can lose up to about 37%)");
  app.add_option("--time-limit", o.timeLimit,
                 "with --joint: stop the proof after S seconds and report the best found with "
                 "its bound");
  app.add_option("--alternatives", o.alternatives,
                 "report L places for one new site, each at least --separation from the "
                 "earlier");
  app.add_option("--separation", o.separation,
                 "with --alternatives or --places: the least distance between two places (> 0)");
  app.add_option("--min-site-distance", o.minSiteDistance,
                 "no new place closer than D to an existing site (> 0; km after an import); a "
                 "candidate closer is left out and named");
  app.add_option("--zones", o.zones,
                 "F[,F2,...]: for each fraction F (0 < F <= 1) the zone where one new site wins "
                 "at least F x the best value (with --places, of the first place), as polygons");
  app.add_option("--candidates", o.candidates,
                 "rank only these points, best first: a data file (.txt) or any GIS source "
                 "GDAL reads (points; polygons at their representative points), projected "
                 "with the data's projection side file")
      ->check(CLI::ExistingFile);
  app.add_option("--candidates-layer", o.candidatesLayer,
                 "layer of a GIS source of --candidates, where it holds several");
  app.add_option("--json", o.json, "write k, ties, the total and the places as JSON");
  app.add_option("--out", o.out,
                 "write the places, their regions and the objects they win as GIS layers, in "
                 "the format the extension names (.gpkg, .geojson, .fgb, .shp, .csv) and the "
                 "source CRS of the importer's projection file");
  app.add_option("--geojson", o.geojson,
                 "the same layers as GeoJSON whatever the extension (RFC 7946: longitude and "
                 "latitude)");
  app.add_option("--svg", o.svg, "write a picture of the data and the places");
  app.add_option("--html", o.html,
                 "write a map page: one self-contained HTML file with a pan-and-zoom map of "
                 "the data and the places over a basemap, and the summary");
  app.add_option("--projection", o.projectionFile,
                 "projection side file of maxrnn-import (default: projection.json beside the "
                 "object file, when present)")
      ->check(CLI::ExistingFile);
  app.add_flag("--geographic", o.geographic,
               "the data are longitudes and latitudes in degrees: plan on the sphere with "
               "great-circle distances; --max-radius, --separation and margins in km. On a "
               "folder of maxrnn-import it plans on the longitudes and latitudes the importer "
               "wrote beside the data files; candidates are longitudes and latitudes too");
  app.add_flag("--no-projection", o.noProjection,
               "ignore any projection side file: write and draw planar coordinates");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Finds where new sites would win the most (weighted) objects, exactly, in double "
      "precision: the best place, several new sites, alternatives some distance apart, or "
      "a ranking of candidates. It writes only the files its options name."};
  app.name("maxrnn-plan");
  planOptions options;
  defineOptions(app, options);
  return cli_run(app, argc, argv, [&]() { return planMain(options); });
}
