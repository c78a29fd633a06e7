#pragma once
// The page both pictures are drawn on, the report's and the planner's: a title and a
// subtitle above, the plot's clipped window at the left with a scale bar in its
// corner, a panel (legend, then a magnified inset) at its right. The two pictures
// differ only in what their windows hold and what their panels say.
#include <functional>
#include <string>

#include "common/render/svg_scene.h"

namespace maxrnn::tools {

// The length of a scale bar: 1, 2 or 5 times a power of ten, at most target.
[[nodiscard]] double niceScaleLength(double target);

}  // namespace maxrnn::tools

namespace maxrnn::tools::svg {

constexpr double kTitleHeight = 56;
constexpr double kMargin = 16;
constexpr double kRowHeight = 18;

// What a window shows, drawn in the view's pixels.
using sceneDrawer = std::function<void(std::string& out, const viewport& view)>;

// The plot's window for data of extent e: wide data fill the width, tall data are
// held to 1.3 times it.
[[nodiscard]] viewport page_plot(const extent& e, double width);
// The window's background and frame, then the scene clipped to it (id names the
// clip path, one per window of a page).
void drawClipped(std::string& out, const char* id, const viewport& view, const sceneDrawer& scene);
// A bar of a round length near a fifth of the window's width, its left end at
// (x, y), labelled in unit ("km" for projected data, "degrees", "units").
void drawScaleBar(std::string& out, const viewport& view, const char* unit, double x, double y);
// The panel's white box with the legend's font, left open for its entries.
void openPanel(std::string& out, double x, double y, double width, double height);
// A magnified view of window in the panel, at top below the legend: its caption
// ("<what>, magnified N times"), the clipped scene with its scale bar, and its
// window marked on the plot. pad is the share of the window's longer side kept
// around it. Returns the height it used.
double drawInset(std::string& out, const viewport& plot, double panelWidth, double top,
                 const extent& window, double pad, const char* what, const char* unit,
                 const sceneDrawer& scene);
// The size of the sites' triangles: smaller where there are many.
[[nodiscard]] double siteSizeFor(size_t sites);
// The whole page around body: as wide as the plot and the panel, as tall as the
// title and the taller of the plot and panelHeight.
[[nodiscard]] std::string page_build(const viewport& plot, double panelWidth, double panelHeight,
                                     const std::string& title, const std::string& subtitle,
                                     const std::string& body);

}  // namespace maxrnn::tools::svg
