/*
 * Checks points, their lists and the lookup of a site by identifier, all on data built in memory.
 * makePoint supplies filled points, the insertion and clone functions move them into lists, and
 * the tests read the fields back directly.
 */
#include "input/point.h"

#include <gtest/gtest.h>

namespace maxrnn {
namespace {

point makePoint(int32_t id, int32_t label, float x, float y) {
  point p = point_new(2);
  p.id = id;
  p.label = label;
  p.coords = {x, y};
  return p;
}

TEST(PointTest, NewPointIsZeroAndCloneCopiesDimCoordinates) {
  const point fresh = point_new(2);
  EXPECT_EQ(fresh.id, 0);
  EXPECT_EQ(fresh.label, 0);
  EXPECT_EQ(fresh.coords[0], 0.0f);
  EXPECT_EQ(fresh.coords[1], 0.0f);

  const point p = makePoint(7, -2, 1.5f, -2.5f);
  const point two = point_clone(p, 2);
  EXPECT_EQ(two.id, 7);
  EXPECT_EQ(two.label, -2);
  EXPECT_EQ(two.coords[0], 1.5f);
  EXPECT_EQ(two.coords[1], -2.5f);
  // With dim 1 only the first coordinate is copied; the second is 0, not the -2.5 of the source.
  const point one = point_clone(p, 1);
  EXPECT_EQ(one.coords[0], 1.5f);
  EXPECT_EQ(one.coords[1], 0.0f);
}

TEST(PointListTest, InsertionKeepsOrderAndLeavesRemainingZero) {
  pointList list;
  for (int32_t i = 0; i < 3; ++i) pointList_insert(list, makePoint(i, 10 + i, 0, 0));
  ASSERT_EQ(pointList_count(list), 3);
  // Insertion does not touch remaining, so the number of points must be asked from
  // pointList_count.
  EXPECT_EQ(list.remaining, 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.items[static_cast<size_t>(i)].label, 10 + i);
}

TEST(PointListTest, CloneIsADeepCopyWithCountAndRemaining) {
  const pointList empty;
  const pointList emptyCopy = pointList_clone(empty, 2);
  EXPECT_EQ(pointList_count(emptyCopy), 0);
  EXPECT_EQ(emptyCopy.remaining, 0);

  pointList read;
  // Set by hand, since insertion would leave it zero and a clone that forgot it would go
  // unnoticed.
  read.remaining = 2;
  read.items = {makePoint(0, 5, 1, 2), makePoint(1, 6, 3, 4)};
  pointList copy = pointList_clone(read, 2);
  EXPECT_EQ(copy.remaining, 2);
  ASSERT_EQ(pointList_count(copy), 2);
  EXPECT_NE(copy.items.data(), read.items.data());
  EXPECT_EQ(copy.items[1].id, 1);
  EXPECT_EQ(copy.items[1].label, 6);
  EXPECT_EQ(copy.items[1].coords, (std::array<float, 2>{3, 4}));
  // Writing to the copy must not reach the source, whose first coordinate stays 1.
  copy.items[0].coords[0] = 99;
  EXPECT_EQ(read.items[0].coords[0], 1.0f);
}

TEST(TwoDataTest, FindsSitesByGlobalIdentifierOnly) {
  twoData pair;
  // Three objects take identifiers 0 to 2, so the sites start at 3, the first place in pList.
  for (int32_t i = 0; i < 3; ++i) pointList_insert(pair.oList, makePoint(i, 0, 0, 0));
  pointList_insert(pair.pList, makePoint(3, 30, 1, 1));
  pointList_insert(pair.pList, makePoint(4, 40, 2, 2));
  ASSERT_NE(twoData_getPPoint(pair, 3), nullptr);
  EXPECT_EQ(twoData_getPPoint(pair, 3)->label, 30);
  ASSERT_NE(twoData_getPPoint(pair, 4), nullptr);
  EXPECT_EQ(twoData_getPPoint(pair, 4)->label, 40);
  // 0 and 2 belong to objects and 5 is one past the last site. The extremes matter because
  // subtracting the object count from INT32_MIN would overflow in 32 bits.
  for (int32_t g : {0, 2, 5, -1, INT32_MAX, INT32_MIN})
    EXPECT_EQ(twoData_getPPoint(pair, g), nullptr) << g;
}

TEST(PointListListTest, InsertionAppendsAndOwnsTheLists) {
  pointListList lists;
  pointList first;
  pointList_insert(first, makePoint(0, 1, 0, 0));
  pointListList_insert(lists, std::move(first));
  // An empty list is kept as an entry of its own, not skipped.
  pointListList_insert(lists, pointList{});
  ASSERT_EQ(lists.items.size(), 2u);
  EXPECT_EQ(pointList_count(lists.items[0]), 1);
  EXPECT_EQ(pointList_count(lists.items[1]), 0);
}

}  // namespace
}  // namespace maxrnn
