// Influence circles, R_P over the sites and R_C over the circles' bounding squares.
#include "overlap/circle.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "machine/parallel.h"

namespace maxrnn {

namespace {

// Points hold two coordinates, the tree's fixed dimension.
constexpr int32_t coordinateCount(const rtreeInfo& /*info*/) {
  return kDim;
}

// Spreads the low 16 bits of v over the even bits.
uint32_t spreadBits(uint32_t v) {
  v &= 0xffffu;
  v = (v | (v << 8)) & 0x00ff00ffu;
  v = (v | (v << 4)) & 0x0f0f0f0fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

// The keys of items in Z order of their coordinates (a grid of 2^16 by 2^16 over
// their extent), equal codes by position: each key is the code above the item's
// position 0..n-1, sorted.
template <typename Item, typename Coordinates>
std::vector<uint64_t> zOrderKeys(const std::vector<Item>& items, Coordinates coordinatesOf) {
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const Item& item : items) {
    const auto [x, y] = coordinatesOf(item);
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  const double scaleX = maxX > minX ? 65535.0 / (maxX - minX) : 0.0;
  const double scaleY = maxY > minY ? 65535.0 / (maxY - minY) : 0.0;
  std::vector<uint64_t> keyed(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto [x, y] = coordinatesOf(items[i]);
    // Anything that is not a finite number lands in cell 0; only speed depends on it.
    const double gx = (x - minX) * scaleX;
    const double gy = (y - minY) * scaleY;
    const auto qx = gx >= 0.0 && gx <= 65535.0 ? static_cast<uint32_t>(gx) : 0u;
    const auto qy = gy >= 0.0 && gy <= 65535.0 ? static_cast<uint32_t>(gy) : 0u;
    const uint64_t code = spreadBits(qx) | (spreadBits(qy) << 1);
    keyed[i] = (code << 32) | static_cast<uint32_t>(i);
  }
  // Each key is distinct (it ends with the position), so any sort gives this order:
  // a stable radix sort on the 32 bits of the code, 8 at a time, from positions in
  // ascending order.
  std::vector<uint64_t> other(keyed.size());
  for (int shift = 32; shift < 64; shift += 8) {
    size_t counts[257] = {};
    for (const uint64_t key : keyed) ++counts[((key >> shift) & 0xffu) + 1];
    for (size_t b = 1; b < 257; ++b) counts[b] += counts[b - 1];
    for (const uint64_t key : keyed) other[counts[(key >> shift) & 0xffu]++] = key;
    keyed.swap(other);
  }
  return keyed;
}

std::vector<int32_t> positionsOf(const std::vector<uint64_t>& keys) {
  std::vector<int32_t> order(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) order[k] = static_cast<int32_t>(keys[k] & 0xffffffffu);
  return order;
}

// Positions 0..n-1 of items in that order.
template <typename Item, typename Coordinates>
std::vector<int32_t> zOrder(const std::vector<Item>& items, Coordinates coordinatesOf) {
  return positionsOf(zOrderKeys(items, coordinatesOf));
}

// Objects per block of the parallel circle construction: enough to keep a
// worker in one part of R_P.
constexpr int64_t kCircleGrain = 2048;

}  // namespace

double calculateDistance(const point& a, const point& b, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t i = 0; i < coordinateCount(info); ++i) {
    const auto s = static_cast<size_t>(i);
    // The difference is rounded to single precision before it is squared.
    const auto difference = static_cast<double>(a.coords[s] - b.coords[s]);
    sum += difference * difference;
  }
  return std::sqrt(sum);
}

double calculateManhattanDistance(const point& a, const point& b, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t i = 0; i < coordinateCount(info); ++i) {
    const auto s = static_cast<size_t>(i);
    const float difference =
        a.coords[s] > b.coords[s] ? a.coords[s] - b.coords[s] : b.coords[s] - a.coords[s];
    sum += static_cast<double>(difference);
  }
  return sum;
}

namespace {

// What the circles are searched with: the grid of the sites, and R_P with its
// layout once it is there (null before).
struct circleSearch {
  const siteGrid& grid;
  const rtree* R_P = nullptr;
  const packedTree* packed = nullptr;
};

// The circle of object o into c, through the grid where it settles the k-th
// distance, else through R_P; false (c untouched) where that takes R_P and it is not
// there yet.
bool circleOf(const point& o, circle& c, const circleSearch& search, const rtreeInfo& info,
              int32_t k, const twoData& pair, nnChain& chain, knnScratch& space) {
  // The radius is the distance to the chain's head, the k-th smallest: the
  // distance of the tree's own test, which sums the same single-precision
  // differences in the same order. Only where fewer than k sites lie below the
  // fillers' distance does it take the chain to tell whether there is a site.
  double kth = kNoNeighbour;
  const bool settled = siteGrid_kthDistance(search.grid, o.coords.data(), k, info, kth, space);
  if (!(settled && kth < kNoNeighbour)) {
    if (search.R_P == nullptr) return false;
    if (!settled && search.packed->usable) {
      kth = packed_kthDistance(*search.packed, o.coords.data(), k, info, space);
    }
  }
  if (kth < kNoNeighbour) {
    c.radius = info.metric == 2 ? std::sqrt(kth) : kth;
    c.x = static_cast<double>(o.coords[0]);
    c.y = static_cast<double>(o.coords[1]);
    return true;
  }
  knnSearch(*search.R_P, o.coords.data(), k, chain, info, space);
  // The head of the chain stands at the k-th smallest distance.
  const point* site =
      chain.entries.empty() ? nullptr : twoData_getPPoint(pair, chain.entries.front().id);
  if (site == nullptr) return true;  // fewer than k sites: no circle can be made
  c.radius = info.metric == 2 ? calculateDistance(o, *site, info)
                              : calculateManhattanDistance(o, *site, info);
  c.x = static_cast<double>(o.coords[0]);
  c.y = static_cast<double>(o.coords[1]);
  return true;
}

// The circles of the objects, nearby objects one after another (they reuse the same
// part of the grid and of R_P). siteTree is null where search holds R_P already;
// else the objects the grid leaves to R_P wait for it, which siteTree gives.
circleList circlesOf(const pointList& objects, circleSearch search, const rtreeInfo& info,
                     int32_t k, const twoData& pair, int32_t threads,
                     const std::function<const rtree&()>* siteTree) {
  assert(k >= 1 && threads >= 1);
  circleList circles = circleList_new(pointList_count(objects));
  const std::vector<int32_t> nearbyFirst = zOrder(objects.items, [](const point& p) {
    return std::pair{static_cast<double>(p.coords[0]), static_cast<double>(p.coords[1])};
  });
  const int64_t n = static_cast<int64_t>(nearbyFirst.size());
  // The objects in that order, and their circles: the searches then read and write
  // side by side, and the gathering and the placing, which meet every object at
  // random, do nothing else and overlap their cache misses.
  std::vector<point> nearbyObjects(static_cast<size_t>(n));
  for (int64_t at = 0; at < n; ++at) {
    nearbyObjects[static_cast<size_t>(at)] =
        objects.items[static_cast<size_t>(nearbyFirst[static_cast<size_t>(at)])];
  }
  std::vector<circle> nearbyCircles(static_cast<size_t>(n));
  std::vector<uint8_t> waiting(siteTree != nullptr ? static_cast<size_t>(n) : 0, 0);
  const auto workers = static_cast<size_t>(parallelWorkers(threads, n, kCircleGrain));
  std::vector<nnChain> chains(workers);
  std::vector<knnScratch> spaces(workers);  // each worker's search space
  const auto pass = [&](const circleSearch& with, const std::vector<int64_t>* only) {
    const int64_t count = only != nullptr ? static_cast<int64_t>(only->size()) : n;
    parallelFor(threads, count, kCircleGrain, [&](int64_t begin, int64_t end, int32_t worker) {
      nnChain& chain = chains[static_cast<size_t>(worker)];  // every search overwrites it
      knnScratch& space = spaces[static_cast<size_t>(worker)];
      for (int64_t i = begin; i < end; ++i) {
        const int64_t at = only != nullptr ? (*only)[static_cast<size_t>(i)] : i;
        if (!circleOf(nearbyObjects[static_cast<size_t>(at)],
                      nearbyCircles[static_cast<size_t>(at)], with, info, k, pair, chain, space)) {
          waiting[static_cast<size_t>(at)] = 1;
        }
      }
    });
  };
  pass(search, nullptr);
  if (siteTree != nullptr) {
    std::vector<int64_t> left;
    for (int64_t at = 0; at < n; ++at) {
      if (waiting[static_cast<size_t>(at)] != 0) left.push_back(at);
    }
    if (!left.empty()) {
      const rtree& R_P = (*siteTree)();
      const packedTree packed = packedTree_new(R_P, info);
      pass(circleSearch{search.grid, &R_P, &packed}, &left);
    }
  }
  for (int64_t at = 0; at < n; ++at) {
    circles.items[static_cast<size_t>(nearbyFirst[static_cast<size_t>(at)])] =
        nearbyCircles[static_cast<size_t>(at)];
  }
  return circles;
}

}  // namespace

circleList constructCircle(const rtree& R_P, const pointList& objects, const rtreeInfo& info,
                           int32_t k, const twoData& pair, int32_t threads) {
  const packedTree packed = packedTree_new(R_P, info);
  const siteGrid grid = siteGrid_new(packed, k);
  return circlesOf(objects, circleSearch{grid, &R_P, &packed}, info, k, pair, threads, nullptr);
}

circleList constructCircle_besideSiteTree(const pointList& sites,
                                          const std::function<const rtree&()>& siteTree,
                                          const pointList& objects, const rtreeInfo& info,
                                          int32_t k, const twoData& pair, int32_t threads) {
  // The grid of the points R_P is built over (buildSiteTree inserts every site).
  std::vector<std::array<float, 2>> points;
  points.reserve(sites.items.size());
  for (const point& site : sites.items) {
    if (site.id != -1) points.push_back({site.coords[0], site.coords[1]});
  }
  const siteGrid grid = siteGrid_ofPoints(points, k);
  return circlesOf(objects, circleSearch{grid}, info, k, pair, threads, &siteTree);
}

rtree buildSiteTree(const pointList& sites, const rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(sites.items.size()));
  buildScratch space;
  for (const point& site : sites.items) {
    rtree_insertPoint(tree, site.coords.data(), site.id, info, space);
  }
  rtree_checkInDebug(tree, info);
  return tree;
}

void transformCircleToMBR(const circle& c, float* low, float* high, const rtreeInfo& /*info*/) {
  low[0] = static_cast<float>(c.x - c.radius);
  low[1] = static_cast<float>(c.y - c.radius);
  high[0] = static_cast<float>(c.x + c.radius);
  high[1] = static_cast<float>(c.y + c.radius);
}

rtree buildCircleTree(const circleList& circles, const rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(circles.items.size()));
  buildScratch space;
  for (int32_t i = 0; i < circleList_count(circles); ++i) {
    float low[kDim] = {};
    float high[kDim] = {};
    transformCircleToMBR(circle_getCircle(circles, i), low, high, info);
    rtree_insertRect(tree, low, high, i, info, space);
  }
  rtree_checkInDebug(tree, info);
  return tree;
}

int circle_checkWhetherCircleCoverPoint(const circle& c, double px, double py) {
  const double dx = c.x - px;
  const double dy = c.y - py;
  // A comparison with a value that is not a number is false, so it gives 0.
  return dx * dx + dy * dy <= c.radius * c.radius ? 1 : 0;
}

std::vector<uint64_t> circleList_nearbyKeys(const circleList& circles) {
  return zOrderKeys(circles.items, [](const circle& c) { return std::pair{c.x, c.y}; });
}

std::vector<int32_t> circleList_nearbyOrder(const circleList& circles) {
  return positionsOf(circleList_nearbyKeys(circles));
}

std::vector<int32_t> nearbyKeys_order(const std::vector<uint64_t>& keys) {
  return positionsOf(keys);
}

}  // namespace maxrnn
