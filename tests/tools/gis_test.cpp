// GIS data in and out: the same points and weights from every format GDAL's own
// ogr2ogr writes of one fixture; distances after the import against the geodesic
// ones, within the scale error the importer reports, also across longitude 180; and
// places written to a GeoPackage read back with OGR at the reported coordinates in
// the source CRS.
#include <gdal_priv.h>
#include <geodesic.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/input/projection.h"
#include "common/outputs/datafiles.h"
#include "common/planning/plan_input.h"
#include "common/reporting/report_model.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

using json = nlohmann::json;

inline std::string planBin() {
  return programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
}

struct fixturePoint {
  double lon, lat;
  int id;
  const char* name;
  double weight;
};

// Clients around Lake Michigan, with weights of few binary digits (every format
// keeps them exactly), and a feature without geometry among them. The labels are
// "ref": GDAL would take a property "id" of GeoJSON for the feature ids.
const fixturePoint kClients[] = {
    {-87.63, 41.88, 101, "Chicago", 2.5},    {-87.91, 43.04, 102, "Milwaukee", 0.125},
    {-85.67, 42.96, 103, "Grand Rapids", 7}, {-86.25, 41.68, 104, "South Bend", 1},
    {-88.01, 44.51, 105, "Green Bay", 3.75}, {-84.55, 42.73, 106, "Lansing", 0},
    {-89.4, 43.07, 107, "Madison", 12},      {-86.16, 39.77, 108, "Indianapolis", 4.5},
};
const fixturePoint kSites[] = {{-87.9, 41.98, 1, "O'Hare", 1},
                               {-87.9, 42.95, 2, "Mitchell", 1},
                               {-85.52, 42.88, 3, "Ford", 1}};

std::string fixtureGeojson(const fixturePoint* points, size_t count, bool withEmpty) {
  json features = json::array();
  for (size_t i = 0; i < count; ++i) {
    const fixturePoint& p = points[i];
    features.push_back({{"type", "Feature"},
                        {"properties", {{"ref", p.id}, {"name", p.name}, {"w", p.weight}}},
                        {"geometry", {{"type", "Point"}, {"coordinates", {p.lon, p.lat}}}}});
    if (withEmpty && i == 2) {
      features.push_back({{"type", "Feature"},
                          {"properties", {{"ref", 999}, {"name", "nowhere"}, {"w", 1}}},
                          {"geometry", nullptr}});
    }
  }
  return json{{"type", "FeatureCollection"}, {"features", features}}.dump() + "\n";
}

// Runs ogr2ogr (Debian's gdal-bin) in folder.
void ogr2ogr(const fs::path& folder, const std::vector<std::string>& args) {
  const processResult run = runIn(folder, "/usr/bin/ogr2ogr", args);
  ASSERT_EQ(run.status, 0) << "ogr2ogr failed (is gdal-bin installed?): " << run.err;
}

processResult import(const fs::path& folder, std::vector<std::string> args) {
  return runIn(folder, importBin(), args);
}

// The number printed right after prefix in text; NaN when prefix is not there.
double numberAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + prefix.size(), nullptr);
}

// The largest scale error the importer printed, as a fraction.
double reportedScaleError(const std::string& out) {
  const double percent = numberAfter(out, "largest scale error of the projection over the data: ");
  EXPECT_FALSE(std::isnan(percent)) << out;
  return percent / 100.0;
}

// The same points and weights, labels and names from every format, and the feature
// without geometry reported by its id.
TEST(GisImport, EveryFormatGivesTheSameFolder) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), true));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  const std::vector<std::string> common = {
      "--sites", "sites.geojson", "--label", "ref", "--weight", "w", "-k", "1"};
  auto importInto = [&](const std::string& objects, const std::string& out,
                        std::vector<std::string> more) {
    std::vector<std::string> args = {"--objects", objects, "--out", out};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), more.begin(), more.end());
    return import(scratch.path, args);
  };
  const processResult base = importInto("clients.geojson", "base", {});
  ASSERT_EQ(base.status, 0) << base.err;
  EXPECT_NE(base.err.find("clients.geojson: skipped 1 feature without a geometry: feature id 3"),
            std::string::npos)
      << base.err;
  const std::string objects = readFile(scratch.path / "base" / "objects.txt");
  EXPECT_EQ(lines(objects).size(), 2 * std::size(kClients));
  EXPECT_EQ(lines(objects)[0], "101");
  EXPECT_EQ(readFile(scratch.path / "base" / "objects.weights.txt"),
            "2.5\n0.125\n7\n1\n3.75\n0\n12\n4.5\n");
  EXPECT_EQ(readNames((scratch.path / "base" / "objects.names.tsv").string()).at(103),
            "Grand Rapids");

  struct formatCase {
    const char* name;
    std::vector<std::string> ogr2ogr;  // before the target and the source
    const char* file;
    std::vector<std::string> importArgs;
    bool keepsTheFeatureWithoutGeometry = true;
  };
  const formatCase cases[] = {
      {"GeoPackage", {"-f", "GPKG"}, "clients.gpkg", {}},
      {"Shapefile", {"-f", "ESRI Shapefile"}, "clients.shp", {}},
      // Its spatial index would order the features along a curve; ogr2ogr leaves out
      // the one without geometry.
      {"FlatGeobuf", {"-f", "FlatGeobuf", "-lco", "SPATIAL_INDEX=NO"}, "clients.fgb", {}, false},
      {"GeoJSON", {"-f", "GeoJSON"}, "copy.geojson", {}},
      {"CSV, commas, X and Y", {"-f", "CSV", "-lco", "GEOMETRY=AS_XY"}, "clients.csv", {}},
      {"CSV, semicolons",
       {"-f", "CSV", "-lco", "GEOMETRY=AS_XY", "-lco", "SEPARATOR=SEMICOLON"},
       "semicolons.csv",
       {}},
      {"CSV, WKT", {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT"}, "wkt.csv", {}},
      {"CSV, named columns",
       {"-f", "CSV", "-lco", "GEOMETRY=AS_XY", "-lco", "CREATE_CSVT=NO"},
       "named.csv",
       {"--lon-column", "X", "--lat-column", "Y"}},
  };
  for (const formatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.ogr2ogr;
    args.insert(args.end(), {c.file, "clients.geojson"});
    ogr2ogr(scratch.path, args);
    const std::string out = std::string("out-") + c.file;
    const processResult run = importInto(c.file, out, c.importArgs);
    ASSERT_EQ(run.status, 0) << run.err;
    // projection.json differs in how each format names WGS 84, or names none.
    for (const char* file :
         {"objects.txt", "objects.weights.txt", "objects.names.tsv", "sites.txt", "conf.txt"}) {
      EXPECT_EQ(readFile(scratch.path / out / file), readFile(scratch.path / "base" / file))
          << file;
    }
    EXPECT_EQ(run.err.find(": skipped 1 feature without a geometry") != std::string::npos,
              c.keepsTheFeatureWithoutGeometry)
        << run.err;
  }
}

// Both sets in one GeoPackage: a layer each, which must be named; labels of each set
// from its own field; labels by default the feature ids.
TEST(GisImport, LayersAndLabelsOfEachSet) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), true));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  ogr2ogr(scratch.path, {"-f", "GPKG", "both.gpkg", "clients.geojson", "-nln", "clients"});
  ogr2ogr(scratch.path, {"-f", "GPKG", "-update", "both.gpkg", "sites.geojson", "-nln", "airports",
                         "-sql", "SELECT ref * 10 AS code, name FROM sites"});
  const processResult unnamed =
      import(scratch.path, {"--objects", "both.gpkg", "--sites", "sites.geojson", "--out", "o"});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_NE(unnamed.err.find("both.gpkg holds 2 layers (\"clients\", \"airports\"): name one with "
                             "--objects-layer or --sites-layer"),
            std::string::npos)
      << unnamed.err;
  EXPECT_FALSE(fs::exists(scratch.path / "o"));
  const processResult run = import(
      scratch.path, {"--objects", "both.gpkg", "--objects-layer", "clients", "--sites", "both.gpkg",
                     "--sites-layer", "airports", "--site-label", "code", "--out", "o"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A GeoPackage numbers its features from 1: the feature without geometry is 4.
  EXPECT_NE(run.err.find("both.gpkg: skipped 1 feature without a geometry: feature id 4"),
            std::string::npos)
      << run.err;
  const std::vector<labelledPoint> objects =
      readPlanPoints((scratch.path / "o/objects.txt").string());
  const std::vector<labelledPoint> sites = readPlanPoints((scratch.path / "o/sites.txt").string());
  ASSERT_EQ(objects.size(), std::size(kClients));
  EXPECT_EQ(objects[2].label, 3);
  EXPECT_EQ(objects[3].label, 5);  // after the skipped feature, still its own id
  ASSERT_EQ(sites.size(), std::size(kSites));
  EXPECT_EQ(sites[2].label, 30);
  const processResult missing = import(
      scratch.path, {"--objects", "both.gpkg", "--objects-layer", "clients", "--sites", "both.gpkg",
                     "--sites-layer", "airports", "--label", "code", "--out", "p"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("both.gpkg: no field \"code\" for the labels; its fields are "
                             "\"name\", \"ref\", \"w\""),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(scratch.path / "p"));
}

// Polygon clients (an L whose centroid lies outside it, a square, a multipolygon of
// two squares) with their fields: refused without --centroids, with a message that
// names it; with it, each at its representative point, inside the polygon, with the
// polygon's label, name and weight.
TEST(GisImport, PolygonClientsAtTheirRepresentativePoints) {
  const scratchFolder scratch;
  const json polygons = {
      {"type", "FeatureCollection"},
      {"features",
       {{{"type", "Feature"},
         {"properties", {{"ref", 7}, {"name", "L block"}, {"w", 2.5}}},
         {"geometry",
          {{"type", "Polygon"},
           {"coordinates",
            {{{-87.7, 41.8},
              {-87.5, 41.8},
              {-87.5, 41.82},
              {-87.68, 41.82},
              {-87.68, 42.0},
              {-87.7, 42.0},
              {-87.7, 41.8}}}}}}},
        {{"type", "Feature"},
         {"properties", {{"ref", 8}, {"name", "square"}, {"w", 1}}},
         {"geometry",
          {{"type", "Polygon"},
           {"coordinates",
            {{{-88.0, 42.5}, {-87.9, 42.5}, {-87.9, 42.6}, {-88.0, 42.6}, {-88.0, 42.5}}}}}}},
        {{"type", "Feature"},
         {"properties", {{"ref", 9}, {"name", "two parts"}, {"w", 4}}},
         {"geometry",
          {{"type", "MultiPolygon"},
           {"coordinates",
            {{{{-86.0, 42.0}, {-85.9, 42.0}, {-85.9, 42.1}, {-86.0, 42.1}, {-86.0, 42.0}}},
             {{{-85.0, 42.0}, {-84.8, 42.0}, {-84.8, 42.2}, {-85.0, 42.2}, {-85.0, 42.0}}}}}}}}}}};
  writeFile(scratch.path / "blocks.geojson", polygons.dump());
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  const processResult refused = import(
      scratch.path, {"--objects", "blocks.geojson", "--sites", "sites.geojson", "--out", "o"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is a POLYGON; only Point and MultiPoint geometries are read, or "
                             "polygons with --centroids, each at its representative point"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(scratch.path / "o"));
  const processResult run =
      import(scratch.path, {"--objects", "blocks.geojson", "--sites", "sites.geojson", "--label",
                            "ref", "--weight", "w", "--centroids", "--out", "o"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("3 polygons at their representative points"), std::string::npos)
      << run.out;
  const std::vector<labelledPoint> objects =
      readPlanPoints((scratch.path / "o/objects.txt").string());
  ASSERT_EQ(objects.size(), 3u);
  const projection proj = projection_read((scratch.path / "o/projection.json").string());
  const std::map<int32_t, std::string> names =
      readNames((scratch.path / "o/objects.names.tsv").string());
  EXPECT_EQ(readFile(scratch.path / "o/objects.weights.txt"), "2.5\n1\n4\n");
  for (size_t i = 0; i < objects.size(); ++i) {
    const json& feature = polygons["features"][i];
    EXPECT_EQ(objects[i].label, feature["properties"]["ref"].get<int>());
    EXPECT_EQ(names.at(objects[i].label), feature["properties"]["name"].get<std::string>());
    std::unique_ptr<OGRGeometry> shape(
        OGRGeometryFactory::createFromGeoJson(feature["geometry"].dump().c_str()));
    ASSERT_TRUE(shape);
    const lonLat ll = projection_inverse(proj, {objects[i].x, objects[i].y});
    const OGRPoint at(ll.lon, ll.lat);
    // Within the kilometres' rounding to 1e-4 (0.1 m), the point is well inside.
    EXPECT_TRUE(shape->Contains(&at))
        << feature["properties"]["name"] << " " << ll.lon << " " << ll.lat;
    if (i == 0) {
      OGRPoint centroid;
      ASSERT_EQ(shape->Centroid(&centroid), OGRERR_NONE);
      EXPECT_FALSE(shape->Contains(&centroid)) << "the L's centroid lies outside it";
    }
  }
}

// Candidates from a GIS source, in WGS 84 where the data came from another CRS's
// neighbourhood: a point, a multipoint (each part a candidate) and an L-shaped
// polygon (at its representative point, named so); the plan is the one of the same
// points projected by hand and given as a data file. Without the projection, or
// with a source of no candidate, the refusal says why.
TEST(GisCandidates, PointsAndPolygonsOfAnyFormatAreProjectedAndRanked) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  ASSERT_EQ(import(scratch.path,
                   {"--objects", "clients.geojson", "--sites", "sites.geojson", "--out", "data"})
                .status,
            0);
  const json candidates = {
      {"type", "FeatureCollection"},
      {"features",
       {{{"type", "Feature"},
         {"properties", {{"name", "pier"}}},
         {"geometry", {{"type", "Point"}, {"coordinates", {-87.6, 41.9}}}}},
        {{"type", "Feature"},
         {"properties", {{"name", "pair"}}},
         {"geometry", {{"type", "MultiPoint"}, {"coordinates", {{-87.8, 42.9}, {-85.7, 42.9}}}}}},
        {{"type", "Feature"},
         {"properties", {{"name", "L lot"}}},
         {"geometry",
          {{"type", "Polygon"},
           {"coordinates",
            {{{-87.7, 41.8},
              {-87.5, 41.8},
              {-87.5, 41.82},
              {-87.68, 41.82},
              {-87.68, 42.0},
              {-87.7, 42.0},
              {-87.7, 41.8}}}}}}}}}};
  writeFile(scratch.path / "candidates.geojson", candidates.dump());
  ogr2ogr(scratch.path, {"-f", "GPKG", "candidates.gpkg", "candidates.geojson", "-t_srs",
                         "EPSG:3857", "-nln", "lots"});
  // On the importer's projection: the sphere's candidates follow at the end.
  const std::vector<std::string> data = {"--objects", "data/objects.txt", "--sites",
                                         "data/sites.txt", "--planar"};
  auto planWith = [&](std::vector<std::string> args) {
    args.insert(args.begin(), data.begin(), data.end());
    return runIn(scratch.path, planBin(), args);
  };
  const processResult gis = planWith({"--candidates", "candidates.geojson", "--json", "gis.json"});
  ASSERT_EQ(gis.status, 0) << gis.err;
  EXPECT_NE(gis.out.find("Mode: 4 candidates (candidates.geojson), best first"), std::string::npos)
      << gis.out;
  EXPECT_NE(gis.out.find("(L lot), the representative point of its polygon"), std::string::npos)
      << gis.out;
  EXPECT_NE(gis.out.find("(pair)"), std::string::npos) << gis.out;

  // The same candidates by hand: each point (the polygon's point inside it) from
  // WGS 84 to the data's plane, written in full precision.
  const projection proj = projection_read((scratch.path / "data/projection.json").string());
  std::string text;
  std::vector<planarPoint> lonLats;  // the same points, as the source has them
  int label = 1;
  for (const json& feature : candidates["features"]) {
    std::unique_ptr<OGRGeometry> shape(
        OGRGeometryFactory::createFromGeoJson(feature["geometry"].dump().c_str()));
    ASSERT_TRUE(shape);
    std::vector<OGRPoint> points;
    if (wkbFlatten(shape->getGeometryType()) == wkbMultiPoint) {
      for (const OGRPoint* p : *shape->toMultiPoint()) points.push_back(*p);
    } else if (wkbFlatten(shape->getGeometryType()) == wkbPolygon) {
      const std::unique_ptr<OGRGeometry> inside(
          OGRGeometry::FromHandle(OGR_G_PointOnSurface(OGRGeometry::ToHandle(shape.get()))));
      ASSERT_TRUE(inside && wkbFlatten(inside->getGeometryType()) == wkbPoint);
      points.push_back(*inside->toPoint());
    } else {
      points.push_back(*shape->toPoint());
    }
    for (const OGRPoint& p : points) {
      lonLats.push_back({p.getX(), p.getY()});
      const planarPoint at = projection_forward(proj, {p.getX(), p.getY()});
      char line[128];
      std::snprintf(line, sizeof line, "%d %.17g %.17g\n", label++, at.x, at.y);
      text += line;
    }
  }
  writeFile(scratch.path / "candidates.txt", text);
  const processResult byHand = planWith({"--candidates", "candidates.txt", "--json", "hand.json"});
  ASSERT_EQ(byHand.status, 0) << byHand.err;
  const json a = json::parse(readFile(scratch.path / "gis.json"));
  const json b = json::parse(readFile(scratch.path / "hand.json"));
  ASSERT_EQ(a["places"].size(), 4u);
  ASSERT_EQ(a["places"].size(), b["places"].size());
  for (size_t i = 0; i < a["places"].size(); ++i) {
    EXPECT_NEAR(a["places"][i]["x"].get<double>(), b["places"][i]["x"].get<double>(), 1e-9);
    EXPECT_NEAR(a["places"][i]["y"].get<double>(), b["places"][i]["y"].get<double>(), 1e-9);
    EXPECT_EQ(a["places"][i]["objects"], b["places"][i]["objects"]);
  }
  // From a GeoPackage in Web Mercator: the points come back within a millimetre (a
  // polygon's point inside it is taken in the source's own CRS, so it differs).
  const processResult mercator = planWith(
      {"--candidates", "candidates.gpkg", "--candidates-layer", "lots", "--json", "m.json"});
  ASSERT_EQ(mercator.status, 0) << mercator.err;
  const json m = json::parse(readFile(scratch.path / "m.json"));
  ASSERT_EQ(m["places"].size(), 4u);
  std::istringstream handLines(text);
  for (int i = 0; i < 3; ++i) {
    int handLabel = 0;
    double x = 0, y = 0;
    handLines >> handLabel >> x >> y;
    bool found = false;
    for (const json& place : m["places"]) {
      found = found || (std::abs(place["x"].get<double>() - x) < 1e-6 &&
                        std::abs(place["y"].get<double>() - y) < 1e-6);
    }
    EXPECT_TRUE(found) << "candidate " << handLabel;
  }

  // On the sphere, the default on an imported folder, the candidates are the
  // source's longitudes and latitudes, from Web Mercator too.
  for (const char* source : {"candidates.geojson", "candidates.gpkg"}) {
    const processResult sphere =
        runIn(scratch.path, planBin(),
              {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--candidates", source,
               "--json", "s.json"});
    ASSERT_EQ(sphere.status, 0) << sphere.err;
    const json s = json::parse(readFile(scratch.path / "s.json"));
    EXPECT_EQ(s["geometry"], "sphere");
    ASSERT_EQ(s["places"].size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
      bool found = false;
      for (const json& place : s["places"]) {
        found = found || (std::abs(place["x"].get<double>() - lonLats[i].x) < 1e-9 &&
                          std::abs(place["y"].get<double>() - lonLats[i].y) < 1e-9);
      }
      EXPECT_TRUE(found) << source << ": candidate " << i + 1;
    }
  }

  const processResult planar =
      planWith({"--candidates", "candidates.gpkg", "--no-projection", "--json", "p.json"});
  EXPECT_EQ(planar.status, 1);
  EXPECT_NE(planar.err.find("--candidates candidates.gpkg: a GIS source needs the data's "
                            "projection side file"),
            std::string::npos)
      << planar.err;
  writeFile(scratch.path / "lines.geojson",
            json{{"type", "FeatureCollection"},
                 {"features",
                  {{{"type", "Feature"},
                    {"properties", json::object()},
                    {"geometry",
                     {{"type", "LineString"}, {"coordinates", {{-87.6, 41.9}, {-87.5, 41.9}}}}}}}}}
                .dump());
  const processResult lines = planWith({"--candidates", "lines.geojson"});
  EXPECT_EQ(lines.status, 1);
  EXPECT_NE(lines.err.find("is a LINESTRING; only Point and MultiPoint geometries are read, and "
                           "polygons"),
            std::string::npos)
      << lines.err;
  EXPECT_FALSE(fs::exists(scratch.path / "p.json"));
}

double geodesicKm(const geod_geodesic& g, double lon1, double lat1, double lon2, double lat2) {
  double metres = 0;
  geod_inverse(&g, lat1, lon1, lat2, lon2, &metres, nullptr, nullptr);
  return metres / 1000.0;
}

geod_geodesic wgs84() {
  geod_geodesic g;
  geod_init(&g, 6378137.0, 1 / 298.257223563);
  return g;
}

// Every pair of a grid of points over 1,000 km: the planar distance after the import
// is the geodesic one within the scale error the importer reports (and the
// rounding of the kilometres written to 1e-7).
TEST(GisImport, DistancesHoldWithinTheReportedScaleError) {
  const scratchFolder scratch;
  std::vector<fixturePoint> grid;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      grid.push_back({-104.0 + 2.4 * i, 36.0 + 1.8 * j, i * 6 + j, "p", 1});
    }
  }
  writeFile(scratch.path / "grid.geojson", fixtureGeojson(grid.data(), grid.size(), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  const processResult run =
      import(scratch.path, {"--objects", "grid.geojson", "--sites", "sites.geojson", "--label",
                            "ref", "--decimals", "7", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const double error = reportedScaleError(run.out);
  // The grid reaches about 700 km from its centre: some 0.2 % of scale error there.
  EXPECT_GT(error, 0.0005);
  EXPECT_LT(error, 0.01);
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  const std::vector<labelledPoint> points =
      readPlanPoints((scratch.path / "out" / "objects.txt").string());
  ASSERT_EQ(points.size(), grid.size());
  const geod_geodesic g = wgs84();
  double span = 0, worst = 0;
  for (size_t a = 0; a < grid.size(); ++a) {
    for (size_t b = a + 1; b < grid.size(); ++b) {
      const double geodesic = geodesicKm(g, grid[a].lon, grid[a].lat, grid[b].lon, grid[b].lat);
      const double planar = std::hypot(points[a].x - points[b].x, points[a].y - points[b].y);
      span = std::max(span, geodesic);
      worst = std::max(worst, std::abs(planar / geodesic - 1));
      // The error is printed to 1e-6 (four decimals of a percent).
      EXPECT_LE(std::abs(planar / geodesic - 1), error + 1e-6)
          << "pair " << a << ", " << b << ": " << planar << " km against " << geodesic;
    }
  }
  EXPECT_GT(span, 1000);
  // The bound is tight: the farthest pairs come near it.
  EXPECT_GT(worst, error / 3);
}

// Around Fiji, on both sides of longitude 180: a site 55 km east of a client across
// the antimeridian stays 55 km away, and the projection is centred there.
TEST(GisImport, AcrossLongitude180NeighboursStayNeighbours) {
  const scratchFolder scratch;
  const geod_geodesic g = wgs84();
  std::vector<fixturePoint> clients = {{179.8, -17.2, 1, "Vanua Levu", 1},
                                       {178.45, -18.14, 2, "Suva", 1},
                                       {-179.9, -16.9, 3, "east", 1}};
  double lat = 0, lon = 0;
  geod_direct(&g, clients[0].lat, clients[0].lon, 90, 55000, &lat, &lon, nullptr);
  ASSERT_LT(lon, -179);  // across
  const std::vector<fixturePoint> sites = {{lon, lat, 7, "Taveuni east", 1},
                                           {178.0, -17.7, 8, "Nadi", 1}};
  writeFile(scratch.path / "clients.geojson",
            fixtureGeojson(clients.data(), clients.size(), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(sites.data(), sites.size(), false));
  const processResult run = import(scratch.path, {"--objects", "clients.geojson", "--sites",
                                                  "sites.geojson", "--out", "out", "-k", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const double centre = numberAfter(run.out, "equidistant about longitude ");
  ASSERT_FALSE(std::isnan(centre)) << run.out;
  EXPECT_GT(std::abs(centre), 178.5) << run.out;
  const double error = reportedScaleError(run.out);
  EXPECT_LT(error, 0.001);
  const std::vector<labelledPoint> c = readPlanPoints((scratch.path / "out/objects.txt").string());
  const std::vector<labelledPoint> s = readPlanPoints((scratch.path / "out/sites.txt").string());
  EXPECT_NEAR(std::hypot(c[0].x - s[0].x, c[0].y - s[0].y), 55, 55 * error + 1e-3);
  const double suvaNadi = geodesicKm(g, clients[1].lon, clients[1].lat, sites[1].lon, sites[1].lat);
  EXPECT_NEAR(std::hypot(c[1].x - s[1].x, c[1].y - s[1].y), suvaNadi, suvaNadi * error + 1e-3);
  // The planner finds the neighbour across 180 as the client's site.
  const processResult planned = runIn(scratch.path, planBin(),
                                      {"--objects", "out/objects.txt", "--sites", "out/sites.txt",
                                       "--places", "3", "--out", "plan.geojson"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  const json objects = json::parse(readFile(scratch.path / "plan_objects.geojson"));
  int seen = 0;
  for (const json& feature : objects["features"]) {
    // Labels are the GeoJSON's feature ids, from 0.
    if (feature["properties"]["label"] == 0) {
      EXPECT_NEAR(feature["properties"]["siteDist"].get<double>(), 55, 0.1);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 1);
}

// A point read from a GeoPackage layer: its CRS and the positions of its features.
struct layerRead {
  std::unique_ptr<OGRSpatialReference> srs;
  std::vector<std::pair<double, double>> positions;
  std::vector<int64_t> labels;  // of the "label" field, where there is one
};

layerRead readLayer(const fs::path& file, const char* name) {
  GDALAllRegister();
  layerRead read;
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(file.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  EXPECT_TRUE(dataset) << file;
  if (!dataset) return read;
  OGRLayer* layer = dataset->GetLayerByName(name);
  EXPECT_NE(layer, nullptr) << name;
  if (layer == nullptr) return read;
  if (layer->GetSpatialRef() != nullptr) read.srs.reset(layer->GetSpatialRef()->Clone());
  const int label = layer->GetLayerDefn()->GetFieldIndex("label");
  for (auto& feature : *layer) {
    const OGRPoint* p = feature->GetGeometryRef()->toPoint();
    read.positions.emplace_back(p->getX(), p->getY());
    if (label >= 0) read.labels.push_back(feature->GetFieldAsInteger64(label));
  }
  return read;
}

// Kilometres of the data back to the source CRS, by PROJ from the side file's two
// definitions: what the writer should have written.
std::pair<double, double> toSource(const json& side, double x, double y) {
  PJ* p =
      proj_create_crs_to_crs(nullptr, side["planarCrs"]["definition"].get<std::string>().c_str(),
                             side["sourceCrs"]["definition"].get<std::string>().c_str(), nullptr);
  PJ* ordered = proj_normalize_for_visualization(nullptr, p);
  const double perUnit = side["planarCrs"]["kmPerUnit"].get<double>();
  const PJ_COORD c = proj_trans(ordered, PJ_FWD, proj_coord(x / perUnit, y / perUnit, 0, 0));
  proj_destroy(ordered);
  proj_destroy(p);
  return {c.xy.x, c.xy.y};
}

// Places written to a GeoPackage and read back with OGR lie at the coordinates the
// planner reports, in the source CRS, within 1e-7 degrees; the objects won lie where
// the source has them; the layers carry the source CRS.
TEST(GisRoundTrip, PlacesInAGeoPackageAreWhereTheyWereReported) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  const processResult imported =
      import(scratch.path, {"--objects", "clients.geojson", "--sites", "sites.geojson", "--weight",
                            "w", "--decimals", "9", "--out", "data"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const processResult planned = runIn(
      scratch.path, planBin(),
      {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--planar", "--weights",
       "data/objects.weights.txt", "--places", "3", "--json", "plan.json", "--out", "plan.gpkg"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_NE(planned.out.find("Layers: plan.gpkg"), std::string::npos) << planned.out;
  const json side = json::parse(readFile(scratch.path / "data" / "projection.json"));
  const json plan = json::parse(readFile(scratch.path / "plan.json"));

  const layerRead places = readLayer(scratch.path / "plan.gpkg", "places");
  const layerRead source = readLayer(scratch.path / "clients.geojson", "clients");
  ASSERT_TRUE(places.srs && source.srs);
  EXPECT_TRUE(places.srs->IsSame(source.srs.get())) << "the source CRS";
  ASSERT_EQ(places.positions.size(), plan["places"].size());
  for (size_t i = 0; i < places.positions.size(); ++i) {
    const auto [lon, lat] =
        toSource(side, plan["places"][i]["x"].get<double>(), plan["places"][i]["y"].get<double>());
    EXPECT_NEAR(places.positions[i].first, lon, 1e-7) << "place " << i + 1;
    EXPECT_NEAR(places.positions[i].second, lat, 1e-7) << "place " << i + 1;
  }
  const layerRead objects = readLayer(scratch.path / "plan.gpkg", "objects");
  ASSERT_FALSE(objects.positions.empty());
  for (size_t i = 0; i < objects.positions.size(); ++i) {
    // Labels are the feature ids of the GeoJSON source, from 0.
    const fixturePoint& source = kClients[static_cast<size_t>(objects.labels.at(i))];
    EXPECT_NEAR(objects.positions[i].first, source.lon, 1e-7) << source.name;
    EXPECT_NEAR(objects.positions[i].second, source.lat, 1e-7) << source.name;
  }

  // On the sphere, the default there, the places are written at the longitudes and
  // latitudes the JSON reports.
  const processResult onSphere =
      runIn(scratch.path, planBin(),
            {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--weights",
             "data/objects.weights.txt", "--places", "3", "--json", "sphere.json", "--out",
             "sphere.gpkg"});
  ASSERT_EQ(onSphere.status, 0) << onSphere.err;
  const json spherePlan = json::parse(readFile(scratch.path / "sphere.json"));
  EXPECT_EQ(spherePlan["geometry"], "sphere");
  const layerRead spherePlaces = readLayer(scratch.path / "sphere.gpkg", "places");
  ASSERT_EQ(spherePlaces.positions.size(), spherePlan["places"].size());
  for (size_t i = 0; i < spherePlaces.positions.size(); ++i) {
    EXPECT_NEAR(spherePlaces.positions[i].first, spherePlan["places"][i]["x"].get<double>(), 1e-9);
    EXPECT_NEAR(spherePlaces.positions[i].second, spherePlan["places"][i]["y"].get<double>(), 1e-9);
  }
}

// A source in a projected CRS keeps it: the layers come back in its metres.
TEST(GisRoundTrip, AProjectedSourceComesBackInItsOwnCrs) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  ogr2ogr(scratch.path, {"-f", "GPKG", "-t_srs", "EPSG:32616", "utm.gpkg", "clients.geojson"});
  const processResult imported = import(
      scratch.path,
      {"--objects", "utm.gpkg", "--sites", "sites.geojson", "--decimals", "9", "--out", "data"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("CRS WGS 84 / UTM zone 16N"), std::string::npos) << imported.out;
  const processResult planned = runIn(scratch.path, planBin(),
                                      {"--objects", "data/objects.txt", "--sites", "data/sites.txt",
                                       "--planar", "--out", "plan.gpkg"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  const layerRead source = readLayer(scratch.path / "utm.gpkg", "clients");
  const layerRead objects = readLayer(scratch.path / "plan.gpkg", "objects");
  ASSERT_TRUE(objects.srs && source.srs);
  EXPECT_TRUE(objects.srs->IsSame(source.srs.get()));
  ASSERT_FALSE(objects.positions.empty());
  for (size_t i = 0; i < objects.positions.size(); ++i) {
    // A GeoPackage numbers its features from 1.
    const auto& at = source.positions.at(static_cast<size_t>(objects.labels.at(i) - 1));
    EXPECT_NEAR(objects.positions[i].first, at.first, 1e-3);
    EXPECT_NEAR(objects.positions[i].second, at.second, 1e-3);
  }
}

int64_t featureCount(const fs::path& file, const char* layer) {
  GDALAllRegister();
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(file.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!dataset) return -1;
  OGRLayer* l = layer == nullptr ? dataset->GetLayer(0) : dataset->GetLayerByName(layer);
  return l == nullptr ? -1 : l->GetFeatureCount();
}

// Every format the extension names holds the three layers, as layers of one file or
// as files beside the one named, for the planner and the report alike.
TEST(GisOutput, EveryFormatHoldsThePlacesRegionsAndObjects) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(kClients, std::size(kClients), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  ASSERT_EQ(import(scratch.path, {"--objects", "clients.geojson", "--sites", "sites.geojson",
                                  "--out", "data", "-L", "2"})
                .status,
            0);
  const processResult json = runIn(scratch.path, planBin(),
                                   {"--objects", "data/objects.txt", "--sites", "data/sites.txt",
                                    "--places", "2", "--json", "plan.json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json plan = nlohmann::json::parse(readFile(scratch.path / "plan.json"));
  const int64_t won = static_cast<int64_t>(plan["places"][0]["objects"].size() +
                                           plan["places"][1]["objects"].size());
  for (const char* extension : {".gpkg", ".geojson", ".fgb", ".shp", ".csv"}) {
    SCOPED_TRACE(extension);
    const std::string file = std::string("plan") + extension;
    const processResult run = runIn(scratch.path, planBin(),
                                    {"--objects", "data/objects.txt", "--sites", "data/sites.txt",
                                     "--places", "2", "--out", file});
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::string(extension) == ".gpkg") {
      EXPECT_EQ(featureCount(scratch.path / file, "places"), 2);
      EXPECT_EQ(featureCount(scratch.path / file, "regions"), 2);
      EXPECT_EQ(featureCount(scratch.path / file, "objects"), won);
    } else {
      EXPECT_EQ(featureCount(scratch.path / file, nullptr), 2);
      EXPECT_EQ(featureCount(scratch.path / (std::string("plan_regions") + extension), nullptr), 2);
      EXPECT_EQ(featureCount(scratch.path / (std::string("plan_objects") + extension), nullptr),
                won);
    }
    // The report's layers in the same format: its ranks and the best place without ties.
    const std::string reportFile = std::string("report") + extension;
    const processResult report =
        runIn(scratch.path, reportBin(), {"--conf", "data/conf.txt", "--out", reportFile});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(featureCount(scratch.path / reportFile,
                           std::string(extension) == ".gpkg" ? "places" : nullptr),
              3);
  }
  for (const char* name : {"plan.shp", "plan.shx", "plan.dbf", "plan.prj", "plan_objects.prj"}) {
    EXPECT_TRUE(fs::exists(scratch.path / name)) << name;
  }
  const processResult unknown =
      runIn(scratch.path, planBin(),
            {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--out", "plan.xyz"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("plan.xyz: no vector format GDAL writes has this extension"),
            std::string::npos)
      << unknown.err;
  EXPECT_EQ(unknown.out, "") << "refused before the plan";
}

// An area too large for one projection: the importer says so and what to do.
TEST(GisImport, ALargeAreaIsWarnedAbout) {
  const scratchFolder scratch;
  const fixturePoint wide[] = {{-124, 48, 1, "Seattle", 1},
                               {-70, 42, 2, "Boston", 1},
                               {-80, 25, 3, "Miami", 1},
                               {-118, 34, 4, "Los Angeles", 1}};
  writeFile(scratch.path / "clients.geojson", fixtureGeojson(wide, std::size(wide), false));
  writeFile(scratch.path / "sites.geojson", fixtureGeojson(kSites, std::size(kSites), false));
  const processResult run = import(
      scratch.path, {"--objects", "clients.geojson", "--sites", "sites.geojson", "--out", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(reportedScaleError(run.out), 0.01);
  EXPECT_NE(run.err.find("more than 1 %, and distances with it; import a smaller area, or name a "
                         "projection made for this one with --crs EPSG:XXXX"),
            std::string::npos)
      << run.err;
  // With a CRS of the user's own the scale is the CRS's (an equal-area conic here).
  const processResult own =
      import(scratch.path, {"--objects", "clients.geojson", "--sites", "sites.geojson", "--out",
                            "own", "--crs", "EPSG:5070"});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_NE(own.out.find("projected to kilometres with EPSG:5070 (NAD83 / Conus Albers)"),
            std::string::npos)
      << own.out;
}

}  // namespace
}  // namespace maxrnn::tools::testing
