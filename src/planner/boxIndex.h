#pragma once
// A static packed R-tree over double-precision boxes: the boxes sorted along a
// Hilbert curve of their centres, then grouped sixteen to a node, level by level.
// Built once, searched from many threads; a search visits every box that meets the
// query box (closed boxes) and allocates nothing but its small stack.
//
// The leaves hold each box in single precision, rounded outward, and test the exact
// box only where that one meets the query: half the memory of double boxes (160 MB
// at ten million circles), the same boxes visited in the same order. An index whose
// boxes are cheap to compute again (the circles' boxes from centre and radius) need
// not keep the exact ones at all: its searches give the box of an id.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace maxrnn {

struct planBox {
  double minX, minY, maxX, maxY;
};

// A box in single precision that holds a planBox: no bound rounds inward.
struct roughBox {
  float minX, minY, maxX, maxY;
};
[[nodiscard]] roughBox roughBox_around(const planBox& b);
// The floats nearest a query's bounds from inside: the least at or above its minima,
// the greatest at or below its maxima.
[[nodiscard]] roughBox roughBox_inside(const planBox& q);

// The key that orders the boxes of an index: the position of a box's centre on the
// Hilbert curve through a 65536 by 65536 grid over all, the union of every box.
[[nodiscard]] uint64_t boxIndex_hilbertKey(const planBox& box, const planBox& all);

class boxIndex {
 public:
  boxIndex() = default;
  explicit boxIndex(const std::vector<planBox>& boxes);
  // The same index over the boxes boxOf(0) to boxOf(n - 1), each asked for a few
  // times, without a vector of them beside the index's own; built on that many
  // threads (boxOf is called from all of them), the same for every count. Without
  // keepBoxes the index keeps no exact boxes: search it with a box function.
  boxIndex(int64_t n, const std::function<planBox(int64_t)>& boxOf, int32_t threads = 1,
           bool keepBoxes = true);

  // Calls visit(id) for every box id that meets q; the order is the tree's, the
  // same for every call. Only for an index that keeps its boxes.
  template <class Visit>
  void search(const planBox& q, Visit&& visit) const {
    assert(boxes_.size() == ids_.size());
    search(
        q, [this](int32_t, int64_t slot) -> const planBox& { return boxes_[slot]; }, visit);
  }

  // The same, with boxOf(id) the exact box of id as the index was built on.
  template <class BoxOf, class Visit>
  void searchBy(const planBox& q, BoxOf&& boxOf, Visit&& visit) const {
    search(
        q, [&boxOf](int32_t id, int64_t) { return boxOf(id); }, visit);
  }

  [[nodiscard]] size_t size() const { return ids_.size(); }

  // The leaves: groups of up to sixteen boxes of neighbouring Hilbert keys, in the
  // curve's order. Leaf n holds the slots leafBegin(n) to leafEnd(n) - 1, and its box
  // is the union of theirs; slots run along the curve, idAt(slot) is the input
  // position of the box there.
  [[nodiscard]] int64_t leafCount() const { return leafNodes_; }
  [[nodiscard]] const planBox& leafBox(int64_t leaf) const { return nodes_[leaf]; }
  [[nodiscard]] int64_t leafBegin(int64_t leaf) const { return childBegin_[leaf]; }
  [[nodiscard]] int64_t leafEnd(int64_t leaf) const { return childEnd_[leaf]; }
  [[nodiscard]] int32_t idAt(int64_t slot) const { return ids_[slot]; }

 private:
  template <class Exact, class Visit>
  void search(const planBox& q, Exact&& exact, Visit&& visit) const {
    if (nodes_.empty()) return;
    // A rough box whose float bounds pass these meets q for certain: each exact
    // bound lies past the float before its rounded one, and so on q's side of the
    // float nearest q. Only the others need their exact box.
    const roughBox inner = roughBox_inside(q);
    int64_t stack[256];  // 15 siblings a level wait at most
    int32_t depth = 0;
    stack[depth++] = static_cast<int64_t>(nodes_.size()) - 1;
    while (depth > 0) {
      const int64_t node = stack[--depth];
      const int64_t begin = childBegin_[node];
      const int64_t end = childEnd_[node];
      const bool leafLevel = node < leafNodes_;
      if (leafLevel) {
        for (int64_t slot = begin; slot < end; ++slot) {
          const roughBox& r = rough_[slot];
          if (r.maxX < q.minX || r.minX > q.maxX || r.maxY < q.minY || r.minY > q.maxY) continue;
          const int32_t id = ids_[slot];
          if (!(r.maxX > inner.minX && r.minX < inner.maxX && r.maxY > inner.minY &&
                r.minY < inner.maxY)) {
            const planBox& b = exact(id, slot);
            if (b.maxX < q.minX || b.minX > q.maxX || b.maxY < q.minY || b.minY > q.maxY) continue;
          }
          visit(id);
        }
        continue;
      }
      for (int64_t slot = begin; slot < end; ++slot) {
        const planBox& b = nodes_[slot];
        if (b.maxX < q.minX || b.minX > q.maxX || b.maxY < q.minY || b.minY > q.maxY) continue;
        stack[depth++] = slot;
      }
    }
  }

  std::vector<roughBox> rough_;  // in Hilbert order
  std::vector<planBox> boxes_;   // the same exactly, where kept
  std::vector<int32_t> ids_;     // the position of each in the input
  // Nodes of every level, leaves' parents first, the root last; childBegin_[n] to
  // childEnd_[n] are node n's children: slots for the first leafNodes_
  // nodes, nodes_ slots above them.
  std::vector<planBox> nodes_;
  std::vector<int64_t> childBegin_, childEnd_;
  int64_t leafNodes_ = 0;
};

// A static 2-d tree over points for the k nearest by squared distance.
class pointIndex2d {
 public:
  pointIndex2d(const std::vector<double>& xs, const std::vector<double>& ys);
  // The k-th smallest squared distance dx * dx + dy * dy from (x, y) to a point
  // (ties counted; 1 <= k <= size()). With near, also every point (by its slot)
  // whose squared distance is at most that times 1 + band.
  [[nodiscard]] double kthSquaredDistance(double x, double y, int32_t k, std::vector<double>& heap,
                                          double band = 0,
                                          std::vector<int64_t>* near = nullptr) const;
  [[nodiscard]] double x(int64_t slot) const { return xs_[static_cast<size_t>(slot)]; }
  [[nodiscard]] double y(int64_t slot) const { return ys_[static_cast<size_t>(slot)]; }

 private:
  void build(int64_t begin, int64_t end, int axis);
  [[nodiscard]] double squaredDistance(int64_t slot, double x, double y) const {
    const double dx = xs_[static_cast<size_t>(slot)] - x;
    const double dy = ys_[static_cast<size_t>(slot)] - y;
    return dx * dx + dy * dy;
  }
  std::vector<double> xs_, ys_;
};

}  // namespace maxrnn
