/*
 * Draws a report model as one self-contained SVG text. svg_build first derives a viewport from the
 * data, and the draw functions then append their elements to a single string, mapping data
 * coordinates to pixels through that viewport. SVG paints in document order, so the order of the
 * calls decides what covers what: circles lie at the bottom, then objects, sites, witnesses, scale
 * bar and legend. Plane-sweep models take their own branch in several places, with rhombi for
 * circles and a region for ranked witnesses. svg_write puts the text in a file.
 */
#include "common/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/geojson.h"

namespace maxrnn::tools {

namespace {

constexpr const char* kFont = "DejaVu Sans, Arial, Helvetica, sans-serif";
constexpr const char* kObjectColour = "#495057";
constexpr const char* kSiteColour = "#1864ab";
constexpr const char* kCircleColour = "#4dabf7";
constexpr const char* kBestColour = "#e8590c";
constexpr const char* kWonColour = "#c92a2a";
constexpr const char* kWitnessColour = "#ae3ec9";
// Room above the plot for the two lines of heading, whose baselines svg_build puts at 24 and 44
// pixels.
constexpr double kTitleHeight = 56;
constexpr double kMargin = 16;
constexpr double kLegendWidth = 270;  // the panel right of the plot

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats like printf onto the end of out. Short texts go through the stack buffer; longer ones
// are formatted a second time into a string of the exact size, so nothing is cut. A formatting
// error appends nothing.
void append(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // The length leaves out the terminating zero, so 511 characters still fit in the buffer while
  // 512 take the path below.
  if (static_cast<size_t>(length) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(length));
    return;
  }
  std::string large(static_cast<size_t>(length) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again before the second
  // pass.
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  out.append(large.data(), static_cast<size_t>(length));
}

// Makes text fit for element content and for attributes in double quotes. Text that can hold these
// characters must pass through here before it is appended, or the SVG may stop being well-formed.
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

// Data coordinates to pixels: a uniform scale, y pointing up in the data.
struct viewport {
  // minX and maxY are the data coordinates of the plot's top left corner. Pixel rows grow
  // downwards, hence maxY - y in py. With left = 16, minX = 0 and scale = 2, x = 10 lands on pixel
  // 36.
  double minX = 0, maxY = 0, scale = 1;
  double left = kMargin, top = kTitleHeight;
  double width = 0, height = 0;
  double px(double x) const { return left + (x - minX) * scale; }
  double py(double y) const { return top + (maxY - y) * scale; }
};

// A bounding box that starts inside out, so the first finite point sets all four sides. If no
// finite point is added, minX stays infinite, which makeViewport uses to recognise an empty box.
struct extent {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  void add(double x, double y) {
    // One infinite or NaN coordinate would spoil the scale of the whole drawing, so such a point
    // does not count towards the box.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// The shapes the report highlights: the best set's circles, or for the plane sweep
// the shapes the sampling counts at the region's centre.
const std::vector<int32_t>& highlighted(const reportModel& model) {
  // The function returns a reference, so the empty case needs a vector that outlives the call. The
  // other results point into the model and are valid only as long as it is.
  static const std::vector<int32_t> none;
  if (model.region) return model.region->objectsAtCentre;
  return model.ranks.empty() ? none : model.ranks.front().objects;
}

// Fits the plot to all objects and sites, the highlighted circles and the sweep's region. Other
// circles do not count, so they may reach beyond the frame.
viewport makeViewport(const reportModel& model, const svgOptions& options) {
  extent e;
  for (const point& p : model.cfg->oList.items) e.add(p.coords[0], p.coords[1]);
  for (const point& p : model.cfg->pList.items) e.add(p.coords[0], p.coords[1]);
  for (int32_t i : highlighted(model)) {
    const circle& c = circle_getCircle(model.run->circles, i);
    e.add(c.x - c.radius, c.y - c.radius);
    e.add(c.x + c.radius, c.y + c.radius);
  }
  if (model.region) {
    for (int j = 0; j < 4; ++j) e.add(model.region->corners.x[j], model.region->corners.y[j]);
  }
  if (!std::isfinite(e.minX)) e.add(0, 0);
  double spanX = e.maxX - e.minX, spanY = e.maxY - e.minY;
  // The lower bound keeps the scale finite when all points coincide. The next two lines give the
  // shorter side at least a twentieth of the longer one, so that data on a line still get a plot
  // with some height or width.
  const double span = std::max({spanX, spanY, 1e-6});
  spanX = std::max(spanX, span * 0.05);
  spanY = std::max(spanY, span * 0.05);
  // The same padding goes on all four sides. For data 100 wide and 0 high, spanY becomes 5 and pad
  // 4; at a width of 1000 the scale is min(1000 / 108, 1300 / 13) = 9.26, and the plot is 1000 by
  // about 120 pixels.
  const double pad = 0.04 * std::max(spanX, spanY);
  viewport view;
  view.minX = (e.minX + e.maxX) / 2 - spanX / 2 - pad;
  view.maxY = (e.minY + e.maxY) / 2 + spanY / 2 + pad;
  // Wide data fill the width; tall data are held to 1.3 times it.
  view.scale = std::min(options.width / (spanX + 2 * pad), 1.3 * options.width / (spanY + 2 * pad));
  view.width = (spanX + 2 * pad) * view.scale;
  view.height = (spanY + 2 * pad) * view.scale;
  return view;
}

// Dots shrink as the data grow, so that dense sets do not merge into one blot. The result is a
// radius in pixels, independent of the viewport's scale.
double dotRadius(size_t objects) {
  if (objects <= 100) return 3.0;
  if (objects <= 1000) return 2.2;
  if (objects <= 10000) return 1.4;
  return 0.9;
}

// Many dots as one path of tiny round-capped strokes: a few bytes per point.
void drawDots(std::string& out, const viewport& view, const std::vector<planarPoint>& points,
              double radius, const char* colour) {
  if (points.empty()) return;
  append(out,
         "<path fill=\"none\" stroke=\"%s\" stroke-width=\"%.2f\" stroke-linecap=\"round\" d=\"",
         colour, 2 * radius);
  // The stroke is almost without length, so its round caps make up the dot; that is why the stroke
  // width above is twice the radius.
  for (const planarPoint& p : points) append(out, "M%.1f %.1fh0.01", view.px(p.x), view.py(p.y));
  out += "\"/>\n";
}

void drawShape(std::string& out, const viewport& view, const circle& c, bool rhombus) {
  // A radius under 0.3 pixels is raised to that, so a tiny or zero circle leaves a mark.
  const double x = view.px(c.x), y = view.py(c.y), r = std::max(c.radius * view.scale, 0.3);
  if (rhombus) {
    // The four corners lie at distance r along the axes: the set of points within Manhattan
    // distance r, the metric the plane sweep works in.
    append(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fL%.1f %.1fZ\"/>\n", x - r, y, x, y - r,
           x + r, y, x, y + r);
  } else {
    append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>\n", x, y, r);
  }
}

void drawCircles(std::string& out, const reportModel& model, const viewport& view,
                 const svgOptions& options) {
  const bool rhombi = model.region.has_value();
  const circleList& circles = model.run->circles;
  // Above the limit only the highlighted circles are drawn, which bounds the file's size and
  // clutter. drawLegend repeats this test, and the two must agree or the legend would list a shape
  // that is not in the plot.
  if (circles.items.size() <= options.allCirclesLimit) {
    append(out,
           "<g fill=\"%s\" fill-opacity=\"0.04\" stroke=\"%s\" stroke-opacity=\"0.35\" "
           "stroke-width=\"0.6\">\n",
           kCircleColour, kCircleColour);
    for (const circle& c : circles.items) drawShape(out, view, c, rhombi);
    out += "</g>\n";
  }
  // Faint fills: where many of the set's circles stack, the shared region darkens.
  append(out,
         "<g fill=\"%s\" fill-opacity=\"0.035\" stroke=\"%s\" stroke-opacity=\"0.85\" "
         "stroke-width=\"1.3\">\n",
         kBestColour, kBestColour);
  for (int32_t i : highlighted(model)) drawShape(out, view, circle_getCircle(circles, i), rhombi);
  out += "</g>\n";
}

void drawSites(std::string& out, const reportModel& model, const viewport& view) {
  const double size = model.cfg->pList.items.size() > 1000 ? 3.0 : 5.0;
  append(out, "<path fill=\"%s\" stroke=\"white\" stroke-width=\"0.8\" d=\"", kSiteColour);
  for (const point& p : model.cfg->pList.items) {
    const double x = view.px(p.coords[0]), y = view.py(p.coords[1]);
    // A triangle with its tip up: from the tip down to the right corner, back along the base, then
    // closed. At size 5 the tip is 5 pixels above the site and the base 3.5 below, the shape the
    // legend's marker repeats.
    append(out, "M%.1f %.1fl%.1f %.1fh%.1fZ", x, y - size, size, 1.7 * size, -2 * size);
  }
  out += "\"/>\n";
}

void drawStar(std::string& out, double x, double y, double outer) {
  out += "<path d=\"";
  for (int i = 0; i < 10; ++i) {
    // Even corners lie on the outer radius and odd ones at 0.45 of it. The angle starts at minus a
    // quarter turn, which points up because pixel rows grow downwards, and advances 36 degrees per
    // corner.
    const double r = i % 2 == 0 ? outer : outer * 0.45;
    const double angle = -M_PI / 2 + i * M_PI / 5;
    append(out, "%c%.1f %.1f", i == 0 ? 'M' : 'L', x + r * std::cos(angle),
           y + r * std::sin(angle));
  }
  append(out, "Z\" fill=\"%s\" stroke=\"white\" stroke-width=\"1.5\"/>\n", kWitnessColour);
}

void drawWitnesses(std::string& out, const reportModel& model, const viewport& view) {
  // A sweep result has one region instead of ranked witnesses: its outline is drawn with a star at
  // the centre, and the loop over ranks is skipped.
  if (model.region) {
    const std::vector<planarPoint> ring = regionRing(model.region->corners);
    out += "<path d=\"";
    for (size_t i = 0; i < ring.size(); ++i) {
      append(out, "%c%.1f %.1f", i == 0 ? 'M' : 'L', view.px(ring[i].x), view.py(ring[i].y));
    }
    append(out, "Z\" fill=\"%s\" fill-opacity=\"0.25\" stroke=\"%s\" stroke-width=\"2\"/>\n",
           kWitnessColour, kWitnessColour);
    drawStar(out, view.px(model.region->centreX), view.py(model.region->centreY), 9);
    return;
  }
  // Lower ranks first, so the best place is drawn on top.
  for (auto rank = model.ranks.rbegin(); rank != model.ranks.rend(); ++rank) {
    if (!rank->witness.found) continue;
    const double x = view.px(rank->witness.x), y = view.py(rank->witness.y);
    if (rank->rank == 1) {
      drawStar(out, x, y, 13);
    } else if (model.ranks.size() <= 10) {
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"7\" fill=\"white\" stroke=\"%s\" "
             "stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" "
             "text-anchor=\"middle\" fill=\"%s\" font-family=\"%s\">%d</text>\n",
             x, y, kWitnessColour, x, y + 3.2, kWitnessColour, kFont, rank->rank);
    }
  }
}

}  // namespace

// Rounds down to 1, 2 or 5 times a power of ten, trying the largest factor first. For a target of
// 37 the power is 10: 50 is too long, so the result is 20. Zero, negative and NaN targets give 1.
double niceScaleLength(double target) {
  if (!(target > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  for (double factor : {5.0, 2.0, 1.0}) {
    if (factor * power <= target) return factor * power;
  }
  // Reached only if rounding in the logarithm or the power leaves even 1 * power slightly above
  // the target.
  return power;
}

namespace {

void drawScaleBar(std::string& out, const reportModel& model, const viewport& view) {
  // A fifth of the plot's width, turned back into data units. niceScaleLength rounds down, so for
  // positive targets the bar does not exceed that fifth.
  const double length = niceScaleLength(view.width / 5 / view.scale);
  const double pixels = length * view.scale;
  const double x = view.left + 12, y = view.top + view.height - 16;
  char label[64];
  std::snprintf(label, sizeof label, "%g %s", length, model.proj ? "km" : "units");
  append(out,
         "<g font-family=\"%s\" font-size=\"12\" fill=\"#212529\">"
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"24\" fill=\"white\" "
         "fill-opacity=\"0.8\"/><path d=\"M%.1f %.1fv6h%.1fv-6\" fill=\"none\" "
         "stroke=\"#212529\" stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\">%s</text></g>\n",
         kFont, x - 6, y - 18, pixels + 12 + 70, x, y - 2, pixels, x + pixels + 6, y + 4, label);
}

void drawLegend(std::string& out, const reportModel& model, const viewport& view,
                const svgOptions& options) {
  struct entry {
    std::string marker, text;
  };
  const size_t objects = model.cfg->oList.items.size();
  // The same condition as in drawCircles, so the entry for all circles appears only when they are
  // drawn.
  const bool all = model.run->circles.items.size() <= options.allCirclesLimit;
  const char* shape = model.region ? "rhombi" : "circles";
  std::vector<entry> entries;
  char text[160];
  std::snprintf(text, sizeof text, "objects (%zu)", objects);
  entries.push_back({"dot", text});
  std::snprintf(text, sizeof text, "sites (%zu)", model.cfg->pList.items.size());
  entries.push_back({"site", text});
  if (all) entries.push_back({"circle", std::string("influence ") + shape});
  std::snprintf(text, sizeof text, "%s of the best %s (%zu)", shape,
                model.region ? "place's count" : "set", highlighted(model).size());
  entries.push_back({"best", text});
  entries.push_back({"won", "objects won"});
  entries.push_back({"star", model.region ? "plane-sweep region and its centre" : "best place"});
  // The panel is as wide as kLegendWidth less the gap to the plot, and its height follows the
  // number of rows: six entries give 6 * 18 + 10 = 118 pixels.
  const double rowHeight = 18, boxWidth = kLegendWidth - kMargin,
               boxHeight = rowHeight * static_cast<double>(entries.size()) + 10;
  const double x = view.left + view.width + kMargin, y = view.top;
  append(out,
         "<g font-family=\"%s\" font-size=\"12\" fill=\"#212529\"><rect x=\"%.1f\" "
         "y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"4\" fill=\"white\" "
         "fill-opacity=\"0.88\" stroke=\"#ced4da\"/>\n",
         kFont, x, y, boxWidth, boxHeight);
  for (size_t i = 0; i < entries.size(); ++i) {
    const double mx = x + 16, my = y + 14 + rowHeight * static_cast<double>(i);
    const std::string& m = entries[i].marker;
    // The marker strings set in the entries above select the symbol. A new kind of entry needs its
    // own test here, otherwise its row shows text alone.
    if (m == "dot")
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>", mx, my, kObjectColour);
    if (m == "site")
      append(out, "<path d=\"M%.1f %.1fl5 8.5h-10Z\" fill=\"%s\"/>", mx, my - 5, kSiteColour);
    if (m == "circle")
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" fill-opacity=\"0.1\" "
             "stroke=\"%s\"/>",
             mx, my, kCircleColour, kCircleColour);
    if (m == "best")
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" fill-opacity=\"0.15\" "
             "stroke=\"%s\" stroke-width=\"1.6\"/>",
             mx, my, kBestColour, kBestColour);
    if (m == "won")
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\"/>", mx, my, kWonColour);
    if (m == "star") drawStar(out, mx, my, 7);
    append(out, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", mx + 14, my + 4,
           escapeXml(entries[i].text).c_str());
  }
  out += "</g>\n";
}

std::string titleLine(const reportModel& model) {
  char line[256];
  const size_t objects = model.cfg->oList.items.size();
  if (model.region) {
    std::snprintf(line, sizeof line,
                  "Plane sweep: sampled average influence %.3f; %zu of %zu "
                  "objects counted at the region's centre",
                  model.region->sampledAverage, model.region->objectsAtCentre.size(), objects);
  } else if (model.ranks.empty()) {
    std::snprintf(line, sizeof line, "No set found among %zu objects", objects);
  } else {
    std::snprintf(line, sizeof line, "Best place wins %d of %zu objects", model.ranks[0].value,
                  objects);
  }
  return line;
}

}  // namespace

std::string svg_build(const reportModel& model, const svgOptions& options) {
  const viewport view = makeViewport(model, options);
  const double totalWidth = view.width + 2 * kMargin + kLegendWidth;
  // The plot counts as at least 150 pixels high, so a flat one still leaves room for the legend of
  // at most 118 pixels beside it.
  const double totalHeight = view.top + std::max(view.height, 150.0) + kMargin;
  std::string out;
  append(out,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
         "viewBox=\"0 0 %.0f %.0f\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
         std::ceil(totalWidth), std::ceil(totalHeight), std::ceil(totalWidth),
         std::ceil(totalHeight));
  append(out,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f8f9fa\" "
         "stroke=\"#dee2e6\"/>\n",
         view.left, view.top, view.width, view.height);
  append(out,
         "<text x=\"%.1f\" y=\"24\" font-family=\"%s\" font-size=\"17\" font-weight=\"bold\" "
         "fill=\"#212529\">%s</text>\n",
         kMargin, kFont, escapeXml(titleLine(model)).c_str());
  char subtitle[256];
  std::snprintf(subtitle, sizeof subtitle, "%s, k = %d, L = %d%s", methodName(model.method),
                model.cfg->k, model.cfg->L,
                model.proj ? "; equirectangular projection, kilometres" : "");
  append(out,
         "<text x=\"%.1f\" y=\"44\" font-family=\"%s\" font-size=\"12\" fill=\"#495057\">%s"
         "</text>\n",
         kMargin, kFont, escapeXml(subtitle).c_str());
  drawCircles(out, model, view, options);
  std::vector<planarPoint> objects, won;
  for (const point& p : model.cfg->oList.items) objects.push_back({p.coords[0], p.coords[1]});
  // The highlighted indexes serve both as circle numbers in drawCircles and as object numbers
  // here, so the two lists must stay in the same order.
  for (int32_t i : highlighted(model)) won.push_back(objects[static_cast<size_t>(i)]);
  const double radius = dotRadius(objects.size());
  drawDots(out, view, objects, radius, kObjectColour);
  // Won objects are painted over the plain dots at the same points. They are half as large again
  // and at least 2 pixels in radius, so they stand out even in dense data.
  drawDots(out, view, won, std::max(radius * 1.5, 2.0), kWonColour);
  drawSites(out, model, view);
  drawWitnesses(out, model, view);
  drawScaleBar(out, model, view);
  drawLegend(out, model, view, options);
  out += "</svg>\n";
  return out;
}

void svg_write(const std::string& path, const reportModel& model, const svgOptions& options) {
  std::ofstream out(path);
  out << svg_build(model, options);
  // A failed open leaves the stream in an error state and the output above then does nothing, so
  // this one test also reports a path that could not be opened.
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

}  // namespace maxrnn::tools
