// The k-th distance over a uniform grid of the sites: the cells about the query in
// rings, until nothing outside the rings can come below the k-th distance found.
// The distances are the tree's own, of the same points, so the k-th of them is the
// same value however the sites are visited.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "rtree/rtreeSearch.h"

namespace maxrnn {

namespace {

// At most this many cells per side; about 1 + k / 2 sites per cell, so that the
// first ring usually settles the k-th distance.
constexpr int64_t kMostCellsPerSide = 1 << 12;

// Rings about the query's cell before the tree takes over the query: a query far
// from the sites would visit most of the grid.
constexpr int32_t kMostRings = 8;

// The cell of coordinate v: the number of inner boundaries at or below it, so that
// cell i holds bounds[i] <= v < bounds[i + 1] (bounds[0] is below every site, and
// past the last boundary lies every site).
int32_t cellOf(const std::vector<float>& inner, float v) {
  return static_cast<int32_t>(std::upper_bound(inner.begin(), inner.end(), v) - inner.begin());
}

// Inner boundaries of a side cut into cells: monotonic single-precision values.
std::vector<float> boundaries(float low, float high, int32_t cells) {
  std::vector<float> inner;
  const double width = (static_cast<double>(high) - static_cast<double>(low)) / cells;
  for (int32_t i = 1; i < cells; ++i) {
    inner.push_back(static_cast<float>(static_cast<double>(low) + width * i));
  }
  return inner;
}

}  // namespace

siteGrid siteGrid_new(const packedTree& packed, int32_t k) {
  if (!packed.usable || k < 1) return siteGrid{};
  std::vector<std::array<float, 2>> points;
  for (size_t node = 0; node < packed.first.size(); ++node) {
    if (packed.leafLevel[node] == 0) continue;
    for (size_t e = packed.first[node]; e < packed.first[node] + packed.count[node]; ++e) {
      // The entries the k-th distance counts: data nodes of an id other than -1.
      if (packed.ref[e] == -1) continue;
      points.push_back({packed.squares[e].low[0], packed.squares[e].low[1]});
    }
  }
  return siteGrid_ofPoints(points, k);
}

siteGrid siteGrid_ofPoints(const std::vector<std::array<float, 2>>& points, int32_t k) {
  siteGrid grid;
  if (k < 1) return grid;
  for (const auto& p : points) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return grid;
  }
  if (points.empty()) return grid;
  float lowX = points[0][0], highX = lowX, lowY = points[0][1], highY = lowY;
  for (const auto& p : points) {
    lowX = std::min(lowX, p[0]);
    highX = std::max(highX, p[0]);
    lowY = std::min(lowY, p[1]);
    highY = std::max(highY, p[1]);
  }
  const double cells = static_cast<double>(points.size()) / (1.0 + 0.5 * k);
  const double w = static_cast<double>(highX) - static_cast<double>(lowX);
  const double h = static_cast<double>(highY) - static_cast<double>(lowY);
  double across = 1;
  double down = 1;
  if (w > 0 && h > 0) {
    across = std::sqrt(cells * w / h);
    down = cells / across;
  } else if (w > 0) {
    across = cells;
  } else if (h > 0) {
    down = cells;
  }
  const auto side = [](double c) {
    return static_cast<int32_t>(
        std::clamp(std::ceil(c), 1.0, static_cast<double>(kMostCellsPerSide)));
  };
  grid.columns = side(across);
  grid.rows = side(down);
  grid.innerX = boundaries(lowX, highX, grid.columns);
  grid.innerY = boundaries(lowY, highY, grid.rows);
  const auto cellCount = static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows);
  grid.cellStart.assign(cellCount + 1, 0);
  std::vector<uint32_t> cellOfPoint(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const auto cell =
        static_cast<size_t>(cellOf(grid.innerY, points[i][1])) * static_cast<size_t>(grid.columns) +
        static_cast<size_t>(cellOf(grid.innerX, points[i][0]));
    cellOfPoint[i] = static_cast<uint32_t>(cell);
    ++grid.cellStart[cell + 1];
  }
  // Crowded cells make a query slow: then the tree keeps the searches.
  double squares = 0;
  for (size_t c = 0; c < cellCount; ++c) {
    squares +=
        static_cast<double>(grid.cellStart[c + 1]) * static_cast<double>(grid.cellStart[c + 1]);
  }
  if (squares > 16.0 * (1.0 + 0.5 * k) * static_cast<double>(points.size())) return siteGrid{};
  for (size_t c = 0; c < cellCount; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  grid.points.resize(points.size());
  std::vector<uint32_t> next(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (size_t i = 0; i < points.size(); ++i) grid.points[next[cellOfPoint[i]]++] = points[i];
  grid.usable = true;
  return grid;
}

bool siteGrid_kthDistance(const siteGrid& grid, const float* query, int32_t k,
                          const rtreeInfo& info, double& kth, knnScratch& scratch) {
  if (!grid.usable) return false;
  std::vector<double>& nearest = scratch.nearest;
  nearest.clear();
  kSmallest smallest{nearest, static_cast<size_t>(k)};
  const int32_t cx = cellOf(grid.innerX, query[0]);
  const int32_t cy = cellOf(grid.innerY, query[1]);
  const auto visit = [&](int32_t x, int32_t y) {
    const size_t cell =
        static_cast<size_t>(y) * static_cast<size_t>(grid.columns) + static_cast<size_t>(x);
    for (uint32_t i = grid.cellStart[cell]; i < grid.cellStart[cell + 1]; ++i) {
      smallest.offer(entryDistanceAt(grid.points[i].data(), query, info));
    }
  };
  // A site beyond a side of the rings lies past the side's boundary b in that
  // dimension: its single-precision difference from the query is at least the
  // rounded gap between the query and b, and its distance at least that gap's
  // square (metric 2) or the gap (metric 1). Sides at the grid's edge have no site
  // beyond them.
  const double none = std::numeric_limits<double>::infinity();
  const auto beyond = [&](float gap) {
    const auto g = static_cast<double>(std::max(gap, 0.0f));
    return info.metric == 2 ? g * g : g;
  };
  const int32_t limit = std::max({cx, grid.columns - 1 - cx, cy, grid.rows - 1 - cy});
  for (int32_t r = 0;; ++r) {
    if (r > kMostRings) return false;  // far from the query, the tree is quicker
    const int32_t x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, grid.rows - 1); ++y) {
      if (y == y0 || y == y1) {
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, grid.columns - 1); ++x) visit(x, y);
      } else {
        if (x0 >= 0) visit(x0, y);
        if (x1 < grid.columns && x1 != x0) visit(x1, y);
      }
    }
    if (r >= limit) break;  // every cell visited
    double least = none;
    if (x0 > 0)
      least = std::min(least, beyond(query[0] - grid.innerX[static_cast<size_t>(x0 - 1)]));
    if (x1 < grid.columns - 1)
      least = std::min(least, beyond(grid.innerX[static_cast<size_t>(x1)] - query[0]));
    if (y0 > 0)
      least = std::min(least, beyond(query[1] - grid.innerY[static_cast<size_t>(y0 - 1)]));
    if (y1 < grid.rows - 1)
      least = std::min(least, beyond(grid.innerY[static_cast<size_t>(y1)] - query[1]));
    if (smallest.full() && least >= smallest.bound()) break;
  }
  kth = smallest.bound();
  return true;
}

}  // namespace maxrnn
