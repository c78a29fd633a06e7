/*
 * Finds the deepest point among circles by probing centres and pairwise crossings and counting the
 * circles over each probe. exhaustiveCheck answers both questions, which circles cover a point and
 * which pairs can cross, from a uniform grid; exhaustiveCheck_plain scans the whole list for both.
 * The two share probeCentre and probePairOf, which take the counting as a callable and gather
 * results in a bestProbe. Two tallies run side by side: one with a rounding allowance at the probe
 * itself, one strict, for which crossings are first moved into the lens.
 */
#include "common/exhaustive_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace maxrnn::tools {

namespace {

// A uniform grid over the circles' bounding squares. A circle is listed in every
// cell its square meets; circles that would span too many cells are kept aside and
// tried for every query instead.
struct circleGrid {
  // minX and minY are the grid's lower corner and cell is the edge length of a square cell.
  double minX = 0, minY = 0, cell = 1;
  int64_t columns = 1, rows = 1;
  // Stored row by row: cell (gx, gy) is at gy * columns + gx. The entries are indices into
  // circles.items.
  std::vector<std::vector<int32_t>> cells;
  std::vector<int32_t> large;
};

// A square over 16 by 16 cells is still listed in its 256 cells; one over 16 by 17 goes to the
// large list. This bounds the memory and time a single circle can cost.
constexpr int64_t kLargeCellSpan = 256;

int64_t clampIndex(double value, int64_t count) {
  // The negated test sends NaN to cell 0 along with zero and negative values. Larger values are
  // truncated, so 3.7 gives 3, and end at count - 1.
  if (!(value > 0)) return 0;
  return std::min(count - 1, static_cast<int64_t>(value));
}

circleGrid circleGrid_build(const circleList& circles) {
  circleGrid grid;
  const size_t n = circles.items.size();
  double maxX = 0, maxY = 0;
  grid.minX = grid.minY = 0;
  bool first = true;
  for (const circle& c : circles.items) {
    // Starts the bounds at the first circle; starting them at 0 would stretch the grid to the
    // origin for circles that lie far from it.
    if (first) {
      grid.minX = c.x - c.radius, grid.minY = c.y - c.radius;
      maxX = c.x + c.radius, maxY = c.y + c.radius;
      first = false;
    }
    grid.minX = std::min(grid.minX, c.x - c.radius);
    grid.minY = std::min(grid.minY, c.y - c.radius);
    maxX = std::max(maxX, c.x + c.radius);
    maxY = std::max(maxY, c.y + c.radius);
  }
  // The floor of 1e-9 keeps the cell size above zero when there are no circles, or when they all
  // have radius 0 at one place.
  const double extent = std::max({maxX - grid.minX, maxY - grid.minY, 1e-9});
  // Aims at about one cell per circle: 10 circles give side 4 and 5 columns. The extra column and
  // row take points on the upper edge, where the quotient is 4 rather than below it.
  const double side = std::ceil(std::sqrt(static_cast<double>(std::max<size_t>(n, 1))));
  grid.cell = extent / side;
  grid.columns = static_cast<int64_t>(side) + 1;
  grid.rows = grid.columns;
  grid.cells.resize(static_cast<size_t>(grid.columns * grid.rows));
  for (size_t i = 0; i < n; ++i) {
    const circle& c = circles.items[i];
    const int64_t x0 = clampIndex((c.x - c.radius - grid.minX) / grid.cell, grid.columns);
    const int64_t x1 = clampIndex((c.x + c.radius - grid.minX) / grid.cell, grid.columns);
    const int64_t y0 = clampIndex((c.y - c.radius - grid.minY) / grid.cell, grid.rows);
    const int64_t y1 = clampIndex((c.y + c.radius - grid.minY) / grid.cell, grid.rows);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kLargeCellSpan) {
      grid.large.push_back(static_cast<int32_t>(i));
      // A large circle is in no cell, so the count, which adds the large list to one cell, meets
      // it once.
      continue;
    }
    for (int64_t gy = y0; gy <= y1; ++gy) {
      for (int64_t gx = x0; gx <= x1; ++gx) {
        grid.cells[static_cast<size_t>(gy * grid.columns + gx)].push_back(static_cast<int32_t>(i));
      }
    }
  }
  return grid;
}

// Circles covering (x, y); a point outside the grid lies only in large circles or in
// circles of the border cells, and the clamp keeps those.
template <typename Test>
int32_t countCovering(const circleGrid& grid, const circleList& circles, double x, double y,
                      Test test) {
  // The one cell that holds the point is enough because circles were entered in the whole range of
  // cells their squares meet.
  const int64_t gx = clampIndex((x - grid.minX) / grid.cell, grid.columns);
  const int64_t gy = clampIndex((y - grid.minY) / grid.cell, grid.rows);
  int32_t count = 0;
  for (int32_t i : grid.cells[static_cast<size_t>(gy * grid.columns + gx)]) {
    count += test(circles.items[static_cast<size_t>(i)], x, y) ? 1 : 0;
  }
  for (int32_t i : grid.large) count += test(circles.items[static_cast<size_t>(i)], x, y);
  return count;
}

struct bestProbe {
  checkResult result;
  void offer(int32_t count, double x, double y, bool atCentre) {
    ++result.probes;
    // Strictly greater, so the first probe to reach a count keeps its position and later ties do
    // not move it.
    if (count > result.best) {
      result.best = count;
      result.x = x;
      result.y = y;
      result.atCentre = atCentre;
    }
  }
  void offerStrict(int32_t count, double x, double y) {
    if (count > result.strictBest) {
      result.strictBest = count;
      result.strictX = x;
      result.strictY = y;
    }
  }
};

// Both counts at a centre and at the two crossing points of a pair (with the probes
// into their lens); count(x, y, strict) counts the circles covering (x, y).
template <typename Count>
void probeCentre(bestProbe& best, const circle& c, Count count) {
  best.offer(count(c.x, c.y, false), c.x, c.y, true);
  best.offerStrict(count(c.x, c.y, true), c.x, c.y);
}

template <typename Count>
void probePairOf(bestProbe& best, const circle& a, const circle& b, Count count) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!check_crossings(a, b, x1, y1, x2, y2)) return;
  ++best.result.crossingPairs;
  // Circles that merely touch have two equal crossing points; both are still probed and counted.
  for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
    best.offer(count(x, y, false), x, y, false);
    double qx = 0, qy = 0;
    if (check_intoLens(a, b, x, y, qx, qy)) best.offerStrict(count(qx, qy, true), qx, qy);
  }
}

}  // namespace

bool check_covers(const circle& c, double x, double y) {
  // The allowance grows with the coordinates because rounding errors do: a circle at (1000, 0)
  // with radius 10 gets about 1e-6.
  const double slack = 1e-9 * (1.0 + std::abs(c.x) + std::abs(c.y) + c.radius);
  const double dx = x - c.x, dy = y - c.y, reach = c.radius + slack;
  return dx * dx + dy * dy <= reach * reach;
}

bool check_crossings(const circle& a, const circle& b, double& x1, double& y1, double& x2,
                     double& y2) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double d = std::hypot(dx, dy);
  // Refuses concentric circles, which would divide by zero below, then circles too far apart, then
  // one circle within the other. The negated form also refuses a NaN distance.
  if (!(d > 0) || d > a.radius + b.radius || d < std::abs(a.radius - b.radius)) return false;
  // Distance from a's centre to the chord along the line of centres, and half the chord.
  const double along = (d * d + a.radius * a.radius - b.radius * b.radius) / (2.0 * d);
  // When circles touch, rounding can push the difference slightly below 0, and its root would be
  // NaN. For centres (0, 0) and (6, 0) with both radii 5, along is 3 and half is 4, giving (3, 4)
  // and (3, -4).
  const double half = std::sqrt(std::max(0.0, a.radius * a.radius - along * along));
  const double mx = a.x + dx * along / d, my = a.y + dy * along / d;
  x1 = mx - dy * half / d, y1 = my + dx * half / d;
  x2 = mx + dy * half / d, y2 = my - dx * half / d;
  return true;
}

bool check_strictlyInside(const circle& c, double x, double y) {
  const double dx = x - c.x, dy = y - c.y;
  // Strict, so a circle of radius 0 does not hold even its own centre.
  return dx * dx + dy * dy < c.radius * c.radius;
}

bool check_intoLens(const circle& a, const circle& b, double x, double y, double& qx, double& qy) {
  const double da = std::hypot(a.x - x, a.y - y), db = std::hypot(b.x - x, b.y - y);
  if (!(da > 0) || !(db > 0)) return false;
  // The sum of two unit vectors bisects the angle between them. At (3, 4), with centres (0, 0) and
  // (6, 0), they are (-0.6, -0.8) and (0.6, -0.8), so the direction is straight down.
  const double ux = (a.x - x) / da + (b.x - x) / db, uy = (a.y - y) / da + (b.y - y) / db;
  const double length = std::hypot(ux, uy);
  if (!(length > 1e-9)) return false;  // touching from outside: no lens
  const double step = 1e-6 * std::min(a.radius, b.radius);
  qx = x + ux / length * step;
  qy = y + uy / length * step;
  // The step can leave a lens thinner than itself, so the new point is confirmed in both circles
  // before it is used.
  return check_strictlyInside(a, qx, qy) && check_strictlyInside(b, qx, qy);
}

checkResult exhaustiveCheck(const circleList& circles) {
  const circleGrid grid = circleGrid_build(circles);
  bestProbe best;
  auto count = [&](double x, double y, bool strict) {
    return strict ? countCovering(grid, circles, x, y, check_strictlyInside)
                  : countCovering(grid, circles, x, y, check_covers);
  };
  for (const circle& c : circles.items) probeCentre(best, c, count);
  // Pairs i < j, found through the cells of i's square (each j once per i).
  const int32_t n = circleList_count(circles);
  // seenBy[j] holds the last i that was paired with j. Comparing it with i spares clearing the
  // array for each i, and -1 matches no index. Without it, circles sharing several cells would be
  // probed several times.
  std::vector<int32_t> seenBy(static_cast<size_t>(n), -1);
  auto probePair = [&](int32_t i, int32_t j) {
    if (j <= i || seenBy[static_cast<size_t>(j)] == i) return;
    seenBy[static_cast<size_t>(j)] = i;
    probePairOf(best, circles.items[static_cast<size_t>(i)], circles.items[static_cast<size_t>(j)],
                count);
  };
  std::vector<char> isLarge(static_cast<size_t>(n), 0);
  for (int32_t i : grid.large) isLarge[static_cast<size_t>(i)] = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (isLarge[static_cast<size_t>(i)]) {
      // Large circles have no cells to search, so i is tried against all later ones. A large
      // circle with a lower index than a small one has met it here by the time the small one's
      // turn comes.
      for (int32_t j = i + 1; j < n; ++j) probePair(i, j);
      continue;
    }
    const circle& c = circles.items[static_cast<size_t>(i)];
    // Must stay the same computation as in circleGrid_build: circles that meet have overlapping
    // squares, and equal rounding on both sides gives them a common cell.
    const int64_t x0 = clampIndex((c.x - c.radius - grid.minX) / grid.cell, grid.columns);
    const int64_t x1 = clampIndex((c.x + c.radius - grid.minX) / grid.cell, grid.columns);
    const int64_t y0 = clampIndex((c.y - c.radius - grid.minY) / grid.cell, grid.rows);
    const int64_t y1 = clampIndex((c.y + c.radius - grid.minY) / grid.cell, grid.rows);
    for (int64_t gy = y0; gy <= y1; ++gy) {
      for (int64_t gx = x0; gx <= x1; ++gx) {
        // Partners come in cell order, not by rising j, so among equal counts the position kept
        // depends on the grid.
        for (int32_t j : grid.cells[static_cast<size_t>(gy * grid.columns + gx)]) probePair(i, j);
      }
    }
    for (int32_t j : grid.large) probePair(i, j);
  }
  return best.result;
}

// Tries all pairs and counts over all circles for each probe, so the time grows with the cube of
// the number of circles.
checkResult exhaustiveCheck_plain(const circleList& circles) {
  bestProbe best;
  auto count = [&](double x, double y, bool strict) {
    int32_t covered = 0;
    for (const circle& c : circles.items) {
      covered += (strict ? check_strictlyInside(c, x, y) : check_covers(c, x, y)) ? 1 : 0;
    }
    return covered;
  };
  for (const circle& c : circles.items) probeCentre(best, c, count);
  for (size_t i = 0; i < circles.items.size(); ++i) {
    for (size_t j = i + 1; j < circles.items.size(); ++j) {
      probePairOf(best, circles.items[i], circles.items[j], count);
    }
  }
  return best.result;
}

}  // namespace maxrnn::tools
