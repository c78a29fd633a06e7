// The report's layers as GeoJSON, written through OGR, parse and follow RFC 7946: a
// FeatureCollection of Features, positions [x, y] of two finite numbers, Polygon
// rings closed and counter-clockwise with an area, and a region without area written
// as a Point or a LineString; the planner's best place without ties and its region
// follow the method's features.
#include "common/outputs/geojson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/outputs/ogr_output.h"
#include "common/results/ogr_results.h"
#include "run_fixtures.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

using json = nlohmann::json;

bool isPosition(const json& position) {
  return position.is_array() && position.size() == 2 && position[0].is_number() &&
         position[1].is_number() && std::isfinite(position[0].get<double>()) &&
         std::isfinite(position[1].get<double>());
}

double ringArea(const json& ring) {
  double twice = 0;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    twice += ring[i][0].get<double>() * ring[i + 1][1].get<double>() -
             ring[i + 1][0].get<double>() * ring[i][1].get<double>();
  }
  return twice / 2;
}

// The rules of RFC 7946 that the report's output can break.
void expectRfc7946(const json& document) {
  ASSERT_EQ(document.at("type"), "FeatureCollection");
  EXPECT_FALSE(document.contains("crs"));  // removed from the format
  ASSERT_TRUE(document.at("features").is_array());
  for (const json& feature : document["features"]) {
    ASSERT_EQ(feature.at("type"), "Feature");
    ASSERT_TRUE(feature.contains("geometry") && feature.contains("properties"));
    EXPECT_TRUE(feature["properties"].is_object() || feature["properties"].is_null());
    const json& geometry = feature["geometry"];
    if (geometry.is_null()) continue;
    const std::string type = geometry.at("type");
    if (type == "Point") {
      EXPECT_TRUE(isPosition(geometry.at("coordinates"))) << geometry.dump();
      continue;
    }
    if (type == "LineString") {
      const json& line = geometry.at("coordinates");
      ASSERT_GE(line.size(), 2u);
      for (const json& position : line) EXPECT_TRUE(isPosition(position));
      EXPECT_NE(line.front(), line.back()) << "a line of one position is a Point";
      continue;
    }
    ASSERT_EQ(type, "Polygon");
    const json& rings = geometry.at("coordinates");
    ASSERT_TRUE(rings.is_array() && !rings.empty());
    for (size_t r = 0; r < rings.size(); ++r) {
      const json& ring = rings[r];
      ASSERT_GE(ring.size(), 4u);
      for (const json& position : ring) EXPECT_TRUE(isPosition(position));
      EXPECT_EQ(ring.front(), ring.back()) << "a ring ends where it starts";
      // The exterior ring runs counter-clockwise, holes clockwise.
      if (r == 0) {
        EXPECT_GT(ringArea(ring), 0.0);
      } else {
        EXPECT_LT(ringArea(ring), 0.0);
      }
    }
  }
}

reportModel modelFor(config& cfg, methodOutcome& run) {
  run = runMethod(cfg, "");
  reportModel model = buildReport(cfg, run);
  planBestPlaces(model, planPointsOf(cfg.oList, ""), planPointsOf(cfg.pList, ""), false);
  return model;
}

// The places and regions files of the report's GeoJSON as one collection, and the
// objects file beside it.
struct writtenLayers {
  json document;
  json objects;
};

writtenLayers writeLayers(const reportModel& model) {
  const scratchFolder scratch;
  const std::string path = (scratch.path / "r.geojson").string();
  ogr_writeLayers(path, reportLayers(model), model.proj, "GeoJSON");
  writtenLayers written;
  written.document = json::parse(readFile(scratch.path / "r.geojson"));
  const json regions = json::parse(readFile(scratch.path / "r_regions.geojson"));
  for (const json& feature : regions["features"]) written.document["features"].push_back(feature);
  written.objects = json::parse(readFile(scratch.path / "r_objects.geojson"));
  return written;
}

std::vector<json> featuresOfKind(const json& document, const std::string& kind) {
  std::vector<json> features;
  for (const json& feature : document["features"]) {
    if (feature["properties"]["kind"] == kind) features.push_back(feature);
  }
  return features;
}

TEST(GeoJson, EveryMethodWritesValidCollections) {
  for (int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("method " + std::to_string(method));
    config cfg = makeConfig(21, {.objects = 40, .sites = 20, .method = method, .L = 4});
    methodOutcome run;
    const reportModel model = modelFor(cfg, run);
    const writtenLayers written = writeLayers(model);
    const json& document = written.document;
    expectRfc7946(document);
    expectRfc7946(written.objects);
    const std::vector<json> features = featuresOfKind(document, "rank");
    EXPECT_EQ(features.size(), method == 4 ? 0u : model.ranks.size());
    EXPECT_EQ(featuresOfKind(document, "planeSweepRegion").size(), method == 4 ? 1u : 0u);
    EXPECT_EQ(featuresOfKind(document, "planeSweepCentre").size(), method == 4 ? 1u : 0u);
    EXPECT_EQ(document["features"].size(), features.size() + (method == 4 ? 2 : 0) + 2);
    // Every object won, once per place that wins it.
    size_t won = model.strict->objects.size();
    for (const rankReport& rank : model.ranks) won += rank.objects.size();
    if (model.region) won += model.region->objectsAtCentre.size();
    EXPECT_EQ(written.objects["features"].size(), won);
    // The planner's best place without ties, at its own coordinates, and its region.
    const std::vector<json> strict = featuresOfKind(document, "strictBest");
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(strict[0]["properties"]["value"], model.strict->objects.size());
    EXPECT_EQ(strict[0]["properties"]["objectIds"].get<std::vector<int32_t>>(),
              model.strict->objects);
    EXPECT_EQ(strict[0]["geometry"]["coordinates"],
              json::array({model.strict->x, model.strict->y}));
    const std::vector<json> region = featuresOfKind(document, "strictBestRegion");
    ASSERT_EQ(region.size(), 1u);
    EXPECT_EQ(region[0]["geometry"]["type"], "Polygon");
    for (size_t i = 0; method != 4 && i < features.size(); ++i) {
      const json& properties = features[i]["properties"];
      EXPECT_EQ(properties["rank"], i + 1);
      EXPECT_EQ(properties["influenceValue"], model.ranks[i].value);
      EXPECT_EQ(properties["objectIds"].get<std::vector<int32_t>>(), model.ranks[i].objects);
      // Positions are [x, y]: the witness's own coordinates, in that order.
      EXPECT_EQ(features[i]["geometry"]["coordinates"][0].get<double>(), model.ranks[i].witness.x);
      EXPECT_EQ(features[i]["geometry"]["coordinates"][1].get<double>(), model.ranks[i].witness.y);
    }
  }
}

// With the importer's projection the positions are longitude and latitude.
TEST(GeoJson, ProjectedDataAreWrittenAsLongitudeAndLatitude) {
  for (int method : {2, 4}) {
    config cfg = makeConfig(22, {.objects = 40, .sites = 15, .method = method, .extent = 800});
    methodOutcome run;
    reportModel model = modelFor(cfg, run);
    model.proj = projection_make("OGC:CRS84", projection_localDefinition(-98.5, 39.5));
    model.projectionFile = "projection.json";
    const json document = writeLayers(model).document;
    expectRfc7946(document);
    const json& geometry = document["features"][0]["geometry"];
    const json& position =
        geometry["type"] == "Point" ? geometry["coordinates"] : geometry["coordinates"][0][0];
    // 800 km of data lie within about ten degrees of the reference.
    EXPECT_NEAR(position[0].get<double>(), -98.5 + 5, 6);
    EXPECT_NEAR(position[1].get<double>(), 39.5 + 3.6, 4);
  }
}

// A u segment (a, b) and a v segment (c, d) give corners (u - v, u + v) / sqrt 2.
TEST(RegionRing, IsClosedAndCounterClockwise) {
  const double s = std::sqrt(2.0);
  auto corners = [&](double a, double b, double c, double d) {
    fourPoint p;
    const double u[4] = {a, a, b, b}, v[4] = {c, d, c, d};
    for (int j = 0; j < 4; ++j) p.x[j] = (u[j] - v[j]) / s, p.y[j] = (u[j] + v[j]) / s;
    return p;
  };
  for (const fourPoint& region :
       {corners(0, 1, 0, 1), corners(2, 5, -1, 0.5), corners(-3, -2, 4, 9)}) {
    const std::vector<planarPoint> ring = regionRing(region);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front().x, ring.back().x);
    EXPECT_EQ(ring.front().y, ring.back().y);
    EXPECT_GT(signedArea(ring), 0.0);
  }
  // The unit square of the rotated space has area 1 in data coordinates too.
  EXPECT_NEAR(signedArea(regionRing(corners(0, 1, 0, 1))), 1.0, 1e-12);
}

fourPoint cornersAt(const std::vector<planarPoint>& p) {
  fourPoint c;
  for (int j = 0; j < 4; ++j)
    c.x[j] = p[static_cast<size_t>(j)].x, c.y[j] = p[static_cast<size_t>(j)].y;
  return c;
}

// Corners 1 to 4 are (u low, v low), (u low, v high), (u high, v low), (u high, v
// high) of the rotated segments: a segment of zero length merges them in pairs.
TEST(RegionShape, PointLineOrPolygonFromTheCorners) {
  struct shapeCase {
    const char* name;
    std::vector<planarPoint> corners;
    regionKind kind;
    std::vector<planarPoint> positions;  // for the polygon, the ring's distinct corners
  };
  const planarPoint a{1.5, -2}, b{4, 0.5}, c{2.5, 3};
  const shapeCase cases[] = {
      {"one point", {a, a, a, a}, regionKind::point, {a}},
      {"v segment of zero length", {a, a, b, b}, regionKind::lineString, {a, b}},
      {"u segment of zero length", {b, a, b, a}, regionKind::lineString, {a, b}},
      // Three corners on one line: the ends, not the middle one.
      {"collinear corners",
       {{0, 0}, {2, 2}, {1, 1}, {1, 1}},
       regionKind::lineString,
       {{0, 0}, {2, 2}}},
      {"vertical line",
       {{3, 5}, {3, -1}, {3, 5}, {3, -1}},
       regionKind::lineString,
       {{3, -1}, {3, 5}}},
      {"square",
       {{0, -1}, {-1, 0}, {1, 0}, {0, 1}},
       regionKind::polygon,
       {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
      // Two corners merged, the other two apart: a triangle without a repeated position.
      {"triangle", {a, b, c, c}, regionKind::polygon, {a, b, c}},
  };
  for (const shapeCase& t : cases) {
    SCOPED_TRACE(t.name);
    const regionShape shape = regionShapeOf(cornersAt(t.corners));
    ASSERT_EQ(shape.kind, t.kind);
    std::vector<planarPoint> positions = shape.positions;
    if (t.kind == regionKind::polygon) {
      EXPECT_GT(signedArea(positions), 0.0);
      ASSERT_GE(positions.size(), 4u);
      EXPECT_EQ(positions.front().x, positions.back().x);
      EXPECT_EQ(positions.front().y, positions.back().y);
      for (size_t i = 0; i + 1 < positions.size(); ++i) {
        EXPECT_FALSE(positions[i].x == positions[i + 1].x && positions[i].y == positions[i + 1].y)
            << "repeated position " << i;
      }
      positions.pop_back();
      // The same corners in some rotation of the expected order.
      ASSERT_EQ(positions.size(), t.positions.size());
      auto at = std::find_if(positions.begin(), positions.end(), [&](const planarPoint& p) {
        return p.x == t.positions[0].x && p.y == t.positions[0].y;
      });
      ASSERT_NE(at, positions.end());
      std::rotate(positions.begin(), at, positions.end());
    }
    ASSERT_EQ(positions.size(), t.positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      EXPECT_EQ(positions[i].x, t.positions[i].x) << i;
      EXPECT_EQ(positions[i].y, t.positions[i].y) << i;
    }
  }
}

// The plane sweep's region as the layers write it, planar and projected.
TEST(GeoJson, RegionWithoutAreaIsAPointOrALineString) {
  config cfg = makeConfig(23, {.objects = 40, .sites = 15, .method = 4, .extent = 800});
  methodOutcome run;
  reportModel model = modelFor(cfg, run);
  ASSERT_TRUE(model.region);
  struct geometryCase {
    const char* name;
    std::vector<planarPoint> corners;
    bool projected;
    const char* type;
  };
  const planarPoint a{100, 200}, b{130, 170};
  const geometryCase cases[] = {
      {"planar point", {a, a, a, a}, false, "Point"},
      {"planar line", {a, b, a, b}, false, "LineString"},
      {"planar polygon", {{0, -1}, {-1, 0}, {1, 0}, {0, 1}}, false, "Polygon"},
      {"projected line", {a, b, a, b}, true, "LineString"},
      {"projected polygon", {{0, -1}, {-1, 0}, {1, 0}, {0, 1}}, true, "Polygon"},
  };
  for (const geometryCase& t : cases) {
    SCOPED_TRACE(t.name);
    model.region->corners = cornersAt(t.corners);
    model.proj.reset();
    if (t.projected) {
      model.proj = projection_make("OGC:CRS84", projection_localDefinition(-98.5, 39.5));
    }
    const json document = writeLayers(model).document;
    expectRfc7946(document);
    const json geometry = featuresOfKind(document, "planeSweepRegion").at(0)["geometry"];
    EXPECT_EQ(geometry["type"], t.type) << geometry.dump();
    if (!t.projected && std::string(t.type) == "LineString") {
      EXPECT_EQ(geometry["coordinates"], json::parse("[[100, 200], [130, 170]]"));
    }
    if (!t.projected && std::string(t.type) == "Point") {
      EXPECT_EQ(geometry["coordinates"], json::parse("[100, 200]"));
    }
  }
}

}  // namespace
}  // namespace maxrnn::tools::testing
