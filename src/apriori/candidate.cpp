// Candidates of the apriori search: the size-two level from the overlap table, the
// join of two candidates, and the intersection points of a union.
#include <algorithm>

#include "apriori/apriori.h"
#include "apriori/joinIndex.h"
#include "overlap/intersection.h"

namespace maxrnn {
namespace {

point newPoint(double x, double y, int32_t dim) {
  point p = point_new(dim);
  p.coords[0] = static_cast<float>(x);
  p.coords[1] = static_cast<float>(y);
  return p;
}

void reportPosition(runSink& sink, runEventKind kind, int32_t position, int32_t total) {
  runEvent e;
  e.kind = kind;
  e.position = position;
  e.total = total;
  sink.event(e);
}

}  // namespace

pointList transformTwoPointToPointList(double x1, double y1, double x2, double y2) {
  pointList list;
  pointList_insert(list, newPoint(x1, y1, 2));
  pointList_insert(list, newPoint(x2, y2, 2));
  return list;
}

mySetSet generateSizeTwoCandidate(const overlapTable& table, pointListList& pointLists,
                                  const circleList& circles, runSink& sink) {
  mySetSet candidates = mySetSet_new(0);
  pointLists = pointListList{};
  const int32_t rows = overlapTable_count(table);
  for (int32_t i = 0; i < rows; ++i) {
    if (i % 100 == 0) reportPosition(sink, runEventKind::pairProgress, i, rows);
    for (const int32_t c : overlapTable_row(table, i)) {
      // Each unordered pair is taken once, from the row of its smaller index.
      if (c <= i) continue;
      auto pair = std::make_unique<mySet>();
      pair->elts = {i, c};
      mySetSet_insert(candidates, std::move(pair));
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      intersection_ofTwoCircles(circle_getCircle(circles, i), circle_getCircle(circles, c), x1, y1,
                                x2, y2);
      pointListList_insert(pointLists, transformTwoPointToPointList(x1, y1, x2, y2));
    }
  }
  return candidates;
}

std::unique_ptr<mySet> generateCommonSizeMinusOne(const mySet& A, const mySet& B, int32_t& onlyA,
                                                  int32_t& onlyB) {
  auto common = std::make_unique<mySet>();
  int32_t missing = 0;
  for (const int32_t v : A.elts) {
    if (mySet_isExist(B, v)) {
      mySet_insert(*common, v);
    } else {
      onlyA = v;
      if (++missing > 1) return nullptr;
    }
  }
  if (missing == 1) {
    // B is read only as far as A's size reaches.
    const size_t reach = std::min(A.elts.size(), B.elts.size());
    for (size_t pos = 0; pos < reach; ++pos) {
      if (!mySet_isExist(A, B.elts[pos])) {
        onlyB = B.elts[pos];
        break;
      }
    }
  }
  return common;
}

int isCoverByAllCircle(double x, double y, const mySet& S, const circleList& circles) {
  for (const int32_t c : S.elts) {
    if (!circle_checkWhetherCircleCoverPoint(circle_getCircle(circles, c), x, y)) return 0;
  }
  return 1;
}

pointList getRealIntersect_forIntersectPoint(const pointList& pointsA, const circleList& circles,
                                             int32_t b, int32_t dim) {
  pointList kept;
  const circle& added = circle_getCircle(circles, b);
  for (const point& p : pointsA.items) {
    if (circle_checkWhetherCircleCoverPoint(added, static_cast<double>(p.coords[0]),
                                            static_cast<double>(p.coords[1]))) {
      pointList_insert(kept, point_clone(p, dim));
    }
  }
  return kept;
}

pointList getRealIntersect_forNewCut(const mySet& A, const circleList& circles, int32_t b,
                                     int32_t dim) {
  pointList cut;
  const circle& added = circle_getCircle(circles, b);
  for (const int32_t a : A.elts) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    intersection_ofTwoCircles(circle_getCircle(circles, a), added, x1, y1, x2, y2);
    // The crossings lie on b's boundary; only A's circles decide.
    if (isCoverByAllCircle(x1, y1, A, circles)) pointList_insert(cut, newPoint(x1, y1, dim));
    if (isCoverByAllCircle(x2, y2, A, circles)) pointList_insert(cut, newPoint(x2, y2, dim));
  }
  return cut;
}

pointList getRealIntersect(const mySet& A, const circleList& circles, int32_t b, int32_t dim,
                           const pointList& pointsA) {
  pointList points = getRealIntersect_forIntersectPoint(pointsA, circles, b, dim);
  const pointList cut = getRealIntersect_forNewCut(A, circles, b, dim);
  points.items.insert(points.items.end(), cut.items.begin(), cut.items.end());
  return points;
}

mySetSet generateSizeGreaterThanTwoCandidate(const mySetSet& level, const pointListList& points,
                                             pointListList& nextPoints, const circleList& circles,
                                             int32_t dim, runSink& sink) {
  mySetSet next = mySetSet_new(0);
  nextPoints = pointListList{};
  const int32_t n = mySetSet_count(level);
  // Only the pairs that share all but one circle can join: the index yields them for
  // each i in increasing j, the order in which a scan of every j > i meets them.
  const joinIndex index = joinIndex_build(level);
  storedUnions stored;
  std::vector<joinPartner> partners;
  std::vector<int32_t> S;
  std::vector<int32_t> addedFrom(circles.items.size(), -1);  // last i that added circle b
  for (int32_t i = 0; i < n; ++i) {
    if (i % 100 == 0) reportPosition(sink, runEventKind::candidateProgress, i, n);
    const mySet& A = *level.items[static_cast<size_t>(i)];
    const pointList& pointsA = points.items[static_cast<size_t>(i)];
    joinIndex_partners(index, i, partners);
    for (const joinPartner& partner : partners) {
      const mySet& B = *level.items[static_cast<size_t>(partner.candidate)];
      if (!joinIndex_sameSubsets(A, partner.ownLeftOut, B, partner.partnerLeftOut)) continue;
      const int32_t onlyB = B.elts[static_cast<size_t>(partner.partnerLeftOut)];
      // A later partner that adds the same circle makes the same union from the same
      // first parent: it is stored already, or it fails again on the same points.
      int32_t& lastFirstParent = addedFrom[static_cast<size_t>(onlyB)];
      if (lastFirstParent == i) continue;
      lastFirstParent = i;
      joinIndex_unionWith(A, onlyB, S);
      const uint64_t hash = storedUnions_hash(S);
      if (storedUnions_contains(stored, next, S, hash)) continue;
      // The union's points come from the earlier parent and the circle the later adds.
      pointList R = getRealIntersect(A, circles, onlyB, dim, pointsA);
      if (R.items.empty()) continue;
      storedUnions_add(stored, mySetSet_count(next), hash);
      mySetSet_insert(next, std::make_unique<mySet>(mySet{S}));
      pointListList_insert(nextPoints, std::move(R));
    }
  }
  return next;
}

}  // namespace maxrnn
