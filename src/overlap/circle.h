#pragma once
// Influence circles and the two trees: R_P over the sites, R_C over the circles'
// bounding squares. Circle i belongs to object i; circle index, object position and
// object identifier are one number.
#include <cstdint>
#include <functional>
#include <vector>

#include "input/point.h"
#include "records/circleList.h"
#include "rtree/rtree.h"

namespace maxrnn {

[[nodiscard]] double calculateDistance(const point& a, const point& b, const rtreeInfo& info);
[[nodiscard]] double calculateManhattanDistance(const point& a, const point& b,
                                                const rtreeInfo& info);
// One circle per object: radius = distance (metric of info) to its k-th nearest site.
// Each circle depends on its object alone, so threads share the objects.
[[nodiscard]] circleList constructCircle(const rtree& R_P, const pointList& objects,
                                         const rtreeInfo& info, int32_t k, const twoData& pair,
                                         int32_t threads = 1);
// The same circles while R_P is still being built from sites: the sites' own grid
// settles the k-th distance of almost every object; siteTree, called on this
// thread only where the grid leaves an object to the tree, waits for R_P and gives it.
[[nodiscard]] circleList constructCircle_besideSiteTree(
    const pointList& sites, const std::function<const rtree&()>& siteTree, const pointList& objects,
    const rtreeInfo& info, int32_t k, const twoData& pair, int32_t threads);
[[nodiscard]] rtree buildSiteTree(const pointList& sites, const rtreeInfo& info);
void transformCircleToMBR(const circle& c, float* low, float* high, const rtreeInfo& info);
[[nodiscard]] rtree buildCircleTree(const circleList& circles, const rtreeInfo& info);
// The circle indices in Z order of the centres: neighbours in the plane mostly stand
// near each other. Used where work may be done in any order and runs faster when
// consecutive searches meet the same part of a tree.
[[nodiscard]] std::vector<int32_t> circleList_nearbyOrder(const circleList& circles);
// The same order as keys: each circle's cell code (a grid of 2^16 by 2^16 over the
// centres' extent, bits interleaved) above its index, sorted. Circles with equal
// centres share a code. nearbyKeys_order gives circleList_nearbyOrder from them.
[[nodiscard]] std::vector<uint64_t> circleList_nearbyKeys(const circleList& circles);
[[nodiscard]] std::vector<int32_t> nearbyKeys_order(const std::vector<uint64_t>& keys);
// Closed Euclidean disc test without tolerance; 0 when a value is not a number.
[[nodiscard]] int circle_checkWhetherCircleCoverPoint(const circle& c, double px, double py);

}  // namespace maxrnn
