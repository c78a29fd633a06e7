// maxrnn-plan: where new sites win the most (weighted) objects, exactly and in
// double precision, over the arrangement of the influence circles rather than over
// the probes of maxrnn's methods. One best place, several new sites one after
// another, alternatives some distance apart, or a ranking of given candidates; a
// summary on standard output, JSON, GIS layers in any OGR format and an SVG picture.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/input/ogr_input.h"
#include "common/input/projection.h"
#include "common/output_file.h"
#include "common/outputs/geojson.h"
#include "common/outputs/ogr_output.h"
#include "common/outputs/output_writer.h"
#include "common/planning/plan_input.h"
#include "common/planning/plan_output.h"
#include "common/planning/plan_svg.h"
#include "common/render/map_html.h"
#include "common/reporting/report_model.h"
#include "common/results/map_sources.h"
#include "common/results/ogr_results.h"
#include "engine/run.h"
#include "input/error.h"
#include "input/textReader.h"
#include "planner/budget.h"
#include "planner/plan.h"
#include "planner/sphere.h"
#include "planner/sphereWgs84.h"
#include "progress/progress.h"

namespace {

using namespace maxrnn;
using namespace maxrnn::tools;
namespace fs = std::filesystem;

// An empty string or an empty optional means the option was not given. checkOptions passes the
// optionals on as they are, so a given value, even one out of range, stays distinct from no value
// at all.
struct planOptions {
  std::string objects, sites, weights, candidates;
  std::string candidatesLayer;  // of a GIS source of candidates
  int32_t k = 1;
  bool ties = false;
  // Distances are in the unit of the coordinates planned on: kilometres on the sphere and on an
  // imported folder, else whatever unit the data files use. timeLimit is in seconds.
  std::optional<double> maxRadius, separation, timeLimit, minSiteDistance;
  std::string zones;  // F[,F2,...]
  std::optional<int32_t> places, alternatives;
  std::string json, geojson, out, svg, projectionFile;
  std::string html;
  bool noProjection = false;
  bool joint = false;
  bool geographic = false;  // longitude and latitude, great-circle distances in km
  bool planar = false;      // on an imported folder: the importer's projection, not the sphere
};

// Ends the run from any depth by throwing. As it never returns, callers such as zoneFractions may
// go on as if the tested condition held.
[[noreturn]] void refuse(const std::string& message) {
  throw inputError(message);
}

// A plan on the sphere as the picture draws it: every longitude within 180 degrees
// of place 1's (of the data's first object without places), each region moved by
// whole turns to be centred there and kept unrolled, so that no region is cut at
// the edge of the picture.
struct lonLatDrawing {
  // Private copies of what the report points to: the constructor shifts longitudes in them, and
  // the caller's report, used for the other outputs, must keep the planned values.
  planInputs inputs;
  planResult result;
  planReport report;
  explicit lonLatDrawing(const planReport& of)
      : inputs(*of.inputs), result(*of.result), report(of) {
    // Stays 0 when there is neither a place nor an object, so the picture is then centred on the
    // prime meridian.
    double centre = 0;
    if (!result.places.empty()) {
      centre = result.places.front().x;
    } else if (!inputs.objects.empty()) {
      centre = inputs.objects.front().x;
    }
    // Adds or takes whole turns until lon lies within 180 degrees of centre, both ends allowed.
    // With centre 170, -175 differs by -345 and becomes 185, which is 15 degrees east of the
    // centre instead of across the whole picture.
    const auto near = [centre](double lon) {
      while (lon - centre > 180) lon -= 360;
      while (lon - centre < -180) lon += 360;
      return lon;
    };
    for (auto* points : {&inputs.objects, &inputs.sites, &inputs.candidates}) {
      for (labelledPoint& p : *points) p.x = near(p.x);
    }
    for (plannedPlace& place : result.places) {
      // The place's point and its region are shifted separately: the point by its own turn here,
      // the ring below by the turn of its middle, since the ring comes back from lonLatRegionRing
      // with longitudes of its own.
      const double moved = near(place.x) - place.x;
      place.x += moved;
      std::vector<planarPoint> ring;
      for (const planPoint& q : place.region) ring.push_back({q.x, q.y});
      ring = lonLatRegionRing(ring);
      // Centred on the picture: a ring about a pole spans it all.
      double west = INFINITY, east = -INFINITY;
      // Finds the west and east ends of the ring. An empty ring leaves them at plus and minus
      // infinity, whose middle is NaN; that is why turn is set to 0 for it below.
      for (const planarPoint& q : ring) {
        west = std::min(west, q.x);
        east = std::max(east, q.x);
      }
      const double middle = (west + east) / 2;
      // The whole ring gets one turn, taken from its middle, because calling near on each vertex
      // could tear it apart at the edge. With centre 170, a ring from -185 to -175 has its middle
      // at -180, which goes to 180, so all its vertices move by 360 to 175 through 185.
      const double turn = ring.empty() ? 0 : near(middle) - middle;
      place.region.clear();
      for (const planarPoint& q : ring) place.region.push_back({q.x + turn, q.y});
    }
    // Each zone's polygon as the regions: its outer ring centred, its holes with it.
    for (planZone& zone : result.zones) {
      // The first ring is the outer one and must exist. Its turn is applied to the holes too, so
      // they stay inside it. Unlike the regions, these rings do not pass through lonLatRegionRing
      // and are only shifted.
      for (auto& polygon : zone.polygons) {
        double west = INFINITY, east = -INFINITY;
        for (const planPoint& q : polygon.front()) {
          west = std::min(west, q.x);
          east = std::max(east, q.x);
        }
        const double middle = (west + east) / 2;
        const double turn = near(middle) - middle;
        for (auto& ring : polygon) {
          for (planPoint& q : ring) q.x += turn;
        }
      }
    }
    // The copied report still points to the caller's inputs and result up to here. Without these
    // two lines the picture would be drawn from the unshifted longitudes.
    report.inputs = &inputs;
    report.result = &result;
  }
  // A copied report would go on pointing into the object it was copied from, and dangle once that
  // one is gone, so copying is forbidden.
  lonLatDrawing(const lonLatDrawing&) = delete;
  lonLatDrawing& operator=(const lonLatDrawing&) = delete;
};

// The plan on the sphere: the summary says so, the JSON records it (first), one
// line per place as in the plane.
std::string sphereJson(const planReport& report, const std::vector<double>& wgs84) {
  // The plane's JSON text is parsed and written again rather than built anew, so both geometries
  // share one set of keys. The ordered type keeps the keys in the order planJson_text wrote them.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(planJson_text(report));
  std::string out =
      "{\"geometry\":\"sphere\",\"earth_radius_km\":" + planNumber(kSphereRadiusKm).dump() +
      ",\"distance_unit\":\"km\"";
  for (const auto& [key, value] : json.items()) {
    // The three entries above always come first, so a leading comma is right for each key. Keys
    // are put in unescaped and must hold no quote or backslash.
    out += ",\"" + key + "\":";
    if (key != "places") {
      out += value.dump();
      continue;
    }
    out += "[";
    for (size_t i = 0; i < value.size(); ++i) {
      nlohmann::ordered_json place = value[i];
      // Added to a copy of the place, after its existing keys. wgs84 is indexed like the places
      // and must hold a value for each of them.
      place["value_wgs84"] = planNumber(wgs84[i]);
      out += (i == 0 ? "\n" : ",\n") + place.dump();
    }
    // No places give [] on one line; otherwise the closing bracket stands on a line of its own
    // after the last place.
    out += value.empty() ? "]" : "\n]";
  }
  return out + "}\n";
}
// The planner's rules of a request, in the options' words.
constexpr planRequestWords kOptionWords{
    .places = "--places",
    .alternatives = "--alternatives",
    .separation = "--separation",
    .separationValue = "--separation D",
    .candidates = "--candidates",
    .joint = "--joint",
    .timeLimit = "--time-limit",
    .jointNeedsPlaces = "--joint goes with --places N: the new sites chosen together",
    .nameThenValue = true,
    .number = planNumberText,
    .kAtLeastOne = {"-k", "k must be at least 1"},
    .maxRadiusPositive = {"--max-radius", "must be a positive finite number"},
    .placesAtLeastOne = {"--places", "must be at least 1"},
    .alternativesAtLeastOne = {"--alternatives", "must be at least 1"},
    .separationPositive = {"--separation", "must be a positive finite number"},
    .minSiteDistancePositive = {"--min-site-distance", "must be a positive finite number"},
    .beyondDistanceLimit =
        "a distance must not exceed 3e18 (coordinates lie within +-1e18, so "
        "no two points are farther apart)",
    .timeLimitPositive = {"--time-limit", "must be a positive finite number"},
    .zoneFraction = {},  // --zones is read as text: zoneFractions refuses what is no fraction
};

// The rules no file is needed for, before anything is read: the planner's, then
// the tool's own.
planParameters checkOptions(const planOptions& o) {
  planRequest request;
  request.places = o.places;
  request.alternatives = o.alternatives;
  request.separation = o.separation;
  // Only whether candidates were named matters to these rules. The points themselves are read in
  // planMain and put into the parameters there.
  request.candidates = !o.candidates.empty();
  request.joint = o.joint;
  request.timeLimit = o.timeLimit;
  request.k = o.k;
  request.ties = o.ties;
  request.maxRadius = o.maxRadius;
  request.minSiteDistance = o.minSiteDistance;
  request.threads = 0;  // MAXRNN_THREADS, read by the planner
  // Turns the request into parameters, with kOptionWords supplying the option names and messages
  // for what is refused. The result is still incomplete: planMain adds the zones, the resolved
  // thread count, the weights and the candidate points before plan_check.
  planParameters params = planParametersOf(request, kOptionWords);
  if (!o.candidatesLayer.empty() && o.candidates.empty()) {
    refuse("--candidates-layer goes with --candidates, a GIS source of candidates");
  }
  // Refused rather than settled by precedence, since chooseGeometry would otherwise have to ignore
  // one of the two flags.
  if (o.planar && o.geographic) {
    refuse(
        "--planar and --geographic ask for two geometries: --planar plans on the importer's "
        "projection, --geographic on the sphere; give one of them");
  }
  return params;
}

// The fractions of --zones: "0.9,0.75", each above 0 and at most 1.
std::vector<double> zoneFractions(const std::string& text) {
  // Splits at commas and keeps the order and any duplicates. An empty text gives no fractions,
  // which means no zones, while an empty part is refused: "0.9," yields "0.9" and then "".
  std::vector<double> out;
  if (text.empty()) return out;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? comma : comma - from);
    // NaN stands for a part that could not be read. Each way of failing leaves or sets it, so the
    // one range test below refuses them all with the same message.
    double f = NAN;
    if (!part.empty() && cli_decimalReal(part).empty()) {
      size_t used = 0;
      try {
        f = std::stod(part, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stod stops quietly at the first character it cannot use. For "0.9x" it would read 3 of 4
      // characters, and this comparison turns such a partial reading into a refusal.
      if (used != part.size()) f = NAN;
    }
    // Written as a negated condition because NaN fails every comparison; asking for f <= 0 || f >
    // 1 would let it through.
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

// The side file that ties the data to a source CRS, if there is one. A file named with
// --projection wins even over --no-projection; without either, one is looked for beside the object
// file.
std::optional<std::string> projectionFor(const planOptions& o) {
  if (!o.projectionFile.empty()) return o.projectionFile;
  if (o.noProjection) return std::nullopt;
  return projection_findBeside(o.objects);
}

// No output may replace what the plan reads, nor two outputs one file.
void checkPaths(const outputWriter& writer, const planOptions& o,
                const std::optional<std::string>& side) {
  // The names files are listed whether or not they exist, as the report later looks for them at
  // these paths.
  std::vector<roleAndPath> inputs = {{"the object file", o.objects},
                                     {"the site file", o.sites},
                                     {"the object names file", namesFileFor(o.objects)},
                                     {"the site names file", namesFileFor(o.sites)}};
  if (!o.weights.empty()) inputs.push_back({"--weights", o.weights});
  if (!o.candidates.empty()) inputs.push_back({"--candidates", o.candidates});
  if (side) {
    inputs.push_back({"the projection file", *side});
    // The sphere reads the importer's longitudes and latitudes beside the data files.
    const projection recorded = projection_read(*side);
    // The side file records the names of its companion files relative to its own folder, so they
    // are resolved against that folder and not the working directory.
    const fs::path folder = fs::path(*side).parent_path();
    if (!recorded.lonLatObjects.empty()) {
      inputs.push_back(
          {"the objects' longitudes and latitudes", (folder / recorded.lonLatObjects).string()});
    }
    if (!recorded.lonLatSites.empty()) {
      inputs.push_back(
          {"the sites' longitudes and latitudes", (folder / recorded.lonLatSites).string()});
    }
  }
  std::vector<roleAndPath> outputs;
  // JSON is added here because the writer was constructed with the other four output paths but not
  // with this one. The layer names go along as well, with the zones' layer only counted when zones
  // are asked for.
  if (!o.json.empty()) outputs.push_back({"--json", o.json});
  writer.checkApart(outputs, inputs, resultLayerNames(!o.zones.empty()));
}

// Drops the labels and keeps the order, so an index into the planner's points is also an index
// into the labelled ones and their names.
std::vector<planPoint> planPoints(const std::vector<labelledPoint>& points) {
  std::vector<planPoint> out;
  out.reserve(points.size());
  for (const labelledPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

// Where a run plans: on the sphere when asked (--geographic), or by default on a
// folder of maxrnn-import whose side file names the longitudes and latitudes of
// these very data files; else on the plane (with --planar, or an older import).
struct geometryChoice {
  bool sphere = false;
  std::string objectData, siteData;  // the files read
  std::string lonLatNote;            // " (the importer's longitudes and latitudes: ...)"
  std::string planeLine;             // on an imported folder planned on its projection
};

// Decides the geometry and which files hold the coordinates. Reading the kilometre files as
// degrees, or the reverse, would give a plan that looks normal but is wrong, so the flag and the
// two file names are set together here.
geometryChoice chooseGeometry(const planOptions& o, const std::optional<std::string>& side) {
  // The starting point: the files as given, on the sphere only with --geographic. Without a side
  // file this is the answer, and planeLine stays empty.
  geometryChoice out{o.geographic, o.objects, o.sites, "", ""};
  if (!side) return out;
  const projection recorded = projection_read(*side);
  const fs::path folder = fs::path(*side).parent_path();
  // The data files must carry the names the importer recorded. A projection.json that happens to
  // lie beside other data, say other.txt where it records objects.txt, must not swap in the
  // longitudes and latitudes of different points.
  const bool lonLatBeside =
      !recorded.lonLatObjects.empty() &&
      fs::path(o.objects).filename() == fs::path(recorded.objectFile).filename() &&
      fs::path(o.sites).filename() == fs::path(recorded.siteFile).filename();
  // Also taken when --geographic is given on such a folder, so that the files in degrees are read
  // and not the projected kilometres. With --geographic but other data files, the files given are
  // read as degrees themselves.
  if (lonLatBeside && !o.planar) {
    out.sphere = true;
    out.objectData = (folder / recorded.lonLatObjects).string();
    out.siteData = (folder / recorded.lonLatSites).string();
    out.lonLatNote =
        " (the importer's longitudes and latitudes: " + out.objectData + ", " + out.siteData + ")";
  } else if (!o.geographic) {
    // Besides being printed, a non-empty planeLine is what makes planMain mark the JSON as planned
    // on the plane.
    out.planeLine = "Geometry: plane of the importer's projection (" + *side +
                    "); x, y, distances, radii and margins in km";
    out.planeLine += lonLatBeside ? " (--planar; without it the plan is on the sphere)\n"
                                  : " (the folder holds no longitudes and latitudes of these data "
                                    "files, which maxrnn-import writes beside them: import again "
                                    "to plan on the sphere)\n";
  }
  return out;
}

// Runs from the checks that need no data, through reading and planning, to the outputs. The report
// holds pointers to inputs and to the result inside capped, so both must stay alive and unmoved
// until the last output is written.
int planMain(const planOptions& o) {
  outputWriter writer({o.out, o.geojson, o.svg, o.html});
  planParameters params = checkOptions(o);
  params.zones = zoneFractions(o.zones);
  // A bad MAXRNN_THREADS is refused before any file is read, and the count kept.
  params.threads = resolveThreads(params.threads);
  const std::optional<std::string> side = projectionFor(o);
  checkPaths(writer, o, side);
  // Asked for before the plan is computed, so that a map page that cannot be made is found out at
  // once and not after a long run.
  if (!o.html.empty()) mapAssets_require();

  planInputs inputs;
  // The paths as the user gave them, for the report. On an imported folder planned on the sphere
  // the points come from the longitude and latitude files instead, as objectData and siteData say.
  inputs.objectFile = o.objects;
  inputs.siteFile = o.sites;
  inputs.weightFile = o.weights;
  inputs.candidateFile = o.candidates;
  const geometryChoice geometry = chooseGeometry(o, side);
  const bool sphere = geometry.sphere;
  const std::string &objectData = geometry.objectData, &siteData = geometry.siteData;
  inputs.objects = readPlanPoints(objectData);
  inputs.sites = readPlanPoints(siteData);
  // Every object's radius reaches to its k-th site, so there must be at least k of them. An empty
  // site file is refused here too, since the default k of 1 is already more than 0.
  if (o.k > static_cast<int64_t>(inputs.sites.size())) {
    refuse("-k " + std::to_string(o.k) + " is more than the " +
           std::to_string(inputs.sites.size()) + " sites of " + o.sites);
  }
  if (!o.weights.empty()) {
    // Weights belong to objects by position alone, so the reader is given the object count to hold
    // the file against.
    params.weights = readPlanWeights(o.weights, inputs.objects.size(), o.objects);
  }
  if (!o.candidates.empty() && planCandidates_isGisSource(o.candidates)) {
    // A GIS source carries coordinates in its own CRS, so it is read with the side file's
    // projection and told whether degrees or plane coordinates are wanted. A plain data file is
    // taken to be in the planned coordinates already.
    gisCandidates read = readGisCandidates(
        o.candidates, o.candidatesLayer,
        side ? std::optional<projection>(projection_read(*side)) : std::nullopt, sphere);
    inputs.candidates = std::move(read.points);
    inputs.candidateNames = std::move(read.names);
    inputs.candidateFromPolygon = std::move(read.fromPolygon);
    // Held twice in the same order: labelled in inputs for the report, bare in params for the
    // planner.
    params.candidates = planPoints(inputs.candidates);
  } else if (!o.candidates.empty()) {
    inputs.candidates = readPlanPoints(o.candidates);
    if (inputs.candidates.empty()) refuse(o.candidates + ": holds no candidate point");
    params.candidates = planPoints(inputs.candidates);
  }
  // The places asked for, before they are held to what can still win.
  const int32_t asked = params.mode == planMode::alternatives ? params.alternatives : params.places;
  if (params.mode == planMode::places) {
    // Lowers only the number the planner works with. The number asked for is kept in asked, goes
    // to plan_capped beside it and is put back for the report.
    params.places = plan_placesWorthAsking(params.places, inputs.objects.size());
  }
  // params is moved from here and must not be read until take() hands it back after the planning.
  checkedPlan checked = plan_check(std::move(params), inputs.objects.size(), inputs.sites.size());

  progressBar bar(progress_stream(), {}, 0);
  checked.setProgress(progress_planSteps(bar));
  // The planner's points are the tool's one copy while it runs; the report takes
  // them labelled again.
  const unlabelledPoints objectPoints = planPoints_unlabel(std::move(inputs.objects)),
                         sitePoints = planPoints_unlabel(std::move(inputs.sites));
  // inputs.objects and inputs.sites have been moved from and are unusable until they are labelled
  // again below. Anything that needs the points in between must use these two.
  const std::vector<planPoint>& objects = objectPoints.points;
  const std::vector<planPoint>& sites = sitePoints.points;
  const cappedPlan capped = plan_capped(objects, sites, checked, asked, sphere);
  // The bare points are not given up here: sphere_valuesWgs84 still reads them through the
  // references above.
  inputs.objects = planPoints_label(objectPoints);
  inputs.sites = planPoints_label(sitePoints);
  // The report says what was asked.
  params = std::move(checked).take();
  if (params.mode == planMode::places) params.places = asked;
  const planResult& result = capped.result;
  // Finished before the summary is printed, so that the bar and the text do not mix on a terminal.
  bar.finish();
  planReport report = planReport_build(inputs, params, result);
  report.sphere = sphere;
  // On the sphere the report gets no projection: its coordinates are longitudes and latitudes
  // already, and projecting them back would garble them.
  if (side && !sphere) {
    report.proj = projection_read(*side);
    report.projectionFile = *side;
  }
  // Looked up beside the files the user named, not beside the .lonlat files, because the importer
  // writes the names next to the projected data.
  report.objectNames = readNames(namesFileFor(o.objects), "maxrnn-plan");
  report.siteNames = readNames(namesFileFor(o.sites), "maxrnn-plan");

  // Names and paths reach the terminal with their control bytes escaped.
  std::fputs(
      terminalText(map_captured([&](std::FILE* out) { planSummary_print(out, report); })).c_str(),
      stdout);
  std::vector<double> wgs84;
  std::string sphereLines;  // what the summary says of the sphere, on the map page too
  std::fputs(terminalText(geometry.planeLine).c_str(), stdout);
  if (sphere) {
    // Collected in a string rather than printed piece by piece, because the map page shows the
    // same lines.
    sphereLines =
        "Geometry: sphere; x longitude, y latitude in degrees; great-circle distances, "
        "radii and margins in km (radius " +
        planNumberText(kSphereRadiusKm) + " km)" + geometry.lonLatNote + "\n";
    // Counts again, with ellipsoidal distances, what each place found on the sphere wins. The
    // places stay where they are; only the value is compared, exactly, with the sphere's.
    wgs84 = sphere_valuesWgs84(objects, sites, params, result);
    for (size_t i = 0; i < wgs84.size(); ++i) {
      const double onSphere = result.places[i].value;
      sphereLines += "Place " + std::to_string(i + 1) +
                     " on WGS 84 (ellipsoidal distances and radii): value " +
                     planValueText(wgs84[i]) +
                     (wgs84[i] == onSphere ? ", as on the sphere"
                                           : ", not " + planValueText(onSphere) +
                                                 " as on the sphere: clients this near the edge "
                                                 "of their reach fall the other way on the "
                                                 "ellipsoid") +
                     "\n";
    }
    std::fputs(terminalText(sphereLines).c_str(), stdout);
  }
  if (!capped.note.empty()) {
    // Standard output is buffered and standard error is not. Without the flush the note could
    // appear ahead of the summary it refers to.
    std::fflush(stdout);
    std::fprintf(stderr, "maxrnn-plan: %s\n", capped.note.c_str());
  }
  writer.file("JSON", o.json, [&](const std::string& path) {
    if (sphere) {
      writeFileAtomically(path, sphereJson(report, wgs84));
    } else if (!geometry.planeLine.empty()) {
      // On an imported folder the JSON says the plane was chosen, first.
      writeFileAtomically(path, "{\"geometry\":\"plane\",\"distance_unit\":\"km\"," +
                                    planJson_text(report).substr(1));
    } else {
      planJson_write(path, report);
    }
  });
  // On the sphere the layers are the longitudes and latitudes planned on, in WGS 84.
  std::optional<projection> lonLat;
  if (sphere) {
    // Only the source CRS is filled in; the rest keeps its defaults. It tells the layer writer
    // that the coordinates are WGS 84 degrees already.
    lonLat.emplace();
    lonLat->sourceCrs = "EPSG:4326";
    lonLat->sourceCrsName = "WGS 84";
  }
  writer.layers([&]() { return planLayers(report, sphere); }, sphere ? lonLat : report.proj);
  writer.file("Picture", o.svg, [&](const std::string& path) {
    if (sphere) {
      // Must live until the picture is written, because drawing.report points into it.
      const lonLatDrawing drawing(report);
      planSvg_write(path, drawing.report, {.lonLat = true});
    } else {
      planSvg_write(path, report);
    }
  });
  writer.file("Map page", o.html, [&](const std::string& path) {
    // The page names the files from where it lies.
    planReport onPage = report;
    // Set on a copy, so that the report of the other outputs keeps its own paths. The summary is
    // then printed a second time from this copy, as the one on the terminal names files from
    // elsewhere.
    onPage.filesFrom = std::filesystem::path(path).parent_path().string();
    const std::string summary =
        map_captured([&](std::FILE* out) { planSummary_print(out, onPage); });
    // Built in either case but passed on only for a plan on the sphere; a null pointer tells the
    // page that the plan is planar.
    const mapPlanSphere pageSphere{kSphereRadiusKm, sphereLines};
    mapPage_write(path, mapPage_ofPlan(onPage, summary, sphere ? &pageSphere : nullptr));
  });
  // Comes after all outputs: an exception in any of the steps above leaves the function before
  // this call.
  writer.publish();
  return 0;
}

// Binds each option to a field of o by reference, so o must outlive the parsing. Only checks on a
// single option stand here, such as a file that must exist; rules between options are left to
// checkOptions.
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
  // Kept as text, since zoneFractions does the splitting and names the faulty part in its message.
  app.add_option("--zones", o.zones,
                 "F[,F2,...]: for each fraction F (0 < F <= 1) the zone where one new site wins "
                 "at least F x the best value (with --places, of the first place), as polygons");
  app.add_option("--candidates", o.candidates,
                 "rank only these points, best first: a data file (.txt) or any GIS source "
                 "GDAL reads (points; polygons at their representative points), projected "
                 "with the data's projection side file (on the sphere: longitudes and "
                 "latitudes)")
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
                 "the data and the places over a basemap (on the sphere with the caps of the "
                 "clients won), and the summary");
  // The existence check applies to a path given here. The default is searched for later by
  // projectionFor, and finding none is no error.
  app.add_option("--projection", o.projectionFile,
                 "projection side file of maxrnn-import (default: projection.json beside the "
                 "object file, when present)")
      ->check(CLI::ExistingFile);
  app.add_flag("--geographic", o.geographic,
               "the data are longitudes and latitudes in degrees: plan on the sphere with "
               "great-circle distances; --max-radius, --separation and margins in km; "
               "candidates are longitudes and latitudes too. A folder of maxrnn-import is "
               "planned so by default, on the longitudes and latitudes the importer wrote "
               "beside the data files");
  app.add_flag("--planar", o.planar,
               "on a folder of maxrnn-import: plan on the importer's projection (the plane, "
               "km; candidate data files in its coordinates) instead of the sphere");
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
  // The options are filled while cli_run parses, so the lambda holds them by reference and must
  // run after that. The 0 that planMain returns is its only normal result; refusals leave it as
  // exceptions.
  return cli_run(app, argc, argv, [&]() { return planMain(options); });
}
