// maxrnn-import: the projection and its side file, the CSV and GeoJSON readers, and
// a whole import that maxrnn runs and the report turns back into longitude/latitude.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/import_readers.h"
#include "common/projection.h"
#include "common/report_model.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

TEST(Projection, EquirectangularAboutTheReference) {
  const projection proj{-100, 60};
  const planarPoint origin = projection_forward(proj, {-100, 60});
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  const double degreeKm = kEarthRadiusKm * M_PI / 180;  // 111.195 km
  EXPECT_NEAR(projection_forward(proj, {-100, 61}).y, degreeKm, 1e-9);
  EXPECT_NEAR(projection_forward(proj, {-99, 60}).x, degreeKm / 2, 1e-9);  // cos 60 = 1/2
  for (const lonLat p : {lonLat{-120.5, 33.25}, lonLat{-70, 47.9}, lonLat{-100, 60}}) {
    const lonLat back = projection_inverse(proj, projection_forward(proj, p));
    EXPECT_NEAR(back.lon, p.lon, 1e-12);
    EXPECT_NEAR(back.lat, p.lat, 1e-12);
  }
}

TEST(Projection, SideFileRoundTripAndRejection) {
  const scratchFolder scratch;
  const std::string path = (scratch.path / "projection.json").string();
  projection_write(path, projection{-98.25, 38.5});
  const projection read = projection_read(path);
  EXPECT_EQ(read.lon0, -98.25);
  EXPECT_EQ(read.lat0, 38.5);
  EXPECT_EQ(read.radiusKm, kEarthRadiusKm);
  EXPECT_EQ(projection_findBeside((scratch.path / "objects.txt").string()), path);
  writeFile(path, "{\"projection\": \"mercator\", \"lon0\": 0, \"lat0\": 0}");
  EXPECT_THROW((void)projection_read(path), std::runtime_error);
  writeFile(path, "not json");
  EXPECT_THROW((void)projection_read(path), std::runtime_error);
}

TEST(CsvRecord, QuotesDelimitersAndLineEnds) {
  using fields = std::vector<std::string>;
  EXPECT_EQ(csv_splitRecord("a,b,,c", ','), (fields{"a", "b", "", "c"}));
  EXPECT_EQ(csv_splitRecord("\"Washington, D.C.\",1", ','), (fields{"Washington, D.C.", "1"}));
  EXPECT_EQ(csv_splitRecord("\"say \"\"hi\"\"\",x\r", ','), (fields{"say \"hi\"", "x"}));
  EXPECT_EQ(csv_splitRecord("a\tb", '\t'), (fields{"a", "b"}));
}

TEST(CsvPoints, HeaderNamesTheColumns) {
  const scratchFolder scratch;
  const fs::path csv = scratch.path / "cities.csv";
  writeFile(csv,
            "Name,Latitude,Longitude,id\n\"Springfield, IL\",39.8,-89.65,17\n"
            "Nowhere,,,3\nDenver,39.74,-104.99,18\n");
  importFields fields;
  fields.label = "id";
  const importRead read = readCsvPoints(csv.string(), fields);
  ASSERT_EQ(read.points.size(), 2u);
  EXPECT_EQ(read.skipped, 1);
  EXPECT_EQ(read.points[0].name, "Springfield, IL");
  EXPECT_EQ(read.points[0].lon, -89.65);
  EXPECT_EQ(read.points[0].lat, 39.8);
  EXPECT_EQ(read.points[1].label, 18);
  writeFile(csv, "lon,lat\n1,2\nx,3\n");
  try {
    (void)readCsvPoints(csv.string(), {});
    FAIL() << "a word where a number belongs";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos) << error.what();
  }
  writeFile(csv, "lon,lat\n200,2\n");
  EXPECT_THROW((void)readCsvPoints(csv.string(), {}), std::runtime_error);
  writeFile(csv, "a,b\n1,2\n");
  EXPECT_THROW((void)readCsvPoints(csv.string(), {}), std::runtime_error);
}

TEST(GeoJsonPoints, PointsAndMultiPointsWithTheirProperties) {
  const scratchFolder scratch;
  const fs::path file = scratch.path / "airports.geojson";
  writeFile(file, R"({"type": "FeatureCollection", "features": [
      {"type": "Feature", "geometry": {"type": "Point", "coordinates": [-87.9, 41.98]},
       "properties": {"name": "ORD", "n": 4}},
      {"type": "Feature", "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]},
       "properties": {"name": "a road", "n": 5}},
      {"type": "Feature", "geometry": {"type": "MultiPoint", "coordinates": [[-118.4, 33.94], [-122.4, 37.62]]},
       "properties": {"name": "LA and SF", "n": 6}},
      {"type": "Feature", "geometry": null, "properties": {}}]})");
  importFields fields;
  fields.label = "n";
  const importRead read = readLonLatPoints(file.string(), fields);
  ASSERT_EQ(read.points.size(), 3u);
  EXPECT_EQ(read.skipped, 2);
  EXPECT_EQ(read.points[0].name, "ORD");
  EXPECT_EQ(read.points[0].label, 4);
  EXPECT_EQ(read.points[2].lon, -122.4);
  EXPECT_EQ(read.points[2].label, 6);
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
  EXPECT_EQ(names.at(7), "city7");
  const projection proj = projection_read((folder / "projection.json").string());
  EXPECT_NEAR(proj.lat0, (40 * 40.5 + 3 * 40.2 + 3 * 40.8) / 46, 1e-9);

  const processResult run = runIn(folder, maxrnnBin(), {});
  ASSERT_EQ(run.status, 0) << run.err;
  const processResult report = runIn(scratch.path, reportBin(),
                                     {"--conf", "example/conf.txt", "--geojson", "report.geojson"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("longitude"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("among them: city"), std::string::npos) << report.out;
  const nlohmann::json geo = nlohmann::json::parse(readFile(scratch.path / "report.geojson"));
  EXPECT_NE(geo["properties"]["coordinates"].get<std::string>().find("longitude"),
            std::string::npos);
  for (const auto& feature : geo["features"]) {
    // Points, and the ring of the best place without ties.
    const auto& geometry = feature.at("geometry");
    const nlohmann::json positions = geometry.at("type") == "Polygon"
                                         ? geometry.at("coordinates").at(0)
                                         : nlohmann::json::array({geometry.at("coordinates")});
    for (const auto& position : positions) {
      EXPECT_TRUE(position[0] > -100.6 && position[0] < -97.3) << position;
      EXPECT_TRUE(position[1] > 39.5 && position[1] < 41.6) << position;
    }
    // The region of the best place without ties names no objects of its own.
    const auto& properties = feature.at("properties");
    if (properties.contains("objectIds")) {
      ASSERT_TRUE(properties.contains("objectNames")) << properties;
      EXPECT_EQ(properties.at("objectNames").size(), properties.at("objectIds").size());
    }
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
