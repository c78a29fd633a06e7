// What the planner's outputs draw of a plan built by hand: the zones as a layer of
// multipolygons (holes kept) in every format the extension names, greedy or joint
// marked on the places with the joint gain, and the same on the picture and the map
// page; each place its own colour there, in the legend too.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/results/ogr_results.h"
#include "common/planning/plan_output.h"
#include "common/planning/plan_svg.h"
#include "hand_plan.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

struct datasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};

std::unique_ptr<GDALDataset, datasetCloser> openVector(const fs::path& file) {
  GDALAllRegister();
  return std::unique_ptr<GDALDataset, datasetCloser>(
      GDALDataset::Open(file.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

// Every format holds the zones with their fields and holes, and the places say they
// were chosen together and by how much that beats one after another.
TEST(PlanLayers, ZonesAndTheJointMarkInEveryFormat) {
  const scratchFolder scratch;
  const handPlan hand;
  const planReport report = hand.report();
  const std::vector<vectorLayer> layers = planLayers(report);
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[3].name, "zones");
  EXPECT_EQ(resultLayerNames(true).back(), "zones");
  for (const char* extension : {".gpkg", ".geojson", ".fgb", ".shp", ".csv"}) {
    SCOPED_TRACE(extension);
    const std::string stem = std::string("plan") + extension;
    ogr_writeLayers((scratch.path / stem).string(), layers, std::nullopt);
    const bool oneFile = std::string(extension) == ".gpkg";
    const fs::path zonesFile =
        scratch.path / (oneFile ? stem : "plan_zones" + std::string(extension));
    const auto zonesData = openVector(zonesFile);
    ASSERT_TRUE(zonesData);
    OGRLayer* zones = oneFile ? zonesData->GetLayerByName("zones") : zonesData->GetLayer(0);
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->GetFeatureCount(), 2);
    zones->ResetReading();
    const double fractions[] = {0.5, 1}, minValues[] = {1.5, 3}, areas[] = {100, 1};
    const int polygonCounts[] = {2, 1}, holes[] = {1, 0};
    for (int i = 0; i < 2; ++i) {
      OGRFeatureUniquePtr f(zones->GetNextFeature());
      ASSERT_TRUE(f);
      EXPECT_EQ(f->GetFieldAsDouble("fraction"), fractions[i]);
      EXPECT_EQ(f->GetFieldAsDouble("min_value"), minValues[i]);
      EXPECT_EQ(f->GetFieldAsDouble("area"), areas[i]);
      EXPECT_NEAR(f->GetFieldAsDouble("across"), hand.result.zones[static_cast<size_t>(i)].across,
                  1e-12);
      const OGRGeometry* g = f->GetGeometryRef();
      ASSERT_NE(g, nullptr);
      // Formats that keep one kind of polygon (a Shapefile's) read one polygon as
      // such: the rings count the same.
      const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
      ASSERT_TRUE(type == wkbMultiPolygon || type == wkbPolygon) << type;
      const auto* polygons = type == wkbMultiPolygon ? g->toMultiPolygon() : nullptr;
      EXPECT_EQ(polygons ? polygons->getNumGeometries() : 1, polygonCounts[i]);
      const OGRPolygon* first = polygons ? polygons->getGeometryRef(0) : g->toPolygon();
      EXPECT_EQ(first->getNumInteriorRings(), holes[i]);
      EXPECT_NEAR(polygons ? polygons->get_Area() : first->get_Area(), areas[i], 1e-9);
    }
    const auto placesData = openVector(scratch.path / stem);
    ASSERT_TRUE(placesData);
    OGRLayer* places = oneFile ? placesData->GetLayerByName("places") : placesData->GetLayer(0);
    ASSERT_NE(places, nullptr);
    places->ResetReading();
    OGRFeatureUniquePtr place(places->GetNextFeature());
    ASSERT_TRUE(place);
    EXPECT_STREQ(place->GetFieldAsString("chosen"), "joint");
    EXPECT_EQ(place->GetFieldAsDouble("greedy"), 3);
    EXPECT_EQ(place->GetFieldAsDouble("gain"), 2);
    EXPECT_EQ(place->GetFieldAsDouble("bound"), 5);
    EXPECT_EQ(place->GetFieldAsInteger("optimal"), 1);
  }
  // Without zones asked for, no zones layer; greedy places say so.
  handPlan greedy;
  greedy.params.zones.clear();
  greedy.params.joint = false;
  greedy.result.zones.clear();
  greedy.result.joint = false;
  const std::vector<vectorLayer> three = planLayers(greedy.report());
  ASSERT_EQ(three.size(), 3u);
  const vectorLayer& placesLayer = three[0];
  size_t chosen = 0;
  while (placesLayer.fields[chosen].name != "chosen") ++chosen;
  EXPECT_EQ(std::get<std::string>(placesLayer.features[0].values[chosen]), "greedy");
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The numbers of an SVG attribute's value, in order: a path's or a rect's.
std::vector<double> numbersIn(const std::string& text) {
  std::vector<double> numbers;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end != p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) {
      numbers.push_back(v);
      p = end;
    } else {
      ++p;
    }
  }
  return numbers;
}

std::string attributeAfter(const std::string& svg, size_t from, const std::string& name) {
  const size_t at = svg.find(name + "=\"", from);
  if (at == std::string::npos) return "";
  const size_t begin = at + name.size() + 2;
  return svg.substr(begin, svg.find('"', begin) - begin);
}

// The picture says the places were chosen together and what that gains, lists each
// place in its own colour, shades the zones (holes cut out) and lists them.
TEST(PlanSvg, JointGainColoursAndZones) {
  const handPlan hand;
  const std::string svg = planSvg_build(hand.report());
  EXPECT_NE(svg.find("2 new sites chosen together win 5 (5 of 6 objects)"), std::string::npos);
  EXPECT_NE(svg.find("Chosen together: +2 (+66.67%)"), std::string::npos);
  for (size_t i = 0; i < 2; ++i) {
    const std::string swatch = "class=\"swatch\" cx=";
    EXPECT_NE(svg.find(std::string("r=\"5\" fill=\"") + planPlaceColour(i) + "\""),
              std::string::npos)
        << i;
    EXPECT_GE(countOf(svg, swatch), 2u);
  }
  EXPECT_STRNE(planPlaceColour(0), planPlaceColour(1));
  // Two bands on the plot, and again on the inset where it shows place 1.
  const size_t bands = countOf(svg, "fill-rule=\"evenodd\"");
  EXPECT_TRUE(bands == 2 || bands == 4) << bands;
  EXPECT_NE(svg.find("zone 50%: value &gt;= 1.5"), std::string::npos);
  EXPECT_NE(svg.find("area 100, across 24.1661"), std::string::npos);
  EXPECT_NE(svg.find("zone 100%: value &gt;= 3"), std::string::npos);

  handPlan greedy;
  greedy.result.joint = false;
  EXPECT_NE(planSvg_build(greedy.report()).find("2 new sites placed one after another win 5"),
            std::string::npos);
}

// Places at one point share a marker; it stands beside their region and the objects
// they win, with a leader line to the point, not on them.
TEST(PlanSvg, AMergedMarkerStandsBesideWhatItsPlacesWin) {
  handPlan hand;
  hand.params.mode = planMode::alternatives;
  hand.params.joint = false;
  hand.result.joint = false;
  hand.result.zones.clear();
  hand.result.places[1] = hand.result.places[0];
  hand.result.places[1].samePlaceAs = 0;
  const std::string svg = planSvg_build(hand.report());
  const size_t marker = svg.find("class=\"place\" data-ranks=\"1, 2\"");
  ASSERT_NE(marker, std::string::npos) << svg;
  const std::vector<double> rect = {std::stod(attributeAfter(svg, marker, "x")),
                                    std::stod(attributeAfter(svg, marker, "y")),
                                    std::stod(attributeAfter(svg, marker, "width")),
                                    std::stod(attributeAfter(svg, marker, "height"))};
  const size_t leader = svg.find("class=\"leader\"");
  ASSERT_NE(leader, std::string::npos);
  ASSERT_LT(leader, marker);
  // What the marker must not cover: the region (its path) and the objects won.
  const size_t region = svg.find("fill-opacity=\"0.2\"");
  ASSERT_NE(region, std::string::npos);
  const std::vector<double> ring = numbersIn(attributeAfter(svg, svg.rfind("<path", region), "d"));
  ASSERT_GE(ring.size(), 8u);
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (size_t i = 0; i + 1 < ring.size(); i += 2) {
    minX = std::min(minX, ring[i]);
    maxX = std::max(maxX, ring[i]);
    minY = std::min(minY, ring[i + 1]);
    maxY = std::max(maxY, ring[i + 1]);
  }
  const bool apart =
      rect[0] > maxX || rect[0] + rect[2] < minX || rect[1] > maxY || rect[1] + rect[3] < minY;
  EXPECT_TRUE(apart) << "marker " << rect[0] << " " << rect[1] << ", region " << minX << "-" << maxX
                     << " " << minY << "-" << maxY;
  const std::vector<double> line = numbersIn(attributeAfter(svg, leader, "d"));
  ASSERT_EQ(line.size(), 4u);
  EXPECT_NEAR(line[2], rect[0] + rect[2] / 2, 0.1);
  EXPECT_NEAR(line[3], rect[1] + rect[3] / 2, 0.1);
}

}  // namespace
}  // namespace maxrnn::tools::testing
