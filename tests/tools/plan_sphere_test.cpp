// maxrnn-plan --geographic: clients on both sides of longitude 180 are one group on
// the sphere (a plane of longitude and latitude would put them 350 degrees apart),
// the JSON says "sphere" and km, and what is not yet done on the sphere is refused
// with status 1 and nothing written; a folder of maxrnn-import is planned on the
// sphere by default. The GIS layers of a plan on the sphere are
// valid polygons within longitudes -180 to 180: split at 180, closed along a pole.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/outputs/geojson.h"
#include "common/results/ogr_results.h"
#include "planner/sphere.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

using json = nlohmann::ordered_json;

std::string planBin() {
  return programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
}

// Four clients within 60 km of (180, 0), two on each side of the line, served by a
// site 400 km east of them; a fifth client far away at (0, 0) with its own site.
void writeFixture(const fs::path& folder) {
  writeFile(folder / "objects.txt",
            "1 179.8 0.1\n2 179.7 -0.1\n3 -179.8 0.1\n4 -179.7 -0.1\n5 0 0\n");
  writeFile(folder / "sites.txt", "1 -176.4 0\n2 0.5 0\n");
}

TEST(PlanSphere, ClientsAcrossLongitude180AreOneGroupInKm) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult r = runIn(
      scratch.path, planBin(),
      {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--json", "plan.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Geometry: sphere"), std::string::npos) << r.out;
  const json plan = json::parse(readFile(scratch.path / "plan.json"));
  EXPECT_EQ(plan["geometry"], "sphere");
  EXPECT_EQ(plan["distance_unit"], "km");
  EXPECT_EQ(plan["total"], 4);
  const json& place = plan["places"][0];
  // Far from every edge, the ellipsoid agrees.
  EXPECT_EQ(place["value_wgs84"], 4);
  EXPECT_NE(r.out.find("Place 1 on WGS 84 (ellipsoidal distances and radii): value 4, as on the "
                       "sphere"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(place["objects"], json({0, 1, 2, 3}));
  const planPoint q{place["x"].get<double>(), place["y"].get<double>()};
  // The margin is in km: the witness lies that far inside every won cap.
  const double margin = place["margin"].get<double>();
  EXPECT_GT(margin, 1);
  const planPoint site{-176.4, 0};
  for (const planPoint o : {planPoint{179.8, 0.1}, {179.7, -0.1}, {-179.8, 0.1}, {-179.7, -0.1}}) {
    EXPECT_LE(sphere_haversineKm(q, o) + margin, sphere_haversineKm(o, site) * (1 + 1e-9));
  }
}

TEST(PlanSphere, MaxRadiusAndSeparationInKm) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  // 20 km reach no two of the clients together (they lie 22 km and more apart).
  const processResult r = runIn(scratch.path, planBin(),
                                {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic",
                                 "--max-radius", "10", "--json", "plan.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(readFile(scratch.path / "plan.json"))["total"], 1);
  const processResult alt =
      runIn(scratch.path, planBin(),
            {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--alternatives",
             "2", "--separation", "1000", "--json", "alt.json"});
  ASSERT_EQ(alt.status, 0) << alt.err;
  const json places = json::parse(readFile(scratch.path / "alt.json"))["places"];
  ASSERT_EQ(places.size(), 2u);
  EXPECT_GE(sphere_haversineKm({places[0]["x"], places[0]["y"]}, {places[1]["x"], places[1]["y"]}),
            1000 * (1 - 1e-9));
}

// Two places chosen together at least 100 km from every site: the group about 180
// and, 44 to 55 km west of client 5, a place far enough from its site (55 km east).
TEST(PlanSphere, JointPlacesKeepALeastSiteDistanceInKm) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult r =
      runIn(scratch.path, planBin(),
            {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--places", "2",
             "--joint", "--min-site-distance", "100", "--json", "plan.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json plan = json::parse(readFile(scratch.path / "plan.json"));
  EXPECT_EQ(plan["total"], 5);
  EXPECT_EQ(plan["optimal"], true);
  EXPECT_EQ(plan["min_site_distance"], 100);
  for (const json& place : plan["places"]) {
    const planPoint q{place["x"].get<double>(), place["y"].get<double>()};
    for (const planPoint site : {planPoint{-176.4, 0}, {0.5, 0}}) {
      EXPECT_GE(sphere_haversineKm(q, site), 100 * (1 - 1e-9));
    }
  }
}

TEST(PlanSphere, RefusesWhatTheSphereDoesNotDrawAndLatitudesBeyond90) {
  struct refused {
    std::vector<std::string> args;
    const char* objects;
    const char* message;
  };
  const refused cases[] = {
      {{}, "1 0 95\n", "object 1 is not a point of longitude and latitude"},
  };
  for (const refused& c : cases) {
    const scratchFolder scratch;
    writeFixture(scratch.path);
    if (c.objects != nullptr) writeFile(scratch.path / "objects.txt", c.objects);
    std::vector<std::string> args = {"--objects", "objects.txt", "--sites", "sites.txt",
                                     "--geographic"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const processResult r = runIn(scratch.path, planBin(), args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(scratch.path / "out.geojson"));
    EXPECT_FALSE(fs::exists(scratch.path / "out.html"));
  }
}

TEST(PlanSphere, AnImportedFolderIsPlannedOnTheImportersLongitudesAndLatitudes) {
  const scratchFolder scratch;
  // The clients of the first test, as the importer reads them, about longitude 180.
  writeFile(scratch.path / "clients.csv",
            "name,lon,lat\na,179.8,0.1\nb,179.7,-0.1\nc,-179.8,0.1\nd,-179.7,-0.1\ne,0,0\n");
  writeFile(scratch.path / "depots.csv", "name,lon,lat\nx,-176.4,0\ny,0.5,0\n");
  const processResult imported =
      runIn(scratch.path, importBin(),
            {"--objects", "clients.csv", "--sites", "depots.csv", "--out", "data", "-L", "2"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const json side = json::parse(readFile(scratch.path / "data" / "projection.json"));
  EXPECT_EQ(side["lonLat"]["objects"]["lonLat"], "objects.lonlat.txt");
  EXPECT_EQ(side["lonLat"]["sites"]["data"], "sites.txt");
  const processResult r = runIn(scratch.path, planBin(),
                                {"--objects", "data/objects.txt", "--sites", "data/sites.txt",
                                 "--geographic", "--json", "plan.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the importer's longitudes and latitudes"), std::string::npos) << r.out;
  const json plan = json::parse(readFile(scratch.path / "plan.json"));
  EXPECT_EQ(plan["total"], 4);
  EXPECT_GT(std::abs(plan["places"][0]["x"].get<double>()), 179);

  // The sphere is the default there; --planar keeps the importer's projection, and
  // so does a folder of an older import, without the longitudes and latitudes.
  struct geometryCase {
    std::vector<std::string> args;
    bool olderImport;
    const char* geometry;  // in the JSON
    const char* line;      // in the summary
  };
  const geometryCase cases[] = {
      {{}, false, "sphere", "Geometry: sphere;"},
      {{"--planar"},
       false,
       "plane",
       "Geometry: plane of the importer's projection (data/projection.json); x, y, distances, "
       "radii and margins in km (--planar; without it the plan is on the sphere)"},
      {{"--planar"},
       true,
       "plane",
       "(the folder holds no longitudes and latitudes of these data files, which maxrnn-import "
       "writes beside them: import again to plan on the sphere)"},
      {{},
       true,
       "plane",
       "Geometry: plane of the importer's projection (data/projection.json); x, y, distances, "
       "radii and margins in km (the folder holds no longitudes and latitudes of these data "
       "files, which maxrnn-import writes beside them: import again to plan on the sphere)"},
  };
  const std::string sideText = readFile(scratch.path / "data" / "projection.json");
  for (const geometryCase& c : cases) {
    json older = json::parse(sideText);
    if (c.olderImport) older.erase("lonLat");
    writeFile(scratch.path / "data" / "projection.json", older.dump(2) + "\n");
    std::vector<std::string> args = {"--objects",      "data/objects.txt", "--sites",
                                     "data/sites.txt", "--json",           "by-default.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const processResult run = runIn(scratch.path, planBin(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    const json chosen = json::parse(readFile(scratch.path / "by-default.json"));
    EXPECT_EQ(chosen.begin().key(), "geometry");
    EXPECT_EQ(chosen["geometry"], c.geometry);
    EXPECT_EQ(chosen["distance_unit"], "km");
    if (std::string(c.geometry) == "sphere") {
      EXPECT_EQ(chosen["places"], plan["places"]) << "the same plan as with --geographic";
    } else {
      // On the plane about the data's centre, places in km, far from 179 degrees.
      EXPECT_LT(std::abs(chosen["places"][0]["x"].get<double>()), 100);
      EXPECT_EQ(chosen["total"], 4);
    }
  }
}

// The longitudes and latitudes the sphere reads are inputs like the data files: no
// output may replace them.
TEST(PlanSphere, NoOutputReplacesTheImportersLongitudesAndLatitudes) {
  const scratchFolder scratch;
  writeFile(scratch.path / "clients.csv", "name,lon,lat\na,10,50\nb,10.1,50.1\nc,11,50\n");
  writeFile(scratch.path / "depots.csv", "name,lon,lat\nx,10.5,50.5\n");
  ASSERT_EQ(runIn(scratch.path, importBin(),
                  {"--objects", "clients.csv", "--sites", "depots.csv", "--out", "data", "-L", "1"})
                .status,
            0);
  for (const char* file : {"data/objects.lonlat.txt", "data/sites.lonlat.txt"}) {
    const std::string before = readFile(scratch.path / file);
    const processResult r =
        runIn(scratch.path, planBin(),
              {"--objects", "data/objects.txt", "--sites", "data/sites.txt", "--json", file});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_NE(r.err.find("longitudes and latitudes"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(scratch.path / file), before);
  }
}

TEST(PlanSphere, PlanarAndGeographicTogetherAreRefusedInOneLine) {
  const scratchFolder scratch;
  writeFixture(scratch.path);
  const processResult r = runIn(scratch.path, planBin(),
                                {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic",
                                 "--planar", "--json", "plan.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "maxrnn-plan: --planar and --geographic ask for two geometries: --planar plans on the "
            "importer's projection, --geographic on the sphere; give one of them\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(scratch.path / "plan.json"));
}

// Every feature of every layer of GIS files: geometries valid by GEOS, longitudes
// within -180 to 180; the features of each layer in order, the regions' parts and
// their total area in square degrees.
struct layersRead {
  std::vector<int> features;
  int regionParts = 0;
  double regionArea = 0;
};
layersRead readLayers(const std::vector<fs::path>& paths) {
  GDALAllRegister();
  layersRead read;
  for (const fs::path& path : paths) {
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    EXPECT_TRUE(dataset) << path;
    if (!dataset) continue;
    for (OGRLayer* layer : dataset->GetLayers()) {
      read.features.push_back(0);
      for (const auto& feature : *layer) {
        ++read.features.back();
        const OGRGeometry* g = feature->GetGeometryRef();
        if (g == nullptr) continue;
        EXPECT_TRUE(g->IsValid()) << path << " " << layer->GetName();
        OGREnvelope box;
        g->getEnvelope(&box);
        EXPECT_GE(box.MinX, -180) << path;
        EXPECT_LE(box.MaxX, 180) << path;
        EXPECT_GE(box.MinY, -90) << path;
        EXPECT_LE(box.MaxY, 90) << path;
        // A region reaching a pole surrounds it: every longitude.
        if (box.MaxY == 90 || box.MinY == -90) {
          EXPECT_EQ(box.MinX, -180) << path;
          EXPECT_EQ(box.MaxX, 180) << path;
        }
        // GDAL's GeoJSON and Shapefile write a MultiPolygon of one part as a Polygon.
        if (wkbFlatten(g->getGeometryType()) == wkbMultiPolygon) {
          read.regionParts += g->toMultiPolygon()->getNumGeometries();
          read.regionArea += g->toMultiPolygon()->get_Area();
        } else if (wkbFlatten(g->getGeometryType()) == wkbPolygon) {
          ++read.regionParts;
          read.regionArea += g->toPolygon()->get_Area();
        }
      }
    }
  }
  return read;
}

// Clients across longitude 180 and about both poles, each group with a site of its
// own: every region is a valid polygon in every format; the one across 180 in two
// parts, each about a pole in one part reaching the pole along every longitude.
TEST(PlanSphere, LayersAreValidPolygonsAcross180AndAboutThePoles) {
  const scratchFolder scratch;
  writeFile(scratch.path / "objects.txt",
            "1 179.8 0.1\n2 179.7 -0.1\n3 -179.8 0.1\n4 -179.7 -0.1\n"
            "5 0 89.9\n6 90 89.9\n7 180 89.9\n8 -90 89.9\n"
            "9 10 -89.8\n10 100 -89.8\n11 -170 -89.8\n");
  writeFile(scratch.path / "sites.txt", "1 -176.4 0\n2 45 86\n3 0 -86\n");
  for (const std::string extension : {".gpkg", ".geojson", ".shp", ".fgb"}) {
    const processResult r = runIn(scratch.path, planBin(),
                                  {"--objects", "objects.txt", "--sites", "sites.txt",
                                   "--geographic", "--places", "3", "--out", "plan" + extension});
    ASSERT_EQ(r.status, 0) << r.err;
    // A GeoPackage holds the three layers, the others one a file beside the first.
    std::vector<fs::path> files = {scratch.path / ("plan" + extension)};
    if (extension != ".gpkg") {
      for (const char* layer : {"_regions", "_objects"}) {
        files.push_back(scratch.path / ("plan" + std::string(layer) + extension));
      }
    }
    const layersRead read = readLayers(files);
    EXPECT_EQ(read.features, (std::vector<int>{3, 3, 11})) << extension;
    EXPECT_EQ(read.regionParts, 4) << extension;
    // The two regions about the poles reach some 4 degrees from them all round.
    EXPECT_GT(read.regionArea, 2 * 360 * 3.5) << extension;
  }
  const std::string text = readFile(scratch.path / "plan_regions.geojson");
  EXPECT_NE(text.find("MultiPolygon"), std::string::npos);
}

// Zones on the sphere in every output: the layers' zones valid polygons within
// -180 to 180 (the one about a pole reaching it along every longitude, the one
// across 180 in two parts), the JSON's rings as the planner gives them (unrolled
// past 180), the summary's sizes in km² and km, and the picture draws them.
TEST(PlanSphere, ZonesAcross180AndAboutAPoleInEveryOutput) {
  const scratchFolder scratch;
  writeFile(scratch.path / "objects.txt",
            "1 179.8 0.1\n2 179.7 -0.1\n3 -179.8 0.1\n4 -179.7 -0.1\n"
            "5 0 89.9\n6 90 89.9\n7 180 89.9\n8 -90 89.9\n");
  writeFile(scratch.path / "sites.txt", "1 -176.4 0\n2 45 86\n");
  for (const std::string extension : {".gpkg", ".geojson"}) {
    const processResult r =
        runIn(scratch.path, planBin(),
              {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--zones",
               "1,0.5", "--out", "plan" + extension, "--json", "plan.json", "--svg", "p.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Zone 2: wins at least 2 (50.00% of the best), 2 polygons, area "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" km across"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(data units)"), std::string::npos) << r.out;
    std::vector<fs::path> files = {scratch.path / ("plan" + extension)};
    if (extension != ".gpkg") {
      for (const char* layer : {"_regions", "_objects", "_zones"}) {
        files.push_back(scratch.path / ("plan" + std::string(layer) + extension));
      }
    }
    const layersRead read = readLayers(files);
    EXPECT_EQ(read.features, (std::vector<int>{1, 1, 4, 2})) << extension;
  }
  const json plan = json::parse(readFile(scratch.path / "plan.json"));
  ASSERT_EQ(plan["zones"].size(), 2u);
  const json& half = plan["zones"][1];
  EXPECT_EQ(half["min_value"], 2);
  ASSERT_EQ(half["polygons"].size(), 2u);
  bool aboutThePole = false, across180 = false;
  for (const json& polygon : half["polygons"]) {
    double west = INFINITY, east = -INFINITY, north = -INFINITY;
    for (const json& p : polygon[0]) {
      west = std::min(west, p[0].get<double>());
      east = std::max(east, p[0].get<double>());
      north = std::max(north, p[1].get<double>());
    }
    aboutThePole = aboutThePole || (north == 90 && east - west >= 360);
    across180 = across180 || (west < 180 && east > 180) || (west < -180 && east > -180);
  }
  EXPECT_TRUE(aboutThePole);
  EXPECT_TRUE(across180);
  const std::string svg = readFile(scratch.path / "p.svg");
  EXPECT_NE(svg.find("zone 50%: value &gt;= 2"), std::string::npos);
  EXPECT_NE(svg.find(" km²"), std::string::npos);
}

// The picture of a plan across 180 is of longitude and latitude about place 1:
// the region drawn whole beside the clients it wins, not half a world away.
TEST(PlanSphere, PictureDrawsTheRegionWholeAbout180) {
  const scratchFolder scratch;
  writeFile(scratch.path / "objects.txt",
            "1 179.8 0.1\n2 179.7 -0.1\n3 -179.8 0.1\n4 -179.7 -0.1\n");
  writeFile(scratch.path / "sites.txt", "1 -176.4 0\n");
  const processResult r =
      runIn(scratch.path, planBin(),
            {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--svg", "p.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Picture: p.svg"), std::string::npos) << r.out;
  const std::string svg = readFile(scratch.path / "p.svg");
  EXPECT_NE(svg.find("on the sphere, longitude and latitude in degrees"), std::string::npos);
  EXPECT_NE(svg.find(" degrees</text>"), std::string::npos);
}

// The split itself: a ring unrolled past 180 keeps its area in two parts; a ring
// about a pole, opened at longitude 30 and closed along the pole, is one polygon
// with an edge along the pole; a ring inside the range is kept as it is.
TEST(PlanSphere, LonLatPolygonsSplitAt180AndMergeAboutAPole) {
  struct splitCase {
    const char* name;
    std::vector<planarPoint> ring;
    size_t parts;
    double area;
  };
  const splitCase cases[] = {
      {"across 180", {{170, -5}, {190, -5}, {190, 5}, {170, 5}, {170, -5}}, 2, 200},
      {"about the north pole", {{30, 80}, {390, 80}, {390, 90}, {30, 90}, {30, 80}}, 1, 3600},
      {"about the south pole",
       {{-330, -80}, {30, -80}, {30, -90}, {-330, -90}, {-330, -80}},
       1,
       3600},
      {"inside", {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}, {-10, -5}}, 1, 200},
  };
  for (const splitCase& c : cases) {
    const auto polygons = lonLatPolygons({{c.ring}});
    EXPECT_EQ(polygons.size(), c.parts) << c.name;
    double area = 0;
    for (const auto& rings : polygons) {
      area += signedArea(rings.at(0));
      for (const planarPoint& p : rings.at(0)) {
        EXPECT_GE(p.x, -180) << c.name;
        EXPECT_LE(p.x, 180) << c.name;
      }
    }
    EXPECT_NEAR(area, c.area, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
