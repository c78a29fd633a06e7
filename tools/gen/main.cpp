// maxrnn-gen: writes a ready-to-run folder (conf.txt, the object file and the site
// file) from a seed. The same seed and options give the same files everywhere.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/output_file.h"
#include "common/outputs/datafiles.h"
#include "common/random.h"
#include "input/error.h"

namespace {

namespace fs = std::filesystem;
using namespace maxrnn::tools;

// The initial values are also the defaults shown in the help, since defineOptions binds its
// options to these fields.
struct genOptions {
  std::string out;
  uint64_t seed = 1;
  int64_t objects = 1000, sites = 100;
  std::string distribution = "uniform";
  double extent = 1000;
  int32_t clusters = 8;
  // A share of extent, not a distance: 0.03 at an extent of 1000 is a standard deviation of 30.
  double spread = 0.03;
  int32_t gridSide = 0;  // 0: chosen from the sizes so that points coincide
  int decimals = 4;
  confValues conf;
};

// Filled only for the "clusters" distribution; draw must not be called for that one while the list
// is empty.
struct clusterCentres {
  std::vector<labelledPoint> centres;
};

// Draws the coordinates of one point and leaves the label to the caller. x and y are drawn in
// separate statements, which fixes the order in which the generator is used; a change in that
// order would change the files a seed gives.
labelledPoint draw(seededRandom& rng, const genOptions& o, const clusterCentres& clusters,
                   int32_t gridSide) {
  labelledPoint p;
  if (o.distribution == "grid") {
    // Whole numbers from 0 to gridSide - 1, so gridSide must be at least 1. --extent has no effect
    // on a grid.
    p.x = static_cast<double>(seededRandom_below(rng, static_cast<uint64_t>(gridSide)));
    p.y = static_cast<double>(seededRandom_below(rng, static_cast<uint64_t>(gridSide)));
  } else if (o.distribution == "clusters") {
    const labelledPoint& c = clusters.centres[seededRandom_below(rng, clusters.centres.size())];
    p.x = c.x + seededRandom_normal(rng) * o.spread * o.extent;
    p.y = c.y + seededRandom_normal(rng) * o.spread * o.extent;
  } else {
    p.x = seededRandom_uniform(rng) * o.extent;
    p.y = seededRandom_uniform(rng) * o.extent;
  }
  return p;
}

// Drawn and written one by one: the counts need no memory of their own.
void drawAndWrite(seededRandom& rng, int64_t count, const genOptions& o,
                  const clusterCentres& clusters, int32_t gridSide, dataFileWriter& file) {
  for (int64_t i = 0; i < count; ++i) {
    labelledPoint p = draw(rng, o, clusters, gridSide);
    // Labels count from 0 in each file. The options hold the counts to INT32_MAX, so the cast
    // cannot overflow.
    p.label = static_cast<int32_t>(i);
    file.add(p);
  }
}

// Everything maxrnn would refuse in the folder is refused before any of it is
// written. A normal draw stays within 8.6 standard deviations (Box-Muller on 53
// random bits), so clusters reach at most extent (1 + 9 spread) from the origin;
// --extent alone is bounded by its option.
void checkOptions(const genOptions& o) {
  cli_checkConf(o.conf, o.objects, o.sites, (fs::path(o.out) / "conf.txt").string());
  const double reach = o.extent * (1.0 + 9.0 * o.spread);
  // Written as a negated comparison so that a NaN is refused as well. The default spread gives a
  // reach of 1000 * 1.27 = 1270.
  if (o.distribution == "clusters" && !(reach <= kCoordinateLimit)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "--extent %g and --spread %g: the clusters would reach %g; maxrnn reads "
                  "coordinates up to 1e18 in magnitude",
                  o.extent, o.spread, reach);
    throw maxrnn::inputError(text);
  }
  const fs::path out(o.out);
  checkOutputsApart({{"conf.txt", (out / "conf.txt").string()},
                     {"--objects-file", (out / o.conf.objectFile).string()},
                     {"--sites-file", (out / o.conf.siteFile).string()}},
                    {});
}

int generate(const genOptions& o) {
  checkOptions(o);
  seededRandom rng = seededRandom_new(o.seed);
  clusterCentres clusters;
  if (o.distribution == "clusters") {
    for (int32_t c = 0; c < o.clusters; ++c) {
      // Elements of a braced list are evaluated from left to right, so x is drawn before y
      // whatever the compiler. All centres are drawn before the first point.
      clusters.centres.push_back(
          {c, seededRandom_uniform(rng) * o.extent, seededRandom_uniform(rng) * o.extent});
    }
  }
  // About two points per grid node, so that many coincide and distances tie.
  const int32_t gridSide =
      o.gridSide > 0 ? o.gridSide
                     : std::max(2, static_cast<int32_t>(std::ceil(
                                       std::sqrt(static_cast<double>(o.objects + o.sites) / 2.0))));
  outputSet outputs;
  outputs.createFolder(o.out);
  // Grid coordinates are whole numbers, so --decimals is overruled there.
  const int decimals = o.distribution == "grid" ? 0 : o.decimals;
  const fs::path out(o.out);
  dataFileWriter objects((out / o.conf.objectFile).string(), decimals, o.conf.dim);
  dataFileWriter sites((out / o.conf.siteFile).string(), decimals, o.conf.dim);
  // Both files draw from one generator, objects first. Changing the number of objects therefore
  // also changes the sites a seed gives, and swapping these two calls would change both files.
  drawAndWrite(rng, o.objects, o, clusters, gridSide, objects);
  drawAndWrite(rng, o.sites, o, clusters, gridSide, sites);
  outputFile conf((out / "conf.txt").string());
  conf.write(confText(o.conf, o.objects, o.sites));
  // conf.txt renamed last: a folder whose conf is new has its data files in place.
  commitTogether({&objects.file(), &sites.file(), &conf});
  outputs.publish();
  // Printed only after the files are committed and published, so a run that throws on the way does
  // not report success.
  std::printf("maxrnn-gen: wrote %s/conf.txt with %lld objects and %lld sites (%s, seed %llu)\n",
              o.out.c_str(), static_cast<long long>(o.objects), static_cast<long long>(o.sites),
              o.distribution.c_str(), static_cast<unsigned long long>(o.seed));
  return 0;
}

// Each option keeps a reference to a field of o, so o must outlive the parsing of the command
// line.
void defineOptions(CLI::App& app, genOptions& o) {
  app.add_option("--out", o.out, "folder to write (created when missing)")->required();
  app.add_option("--seed", o.seed, "seed of the generator")->capture_default_str();
  // The upper limit is what a 32-bit label can number.
  app.add_option("--objects", o.objects, "number of objects")
      ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
      ->capture_default_str();
  app.add_option("--sites", o.sites, "number of sites")
      ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}))
      ->capture_default_str();
  app.add_option("--distribution", o.distribution,
                 "uniform: in the square [0, extent); clusters: Gaussian clusters; grid: "
                 "integer points of a small grid, with ties and duplicates")
      ->check(CLI::IsMember({"uniform", "clusters", "grid"}))
      ->capture_default_str();
  // PositiveNumber rules out 0, which would put every uniform point on the origin.
  app.add_option("--extent", o.extent, "side of the square (uniform, clusters)")
      ->check(cli_finiteBetween(0, kCoordinateLimit))
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  // At least one cluster, because draw picks a centre by a random index and needs a list that is
  // not empty.
  app.add_option("--clusters", o.clusters, "number of clusters")
      ->check(CLI::Range(1, 1 << 20))
      ->capture_default_str();
  app.add_option("--spread", o.spread, "standard deviation of a cluster, as a share of extent")
      ->check(cli_finiteBetween(0, kCoordinateLimit))
      ->capture_default_str();
  app.add_option("--grid-side", o.gridSide,
                 "grid: points per side (0: about two points per "
                 "node)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--decimals", o.decimals, "decimals of the written coordinates (grid: 0)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cli_addConfOptions(app, o.conf);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes a ready-to-run maxrnn folder: conf.txt and the two data files, drawn "
      "from a seed."};
  app.name("maxrnn-gen");
  genOptions options;
  defineOptions(app, options);
  // The lambda holds options by reference, so generate sees the values set by parsing and not the
  // defaults present when the lambda is made.
  return cli_run(app, argc, argv, [&]() { return generate(options); });
}
