// maxrnn-import: the projection and its side file, and a whole import that maxrnn
// runs and the report turns back into longitude/latitude. The GIS formats, the
// distances and the round trip through GeoPackage are in gis_test.cpp.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "common/input/projection.h"
#include "common/input/projection_batch.h"
#include "common/outputs/datafiles.h"
#include "common/reporting/report_model.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

// Kilometres east and north of the centre, and back, through PROJ.
TEST(Projection, AzimuthalEquidistantAboutTheCentre) {
  const projection proj = projection_make("OGC:CRS84", projection_localDefinition(-100, 60));
  EXPECT_EQ(proj.kmPerUnit, 1);
  const planarPoint origin = projection_forward(proj, {-100, 60});
  EXPECT_NEAR(origin.x, 0, 1e-9);
  EXPECT_NEAR(origin.y, 0, 1e-9);
  // A degree of latitude at 60 degrees north on WGS 84 is 111.412 km.
  EXPECT_NEAR(projection_forward(proj, {-100, 60.5}).y - projection_forward(proj, {-100, 59.5}).y,
              111.412, 0.001);
  EXPECT_NEAR(projection_forward(proj, {-99, 60}).x, 55.8, 0.1);  // east, about cos 60
  for (const crsPoint p : {crsPoint{-120.5, 33.25}, crsPoint{-70, 47.9}, crsPoint{-100, 60}}) {
    const planarPoint xy = projection_forward(proj, p);
    const crsPoint back = projection_toSource(proj, xy);
    const lonLat ll = projection_inverse(proj, xy);
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
    EXPECT_NEAR(ll.lon, p.x, 1e-9);
    EXPECT_NEAR(ll.lat, p.y, 1e-9);
  }
}

// The centre of points on both sides of longitude 180 lies near it, not near 0.
TEST(Projection, CentreOnTheCircleOfLongitudes) {
  const lonLat fiji = projection_centre({{179, -17}, {-179, -17}, {179.5, -18}, {-179.5, -18}});
  EXPECT_NEAR(std::abs(fiji.lon), 180, 1e-9);
  EXPECT_NEAR(fiji.lat, -17.5, 0.01);
  const lonLat plain = projection_centre({{10, 40}, {12, 40}});
  EXPECT_NEAR(plain.lon, 11, 1e-9);
  EXPECT_NEAR(plain.lat, 40, 0.01);
}

TEST(Projection, SideFileRoundTripAndRejection) {
  const scratchFolder scratch;
  const std::string path = (scratch.path / "projection.json").string();
  projection written = projection_make("EPSG:4326", projection_localDefinition(-98.25, 38.5));
  written.lon0 = -98.25;
  written.lat0 = 38.5;
  written.largestScaleError = 0.0012;
  projection_write(path, written);
  const projection read = projection_read(path);
  EXPECT_EQ(read.lon0, -98.25);
  EXPECT_EQ(read.lat0, 38.5);
  EXPECT_EQ(read.largestScaleError, 0.0012);
  EXPECT_EQ(read.sourceCrsName, "WGS 84");
  const planarPoint xy{123.4, -56.7};
  EXPECT_EQ(projection_toSource(read, xy).x, projection_toSource(written, xy).x);
  EXPECT_EQ(projection_findBeside((scratch.path / "objects.txt").string()), path);
  // A projected CRS in metres: kilometres are a thousand of its units.
  const projection utm = projection_make("EPSG:4326", "EPSG:32614");
  EXPECT_EQ(utm.kmPerUnit, 0.001);
  EXPECT_NEAR(projection_forward(utm, {-99, 0}).x, 500, 1e-6);  // the false easting
  writeFile(path, R"({"projection": "equirectangular", "lon0": 0, "lat0": 0})");
  EXPECT_THROW((void)projection_read(path), std::runtime_error);
  writeFile(path, "not json");
  EXPECT_THROW((void)projection_read(path), std::runtime_error);
  writeFile(path, projection_sideText(written).replace(projection_sideText(written).find("EPSG"), 4,
                                                       "NOPE"));
  EXPECT_THROW((void)projection_read(path), std::runtime_error);
}

// The importer projects on every core with a projection per worker: every point,
// the scale error and the first point PROJ refuses are the plain loop's, to the bit.
TEST(Projection, OnThreadsAsThePlainLoop) {
  const projection proj = projection_make("OGC:CRS84", projection_localDefinition(13.4, 52.5));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lon(-60, 80), lat(-70, 85);
  std::vector<crsPoint> points(100000);
  std::vector<lonLat> lonLats(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = {lon(random), lat(random)};
    lonLats[i] = {points[i].x, points[i].y};
  }
  auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const double plainError = projection_scaleError(proj, lonLats);
  for (const int32_t threads : {1, 3, 7}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(sameBits(projection_scaleErrorOnThreads(proj, lonLats, threads), plainError));
    const forwardBatch batch = projection_forwardOnThreads(proj, points, threads);
    ASSERT_EQ(batch.failedAt, -1) << batch.message;
    size_t differ = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const planarPoint plain = projection_forward(proj, points[i]);
      differ += !sameBits(batch.points[i].x, plain.x) || !sameBits(batch.points[i].y, plain.y);
    }
    EXPECT_EQ(differ, 0u);
  }
  // Two points PROJ cannot take, in different workers' parts: the first is named.
  points[70000].y = 95;
  points[30000].y = -91;
  std::string plainMessage;
  try {
    (void)projection_forward(proj, points[30000]);
  } catch (const std::runtime_error& error) {
    plainMessage = error.what();
  }
  ASSERT_FALSE(plainMessage.empty());
  for (const int32_t threads : {1, 7}) {
    const forwardBatch batch = projection_forwardOnThreads(proj, points, threads);
    EXPECT_EQ(batch.failedAt, 30000);
    EXPECT_EQ(batch.message, plainMessage);
  }
}

// From lon/lat files to a folder maxrnn runs, and back to lon/lat in the report.
TEST(Import, FolderRunsAndTheReportWritesLongitudeAndLatitude) {
  const scratchFolder scratch;
  std::string cities = "name,lon,lat\n", airports = "name,lon,lat\n";
  for (int i = 0; i < 40; ++i) {
    cities += "city" + std::to_string(i) + "," + std::to_string(-100 + (i % 8) * 0.3) + "," +
              std::to_string(40 + (i / 8) * 0.25) + "\n";
  }
  for (int j = 0; j < 6; ++j) {
    airports += "airport" + std::to_string(j) + "," + std::to_string(-100.1 + j * 0.45) + "," +
                std::to_string(40.2 + (j % 2) * 0.6) + "\n";
  }
  writeFile(scratch.path / "cities.csv", cities);
  writeFile(scratch.path / "airports.csv", airports);
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "cities.csv", "--sites", "airports.csv", "--out", "example", "-L", "2"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const fs::path folder = scratch.path / "example";
  for (const char* file : {"conf.txt", "objects.txt", "sites.txt", "projection.json",
                           "objects.names.tsv", "sites.names.tsv"}) {
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  }
  const std::map<int32_t, std::string> names = readNames((folder / "objects.names.tsv").string());
  ASSERT_EQ(names.size(), 40u);
  const projection proj = projection_read((folder / "projection.json").string());
  EXPECT_NEAR(proj.lat0, (40 * 40.5 + 3 * 40.2 + 3 * 40.8) / 46, 0.01);
  // Labels are the feature ids: a CSV numbers its rows from 1.
  EXPECT_EQ(names.at(8), "city7");

  const processResult run = runIn(folder, maxrnnBin(), {});
  ASSERT_EQ(run.status, 0) << run.err;
  const processResult report = runIn(scratch.path, reportBin(),
                                     {"--conf", "example/conf.txt", "--geojson", "report.geojson"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("longitude"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("among them: city"), std::string::npos) << report.out;
  // Points, and the rings of the best place without ties, in longitude and latitude.
  for (const char* file : {"report.geojson", "report_regions.geojson", "report_objects.geojson"}) {
    SCOPED_TRACE(file);
    const nlohmann::json geo = nlohmann::json::parse(readFile(scratch.path / file));
    for (const auto& feature : geo["features"]) {
      const auto& geometry = feature.at("geometry");
      if (geometry.is_null()) continue;
      const nlohmann::json positions = geometry.at("type") == "Polygon"
                                           ? geometry.at("coordinates").at(0)
                                           : nlohmann::json::array({geometry.at("coordinates")});
      for (const auto& position : positions) {
        EXPECT_TRUE(position[0] > -100.6 && position[0] < -97.3) << position;
        EXPECT_TRUE(position[1] > 39.5 && position[1] < 41.6) << position;
      }
      // Every object won carries its name.
      const auto& properties = feature.at("properties");
      if (std::string(file) == "report.geojson" && properties.at("kind") == "rank") {
        EXPECT_EQ(properties.at("objectIds").size(), properties.at("objectsWon"));
      }
      if (std::string(file) == "report_objects.geojson") {
        EXPECT_EQ(properties.at("name").get<std::string>().substr(0, 4), "city") << properties;
      }
    }
  }
}

// The number after the first prefix at or past from; NAN when it is not there.
double numberAfterText(const std::string& text, const std::string& prefix, size_t from = 0) {
  const size_t at = text.find(prefix, from);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + prefix.size(), nullptr);
}

double haversineKm(std::pair<double, double> a, std::pair<double, double> b) {
  const double d = 3.14159265358979323846 / 180;
  const double h = std::pow(std::sin((b.second - a.second) * d / 2), 2) +
                   std::cos(a.second * d) * std::cos(b.second * d) *
                       std::pow(std::sin((b.first - a.first) * d / 2), 2);
  return 2 * 6371.0088 * std::asin(std::min(1.0, std::sqrt(h)));
}

// What a place at (lon, lat) wins without ties with the plain haversine formula:
// each object's radius its distance to the nearest site.
int64_t haversineWins(const std::vector<std::pair<double, double>>& objects,
                      const std::vector<std::pair<double, double>>& sites, double lon, double lat) {
  int64_t won = 0;
  for (const auto& o : objects) {
    double radius = INFINITY;
    for (const auto& s : sites) radius = std::min(radius, haversineKm(o, s));
    if (haversineKm(o, {lon, lat}) < radius) ++won;
  }
  return won;
}

// The points of a data file or of a longitude and latitude file: "label x y" lines.
std::vector<std::pair<double, double>> pointsOf(const fs::path& path) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(readFile(path));
  std::string label;
  double x = 0, y = 0;
  while (in >> label >> x >> y) points.push_back({x, y});
  return points;
}

// The nearest site's position by a distance, the first of equals.
template <typename Distance>
size_t nearestSite(std::pair<double, double> o, const std::vector<std::pair<double, double>>& sites,
                   Distance distance) {
  size_t best = 0;
  for (size_t j = 1; j < sites.size(); ++j) {
    if (distance(o, sites[j]) < distance(o, sites[best])) best = j;
  }
  return best;
}

// The report's lines with every figure of seconds read alike.
// (A plain scan: GCC's <regex> draws false uninitialised-use warnings under the
// sanitizers.)
std::string withoutSeconds(const std::string& text) {
  const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Digits, a point, three digits and " s": a figure of seconds.
    size_t j = i;
    while (digit(j)) ++j;
    if (j > i && (i == 0 || !digit(i - 1)) && j < text.size() && text[j] == '.' && digit(j + 1) &&
        digit(j + 2) && digit(j + 3) && text.compare(j + 4, 2, " s") == 0) {
      out += "- s";
      i = j + 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Over a continent the projection is not the sphere: the importer says how many
// objects it serves by another nearest site, and the report's check what the
// projection's best place wins on the sphere (a recount with great-circle
// distances) beside the sphere's own best. A folder without the importer's
// longitudes and latitudes keeps its check as it was.
TEST(Import, TheProjectionsCostOnTheSphereIsSaid) {
  const scratchFolder scratch;
  uint64_t state = 1;
  auto uniform = [&state](double low, double high) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::string citiesCsv = "name,lon,lat\n", airportsCsv = "name,lon,lat\n";
  char line[96];
  for (int i = 0; i < 312; ++i) {
    const double lon = std::round(uniform(-140, -50) * 1e4) / 1e4;
    const double lat = std::round(uniform(10, 70) * 1e4) / 1e4;
    std::snprintf(line, sizeof line, "%s%d,%.4f,%.4f\n", i < 300 ? "c" : "a", i, lon, lat);
    (i < 300 ? citiesCsv : airportsCsv) += line;
  }
  writeFile(scratch.path / "cities.csv", citiesCsv);
  writeFile(scratch.path / "airports.csv", airportsCsv);
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "cities.csv", "--sites", "airports.csv", "--out", "wide"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The nearest site of some objects moves: recounted here from the folder's
  // kilometres and its longitudes and latitudes.
  const fs::path folder = scratch.path / "wide";
  const auto planarObjects = pointsOf(folder / "objects.txt");
  const auto planarSites = pointsOf(folder / "sites.txt");
  const auto lonLatObjects = pointsOf(folder / "objects.lonlat.txt");
  const auto lonLatSites = pointsOf(folder / "sites.lonlat.txt");
  ASSERT_EQ(planarObjects.size(), 300u);
  ASSERT_EQ(lonLatSites.size(), 12u);
  auto planarKm = [](std::pair<double, double> a, std::pair<double, double> b) {
    return std::hypot(a.first - b.first, a.second - b.second);
  };
  int moved = 0;
  for (size_t o = 0; o < planarObjects.size(); ++o) {
    moved += nearestSite(planarObjects[o], planarSites, planarKm) !=
             nearestSite(lonLatObjects[o], lonLatSites, haversineKm);
  }
  EXPECT_GT(moved, 0);
  EXPECT_NE(imported.out.find("maxrnn-import: largest scale error of the projection over the "
                              "data: "),
            std::string::npos);
  EXPECT_NE(imported.out.find("\nmaxrnn-import: on the sphere (great-circle distances) the "
                              "nearest site of " +
                              std::to_string(moved) +
                              " of 300 objects is another than on the projection; "
                              "maxrnn-report --check recounts the best place there\n"),
            std::string::npos)
      << imported.out;

  const processResult checked =
      runIn(scratch.path, reportBin(), {"--conf", "wide/conf.txt", "--check"});
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::string& said = checked.out;
  const size_t at = said.find(
      "\nOn the sphere (great-circle distances, the importer's longitudes and latitudes), the "
      "place without ties at longitude ");
  ASSERT_NE(at, std::string::npos) << said;
  const double projectedLon = numberAfterText(said, "at longitude ", at);
  const double projectedLat = numberAfterText(said, ", latitude ", at);
  const double projectedWins = numberAfterText(said, " wins ", at);
  const size_t sphereAt = said.find("the sphere's best place wins ", at);
  const double sphereWins = numberAfterText(said, "the sphere's best place wins ", at);
  const double sphereLon = numberAfterText(said, "at longitude ", sphereAt);
  const double sphereLat = numberAfterText(said, ", latitude ", sphereAt);
  // The fixture shows the fault: the projection's answer wins less on the Earth.
  ASSERT_LT(projectedWins, sphereWins) << said;
  EXPECT_NE(said.find(": the projection costs " +
                      std::to_string(static_cast<int>(sphereWins - projectedWins)) + " ("),
            std::string::npos)
      << said;
  // Both figures are recounts with great-circle distances at the places said.
  EXPECT_EQ(haversineWins(lonLatObjects, lonLatSites, projectedLon, projectedLat), projectedWins);
  EXPECT_EQ(haversineWins(lonLatObjects, lonLatSites, sphereLon, sphereLat), sphereWins);
  const processResult plain = runIn(scratch.path, reportBin(), {"--conf", "wide/conf.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("sphere"), std::string::npos) << plain.out;

  // A side file without the longitude and latitude files: the check of before.
  nlohmann::json side = nlohmann::json::parse(readFile(scratch.path / "wide" / "projection.json"));
  ASSERT_TRUE(side.contains("lonLat"));
  side.erase("lonLat");
  writeFile(scratch.path / "wide" / "projection.json", side.dump(2));
  const processResult without =
      runIn(scratch.path, reportBin(), {"--conf", "wide/conf.txt", "--check"});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out.find("sphere"), std::string::npos) << without.out;
  EXPECT_EQ(withoutSeconds(without.out),
            withoutSeconds(said.substr(0, at + 1) + said.substr(said.find('\n', at + 1) + 1)));
}

// A name that is not UTF-8 (a Latin-1 CSV) is written with its bad bytes replaced
// by U+FFFD, and the importer says so with the source and the feature: the names
// files and the JSON and GeoJSON written from them hold only UTF-8.
TEST(Import, NamesThatAreNotUtf8AreReplacedAndSaid) {
  const scratchFolder scratch;
  writeFile(scratch.path / "cities.csv", "name,lon,lat\nBern,7.4,46.9\nZ\xfcrich,8.5,47.4\n");
  writeFile(scratch.path / "airports.csv", "name,lon,lat\nKloten,8.55,47.45\n");
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "cities.csv", "--sites", "airports.csv", "--out", "o"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.err.find("maxrnn-import: cities.csv: feature 2: a name is not UTF-8; its bad "
                              "bytes are written as U+FFFD (1 such names)\n"),
            std::string::npos)
      << imported.err;
  EXPECT_EQ(readFile(scratch.path / "o" / "objects.names.tsv"), "1\tBern\n2\tZ\xef\xbf\xbdrich\n");
}

// Many points are formatted in parts on every core: the files hold what the writer
// gives point by point, and the first name that is not UTF-8 is the one said.
TEST(Import, ManyPointsAsThePointByPointWriter) {
  const scratchFolder scratch;
  constexpr int kPoints = 70000;
  std::string csv = "name,lon,lat,w\n";
  std::vector<crsPoint> at;
  std::vector<std::string> names;
  for (int i = 0; i < kPoints; ++i) {
    const crsPoint p{7 + (i % 613) * 0.0031, 46 + (i % 419) * 0.0027};
    std::string name = "place " + std::to_string(i);
    if (i == 40000 || i == 65000) name += "\xfc";
    char row[128];
    std::snprintf(row, sizeof row, ",%.6f,%.6f,%d.25\n", p.x, p.y, i % 7);
    csv += name + row;
    at.push_back({std::stod(row + 1), std::stod(std::strchr(row + 1, ',') + 1)});
    names.push_back(name);
  }
  writeFile(scratch.path / "points.csv", csv);
  writeFile(scratch.path / "sites.csv", "name,lon,lat\nBern,7.4,46.9\n");
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "points.csv", "--sites", "sites.csv", "--out", "o", "--weight", "w"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.err.find("points.csv: feature 40001: a name is not UTF-8; its bad bytes are "
                              "written as U+FFFD (2 such names)\n"),
            std::string::npos)
      << imported.err;
  const projection proj = projection_read((scratch.path / "o" / "projection.json").string());
  const std::string expected = (scratch.path / "expected.txt").string();
  dataFileWriter plain(expected, 4);
  std::string namesText, weights;
  for (int i = 0; i < kPoints; ++i) {
    const planarPoint xy = projection_forward(proj, at[static_cast<size_t>(i)]);
    plain.add({i + 1, xy.x, xy.y});
    std::string name = names[static_cast<size_t>(i)];
    (void)utf8_repair(name);
    namesText += std::to_string(i + 1) + "\t" + name + "\n";
    char text[32];
    const double weight = (i % 7) + 0.25;
    weights.append(text, std::to_chars(text, text + sizeof text, weight).ptr).append("\n");
  }
  plain.commit();
  const std::string data = readFile(scratch.path / "o" / "objects.txt");
  EXPECT_TRUE(data == readFile(expected)) << firstDifference(readFile(expected), data);
  EXPECT_EQ(readFile(scratch.path / "o" / "objects.names.tsv"), namesText);
  EXPECT_EQ(readFile(scratch.path / "o" / "objects.weights.txt"), weights);
}

}  // namespace
}  // namespace maxrnn::tools::testing
