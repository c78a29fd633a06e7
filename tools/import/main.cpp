// maxrnn-import: points of any vector source GDAL/OGR reads to a ready-to-run folder.
// Both sets are projected with PROJ from their own CRS to one local metric projection
// in kilometres (azimuthal equidistant about the data's centre, or the user's CRS),
// recorded in "projection.json" so that maxrnn-report and maxrnn-plan can write their
// results in the source CRS again.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/input/ogr_input.h"
#include "common/input/projection.h"
#include "common/input/projection_batch.h"
#include "common/output_file.h"
#include "common/outputs/datafiles.h"
#include "common/planning/plan_input.h"
#include "common/reporting/report_model.h"
#include "input/error.h"
#include "machine/parallel.h"
#include "planner/plan.h"
#include "planner/sphere.h"

namespace {

namespace fs = std::filesystem;
using namespace maxrnn;
using namespace maxrnn::tools;

// Longitude and latitude on WGS 84, in that order, whatever a source without a CRS
// holds: CSV files name none.
constexpr const char* kAssumedCrs = "OGC:CRS84";
// Above this the importer warns: distances would be off by more than 1 %.
constexpr double kScaleErrorLimit = 0.01;
constexpr size_t kSkippedShown = 20;

struct importOptions {
  std::string objects, sites, out;
  std::string objectsLayer, sitesLayer;
  std::string label, objectLabel, siteLabel;
  std::string nameField = "name";
  bool nameGiven = false;
  std::string weight;
  std::string lonColumn, latColumn;
  std::string crs;
  int decimals = 4;
  bool centroids = false;        // polygons at their representative points
  std::optional<double> maxGap;  // km: how far apart the two sets may lie
  confValues conf;
};

// Tabs and line breaks separate the columns and rows of the names file, so each one inside a name
// becomes a space and a point keeps exactly one row.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

vectorFields fieldsFor(const importOptions& o, bool objects) {
  vectorFields fields;
  fields.layer = objects ? o.objectsLayer : o.sitesLayer;
  const std::string& own = objects ? o.objectLabel : o.siteLabel;
  fields.label = own.empty() ? o.label : own;
  fields.name = o.nameField;
  fields.nameRequired = o.nameGiven;
  if (objects) fields.weight = o.weight;
  fields.lonColumn = o.lonColumn;
  fields.latColumn = o.latColumn;
  fields.polygonsAsPoints = o.centroids;
  return fields;
}

// One set as read, with the projection from its own CRS.
struct importedSet {
  std::string path;
  vectorRead read;
  // Set by toLonLat and not renewed later: without --crs it keeps the provisional plane centred at
  // 0, 0. The planar coordinates written come from the projections that import makes afterwards.
  projection proj;
  // Runs parallel to read.points: toLonLat appends one entry per point or throws.
  std::vector<lonLat> lonLats;  // WGS 84, per point
};

std::string crsOf(const vectorRead& read) {
  return read.crsWkt.empty() ? std::string(kAssumedCrs) : read.crsWkt;
}

// Names the point by the feature id of its source, which a user can look up; i only counts the
// points that were read.
std::string featureText(const importedSet& set, size_t i) {
  return set.path + ": feature " + std::to_string(set.read.points[i].featureId);
}

// Projects every point to WGS 84 first: the default projection is centred on them.
void toLonLat(importedSet& set, const std::string& planarCrs) {
  // The planar CRS may still be provisional here, because the loop below uses only the step from
  // the source to WGS 84.
  set.proj = projection_make(crsOf(set.read), planarCrs);
  set.lonLats.reserve(set.read.points.size());
  for (size_t i = 0; i < set.read.points.size(); ++i) {
    try {
      const lonLat ll = projection_sourceToLonLat(set.proj, set.read.points[i].at);
      // Written as a negated comparison so that NaN is refused too: 90 passes, 90.5 and NaN do
      // not. The throw sits inside the try so that the handler adds the path and feature id.
      if (!(std::abs(ll.lat) <= 90.0)) throw std::runtime_error("latitude beyond 90 degrees");
      set.lonLats.push_back(ll);
    } catch (const std::runtime_error& error) {
      // The first bad point ends the import. This runs before import creates the folder, so no
      // output exists yet.
      throw std::runtime_error(featureText(set, i) + ": " + error.what());
    }
  }
}

// One part of a set's points as its three files hold them, formatted on a worker.
struct formattedPart {
  std::string data, names, weights;
  int64_t points = 0;   // the points in data, from the part's first on
  int64_t notUtf8 = 0;  // names with bytes repaired, and the first one's feature
  int64_t firstFeature = 0;
};

// A data file, its names and, for the objects, their weights.
struct setFiles {
  dataFileWriter data;
  outputFile names;
  // Holds a file only when weights were asked for; writeSet and the commit list test it before
  // use.
  std::optional<outputFile> weights;
  setFiles(const std::string& dataPath, int decimals, int32_t dim, bool withWeights)
      : data(dataPath, decimals, dim), names(namesFileFor(dataPath)) {
    if (withWeights) weights.emplace(weightsFileFor(dataPath));
  }
};

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 becomes "0.1". That form takes at most 24 characters, so the buffer has
// room to spare.
std::string numberText(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

// "objects.txt" -> "objects.lonlat.txt".
std::string lonLatFileName(const std::string& dataFile) {
  const fs::path path(dataFile);
  return (path.parent_path() / (path.stem().string() + ".lonlat.txt")).string();
}

// Per point its label, longitude and latitude (WGS 84 degrees), each the shortest
// text that reads back as the same double.
void writeLonLat(const importedSet& set, outputFile& file) {
  std::string text;
  for (size_t i = 0; i < set.read.points.size(); ++i) {
    text += std::to_string(set.read.points[i].label) + " " + numberText(set.lonLats[i].lon) + " " +
            numberText(set.lonLats[i].lat) + "\n";
  }
  file.write(text);
}

// Returns the points as projected, in double.
std::vector<maxrnn::planPoint> writeSet(const importedSet& set, const projection& proj,
                                        setFiles& files) {
  const std::vector<vectorPoint>& points = set.read.points;
  std::vector<crsPoint> at;
  at.reserve(points.size());
  for (const vectorPoint& p : points) at.push_back(p.at);
  const int32_t threads = maxrnn::hardwareThreads();
  const forwardBatch projected = projection_forwardOnThreads(proj, at, threads);
  // The points before the first that PROJ refuses are written; a part stops at a
  // point whose coordinates the data file refuses, which add then names.
  const auto count = static_cast<int64_t>(
      projected.failedAt >= 0 ? projected.failedAt : static_cast<int64_t>(points.size()));
  constexpr int64_t kPart = 8192;
  // A window of parts at a time: the text held waits for the file, not the whole set.
  const int64_t window = kPart * 2 * std::max<int64_t>(threads, 1);
  int64_t notUtf8 = 0;
  int64_t firstFeature = 0;
  std::vector<formattedPart> parts;
  for (int64_t from = 0; from < count; from += window) {
    const int64_t size = std::min(window, count - from);
    parts.assign(static_cast<size_t>((size + kPart - 1) / kPart), formattedPart{});
    maxrnn::parallelFor(threads, size, kPart, [&](int64_t begin, int64_t end, int32_t) {
      formattedPart& part = parts[static_cast<size_t>(begin / kPart)];
      for (int64_t i = from + begin; i < from + end; ++i) {
        const vectorPoint& p = points[static_cast<size_t>(i)];
        const planarPoint xy = projected.points[static_cast<size_t>(i)];
        if (!files.data.appendText({p.label, xy.x, xy.y}, part.data)) return;
        ++part.points;
        // The names files, the JSON and the GeoJSON written from them hold only UTF-8.
        std::string name = oneLine(p.name);
        if (utf8_repair(name) && part.notUtf8++ == 0) part.firstFeature = p.featureId;
        part.names.append(std::to_string(p.label)).append(1, '\t').append(name).append(1, '\n');
        if (files.weights) part.weights.append(numberText(p.weight)).append(1, '\n');
      }
    });
    for (size_t k = 0; k < parts.size(); ++k) {
      formattedPart& part = parts[k];
      files.data.addText(part.data, part.points);
      files.names.write(part.names);
      if (files.weights) files.weights->write(part.weights);
      if (part.notUtf8 > 0 && notUtf8 == 0) firstFeature = part.firstFeature;
      notUtf8 += part.notUtf8;
      const int64_t first = from + static_cast<int64_t>(k) * kPart;
      if (part.points < std::min(kPart, count - first)) {
        const vectorPoint& p = points[static_cast<size_t>(first + part.points)];
        const planarPoint xy = projected.points[static_cast<size_t>(first + part.points)];
        files.data.add({p.label, xy.x, xy.y});  // throws, naming the point
      }
      part = formattedPart{};
    }
  }
  if (projected.failedAt >= 0) {
    throw std::runtime_error(featureText(set, static_cast<size_t>(projected.failedAt)) + ": " +
                             projected.message);
  }
  std::vector<maxrnn::planPoint> planar;
  planar.reserve(projected.points.size());
  for (const planarPoint& xy : projected.points) planar.push_back({xy.x, xy.y});
  if (notUtf8 > 0) {
    std::fprintf(stderr,
                 "maxrnn-import: %s: feature %lld: a name is not UTF-8; its bad bytes are "
                 "written as U+FFFD (%lld such names)\n",
                 terminalText(set.path).c_str(), static_cast<long long>(firstFeature),
                 static_cast<long long>(notUtf8));
  }
  return planar;
}

std::vector<maxrnn::planPoint> lonLatPoints(const importedSet& set) {
  std::vector<maxrnn::planPoint> points;
  points.reserve(set.lonLats.size());
  for (const lonLat& ll : set.lonLats) points.push_back({ll.lon, ll.lat});
  return points;
}

// How many objects the projection serves by another site than the sphere does:
// each object's k-th nearest site on the plane (the exact span of its circle)
// against its k-th nearest by great-circle distance. A search per object on either
// side, never a plan: a plan on degenerate data (every object served by one site)
// could outlast the import many times, and maxrnn-report --check recounts the best
// place itself.
std::string sphereCheckLine(const importedSet& objects, const importedSet& sites,
                            const std::vector<maxrnn::planPoint>& planarObjects,
                            const std::vector<maxrnn::planPoint>& planarSites, int32_t k) {
  if (planarObjects.empty() || k < 1 || static_cast<size_t>(k) > planarSites.size() ||
      planarObjects.size() != objects.lonLats.size() ||
      planarSites.size() != sites.lonLats.size()) {
    return {};
  }
  const maxrnn::planCircles planar =
      maxrnn::plan_circles(planarObjects, planarSites, k, INFINITY, maxrnn::hardwareThreads());
  const maxrnn::sphereCaps caps = maxrnn::sphere_caps(lonLatPoints(objects), lonLatPoints(sites), k,
                                                      INFINITY, maxrnn::hardwareThreads());
  // A site by its projected point; of coincident sites the first, on both sides.
  std::map<std::pair<double, double>, int32_t> siteAt;
  for (size_t j = 0; j < planarSites.size(); ++j) {
    siteAt.emplace(std::make_pair(planarSites[j].x, planarSites[j].y), static_cast<int32_t>(j));
  }
  auto first = [&](int32_t j) {
    return j < 0 ? j
                 : siteAt.at({planarSites[static_cast<size_t>(j)].x,
                              planarSites[static_cast<size_t>(j)].y});
  };
  int64_t moved = 0;
  for (size_t o = 0; o < planarObjects.size(); ++o) {
    const maxrnn::planPoint to = planar.span[o].to;
    const auto found = siteAt.find({to.x, to.y});
    if (found == siteAt.end() || found->second != first(caps.site[o])) ++moved;
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "on the sphere (great-circle distances) the %s of %lld of %zu objects is "
                "another than on the projection; maxrnn-report --check recounts the best place "
                "there",
                k == 1 ? "nearest site" : (std::to_string(k) + "-th nearest site").c_str(),
                static_cast<long long>(moved), planarObjects.size());
  return text;
}

// The outputs in the order they are written, none of them an input or another.
void checkPaths(const importOptions& o) {
  // These paths must match those import opens. An output added there belongs in this list too, or
  // a clash with it would go unnoticed.
  const fs::path out(o.out);
  const std::string objects = (out / o.conf.objectFile).string();
  const std::string sites = (out / o.conf.siteFile).string();
  std::vector<roleAndPath> outputs = {{"--objects-file", objects},
                                      {"the object names file", namesFileFor(objects)},
                                      {"--sites-file", sites},
                                      {"the site names file", namesFileFor(sites)},
                                      {"projection.json", (out / "projection.json").string()},
                                      {"conf.txt", (out / "conf.txt").string()}};
  if (!o.weight.empty()) outputs.push_back({"the weights file", weightsFileFor(objects)});
  // The sources are passed as inputs, so that no output may take the place of a file the import
  // reads.
  checkOutputsApart(outputs, {{"--objects", o.objects}, {"--sites", o.sites}});
}

void reportSkipped(const importedSet& set) {
  const std::vector<int64_t>& skipped = set.read.skipped;
  // From here on at least one feature was skipped, so the message needs only the forms for one and
  // for several.
  if (skipped.empty()) return;
  std::string ids;
  for (size_t i = 0; i < skipped.size() && i < kSkippedShown; ++i) {
    if (i > 0) ids += ", ";
    ids += std::to_string(skipped[i]);
  }
  // With 23 skipped features, 20 ids are listed and the text ends in "and 3 more".
  if (skipped.size() > kSkippedShown) {
    ids += " and " + std::to_string(skipped.size() - kSkippedShown) + " more";
  }
  std::fprintf(stderr,
               "maxrnn-import: %s: skipped %zu feature%s without a geometry: feature id%s %s\n",
               set.path.c_str(), skipped.size(), skipped.size() == 1 ? "" : "s",
               skipped.size() == 1 ? "" : "s", ids.c_str());
}

// Great-circle kilometres on the mean sphere: enough to tell a few km from thousands.
double kilometresBetween(const lonLat& a, const lonLat& b) {
  constexpr double kRadius = 6371.0088;
  constexpr double kDegree = 3.14159265358979323846 / 180;
  const double dLat = (b.lat - a.lat) * kDegree;
  const double dLon = (b.lon - a.lon) * kDegree;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.lat * kDegree) * std::cos(b.lat * kDegree) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

struct spread {
  lonLat centre;
  double radius = 0;  // km from the centre to the farthest point
};

spread spreadOf(const std::vector<lonLat>& points) {
  spread s;
  s.centre = projection_centre(points);
  for (const lonLat& p : points) s.radius = std::max(s.radius, kilometresBetween(s.centre, p));
  return s;
}

std::string crsText(const importedSet& set) {
  return set.read.crsWkt.empty() ? std::string("no CRS named, read as longitude and latitude")
                                 : "CRS " + set.read.crsName;
}

// Objects and sites in one area: a pair of layers far apart is most likely one read
// in a CRS other than its own (a longitude/latitude CSV beside a UTM .prj), and the
// plan would then have a new site win every client.
void checkTogether(const importedSet& objects, const importedSet& sites,
                   const std::optional<double>& maxGap) {
  if (objects.lonLats.empty() || sites.lonLats.empty()) return;
  const spread a = spreadOf(objects.lonLats);
  const spread b = spreadOf(sites.lonLats);
  const double gap = kilometresBetween(a.centre, b.centre) - a.radius - b.radius;
  // By default the sets may lie apart by as much as either spans, and 100 km.
  const double allowed = maxGap ? *maxGap : std::max({2 * a.radius, 2 * b.radius, 100.0});
  if (!(gap > allowed)) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "the objects (%s) and the sites (%s) lie %.0f km apart, beyond %.0f km%s: is "
                "one of them in another CRS than its source names? --max-gap KM allows a "
                "larger distance",
                crsText(objects).c_str(), crsText(sites).c_str(), gap, allowed,
                maxGap ? " (--max-gap)" : ", more than either spans");
  throw maxrnn::inputError(text);
}

std::string sourceText(const importedSet& set) {
  const size_t polygons = set.read.polygons;
  return set.path + ", layer \"" + set.read.layerName + "\", " +
         (set.read.crsWkt.empty() ? "no CRS named: read as longitude and latitude on WGS 84"
                                  : "CRS " + set.read.crsName) +
         (polygons == 0 ? std::string()
                        : "; " + std::to_string(polygons) + " polygon" +
                              (polygons == 1 ? "" : "s") + " at their representative points");
}

int import(const importOptions& o) {
  // The names and paths first: a refusal should not wait for the reading.
  cli_checkNames(o.conf);
  checkPaths(o);
  const fs::path out(o.out);
  const std::string confPath = (out / "conf.txt").string();
  progressBar bar(progress_stream(), {}, 0);
  importedSet objects{ogr_shownSource(o.objects),
                      readVectorPoints(o.objects, fieldsFor(o, true), &bar, "objects"),
                      {},
                      {}};
  importedSet sites{ogr_shownSource(o.sites),
                    readVectorPoints(o.sites, fieldsFor(o, false), &bar, "sites"),
                    {},
                    {}};
  bar.finish();
  cli_checkConf(o.conf, static_cast<int64_t>(objects.read.points.size()),
                static_cast<int64_t>(sites.read.points.size()), confPath);

  // The centre first, through a provisional projection; then the one written.
  std::string planarCrs = o.crs.empty() ? projection_localDefinition(0, 0) : o.crs;
  toLonLat(objects, planarCrs);
  toLonLat(sites, planarCrs);
  std::vector<lonLat> all = objects.lonLats;
  all.insert(all.end(), sites.lonLats.begin(), sites.lonLats.end());
  checkTogether(objects, sites, o.maxGap);
  const lonLat centre = projection_centre(all);
  if (o.crs.empty()) planarCrs = projection_localDefinition(centre.lon, centre.lat);
  projection proj = projection_make(crsOf(objects.read), planarCrs);
  const projection siteProj = projection_make(crsOf(sites.read), planarCrs);
  proj.lon0 = centre.lon;
  proj.lat0 = centre.lat;
  proj.largestScaleError = projection_scaleErrorOnThreads(proj, all, maxrnn::hardwareThreads());

  // The folder and its files come together or not at all: a failed import leaves
  // no folder behind.
  outputSet outputs;
  outputs.createFolder(out.string());
  setFiles objectFiles((out / o.conf.objectFile).string(), o.decimals, o.conf.dim,
                       !o.weight.empty());
  setFiles siteFiles((out / o.conf.siteFile).string(), o.decimals, o.conf.dim, false);
  const std::vector<maxrnn::planPoint> planarObjects = writeSet(objects, proj, objectFiles);
  const std::vector<maxrnn::planPoint> planarSites = writeSet(sites, siteProj, siteFiles);
  // The sphere's nearest sites beside the writing of the rest, which takes one core;
  // done before the folder is published, so a check that fails leaves no folder
  // either.
  std::string sphereLine;
  maxrnn::backgroundTask sphereCheck(
      [&] { sphereLine = sphereCheckLine(objects, sites, planarObjects, planarSites, o.conf.k); });
  // The same points in longitude and latitude, for planning on the sphere.
  proj.objectFile = o.conf.objectFile;
  proj.siteFile = o.conf.siteFile;
  proj.lonLatObjects = lonLatFileName(o.conf.objectFile);
  proj.lonLatSites = lonLatFileName(o.conf.siteFile);
  outputFile objectLonLat((out / proj.lonLatObjects).string());
  outputFile siteLonLat((out / proj.lonLatSites).string());
  writeLonLat(objects, objectLonLat);
  writeLonLat(sites, siteLonLat);
  outputFile side((out / "projection.json").string());
  side.write(projection_sideText(proj));
  outputFile conf(confPath);
  conf.write(confText(o.conf, static_cast<int64_t>(objects.read.points.size()),
                      static_cast<int64_t>(sites.read.points.size())));
  sphereCheck.join();
  std::vector<outputFile*> files = {&objectFiles.data.file(), &objectFiles.names};
  if (objectFiles.weights) files.push_back(&*objectFiles.weights);
  files.insert(files.end(), {&siteFiles.data.file(), &siteFiles.names, &objectLonLat, &siteLonLat,
                             &side, &conf});
  commitTogether(files);
  outputs.publish();

  std::printf("maxrnn-import: %zu objects (%s)\n", objects.read.points.size(),
              sourceText(objects).c_str());
  std::printf("maxrnn-import: %zu sites (%s)\n", sites.read.points.size(),
              sourceText(sites).c_str());
  if (o.crs.empty()) {
    std::printf(
        "maxrnn-import: projected to kilometres, azimuthal equidistant about longitude %.5f, "
        "latitude %.5f\n",
        centre.lon, centre.lat);
  } else {
    std::printf("maxrnn-import: projected to kilometres with %s (%s)\n", o.crs.c_str(),
                proj.planarCrsName.c_str());
  }
  std::printf("maxrnn-import: largest scale error of the projection over the data: %.4f %%\n",
              100.0 * proj.largestScaleError);
  if (!sphereLine.empty()) std::printf("maxrnn-import: %s\n", sphereLine.c_str());
  if (!o.weight.empty()) {
    std::printf("maxrnn-import: weights of field \"%s\" in %s\n", o.weight.c_str(),
                weightsFileFor((out / o.conf.objectFile).string()).c_str());
  }
  std::printf("maxrnn-import: wrote %s\n", confPath.c_str());
  reportSkipped(objects);
  reportSkipped(sites);
  if (!(proj.largestScaleError <= kScaleErrorLimit)) {
    std::fprintf(stderr,
                 "maxrnn-import: warning: the projection's scale is off by up to %.2f %% over the "
                 "data, more than 1 %%, and distances with it; import a smaller area, or %s\n",
                 100.0 * proj.largestScaleError,
                 o.crs.empty() ? "name a projection made for this one with --crs EPSG:XXXX"
                               : "choose a --crs made for this one");
  }
  return 0;
}

void defineOptions(CLI::App& app, importOptions& o) {
  app.add_option("--objects", o.objects,
                 "objects: any vector source GDAL reads (GeoPackage, Shapefile, GeoJSON, "
                 "FlatGeobuf, CSV, ...) with Point or MultiPoint geometries (polygons with "
                 "--centroids)")
      ->required();
  app.add_option("--sites", o.sites, "sites, in the same forms")->required();
  app.add_option("--out", o.out,
                 "folder to write: conf.txt, the data files, their .names.tsv (and "
                 ".weights.txt) and projection.json")
      ->required();
  app.add_option("--objects-layer", o.objectsLayer,
                 "layer of --objects, where the source holds several");
  app.add_option("--sites-layer", o.sitesLayer, "layer of --sites, where the source holds several");
  app.add_option("--weight", o.weight,
                 "number field of the objects' weights, written beside the object file for "
                 "maxrnn-plan --weights");
  app.add_option("--label", o.label,
                 "integer field of the data files' labels, in both sources (default: the "
                 "feature ids)");
  app.add_option("--object-label", o.objectLabel, "the same for the objects only");
  app.add_option("--site-label", o.siteLabel, "the same for the sites only");
  app.add_option("--name-field", o.nameField,
                 "text field of the names written to the .names.tsv files (absent is fine "
                 "unless given)")
      ->capture_default_str()
      ->each([&o](const std::string&) { o.nameGiven = true; });
  app.add_option("--lon-column", o.lonColumn,
                 "CSV column of the longitude (default: the first of lon, lng, long, "
                 "longitude, x); a WKT column is read as well");
  app.add_option("--lat-column", o.latColumn,
                 "CSV column of the latitude (default: the first of lat, latitude, y)");
  app.add_option("--crs", o.crs,
                 "projected CRS to use, such as EPSG:32633 (default: azimuthal equidistant "
                 "about the data's centre)");
  app.add_option("--max-gap", o.maxGap,
                 "how far apart, in km, the objects and the sites may lie (default: as far as "
                 "either spans, at least 100 km); farther apart is refused as a likely wrong CRS")
      ->check(cli_finiteBetween(0, 1e5));
  app.add_flag("--centroids", o.centroids,
               "read polygons and multipolygons (census tracts, zones) each at its "
               "representative point, a point inside it, with its label, name and weight");
  app.add_option("--decimals", o.decimals, "decimals of the kilometres written")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cli_addConfOptions(app, o.conf);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts the points of a GIS vector source into a ready-to-run maxrnn folder, "
      "projected to kilometres."};
  app.name("maxrnn-import");
  importOptions options;
  defineOptions(app, options);
  // Captures options by reference, since a copy taken here would miss what the command line sets.
  return cli_run(app, argc, argv, [&]() { return import(options); });
}
