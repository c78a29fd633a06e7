/*
 * Turns a computed plan or an influence report into in-memory vector layers of places, regions,
 * objects won and, for a plan, zones. planLayers and reportLayers each build the empty layers
 * first, then walk the results, filling one featureValues per row by field name and moving it into
 * its layer. Objects and sites are referred to by their index in the input lists, and that index
 * also selects the precomputed distance to the serving site. Fields that do not apply to a row
 * stay unset. Nothing is written to disk here, and positions stay in planar data coordinates.
 */
#include "common/outputs/ogr_results.h"

#include <cmath>

#include "common/outputs/geojson.h"
#include "planner/plan.h"

namespace maxrnn::tools {

namespace {

// A label without an entry gives an empty string; callers test for that and leave the name field
// unset instead of writing an empty text.
std::string nameOf(const std::map<int32_t, std::string>& names, int32_t label) {
  const auto name = names.find(label);
  return name == names.end() ? std::string() : name->second;
}

vectorGeometry pointAt(double x, double y) {
  return {geometryKind::point, {{x, y}}, {}};
}

// A closed ring of four positions at least, else no region to draw.
vectorGeometry ringOf(const std::vector<planPoint>& region) {
  // A closed ring repeats its first position at the end, so a triangle already takes four. Fewer
  // gives the default geometry, whose kind is none.
  if (region.size() < 4) return {};
  vectorGeometry g{geometryKind::polygon, {}, {}};
  for (const planPoint& p : region) g.positions.push_back({p.x, p.y});
  return g;
}

vectorLayer placesLayer(std::vector<fieldSpec> fields) {
  return {"places", geometryKind::point, std::move(fields), {}};
}

// The kind is the caller's choice: polygon where each region is a ring, none where the rows of one
// layer may mix kinds.
vectorLayer regionsLayer(geometryKind kind, std::vector<fieldSpec> fields) {
  return {"regions", kind, std::move(fields), {}};
}

// Shared by both builders so that the objects table has one schema. A row stands for an object won
// by one place, so an object that appears under two places gets two rows, told apart by kind and
// rank.
vectorLayer objectsLayer() {
  return {"objects",
          geometryKind::point,
          {{"kind", fieldKind::text},
           {"rank", fieldKind::integer},
           {"object", fieldKind::integer},
           {"label", fieldKind::integer},
           {"name", fieldKind::text},
           {"weight", fieldKind::real},
           {"siteDist", fieldKind::real},
           {"placeDist", fieldKind::real}},
          {}};
}

// Keeps the order of the list, so an object's index is valid for the list, for these points and
// for the distances computed from them.
std::vector<planPoint> planPointsOfList(const pointList& list) {
  std::vector<planPoint> points;
  points.reserve(list.items.size());
  for (const point& p : list.items) points.push_back({p.coords[0], p.coords[1]});
  return points;
}

// What the objects won say in the objects layer: the place's kind and rank, and the
// distance to the site that serves each now.
struct objectContext {
  // Borrowed, not copied: the text must outlive the call that uses it. The callers below pass
  // string literals.
  const char* kind;
  int32_t rank;
  // Empty when no position is known for the place; placeDist is then left unset.
  std::optional<planPoint> place;
};

}  // namespace

// Must list the same names in the same order as the layers built below, since output paths are
// derived from names and the first layer gets the named file. Pass true for zones only where
// planLayers appends that layer, which depends on its own condition; reportLayers has none.
std::vector<std::string> resultLayerNames(bool zones) {
  std::vector<std::string> names = {"places", "regions", "objects"};
  if (zones) names.push_back("zones");
  return names;
}

namespace {

// One row per zone, with all its polygons in a single multiPolygon. Rings are copied in the order
// and direction they arrive, so the plan must already deliver the outer ring first and closed
// rings.
vectorLayer zonesLayer(const planReport& report) {
  vectorLayer layer{"zones",
                    geometryKind::multiPolygon,
                    {{"fraction", fieldKind::real},
                     {"min_value", fieldKind::real},
                     {"area", fieldKind::real},
                     {"across", fieldKind::real}},
                    {}};
  for (const planZone& zone : report.result->zones) {
    vectorGeometry g{geometryKind::multiPolygon, {}, {}};
    for (const auto& rings : zone.polygons) {
      std::vector<std::vector<planarPoint>> polygon;
      for (const auto& ring : rings) {
        std::vector<planarPoint> positions;
        positions.reserve(ring.size());
        for (const planPoint& p : ring) positions.push_back({p.x, p.y});
        polygon.push_back(std::move(positions));
      }
      g.polygons.push_back(std::move(polygon));
    }
    // A zone without area (no place wins that much) keeps its row, without geometry.
    if (g.polygons.empty()) g.kind = geometryKind::none;
    featureValues v(layer);
    v.set("fraction", zone.fraction)
        .set("min_value", zone.minValue)
        .set("area", zone.area)
        .set("across", zone.across);
    layer.features.push_back({std::move(g), v.take()});
  }
  return layer;
}

}  // namespace

// Expects report.inputs, params and result to be set, as they are dereferenced without a test.
// Places are visited in result order, and each adds its place row, a region row if it has one, and
// a row per object won.
std::vector<vectorLayer> planLayers(const planReport& report) {
  const planInputs& in = *report.inputs;
  const planParameters& params = *report.params;
  std::vector<vectorLayer> layers = {
      placesLayer({{"kind", fieldKind::text},
                   {"rank", fieldKind::integer},
                   {"mode", fieldKind::text},
                   {"value", fieldKind::real},
                   {"margin", fieldKind::real},
                   {"objectsWon", fieldKind::integer},
                   {"objectIds", fieldKind::integerList},
                   {"siteAt", fieldKind::integer},
                   {"siteLabel", fieldKind::integer},
                   {"siteName", fieldKind::text},
                   {"samePlaceAs", fieldKind::integer},
                   {"candidate", fieldKind::integer},
                   {"candLabel", fieldKind::integer},
                   {"candName", fieldKind::text},
                   {"chosen", fieldKind::text},
                   {"greedy", fieldKind::real},
                   {"gain", fieldKind::real},
                   {"bound", fieldKind::real},
                   {"optimal", fieldKind::integer}}),
      regionsLayer(geometryKind::polygon, {{"kind", fieldKind::text},
                                           {"rank", fieldKind::integer},
                                           {"value", fieldKind::real},
                                           {"objectsWon", fieldKind::integer}}),
      objectsLayer()};
  // These refer to elements of the layers vector, so nothing may be appended to it while they are
  // in use; growth could move the elements.
  vectorLayer &places = layers[0], &regions = layers[1], &objects = layers[2];
  std::vector<planPoint> objectPoints, sitePoints;
  for (const labelledPoint& p : in.objects) objectPoints.push_back({p.x, p.y});
  for (const labelledPoint& p : in.sites) sitePoints.push_back({p.x, p.y});
  // The distance to the serving site, not capped by --max-radius.
  const std::vector<double> siteDistance =
      plan_radii(objectPoints, sitePoints, params.k, INFINITY, params.threads);
  const std::vector<plannedPlace>& result = report.result->places;
  for (size_t i = 0; i < result.size(); ++i) {
    const plannedPlace& place = result[i];
    // Ranks count from 1 while the result is indexed from 0: result[0] is written as rank 1.
    const int32_t rank = static_cast<int32_t>(i) + 1;
    featureValues p(places);
    // The casts name the variant's alternative: a bare size_t would not convert, as int64_t and
    // double are either both candidates or both narrowing.
    p.set("kind", std::string("place"))
        .set("rank", int64_t{rank})
        .set("mode", std::string(planModeKind(params.mode)))
        .set("value", place.value)
        .set("margin", place.margin)
        .set("objectsWon", static_cast<int64_t>(place.objects.size()))
        .set("objectIds", place.objects);
    // A negative siteAt means no site. Otherwise it is a 0-based index into the sites and is
    // written as such, beside the site's own label.
    if (place.siteAt >= 0) {
      const int32_t label = in.sites[static_cast<size_t>(place.siteAt)].label;
      p.set("siteAt", int64_t{place.siteAt}).set("siteLabel", int64_t{label});
      const std::string name = nameOf(report.siteNames, label);
      if (!name.empty()) p.set("siteName", name);
    }
    // Stored as an index but written as a rank, so that it can be matched with the rank column:
    // index 0 becomes 1. Negative means no such place.
    if (place.samePlaceAs >= 0) p.set("samePlaceAs", int64_t{place.samePlaceAs + 1});
    // candidateOf may be shorter than the places, and a negative entry means no candidate. The
    // number written is the 0-based index, unlike samePlaceAs.
    if (i < report.candidateOf.size() && report.candidateOf[i] >= 0) {
      const int32_t candidate = report.candidateOf[i];
      p.set("candidate", int64_t{candidate})
          .set("candLabel", int64_t{in.candidates[static_cast<size_t>(candidate)].label});
      const size_t c = static_cast<size_t>(candidate);
      // Candidate names are looked up by index, not by label as site and object names are, and the
      // list may be shorter than the candidates.
      if (c < in.candidateNames.size() && !in.candidateNames[c].empty()) {
        p.set("candName", in.candidateNames[c]);
      }
    }
    if (params.mode == planMode::places) {
      const planResult& plan = *report.result;
      // The comparison figures are written whenever a joint result exists, even if "greedy" is the
      // one chosen. With a total of 12 and a greedy total of 10, gain is 2.
      p.set("chosen", std::string(plan.joint && !plan.jointApart ? "joint" : "greedy"));
      if (plan.joint) {
        p.set("greedy", plan.greedyTotal)
            .set("gain", plan.total - plan.greedyTotal)
            .set("bound", plan.bound)
            .set("optimal", int64_t{plan.optimal ? 1 : 0});
      }
    }
    // take() moves the values out, so p must be complete by now and must not be used again.
    places.features.push_back({pointAt(place.x, place.y), p.take()});
    // The same limit as in ringOf, so a row without geometry never enters the regions layer.
    if (place.region.size() >= 4) {
      featureValues r(regions);
      r.set("kind", std::string("region"))
          .set("rank", int64_t{rank})
          .set("value", place.value)
          .set("objectsWon", static_cast<int64_t>(place.objects.size()));
      regions.features.push_back({ringOf(place.region), r.take()});
    }
    for (int32_t object : place.objects) {
      const labelledPoint& o = in.objects[static_cast<size_t>(object)];
      featureValues v(objects);
      v.set("kind", std::string("object"))
          .set("rank", int64_t{rank})
          .set("object", int64_t{object})
          .set("label", int64_t{o.label})
          .set("weight", planWeight(report, object))
          .set("siteDist", siteDistance[static_cast<size_t>(object)])
          .set("placeDist", plan_distance({place.x, place.y}, {o.x, o.y}));
      const std::string name = nameOf(report.objectNames, o.label);
      if (!name.empty()) v.set("name", name);
      objects.features.push_back({pointAt(o.x, o.y), v.take()});
    }
  }
  // Appended last because it may reallocate layers and invalidate the three references above.
  // Zones that were requested but came out empty still produce the layer, without rows.
  if (!params.zones.empty() || !report.result->zones.empty()) {
    layers.push_back(zonesLayer(report));
  }
  return layers;
}

// Rows of up to three origins share these layers, told apart by the kind column: the ranks, the
// plane sweep's centre and region, and the strict best place. Fields that one origin lacks stay
// unset in its rows.
std::vector<vectorLayer> reportLayers(const reportModel& model) {
  std::vector<vectorLayer> layers = {
      placesLayer({{"kind", fieldKind::text},
                   {"rank", fieldKind::integer},
                   {"influenceValue", fieldKind::integer},
                   {"value", fieldKind::real},
                   {"margin", fieldKind::real},
                   {"objectsWon", fieldKind::integer},
                   {"objectIds", fieldKind::integerList},
                   {"witness", fieldKind::text},
                   {"reproduces", fieldKind::integer}}),
      // The plane sweep's region may have no area: a Point or a LineString.
      regionsLayer(geometryKind::none, {{"kind", fieldKind::text},
                                        {"rank", fieldKind::integer},
                                        {"value", fieldKind::real},
                                        {"sampledAverage", fieldKind::real}}),
      objectsLayer()};
  vectorLayer &places = layers[0], &regions = layers[1], &objects = layers[2];
  const std::vector<planPoint> objectPoints = planPointsOfList(model.cfg->oList);
  const std::vector<double> siteDistance =
      plan_radii(objectPoints, planPointsOfList(model.cfg->pList), model.cfg->k, INFINITY);
  // Takes indexes into the object list and appends one row for each. It writes through the objects
  // reference, so layers must not grow between calls.
  auto addObjects = [&](const std::vector<int32_t>& won, const objectContext& context) {
    for (int32_t object : won) {
      const planPoint o = objectPoints[static_cast<size_t>(object)];
      const int32_t label = model.cfg->oList.items[static_cast<size_t>(object)].label;
      featureValues v(objects);
      v.set("kind", std::string(context.kind))
          .set("rank", int64_t{context.rank})
          .set("object", int64_t{object})
          .set("label", int64_t{label})
          .set("weight", 1.0)
          .set("siteDist", siteDistance[static_cast<size_t>(object)]);
      if (context.place) v.set("placeDist", plan_distance(*context.place, o));
      const std::string name = nameOf(model.objectNames, label);
      if (!name.empty()) v.set("name", name);
      objects.features.push_back({pointAt(o.x, o.y), v.take()});
    }
  };
  for (const rankReport& rank : model.ranks) {
    featureValues p(places);
    // The count goes into influenceValue as an integer and into value as a real, so that value can
    // be compared with the strict best's, which is a real.
    p.set("kind", std::string("rank"))
        .set("rank", int64_t{rank.rank})
        .set("influenceValue", int64_t{rank.value})
        .set("value", static_cast<double>(rank.value))
        .set("objectsWon", static_cast<int64_t>(rank.objects.size()))
        .set("objectIds", rank.objects);
    // Stays of kind none if no witness was found: the rank keeps its row without geometry, and its
    // objects are still listed, without placeDist.
    vectorGeometry at;
    std::optional<planPoint> place;
    if (rank.witness.found) {
      at = pointAt(rank.witness.x, rank.witness.y);
      place = planPoint{rank.witness.x, rank.witness.y};
      p.set("witness", std::string(rank.witness.source))
          .set("reproduces", int64_t{rank.witness.reproducesSet ? 1 : 0});
    } else {
      p.set("witness", std::string("none found"));
    }
    places.features.push_back({at, p.take()});
    addObjects(rank.objects, {"rank", rank.rank, place});
  }
  if (model.region) {
    const regionReport& region = *model.region;
    featureValues p(places);
    p.set("kind", std::string("planeSweepCentre"))
        .set("rank", int64_t{1})
        .set("value", static_cast<double>(region.objectsAtCentre.size()))
        .set("objectsWon", static_cast<int64_t>(region.objectsAtCentre.size()))
        .set("objectIds", region.objectsAtCentre);
    places.features.push_back({pointAt(region.centreX, region.centreY), p.take()});
    const regionShape shape = regionShapeOf(region.corners);
    vectorGeometry g;
    g.positions = shape.positions;
    // Any kind other than point or lineString is taken as a polygon, so a new regionKind would
    // need its own case here.
    g.kind = shape.kind == regionKind::point        ? geometryKind::point
             : shape.kind == regionKind::lineString ? geometryKind::lineString
                                                    : geometryKind::polygon;
    featureValues r(regions);
    r.set("kind", std::string("planeSweepRegion"))
        .set("rank", int64_t{1})
        .set("value", static_cast<double>(region.objectsAtCentre.size()))
        .set("sampledAverage", region.sampledAverage);
    regions.features.push_back({g, r.take()});
    addObjects(region.objectsAtCentre,
               {"planeSweepCentre", 1, planPoint{region.centreX, region.centreY}});
  }
  // Without an object won there is no place to show.
  if (model.strict && !model.strict->objects.empty()) {
    const plannedPlace& strict = *model.strict;
    featureValues p(places);
    // Rank 0 keeps this place apart from the plane sweep's, which uses 1. influenceValue, witness
    // and reproduces stay unset.
    p.set("kind", std::string("strictBest"))
        .set("rank", int64_t{0})
        .set("value", strict.value)
        .set("margin", strict.margin)
        .set("objectsWon", static_cast<int64_t>(strict.objects.size()))
        .set("objectIds", strict.objects);
    places.features.push_back({pointAt(strict.x, strict.y), p.take()});
    if (strict.region.size() >= 4) {
      featureValues r(regions);
      r.set("kind", std::string("strictBestRegion"))
          .set("rank", int64_t{0})
          .set("value", strict.value);
      regions.features.push_back({ringOf(strict.region), r.take()});
    }
    addObjects(strict.objects, {"strictBest", 0, planPoint{strict.x, strict.y}});
  }
  return layers;
}

}  // namespace maxrnn::tools
