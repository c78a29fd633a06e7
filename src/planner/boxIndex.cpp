#include "planner/boxIndex.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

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

}  // namespace

uint64_t boxIndex_hilbertKey(const planBox& box, const planBox& all) {
  const double cx = box.minX / 2 + box.maxX / 2;
  const double cy = box.minY / 2 + box.maxY / 2;
  return hilbertIndex(gridCell(cx, all.minX, all.maxX - all.minX),
                      gridCell(cy, all.minY, all.maxY - all.minY));
}

boxIndex::boxIndex(const std::vector<planBox>& boxes)
    : boxIndex(static_cast<int64_t>(boxes.size()),
               [&boxes](int64_t i) { return boxes[static_cast<size_t>(i)]; }) {}

boxIndex::boxIndex(int64_t n, const std::function<planBox(int64_t)>& boxOf) {
  if (n <= 0) return;
  planBox all = boxOf(0);
  for (int64_t i = 1; i < n; ++i) {
    const planBox b = boxOf(i);
    all.minX = std::min(all.minX, b.minX);
    all.minY = std::min(all.minY, b.minY);
    all.maxX = std::max(all.maxX, b.maxX);
    all.maxY = std::max(all.maxY, b.maxY);
  }
  {
    std::vector<uint64_t> keys(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) keys[i] = boxIndex_hilbertKey(boxOf(i), all);
    ids_.resize(static_cast<size_t>(n));
    std::iota(ids_.begin(), ids_.end(), 0);
    std::stable_sort(ids_.begin(), ids_.end(),
                     [&keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });
  }
  boxes_.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) boxes_[i] = boxOf(ids_[i]);

  // Level by level: the children of this level are boxes_ for the first, then the
  // nodes of the level below.
  int64_t levelBegin = 0;
  int64_t levelEnd = n;
  bool first = true;
  while (true) {
    const planBox* children = first ? boxes_.data() : nodes_.data();
    const int64_t nodesBefore = static_cast<int64_t>(nodes_.size());
    std::vector<planBox> level;
    for (int64_t begin = levelBegin; begin < levelEnd; begin += kNodeSize) {
      const int64_t end = std::min(begin + kNodeSize, levelEnd);
      level.push_back(unionOf(children, begin, end));
      childBegin_.push_back(begin);
      childEnd_.push_back(end);
    }
    nodes_.insert(nodes_.end(), level.begin(), level.end());
    if (first) leafNodes_ = static_cast<int64_t>(nodes_.size());
    first = false;
    levelBegin = nodesBefore;
    levelEnd = static_cast<int64_t>(nodes_.size());
    if (levelEnd - levelBegin == 1) break;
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
