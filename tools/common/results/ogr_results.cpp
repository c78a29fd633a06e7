/*
 * Builds the layers in which a plan or a report is written out: places, their regions and the
 * objects they win, and for a plan also its zones. An object gets one row for each place that wins
 * it, tied to that place by rank and, in a report, by kind as well. Values that do not apply to a
 * row are left unset. For a plan in longitude and latitude, polygons pass through lonLatPolygons,
 * which cuts them at the 180 degree meridian with OGR's geometry operations and gives their rings
 * a fixed direction.
 */
#include "common/results/ogr_results.h"

#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/outputs/geojson.h"
#include "planner/plan.h"
#include "planner/sphere.h"

namespace maxrnn::tools {

namespace {

// An empty string stands for no name; the callers then leave the name field unset.
std::string nameOf(const std::map<int32_t, std::string>& names, int32_t label) {
  const auto name = names.find(label);
  return name == names.end() ? std::string() : name->second;
}

vectorGeometry pointAt(double x, double y) {
  return {geometryKind::point, {{x, y}}, {}};
}

// A closed ring of four positions at least, else no region to draw.
vectorGeometry ringOf(const std::vector<planPoint>& region) {
  if (region.size() < 4) return {};
  vectorGeometry g{geometryKind::polygon, {}, {}};
  for (const planPoint& p : region) g.positions.push_back({p.x, p.y});
  return g;
}

// A longitude in -180 to 180, as the formats and RFC 7946 expect.
double wrappedLongitude(double lon) {
  if (lon >= -180 && lon <= 180) return lon;
  // The remainder to the nearest multiple of 360 lies in -180 to 180: 190 becomes -170. For 540
  // the tie goes to the even multiple, 720, which gives -180, and the next line turns that into
  // 180.
  const double wrapped = std::remainder(lon, 360.0);
  return wrapped == -180 ? 180 : wrapped;
}

vectorLayer placesLayer(std::vector<fieldSpec> fields) {
  return {"places", geometryKind::point, std::move(fields), {}};
}

// The geometry kind is an argument because a plan holds polygons, or multipolygons in longitude
// and latitude, while a report can mix shapes.
vectorLayer regionsLayer(geometryKind kind, std::vector<fieldSpec> fields) {
  return {"regions", kind, std::move(fields), {}};
}

// Shared by plans and reports. The object field is the index in the input, counted from 0, and
// label is the number the input gave it.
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

// Keeps the order of the list, so an index into list.items also finds its point here.
std::vector<planPoint> planPointsOfList(const pointList& list) {
  std::vector<planPoint> points;
  points.reserve(list.items.size());
  for (const point& p : list.items) points.push_back({p.coords[0], p.coords[1]});
  return points;
}

// What the objects won say in the objects layer: the place's kind and rank, and the
// distance to the site that serves each now.
struct objectContext {
  // A bare pointer that is not copied; the callers pass string literals, which outlive the
  // context.
  const char* kind;
  int32_t rank;
  // Empty when a rank has no witness point; placeDist is then left unset.
  std::optional<planPoint> place;
};

}  // namespace

// The names repeat the literals of the layer builders and must change with them. Zones come last,
// as planLayers appends them.
std::vector<std::string> resultLayerNames(bool zones) {
  std::vector<std::string> names = {"places", "regions", "objects"};
  if (zones) names.push_back("zones");
  return names;
}

namespace {

// Copies the rings as they are; for longitudes and latitudes planLayers cuts them afterwards.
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

std::unique_ptr<OGRLinearRing> linearRing(const std::vector<planarPoint>& positions) {
  auto ring = std::make_unique<OGRLinearRing>();
  for (const planarPoint& p : positions) ring->addPoint(p.x, p.y);
  // Adds the first position again only if the ends differ, so open and closed input both give a
  // closed ring.
  ring->closeRings();
  return ring;
}

// The polygons of a GEOS result, whatever collection holds them; lines and points
// where pieces only touch are no area.
void polygonsIn(const OGRGeometry* g, std::vector<std::unique_ptr<OGRPolygon>>& out) {
  // A failed OGR operation returns null, which counts here as no polygons.
  if (g == nullptr) return;
  // Flattening drops the Z and M variants of a type, so each case also matches those.
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPolygon:
      // The collection keeps ownership of its parts, so a clone goes into out.
      if (!g->IsEmpty()) out.emplace_back(g->toPolygon()->clone());
      break;
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      // A multipolygon is also a geometry collection in OGR, so one loop serves both, and the
      // recursion reaches polygons in nested collections.
      for (const OGRGeometry* part : g->toGeometryCollection()) polygonsIn(part, out);
      break;
    default:
      break;
  }
}

// Outer rings counter-clockwise, holes clockwise, longitudes moved west by shift
// and held within -180 to 180 (a cut at 180 may round a hair past it).
std::vector<std::vector<planarPoint>> ringsOf(const OGRPolygon& polygon, double shift = 0) {
  std::vector<std::vector<planarPoint>> rings;
  // Index 0 is the outer ring; index i from 1 on is hole i - 1.
  for (int i = 0; i < 1 + polygon.getNumInteriorRings(); ++i) {
    const OGRLinearRing* r = i == 0 ? polygon.getExteriorRing() : polygon.getInteriorRing(i - 1);
    std::vector<planarPoint> ring;
    for (int j = 0; j < r->getNumPoints(); ++j) {
      // With a shift of 360, 190 becomes -170, and a cut that came out just above 180 becomes -180
      // instead of falling below it.
      ring.push_back({std::clamp(r->getX(j) - shift, -180.0, 180.0), r->getY(j)});
    }
    const bool counterClockwise = signedArea(ring) > 0;
    // Reverses ring 0 if it runs clockwise and a hole if it runs counter-clockwise. A closed ring
    // stays closed when reversed.
    if (counterClockwise != (i == 0)) std::reverse(ring.begin(), ring.end());
    rings.push_back(std::move(ring));
  }
  return rings;
}

}  // namespace

// Takes polygons whose longitudes may run past 180 on either side. One that is valid and in range
// only has its rings turned the right way; any other is repaired if need be, cut into strips 360
// degrees wide, moved back into range and merged. One polygon can therefore give none, one or
// several.
std::vector<std::vector<std::vector<planarPoint>>> lonLatPolygons(
    const std::vector<std::vector<std::vector<planarPoint>>>& polygons) {
  std::vector<std::vector<std::vector<planarPoint>>> out;
  for (const auto& rings : polygons) {
    // Fewer than four positions make no closed ring with area, so the polygon is dropped together
    // with its holes.
    if (rings.empty() || rings[0].size() < 4) continue;
    // The outer ring alone gives the range, since the holes lie inside it.
    double low = INFINITY, high = -INFINITY;
    for (const planarPoint& p : rings[0]) {
      low = std::min(low, p.x);
      high = std::max(high, p.x);
    }
    OGRPolygon whole;
    // addRingDirectly takes ownership of the ring, hence the release.
    for (const auto& ring : rings) whole.addRingDirectly(linearRing(ring).release());
    if (low >= -180 && high <= 180 && whole.IsValid()) {
      out.push_back(ringsOf(whole));
      continue;
    }
    // Intersection needs valid input, so a ring that crosses itself goes through MakeValid first.
    // The repair can return null, and the polygon is then left out.
    std::unique_ptr<OGRGeometry> valid(whole.IsValid() ? whole.clone() : whole.MakeValid());
    if (!valid) continue;
    // The strips 180 + 360 (k - 1) to 180 + 360 k, each moved back into range.
    OGRMultiPolygon pieces;
    // For a ring from 170 to 190, first is floor(350 / 360) = 0 and last is floor(370 / 360) = 1,
    // so two strips are cut. A ring ending exactly at 180 also gets strip 1, but only touches it
    // along a line, which polygonsIn ignores.
    const auto first = static_cast<int64_t>(std::floor((low + 180) / 360));
    const auto last = static_cast<int64_t>(std::floor((high + 180) / 360));
    for (int64_t k = first; k <= last; ++k) {
      const double west = -180.0 + 360.0 * static_cast<double>(k), east = west + 360.0;
      OGRPolygon strip;
      // The strip reaches one degree beyond each pole, so its top and bottom edges do not run
      // along edges of the polygon at latitude 90 or -90.
      strip.addRingDirectly(
          linearRing({{west, -91}, {east, -91}, {east, 91}, {west, 91}, {west, -91}}).release());
      const std::unique_ptr<OGRGeometry> cut(valid->Intersection(&strip));
      std::vector<std::unique_ptr<OGRPolygon>> found;
      polygonsIn(cut.get(), found);
      for (auto& piece : found) {
        OGRPolygon moved;
        // Strip 1 holds 180 to 190 in that example and is moved to -180 to -170; strip -1 has a
        // negative shift and moves east.
        for (const auto& ring : ringsOf(*piece, 360.0 * static_cast<double>(k))) {
          moved.addRingDirectly(linearRing(ring).release());
        }
        // addGeometry stores a copy, so moved may go out of scope.
        pieces.addGeometry(&moved);
      }
    }
    // Pieces of one strip and the next meet along the meridian where a ring about a
    // pole was opened: one polygon there.
    const std::unique_ptr<OGRGeometry> merged(pieces.UnionCascaded());
    std::vector<std::unique_ptr<OGRPolygon>> found;
    // If the union fails and gives null, the pieces are used as they were cut, with the seam
    // between them.
    polygonsIn(merged ? merged.get() : &pieces, found);
    // The union may order its rings either way, so they pass through ringsOf again, this time
    // without a shift.
    for (const auto& piece : found) out.push_back(ringsOf(*piece));
  }
  return out;
}

// With lonLat, x and y are degrees and distances are great-circle kilometres; otherwise everything
// is planar. Places are written in the order of the result, and that order gives the rank.
std::vector<vectorLayer> planLayers(const planReport& report, bool lonLat) {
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
  // These references point into layers and end with its next growth. The zones layer is therefore
  // appended only after their last use.
  vectorLayer &places = layers[0], &regions = layers[1], &objects = layers[2];
  std::vector<planPoint> objectPoints, sitePoints;
  for (const labelledPoint& p : in.objects) objectPoints.push_back({p.x, p.y});
  for (const labelledPoint& p : in.sites) sitePoints.push_back({p.x, p.y});
  // The distance to the serving site, not capped by --max-radius.
  const std::vector<double> siteDistance =
      lonLat ? sphere_caps(objectPoints, sitePoints, params.k, INFINITY, params.threads).radiusKm
             : plan_radii(objectPoints, sitePoints, params.k, INFINITY, params.threads);
  // Measures placeDist in the same geometry and unit as siteDistance, so the two can be compared
  // within a row.
  const auto distance = [lonLat](planPoint a, planPoint b) {
    return lonLat ? sphere_haversineKm(a, b) : plan_distance(a, b);
  };
  // A region that crosses the 180 degree meridian is cut into several polygons, which need a
  // multipolygon.
  if (lonLat) regions.kind = geometryKind::multiPolygon;
  const std::vector<plannedPlace>& result = report.result->places;
  for (size_t i = 0; i < result.size(); ++i) {
    const plannedPlace& place = result[i];
    // Ranks count from 1, while the indices of sites, objects and candidates are written counting
    // from 0.
    const int32_t rank = static_cast<int32_t>(i) + 1;
    featureValues p(places);
    p.set("kind", std::string("place"))
        .set("rank", int64_t{rank})
        .set("mode", std::string(planModeKind(params.mode)))
        .set("value", place.value)
        .set("margin", place.margin)
        .set("objectsWon", static_cast<int64_t>(place.objects.size()))
        .set("objectIds", place.objects);
    if (place.siteAt >= 0) {
      const int32_t label = in.sites[static_cast<size_t>(place.siteAt)].label;
      p.set("siteAt", int64_t{place.siteAt}).set("siteLabel", int64_t{label});
      const std::string name = nameOf(report.siteNames, label);
      if (!name.empty()) p.set("siteName", name);
    }
    // Written as a rank: index 0 becomes 1, the rank of the row it refers to.
    if (place.samePlaceAs >= 0) p.set("samePlaceAs", int64_t{place.samePlaceAs + 1});
    // candidateOf may be shorter than the places, or empty, and a negative entry means that the
    // place is no candidate; both leave the candidate fields unset.
    if (i < report.candidateOf.size() && report.candidateOf[i] >= 0) {
      const int32_t candidate = report.candidateOf[i];
      p.set("candidate", int64_t{candidate})
          .set("candLabel", int64_t{in.candidates[static_cast<size_t>(candidate)].label});
      const size_t c = static_cast<size_t>(candidate);
      // The list of names may also be shorter than the candidates.
      if (c < in.candidateNames.size() && !in.candidateNames[c].empty()) {
        p.set("candName", in.candidateNames[c]);
      }
    }
    if (params.mode == planMode::places) {
      const planResult& plan = *report.result;
      p.set("chosen", std::string(plan.joint && !plan.jointApart ? "joint" : "greedy"));
      // These totals belong to the whole plan and are repeated on the row of each place. A total
      // of 130 against a greedyTotal of 120 gives a gain of 10. With jointApart set the row reads
      // "greedy" above but still carries them.
      if (plan.joint) {
        p.set("greedy", plan.greedyTotal)
            .set("gain", plan.total - plan.greedyTotal)
            .set("bound", plan.bound)
            .set("optimal", int64_t{plan.optimal ? 1 : 0});
      }
    }
    // Only the position written is wrapped; the distances below use the place's own coordinates.
    places.features.push_back(
        {pointAt(lonLat ? wrappedLongitude(place.x) : place.x, place.y), p.take()});
    if (place.region.size() >= 4 && lonLat) {
      vectorGeometry g{geometryKind::multiPolygon, {}, {}};
      std::vector<planarPoint> ring;
      for (const planPoint& q : place.region) ring.push_back({q.x, q.y});
      g.polygons = lonLatPolygons({{lonLatRegionRing(ring)}});
      // If cutting leaves no polygon, the region keeps its row and values, without geometry.
      if (g.polygons.empty()) g.kind = geometryKind::none;
      featureValues r(regions);
      r.set("kind", std::string("region"))
          .set("rank", int64_t{rank})
          .set("value", place.value)
          .set("objectsWon", static_cast<int64_t>(place.objects.size()));
      regions.features.push_back({std::move(g), r.take()});
    } else if (place.region.size() >= 4) {
      featureValues r(regions);
      r.set("kind", std::string("region"))
          .set("rank", int64_t{rank})
          .set("value", place.value)
          .set("objectsWon", static_cast<int64_t>(place.objects.size()));
      regions.features.push_back({ringOf(place.region), r.take()});
    }
    // An object won by two places gets two rows, each with that place's rank and placeDist.
    for (int32_t object : place.objects) {
      const labelledPoint& o = in.objects[static_cast<size_t>(object)];
      featureValues v(objects);
      v.set("kind", std::string("object"))
          .set("rank", int64_t{rank})
          .set("object", int64_t{object})
          .set("label", int64_t{o.label})
          .set("weight", planWeight(report, object))
          .set("siteDist", siteDistance[static_cast<size_t>(object)])
          .set("placeDist", distance({place.x, place.y}, {o.x, o.y}));
      const std::string name = nameOf(report.objectNames, o.label);
      if (!name.empty()) v.set("name", name);
      objects.features.push_back({pointAt(lonLat ? wrappedLongitude(o.x) : o.x, o.y), v.take()});
    }
  }
  // Either zones asked for or zones in the result are enough; asked for but without result, the
  // layer is there with no rows.
  if (!params.zones.empty() || !report.result->zones.empty()) {
    layers.push_back(zonesLayer(report));
    if (lonLat) {
      for (vectorFeature& zone : layers.back().features) {
        if (zone.geometry.kind == geometryKind::none) continue;
        zone.geometry.polygons = lonLatPolygons(zone.geometry.polygons);
        // As in zonesLayer, a zone left without polygons keeps its row.
        if (zone.geometry.polygons.empty()) zone.geometry.kind = geometryKind::none;
      }
    }
  }
  return layers;
}

// Planar throughout: no longitude is wrapped and no polygon is cut. Rows come from the method's
// ranks, the plane sweep's region and the strict best place, and kind has to tell them apart,
// since the sweep always has rank 1, which a method's rank can have too.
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
  // Appends one row for each object won, with the kind and rank of its place. In a report each
  // object weighs 1.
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
    p.set("kind", std::string("rank"))
        .set("rank", int64_t{rank.rank})
        .set("influenceValue", int64_t{rank.value})
        .set("value", static_cast<double>(rank.value))
        .set("objectsWon", static_cast<int64_t>(rank.objects.size()))
        .set("objectIds", rank.objects);
    // Stays as built by default when there is no witness. The rank still gets its row, and its
    // objects get theirs without placeDist.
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
    // The shape follows from the corners: a region shrunk to a point or a line is written as such,
    // and anything else as a polygon.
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
    p.set("kind", std::string("strictBest"))
        .set("rank", int64_t{0})
        .set("value", strict.value)
        .set("margin", strict.margin)
        .set("objectsWon", static_cast<int64_t>(strict.objects.size()))
        .set("objectIds", strict.objects);
    places.features.push_back({pointAt(strict.x, strict.y), p.take()});
    // Without a closed ring the strict place gets no region row, while its point and its objects
    // are still written.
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
