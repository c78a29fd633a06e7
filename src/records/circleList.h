#pragma once
// The influence circles as a run holds and returns them: circle i belongs to object
// i (circle index, object position and object identifier are one number).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace maxrnn {

struct circle {
  double radius = 0;
  double x = 0;
  double y = 0;
};

struct circleList {
  std::vector<circle> items;
};

// n zero-filled circles for the caller to fill.
[[nodiscard]] inline circleList circleList_new(int32_t n) {
  return circleList{std::vector<circle>(static_cast<size_t>(n > 0 ? n : 0))};
}
[[nodiscard]] inline const circle& circle_getCircle(const circleList& list, int32_t i) {
  return list.items[static_cast<size_t>(i)];
}
[[nodiscard]] inline int32_t circleList_count(const circleList& list) {
  return static_cast<int32_t>(list.items.size());
}

}  // namespace maxrnn
