#include "input/point.h"

#include <cstddef>
#include <utility>

namespace maxrnn {

// A point keeps two coordinates whatever dim says; dim only limits how many of
// them a copy takes over (the rest stay 0).
point point_new(int32_t /*dim*/) {
  return point{};
}

point point_clone(const point& p, int32_t dim) {
  point copy = point_new(dim);
  copy.id = p.id;
  copy.label = p.label;
  for (int32_t i = 0; i < dim && i < 2; ++i)
    copy.coords[static_cast<size_t>(i)] = p.coords[static_cast<size_t>(i)];
  return copy;
}

void pointList_insert(pointList& list, const point& p) {
  list.items.push_back(p);
}

pointList pointList_clone(const pointList& list, int32_t dim) {
  pointList copy;
  copy.remaining = list.remaining;
  copy.items.reserve(list.items.size());
  for (const point& p : list.items) copy.items.push_back(point_clone(p, dim));
  return copy;
}

const point* twoData_getPPoint(const twoData& pair, int32_t g) {
  const int64_t objects = pointList_count(pair.oList);
  const int64_t sites = pointList_count(pair.pList);
  if (g < objects || g >= objects + sites) return nullptr;
  return &pair.pList.items[static_cast<size_t>(g - objects)];
}

void pointListList_insert(pointListList& lists, pointList list) {
  lists.items.push_back(std::move(list));
}

}  // namespace maxrnn
