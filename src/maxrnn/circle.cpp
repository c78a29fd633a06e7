// Influence circles, R_P over the sites and R_C over the circles' bounding squares.
#include "maxrnn/circle.h"

#include <algorithm>
#include <cmath>

namespace maxrnn {

namespace {

// Points hold two coordinates; dim never asks for more than the point has.
int32_t coordinateCount(const rtreeInfo& info) {
  return std::min<int32_t>(info.dim, kDim);
}

}  // namespace

double calculateDistance(const point& a, const point& b, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t i = 0; i < coordinateCount(info); ++i) {
    const auto s = static_cast<size_t>(i);
    // The difference is rounded to single precision before it is squared.
    const auto difference = static_cast<double>(a.coords[s] - b.coords[s]);
    sum += difference * difference;
  }
  return std::sqrt(sum);
}

double calculateManhattanDistance(const point& a, const point& b, const rtreeInfo& info) {
  double sum = 0.0;
  for (int32_t i = 0; i < coordinateCount(info); ++i) {
    const auto s = static_cast<size_t>(i);
    const float difference =
        a.coords[s] > b.coords[s] ? a.coords[s] - b.coords[s] : b.coords[s] - a.coords[s];
    sum += static_cast<double>(difference);
  }
  return sum;
}

circleList constructCircle(const rtree& R_P, const pointList& objects, rtreeInfo& info, int32_t k,
                           const twoData& pair) {
  circleList circles;
  circles.items.resize(objects.items.size());
  nnChain chain;  // reused: every search overwrites it
  for (size_t i = 0; i < objects.items.size(); ++i) {
    const point& o = objects.items[i];
    k_NN_search(R_P, o.coords.data(), k, chain, info);
    // The head of the chain stands at the k-th smallest distance.
    const point* site =
        chain.entries.empty() ? nullptr : twoData_getPPoint(pair, chain.entries.front().id);
    if (site == nullptr) continue;  // fewer than k sites: no circle can be made
    circle& c = circles.items[i];
    c.radius = info.metric == 2 ? calculateDistance(o, *site, info)
                                : calculateManhattanDistance(o, *site, info);
    c.x = static_cast<double>(o.coords[0]);
    c.y = static_cast<double>(o.coords[1]);
  }
  return circles;
}

rtree maxRNN_buildRtree(const pointList& sites, rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(sites.items.size()));
  for (const point& site : sites.items) insert_node(tree, site.coords.data(), site.id, info);
  return tree;
}

void transformCircleToMBR(const circle& c, float* low, float* high, const rtreeInfo& /*info*/) {
  low[0] = static_cast<float>(c.x - c.radius);
  low[1] = static_cast<float>(c.y - c.radius);
  high[0] = static_cast<float>(c.x + c.radius);
  high[1] = static_cast<float>(c.y + c.radius);
}

rtree maxRNN_buildRtree_circle(const circleList& circles, rtreeInfo& info) {
  rtree tree = rtree_new(info, static_cast<int64_t>(circles.items.size()));
  for (int32_t i = 0; i < circleList_count(circles); ++i) {
    float low[kDim] = {};
    float high[kDim] = {};
    transformCircleToMBR(circle_getCircle(circles, i), low, high, info);
    insert_node_MBR(tree, low, high, i, info);
  }
  return tree;
}

int circle_checkWhetherCircleCoverPoint(const circle& c, double px, double py) {
  const double dx = c.x - px;
  const double dy = c.y - py;
  // A comparison with a value that is not a number is false, so it gives 0.
  return dx * dx + dy * dy <= c.radius * c.radius ? 1 : 0;
}

}  // namespace maxrnn
