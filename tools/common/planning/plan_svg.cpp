/*
 * Turns a finished plan into one SVG page: a clipped map, a legend with the totals beside it and,
 * when the first place's region is tiny, a magnified inset below the legend. Text is appended to
 * one string throughout, so the order of the calls is the stacking order of the picture. A
 * viewport maps data coordinates to pixels, and the same scene routine draws both the map and the
 * inset, each with its own viewport and style. The legend and the inset report the height they
 * used, which places what follows and sizes the page. Places are handled by their zero-based
 * position in the report, and one is added only where a rank is printed.
 */
#include "common/planning/plan_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "common/output_file.h"
#include "common/render/svg_page.h"
#include "common/render/svg_scene.h"

namespace maxrnn::tools {

using namespace svg;

namespace {

constexpr double kPanelWidth = 300;  // legend and inset, right of the plot
// Place 1 gets a magnified inset when its region spans less than this share of the
// plot.
constexpr double kInsetBelowShare = 0.05;
// A group's label lists this many ranks, then how many more.
constexpr size_t kLabelRanks = 4;

constexpr const char* kZoneColour = "#fcc419";

// The first entry is also the colour of the legend's sample region, won object and marker, so
// those samples look like place 1.
constexpr const char* kPalette[] = {kBestColour, "#1971c2", "#2f9e44", "#ae3ec9", "#f08c00",
                                    "#0c8599",   "#e03131", "#5f3dc4", "#66a80f", "#d6336c"};

}  // namespace

// Takes the zero-based position, not the printed rank. The ten colours repeat: position 10 (rank
// 11) gets the colour of position 0 again.
const char* planPlaceColour(size_t place) {
  return kPalette[place % (sizeof kPalette / sizeof kPalette[0])];
}

const char* planZoneColour() {
  return kZoneColour;
}

// One zone gets 0.3, the cap; three get 0.25 each and five 0.15 each, so the shades of a full
// stack never add up to more than 0.75. The test for zero keeps the division defined.
double planZoneOpacity(size_t zones) {
  // Stacked from the lowest fraction up, each band adds the same shade: the zones
  // of higher fractions, inside the lower ones, come out darker.
  return zones == 0 ? 0 : std::min(0.3, 0.75 / static_cast<double>(zones));
}

namespace {

const char* placeColour(size_t place) {
  return planPlaceColour(place);
}

}  // namespace

// Returns positions in the report's zones and leaves the zones themselves in place: fractions 0.9,
// 0.5, 0.75 give 1, 2, 0. The stable sort keeps zones of equal fraction in the report's order. Map
// and legend both go through this order.
std::vector<size_t> planZonesUpward(const planReport& report) {
  const std::vector<planZone>& zones = report.result->zones;
  std::vector<size_t> order(zones.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return zones[a].fraction < zones[b].fraction; });
  return order;
}

namespace {

std::vector<size_t> zonesUpward(const planReport& report) {
  return planZonesUpward(report);
}

// Each zone one path of its polygons' rings, holes cut out by the even-odd rule.
void drawZones(std::string& out, const planReport& report, const viewport& view) {
  const std::vector<planZone>& zones = report.result->zones;
  for (size_t z : zonesUpward(report)) {
    // All rings of all polygons of the zone must end up in this one path: the even-odd rule cuts a
    // hole only when the hole and its outer ring belong to the same path element.
    std::string path;
    for (const auto& rings : zones[z].polygons) {
      for (const auto& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
          append(path, "%c%.2f %.2f", i == 0 ? 'M' : 'L', view.px(ring[i].x), view.py(ring[i].y));
        }
        path += 'Z';
      }
    }
    if (path.empty()) continue;
    std::string opening;
    // The element is left open inside its d attribute; appendSplitPath gets this opening and the
    // path data separately.
    append(opening,
           "<path fill=\"%s\" fill-opacity=\"%.3f\" fill-rule=\"evenodd\" stroke=\"%s\" "
           "stroke-opacity=\"0.6\" stroke-width=\"0.8\" d=\"",
           kZoneColour, planZoneOpacity(zones.size()), kZoneColour);
    appendSplitPath(out, opening, path);
  }
}

const std::vector<plannedPlace>& placesOf(const planReport& report) {
  return report.result->places;
}

// Places drawn as one marker: those at one point, and those within a few pixels of
// the first of the group.
struct markerGroup {
  // The first entry is the group's best rank. It decides the marker's colour and whether the group
  // is numbered at all.
  std::vector<size_t> places;  // positions in the report, ascending
  double x = 0, y = 0;         // the first place's
  bool onePoint = true;        // every place of the group lies exactly there
};

// Goes through the places by rank. Each joins the group of the place it coincides with, else the
// earliest group whose first place is within nearPixels, else it starts a group. Distance is
// measured to the group's first place only, so groups do not chain: with 8 pixels, places at 0, 6
// and 12 in a row give one group of the first two and a second one for the third. The groups come
// out ordered by their first place.
std::vector<markerGroup> groupPlaces(const planReport& report, const viewport& view,
                                     double nearPixels) {
  const std::vector<plannedPlace>& places = placesOf(report);
  std::vector<markerGroup> groups;
  std::vector<size_t> groupOf(places.size(), 0);
  // The groups' first places by cells of nearPixels on the plot: a group within reach
  // lies in one of the nine cells around a place, however many candidates there are.
  std::unordered_map<int64_t, std::vector<size_t>> cells;
  // The cell must not be smaller than nearPixels, or a group within reach could lie outside the
  // nine cells searched. The floor of 1 keeps the divisions below defined when nearPixels is 0.
  const double cell = std::max(nearPixels, 1.0);
  // Two distant cells can share a key, for example (1, 0) and (0, 1000003). That only adds groups
  // to look at, since the distance is checked before a place joins.
  auto cellKey = [](int64_t cx, int64_t cy) { return cx * 1000003 + cy; };
  for (size_t i = 0; i < places.size(); ++i) {
    const plannedPlace& place = places[i];
    const double px = view.px(place.x), py = view.py(place.y);
    // Off the window (an inset's), a place is not drawn: it stands alone.
    const bool shown = view.shows(place.x, place.y, 2 * cell);
    // Rounds down rather than towards zero because pixels just outside the window can be negative:
    // a cast alone would put -0.5 and 0.5 in the same cell and make that cell twice as wide.
    const int64_t cx = shown ? static_cast<int64_t>(std::floor(px / cell)) : 0;
    const int64_t cy = shown ? static_cast<int64_t>(std::floor(py / cell)) : 0;
    // One past the last group stands for "none found"; it is also the index a new group will get.
    size_t g = groups.size();
    // groupOf is filled only for positions below i, hence the second condition. This case comes
    // before the search by pixels, so coinciding places stay together even outside the window.
    if (place.samePlaceAs >= 0 && static_cast<size_t>(place.samePlaceAs) < i) {
      g = groupOf[static_cast<size_t>(place.samePlaceAs)];
    } else if (shown) {
      for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
          const auto found = cells.find(cellKey(cx + dx, cy + dy));
          if (found == cells.end()) continue;
          for (size_t j : found->second) {
            if (j < g &&
                std::hypot(px - view.px(groups[j].x), py - view.py(groups[j].y)) <= nearPixels) {
              g = j;  // the earliest group within reach
            }
          }
        }
      }
    }
    if (g == groups.size()) {
      groups.push_back({{}, place.x, place.y, true});
      // Groups outside the window are not entered, so no place can join them by pixel distance,
      // only through samePlaceAs.
      if (shown) cells[cellKey(cx, cy)].push_back(g);
    } else if (place.x != groups[g].x || place.y != groups[g].y) {
      groups[g].onePoint = false;
    }
    groups[g].places.push_back(i);
    groupOf[i] = g;
  }
  return groups;
}

// Positions 0, 2, 5, 6 and 9 give "1, 3, 6, 7 +1": four ranks, then the number of those left out.
std::string groupLabel(const markerGroup& group) {
  std::string label;
  for (size_t i = 0; i < group.places.size() && i < kLabelRanks; ++i) {
    label += (i == 0 ? "" : ", ") + std::to_string(group.places[i] + 1);
  }
  if (group.places.size() > kLabelRanks) {
    label += " +" + std::to_string(group.places.size() - kLabelRanks);
  }
  return label;
}

// What differs between the map and the inset. planSvg_build fills the fields by position, so their
// order matters; markerClass comes last and keeps its default there.
struct planScene {
  double dotRadius = 2;
  double siteSize = 5;
  size_t detailed = 10;  // places whose regions and wins are drawn
  size_t labelled = 30;  // places whose markers are numbered
  double nearPixels = 8;
  const char* markerClass = "place";
};

void drawSites(std::string& out, const planReport& report, const viewport& view, double size) {
  std::string path;
  for (const labelledPoint& p : report.inputs->sites) {
    if (!view.shows(p.x, p.y, size)) continue;
    const double x = view.px(p.x), y = view.py(p.y);
    // A triangle around the point: for size 5 the tip is 5 above it, the base 3.5 below it and 10
    // wide. All sites share one path, so they cost one element's attributes rather than one per
    // site.
    append(path, "M%.1f %.1fl%.1f %.1fh%.1fZ", x, y - size, size, 1.7 * size, -2 * size);
  }
  if (path.empty()) return;
  std::string opening;
  append(opening, "<path fill=\"%s\" stroke=\"white\" stroke-width=\"%.1f\" d=\"", kSiteColour,
         std::min(0.8, size / 4));
  appendSplitPath(out, opening, path);
}

// Lines join the region's vertices and the closing Z adds the last edge, so the first vertex need
// not be repeated.
void drawRegion(std::string& out, const viewport& view, const plannedPlace& place,
                const char* colour) {
  if (place.region.empty()) return;
  out += "<path d=\"";
  for (size_t i = 0; i < place.region.size(); ++i) {
    append(out, "%c%.2f %.2f", i == 0 ? 'M' : 'L', view.px(place.region[i].x),
           view.py(place.region[i].y));
  }
  // A region smaller than a pixel still shows as its outline.
  append(out,
         "Z\" fill=\"%s\" fill-opacity=\"0.2\" stroke=\"%s\" stroke-width=\"1.2\" "
         "stroke-linejoin=\"round\"/>\n",
         colour, colour);
}

double markerWidth(const std::string& label) {
  return std::max(16.0, 6.2 * static_cast<double>(label.size()) + 8);
}

// A marker on the map carries the ranks it stands for (data-ranks); one in the
// legend (markerClass null) only shows the look.
void drawMarker(std::string& out, double x, double y, const std::string& label, const char* colour,
                const char* markerClass) {
  // x and y are the marker's centre. The data-ranks attribute holds the label as drawn, so a group
  // of more than four places carries the shortened form with "+N", not every rank.
  const double width = markerWidth(label);
  out += markerClass != nullptr ? "<g class=\"" + std::string(markerClass) + "\" data-ranks=\"" +
                                      escapeXml(label) + "\">"
                                : std::string("<g>");
  append(out,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"16\" rx=\"8\" "
         "fill=\"white\" stroke=\"%s\" stroke-width=\"1.8\"/><text x=\"%.1f\" y=\"%.1f\" "
         "font-family=\"%s\" font-size=\"10.5\" font-weight=\"bold\" text-anchor=\"middle\" "
         "fill=\"%s\">%s</text></g>\n",
         x - width / 2, y - 8, width, colour, x, y + 3.8, kFont, colour, escapeXml(label).c_str());
}

// Where a merged marker (several places at one point, or a few pixels apart) goes:
// beside what its places show, their regions and the objects they win, so that it
// covers none of them. The first of above, right, below and left that the window
// holds; the objects count only while they fit the window themselves.
struct besidePoint {
  double x = 0, y = 0;
};
besidePoint markerBeside(const planReport& report, const viewport& view, const markerGroup& group,
                         double width) {
  const std::vector<plannedPlace>& places = placesOf(report);
  // Both boxes are in pixels, with y growing downwards, so minY is the upper edge.
  extent regions, won;
  // The point itself goes in first, so the box is never empty, even when none of the group's
  // places has a region.
  regions.add(view.px(group.x), view.py(group.y));
  for (size_t i : group.places) {
    for (const planPoint& p : places[i].region) regions.add(view.px(p.x), view.py(p.y));
    for (int32_t o : places[i].objects) {
      const labelledPoint& q = report.inputs->objects[static_cast<size_t>(o)];
      won.add(view.px(q.x), view.py(q.y));
    }
  }
  extent box = regions;
  const double right = view.left + view.width, bottom = view.top + view.height;
  // The won objects must span less than half the window both ways to count; otherwise they would
  // push the marker far from its point or out of the window.
  if (!won.empty() && won.maxX - won.minX < view.width / 2 &&
      won.maxY - won.minY < view.height / 2) {
    box.add(won.minX, won.minY);
    box.add(won.maxX, won.maxY);
  }
  // The half height matches the 16 pixel marker of drawMarker. The options are marker centres:
  // with a box from 100 to 140 and a marker 30 wide, the right-hand centre is 140 + 14 + 15 = 169,
  // which leaves a gap of 14.
  constexpr double kGap = 14, kHalfHeight = 8;
  const double cx = view.px(group.x), cy = view.py(group.y);
  const besidePoint options[] = {{cx, box.minY - kGap - kHalfHeight},
                                 {box.maxX + kGap + width / 2, cy},
                                 {cx, box.maxY + kGap + kHalfHeight},
                                 {box.minX - kGap - width / 2, cy}};
  for (const besidePoint& p : options) {
    if (p.x - width / 2 >= view.left && p.x + width / 2 <= right && p.y - kHalfHeight >= view.top &&
        p.y + kHalfHeight <= bottom) {
      return p;
    }
  }
  // Nothing fits: above is taken anyway, and the marker may then reach past the window's edge.
  return options[0];
}

// Paints from the bottom up: zones, regions, all objects, won objects, sites, rings, numbered
// markers. Moving a step changes what covers what.
void drawScene(std::string& out, const planReport& report, const viewport& view,
               const planScene& style) {
  const std::vector<plannedPlace>& places = placesOf(report);
  const size_t detailed = std::min(places.size(), style.detailed);
  drawZones(out, report, view);
  // Later places first, so that the better ones lie on top. A place at an earlier
  // one's point has the same region (or, among new sites placed one after another,
  // none): drawn once.
  for (size_t i = detailed; i-- > 0;) {
    if (places[i].samePlaceAs < 0) drawRegion(out, view, places[i], placeColour(i));
  }
  // Keeps the order of the input objects, because a place's objects are positions in that list and
  // are looked up here below.
  std::vector<planarPoint> objects;
  objects.reserve(report.inputs->objects.size());
  for (const labelledPoint& p : report.inputs->objects) objects.push_back({p.x, p.y});
  drawDots(out, view, objects, style.dotRadius, kObjectColour);
  // Repaints the won objects larger over their plain dots. Where several places win the same
  // object, the best rank is drawn last and its colour stays.
  for (size_t i = detailed; i-- > 0;) {
    std::vector<planarPoint> won;
    for (int32_t o : places[i].objects) won.push_back(objects[static_cast<size_t>(o)]);
    drawDots(out, view, won, std::max(style.dotRadius * 1.5, 2.0), placeColour(i));
  }
  drawSites(out, report, view, style.siteSize);
  // Grouped anew for each view, since nearness is in pixels: places merged on the map can stand
  // apart in the inset.
  const std::vector<markerGroup> groups = groupPlaces(report, view, style.nearPixels);
  // Beyond the numbered ones, places are rings: thousands of labels would hide the map.
  std::vector<planarPoint> rings;
  for (const markerGroup& group : groups) {
    // Only the group's best position counts. With 30 labelled places, rank 31 on its own becomes a
    // ring, but in a group led by rank 5 it belongs to that numbered marker.
    if (group.places.front() >= style.labelled) rings.push_back({group.x, group.y});
  }
  // A ring is made of two dots, so the white ones must come second.
  drawDots(out, view, rings, 3, kWitnessColour);
  drawDots(out, view, rings, 1.6, "white");
  // Backwards, so that the marker of the best rank lies on top where markers overlap.
  for (size_t g = groups.size(); g-- > 0;) {
    const markerGroup& group = groups[g];
    if (group.places.front() >= style.labelled || !view.shows(group.x, group.y, 10)) continue;
    const std::string label = groupLabel(group);
    const char* colour = placeColour(group.places.front());
    if (group.places.size() < 2) {
      drawMarker(out, view.px(group.x), view.py(group.y), label, colour, style.markerClass);
      continue;
    }
    // A leader line from the point to the marker beside it, and a dot at the point.
    const double px = view.px(group.x), py = view.py(group.y);
    const besidePoint at = markerBeside(report, view, group, markerWidth(label));
    // The line runs to the marker's centre and must be drawn before the marker, whose white fill
    // then hides its end.
    append(out,
           "<path class=\"leader\" d=\"M%.2f %.2fL%.2f %.2f\" stroke=\"%s\" stroke-width=\"1.2\"/>"
           "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.2\" fill=\"white\" stroke=\"%s\" "
           "stroke-width=\"1.2\"/>\n",
           px, py, at.x, at.y, colour, px, py, colour);
    drawMarker(out, at.x, at.y, label, colour, style.markerClass);
  }
}

// In data coordinates, over everything that is drawn, so that regions and zones reaching beyond
// the points are not cut off at the plot's edge.
extent dataExtent(const planReport& report) {
  extent e;
  for (const labelledPoint& p : report.inputs->objects) e.add(p.x, p.y);
  for (const labelledPoint& p : report.inputs->sites) e.add(p.x, p.y);
  for (const plannedPlace& place : placesOf(report)) {
    e.add(place.x, place.y);
    for (const planPoint& p : place.region) e.add(p.x, p.y);
  }
  for (const planZone& zone : report.result->zones) {
    for (const auto& rings : zone.polygons) {
      // The outer ring comes first and its holes lie inside it, so it alone sets the extent. Each
      // polygon must have at least this ring.
      for (const planPoint& p : rings.front()) e.add(p.x, p.y);
    }
  }
  return e;
}

std::string valueText(double value) {
  return planValueText(value);
}

}  // namespace

// Empty in every mode but places. The lines depend on whether the places were chosen jointly and,
// if so, whether that choice was kept.
std::vector<std::string> planChosenLines(const planReport& report) {
  if (report.params->mode != planMode::places) return {};
  const planResult& r = *report.result;
  if (!r.joint) return {"Placed one after another"};
  // The places chosen together lay too close: these are greedy's, kept apart.
  if (r.jointApart)
    return {"Placed one after another, kept apart", "at most " + valueText(r.bound)};
  const double gain = r.total - r.greedyTotal;
  // Written as a negation so that a gain that is not a number also ends here.
  if (!(gain > 0)) return {"Chosen together: the same", "as one after another"};
  std::string text = "Chosen together: +" + valueText(gain);
  // With a greedy total of 120 and a joint one of 150 the text is "+30 (+25.00%)". A greedy total
  // of 0 has no percentage, so the bracket is left out.
  if (r.greedyTotal > 0) text += " (+" + planPercentText(100 * gain / r.greedyTotal) + "%)";
  return {text, "over one after another"};
}

namespace {

// "50%", "33.33%".
std::string fractionText(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g%%", 100 * fraction);
  return text;
}

}  // namespace

// The legend does not call this: summaryLines spells out the same values over two rows, so a
// change of wording has to be made in both.
std::string planZoneText(const planReport& report, const planZone& zone) {
  return "zone " + fractionText(zone.fraction) + ": value >= " + planThresholdText(zone.minValue) +
         ", area " + planAreaText(report, zone.area) + ", across " +
         planDistanceText(report, zone.across);
}

namespace {

// A line of the legend's summary: a place's in its colour (swatch), or plain.
struct summaryLine {
  std::string text;
  // Null for a plain row. drawLegend tells a zone's square from a place's circle by this pointer.
  const char* swatch = nullptr;
  bool bold = false;
};

std::vector<summaryLine> summaryLines(const planReport& report) {
  std::vector<summaryLine> lines;
  const std::vector<plannedPlace>& places = placesOf(report);
  char text[200];
  constexpr size_t kListed = 8;
  for (size_t i = 0; i < places.size() && i < kListed; ++i) {
    const plannedPlace& place = places[i];
    if (report.proj) {
      // After an import the places are in projected coordinates, so they are turned back into
      // longitude and latitude for the reader.
      const lonLat ll = projection_inverse(*report.proj, {place.x, place.y});
      std::snprintf(text, sizeof text, "%zu: value %s at %.4f, %.4f", i + 1,
                    valueText(place.value).c_str(), ll.lon, ll.lat);
    } else {
      std::snprintf(text, sizeof text, "%zu: value %s at (%.4g, %.4g)", i + 1,
                    valueText(place.value).c_str(), place.x, place.y);
    }
    lines.push_back({text, placeColour(i)});
  }
  if (places.size() > kListed) {
    lines.push_back({"... and " + std::to_string(places.size() - kListed) + " more places"});
  }
  const std::vector<planZone>& zones = report.result->zones;
  for (size_t z : zonesUpward(report)) {
    const planZone& zone = zones[z];
    lines.push_back(
        {"zone " + fractionText(zone.fraction) + ": value >= " + planThresholdText(zone.minValue),
         kZoneColour});
    // The zone's second row: no swatch, and indented by its two spaces.
    lines.push_back({"  area " + planAreaText(report, zone.area) + ", across " +
                     planDistanceText(report, zone.across)});
  }
  lines.push_back({"Total: " + valueText(report.result->total), nullptr, true});
  for (const std::string& line : planChosenLines(report)) lines.push_back({line, nullptr, true});
  return lines;
}

// Returns the height it used.
double drawLegend(std::string& out, const planReport& report, const viewport& view,
                  const std::vector<markerGroup>& groups, const planSvgOptions& options) {
  struct entry {
    // The marker is a shape's keyword, a label to draw as a numbered marker, or empty for a row of
    // text only. Group labels start with a digit, so they cannot be taken for a keyword.
    std::string marker, text;
  };
  std::vector<entry> entries;
  entries.push_back(
      {"dot", "objects (" + groupedDigits(std::to_string(report.inputs->objects.size())) + ")"});
  entries.push_back(
      {"site", "sites (" + groupedDigits(std::to_string(report.inputs->sites.size())) + ")"});
  entries.push_back({"region", "region: where it wins the same"});
  entries.push_back({"won", "objects won, in their place's colour (below)"});
  entries.push_back({"1", "place, numbered by rank"});
  size_t unnumbered = 0;
  constexpr size_t kGroupsListed = 3;
  size_t shared = 0;
  for (const markerGroup& group : groups) {
    if (group.places.front() >= options.labelledPlaces) {
      ++unnumbered;
      continue;
    }
    // The order of the two tests matters: groups of one place never reach the counter, while
    // shared groups keep counting past the three listed. Five shared groups give three rows and
    // "and 2 more shared".
    if (group.places.size() < 2 || shared++ >= kGroupsListed) continue;
    entries.push_back({groupLabel(group),
                       group.onePoint
                           ? "one marker: places at one point"
                           : "one marker: within " + planNumberText(options.nearPixels) + " px"});
  }
  if (shared > kGroupsListed) {
    entries.push_back({"", "and " + std::to_string(shared - kGroupsListed) + " more shared"});
  }
  if (unnumbered > 0) {
    entries.push_back({"ring", "places beyond rank " + std::to_string(options.labelledPlaces) +
                                   " (" + std::to_string(unnumbered) + " markers)"});
  }
  if (placesOf(report).size() > options.detailedPlaces) {
    entries.push_back(
        {"", "regions, wins: the first " + std::to_string(options.detailedPlaces) + " places"});
  }
  const std::vector<summaryLine> summary = summaryLines(report);
  // The panel is drawn before its rows, so all of them must be collected by now; a row added later
  // would fall outside the box.
  const double height = kRowHeight * static_cast<double>(entries.size() + summary.size()) + 18;
  const double x = view.left + view.width + kMargin, y = view.top;
  openPanel(out, x, y, kPanelWidth - kMargin, height);
  auto isShape = [](const std::string& m) {
    return m == "dot" || m == "site" || m == "region" || m == "won" || m == "ring";
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const double mx = x + 16, my = y + 14 + kRowHeight * static_cast<double>(i);
    const std::string& m = entries[i].marker;
    if (m == "dot") {
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>", mx, my, kObjectColour);
    } else if (m == "site") {
      append(out, "<path d=\"M%.1f %.1fl5 8.5h-10Z\" fill=\"%s\"/>", mx, my - 5, kSiteColour);
    } else if (m == "region") {
      append(out,
             "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"10\" fill=\"%s\" "
             "fill-opacity=\"0.3\" stroke=\"%s\" stroke-width=\"1.2\"/>",
             mx - 6, my - 5, kBestColour, kBestColour);
    } else if (m == "won") {
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\"/>", mx, my, kBestColour);
    } else if (m == "ring") {
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.3\" fill=\"white\" stroke=\"%s\" "
             "stroke-width=\"1.4\"/>",
             mx, my, kWitnessColour);
    } else if (!m.empty()) {
      const double width = std::max(16.0, 6.2 * static_cast<double>(m.size()) + 8);
      // Keeps the left edge at x + 8 for any width. A long label's right edge is then at 6.2 a
      // character plus 16, and its text starts 8 further on.
      drawMarker(out, mx - 8 + width / 2, my, m, kBestColour, nullptr);
    }
    // Text beside a marker's label, however wide; beside the shapes in one column.
    const double textLeft =
        isShape(m) ? 30 : std::max(30.0, 6.2 * static_cast<double>(m.size()) + 24);
    append(out, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + textLeft, my + 4,
           escapeXml(entries[i].text).c_str());
  }
  for (size_t i = 0; i < summary.size(); ++i) {
    const double ty = y + 22 + kRowHeight * static_cast<double>(entries.size() + i);
    const summaryLine& line = summary[i];
    // Compares pointers, not text: a zone's row must carry kZoneColour itself to get the square.
    if (line.swatch == kZoneColour) {
      append(out,
             "<rect class=\"swatch\" x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" "
             "fill=\"%s\" fill-opacity=\"0.6\" stroke=\"%s\"/>",
             x + 10, ty - 9, line.swatch, line.swatch);
    } else if (line.swatch != nullptr) {
      append(out, "<circle class=\"swatch\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"%s\"/>", x + 15,
             ty - 4, line.swatch);
    }
    append(out, "<text x=\"%.1f\" y=\"%.1f\"%s>%s</text>\n", x + (line.swatch ? 26 : 10), ty,
           line.bold ? " font-weight=\"bold\"" : "", escapeXml(line.text).c_str());
  }
  // Ends the group that openPanel began.
  out += "</g>\n";
  return height;
}

// A magnified view of place 1 below the legend, and its window marked on the plot.
// Returns the height it used, 0 when place 1 is large enough to see.
double drawInset(std::string& out, const planReport& report, const viewport& plot, double top,
                 const planScene& plotStyle, const char* unit) {
  if (placesOf(report).empty()) return 0;
  const plannedPlace& best = placesOf(report).front();
  // A place without a region is only its marker: nothing to magnify.
  if (best.region.empty()) return 0;
  extent window;
  // The window is in data units and includes the place itself as well as its region.
  window.add(best.x, best.y);
  for (const planPoint& p : best.region) window.add(p.x, p.y);
  // Pixels divided by the scale give data units. A plot 800 pixels wide at 2 pixels a unit spans
  // 400 units, so a region under 20 units across gets an inset, and its window is at least 0.4
  // wide.
  const double plotSpan = std::max(plot.width, plot.height) / plot.scale;
  const double span = std::max(window.maxX - window.minX, window.maxY - window.minY);
  if (span >= kInsetBelowShare * plotSpan) return 0;
  // A region of a point (a tie on a site) still gets a window with its surroundings.
  const double least = plotSpan / 1000;
  if (span < least) {
    // The extent only grows, so adding two opposite corners around the centre makes it a square of
    // the least size without losing any of the region.
    const double cx = (window.minX + window.maxX) / 2, cy = (window.minY + window.maxY) / 2;
    window.add(cx - least / 2, cy - least / 2);
    window.add(cx + least / 2, cy + least / 2);
  }
  planScene style = plotStyle;
  style.dotRadius = 2.5;
  style.siteSize = 5;
  style.markerClass = "place-inset";
  // Qualified because this function has the same name as the helper it calls.
  return svg::drawInset(
      out, plot, kPanelWidth, top, window, 0.5, "Place 1", unit,
      [&](std::string& scene, const viewport& inset) { drawScene(scene, report, inset, style); });
}

std::string titleLine(const planReport& report) {
  const std::vector<plannedPlace>& places = placesOf(report);
  const size_t objects = report.inputs->objects.size();
  if (places.empty()) return "No place among " + planCount(objects, "object");
  const std::string total = valueText(report.result->total);
  char line[256];
  switch (report.params->mode) {
    case planMode::places: {
      // Summed over all the new sites, unlike the other modes, where the title counts the first
      // place's objects only.
      size_t won = 0;
      for (const plannedPlace& place : places) won += place.objects.size();
      std::snprintf(line, sizeof line, "%s %s %s %s (%s of %s objects)",
                    planCount(places.size(), "new site").c_str(),
                    report.result->joint && !report.result->jointApart ? "chosen together"
                                                                       : "placed one after another",
                    places.size() == 1 ? "wins" : "win", total.c_str(),
                    groupedDigits(std::to_string(won)).c_str(),
                    groupedDigits(std::to_string(objects)).c_str());
      break;
    }
    case planMode::candidates:
      std::snprintf(line, sizeof line, "The best of %s candidates wins %s (%s of %s objects)",
                    groupedDigits(std::to_string(places.size())).c_str(), total.c_str(),
                    groupedDigits(std::to_string(places.front().objects.size())).c_str(),
                    groupedDigits(std::to_string(objects)).c_str());
      break;
    // The remark about a site needs both: ties counted as wins, and the best place lying on a
    // site.
    default:
      std::snprintf(
          line, sizeof line, "The best place wins %s (%s of %s objects)%s", total.c_str(),
          groupedDigits(std::to_string(places.front().objects.size())).c_str(),
          groupedDigits(std::to_string(objects)).c_str(),
          report.params->ties && places.front().siteAt >= 0 ? ", at a site: in a tie with it" : "");
  }
  return line;
}

}  // namespace

std::string planSvg_build(const planReport& report, const planSvgOptions& options) {
  const viewport plot = page_plot(dataExtent(report), options.width);
  const planScene style{dotRadiusFor(report.inputs->objects.size()),
                        siteSizeFor(report.inputs->sites.size()), options.detailedPlaces,
                        options.labelledPlaces, options.nearPixels};
  // On the sphere the picture is of longitude and latitude: its bar in degrees.
  const char* unit = options.lonLat ? "degrees" : report.proj ? "km" : "units";
  std::string body;
  drawClipped(body, "plot", plot, [&](std::string& scene, const viewport& view) {
    drawScene(scene, report, view, style);
  });
  drawScaleBar(body, plot, unit, plot.left + 12, plot.top + plot.height - 16);
  // Uses the plot's viewport and the same nearPixels as the scene, so that the legend explains the
  // merged markers seen on the map, not those of the inset.
  const std::vector<markerGroup> groups = groupPlaces(report, plot, options.nearPixels);
  const double legendHeight = drawLegend(body, report, plot, groups, options);
  const double insetHeight =
      drawInset(body, report, plot, plot.top + legendHeight + 12, style, unit);
  const std::string subtitle =
      planModeText(report) + (options.lonLat ? "; on the sphere, longitude and latitude in degrees"
                              : report.proj  ? "; equirectangular projection, kilometres"
                                             : "");
  // The side panel's height repeats the 12 pixel gap used to place the inset; the two must change
  // together.
  return page_build(plot, kPanelWidth, legendHeight + 12 + insetHeight, titleLine(report), subtitle,
                    body);
}

void planSvg_write(const std::string& path, const planReport& report,
                   const planSvgOptions& options) {
  // The whole page is built in memory before the write begins, so an exception while drawing
  // leaves an existing file as it was.
  writeFileAtomically(path, planSvg_build(report, options));
}

}  // namespace maxrnn::tools
