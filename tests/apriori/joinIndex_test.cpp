#include "apriori/joinIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "apriori/apriori.h"
#include "apriori/apriori_fixtures.h"
#include "records/events.h"

namespace maxrnn {
namespace {

using namespace testing_apriori;

std::vector<int32_t> partnerCandidates(const joinIndex& index, int32_t i) {
  std::vector<joinPartner> partners = {{99, 0, 0}};  // replaced, not appended to
  joinIndex_partners(index, i, partners);
  std::vector<int32_t> candidates;
  for (const joinPartner& partner : partners) candidates.push_back(partner.candidate);
  return candidates;
}

TEST(JoinIndexTest, PartnersAreTheLaterCandidatesSharingAllButOneCircle) {
  const mySetSet level = setListOf({{1, 2}, {1, 3}, {2, 3}, {4, 5}, {1, 4}, {6, 7}});
  const joinIndex index = joinIndex_build(level);
  const std::vector<elements> expected = {{1, 2, 4}, {2, 4}, {}, {4}, {}, {}};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(partnerCandidates(index, i), expected[static_cast<size_t>(i)]) << "candidate " << i;
  }
}

TEST(JoinIndexTest, PartnersOfTriplesSharingTwoCirclesWithTheSharedPositions) {
  const mySetSet level = setListOf({{1, 2, 3}, {1, 4, 5}, {1, 2, 4}, {0, 2, 3}, {2, 3, 9}});
  const joinIndex index = joinIndex_build(level);
  EXPECT_EQ(partnerCandidates(index, 0), (elements{2, 3, 4}));
  EXPECT_EQ(partnerCandidates(index, 1), (elements{2}));
  EXPECT_EQ(partnerCandidates(index, 3), (elements{4}));
  std::vector<joinPartner> partners;
  joinIndex_partners(index, 0, partners);
  // (1, 2, 3) without 3 is (1, 2, 4) without 4; without 1 it is (0, 2, 3) without 0.
  EXPECT_EQ(partners[0].ownLeftOut, 2);
  EXPECT_EQ(partners[0].partnerLeftOut, 2);
  EXPECT_EQ(partners[1].ownLeftOut, 0);
  EXPECT_EQ(partners[1].partnerLeftOut, 0);
  EXPECT_EQ(partners[2].ownLeftOut, 0);
  EXPECT_EQ(partners[2].partnerLeftOut, 2);
}

TEST(JoinIndexTest, UnionIsWhatTheJoinAndTwoSortedInsertionsMake) {
  const std::vector<std::pair<elements, elements>> pairs = {
      {{1, 2, 3}, {1, 2, 4}}, {{1, 2, 3}, {1, 4, 5}}, {{2, 5}, {1, 5}}, {{1, 2, 3}, {0, 2, 3}},
      {{0, 7}, {3, 9}},       {{4, 6}, {1, 6}},       {{1, 5}, {5, 8}}, {{3, 4, 8}, {3, 8, 9}},
  };
  std::vector<int32_t> S = {42};
  for (const auto& [a, b] : pairs) {
    const mySet A{a}, B{b};
    int32_t onlyA = -1, onlyB = -1;
    auto common = generateCommonSizeMinusOne(A, B, onlyA, onlyB);
    // Exactly one pair of left-out positions matches when the two join, none otherwise.
    int32_t matches = 0;
    for (int32_t p = 0; p < mySet_count(A); ++p) {
      for (int32_t q = 0; q < mySet_count(B); ++q) {
        if (!joinIndex_sameSubsets(A, p, B, q)) continue;
        ++matches;
        ASSERT_TRUE(common);
        EXPECT_EQ(A.elts[static_cast<size_t>(p)], onlyA);
        EXPECT_EQ(B.elts[static_cast<size_t>(q)], onlyB);
        joinIndex_unionWith(A, onlyB, S);
        mySet_insertSorted(*common, onlyA);
        mySet_insertSorted(*common, onlyB);
        EXPECT_EQ(S, common->elts);
      }
    }
    EXPECT_EQ(matches, common ? 1 : 0);
  }
}

TEST(StoredUnionsTest, FindsOnlySetsEqualElementByElement) {
  const mySetSet level = setListOf({{1, 2, 3}, {1, 2, 4}});
  const elements first = {1, 2, 3}, second = {1, 2, 4}, third = {1, 2, 5};
  storedUnions stored;
  storedUnions_add(stored, 0, storedUnions_hash(first));
  EXPECT_TRUE(storedUnions_contains(stored, level, first, storedUnions_hash(first)));
  EXPECT_FALSE(storedUnions_contains(stored, level, second, storedUnions_hash(second)));
  storedUnions_add(stored, 1, storedUnions_hash(second));
  EXPECT_TRUE(storedUnions_contains(stored, level, second, storedUnions_hash(second)));
  // Two sets under one hash (a collision): each is still told apart by its elements.
  storedUnions colliding;
  storedUnions_add(colliding, 0, 42);
  storedUnions_add(colliding, 1, 42);
  EXPECT_TRUE(storedUnions_contains(colliding, level, first, 42));
  EXPECT_TRUE(storedUnions_contains(colliding, level, second, 42));
  EXPECT_FALSE(storedUnions_contains(colliding, level, third, 42));
}

TEST(StoredUnionsTest, EveryStoredSetIsFoundAfterTheTableGrows) {
  std::vector<elements> sets;
  for (int32_t v = 0; v < 1000; ++v) sets.push_back({v, v + 1000});
  const mySetSet level = setListOf(sets);
  storedUnions stored;
  for (int32_t c = 0; c < 1000; c += 2) storedUnions_add(stored, c, storedUnions_hash(sets[c]));
  for (int32_t c = 0; c < 1000; ++c) {
    EXPECT_EQ(storedUnions_contains(stored, level, sets[c], storedUnions_hash(sets[c])), c % 2 == 0)
        << c;
  }
}

// The join as a scan of every pair i < j, each union checked against the whole new
// level: the form the indexed level must match in every candidate, order, point and
// progress line (appended to printed).
mySetSet allPairsNextLevel(const mySetSet& level, const pointListList& points,
                           pointListList& nextPoints, const circleList& circles,
                           std::string& printed) {
  mySetSet next = mySetSet_new(0);
  nextPoints = pointListList{};
  const int32_t n = mySetSet_count(level);
  for (int32_t i = 0; i < n; ++i) {
    if (i % 100 == 0) {
      char line[64];
      std::snprintf(line, sizeof line, "   Processing %d out of %d...\n", i, n);
      printed += line;
    }
    const mySet& A = *level.items[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j < n; ++j) {
      int32_t onlyA = 0, onlyB = 0;
      auto S = generateCommonSizeMinusOne(A, *level.items[static_cast<size_t>(j)], onlyA, onlyB);
      if (!S) continue;
      mySet_insertSorted(*S, onlyA);
      mySet_insertSorted(*S, onlyB);
      if (mySetSet_isExist(next, *S)) continue;
      pointList R = getRealIntersect(A, circles, onlyB, 2, points.items[static_cast<size_t>(i)]);
      if (R.items.empty()) continue;
      mySetSet_insert(next, std::move(S));
      pointListList_insert(nextPoints, std::move(R));
    }
  }
  return next;
}

// Grows both forms level by level from one size-two level and compares them, as
// long as the levels stay small enough for the quadratic scan.
void expectSameLevels(const mySetSet& table, const circleList& circles, size_t& levelsCompared,
                      size_t& candidatesCompared) {
  pointListList points;
  discardSink discard;
  mySetSet level = generateSizeTwoCandidate(overlapTable_of(table), points, circles, discard);
  while (!level.items.empty() && level.items.size() <= 600) {
    pointListList plainPoints, indexedPoints;
    std::string plainPrinted;
    mySetSet plain = allPairsNextLevel(level, points, plainPoints, circles, plainPrinted);
    recordingSink sink;
    mySetSet indexed =
        generateSizeGreaterThanTwoCandidate(level, points, indexedPoints, circles, 2, sink);
    const std::string indexedPrinted = runEvents_format(sink.events);
    ASSERT_EQ(elementsOf(indexed), elementsOf(plain));
    expectSamePointLists(indexedPoints, plainPoints);
    EXPECT_EQ(indexedPrinted, plainPrinted);
    ++levelsCompared;
    candidatesCompared += plain.items.size();
    level = std::move(indexed);
    points = std::move(indexedPoints);
  }
}

// Circles dense enough that many sets of them share a point, some around the
// origin so that the (0, 0) of non-crossing pairs takes part.
circleList randomCircles(std::mt19937& random, int32_t n, double spread, double centre) {
  std::uniform_real_distribution<double> position(centre - spread, centre + spread);
  std::uniform_real_distribution<double> radius(0.3, 2.5);
  circleList circles;
  for (int32_t i = 0; i < n; ++i) {
    // Single-precision centres and radii, as the circles of a run have.
    circles.items.push_back({static_cast<float>(radius(random)),
                             static_cast<float>(position(random)),
                             static_cast<float>(position(random))});
  }
  return circles;
}

// Rows of overlapping circles in a shuffled order, as a tree's order would be.
mySetSet shuffledTable(std::mt19937& random, const circleList& circles) {
  mySetSet table = bruteForceTable(circles);
  for (auto& row : table.items) std::shuffle(row->elts.begin(), row->elts.end(), random);
  return table;
}

TEST(IndexedJoinEquivalenceTest, SameLevelsAsTheAllPairsScanOnRandomCircles) {
  std::mt19937 random(20240611);
  size_t levelsCompared = 0, candidatesCompared = 0;
  for (int round = 0; round < 24; ++round) {
    const double centre = round % 2 == 0 ? 0.0 : 50.0;
    const circleList circles = randomCircles(random, 22, 3.0 + round % 3, centre);
    const mySetSet table = shuffledTable(random, circles);
    expectSameLevels(table, circles, levelsCompared, candidatesCompared);
  }
  // The inputs reach deep levels, not only the first join.
  EXPECT_GT(levelsCompared, 100u);
  EXPECT_GT(candidatesCompared, 5000u);
}

// Levels that are not made from geometry: random distinct triples of few circles,
// so most pairs join and many unions are made several times.
TEST(IndexedJoinEquivalenceTest, SameLevelOnDenseRandomTriples) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> position(-2.0f, 2.0f);
  for (int round = 0; round < 10; ++round) {
    const circleList circles = randomCircles(random, 9, 1.0, 0.0);
    std::vector<elements> triples;
    for (int32_t a = 0; a < 9; ++a)
      for (int32_t b = a + 1; b < 9; ++b)
        for (int32_t c = b + 1; c < 9; ++c)
          if (random() % 3 != 0) triples.push_back({a, b, c});
    std::shuffle(triples.begin(), triples.end(), random);
    const mySetSet level = setListOf(triples);
    pointListList points;
    for (size_t t = 0; t < triples.size(); ++t) {
      std::vector<xy> coords(random() % 4);
      for (xy& c : coords) c = {position(random), position(random)};
      pointListList_insert(points, pointsOf(coords, static_cast<int32_t>(t), round));
    }
    pointListList plainPoints, indexedPoints;
    std::string plainPrinted;
    const mySetSet plain = allPairsNextLevel(level, points, plainPoints, circles, plainPrinted);
    discardSink sink;
    const mySetSet indexed =
        generateSizeGreaterThanTwoCandidate(level, points, indexedPoints, circles, 2, sink);
    ASSERT_EQ(elementsOf(indexed), elementsOf(plain));
    expectSamePointLists(indexedPoints, plainPoints);
  }
}

}  // namespace
}  // namespace maxrnn
