// The grid behind the iterative step's radius-0 searches.
#include "overlap/pointIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "machine/parallel.h"

namespace maxrnn {

namespace {

bool contains(const treeNode& outer, const treeNode& inner) {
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
    const treeNode& n = nodeAt(tree, top.node);
    if (top.slot == entryCount(n, info)) {
      path.pop_back();
      continue;
    }
    const int32_t entry = childAt(tree, n, top.slot++);
    const treeNode& e = nodeAt(tree, entry);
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

bool contains(const foundSquare& outer, const foundSquare& inner) {
  for (int j = 0; j < kDim; ++j) {
    if (!(outer.low[j] <= inner.low[j]) || !(inner.high[j] <= outer.high[j])) return false;
  }
  return true;
}

// The same records from the tree's search layout, which lays each node's entries
// out in slot order and keeps, for each directory node below the root, the
// rectangle its holder stores for it: the walk and the tests are those above.
bool collectRecords(const packedTree& packed, std::vector<pointIndexRecord>& records) {
  if (packed.first.empty()) return true;
  records.reserve(packed.squares.size());
  struct frame {
    size_t node;
    size_t at;
    const foundSquare* square;  // null for the root
  };
  std::vector<frame> path{{0, packed.first[0], nullptr}};
  while (!path.empty()) {
    frame& top = path.back();
    if (top.at == size_t{packed.first[top.node]} + packed.count[top.node]) {
      path.pop_back();
      continue;
    }
    const size_t entry = top.at++;
    const foundSquare& e = packed.squares[entry];
    if (top.square != nullptr && !contains(*top.square, e)) return false;
    if (packed.leafLevel[top.node] == 0) {
      const auto child = static_cast<size_t>(packed.ref[entry]);
      path.push_back({child, packed.first[child], &e});
      continue;
    }
    pointIndexRecord r{};
    for (int j = 0; j < kDim; ++j) {
      r.low[j] = e.low[j];
      r.high[j] = e.high[j];
    }
    r.id = packed.ref[entry];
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

// The Euclidean test of twoCircle_isOverlap on the square's circle written out (the
// centre and the radius as findCenterAndRadius forms them; the distance to the
// probe, single-precision differences squared and summed in double, against the
// radius plus 0 plus 1e-05).
inline bool passes(const pointIndexRecord& r, const float* probe) {
  const bool inSquare = !(r.low[0] > probe[0]) & !(r.high[0] < probe[0]) & !(r.low[1] > probe[1]) &
                        !(r.high[1] < probe[1]);
  const float centreX = (r.low[0] + r.high[0]) * 0.5f;
  const float centreY = (r.low[1] + r.high[1]) * 0.5f;
  const double radius = static_cast<double>(r.high[0] - r.low[0]) * 0.5;
  const auto dx = static_cast<double>(centreX - probe[0]);
  const auto dy = static_cast<double>(centreY - probe[1]);
  const bool inCircle = std::sqrt(dx * dx + dy * dy) <= radius + 0.0 + 1e-05;
  return inSquare & inCircle;
}

// The circle of a record as the search forms it: the single-precision centre, the
// radius, and the radius of the largest circle about that centre inside the square.
struct recordCircle {
  double x, y, radius, inscribed;
  double halfX, halfY;  // the least distance from the centre to a side, per dimension
};

recordCircle circleOf(const pointIndexRecord& r) {
  const float centreX = (r.low[0] + r.high[0]) * 0.5f;
  const float centreY = (r.low[1] + r.high[1]) * 0.5f;
  const double x = centreX;
  const double y = centreY;
  const double halfX =
      std::min(x - static_cast<double>(r.low[0]), static_cast<double>(r.high[0]) - x);
  const double halfY =
      std::min(y - static_cast<double>(r.low[1]), static_cast<double>(r.high[1]) - y);
  return {x,     y,    static_cast<double>(r.high[0] - r.low[0]) * 0.5, std::min(halfX, halfY),
          halfX, halfY};
}

// Sectors about the centre of the circles' centres, when that point lies well inside
// every circle. The bounds are wide of the test by a margin that covers its rounding:
// each single-precision difference of coordinates is off by at most 2^-24 of itself,
// so the distance too, for distances up to the circle's offset plus its reach; the 1
// added covers subnormal differences and the double roundings of the test, of the
// probe's distance and angle, and of the bounds themselves.
void buildSectors(pointIndex& g, int32_t threads) {
  const size_t n = g.records.size();
  double lowX = std::numeric_limits<double>::infinity();
  double lowY = lowX;
  double highX = -lowX;
  double highY = -lowX;
  std::vector<recordCircle> circles(n);
  for (size_t k = 0; k < n; ++k) {
    circles[k] = circleOf(g.records[k]);
    lowX = std::min(lowX, circles[k].x);
    highX = std::max(highX, circles[k].x);
    lowY = std::min(lowY, circles[k].y);
    highY = std::max(highY, circles[k].y);
  }
  const double ox = (lowX + highX) * 0.5;
  const double oy = (lowY + highY) * 0.5;
  std::vector<double> margin(n);
  for (size_t k = 0; k < n; ++k) {
    const recordCircle& c = circles[k];
    const double offset = std::hypot(c.x - ox, c.y - oy);
    const double reach = c.radius + 1e-05;
    margin[k] = (offset + reach + 1.0) * (0x1p-24 + 0x1p-44);
    const double sure = std::min(reach, c.inscribed) - margin[k];
    if (!(offset + margin[k] < sure)) return;  // the centre is not well inside this circle
  }
  // 12 bytes per record and sector.
  constexpr int64_t kEntryBudget = int64_t{1} << 22;
  const int64_t fit = kEntryBudget / static_cast<int64_t>(n);
  if (fit < 16) return;
  const auto sectors = static_cast<int32_t>(std::min<int64_t>(fit, 4096));
  g.sortedPass.assign(static_cast<size_t>(sectors) * n, 0.0f);
  g.sortedFail.assign(static_cast<size_t>(sectors) * n, 0.0f);
  g.byPass.assign(static_cast<size_t>(sectors) * n, 0);
  g.widestBand.assign(static_cast<size_t>(sectors), 0.0);
  g.sectorBase.assign(static_cast<size_t>(sectors), 0.0);
  // Each centre's offset d from the midpoint: components, length and direction.
  std::vector<double> offsetX(n);
  std::vector<double> offsetY(n);
  std::vector<double> length(n);
  std::vector<double> direction(n);
  for (size_t k = 0; k < n; ++k) {
    offsetX[k] = circles[k].x - ox;
    offsetY[k] = circles[k].y - oy;
    length[k] = std::sqrt(offsetX[k] * offsetX[k] + offsetY[k] * offsetY[k]);
    direction[k] = std::atan2(offsetY[k], offsetX[k]);
  }
  const double pi = std::acos(-1.0);
  const double width = 2.0 * pi / sectors;
  const double widen = 1e-09;
  // Each sector depends on the circles alone.
  parallelFor(threads, sectors, 8, [&](int64_t first, int64_t last, int32_t) {
    std::vector<double> pass(n);
    std::vector<double> fail(n);
    for (auto s = static_cast<int32_t>(first); s < last; ++s) {
      const double from = -pi + s * width - widen;
      const double to = -pi + (s + 1) * width + widen;
      const double c0 = std::cos(from);
      const double s0 = std::sin(from);
      const double c1 = std::cos(to);
      const double s1 = std::sin(to);
      auto inside = [&](double angle) {
        for (const double turn : {-2.0 * pi, 0.0, 2.0 * pi}) {
          if (angle + turn >= from && angle + turn <= to) return true;
        }
        return false;
      };
      const bool axisFree = !inside(0.0) && !inside(pi) && !inside(pi / 2) && !inside(-pi / 2);
      for (size_t k = 0; k < n; ++k) {
        const recordCircle& c = circles[k];
        const double dx = offsetX[k];
        const double dy = offsetY[k];
        const double length2 = dx * dx + dy * dy;
        // The least and the greatest of d . u(theta) over the sector: at its ends, or
        // at the direction of d (or its opposite) where that lies inside.
        double least = std::min(dx * c0 + dy * s0, dx * c1 + dy * s1);
        double most = std::max(dx * c0 + dy * s0, dx * c1 + dy * s1);
        if (length[k] > 0.0) {
          if (inside(direction[k])) most = length[k];
          if (inside(direction[k] > 0 ? direction[k] - pi : direction[k] + pi)) least = -length[k];
        }
        least -= length[k] * 1e-12;
        most += length[k] * 1e-12;
        // A point of the sector within the reach of the centre lies inside the square
        // where no coordinate of it can reach a side: then the circle test decides.
        const double far = length[k] + c.radius + 1e-05 + margin[k];
        const double across =
            (far * std::max(std::abs(c0), std::abs(c1)) + std::abs(dx)) * (1 + 1e-12);
        const double along =
            (far * std::max(std::abs(s0), std::abs(s1)) + std::abs(dy)) * (1 + 1e-12);
        const bool inSquare = axisFree && across < c.halfX && along < c.halfY;
        // |o + rho u - c|^2 = rho^2 - 2 rho (d . u) + |d|^2, against the radii.
        const double sure =
            (inSquare ? c.radius + 1e-05 : std::min(c.radius + 1e-05, c.inscribed)) - margin[k];
        const double out = c.radius + 1e-05 + margin[k];
        const double passAt =
            (least + std::sqrt(least * least - length2 + sure * sure)) * (1 - 1e-12);
        const double failAt = (most + std::sqrt(most * most - length2 + out * out)) * (1 + 1e-12);
        pass[k] = passAt;
        fail[k] = failAt;
      }
      // The records by their pass distance: a probe at distance rho surely passes the
      // records from the first whose pass distance reaches rho on.
      int32_t* order = g.byPass.data() + static_cast<size_t>(s) * n;
      for (size_t k = 0; k < n; ++k) order[k] = static_cast<int32_t>(k);
      std::stable_sort(order, order + n, [&pass](int32_t a, int32_t b) {
        return pass[static_cast<size_t>(a)] < pass[static_cast<size_t>(b)];
      });
      // Kept in single precision as offsets from the sector's least pass distance,
      // rounded outwards: a few ulps of the offsets, not of the distances.
      const double base = pass[static_cast<size_t>(order[0])];
      double widest = 0.0;
      for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(order[i]);
        const float from = std::nextafter(static_cast<float>(pass[k] - base),
                                          -std::numeric_limits<float>::infinity());
        const float to = std::nextafter(static_cast<float>(fail[k] - base),
                                        std::numeric_limits<float>::infinity());
        g.sortedPass[static_cast<size_t>(s) * n + i] = from;
        g.sortedFail[static_cast<size_t>(s) * n + i] = to;
        widest = std::max(widest, static_cast<double>(to) - static_cast<double>(from));
      }
      g.sectorBase[static_cast<size_t>(s)] = base;
      g.widestBand[static_cast<size_t>(s)] = widest * (1 + 1e-9) + 1e-30;
    }
  });
  g.ids.resize(n);
  for (size_t k = 0; k < n; ++k) g.ids[k] = g.records[k].id;
  g.byIdDescending.resize(n);
  for (size_t k = 0; k < n; ++k) g.byIdDescending[k] = static_cast<int32_t>(k);
  std::sort(g.byIdDescending.begin(), g.byIdDescending.end(), [&g](int32_t a, int32_t b) {
    return g.ids[static_cast<size_t>(a)] > g.ids[static_cast<size_t>(b)];
  });
  g.centreX = ox;
  g.centreY = oy;
  g.sectors = sectors;
}

bool buildOverRecords(pointIndex& g, int32_t threads) {
  if (g.records.empty()) return false;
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
    buildSectors(g, threads);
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

}  // namespace

bool pointIndex_build(pointIndex& g, const rtree& tree, const rtreeInfo& info, int32_t threads) {
  g = pointIndex{};
  if (!collectRecords(tree, info, g.records)) return false;
  return buildOverRecords(g, threads);
}

bool pointIndex_build(pointIndex& g, const packedTree& packed, int32_t threads) {
  g = pointIndex{};
  if (!packed.usable || !collectRecords(packed, g.records)) return false;
  return buildOverRecords(g, threads);
}

void pointIndex_search(const pointIndex& g, const float* probe, const rtreeInfo& info,
                       mySet& result) {
  searchScratch scratch;
  pointIndex_search(g, probe, info, result, scratch);
}

void pointIndex_search(const pointIndex& g, const float* probe, const rtreeInfo& info,
                       mySet& result, searchScratch& scratch) {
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
      treeNode square{};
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
  if (g.sectors > 0) {
    bool excluded = false;
    (void)pointIndex_listing(g, probe, scratch.positions, excluded);
    pointIndex_fromListing(g, scratch.positions, excluded, result, scratch);
    return;
  }
  // Without branches: about half the candidates fail, at random.
  const size_t filled = result.elts.size();
  result.elts.resize(filled + (end - begin));
  int32_t* out = result.elts.data() + filled;
  for (uint32_t k = begin; k < end; ++k) {
    const pointIndexRecord& r = g.records[g.cellRecords[k]];
    *out = r.id;
    out += static_cast<int>(passes(r, probe));
  }
  result.elts.resize(static_cast<size_t>(out - result.elts.data()));
}

bool pointIndex_listing(const pointIndex& g, const float* probe, std::vector<int32_t>& positions,
                        bool& excluded) {
  return pointIndex_listingAbove(g, probe, 0, positions, excluded) != listing::none;
}

listing pointIndex_listingAbove(const pointIndex& g, const float* probe, size_t above,
                                std::vector<int32_t>& positions, bool& excluded) {
  positions.clear();
  excluded = false;
  if (g.sectors == 0) return listing::none;
  const auto px = static_cast<double>(probe[0]);
  const auto py = static_cast<double>(probe[1]);
  if (!(px >= g.minX && px <= g.maxX && py >= g.minY && py <= g.maxY)) {
    return listing::complete;
  }
  const double dx = px - g.centreX;
  const double dy = py - g.centreY;
  const double pi = std::acos(-1.0);
  const double at = (std::atan2(dy, dx) + pi) / (2.0 * pi) * g.sectors;
  const auto sector = static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(g.sectors - 1)));
  // The probe's distance from the centre, as an offset from the sector's base.
  const double distance = std::sqrt(dx * dx + dy * dy) - g.sectorBase[sector];
  const size_t n = g.records.size();
  const float* pass = g.sortedPass.data() + sector * n;
  const float* fail = g.sortedFail.data() + sector * n;
  const int32_t* order = g.byPass.data() + sector * n;
  // Records [unsure, n) surely hold the probe; of [0, unsure) only those whose pass
  // distance lies within the sector's widest band of it, [band, unsure), can.
  const auto below = [](float p, double d) { return static_cast<double>(p) < d; };
  const auto unsure = static_cast<size_t>(std::lower_bound(pass, pass + n, distance, below) - pass);
  const double reachable = distance - g.widestBand[sector];
  const auto band =
      static_cast<size_t>(std::lower_bound(pass, pass + unsure, reachable, below) - pass);
  if (n - band <= above) return listing::small;
  auto holds = [&](size_t i) {
    return distance <= static_cast<double>(fail[i]) &&
           passes(g.records[static_cast<size_t>(order[i])], probe);
  };
  // The records that hold the probe are listed where they are the fewer, else
  // those that fail it: the sure ones first, then the band's, in blocks. Once the
  // records that hold it and those still untested cannot reach above, the set is
  // too small.
  const bool listHeld = n - unsure <= unsure;
  excluded = !listHeld;
  if (listHeld) {
    positions.assign(order + unsure, order + n);
  } else {
    positions.assign(order, order + band);
  }
  constexpr size_t kBlock = 32;
  for (size_t from = band; from < unsure; from += kBlock) {
    const size_t to = std::min(unsure, from + kBlock);
    for (size_t i = from; i < to; ++i) {
      if (holds(i) == listHeld) positions.push_back(order[i]);
    }
    const size_t heldAtMost = listHeld ? positions.size() + (unsure - to) : n - positions.size();
    if (heldAtMost <= above) return listing::small;
  }
  return listing::complete;
}

void pointIndex_fromListing(const pointIndex& g, const std::vector<int32_t>& positions,
                            bool excluded, mySet& found) {
  searchScratch scratch;
  pointIndex_fromListing(g, positions, excluded, found, scratch);
}

void pointIndex_fromListing(const pointIndex& g, const std::vector<int32_t>& positions,
                            bool excluded, mySet& found, searchScratch& scratch) {
  // The listed records marked, then every record read in order: no sort.
  const size_t n = g.records.size();
  std::vector<uint8_t>& listed = scratch.listed;
  listed.assign(n, 0);
  for (const int32_t k : positions) listed[static_cast<size_t>(k)] = 1;
  const uint8_t keep = excluded ? 0 : 1;
  const size_t filled = found.elts.size();
  found.elts.resize(filled + n);
  int32_t* out = found.elts.data() + filled;
  for (size_t k = 0; k < n; ++k) {
    *out = g.ids[k];
    out += static_cast<int>(listed[k] == keep);
  }
  found.elts.resize(static_cast<size_t>(out - found.elts.data()));
}

}  // namespace maxrnn
