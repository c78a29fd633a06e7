// The iterative step: probe the crossing points of every visited circle with each
// circle of its row, keep the L largest sets of circles that cover a probe.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "maxrnn/intersection.h"
#include "maxrnn/maxRNN.h"
#include "maxrnn/pointIndex.h"

namespace maxrnn {

namespace {

struct floatPoint {
  float x;
  float y;
};

floatPoint roundedPoint(double x, double y) {
  return {static_cast<float>(x), static_cast<float>(y)};
}

// Equal as the search sees them (0 and -0 give the same search).
bool samePoint(floatPoint a, floatPoint b) {
  return a.x == b.x && a.y == b.y;
}

bool isOrigin(floatPoint p) {
  return p.x == 0.0f && p.y == 0.0f;
}

int32_t lastSlotSize(const mySetSet& result) {
  return mySet_count(*result.items.back());
}

// Slot j holds seed j: the j-th circle that takes part, circle 0 where too few do.
// Without circles there is nothing to name, and every slot holds an empty set.
mySetSet seedResult(int32_t n, int32_t L, const std::vector<int32_t>& mask) {
  mySetSet result = mySetSet_new(L);
  int32_t filled = 0;
  for (int32_t i = 0; i < n && filled < L; ++i) {
    if (mask[static_cast<size_t>(i)] != 1) continue;
    result.items[static_cast<size_t>(filled)] = std::make_unique<mySet>(mySet{{i}});
    ++filled;
  }
  for (; filled < L; ++filled) {
    auto seed = std::make_unique<mySet>();
    if (n > 0) seed->elts.push_back(0);
    result.items[static_cast<size_t>(filled)] = std::move(seed);
  }
  return result;
}

// What one call of the step works with. A probe at a single-precision point that
// was already probed in this call changes nothing: its set is the same, and from
// its first probe on it is either in the result set or no larger than I_o (a set
// leaves the result set only when L larger-or-equal sets stand ahead of it, and
// I_o never falls). The step therefore skips such repeats where it can see them
// cheaply: the second side of a pair, the second point of a tangent or
// non-crossing pair, and the origin of every non-crossing pair after the first.
struct stepState {
  const mySetSet& table;
  const rtree& R_C;
  const circleList& circles;
  const rtreeInfo& info;
  mySetSet& result;
  int32_t bar = 0;         // I_o
  mySet found;             // the search buffer, reused by every probe
  const pointIndex* grid;  // answers the searches in place of R_C when set
  std::vector<char> examined;
  bool originProbed = false;
};

void probe(stepState& state, floatPoint p) {
  if (isOrigin(p)) {
    if (state.originProbed) return;
    state.originProbed = true;
  }
  const float coordinates[kDim] = {p.x, p.y};
  state.found.elts.clear();
  if (state.grid != nullptr) {
    pointIndex_search(*state.grid, coordinates, state.info, state.found);
  } else {
    range_search(state.found, state.R_C, state.R_C.root, coordinates, 0.0, state.info);
  }
  // Sorting keeps the size, so a set too small for the result is dropped unsorted.
  if (mySet_count(state.found) <= state.bar) return;
  auto set = std::make_unique<mySet>(state.found);
  mySet_sort(*set);
  mySetSet_updateSortDescendingOrder(state.result, set);
  state.bar = lastSlotSize(state.result);
}

bool rowHolds(const mySet& row, int32_t circleIndex) {
  return std::find(row.elts.begin(), row.elts.end(), circleIndex) != row.elts.end();
}

// The pair of circle b (first argument) with the visited circle a.
void probePair(stepState& state, int32_t a, int32_t b) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  inter_computeIntersectionTwoCirlce(circle_getCircle(state.circles, b),
                                     circle_getCircle(state.circles, a), x1, y1, x2, y2);
  const floatPoint first = roundedPoint(x1, y1);
  const floatPoint second = roundedPoint(x2, y2);
  bool firstSeen = false;
  bool secondSeen = false;
  // When b was visited before with a in its row, that visit probed the crossings of
  // a (first argument) and b, which usually round to the same points.
  if (state.examined[static_cast<size_t>(b)]) {
    double u1 = 0, v1 = 0, u2 = 0, v2 = 0;
    inter_computeIntersectionTwoCirlce(circle_getCircle(state.circles, a),
                                       circle_getCircle(state.circles, b), u1, v1, u2, v2);
    const floatPoint earlierFirst = roundedPoint(u1, v1);
    const floatPoint earlierSecond = roundedPoint(u2, v2);
    const bool firstMatch = samePoint(first, earlierFirst) || samePoint(first, earlierSecond);
    const bool secondMatch = samePoint(second, earlierFirst) || samePoint(second, earlierSecond);
    if ((firstMatch || secondMatch) && rowHolds(*state.table.items[static_cast<size_t>(b)], a)) {
      firstSeen = firstMatch;
      secondSeen = secondMatch;
    }
  }
  if (!firstSeen) probe(state, first);
  if (!secondSeen && !samePoint(second, first)) probe(state, second);
}

// The grid costs about as much as a pass over the circles; it pays once the pairs
// to probe outnumber the circles.
bool worthAGrid(const mySetSet& table, const std::vector<int32_t>& mask) {
  int64_t pairs = 0;
  for (size_t i = 0; i < table.items.size(); ++i) {
    if (mask[i] == 1) pairs += mySet_count(*table.items[i]);
  }
  return pairs >= static_cast<int64_t>(table.items.size()) && pairs >= 256;
}

}  // namespace

mySetSet iterativeStep_forOverlapTable(const config& cfg, const mySetSet& table, const rtree& R_C,
                                       const std::vector<int32_t>& order, const circleList& circles,
                                       const rtreeInfo& info, const std::vector<int32_t>& mask) {
  const int32_t n = mySetSet_count(table);
  if (cfg.L < 1) return mySetSet_new(0);  // no slot to hold a bar
  mySetSet result = seedResult(n, cfg.L, mask);
  pointIndex grid;
  const bool useGrid = worthAGrid(table, mask) && pointIndex_build(grid, R_C, info);
  stepState state{table,
                  R_C,
                  circles,
                  info,
                  result,
                  lastSlotSize(result),
                  mySet{},
                  useGrid ? &grid : nullptr,
                  std::vector<char>(static_cast<size_t>(n), 0)};
  int64_t processed = 0;
  int64_t pairs = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t a = order[static_cast<size_t>(j)];
    if (mask[static_cast<size_t>(a)] != 1) continue;
    const mySet& row = *table.items[static_cast<size_t>(a)];
    const int32_t size = mySet_count(row);
    // Code 1: the rows that follow are no larger, so none can beat the bar.
    if (cfg.method == 1 && size < state.bar - 1) break;
    ++processed;
    if (j % 100 == 0) {
      std::printf("  Processing %d-th element (size %d, I_o %d)\n", j, size, state.bar);
    }
    state.examined[static_cast<size_t>(a)] = 1;
    for (const int32_t b : row.elts) {
      ++pairs;
      probePair(state, a, b);
    }
  }
  if (globalStat != nullptr) {
    globalStat->noOfProcessedEntry += processed;
    globalStat->noOfIntersection += pairs;
  }
  return result;
}

mySetSet maxRNN_iterativeStep(const config& cfg, const mySetSet& table, const rtree& R_C,
                              const std::vector<int32_t>& order, const circleList& circles,
                              const rtreeInfo& info) {
  const std::vector<int32_t> mask(static_cast<size_t>(mySetSet_count(table)), 1);
  return iterativeStep_forOverlapTable(cfg, table, R_C, order, circles, info, mask);
}

void printResultSet(const mySetSet& result) {
  for (int32_t i = 0; i < mySetSet_count(result); ++i) {
    std::printf("  Rank %d (value %d): \n", i + 1,
                mySet_count(*result.items[static_cast<size_t>(i)]));
  }
}

}  // namespace maxrnn
