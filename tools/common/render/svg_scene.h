#pragma once
// The drawing layers of the report's picture, for the main plot and for the inset
// that magnifies the best place: a viewport maps data coordinates to pixels, and a
// scene draws what lies in its window.
#include <cmath>
#include <string>
#include <vector>

#include "common/reporting/report_model.h"

namespace maxrnn::tools::svg {

constexpr const char* kFont = "DejaVu Sans, Arial, Helvetica, sans-serif";
constexpr const char* kObjectColour = "#495057";
constexpr const char* kSiteColour = "#1864ab";
constexpr const char* kCircleColour = "#4dabf7";
constexpr const char* kBestColour = "#e8590c";
constexpr const char* kWonColour = "#c92a2a";
constexpr const char* kWitnessColour = "#ae3ec9";
constexpr const char* kStrictColour = "#2b8a3e";

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The longest path data one element holds: librsvg refuses an attribute of 1 MB or
// more (browsers take it), so a path of many subpaths is split into elements of the
// same look below it.
constexpr size_t kMaxPathData = 512 * 1024;
// Appends opening (an element's start up to its d=" ) with data, as many elements
// as data needs: it is cut only where a subpath begins (at an 'M'), and each
// element is closed with "/>.
void appendSplitPath(std::string& out, const std::string& opening, const std::string& data);
[[nodiscard]] std::string escapeXml(const std::string& text);

struct extent {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  void add(double x, double y);
  [[nodiscard]] bool empty() const { return !std::isfinite(minX); }
};

// Data coordinates to pixels: a uniform scale, y pointing up in the data. The window
// is the data rectangle shown in the pixel box (left, top, width, height).
struct viewport {
  double minX = 0, maxY = 0, scale = 1;
  double left = 0, top = 0, width = 0, height = 0;
  [[nodiscard]] double px(double x) const { return left + (x - minX) * scale; }
  [[nodiscard]] double py(double y) const { return top + (maxY - y) * scale; }
  [[nodiscard]] double maxX() const { return minX + width / scale; }
  [[nodiscard]] double minY() const { return maxY - height / scale; }
  // Inside the window grown by margin pixels.
  [[nodiscard]] bool shows(double x, double y, double margin) const;
};

// The largest uniform scale that shows the data rectangle e, padded by a share of its
// longer side, in a box of at most maxWidth by maxHeight pixels at (left, top); the
// box shrinks to the data's shape.
[[nodiscard]] viewport viewport_fit(const extent& e, double pad, double left, double top,
                                    double maxWidth, double maxHeight);

// The circles the picture highlights: the best set's, or for the plane sweep those
// the sampling counts at the region's centre.
[[nodiscard]] const std::vector<int32_t>& highlighted(const reportModel& model);

struct sceneStyle {
  size_t circleLimit = 3000;  // faint circles are drawn only when at most this many show
  double dotRadius = 2;
  double siteSize = 5;
  bool rankLabels = true;
};

[[nodiscard]] double dotRadiusFor(size_t objects);
void drawStar(std::string& out, double x, double y, double outer);
// Many dots as one path of zero-length round-capped strokes, those the window shows.
void drawDots(std::string& out, const viewport& view, const std::vector<planarPoint>& points,
              double radius, const char* colour);
void drawDiamond(std::string& out, double x, double y, double half);
// A rounded label of ranks ("2-4") centred at (x, y).
void drawRankPill(std::string& out, double x, double y, const std::string& label);
[[nodiscard]] double rankPillWidth(const std::string& label);

// Ranks beyond the first are marked only up to this many ranks.
constexpr size_t kRanksMarked = 10;
// Witnesses nearer than this on a view share one marker.
constexpr double kNearPixels = 8;

// Ranks drawn as one marker, so that none hides another: those whose witnesses lie
// at one point, and those within nearPixels of the group's first on the view.
struct rankGroup {
  std::vector<int32_t> ranks;  // ascending, from 1
  double x = 0, y = 0;         // the first rank's witness
  bool onePoint = true;        // every witness of the group lies exactly there
};
// Over the ranks the view marks: all up to kRanksMarked with rank labels, else rank 1.
[[nodiscard]] std::vector<rankGroup> rankGroups(const reportModel& model, const viewport& view,
                                                bool lowerRanks);
// "1, 5", "2-4", "2, 3, 6-9": runs of three or more as ranges.
[[nodiscard]] std::string rankLabel(const std::vector<int32_t>& ranks);

// Faint circles, objects, the best set's circles, won objects, sites, witnesses, and
// the planner's best place without ties with its region.
void drawScene(std::string& out, const reportModel& model, const viewport& view,
               const sceneStyle& style);

}  // namespace maxrnn::tools::svg
