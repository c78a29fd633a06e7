// maxrnn-report: runs one method on a configuration or on two data files, through
// the same library as maxrnn (same sets, values and order), and tells where the best
// place is: a summary on standard output, GeoJSON, an SVG picture, and on request an
// exhaustive check of the best value.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/datafiles.h"
#include "common/exhaustive_check.h"
#include "common/geojson.h"
#include "common/method_run.h"
#include "common/output_file.h"
#include "common/projection.h"
#include "common/report_model.h"
#include "common/summary.h"
#include "common/svg.h"
#include "driver/config.h"
#include "driver/error.h"
#include "driver/stack.h"
#include "engine/run.h"

namespace {

namespace fs = std::filesystem;
using namespace maxrnn;
using namespace maxrnn::tools;

struct reportOptions {
  std::string conf, objects, sites;
  int32_t method = 2, k = 1, L = 3, m = 20, M = 50, reinsertP = 15;
  bool methodGiven = false, kGiven = false, LGiven = false;
  std::string geojson, svg, runLog, projectionFile;
  bool noProjection = false, check = false;
  size_t allCirclesLimit = 3000;
};

// Reads conf.txt as maxrnn does when run in the conf's folder: data-file paths in it
// are relative to that folder.
config readFromConf(const reportOptions& options, std::string& dataFolder) {
  const fs::path confPath = fs::absolute(options.conf);
  const fs::path previous = fs::current_path();
  dataFolder = confPath.parent_path().string();
  fs::current_path(confPath.parent_path());
  std::optional<config> cfg;
  try {
    // As the program reads it: dim before the data files, coordinates within bounds.
    cfg = readConfigValues(confPath.filename().string());
    validateLayout(*cfg, options.conf);
    readConfigData(*cfg, kCoordinateBound);
  } catch (...) {
    fs::current_path(previous);
    throw;
  }
  fs::current_path(previous);
  if (options.methodGiven) cfg->method = options.method;
  if (options.kGiven) cfg->k = options.k;
  if (options.LGiven) cfg->L = options.L;
  validateConfig(*cfg, options.conf);
  validateMethod(cfg->method, options.conf);
  return std::move(*cfg);
}

config readFromDataFiles(const reportOptions& options) {
  config cfg;
  cfg.oFileName = options.objects;
  cfg.pFileName = options.sites;
  cfg.k = options.k;
  cfg.L = options.L;
  cfg.method = options.method;
  cfg.rtreeConf = rtreeConf{2, options.m, options.M, options.reinsertP, 0, "", "", ""};
  cfg.rtreeInfo = rtreeInfo{options.m, options.M, 2, options.reinsertP, 0, 0};
  const int32_t objects = countDataFilePoints(options.objects, 2);
  const int32_t sites = countDataFilePoints(options.sites, 2);
  readDataSet(cfg.oList, objects, 2, 0, options.objects, kCoordinateBound);
  readDataSet(cfg.pList, sites, 2, objects, options.sites, kCoordinateBound);
  if (options.k > sites) {
    throw InputError("-k " + std::to_string(options.k) + " is more than the " +
                         std::to_string(sites) + " sites of " + options.sites,
                     false);
  }
  if (2 * int64_t{options.m} > int64_t{options.M} + 1) {
    throw InputError("-m " + std::to_string(options.m) + ": 2 x m must not exceed M + 1 (M is " +
                         std::to_string(options.M) + ")",
                     false);
  }
  if (options.reinsertP > options.M) {
    throw InputError("--reinsert-p must not exceed M (" + std::to_string(options.M) + ")", false);
  }
  validateConfig(cfg, "the options");
  validateMethod(cfg.method, "the options");
  return cfg;
}

struct dataPaths {
  std::string objects, sites;
  std::optional<std::string> projectionSide;
};

dataPaths dataPathsOf(const config& cfg, const reportOptions& options, const std::string& folder) {
  dataPaths paths;
  paths.objects = (fs::path(folder) / cfg.oFileName).string();
  paths.sites = (fs::path(folder) / cfg.pFileName).string();
  if (!options.projectionFile.empty()) {
    paths.projectionSide = options.projectionFile;
  } else if (!options.noProjection) {
    paths.projectionSide = projection_findBeside(paths.objects);
  }
  return paths;
}

// Before the run and before the log opens: no output may replace what the run
// reads, nor two outputs one file.
void checkPaths(const reportOptions& options, const dataPaths& paths) {
  std::vector<roleAndPath> inputs = {{"the object file", paths.objects},
                                     {"the site file", paths.sites},
                                     {"the object names file", namesFileFor(paths.objects)},
                                     {"the site names file", namesFileFor(paths.sites)}};
  if (!options.conf.empty()) inputs.push_back({"--conf", options.conf});
  if (paths.projectionSide) inputs.push_back({"the projection file", *paths.projectionSide});
  std::vector<roleAndPath> outputs;
  if (!options.runLog.empty()) outputs.push_back({"--run-log", options.runLog});
  if (!options.geojson.empty()) outputs.push_back({"--geojson", options.geojson});
  if (!options.svg.empty()) outputs.push_back({"--svg", options.svg});
  checkOutputsApart(outputs, inputs);
}

void attachOrigin(reportModel& model, const dataPaths& paths) {
  if (paths.projectionSide) {
    model.proj = projection_read(*paths.projectionSide);
    model.projectionFile = *paths.projectionSide;
  }
  model.objectNames = readNames(namesFileFor(paths.objects));
  model.siteNames = readNames(namesFileFor(paths.sites));
}

int report(const reportOptions& options) {
  std::string folder;
  config cfg = options.conf.empty() ? readFromDataFiles(options) : readFromConf(options, folder);
  const dataPaths paths = dataPathsOf(cfg, options, folder);
  checkPaths(options, paths);
  const methodOutcome run = runMethod(cfg, options.runLog);
  reportModel model = buildReport(cfg, run);
  attachOrigin(model, paths);
  summary_print(stdout, model);
  if (options.check) {
    const auto start = std::chrono::steady_clock::now();
    const checkResult check = exhaustiveCheck(run.circles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary_printCheck(stdout, model, check, seconds);
    model.check = check;
  }
  if (!options.geojson.empty()) {
    geojson_write(options.geojson, model);
    std::printf("GeoJSON: %s\n", options.geojson.c_str());
  }
  if (!options.svg.empty()) {
    svgOptions picture;
    picture.allCirclesLimit = options.allCirclesLimit;
    svg_write(options.svg, model, picture);
    std::printf("Picture: %s\n", options.svg.c_str());
  }
  return 0;
}

void defineOptions(CLI::App& app, reportOptions& o) {
  auto* conf = app.add_option("--conf", o.conf,
                              "conf.txt with the fourteen values maxrnn reads; its data-file "
                              "paths are taken relative to its folder")
                   ->check(CLI::ExistingFile);
  auto* objects = app.add_option("--objects", o.objects, "object file (instead of --conf)")
                      ->check(CLI::ExistingFile);
  auto* sites =
      app.add_option("--sites", o.sites, "site file (instead of --conf)")->check(CLI::ExistingFile);
  conf->excludes(objects)->excludes(sites);
  objects->needs(sites);
  sites->needs(objects);
  auto range = [](int lo, int hi) { return CLI::Range(lo, hi); };
  // The table's codes bound the option; validateMethod has the last word on a gap.
  const std::span<const methodInfo> methods = methodTable();
  app.add_option("--method", o.method,
                 "1, 2 overlap table (1 stops early), 3 apriori, 4 plane sweep, 5 filter; "
                 "overrides the conf's")
      ->check(range(methods.front().code, methods.back().code))
      ->capture_default_str();
  app.add_option("-k", o.k,
                 "rank of the site whose distance is an object's radius; overrides "
                 "the conf's")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("-L", o.L, "number of best sets kept; overrides the conf's")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("-M", o.M, "R*-tree node capacity (with --objects)")
      ->check(range(2, 1 << 20))
      ->capture_default_str();
  app.add_option("-m", o.m, "R*-tree minimum entries per split node (with --objects)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--reinsert-p", o.reinsertP,
                 "entries that forced reinsertion moves (with "
                 "--objects)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--geojson", o.geojson,
                 "write the ranks (or the plane sweep's region) as an "
                 "RFC 7946 FeatureCollection");
  app.add_option("--svg", o.svg, "write a picture of the data and the best place");
  app.add_flag("--check", o.check,
               "also find the best value by an exhaustive check in double "
               "precision and compare");
  app.add_option("--run-log", o.runLog,
                 "write the run's own output (what maxrnn prints) to "
                 "this file; by default it is discarded");
  app.add_option("--projection", o.projectionFile,
                 "projection side file of maxrnn-import "
                 "(default: projection.json beside the "
                 "object file, when present)")
      ->check(CLI::ExistingFile);
  app.add_flag("--no-projection", o.noProjection,
               "ignore any projection side file: write and "
               "draw planar coordinates");
  app.add_option("--all-circles-limit", o.allCirclesLimit,
                 "draw every influence circle only up "
                 "to this many objects")
      ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs one maxrnn method and reports where the best place is, which objects it "
      "wins, and what the data look like. Results equal maxrnn's; no file is written "
      "in the working folder."};
  app.name("maxrnn-report");
  reportOptions options;
  defineOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return finishStandardOutput("maxrnn-report", app.exit(error));
  }
  options.methodGiven = app.count("--method") > 0;
  options.kGiven = app.count("-k") > 0;
  options.LGiven = app.count("-L") > 0;
  if (options.conf.empty() && options.objects.empty()) {
    std::fprintf(stderr,
                 "maxrnn-report: give --conf FILE, or --objects FILE and --sites FILE "
                 "(see --help)\n");
    return 2;
  }
  const int status = runWithLargeStack([&]() {
    try {
      return report(options);
    } catch (const std::exception& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "maxrnn-report: %s\n", error.what());
    }
    return 1;
  });
  return finishStandardOutput("maxrnn-report", status);
}
