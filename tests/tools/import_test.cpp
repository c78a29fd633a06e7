// maxrnn-import: the projection and its side file, and a whole import that maxrnn
// runs and the report turns back into longitude/latitude. The GIS formats, the
// distances and the round trip through GeoPackage are in gis_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/input/projection.h"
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

}  // namespace
}  // namespace maxrnn::tools::testing
