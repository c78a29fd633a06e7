#pragma once
// The notes a run takes on its Euclidean influence circles (runResult::notes).
#include <cstdint>
#include <vector>

#include "overlap/circle.h"
#include "records/runResult.h"

namespace maxrnn {

// A hundred times the 1e-05 by which the searches widen every circle: at radii
// below it the widening is a large part of the circle, and near misses count.
constexpr double kTinyRadius = 1e-3;

// How many circles coincide with another (the same centre and radius, exactly) and
// how many radii are below kTinyRadius.
[[nodiscard]] circleNotes circleNotes_of(const circleList& circles);
// The same notes, from the circles' circleList_nearbyKeys.
[[nodiscard]] circleNotes circleNotes_ofNearby(const circleList& circles,
                                               const std::vector<uint64_t>& keys);

}  // namespace maxrnn
