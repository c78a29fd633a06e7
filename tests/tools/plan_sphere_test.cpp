// maxrnn-plan --geographic: clients on both sides of longitude 180 are one group on
// the sphere (a plane of longitude and latitude would put them 350 degrees apart),
// the JSON says "sphere" and km, and what is not yet drawn on the sphere is refused
// with status 1 and nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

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
      {{"--geojson", "out.geojson"}, nullptr, "--geojson is not available with --geographic yet"},
      {{"--svg", "out.svg"}, nullptr, "--svg is not available with --geographic yet"},
      {{"--zones", "0.9"}, nullptr, "zones are not available on the sphere"},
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
    EXPECT_FALSE(fs::exists(scratch.path / "out.svg"));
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
}

}  // namespace
}  // namespace maxrnn::tools::testing
