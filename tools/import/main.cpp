// maxrnn-import: longitude/latitude points (CSV or GeoJSON) to a ready-to-run
// folder. Both sets are projected to kilometres with one equirectangular projection
// about their mean latitude and longitude, recorded in "projection.json" so that
// maxrnn-report can write and draw longitude and latitude again.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/datafiles.h"
#include "common/import_readers.h"
#include "common/output_file.h"
#include "common/projection.h"
#include "common/report_model.h"

namespace {

namespace fs = std::filesystem;
using namespace maxrnn::tools;

constexpr double kMaxLat0 = 89.999;

struct importOptions {
  std::string objects, sites, out;
  importFields fields;
  std::optional<double> lon0, lat0;
  int decimals = 4;
  confValues conf;
};

projection chooseProjection(const importOptions& o, const importRead& objects,
                            const importRead& sites) {
  double lonSum = 0, latSum = 0;
  size_t count = 0;
  for (const importRead* read : {&objects, &sites}) {
    for (const importedPoint& p : read->points) {
      lonSum += p.lon;
      latSum += p.lat;
      ++count;
    }
  }
  projection proj;
  if (count > 0) {
    proj.lon0 = lonSum / static_cast<double>(count);
    proj.lat0 = latSum / static_cast<double>(count);
  }
  // The report reads no side file whose lat0 is a pole (the east scale vanishes).
  proj.lat0 = std::clamp(proj.lat0, -kMaxLat0, kMaxLat0);
  if (o.lon0) proj.lon0 = *o.lon0;
  if (o.lat0) proj.lat0 = *o.lat0;
  return proj;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A data file and its names.
struct setFiles {
  dataFileWriter data;
  outputFile names;
  setFiles(const std::string& dataPath, int decimals, int32_t dim)
      : data(dataPath, decimals, dim), names(namesFileFor(dataPath)) {}
};

void writeSet(const importRead& read, const projection& proj, setFiles& files) {
  for (size_t i = 0; i < read.points.size(); ++i) {
    const importedPoint& p = read.points[i];
    const planarPoint xy = projection_forward(proj, {p.lon, p.lat});
    const int32_t label = p.label.value_or(static_cast<int32_t>(i));
    files.data.add({label, xy.x, xy.y});
    files.names.write(std::to_string(label) + '\t' + oneLine(p.name) + '\n');
  }
}

// The outputs in the order they are written, none of them an input or another.
void checkPaths(const importOptions& o) {
  const fs::path out(o.out);
  const std::string objects = (out / o.conf.objectFile).string();
  const std::string sites = (out / o.conf.siteFile).string();
  checkOutputsApart({{"--objects-file", objects},
                     {"the object names file", namesFileFor(objects)},
                     {"--sites-file", sites},
                     {"the site names file", namesFileFor(sites)},
                     {"projection.json", (out / "projection.json").string()},
                     {"conf.txt", (out / "conf.txt").string()}},
                    {{"--objects", o.objects}, {"--sites", o.sites}});
}

int import(const importOptions& o) {
  // The names and paths first: a refusal should not wait for the reading.
  cli_checkNames(o.conf);
  checkPaths(o);
  const importRead objects = readLonLatPoints(o.objects, o.fields);
  const importRead sites = readLonLatPoints(o.sites, o.fields);
  cli_checkConf(o.conf, static_cast<int64_t>(objects.points.size()),
                static_cast<int64_t>(sites.points.size()));
  const projection proj = chooseProjection(o, objects, sites);
  fs::create_directories(o.out);
  const fs::path out(o.out);
  setFiles objectFiles((out / o.conf.objectFile).string(), o.decimals, o.conf.dim);
  setFiles siteFiles((out / o.conf.siteFile).string(), o.decimals, o.conf.dim);
  writeSet(objects, proj, objectFiles);
  writeSet(sites, proj, siteFiles);
  outputFile side((out / "projection.json").string());
  side.write(projection_sideText(proj));
  outputFile conf((out / "conf.txt").string());
  conf.write(confText(o.conf, static_cast<int64_t>(objects.points.size()),
                      static_cast<int64_t>(sites.points.size())));
  commitTogether({&objectFiles.data.file(), &objectFiles.names, &siteFiles.data.file(),
                  &siteFiles.names, &side, &conf});
  std::printf(
      "maxrnn-import: %zu objects, %zu sites, projected about longitude %.5f, latitude "
      "%.5f; wrote %s\n",
      objects.points.size(), sites.points.size(), proj.lon0, proj.lat0,
      (out / "conf.txt").string().c_str());
  if (objects.skipped + sites.skipped > 0) {
    std::fprintf(stderr, "maxrnn-import: skipped %lld entries without coordinates\n",
                 static_cast<long long>(objects.skipped + sites.skipped));
  }
  return 0;
}

void defineOptions(CLI::App& app, importOptions& o) {
  app.add_option("--objects", o.objects,
                 "objects: CSV with a header row, or GeoJSON (.json, "
                 ".geojson) Point/MultiPoint features")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--sites", o.sites, "sites, in the same forms")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--out", o.out,
                 "folder to write: conf.txt, the data files, their .names.tsv "
                 "and projection.json")
      ->required();
  app.add_option("--lon-column", o.fields.lon,
                 "CSV column of the longitude (default: the "
                 "first of lon, lng, long, longitude, x)");
  app.add_option("--lat-column", o.fields.lat,
                 "CSV column of the latitude (default: the first "
                 "of lat, latitude, y)");
  app.add_option("--name-field", o.fields.name, "CSV column or GeoJSON property of the name")
      ->capture_default_str();
  app.add_option("--label-field", o.fields.label,
                 "CSV column or GeoJSON property of the integer "
                 "label (default: the point's position)");
  app.add_option("--lon0", o.lon0, "reference longitude (default: the mean of all points)")
      ->check(cli_finiteBetween(-180, 180));
  app.add_option("--lat0", o.lat0, "reference latitude (default: the mean of all points)")
      ->check(cli_finiteBetween(-kMaxLat0, kMaxLat0));
  app.add_option("--decimals", o.decimals, "decimals of the kilometres written")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cli_addConfOptions(app, o.conf);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts longitude/latitude points from CSV or GeoJSON into a ready-to-run "
      "maxrnn folder, projected to kilometres."};
  app.name("maxrnn-import");
  importOptions options;
  defineOptions(app, options);
  return cli_run(app, argc, argv, [&]() { return import(options); });
}
