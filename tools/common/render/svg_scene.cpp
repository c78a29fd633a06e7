/*
 * Draws the model's scene as SVG markup into a viewport, which maps data coordinates to pixels,
 * with y growing downwards on the page. drawScene paints from the back to the front: circles, the
 * strict region, objects, objects won, sites, witnesses and the strict place. Points outside the
 * window are mostly left out to keep the file small, and what overlaps its edge is left to the
 * caller's clip path. rankGroups decides which ranks share a marker in a given viewport, and the
 * legend calls it too so that both agree.
 */
#include "common/render/svg_scene.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/outputs/geojson.h"

namespace maxrnn::tools::svg {

// Formats as printf does, first into a stack buffer and again into a string of the exact size if
// that was too small. Text from outside must go through escapeXml first.
void append(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A formatting error appends nothing.
  if (length < 0) return;
  // The length leaves out the terminating zero, so 511 characters fit the buffer and 512 do not.
  if (static_cast<size_t>(length) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(length));
    return;
  }
  std::string large(static_cast<size_t>(length) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again.
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  out.append(large.data(), static_cast<size_t>(length));
}

// Cuts long path data into several elements that share one opening, which must end inside the d
// attribute. Cuts fall only before an absolute M, so a piece does not depend on the position where
// the one before it ended.
void appendSplitPath(std::string& out, const std::string& opening, const std::string& data) {
  size_t begin = 0;
  while (begin < data.size()) {
    size_t end = data.size();
    if (end - begin > kMaxPathData) {
      // The last subpath that starts within the limit ends this element.
      end = data.rfind('M', begin + kMaxPathData);
      // The search backwards finds the M at begin itself when the first subpath is longer than the
      // limit. That subpath is then kept whole, up to the next M, which also makes sure the loop
      // moves on.
      if (end == std::string::npos || end <= begin) end = data.find('M', begin + 1);
      if (end == std::string::npos) end = data.size();
    }
    out += opening;
    out.append(data, begin, end - begin);
    out += "\"/>\n";
    begin = end;
  }
}

// Works character by character, so the ampersands it writes are not escaped again. Single quotes
// are left alone: an attribute holding the result needs double quotes.
std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void extent::add(double x, double y) {
  // One bad coordinate drops the whole point, so NaN or infinity cannot spoil the bounds.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  minX = std::min(minX, x), maxX = std::max(maxX, x);
  minY = std::min(minY, y), maxY = std::max(maxY, y);
}

// The margin is in pixels and the edges count as inside, so a marker centred just outside still
// shows the part that reaches in.
bool viewport::shows(double x, double y, double margin) const {
  const double sx = px(x), sy = py(y);
  return sx >= left - margin && sx <= left + width + margin && sy >= top - margin &&
         sy <= top + height + margin;
}

// Fits the box, with its padding, into the space given, at one scale for both axes. Data 100 wide
// and 0 high get a height of 5; with pad 0.04 the margin is 4 and the window 108 by 13. In 1000 by
// 1300 pixels the scale is min(9.26, 100) = 9.26, and the view ends up 1000 by about 120.
viewport viewport_fit(const extent& e, double pad, double left, double top, double maxWidth,
                      double maxHeight) {
  extent box = e;
  // Without data the window is centred on the origin.
  if (box.empty()) box.add(0, 0);
  double spanX = box.maxX - box.minX, spanY = box.maxY - box.minY;
  // A line or a point of data still gets a window with some room around it.
  const double span = std::max({spanX, spanY, 1e-6});
  // Neither side falls below a twentieth of the longer one, which keeps the divisions below away
  // from zero.
  spanX = std::max(spanX, span * 0.05);
  spanY = std::max(spanY, span * 0.05);
  const double margin = pad * std::max(spanX, spanY);
  viewport view;
  view.minX = (box.minX + box.maxX) / 2 - spanX / 2 - margin;
  // The top edge is the largest y, because pixel rows count downwards.
  view.maxY = (box.minY + box.maxY) / 2 + spanY / 2 + margin;
  view.scale = std::min(maxWidth / (spanX + 2 * margin), maxHeight / (spanY + 2 * margin));
  view.left = left;
  view.top = top;
  // The final size is what the scale leaves, so one side may be smaller than the maximum.
  view.width = (spanX + 2 * margin) * view.scale;
  view.height = (spanY + 2 * margin) * view.scale;
  return view;
}

// The result refers into the model, or to a static empty list, and must not outlive the model.
const std::vector<int32_t>& highlighted(const reportModel& model) {
  static const std::vector<int32_t> none;
  if (model.region) return model.region->objectsAtCentre;
  return model.ranks.empty() ? none : model.ranks.front().objects;
}

double dotRadiusFor(size_t objects) {
  if (objects <= 100) return 3.0;
  if (objects <= 1000) return 2.2;
  if (objects <= 10000) return 1.4;
  return 0.9;
}

void drawStar(std::string& out, double x, double y, double outer) {
  out += "<path d=\"";
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : outer * 0.45;
    // Starts straight up, as y points down, and turns 36 degrees a step; even steps are the tips,
    // odd ones the notches.
    const double angle = -M_PI / 2 + i * M_PI / 5;
    append(out, "%c%.1f %.1f", i == 0 ? 'M' : 'L', x + r * std::cos(angle),
           y + r * std::sin(angle));
  }
  append(out, "Z\" fill=\"%s\" stroke=\"white\" stroke-width=\"1.5\"/>\n", kWitnessColour);
}

void drawDiamond(std::string& out, double x, double y, double half) {
  // Relative moves from the top corner to the right, the bottom and the left one.
  append(out,
         "<path d=\"M%.1f %.1fl%.1f %.1fl%.1f %.1fl%.1f %.1fZ\" fill=\"%s\" stroke=\"white\" "
         "stroke-width=\"1.5\"/>\n",
         x, y - half, half, half, -half, half, -half, -half, kStrictColour);
}

double rankPillWidth(const std::string& label) {
  // Estimates 6.2 pixels a character plus padding: "1-3" gives 26.6, while a single digit's 14.2
  // is raised to 16, the pill's height.
  return std::max(16.0, 6.2 * static_cast<double>(label.size()) + 8);
}

void drawRankPill(std::string& out, double x, double y, const std::string& label) {
  const double width = rankPillWidth(label);
  append(out,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"16\" rx=\"8\" fill=\"white\" "
         "stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
         "font-weight=\"bold\" text-anchor=\"middle\" fill=\"%s\" font-family=\"%s\">%s</text>",
         x - width / 2, y - 8, width, kWitnessColour, x, y + 3.6, kWitnessColour, kFont,
         escapeXml(label).c_str());
}

// Needs ascending ranks. Runs of three or more are joined and pairs are not: 1, 2, 3, 5, 7, 8
// becomes "1-3, 5, 7, 8".
std::string rankLabel(const std::vector<int32_t>& ranks) {
  std::string label;
  for (size_t i = 0; i < ranks.size();) {
    size_t end = i;
    while (end + 1 < ranks.size() && ranks[end + 1] == ranks[end] + 1) ++end;
    if (!label.empty()) label += ", ";
    if (end - i >= 2) {
      label += std::to_string(ranks[i]) + "-" + std::to_string(ranks[end]);
      i = end + 1;
    } else {
      label += std::to_string(ranks[i]);
      ++i;
    }
  }
  return label;
}

// Gathers ranks whose witnesses lie within kNearPixels on the page, so the grouping depends on the
// view's scale. Groups come in the order of their first rank, and a plane sweep's region has none.
std::vector<rankGroup> rankGroups(const reportModel& model, const viewport& view, bool lowerRanks) {
  std::vector<rankGroup> groups;
  if (model.region) return groups;
  // With too many ranks, or when the lower ones are not wanted, only the best is marked.
  const size_t marked = lowerRanks && model.ranks.size() <= kRanksMarked ? model.ranks.size() : 1;
  for (size_t i = 0; i < std::min(marked, model.ranks.size()); ++i) {
    const rankReport& rank = model.ranks[i];
    if (!rank.witness.found || !view.shows(rank.witness.x, rank.witness.y, 10)) continue;
    const double px = view.px(rank.witness.x), py = view.py(rank.witness.y);
    // The earliest group within reach: at most ten ranks, so every group is tried.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const rankGroup& g) {
      // Measured from the group's first witness, which stays its position; later members do not
      // move it.
      return std::hypot(px - view.px(g.x), py - view.py(g.y)) <= kNearPixels;
    });
    if (group == groups.end()) {
      groups.push_back({{}, rank.witness.x, rank.witness.y, true});
      group = groups.end() - 1;
    } else if (group->x != rank.witness.x || group->y != rank.witness.y) {
      // Compared exactly in data coordinates: members may share a marker and still stand at
      // different points.
      group->onePoint = false;
    }
    group->ranks.push_back(rank.rank);
  }
  return groups;
}

namespace {

bool circleShows(const viewport& view, const circle& c) {
  const double r = c.radius * view.scale;
  // Tests the bounding box, so a circle near a corner may pass without touching the window; the
  // clip path hides it.
  return view.px(c.x) + r >= view.left && view.px(c.x) - r <= view.left + view.width &&
         view.py(c.y) + r >= view.top && view.py(c.y) - r <= view.top + view.height;
}

void drawShape(std::string& out, const viewport& view, const circle& c, bool rhombus) {
  // The floor of 0.3 pixels keeps very small shapes from vanishing.
  const double x = view.px(c.x), y = view.py(c.y), r = std::max(c.radius * view.scale, 0.3);
  if (rhombus) {
    append(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fL%.1f %.1fZ\"/>\n", x - r, y, x, y - r,
           x + r, y, x, y + r);
  } else {
    append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>\n", x, y, r);
  }
}

void drawCircles(std::string& out, const reportModel& model, const viewport& view,
                 const sceneStyle& style) {
  const bool rhombi = model.region.has_value();
  const circleList& circles = model.run->circles;
  std::vector<const circle*> shown;
  for (const circle& c : circles.items) {
    if (circleShows(view, c)) shown.push_back(&c);
  }
  // The limit applies to the circles in this view, so a magnified window can show them where a
  // full one with more circles does not.
  if (shown.size() <= style.circleLimit) {
    append(out,
           "<g fill=\"%s\" fill-opacity=\"0.04\" stroke=\"%s\" stroke-opacity=\"0.35\" "
           "stroke-width=\"0.6\">\n",
           kCircleColour, kCircleColour);
    for (const circle* c : shown) drawShape(out, view, *c, rhombi);
    out += "</g>\n";
  }
  // Faint fills: where many of the set's circles stack, the shared region darkens.
  append(out,
         "<g fill=\"%s\" fill-opacity=\"0.035\" stroke=\"%s\" stroke-opacity=\"0.85\" "
         "stroke-width=\"1.3\">\n",
         kBestColour, kBestColour);
  // Drawn whatever the limit says, and without a test for the window.
  for (int32_t i : highlighted(model)) drawShape(out, view, circle_getCircle(circles, i), rhombi);
  out += "</g>\n";
}

// Many dots as one path of tiny round-capped strokes: a few bytes per point.
void drawSites(std::string& out, const reportModel& model, const viewport& view, double size) {
  std::string path;
  for (const point& p : model.cfg->pList.items) {
    if (!view.shows(p.coords[0], p.coords[1], size)) continue;
    const double x = view.px(p.coords[0]), y = view.py(p.coords[1]);
    // The tip lies size above the site and the base 0.7 of size below: for size 5, a triangle 10
    // wide and 8.5 high, as in the legend.
    append(path, "M%.1f %.1fl%.1f %.1fh%.1fZ", x, y - size, size, 1.7 * size, -2 * size);
  }
  if (path.empty()) return;
  std::string opening;
  // Small triangles get a thinner outline, so the white does not eat up the colour: 0.55 for size
  // 2.2, 0.8 for size 5.
  append(opening, "<path fill=\"%s\" stroke=\"white\" stroke-width=\"%.1f\" d=\"", kSiteColour,
         std::min(0.8, size / 4));
  appendSplitPath(out, opening, path);
}

void drawWitnesses(std::string& out, const reportModel& model, const viewport& view,
                   const sceneStyle& style) {
  // A plane sweep marks its region and centre in place of ranks.
  if (model.region) {
    const std::vector<planarPoint> ring = regionRing(model.region->corners);
    out += "<path d=\"";
    for (size_t i = 0; i < ring.size(); ++i) {
      append(out, "%c%.1f %.1f", i == 0 ? 'M' : 'L', view.px(ring[i].x), view.py(ring[i].y));
    }
    append(out, "Z\" fill=\"%s\" fill-opacity=\"0.25\" stroke=\"%s\" stroke-width=\"2\"/>\n",
           kWitnessColour, kWitnessColour);
    drawStar(out, view.px(model.region->centreX), view.py(model.region->centreY), 10);
    return;
  }
  // Lower ranks first, so the best place is drawn on top. Each marker names every
  // rank it stands for: ranks at one place share it rather than hide each other.
  const std::vector<rankGroup> groups = rankGroups(model, view, style.rankLabels);
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    const double x = view.px(group->x), y = view.py(group->y);
    const std::string label = rankLabel(group->ranks);
    append(out, "<g class=\"rank\" data-ranks=\"%s\">", escapeXml(label).c_str());
    // Ranks were added in the model's order, so looking at the first is enough to find the best
    // place's group.
    if (group->ranks.front() == 1) {
      drawStar(out, x, y, 13);
      // The pill starts 14 pixels to the right, just clear of the star's radius of 13, and a
      // little above its centre.
      if (group->ranks.size() > 1)
        drawRankPill(out, x + 14 + rankPillWidth(label) / 2, y - 9, label);
    } else if (group->ranks.size() == 1) {
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"7\" fill=\"white\" stroke=\"%s\" "
             "stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" "
             "text-anchor=\"middle\" fill=\"%s\" font-family=\"%s\">%d</text>",
             x, y, kWitnessColour, x, y + 3.2, kWitnessColour, kFont, group->ranks.front());
    } else {
      drawRankPill(out, x, y, label);
    }
    out += "</g>\n";
  }
}

// Where a new site wins outright: the planner's region, filled faintly.
void drawStrictRegion(std::string& out, const reportModel& model, const viewport& view) {
  if (!model.strict || model.strict->region.empty()) return;
  out += "<path class=\"strictBestRegion\" d=\"";
  for (size_t i = 0; i < model.strict->region.size(); ++i) {
    const planPoint& p = model.strict->region[i];
    // Two decimals, finer than the other shapes, because this region can be smaller than a pixel.
    append(out, "%c%.2f %.2f", i == 0 ? 'M' : 'L', view.px(p.x), view.py(p.y));
  }
  // A region smaller than a pixel still shows as its outline.
  append(out,
         "Z\" fill=\"%s\" fill-opacity=\"0.25\" stroke=\"%s\" stroke-width=\"1.2\" "
         "stroke-linejoin=\"round\"/>\n",
         kStrictColour, kStrictColour);
}

}  // namespace

void drawDots(std::string& out, const viewport& view, const std::vector<planarPoint>& points,
              double radius, const char* colour) {
  // A zero-length stroke with round caps is a dot; whole pixels suffice for many.
  const int decimals = points.size() > 5000 ? 0 : 1;
  std::string path;
  for (const planarPoint& p : points) {
    if (view.shows(p.x, p.y, radius)) {
      // The precision is passed as an argument: one decimal for up to 5000 points, none above
      // that.
      append(path, "M%.*f %.*fh0", decimals, view.px(p.x), decimals, view.py(p.y));
    }
  }
  if (path.empty()) return;
  std::string opening;
  // The stroke's width is the dot's diameter.
  append(opening,
         "<path fill=\"none\" stroke=\"%s\" stroke-width=\"%.2f\" stroke-linecap=\"round\" "
         "d=\"",
         colour, 2 * radius);
  appendSplitPath(out, opening, path);
}

void drawScene(std::string& out, const reportModel& model, const viewport& view,
               const sceneStyle& style) {
  drawCircles(out, model, view, style);
  drawStrictRegion(out, model, view);
  std::vector<planarPoint> objects, won;
  // The list is kept complete and in the model's order, since the highlighted numbers on the next
  // line index into it.
  for (const point& p : model.cfg->oList.items) objects.push_back({p.coords[0], p.coords[1]});
  for (int32_t i : highlighted(model)) won.push_back(objects[static_cast<size_t>(i)]);
  drawDots(out, view, objects, style.dotRadius, kObjectColour);
  // Painted over the same objects' ordinary dots and larger, so those are covered: radius 3
  // becomes 4.5, and 0.9 is raised to 2.
  drawDots(out, view, won, std::max(style.dotRadius * 1.5, 2.0), kWonColour);
  drawSites(out, model, view, style.siteSize);
  drawWitnesses(out, model, view, style);
  // On top: it often lies right beside the best place, a little way off a site.
  if (model.strict && !model.strict->objects.empty() &&
      view.shows(model.strict->x, model.strict->y, 10)) {
    out += "<g class=\"strictBest\">";
    drawDiamond(out, view.px(model.strict->x), view.py(model.strict->y), 7);
    out += "</g>\n";
  }
}

}  // namespace maxrnn::tools::svg
