// maxrnn-report: runs one method on a configuration or on two data files, through
// the same library as maxrnn (same sets, values and order), and tells where the best
// place is, beside the planner's best place without ties: a summary on standard
// output, GIS layers in any OGR format (--out, --geojson), an SVG picture, and on request a check
// of the best value against the planner's.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/input/ogr_input.h"
#include "common/input/projection.h"
#include "common/output_file.h"
#include "common/outputs/datafiles.h"
#include "common/outputs/ogr_output.h"
#include "common/outputs/output_writer.h"
#include "common/render/map_html.h"
#include "common/render/svg.h"
#include "common/reporting/method_run.h"
#include "common/reporting/report_model.h"
#include "common/reporting/summary.h"
#include "common/results/map_sources.h"
#include "common/results/ogr_results.h"
#include "engine/run.h"
#include "input/config.h"
#include "input/error.h"
#include "input/textReader.h"
#include "machine/parallel.h"
#include "machine/stack.h"

namespace {

namespace fs = std::filesystem;
using namespace maxrnn;
using namespace maxrnn::tools;

// Filled by the parser through references that defineOptions binds, so the initial values here are
// the defaults when an option is absent. The three Given flags are not options: main sets them
// after parsing, and readFromConf uses them to decide which values of the conf to replace.
struct reportOptions {
  std::string conf, objects, sites;
  int32_t method = 2, k = 1, L = 3, m = 20, M = 50, reinsertP = 15;
  bool methodGiven = false, kGiven = false, LGiven = false;
  std::string geojson, out, svg, runLog, projectionFile;
  std::string html;
  bool noProjection = false, check = false;
  size_t allCirclesLimit = 3000;
};

// The option that set a value of conf.txt (by its place there), or null for a value
// the conf itself gave. Without --conf every run value is an option's.
const char* optionOf(int valueIndex, const reportOptions& options) {
  // With --conf only k, L and the method can come from an option, since readFromConf copies just
  // these three. The tree values of the conf are then never blamed on -m, -M or --reinsert-p.
  const bool fromOptions = options.conf.empty();
  switch (valueIndex) {
    case 4:
      return fromOptions || options.kGiven ? "-k" : nullptr;
    case 5:
      return fromOptions || options.LGiven ? "-L" : nullptr;
    case 6:
      return fromOptions || options.methodGiven ? "--method" : nullptr;
    case 7:
      return fromOptions ? "-m" : nullptr;
    case 8:
      return fromOptions ? "-M" : nullptr;
    case 10:
      return fromOptions ? "--reinsert-p" : nullptr;
    // Null makes validateValues throw nothing of its own, so validateConfig reports the value
    // under the source's name.
    default:
      return nullptr;
  }
}

// validateConfig and validateMethod, in their order, except that a value the
// command line set is named by its option ("-k is 11; k must be ..."): the conf
// does not hold it.
void validateValues(const config& cfg, const reportOptions& options, const std::string& source) {
  const rtreeInfo& info = cfg.rtreeInfo;
  // A negative count of the conf comes before k.
  if (cfg.oList.remaining >= 0 && cfg.pList.remaining >= 0) {
    // This first pass only gives a better message. A fault in a value that the conf itself set
    // falls through to validateConfig below, so nothing is accepted here that the ordinary checks
    // would refuse.
    const std::optional<parameterFault> fault =
        checkTreeAndRunValues(cfg.k, cfg.L, cfg.rtreeConf.dim, info.m, info.M, info.reinsert_p,
                              pointList_count(cfg.pList));
    if (fault) {
      if (const char* option = optionOf(fault->valueIndex, options)) {
        throw inputError(std::string(option) + " is " + std::to_string(fault->value) + "; " +
                         fault->rule);
      }
    }
  }
  validateConfig(cfg, source);
  // Same pattern as above: an unknown code given by --method is reported under that option, and
  // one from the conf is left to validateMethod.
  if (findMethod(cfg.method) == nullptr) {
    if (const char* option = optionOf(6, options)) {
      throw inputError(std::string(option) + " is " + std::to_string(cfg.method) +
                       "; the method codes are " + methodCodesText());
    }
  }
  validateMethod(cfg.method, source);
}

// Reads conf.txt as maxrnn does when run in the conf's folder: data-file paths in it
// are relative to that folder.
config readFromConf(const reportOptions& options, std::string& dataFolder) {
  // Made absolute before the working folder changes; a relative --conf would otherwise be resolved
  // against the wrong folder.
  const fs::path confPath = fs::absolute(options.conf);
  const fs::path previous = fs::current_path();
  dataFolder = confPath.parent_path().string();
  // The working folder belongs to the whole process, so this is done while report has not yet
  // started the planner's thread. Both ways out of the try block must restore it, because --out,
  // --svg and the other relative paths are meant from the caller's folder.
  fs::current_path(confPath.parent_path());
  // An optional lets the config be assigned inside the try block and still exist after it.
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
  // Options override the conf only now, after the data are read and before validation, so that the
  // checks see the values that will run. With 3 as the conf's k and -k 11, it is 11 that is
  // checked, and a fault names -k.
  if (options.methodGiven) cfg->method = options.method;
  if (options.kGiven) cfg->k = options.k;
  if (options.LGiven) cfg->L = options.L;
  validateValues(*cfg, options, options.conf);
  // The function returns a config, not the optional, so without the move the point lists would be
  // copied.
  return std::move(*cfg);
}

// Builds from the options the same config that a conf would give, for two-dimensional data. The
// folder in report stays empty on this path, so file names are used as typed.
config readFromDataFiles(const reportOptions& options) {
  config cfg;
  cfg.oFileName = options.objects;
  cfg.pFileName = options.sites;
  cfg.k = options.k;
  cfg.L = options.L;
  cfg.method = options.method;
  cfg.rtreeConf = rtreeConf{2, 0, "", "", ""};
  cfg.rtreeInfo = rtreeInfo{options.m, options.M, options.reinsertP, 0};
  const int32_t objects = countDataFilePoints(options.objects, 2);
  const int32_t sites = countDataFilePoints(options.sites, 2);
  // The fourth argument is 0 for the objects and the object count for the sites: with 100 objects
  // it is 100 for the sites. Both files must therefore be counted before the sites are read.
  readDataSet(cfg.oList, objects, 2, 0, options.objects, kCoordinateBound);
  readDataSet(cfg.pList, sites, 2, objects, options.sites, kCoordinateBound);
  // Tested before validateValues because the message here can name the site file and its count: -k
  // 7 on a file of 5 sites is reported with both numbers.
  if (options.k > sites) {
    throw inputError("-k " + std::to_string(options.k) + " is more than the " +
                     std::to_string(sites) + " sites of " + options.sites);
  }
  // Computed in 64 bits, since -m is only checked to be positive and doubling a large value would
  // overflow 32 bits. With M 50 the bound is 51: m 25 gives 50 and passes, m 26 gives 52 and is
  // refused.
  if (2 * int64_t{options.m} > int64_t{options.M} + 1) {
    throw inputError("-m " + std::to_string(options.m) + ": 2 x m must not exceed M + 1 (M is " +
                     std::to_string(options.M) + ")");
  }
  if (options.reinsertP > options.M) {
    throw inputError("--reinsert-p must not exceed M (" + std::to_string(options.M) + ")");
  }
  validateValues(cfg, options, "the options");
  return cfg;
}

// Paths as seen from the caller's working folder, shared by the output check, the planner and
// attachOrigin. An empty projectionSide means that no projection is read and the model keeps the
// one it was built with.
struct dataPaths {
  std::string objects, sites;
  std::optional<std::string> projectionSide;
};

// Joining with an empty folder leaves the name unchanged, and an absolute name replaces the
// folder: from /data, a.txt becomes /data/a.txt while /other/a.txt stays as it is.
dataPaths dataPathsOf(const config& cfg, const reportOptions& options, const std::string& folder) {
  dataPaths paths;
  paths.objects = (fs::path(folder) / cfg.oFileName).string();
  paths.sites = (fs::path(folder) / cfg.pFileName).string();
  // The search beside the object file takes place only when neither --projection nor
  // --no-projection was given.
  if (!options.projectionFile.empty()) {
    paths.projectionSide = options.projectionFile;
  } else if (!options.noProjection) {
    paths.projectionSide = projection_findBeside(paths.objects);
  }
  return paths;
}

// Before the run and before the log opens: no output may replace what the run
// reads, nor two outputs one file.
void checkPaths(const outputWriter& writer, const reportOptions& options, const dataPaths& paths) {
  std::vector<roleAndPath> inputs = {{"the object file", paths.objects},
                                     {"the site file", paths.sites},
                                     {"the object names file", namesFileFor(paths.objects)},
                                     {"the site names file", namesFileFor(paths.sites)}};
  if (!options.conf.empty()) inputs.push_back({"--conf", options.conf});
  if (paths.projectionSide) inputs.push_back({"the projection file", *paths.projectionSide});
  std::vector<roleAndPath> outputs;
  // Only the run log is listed here, because the writer received the other four output paths when
  // it was constructed.
  if (!options.runLog.empty()) outputs.push_back({"--run-log", options.runLog});
  writer.checkApart(outputs, inputs, resultLayerNames());
}

// Called inside report's try block, so that an unreadable projection or names file also tells the
// planner to give up.
void attachOrigin(reportModel& model, const dataPaths& paths) {
  if (paths.projectionSide) {
    model.proj = projection_read(*paths.projectionSide);
    model.projectionFile = *paths.projectionSide;
  }
  model.objectNames = readNames(namesFileFor(paths.objects), "maxrnn-report");
  model.siteNames = readNames(namesFileFor(paths.sites), "maxrnn-report");
}

// Everything that can be refused cheaply (values, data, paths) comes before the planner and the
// run start. After them the order is fixed: build the model, join the planner, attach its result,
// then print and write.
int report(const reportOptions& options) {
  outputWriter writer({options.out, options.geojson, options.svg, options.html});
  std::string folder;
  config cfg = options.conf.empty() ? readFromDataFiles(options) : readFromConf(options, folder);
  const dataPaths paths = dataPathsOf(cfg, options, folder);
  checkPaths(writer, options, paths);
  if (!options.html.empty()) mapAssets_require();
  // The planner reads the same points as the run and nothing of it, so it works
  // beside the run; the run's processor time is its own threads' alone.
  plannerBeside beside;
  // Declared before the task that fills it, as beside is, so both are destroyed after the task. It
  // must not be read before the join.
  plannedBest planned;
  // The lambda holds cfg and paths by reference while runMethod uses cfg on this thread, so
  // neither may be modified until the join.
  backgroundTask planner([&] {
    planned = planBest(cfg.k, planPointsOf(cfg.oList, paths.objects),
                       planPointsOf(cfg.pList, paths.sites), options.check, &beside);
  });
  // Assigned inside the try block but needed after it. The catch rethrows, so past the block both
  // hold a value and can be dereferenced without a test.
  std::optional<methodOutcome> run;
  std::optional<reportModel> built;
  try {
    run = runMethod(cfg, options.runLog);
    // Set only once the run has returned; until then the planner is not told to show progress.
    beside.showProgress.store(true);
    built = buildReport(cfg, *run);
    releaseUndrawn(*run);
    attachOrigin(*built, paths);
  } catch (...) {
    // Set before rethrowing, because unwinding destroys the planner task next and its result is no
    // longer wanted.
    beside.abandoned.store(true);
    throw;
  }
  reportModel& model = *built;
  // The join makes the planner's writes to planned visible here; moving from it earlier would be a
  // data race.
  planner.join();
  plannedBest_attach(model, std::move(planned));
  if (options.check) checkOnSphere(model, paths.objects, paths.sites);
  // Used for the terminal and again for the map page, so both carry the same text. The model must
  // be complete, check included, before the first use.
  auto printSummary = [&](std::FILE* out) {
    summary_print(out, model);
    if (options.check) summary_printCheck(out, model);
  };
  // Names and paths reach the terminal with their control bytes escaped.
  std::fputs(terminalText(map_captured(printSummary)).c_str(), stdout);
  writer.layers([&]() { return reportLayers(model); }, model.proj);
  // The callback writes to the path it is handed, which need not be the one the user gave; the
  // same holds for the map page below.
  writer.file("Picture", options.svg, [&](const std::string& path) {
    svgOptions picture;
    picture.allCirclesLimit = options.allCirclesLimit;
    svg_write(path, model, picture);
  });
  writer.file("Map page", options.html, [&](const std::string& path) {
    mapPage_write(path, mapPage_ofReport(model, map_captured(printSummary)));
  });
  // Comes last, so an exception while writing any output leaves the function before anything is
  // published.
  writer.publish();
  return 0;
}

// "method 4" or "methods 1, 2 and 3": the rows of the table that pick takes.
struct methodList {
  std::string text;
  size_t count = 0;
  // Chooses the verb form that agrees with the text; a count of 0 takes the plural.
  [[nodiscard]] const char* verb(const char* one, const char* many) const {
    return count == 1 ? one : many;
  }
};

// Codes are collected first because the wording depends on how many there are. An empty pick still
// yields the text "methods ", so count, not the text, tells whether there is something to name.
methodList methodsWhere(const std::function<bool(const methodInfo&)>& pick) {
  std::vector<int32_t> codes;
  for (const methodInfo& row : methodTable()) {
    if (pick(row)) codes.push_back(row.code);
  }
  methodList list{codes.size() == 1 ? "method " : "methods ", codes.size()};
  for (size_t i = 0; i < codes.size(); ++i) {
    // For codes 1, 2 and 3, i = 1 adds a comma and i = 2, the last, adds "and". With two codes
    // only the "and" is used.
    if (i > 0) list.text += i + 1 == codes.size() ? " and " : ", ";
    list.text += std::to_string(codes[i]);
  }
  return list;
}

// From the table, so that a new row is described too.
std::string methodHelp() {
  std::string text = "method code: " + methodCodesText();
  const methodList early = methodsWhere([](const methodInfo& row) { return row.earlyStop; });
  if (early.count > 0) text += "; " + early.text + early.verb(" stops", " stop") + " early";
  methodList joined = methodsWhere([](const methodInfo& row) { return !setsFromOneProbe(row); });
  // Methods that report a region are left out, since the sentence says that these answer the same
  // question as the joined ones.
  const methodList probed = methodsWhere([](const methodInfo& row) {
    return setsFromOneProbe(row) && row.shape != resultShape::region;
  });
  if (joined.count > 0) {
    joined.text[0] = 'M';  // it opens a sentence
    text += ". " + joined.text +
            " can exhaust memory: apriori's candidate sets grow exponentially where many "
            "circles share a region (it stops with a message when a level would outgrow the "
            "memory budget); " +
            probed.text + probed.verb(" answers", " answer") +
            " the same question without that growth";
  }
  return text;
}

// The three picks split the table without overlap: L with ranks, L without ranks, no L. Each
// method is thus described once, and an empty group adds no words.
std::string LHelp() {
  const methodList ranked = methodsWhere(
      [](const methodInfo& row) { return row.usesL && row.shape == resultShape::ranks; });
  const methodList single = methodsWhere(
      [](const methodInfo& row) { return row.usesL && row.shape != resultShape::ranks; });
  const methodList unused = methodsWhere([](const methodInfo& row) { return !row.usesL; });
  std::string text = "number of best sets kept";
  std::vector<std::string> parts;
  if (ranked.count > 0) {
    parts.push_back(ranked.text + ranked.verb(" reports", " report") + " up to L ranks");
  }
  if (single.count > 0) {
    parts.push_back(single.text + single.verb(" reports", " report") +
                    " one set, but L steers the search and can change which");
  }
  if (unused.count > 0) parts.push_back("L does not apply to " + unused.text);
  // The first part follows a colon and later ones a semicolon, whichever groups turned out empty.
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ": " : "; ") + parts[i];
  return text;
}

// Binds each option to a field of o by reference, so o must outlive the parse.
void defineOptions(CLI::App& app, reportOptions& o) {
  auto* conf = app.add_option("--conf", o.conf,
                              "conf.txt with the fourteen values maxrnn reads; its data-file "
                              "paths are taken relative to its folder")
                   ->check(CLI::ExistingFile);
  auto* objects = app.add_option("--objects", o.objects, "object file (instead of --conf)")
                      ->check(CLI::ExistingFile);
  auto* sites =
      app.add_option("--sites", o.sites, "site file (instead of --conf)")->check(CLI::ExistingFile);
  // Allows --conf alone or --objects together with --sites. Giving none of them passes here and is
  // caught in main.
  conf->excludes(objects)->excludes(sites);
  objects->needs(sites);
  sites->needs(objects);
  auto range = [](int lo, int hi) { return CLI::Range(lo, hi); };
  // -k, -L and --method are checked with the data, where a bad value is named by
  // its option with status 1 (see validateValues); the defaults are in the words.
  const reportOptions defaults;
  // Closes the parenthesis that each use opens, as in "(default 2; with --conf, the conf's value
  // unless given)".
  const std::string unlessGiven = "; with --conf, the conf's value unless given)";
  app.add_option("--method", o.method,
                 methodHelp() + " (default " + std::to_string(defaults.method) + unlessGiven);
  app.add_option("-k", o.k,
                 "rank of the site whose distance is an object's radius (default " +
                     std::to_string(defaults.k) + unlessGiven);
  app.add_option("-L", o.L, LHelp() + " (default " + std::to_string(defaults.L) + unlessGiven);
  auto treeHelp = [](const char* what, int32_t value, const char* confName) {
    return std::string(what) + ", with --objects (default " + std::to_string(value) +
           "); --conf takes the conf's " + confName + " and ignores this option";
  };
  app.add_option("-M", o.M, treeHelp("R*-tree node capacity", defaults.M, "M"))
      ->check(range(2, 1 << 20));
  // Only the sign is checked here; the limits that relate -m and --reinsert-p to M are tested in
  // readFromDataFiles, once all options are known.
  app.add_option("-m", o.m, treeHelp("R*-tree minimum entries per split node", defaults.m, "m"))
      ->check(CLI::PositiveNumber);
  app.add_option(
         "--reinsert-p", o.reinsertP,
         treeHelp("entries that forced reinsertion moves", defaults.reinsertP, "reinsert_p"))
      ->check(CLI::PositiveNumber);
  app.add_option("--out", o.out,
                 "write the places, their regions and the objects won as GIS layers, in the "
                 "format the extension names (.gpkg, .geojson, .fgb, .shp, .csv) and the "
                 "source CRS of the importer's projection file");
  app.add_option("--geojson", o.geojson,
                 "the same layers as GeoJSON whatever the extension (RFC 7946: longitude and "
                 "latitude)");
  app.add_option("--svg", o.svg, "write a picture of the data and the best place");
  app.add_option("--html", o.html,
                 "write a map page: one self-contained HTML file with a pan-and-zoom map of "
                 "the data and the best places over a basemap, and the summary");
  app.add_flag("--check", o.check,
               "also find the best value counting ties with the exact planner, in double "
               "precision, and compare; on a folder of maxrnn-import, also recount the best "
               "place without ties on the sphere (great-circle distances) beside the sphere's "
               "own best");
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
  // The help text takes its default from the field's current value, 3000, so the field must be
  // initialised before this call.
  app.add_option("--all-circles-limit", o.allCirclesLimit,
                 "draw every influence circle only up "
                 "to this many objects")
      ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs one maxrnn method and reports where the best place is, which objects it "
      "wins, where the exact planner places a new site that wins without ties, and what "
      "the data look like. Results equal maxrnn's; no file is written in the working "
      "folder."};
  app.name("maxrnn-report");
  reportOptions options;
  defineOptions(app, options);
  // A value means the program should end now with that status; an empty result means parsing
  // succeeded and the run goes on.
  if (const std::optional<int> ended = cli_parse(app, argc, argv)) return *ended;
  // The values alone cannot tell: -k 1 equals the default, yet it must override a conf whose k is
  // 5. Counting is meaningful only after the parse.
  options.methodGiven = app.count("--method") > 0;
  options.kGiven = app.count("-k") > 0;
  options.LGiven = app.count("-L") > 0;
  // Testing --objects is enough, because the parser has already refused either data file without
  // the other.
  if (options.conf.empty() && options.objects.empty()) {
    std::fprintf(stderr,
                 "maxrnn-report: give --conf FILE, or --objects FILE and --sites FILE "
                 "(see --help)\n");
    return finishStandardOutput("maxrnn-report", 1);
  }
  // Exceptions are caught inside the callable and turned into status 1, so no standard exception
  // passes through runWithLargeStack. The bad_alloc handler must stay first, since std::exception
  // would catch it too.
  const int status = runWithLargeStack([&]() {
    try {
      return report(options);
    } catch (const std::bad_alloc&) {
      // Flushed first so that text already printed appears before the error when both streams go
      // to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "maxrnn-report: %s\n", kOutOfMemory);
    } catch (const std::exception& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "maxrnn-report: %s\n", error.what());
    }
    return 1;
  });
  return finishStandardOutput("maxrnn-report", status);
}
