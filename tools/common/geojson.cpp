/*
 * Turns a report model into one GeoJSON FeatureCollection. The features come in a fixed order: the
 * ranks, then the plane-sweep region, then the planner's best place without ties and its region,
 * the last three only when the model has them. Coordinates pass through written(), which decides
 * between planar data and degrees, and shapes are judged after that step so that the geometry type
 * fits the numbers in the file. geojson_write builds the whole text first and then hands it over
 * for writing.
 */
#include "common/geojson.h"

#include <algorithm>
#include <cmath>

#include "common/output_file.h"

namespace maxrnn::tools {

namespace {

using json = nlohmann::ordered_json;

// A position as written: the coordinates, or longitude and latitude to 1e-7 degrees.
planarPoint written(const reportModel& model, double x, double y) {
  // Without a projection the coordinates go out unrounded.
  if (!model.proj) return {x, y};
  const lonLat ll = projection_inverse(*model.proj, {x, y});
  auto round7 = [](double v) { return std::round(v * 1e7) / 1e7; };
  return {round7(ll.lon), round7(ll.lat)};
}

json position(const planarPoint& p) {
  return json::array({p.x, p.y});
}

json position(const reportModel& model, double x, double y) {
  return position(written(model, x, y));
}

// Fills parallel arrays: entry n of the ids, labels and names belongs to the same object. Each id
// is an index into oList, so it must be within that list.
void addObjects(json& properties, const reportModel& model, const std::vector<int32_t>& objects) {
  json ids = json::array(), labels = json::array(), names = json::array();
  for (int32_t i : objects) {
    const int32_t label = model.cfg->oList.items[static_cast<size_t>(i)].label;
    ids.push_back(i);
    labels.push_back(label);
    if (!model.objectNames.empty()) {
      const auto name = model.objectNames.find(label);
      // A label without a name gets null rather than being skipped, which would shift the later
      // names against their labels.
      names.push_back(name == model.objectNames.end() ? json(nullptr) : json(name->second));
    }
  }
  properties["objectsWon"] = objects.size();
  properties["objectIds"] = ids;
  properties["objectLabels"] = labels;
  if (!model.objectNames.empty()) properties["objectNames"] = names;
}

json rankFeature(const reportModel& model, const rankReport& rank) {
  json properties = {{"kind", "rank"}, {"rank", rank.rank}, {"influenceValue", rank.value}};
  addObjects(properties, model, rank.objects);
  // GeoJSON allows a null geometry, so a rank without a witness keeps its feature and its objects.
  json geometry = nullptr;
  if (rank.witness.found) {
    geometry = {{"type", "Point"},
                {"coordinates", position(model, rank.witness.x, rank.witness.y)}};
    properties["witness"] = rank.witness.source;
    properties["witnessReproducesSet"] = rank.witness.reproducesSet;
  } else {
    properties["witness"] = "none found";
  }
  return {{"type", "Feature"}, {"geometry", geometry}, {"properties", properties}};
}

json regionGeometry(const reportModel& model, const fourPoint& corners) {
  // Shaped on the written positions: rounding to 1e-7 degrees can merge corners
  // that differ in the data.
  fourPoint shown;
  // written() is applied to each corner in place, so the corner order that regionRing depends on
  // is kept.
  for (int j = 0; j < 4; ++j) {
    const planarPoint p = written(model, corners.x[j], corners.y[j]);
    shown.x[j] = p.x;
    shown.y[j] = p.y;
  }
  const regionShape shape = regionShapeOf(shown);
  json positions = json::array();
  for (const planarPoint& p : shape.positions) positions.push_back(position(p));
  // The nesting differs by type: a point takes one position, a line a list of positions, and a
  // polygon a list of rings, here just the outer one.
  switch (shape.kind) {
    case regionKind::point:
      return {{"type", "Point"}, {"coordinates", positions[0]}};
    case regionKind::lineString:
      return {{"type", "LineString"}, {"coordinates", positions}};
    case regionKind::polygon:
      break;
  }
  return {{"type", "Polygon"}, {"coordinates", json::array({positions})}};
}

json regionFeature(const reportModel& model, const regionReport& region) {
  // The sampled average and the value at the centre are separate figures. The object lists added
  // below belong to the centre, so objectsWon equals influenceValueAtCentre.
  json properties = {{"kind", "planeSweepRegion"},
                     {"rank", 1},
                     {"sampledAverageInfluenceValue", region.sampledAverage},
                     {"centre", position(model, region.centreX, region.centreY)},
                     {"influenceValueAtCentre", region.objectsAtCentre.size()}};
  addObjects(properties, model, region.objectsAtCentre);
  return {{"type", "Feature"},
          {"geometry", regionGeometry(model, region.corners)},
          {"properties", properties}};
}

// Where a new site wins the same objects as the planner's place. Rounding to 1e-7
// degrees can leave a ring of a few metres without area: then its first position.
json plannedRegionGeometry(const reportModel& model, const plannedPlace& place) {
  std::vector<planarPoint> ring;
  for (const planPoint& p : place.region) {
    const planarPoint shown = written(model, p.x, p.y);
    // Drops a position equal to the one before it, which rounding can produce. The first position
    // repeated at the end stays, since only neighbours are compared.
    if (ring.empty() || shown.x != ring.back().x || shown.y != ring.back().y) {
      ring.push_back(shown);
    }
  }
  // A closed triangle already has 4 positions, so fewer enclose nothing. The negated test also
  // sends a NaN or clockwise area to the point. ring.front() needs a region that is not empty,
  // which addStrictFeatures ensures.
  if (ring.size() < 4 || !(signedArea(ring) > 0)) {
    return {{"type", "Point"}, {"coordinates", position(ring.front())}};
  }
  json positions = json::array();
  for (const planarPoint& p : ring) positions.push_back(position(p));
  return {{"type", "Polygon"}, {"coordinates", json::array({positions})}};
}

// Dereferences model.strict without a test, so the caller must have checked that it is set.
void addStrictFeatures(json& features, const reportModel& model) {
  const plannedPlace& strict = *model.strict;
  json properties = {
      {"kind", "strictBest"}, {"value", strict.objects.size()}, {"margin", strict.margin}};
  addObjects(properties, model, strict.objects);
  features.push_back(
      {{"type", "Feature"},
       {"geometry", {{"type", "Point"}, {"coordinates", position(model, strict.x, strict.y)}}},
       {"properties", properties}});
  // The point stands on its own when the planner gave no region.
  if (strict.region.empty()) return;
  features.push_back(
      {{"type", "Feature"},
       {"geometry", plannedRegionGeometry(model, strict)},
       {"properties", {{"kind", "strictBestRegion"}, {"value", strict.objects.size()}}}});
}

}  // namespace

// Shoelace sum, positive for a counterclockwise ring. No edge is added from the last position to
// the first, so the ring must repeat its first position. The unit square (0,0), (1,0), (1,1),
// (0,1), (0,0) sums to 2 and gives 1.
double signedArea(const std::vector<planarPoint>& ring) {
  double twice = 0;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty ring.
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    twice += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
  }
  return twice / 2.0;
}

std::vector<planarPoint> regionRing(const fourPoint& c) {
  // Corner 1 is the lowest, 3 the rightmost, 4 the highest, 2 the leftmost.
  std::vector<planarPoint> ring = {
      {c.x[0], c.y[0]}, {c.x[2], c.y[2]}, {c.x[3], c.y[3]}, {c.x[1], c.y[1]}, {c.x[0], c.y[0]}};
  // GeoJSON wants outer rings counterclockwise. Reversing a closed ring leaves it closed.
  if (signedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
  return ring;
}

// Picks the simplest geometry that holds the four corners: one distinct position is a point, no
// area is a line, and the rest is a polygon. Equality is exact, so corners that differ in the last
// bit stay apart.
regionShape regionShapeOf(const fourPoint& corners) {
  auto same = [](const planarPoint& a, const planarPoint& b) { return a.x == b.x && a.y == b.y; };
  std::vector<planarPoint> distinct;
  for (int j = 0; j < 4; ++j) {
    const planarPoint p{corners.x[j], corners.y[j]};
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const planarPoint& q) { return same(p, q); })) {
      distinct.push_back(p);
    }
  }
  if (distinct.size() == 1) return {regionKind::point, distinct};
  std::vector<planarPoint> ring = regionRing(corners);
  if (signedArea(ring) == 0) {
    // Along a line the lexicographic order is the order on the line: its ends are
    // the first and the last.
    const auto [low, high] = std::minmax_element(
        distinct.begin(), distinct.end(),
        [](const auto& a, const auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // The iterators point into distinct, and the positions are copied out before it goes away. At
    // least two distinct corners remain here, so the ends differ.
    return {regionKind::lineString, {*low, *high}};
  }
  // Two equal corners next to each other leave a triangle: a, a, d, b, a becomes a, d, b, a. If
  // the repeat is at the end, a, c, d, a, a becomes a, c, d, a, so the ring stays closed.
  ring.erase(std::unique(ring.begin(), ring.end(), same), ring.end());
  return {regionKind::polygon, ring};
}

json geojson_build(const reportModel& model) {
  json features = json::array();
  // Readers of the file meet the ranks in the order of model.ranks.
  for (const rankReport& rank : model.ranks) features.push_back(rankFeature(model, rank));
  if (model.region) features.push_back(regionFeature(model, *model.region));
  // Without an object won there is no place to show.
  if (model.strict && !model.strict->objects.empty()) addStrictFeatures(features, model);
  const std::string coordinates =
      model.proj ? "longitude and latitude in degrees, converted back from the planar "
                   "kilometres of the data files with the projection in " +
                       model.projectionFile
                 : "planar data coordinates [x, y] as in the data files, not longitude and "
                   "latitude";
  json properties = {{"generator", "maxrnn-report"},
                     {"coordinates", coordinates},
                     {"method", model.method},
                     {"methodName", methodName(model.method)},
                     {"k", model.cfg->k},
                     {"L", model.cfg->L},
                     {"objects", model.cfg->oList.items.size()},
                     {"sites", model.cfg->pList.items.size()},
                     {"bestValue", bestValue(model)}};
  if (model.strict) properties["bestValueWithoutTies"] = model.strict->objects.size();
  // Compares the planner's two places, with and without ties, so it needs both;
  // bestValueWithoutTies above needs only the strict one.
  if (model.tied && model.strict) {
    const plannedPlace &tied = *model.tied, &strict = *model.strict;
    properties["check"] = {{"by", "the planner, exact in double precision"},
                           {"bestValue", tied.objects.size()},
                           {"bestPoint", position(model, tied.x, tied.y)},
                           {"bestValueWithoutTies", strict.objects.size()},
                           {"bestPointWithoutTies", position(model, strict.x, strict.y)}};
  }
  return {{"type", "FeatureCollection"}, {"properties", properties}, {"features", features}};
}

void geojson_write(const std::string& path, const reportModel& model) {
  // dump(1) indents by one blank, and ordered_json keeps the keys in the order they were added.
  // dump throws on text that is not valid UTF-8, which would happen before writeFileAtomically is
  // entered.
  writeFileAtomically(path, geojson_build(model).dump(1) + '\n');
}

}  // namespace maxrnn::tools
