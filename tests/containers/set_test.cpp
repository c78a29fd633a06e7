/*
 * Checks two containers by calling their free functions and then reading their public vectors:
 * mySet, a sequence of int32_t values, and mySetSet, a list of slots that own sets through
 * unique_ptr. The helpers build sets and lists from literals, so a test can state its contents in
 * one line. The later tests cover the top-N update, which keeps the number of slots fixed, orders
 * sets by falling size and takes ownership of an offered set when it accepts it.
 */
#include "containers/set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace maxrnn {
namespace {

using elements = std::vector<int32_t>;

// Appends in the given order without sorting, so a caller of mySet_insertSorted passes ascending
// values.
std::unique_ptr<mySet> makeSet(const elements& values) {
  auto set = std::make_unique<mySet>();
  for (int32_t v : values) mySet_insert(*set, v);
  return set;
}

// Dereferences each slot, so the list must hold no null slots, such as those mySetSet_new(3)
// creates.
std::vector<size_t> sizesOf(const mySetSet& list) {
  std::vector<size_t> sizes;
  for (const auto& set : list.items) sizes.push_back(set->elts.size());
  return sizes;
}

TEST(MySetTest, InsertSortedGoesBehindEqualElements) {
  struct insertCase {
    elements before;
    int32_t value;
    elements after;
  };
  // Covers a value already present, an empty set, the back, the front and a set of equal values.
  const insertCase cases[] = {
      {{1, 5, 7}, 5, {1, 5, 5, 7}}, {{}, 5, {5}},           {{1, 5, 7}, 9, {1, 5, 7, 9}},
      {{1, 5, 7}, 0, {0, 1, 5, 7}}, {{2, 2}, 2, {2, 2, 2}},
  };
  for (const insertCase& c : cases) {
    auto set = makeSet(c.before);
    mySet_insertSorted(*set, c.value);
    EXPECT_EQ(set->elts, c.after);
    EXPECT_EQ(mySet_count(*set), static_cast<int32_t>(c.after.size()));
  }
}

TEST(MySetTest, InsertKeepsInsertionOrderAndDuplicates) {
  auto set = makeSet({4, 1, 4});
  EXPECT_EQ(set->elts, (elements{4, 1, 4}));
}

TEST(MySetTest, RemoveTakesOutTheElementAndKeepsTheOrder) {
  auto set = makeSet({3, 7, 9});
  mySet_removeElt(*set, 7);
  EXPECT_EQ(set->elts, (elements{3, 9}));
  // An absent value lies outside the contract; the set stays as it was.
  mySet_removeElt(*set, 8);
  EXPECT_EQ(set->elts, (elements{3, 9}));
}

TEST(MySetTest, RemovingTheOnlyElementLeavesAnEmptySetThatGrowsAgain) {
  auto set = makeSet({4});
  mySet_removeElt(*set, 4);
  EXPECT_EQ(mySet_count(*set), 0);
  // Size 0 alone would not show that the storage was released; the capacity does.
  EXPECT_EQ(set->elts.capacity(), 0u);
  mySet_insert(*set, 6);
  mySet_insertSorted(*set, 2);
  EXPECT_EQ(set->elts, (elements{2, 6}));
}

// The order is the reverse of the ascending one that mySet_insertSorted keeps.
TEST(MySetTest, SortIsNonIncreasing) {
  auto set = makeSet({2, 9, 4, 9});
  mySet_sort(*set);
  EXPECT_EQ(set->elts, (elements{9, 9, 4, 2}));
  mySet empty;
  mySet_sort(empty);
  EXPECT_EQ(mySet_count(empty), 0);
}

TEST(MySetTest, ExistenceAndSamenessArePositional) {
  auto set = makeSet({1, 2});
  EXPECT_EQ(mySet_isExist(*set, 2), 1);
  EXPECT_EQ(mySet_isExist(*set, 3), 0);
  EXPECT_EQ(mySet_isExist(mySet{}, 0), 0);
  // The same values in another order count as different.
  EXPECT_EQ(mySet_isSame(*set, *makeSet({2, 1})), 0);
  EXPECT_EQ(mySet_isSame(*set, *makeSet({1, 2})), 1);
  EXPECT_EQ(mySet_isSame(*set, *makeSet({1, 2, 3})), 0);
  EXPECT_EQ(mySet_isSame(mySet{}, mySet{}), 1);
}

TEST(MySetSetTest, NewListsHaveEmptySlotsOrNone) {
  mySetSet three = mySetSet_new(3);
  ASSERT_EQ(mySetSet_count(three), 3);
  for (const auto& slot : three.items) EXPECT_EQ(slot, nullptr);

  mySetSet grown = mySetSet_new(0);
  EXPECT_EQ(mySetSet_count(grown), 0);
  mySetSet_insert(grown, makeSet({1}));
  mySetSet_insert(grown, makeSet({2, 3}));
  EXPECT_EQ(sizesOf(grown), (std::vector<size_t>{1, 2}));
  // The argument is a newly built set, so a match must come from contents, not from the pointer.
  EXPECT_EQ(mySetSet_isExist(grown, *makeSet({2, 3})), 1);
  EXPECT_EQ(mySetSet_isExist(grown, *makeSet({3, 2})), 0);
}

// A list of sets with the given sizes, set i holding 100 * i + 0, 1, ...
mySetSet listOfSizes(const std::vector<int32_t>& sizes) {
  mySetSet list = mySetSet_new(0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto set = std::make_unique<mySet>();
    // Slot 1 of size 3 holds 100, 101, 102; slots share no value while sizes stay within 100.
    for (int32_t e = 0; e < sizes[i]; ++e) mySet_insert(*set, static_cast<int32_t>(100 * i) + e);
    mySetSet_insert(list, std::move(set));
  }
  return list;
}

TEST(MySetSetTest, TopNUpdatePutsTheNewSetInFrontOfEqualSizes) {
  mySetSet list = listOfSizes({5, 3, 3, 1});
  // Sizes cannot tell the threes apart, so addresses taken before the update identify them. Both
  // sets survive it; the set of size 1 drops out.
  const mySet* oldThree = list.items[1].get();
  const mySet* otherThree = list.items[2].get();
  auto offered = makeSet({7, 8, 9});
  // Must be read before the update, which leaves offered null on success.
  const mySet* offeredSet = offered.get();
  EXPECT_TRUE(mySetSet_updateSortDescendingOrder(list, offered));
  EXPECT_EQ(offered, nullptr);
  EXPECT_EQ(sizesOf(list), (std::vector<size_t>{5, 3, 3, 3}));
  EXPECT_EQ(list.items[1].get(), offeredSet);
  EXPECT_EQ(list.items[2].get(), oldThree);
  EXPECT_EQ(list.items[3].get(), otherThree);
}

// Size 3 would beat the 2 in slot 1, so equality with slot 0 is what causes the refusal.
TEST(MySetSetTest, TopNUpdateLeavesAnEqualSetWithTheCaller) {
  mySetSet list = listOfSizes({3, 2});
  auto offered = makeSet({0, 1, 2});  // equal to slot 0 element by element
  EXPECT_FALSE(mySetSet_updateSortDescendingOrder(list, offered));
  ASSERT_NE(offered, nullptr);
  EXPECT_EQ(offered->elts, (elements{0, 1, 2}));
  EXPECT_EQ(sizesOf(list), (std::vector<size_t>{3, 2}));
  EXPECT_EQ(list.items[1]->elts, (elements{100, 101}));
}

TEST(MySetSetTest, TopNUpdateOfOneSlotReplacesItsSet) {
  mySetSet list = listOfSizes({1});
  auto offered = makeSet({4, 5});
  EXPECT_TRUE(mySetSet_updateSortDescendingOrder(list, offered));
  ASSERT_EQ(mySetSet_count(list), 1);
  EXPECT_EQ(list.items[0]->elts, (elements{4, 5}));
}

TEST(MySetSetTest, TopNUpdateOfALargestSetGoesFirst) {
  mySetSet list = listOfSizes({2, 2, 0});
  auto offered = makeSet({1, 2, 3, 4});
  EXPECT_TRUE(mySetSet_updateSortDescendingOrder(list, offered));
  EXPECT_EQ(sizesOf(list), (std::vector<size_t>{4, 2, 2}));
  // This set was in slot 0 and moved down one; the empty set fell off the end.
  EXPECT_EQ(list.items[1]->elts, (elements{0, 1}));
}

}  // namespace
}  // namespace maxrnn
