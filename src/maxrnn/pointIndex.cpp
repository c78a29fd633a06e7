// The grid behind the iterative step's radius-0 searches.
#include "maxrnn/pointIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace maxrnn {

namespace {

bool contains(const tree_node& outer, const tree_node& inner) {
  for (int j = 0; j < kDim; ++j) {
    if (!(outer.low[j] <= inner.low[j]) || !(inner.high[j] <= outer.high[j])) return false;
  }
  return true;
}

// The data nodes in the order the range search meets them; false when some
// directory rectangle below the root does not contain one of its entries.
bool collectRecords(const rtree& tree, const rtreeInfo& info,
                    std::vector<pointIndexRecord>& records) {
  if (tree.root == kNoNode) return true;
  // Every record but the root and the directory nodes is a data node: room for all.
  records.reserve(tree.nodes.size());
  struct frame {
    int32_t node;
    int32_t slot;
  };
  std::vector<frame> path{{tree.root, 0}};
  while (!path.empty()) {
    frame& top = path.back();
    const tree_node& n = nodeAt(tree, top.node);
    if (top.slot == entryCount(n, info)) {
      path.pop_back();
      continue;
    }
    const int32_t entry = childAt(tree, n, top.slot++);
    const tree_node& e = nodeAt(tree, entry);
    if (n.kind != kRootKind && !contains(n, e)) return false;
    if (e.kind != kDataKind) {
      path.push_back({entry, 0});
      continue;
    }
    pointIndexRecord r{};
    for (int j = 0; j < kDim; ++j) {
      r.low[j] = e.low[j];
      r.high[j] = e.high[j];
    }
    r.id = e.id;
    records.push_back(r);
  }
  return true;
}

int64_t cellOf(double v, double origin, double inverseSide, int64_t cells) {
  // Monotone in v, so a value inside a square falls in one of the square's cells.
  const double position = std::floor((v - origin) * inverseSide);
  if (!(position >= 0.0)) return 0;
  if (position >= static_cast<double>(cells - 1)) return cells - 1;
  return static_cast<int64_t>(position);
}

struct cellSpan {
  int64_t x0, x1, y0, y1;
};

cellSpan spanOf(const pointIndex& g, const pointIndexRecord& r) {
  return {cellOf(r.low[0], g.minX, g.inverseSide, g.columns),
          cellOf(r.high[0], g.minX, g.inverseSide, g.columns),
          cellOf(r.low[1], g.minY, g.inverseSide, g.rows),
          cellOf(r.high[1], g.minY, g.inverseSide, g.rows)};
}

// Sets the cell side: half the mean side of the squares, doubled until the cells
// and the registrations fit their budgets. False when nothing fits.
bool chooseCells(pointIndex& g, double meanSide, int64_t& registrations) {
  const auto n = static_cast<int64_t>(g.records.size());
  const int64_t cellBudget = 4 * n + 1024;
  const int64_t registrationBudget = 16 * n + 1024;
  const double width = g.maxX - g.minX;
  const double height = g.maxY - g.minY;
  double side = meanSide > 0.0 ? meanSide * 0.5 : std::max({width, height, 1.0});
  for (int attempt = 0; attempt < 128; ++attempt, side *= 2.0) {
    g.inverseSide = 1.0 / side;
    const double columns = std::floor(width * g.inverseSide) + 1.0;
    const double rows = std::floor(height * g.inverseSide) + 1.0;
    if (columns * rows > static_cast<double>(cellBudget)) continue;
    g.columns = static_cast<int64_t>(columns);
    g.rows = static_cast<int64_t>(rows);
    registrations = 0;
    for (const pointIndexRecord& r : g.records) {
      const cellSpan s = spanOf(g, r);
      registrations += (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1);
    }
    if (registrations <= registrationBudget) return true;
  }
  return false;
}

// Every record in one cell, in the tree's order.
void useOneCell(pointIndex& g) {
  g.columns = 1;
  g.rows = 1;
  g.inverseSide = 0.0;
  g.cellStart = {0, static_cast<uint32_t>(g.records.size())};
  g.cellRecords.resize(g.records.size());
  for (size_t k = 0; k < g.records.size(); ++k) g.cellRecords[k] = static_cast<uint32_t>(k);
}

}  // namespace

bool pointIndex_build(pointIndex& g, const rtree& tree, const rtreeInfo& info) {
  g = pointIndex{};
  if (!collectRecords(tree, info, g.records) || g.records.empty()) return false;
  g.minX = g.minY = std::numeric_limits<double>::infinity();
  g.maxX = g.maxY = -std::numeric_limits<double>::infinity();
  double sideSum = 0.0;
  for (const pointIndexRecord& r : g.records) {
    for (int j = 0; j < kDim; ++j) {
      if (!std::isfinite(r.low[j]) || !std::isfinite(r.high[j])) return false;
      sideSum += static_cast<double>(r.high[j]) - static_cast<double>(r.low[j]);
    }
    g.minX = std::min(g.minX, static_cast<double>(r.low[0]));
    g.minY = std::min(g.minY, static_cast<double>(r.low[1]));
    g.maxX = std::max(g.maxX, static_cast<double>(r.high[0]));
    g.maxY = std::max(g.maxY, static_cast<double>(r.high[1]));
  }
  int64_t registrations = 0;
  const double meanSide = sideSum / static_cast<double>(2 * g.records.size());
  if (!chooseCells(g, meanSide, registrations)) return false;
  if (registrations > int64_t{std::numeric_limits<uint32_t>::max()}) return false;

  const auto cells = static_cast<size_t>(g.columns * g.rows);
  g.cellStart.assign(cells + 1, 0);
  for (const pointIndexRecord& r : g.records) {
    const cellSpan s = spanOf(g, r);
    for (int64_t y = s.y0; y <= s.y1; ++y)
      for (int64_t x = s.x0; x <= s.x1; ++x) ++g.cellStart[static_cast<size_t>(y * g.columns + x)];
  }
  // A probe looks at one cell; many records in the busy cells make it slower than
  // the tree, which then keeps the searches. But where a typical cell holds a good
  // part of all the squares, they overlap nearly everywhere and the tree meets them
  // all too, node after node: one pass over every record, in the tree's order, is
  // then the cheapest search.
  double weighted = 0.0;
  for (size_t c = 0; c < cells; ++c) {
    weighted += static_cast<double>(g.cellStart[c]) * static_cast<double>(g.cellStart[c]);
  }
  const double typicalLoad = weighted / static_cast<double>(registrations);
  if (typicalLoad > 1024.0) {
    if (static_cast<double>(g.records.size()) > 4.0 * typicalLoad) return false;
    useOneCell(g);
    return true;
  }
  uint32_t running = 0;
  for (size_t c = 0; c <= cells; ++c) {
    const uint32_t count = c < cells ? g.cellStart[c] : 0;
    g.cellStart[c] = running;
    running += count;
  }
  g.cellRecords.resize(running);
  std::vector<uint32_t> fill(g.cellStart.begin(), g.cellStart.end() - 1);
  for (size_t k = 0; k < g.records.size(); ++k) {
    const cellSpan s = spanOf(g, g.records[k]);
    for (int64_t y = s.y0; y <= s.y1; ++y)
      for (int64_t x = s.x0; x <= s.x1; ++x)
        g.cellRecords[fill[static_cast<size_t>(y * g.columns + x)]++] = static_cast<uint32_t>(k);
  }
  return true;
}

void pointIndex_search(const pointIndex& g, const float* probe, const rtreeInfo& info,
                       mySet& result) {
  const auto px = static_cast<double>(probe[0]);
  const auto py = static_cast<double>(probe[1]);
  // Outside every square (or not a number): the search finds nothing.
  if (!(px >= g.minX && px <= g.maxX && py >= g.minY && py <= g.maxY)) return;
  const int64_t cell = cellOf(py, g.minY, g.inverseSide, g.rows) * g.columns +
                       cellOf(px, g.minX, g.inverseSide, g.columns);
  const uint32_t begin = g.cellStart[static_cast<size_t>(cell)];
  const uint32_t end = g.cellStart[static_cast<size_t>(cell) + 1];
  if (info.metric != 2) {
    for (uint32_t k = begin; k < end; ++k) {
      const pointIndexRecord& r = g.records[g.cellRecords[k]];
      if (r.low[0] > probe[0] || r.high[0] < probe[0] || r.low[1] > probe[1] ||
          r.high[1] < probe[1]) {
        continue;
      }
      tree_node square{};
      for (int j = 0; j < kDim; ++j) {
        square.low[j] = r.low[j];
        square.high[j] = r.high[j];
      }
      float centre[kDim] = {};
      double radius = 0.0;
      findCenterAndRadius(square, centre, radius, info);
      if (twoCircle_isOverlap(centre, radius, probe, 0.0, info)) result.elts.push_back(r.id);
    }
    return;
  }
  // The Euclidean test of twoCircle_isOverlap on the square's circle written out
  // (the centre and the radius as findCenterAndRadius forms them; the distance to
  // the probe, single-precision differences squared and summed in double, against
  // the radius plus 0 plus 1e-05), without branches: about half the candidates
  // fail, at random.
  const size_t filled = result.elts.size();
  result.elts.resize(filled + (end - begin));
  int32_t* out = result.elts.data() + filled;
  for (uint32_t k = begin; k < end; ++k) {
    const pointIndexRecord& r = g.records[g.cellRecords[k]];
    const bool inSquare = !(r.low[0] > probe[0]) & !(r.high[0] < probe[0]) &
                          !(r.low[1] > probe[1]) & !(r.high[1] < probe[1]);
    const float centreX = (r.low[0] + r.high[0]) * 0.5f;
    const float centreY = (r.low[1] + r.high[1]) * 0.5f;
    const double radius = static_cast<double>(r.high[0] - r.low[0]) * 0.5;
    const auto dx = static_cast<double>(centreX - probe[0]);
    const auto dy = static_cast<double>(centreY - probe[1]);
    const bool inCircle = std::sqrt(dx * dx + dy * dy) <= radius + 0.0 + 1e-05;
    *out = r.id;
    out += static_cast<int>(inSquare & inCircle);
  }
  result.elts.resize(static_cast<size_t>(out - result.elts.data()));
}

}  // namespace maxrnn
