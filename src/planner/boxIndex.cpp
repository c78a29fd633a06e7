#include "planner/boxIndex.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

#include "machine/parallel.h"

namespace maxrnn {

namespace {

constexpr int64_t kNodeSize = 16;

// The position of (x, y) on the Hilbert curve through a 65536 by 65536 grid.
uint64_t hilbertIndex(uint32_t x, uint32_t y) {
  uint64_t d = 0;
  for (uint32_t s = 1u << 15; s > 0; s >>= 1) {
    const uint32_t rx = (x & s) > 0 ? 1 : 0;
    const uint32_t ry = (y & s) > 0 ? 1 : 0;
    d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = s - 1 - (x & (s - 1)) + (x & ~(s - 1));
        y = s - 1 - (y & (s - 1)) + (y & ~(s - 1));
        x &= 0xffff;
        y &= 0xffff;
      }
      std::swap(x, y);
    }
  }
  return d;
}

uint32_t gridCell(double v, double low, double span) {
  if (!(span > 0)) return 0;
  const double cell = (v - low) / span * 65535.0;
  return static_cast<uint32_t>(std::clamp(cell, 0.0, 65535.0));
}

planBox unionOf(const planBox* boxes, int64_t begin, int64_t end) {
  planBox u = boxes[begin];
  for (int64_t i = begin + 1; i < end; ++i) {
    u.minX = std::min(u.minX, boxes[i].minX);
    u.minY = std::min(u.minY, boxes[i].minY);
    u.maxX = std::max(u.maxX, boxes[i].maxX);
    u.maxY = std::max(u.maxY, boxes[i].maxY);
  }
  return u;
}

// The nearest float on one side of v; beyond the floats' range the largest one, or
// the infinity v is.
float roundDown(double v) {
  if (v > std::numeric_limits<float>::max()) {
    return std::isinf(v) ? std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::max();
  }
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                    : f;
}

float roundUp(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) {
    return std::isinf(v) ? -std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::max();
  }
  const float f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

roughBox roughBox_around(const planBox& b) {
  // A bound that is not a number stays one: every comparison with it fails, in
  // either precision, so the rough test passes it on to the exact one.
  return {roundDown(b.minX), roundDown(b.minY), roundUp(b.maxX), roundUp(b.maxY)};
}

roughBox roughBox_inside(const planBox& q) {
  return {roundUp(q.minX), roundUp(q.minY), roundDown(q.maxX), roundDown(q.maxY)};
}

uint64_t boxIndex_hilbertKey(const planBox& box, const planBox& all) {
  const double cx = box.minX / 2 + box.maxX / 2;
  const double cy = box.minY / 2 + box.maxY / 2;
  return hilbertIndex(gridCell(cx, all.minX, all.maxX - all.minX),
                      gridCell(cy, all.minY, all.maxY - all.minY));
}

boxIndex::boxIndex(const std::vector<planBox>& boxes)
    : boxIndex(static_cast<int64_t>(boxes.size()),
               [&boxes](int64_t i) { return boxes[static_cast<size_t>(i)]; }) {}

boxIndex::boxIndex(int64_t n, const std::function<planBox(int64_t)>& boxOf, int32_t threads,
                   bool keepBoxes) {
  if (n <= 0) return;
  constexpr int64_t kGrain = 1 << 16;
  // min and max are exact: the union is the same however the parts are taken.
  const int64_t parts = (n + kGrain - 1) / kGrain;
  std::vector<planBox> partUnion(static_cast<size_t>(parts));
  parallelFor(threads, n, kGrain, [&](int64_t begin, int64_t end, int32_t) {
    planBox u = boxOf(begin);
    for (int64_t i = begin + 1; i < end; ++i) {
      const planBox b = boxOf(i);
      u.minX = std::min(u.minX, b.minX);
      u.minY = std::min(u.minY, b.minY);
      u.maxX = std::max(u.maxX, b.maxX);
      u.maxY = std::max(u.maxY, b.maxY);
    }
    partUnion[static_cast<size_t>(begin / kGrain)] = u;
  });
  const planBox all = unionOf(partUnion.data(), 0, parts);
  {
    std::vector<uint64_t> keys(static_cast<size_t>(n));
    parallelFor(threads, n, kGrain, [&](int64_t begin, int64_t end, int32_t) {
      for (int64_t i = begin; i < end; ++i) keys[i] = boxIndex_hilbertKey(boxOf(i), all);
    });
    ids_.resize(static_cast<size_t>(n));
    std::iota(ids_.begin(), ids_.end(), 0);
    // By key, equal keys in input order: one order, so sorting parts apart and
    // merging them gives what one stable sort gives.
    auto before = [&keys](int32_t a, int32_t b) {
      return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
    };
    const int64_t chunks = std::clamp<int64_t>(n / kGrain, 1, std::max(threads, 1));
    std::vector<int64_t> bound(static_cast<size_t>(chunks + 1));
    for (int64_t c = 0; c <= chunks; ++c) bound[c] = n * c / chunks;
    parallelFor(threads, chunks, 1, [&](int64_t begin, int64_t end, int32_t) {
      for (int64_t c = begin; c < end; ++c) {
        std::sort(ids_.begin() + bound[c], ids_.begin() + bound[c + 1], before);
      }
    });
    if (chunks > 1) {
      std::vector<int32_t> merged(static_cast<size_t>(n));
      for (int64_t width = 1; width < chunks; width *= 2) {
        const int64_t pairs = (chunks + 2 * width - 1) / (2 * width);
        parallelFor(threads, pairs, 1, [&](int64_t begin, int64_t end, int32_t) {
          for (int64_t p = begin; p < end; ++p) {
            const int64_t low = bound[2 * width * p];
            const int64_t middle = bound[std::min(chunks, 2 * width * p + width)];
            const int64_t high = bound[std::min(chunks, 2 * width * (p + 1))];
            std::merge(ids_.begin() + low, ids_.begin() + middle, ids_.begin() + middle,
                       ids_.begin() + high, merged.begin() + low, before);
          }
        });
        ids_.swap(merged);
      }
    }
  }
  // The leaves' boxes, the unions of their slots' exact boxes, as the slots' rough
  // boxes are filled; min and max are exact, so this is the union in any order.
  const int64_t leaves = (n + kNodeSize - 1) / kNodeSize;
  rough_.resize(static_cast<size_t>(n));
  if (keepBoxes) boxes_.resize(static_cast<size_t>(n));
  nodes_.resize(static_cast<size_t>(leaves));
  childBegin_.resize(static_cast<size_t>(leaves));
  childEnd_.resize(static_cast<size_t>(leaves));
  parallelFor(threads, leaves, kGrain / kNodeSize, [&](int64_t begin, int64_t end, int32_t) {
    for (int64_t leaf = begin; leaf < end; ++leaf) {
      const int64_t first = leaf * kNodeSize;
      const int64_t last = std::min(first + kNodeSize, n);
      planBox u{};
      for (int64_t i = first; i < last; ++i) {
        const planBox b = boxOf(ids_[i]);
        rough_[i] = roughBox_around(b);
        if (keepBoxes) boxes_[i] = b;
        if (i == first) {
          u = b;
        } else {
          u.minX = std::min(u.minX, b.minX);
          u.minY = std::min(u.minY, b.minY);
          u.maxX = std::max(u.maxX, b.maxX);
          u.maxY = std::max(u.maxY, b.maxY);
        }
      }
      nodes_[leaf] = u;
      childBegin_[leaf] = first;
      childEnd_[leaf] = last;
    }
  });
  leafNodes_ = leaves;

  // Level by level above the leaves: the children of each are the nodes of the
  // level below.
  int64_t levelBegin = 0;
  int64_t levelEnd = leaves;
  while (levelEnd - levelBegin > 1) {
    const planBox* children = nodes_.data();
    const int64_t nodesBefore = static_cast<int64_t>(nodes_.size());
    std::vector<planBox> level;
    for (int64_t begin = levelBegin; begin < levelEnd; begin += kNodeSize) {
      const int64_t end = std::min(begin + kNodeSize, levelEnd);
      level.push_back(unionOf(children, begin, end));
      childBegin_.push_back(begin);
      childEnd_.push_back(end);
    }
    nodes_.insert(nodes_.end(), level.begin(), level.end());
    levelBegin = nodesBefore;
    levelEnd = static_cast<int64_t>(nodes_.size());
  }
}

pointIndex2d::pointIndex2d(const std::vector<double>& xs, const std::vector<double>& ys)
    : xs_(xs), ys_(ys) {
  assert(xs.size() == ys.size());
  build(0, static_cast<int64_t>(xs_.size()), 0);
}

// Median splits, alternating axes, in place: the point at the middle of a range
// splits it, as a static 2-d tree stores it.
void pointIndex2d::build(int64_t begin, int64_t end, int axis) {
  if (end - begin <= 8) return;
  const int64_t middle = begin + (end - begin) / 2;
  std::vector<int64_t> order(static_cast<size_t>(end - begin));
  std::iota(order.begin(), order.end(), begin);
  const std::vector<double>& key = axis == 0 ? xs_ : ys_;
  std::nth_element(order.begin(), order.begin() + (middle - begin), order.end(),
                   [&key](int64_t a, int64_t b) { return key[a] < key[b]; });
  std::vector<double> nx(order.size()), ny(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    nx[i] = xs_[order[i]];
    ny[i] = ys_[order[i]];
  }
  std::copy(nx.begin(), nx.end(), xs_.begin() + begin);
  std::copy(ny.begin(), ny.end(), ys_.begin() + begin);
  build(begin, middle, 1 - axis);
  build(middle + 1, end, 1 - axis);
}

double pointIndex2d::kthSquaredDistance(double x, double y, int32_t k, std::vector<double>& heap,
                                        double band, std::vector<int64_t>* near) const {
  assert(k >= 1 && static_cast<size_t>(k) <= xs_.size());
  heap.clear();  // a max-heap of the k smallest squared distances so far
  if (near != nullptr) near->clear();
  const double widen = 1 + band;
  auto bound = [&heap, k]() {
    return static_cast<int32_t>(heap.size()) < k ? INFINITY : heap.front();
  };
  auto offer = [&](double d2, int64_t i) {
    if (static_cast<int32_t>(heap.size()) < k) {
      heap.push_back(d2);
      std::push_heap(heap.begin(), heap.end());
    } else if (d2 < heap.front()) {
      std::pop_heap(heap.begin(), heap.end());
      heap.back() = d2;
      std::push_heap(heap.begin(), heap.end());
    }
    if (near != nullptr && d2 <= bound() * widen) {
      near->push_back(i);
      // Drop what the bound has since passed, now and then.
      if (near->size() > 64 + 4 * static_cast<size_t>(k)) {
        const double limit = bound() * widen;
        std::erase_if(*near, [&](int64_t j) { return squaredDistance(j, x, y) > limit; });
      }
    }
  };
  struct range {
    int64_t begin, end;
    int axis;
    double gap2;  // a lower bound of the squared distance to the range's points
  };
  range stack[128];
  int32_t depth = 0;
  stack[depth++] = {0, static_cast<int64_t>(xs_.size()), 0, 0.0};
  while (depth > 0) {
    const range r = stack[--depth];
    if (r.gap2 > bound() * widen) continue;
    if (r.end - r.begin <= 8) {
      for (int64_t i = r.begin; i < r.end; ++i) offer(squaredDistance(i, x, y), i);
      continue;
    }
    const int64_t middle = r.begin + (r.end - r.begin) / 2;
    offer(squaredDistance(middle, x, y), middle);
    const double gap = r.axis == 0 ? x - xs_[middle] : y - ys_[middle];
    // Rounding is monotone, so no point beyond the split line lies nearer than
    // gap * gap: the far side waits below the near one and is skipped if the bound
    // has fallen below that by the time it is taken.
    const double gap2 = std::max(r.gap2, gap * gap);
    const range nearSide = gap <= 0 ? range{r.begin, middle, 1 - r.axis, r.gap2}
                                    : range{middle + 1, r.end, 1 - r.axis, r.gap2};
    const range farSide = gap <= 0 ? range{middle + 1, r.end, 1 - r.axis, gap2}
                                   : range{r.begin, middle, 1 - r.axis, gap2};
    if (gap2 <= bound() * widen) stack[depth++] = farSide;
    stack[depth++] = nearSide;
  }
  const double kth = heap.front();
  if (near != nullptr) {
    std::erase_if(*near, [&](int64_t j) { return squaredDistance(j, x, y) > kth * widen; });
  }
  return kth;
}

}  // namespace maxrnn
