#pragma once
// The zones of a plan: for a threshold, the union of the arrangement's faces where
// one new site wins at least that much, as polygons. The faces are classified
// exactly (a face's value is a recount's); only the drawing of the arcs is
// approximate, chords within 1e-3 of each arc's radius.
#include <cstddef>
#include <functional>
#include <vector>

#include "planner/arrangement.h"
#include "planner/plan.h"

namespace maxrnn {

// One zone per fraction F, of minValue F x best, over the arrangement as it is (its
// weights, ties, and ruled-out disks, whose places are no part of a zone). A zone
// of minValue 0 or less would be the whole plane: it is left without polygons.
[[nodiscard]] std::vector<planZone> plan_zones(const arrangement& a, double best,
                                               const std::vector<double>& fractions);

// The greatest chord angle of an arc whose sagitta stays within 1e-3 of its radius.
[[nodiscard]] double zone_chordAngle();

// 1 when p lies inside the closed ring (even-odd; a point on it either way).
[[nodiscard]] bool zone_ringHolds(const std::vector<planPoint>& ring, planPoint p);

// The area a closed ring encloses, positive when counter-clockwise.
[[nodiscard]] double zone_ringArea(const std::vector<planPoint>& ring);

// Groups n points, meet(i, j) saying whether two are one: for each, the least of
// its group. key(i) is a coordinate of point i, within window for points that meet.
[[nodiscard]] std::vector<size_t> zone_junctions(size_t n, const std::function<double(size_t)>& key,
                                                 double window,
                                                 const std::function<bool(size_t, size_t)>& meet);

// A closed cycle of arcs (their numbers in order), arc i starting at junction[i],
// split where it comes back to a junction into cycles that pass each once.
[[nodiscard]] std::vector<std::vector<size_t>> zone_splitPinches(
    const std::vector<size_t>& cycle, const std::vector<size_t>& junction);

}  // namespace maxrnn
