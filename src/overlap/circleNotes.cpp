#include "overlap/circleNotes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace maxrnn {

circleNotes circleNotes_of(const circleList& circles) {
  return circleNotes_ofNearby(circles, circleList_nearbyKeys(circles));
}

circleNotes circleNotes_ofNearby(const circleList& circles, const std::vector<uint64_t>& keys) {
  circleNotes notes;
  for (const circle& c : circles.items) {
    if (c.radius < kTinyRadius) ++notes.tinyRadius;
  }
  // Equal centres give equal codes, so circles that coincide stand in one run of a
  // code; a run of one circle coincides with nothing. Sorted copies of a longer run
  // bring its equal circles side by side, and a group of two or more is counted
  // whole.
  std::vector<std::tuple<double, double, double>> run;
  for (size_t i = 0; i < keys.size();) {
    const uint64_t code = keys[i] >> 32;
    size_t end = i + 1;
    while (end < keys.size() && keys[end] >> 32 == code) ++end;
    if (end - i > 1) {
      run.clear();
      for (size_t k = i; k < end; ++k) {
        const circle& c = circles.items[keys[k] & 0xffffffffu];
        // A value that is not a number equals nothing, and would break the order.
        if (std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.radius)) continue;
        run.emplace_back(c.x, c.y, c.radius);
      }
      std::sort(run.begin(), run.end());
      for (size_t a = 0; a < run.size();) {
        size_t b = a + 1;
        while (b < run.size() && run[b] == run[a]) ++b;
        if (b - a > 1) notes.coincident += static_cast<int64_t>(b - a);
        a = b;
      }
    }
    i = end;
  }
  return notes;
}

}  // namespace maxrnn
