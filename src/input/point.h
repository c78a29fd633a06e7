#pragma once
// Points and point lists. A point keeps the first two coordinates of its data file
// (dim is 2 for every run); lists own their points by value, count = size.
#include <array>
#include <cstdint>
#include <vector>

namespace maxrnn {

struct point {
  int32_t id = 0;
  int32_t label = 0;
  std::array<float, 2> coords{};
};

struct pointList {
  int32_t remaining = 0;
  std::vector<point> items;
};

[[nodiscard]] inline int32_t pointList_count(const pointList& list) {
  return static_cast<int32_t>(list.items.size());
}

struct twoData {
  pointList oList;
  pointList pList;
};

struct pointListList {
  std::vector<pointList> items;
};

[[nodiscard]] point point_new(int32_t dim);
[[nodiscard]] point point_clone(const point& p, int32_t dim);
void pointList_insert(pointList& list, const point& p);
[[nodiscard]] pointList pointList_clone(const pointList& list, int32_t dim);
// The site with global identifier g, or null (objects are never returned).
[[nodiscard]] const point* twoData_getPPoint(const twoData& pair, int32_t g);
void pointListList_insert(pointListList& lists, pointList list);

}  // namespace maxrnn
