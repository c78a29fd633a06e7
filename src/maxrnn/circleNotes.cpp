#include "maxrnn/circleNotes.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace maxrnn {

circleNotes circleNotes_of(const circleList& circles) {
  circleNotes notes;
  // Sorted copies bring equal circles side by side; a group of two or more is
  // counted whole.
  std::vector<std::tuple<double, double, double>> keys;
  keys.reserve(circles.items.size());
  for (const circle& c : circles.items) {
    if (c.radius < kTinyRadius) ++notes.tinyRadius;
    // A value that is not a number equals nothing, and would break the order.
    if (std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.radius)) continue;
    keys.emplace_back(c.x, c.y, c.radius);
  }
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i > 1) notes.coincident += static_cast<int64_t>(j - i);
    i = j;
  }
  return notes;
}

}  // namespace maxrnn
