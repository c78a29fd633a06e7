/*
 * Lays out the parts that the pictures share: the fitted plot window, clipped scenes, scale bars,
 * the panel's box, the magnified inset and the surrounding page. The functions append markup to
 * the caller's string and hold no state; what a window shows comes in as a callback that receives
 * the window's viewport. page_build comes last, since it needs the finished body and the panel's
 * height.
 */
#include "common/render/svg_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace maxrnn::tools {

double niceScaleLength(double target) {
  // Written as a negation so that NaN is caught too, before the logarithm.
  if (!(target > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  // Tries the largest step first: for a target of 37 the power is 10, 50 is too long and 20 fits.
  for (double factor : {5.0, 2.0, 1.0}) {
    if (factor * power <= target) return factor * power;
  }
  return power;
}

}  // namespace maxrnn::tools

namespace maxrnn::tools::svg {

viewport page_plot(const extent& e, double width) {
  return viewport_fit(e, 0.04, kMargin, kTitleHeight, width, 1.3 * width);
}

void drawClipped(std::string& out, const char* id, const viewport& view, const sceneDrawer& scene) {
  append(out,
         "<clipPath id=\"%s\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
         "</clipPath>\n<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
         "fill=\"#f8f9fa\" stroke=\"#dee2e6\"/>\n<g clip-path=\"url(#%s)\">\n",
         id, view.left, view.top, view.width, view.height, view.left, view.top, view.width,
         view.height, id);
  // The scene must close the elements it opens, because the next line closes the clipping group.
  scene(out, view);
  out += "</g>\n";
}

void drawScaleBar(std::string& out, const viewport& view, const char* unit, double x, double y) {
  // A fifth of the window, in data units: 1000 pixels at scale 4 give a target of 50, and the bar
  // is then 200 pixels long.
  const double length = niceScaleLength(view.width / 5 / view.scale);
  const double pixels = length * view.scale;
  char label[64];
  std::snprintf(label, sizeof label, "%g %s", length, unit);
  // The white backing allows 70 pixels for the label beside the bar.
  append(out,
         "<g font-family=\"%s\" font-size=\"12\" fill=\"#212529\">"
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"24\" fill=\"white\" "
         "fill-opacity=\"0.8\"/><path d=\"M%.1f %.1fv6h%.1fv-6\" fill=\"none\" "
         "stroke=\"#212529\" stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\">%s</text></g>\n",
         kFont, x - 6, y - 18, pixels + 12 + 70, x, y - 2, pixels, x + pixels + 6, y + 4, label);
}

// The caller has to append the closing tag of the group after its entries.
void openPanel(std::string& out, double x, double y, double width, double height) {
  append(out,
         "<g font-family=\"%s\" font-size=\"12\" fill=\"#212529\"><rect x=\"%.1f\" "
         "y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"4\" fill=\"white\" "
         "stroke=\"#ced4da\"/>\n",
         kFont, x, y, width, height);
}

double drawInset(std::string& out, const viewport& plot, double panelWidth, double top,
                 const extent& window, double pad, const char* what, const char* unit,
                 const sceneDrawer& scene) {
  const double side = panelWidth - kMargin, left = plot.left + plot.width + kMargin;
  // The 20 pixels above the window hold the caption and are added to the returned height.
  const viewport inset = viewport_fit(window, pad, left, top + 20, side, side);
  append(out,
         "<text x=\"%.1f\" y=\"%.1f\" font-family=\"%s\" font-size=\"12\" "
         "fill=\"#212529\">%s, magnified %.0f times</text>\n",
         left, top + 13, kFont, what, inset.scale / plot.scale);
  drawClipped(out, "inset", inset, scene);
  drawScaleBar(out, inset, unit, inset.left + 10, inset.top + inset.height - 10);
  // Dividing by the inset's scale gives the window's size in data units, and the plot's scale
  // turns that into plot pixels. At least 2 pixels are kept, so a tiny window still leaves a
  // visible mark.
  append(out,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
         "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
         plot.px(inset.minX), plot.py(inset.maxY),
         std::max(2.0, inset.width / inset.scale * plot.scale),
         std::max(2.0, inset.height / inset.scale * plot.scale), kWitnessColour);
  return inset.height + 20;
}

double siteSizeFor(size_t sites) {
  if (sites > 5000) return 2.2;
  if (sites > 1000) return 3.0;
  return 5.0;
}

std::string page_build(const viewport& plot, double panelWidth, double panelHeight,
                       const std::string& title, const std::string& subtitle,
                       const std::string& body) {
  // A plot 1000 wide gives 1000 + 32 + 270 = 1302; the panel's box ends at 1286, leaving one
  // margin at the right.
  const double width = std::ceil(plot.width + 2 * kMargin + panelWidth);
  const double height = std::ceil(kTitleHeight + std::max(plot.height, panelHeight) + kMargin);
  std::string out;
  append(out,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
         "viewBox=\"0 0 %.0f %.0f\">\n<rect width=\"100%%\" height=\"100%%\" "
         "fill=\"white\"/>\n",
         width, height, width, height);
  append(out,
         "<text x=\"%.1f\" y=\"24\" font-family=\"%s\" font-size=\"17\" font-weight=\"bold\" "
         "fill=\"#212529\">%s</text>\n",
         kMargin, kFont, escapeXml(title).c_str());
  append(out,
         "<text x=\"%.1f\" y=\"44\" font-family=\"%s\" font-size=\"12\" fill=\"#495057\">%s"
         "</text>\n",
         kMargin, kFont, escapeXml(subtitle).c_str());
  // Goes in as it is, so texts inside body must have been escaped already.
  out += body;
  out += "</svg>\n";
  return out;
}

}  // namespace maxrnn::tools::svg
