/*
 * Turns the report model into one SVG page and writes it to a file. svg_build fits a viewport to
 * the data and the best place together, draws the scene clipped to it, then the scale bar, the
 * legend and the inset, appending to one body string, so the order of calls is also the order of
 * painting. The legend returns its height, which sets where the inset starts, and both heights
 * size the page. A plane sweep's region, when the model has one, takes precedence over the ranks
 * throughout, and the first rank is taken as the best.
 */
#include "common/render/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/output_file.h"
#include "common/render/svg_page.h"
#include "common/render/svg_scene.h"

namespace maxrnn::tools {

using namespace svg;

namespace {

// The page's width counts it whole, but the boxes in it are kMargin narrower: 270 - 16 = 254
// pixels.
constexpr double kPanelWidth = 270;  // legend and inset, right of the plot
// The best place gets a magnified inset when its circles span less than this share
// of the plot.
constexpr double kInsetBelowShare = 0.2;

// Takes in centres only, not the circles' radii, so circles at the edge may run out of the window
// and are cut by its clip path.
extent dataExtent(const reportModel& model) {
  extent e;
  for (const point& p : model.cfg->oList.items) e.add(p.coords[0], p.coords[1]);
  for (const point& p : model.cfg->pList.items) e.add(p.coords[0], p.coords[1]);
  // The strict place has a meaningful position only when it wins something.
  if (model.strict && !model.strict->objects.empty()) e.add(model.strict->x, model.strict->y);
  return e;
}

// The best set's circles and its witness, or the region and its circles.
extent bestExtent(const reportModel& model) {
  extent e;
  // Two opposite corners of the bounding box suffice: a circle at (10, 5) of radius 2 adds (8, 3)
  // and (12, 7). The same box bounds a rhombus, whose half diagonal is the radius.
  for (int32_t i : highlighted(model)) {
    const circle& c = circle_getCircle(model.run->circles, i);
    e.add(c.x - c.radius, c.y - c.radius);
    e.add(c.x + c.radius, c.y + c.radius);
  }
  if (model.region) {
    for (int j = 0; j < 4; ++j) e.add(model.region->corners.x[j], model.region->corners.y[j]);
  } else if (!model.ranks.empty() && model.ranks[0].witness.found) {
    e.add(model.ranks[0].witness.x, model.ranks[0].witness.y);
  }
  // Stays empty when nothing is highlighted and no witness was found; unite and drawInset both
  // test for that.
  return e;
}

extent unite(extent a, const extent& b) {
  // The lower and upper corners of b stretch a over the whole of b; an empty b has no corners to
  // add.
  if (!b.empty()) a.add(b.minX, b.minY), a.add(b.maxX, b.maxY);
  return a;
}

// The first line is set in bold by drawLegend, so the main result has to come first. Positions are
// turned back into longitude and latitude when the model was projected.
std::vector<std::string> summaryLines(const reportModel& model) {
  std::vector<std::string> lines;
  char text[200];
  const size_t objects = model.cfg->oList.items.size();
  // Formats into the shared text buffer and pushes a copy, so the buffer is free again after each
  // call.
  auto place = [&](const char* what, double x, double y) {
    if (model.proj) {
      const lonLat ll = projection_inverse(*model.proj, {x, y});
      std::snprintf(text, sizeof text, "%s: %.4f, %.4f (lon, lat)", what, ll.lon, ll.lat);
    } else {
      std::snprintf(text, sizeof text, "%s: (%.4g, %.4g)", what, x, y);
    }
    lines.push_back(text);
  };
  if (model.region) {
    std::snprintf(text, sizeof text, "Sampled average: %.3f", model.region->sampledAverage);
    lines.push_back(text);
    place("Centre", model.region->centreX, model.region->centreY);
  } else if (!model.ranks.empty()) {
    const rankReport& best = model.ranks.front();
    std::snprintf(text, sizeof text, "Counting ties: wins %d of %zu", best.value, objects);
    lines.push_back(text);
    if (best.witness.found) {
      place("Best place", best.witness.x, best.witness.y);
      if (siteAt(model, best.witness.x, best.witness.y) >= 0) {
        lines.push_back("  (at a site: wins them only in a tie)");
      }
    }
    if (model.ranks.size() > 1) {
      std::string values = "Values by rank:";
      for (const rankReport& rank : model.ranks) {
        values += ' ';
        values += std::to_string(rank.value);
      }
      // Keeps the line at 40 characters at most: 37 of the values and three dots. The cut goes by
      // characters and can fall inside a number.
      if (values.size() > 40) values = values.substr(0, 37) + "...";
      lines.push_back(values);
    }
  }
  if (model.strict) {
    std::snprintf(text, sizeof text, "Without ties: wins %zu", model.strict->objects.size());
    lines.push_back(text);
    if (!model.strict->objects.empty()) place("  at", model.strict->x, model.strict->y);
  }
  return lines;
}

// Returns the height it used.
double drawLegend(std::string& out, const reportModel& model, const viewport& view,
                  const svgOptions& options) {
  // The marker is a key for the chain of tests below that draws the symbol. A key starting with
  // "ranks " carries the pill's label after the prefix, and an empty one draws no symbol.
  struct entry {
    std::string marker, text;
  };
  const bool all = model.run->circles.items.size() <= options.allCirclesLimit;
  const char* shape = model.region ? "rhombi" : "circles";
  std::vector<entry> entries;
  char text[160];
  std::snprintf(text, sizeof text, "objects (%zu)", model.cfg->oList.items.size());
  entries.push_back({"dot", text});
  std::snprintf(text, sizeof text, "sites (%zu)", model.cfg->pList.items.size());
  entries.push_back({"site", text});
  if (all) entries.push_back({"circle", std::string("influence ") + shape});
  std::snprintf(text, sizeof text, "%s of the best %s (%zu)", shape,
                model.region ? "place's count" : "set", highlighted(model).size());
  entries.push_back({"best", text});
  entries.push_back({"won", "objects won"});
  const witnessPoint* best = model.ranks.empty() ? nullptr : &model.ranks.front().witness;
  // A witness standing on a site wins its objects only by sharing them with that site, so the star
  // is then described as a tie.
  const bool tie = best != nullptr && best->found && siteAt(model, best->x, best->y) >= 0;
  entries.push_back({"star", model.region ? "plane-sweep region, centre"
                             : tie        ? "best place: a tie at a site"
                                          : "best place, counting ties"});
  if (!model.region && model.ranks.size() > 1 && model.ranks.size() <= kRanksMarked) {
    entries.push_back({"rank", "places of ranks 2 and below"});
  }
  constexpr size_t kGroupsListed = 3;
  size_t shared = 0;
  // Uses the plot's own viewport and the lower ranks, as the plot's scene does, so the groups
  // named here are the markers seen there.
  for (const rankGroup& group : rankGroups(model, view, true)) {
    // The count goes up for shared groups only, also past the three that are listed. With five of
    // them, shared ends at 5, three get an entry and the line below says "and 2 more shared".
    if (group.ranks.size() < 2 || shared++ >= kGroupsListed) continue;
    std::snprintf(text, sizeof text, "within %g px", kNearPixels);
    entries.push_back(
        {"ranks " + rankLabel(group.ranks),
         std::string("one marker: ranks ") + (group.onePoint ? "at one point" : text)});
  }
  if (shared > kGroupsListed) {
    entries.push_back({"", "and " + std::to_string(shared - kGroupsListed) + " more shared"});
  }
  if (model.strict && !model.strict->objects.empty()) {
    std::snprintf(text, sizeof text, "best place without ties (%zu)", model.strict->objects.size());
    entries.push_back({"strict", text});
    entries.push_back({"strictRegion", "its region: wins the same objects"});
  }
  const std::vector<std::string> summary = summaryLines(model);
  // One row per entry and per summary line, plus 18 pixels of padding: 8 entries and 3 lines give
  // 18 * 11 + 18 = 216. The rows are counted first because the box is drawn before its contents.
  const double height = kRowHeight * static_cast<double>(entries.size() + summary.size()) + 18;
  const double x = view.left + view.width + kMargin, y = view.top;
  openPanel(out, x, y, kPanelWidth - kMargin, height);
  for (size_t i = 0; i < entries.size(); ++i) {
    const double mx = x + 16, my = y + 14 + kRowHeight * static_cast<double>(i);
    const std::string& m = entries[i].marker;
    if (m == "dot") {
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>", mx, my, kObjectColour);
    } else if (m == "site") {
      append(out, "<path d=\"M%.1f %.1fl5 8.5h-10Z\" fill=\"%s\"/>", mx, my - 5, kSiteColour);
    } else if (m == "circle") {
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" fill-opacity=\"0.1\" "
             "stroke=\"%s\"/>",
             mx, my, kCircleColour, kCircleColour);
    } else if (m == "best") {
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" fill-opacity=\"0.15\" "
             "stroke=\"%s\" stroke-width=\"1.6\"/>",
             mx, my, kBestColour, kBestColour);
    } else if (m == "won") {
      append(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\"/>", mx, my, kWonColour);
    } else if (m == "star") {
      drawStar(out, mx, my, 7);
    } else if (m == "strict") {
      drawDiamond(out, mx, my, 6);
    } else if (m == "strictRegion") {
      append(out,
             "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"10\" fill=\"%s\" "
             "fill-opacity=\"0.25\" stroke=\"%s\" stroke-width=\"1.2\"/>",
             mx - 6, my - 5, kStrictColour, kStrictColour);
    } else if (m.rfind("ranks ", 0) == 0) {
      const std::string label = m.substr(6);
      // The pill is placed by its centre; adding half its width keeps its left edge at mx - 8 for
      // labels of different lengths.
      drawRankPill(out, mx - 8 + rankPillWidth(label) / 2, my, label);
    } else if (!m.empty()) {
      // What is left here is the plain "rank" key, drawn like the plot's marker of a single lower
      // rank but without its number.
      append(out,
             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"white\" stroke=\"%s\" "
             "stroke-width=\"1.5\"/>",
             mx, my, kWitnessColour);
    }
    // Beside a label of ranks, however wide; beside the shapes in one column.
    const double textLeft =
        m.rfind("ranks ", 0) == 0 ? std::max(14.0, rankPillWidth(m.substr(6)) - 2) : 14;
    // The label "2-4" makes a pill 26.6 wide that ends at mx + 18.6, and its text starts at mx +
    // 24.6, a gap of 6. The narrowest pill, 16 wide, gives the common offset of 14.
    append(out, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", mx + textLeft, my + 4,
           escapeXml(entries[i].text).c_str());
  }
  for (size_t i = 0; i < summary.size(); ++i) {
    // Continues the row count of the entries, 4 pixels lower than their baselines, to set the
    // summary apart.
    const double ty = y + 22 + kRowHeight * static_cast<double>(entries.size() + i);
    append(out, "<text x=\"%.1f\" y=\"%.1f\"%s>%s</text>\n", x + 10, ty,
           i == 0 ? " font-weight=\"bold\"" : "", escapeXml(summary[i]).c_str());
  }
  // Closes the group that openPanel left open.
  out += "</g>\n";
  return height;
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
    const witnessPoint& w = model.ranks[0].witness;
    const bool tie = w.found && siteAt(model, w.x, w.y) >= 0;
    std::snprintf(line, sizeof line, "Best place wins %d of %zu objects%s", model.ranks[0].value,
                  objects, tie ? ", in a tie with the site that stands there" : "");
    // Written behind the text already in the buffer, with the size reduced by its length, so a
    // long title is cut rather than overrun.
    if (model.strict) {
      const size_t strict = model.strict->objects.size();
      std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "; without ties %zu",
                    strict);
    }
  }
  return line;
}

// A magnified view of the best place below the legend, and its window marked on the
// plot. Returns the height it used, 0 when the best place is large enough to see.
double drawInset(std::string& out, const reportModel& model, const viewport& plot, double top) {
  const extent best = bestExtent(model);
  if (best.empty()) return 0;
  // The longer side of the best place in plot pixels, over the plot's longer side. At scale 5, a
  // place 30 units across is 150 pixels; on a plot 1000 wide that is 0.15, below 0.2, so it gets
  // an inset.
  const double share = std::max(best.maxX - best.minX, best.maxY - best.minY) * plot.scale /
                       std::max(plot.width, plot.height);
  if (share >= kInsetBelowShare) return 0;
  // The qualifier names the shared drawer, which has the same name as this function.
  return svg::drawInset(out, plot, kPanelWidth, top, best, 0.3, "The best place",
                        model.proj ? "km" : "units",
                        [&](std::string& scene, const viewport& inset) {
                          // The same scene with fixed sizes, a lower limit on the circles, and no
                          // markers for the lower ranks.
                          drawScene(scene, model, inset, sceneStyle{600, 1.8, 4.0, false});
                        });
}

}  // namespace

std::string svg_build(const reportModel& model, const svgOptions& options) {
  // The best circles can reach beyond the objects and sites, so the window is widened to hold
  // them.
  const viewport plot = page_plot(unite(dataExtent(model), bestExtent(model)), options.width);
  std::string body;
  const sceneStyle style{options.allCirclesLimit, dotRadiusFor(model.cfg->oList.items.size()),
                         siteSizeFor(model.cfg->pList.items.size()), true};
  drawClipped(body, "plot", plot, [&](std::string& scene, const viewport& view) {
    drawScene(scene, model, view, style);
  });
  // Drawn after the clipped group is closed, so it lies on top of the scene.
  drawScaleBar(body, plot, model.proj ? "km" : "units", plot.left + 12,
               plot.top + plot.height - 16);
  const double legendHeight = drawLegend(body, model, plot, options);
  const double insetHeight = drawInset(body, model, plot, plot.top + legendHeight + 12);
  char subtitle[256];
  std::snprintf(subtitle, sizeof subtitle, "%s, k = %d, L = %d%s", methodName(model.method).c_str(),
                model.cfg->k, model.cfg->L,
                model.proj ? "; equirectangular projection, kilometres" : "");
  // The gap of 12 pixels is counted even when no inset was drawn and insetHeight is 0.
  return page_build(plot, kPanelWidth, legendHeight + 12 + insetHeight, titleLine(model), subtitle,
                    body);
}

void svg_write(const std::string& path, const reportModel& model, const svgOptions& options) {
  // The page is built in full before the write begins, so a failure while building leaves the file
  // at path as it was.
  writeFileAtomically(path, svg_build(model, options));
}

}  // namespace maxrnn::tools
