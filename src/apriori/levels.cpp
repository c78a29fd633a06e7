// The level-wise search: levels grown until one is empty, the release rule, and the
// collection of the largest candidates.

#include <string>

#include "apriori/apriori.h"
#include "apriori/joinIndex.h"
#include "input/error.h"
#include "machine/memoryBudget.h"
#include "records/statistics.h"

namespace maxrnn {
namespace {

// A heap block as the allocator hands it out: a header, rounded to 16, at least 32.
double heapBlock(double bytes) {
  const double rounded =
      16.0 * static_cast<double>(static_cast<int64_t>((bytes + 8.0 + 15.0) / 16.0));
  return rounded < 32.0 ? 32.0 : rounded;
}

// Per candidate: its slot and its point list's slot, twice over since the level's
// vectors grow by doubling; the set; and the blocks of its elements and points.
constexpr double kCandidateSlots =
    2.0 * static_cast<double>(sizeof(std::unique_ptr<mySet>) + sizeof(pointList));
// Joining a level takes an index entry and a position per element of each
// candidate, and two slots (index and hash) per stored union of the next level.
constexpr double kJoinBytesPerElement = sizeof(joinIndex::entry) + sizeof(int32_t);
constexpr double kStoredUnionBytes = 2 * (sizeof(int32_t) + sizeof(uint64_t));

// A level of candidates of one size with points points per candidate on average.
double levelBytes(double candidates, int32_t size, double pointsEach) {
  const double elements = static_cast<double>(sizeof(int32_t)) * static_cast<double>(size);
  const double points = static_cast<double>(sizeof(point)) * pointsEach;
  return candidates * (kCandidateSlots + heapBlock(sizeof(mySet)) + heapBlock(elements) +
                       (pointsEach > 0 ? heapBlock(points) : 0.0));
}

// The sets of the levels still kept (their points are gone once joined) and the
// points of the newest, in lists that grew by doubling.
double keptBytes(const aprioriLevels& levels, double newestPoints) {
  double bytes = newestPoints * static_cast<double>(sizeof(point) * 2);
  for (size_t s = 2; s < levels.levelTable.size(); ++s) {
    bytes += levelBytes(static_cast<double>(levels.levelTable[s].items.size()),
                        static_cast<int32_t>(s), 0);
  }
  return bytes;
}

double pointCount(const pointListList& points) {
  double count = 0;
  for (const pointList& list : points.items) count += static_cast<double>(list.items.size());
  return count;
}

[[noreturn]] void stopGrowth(const std::string& what, double bytes, const memoryBudget& budget) {
  throw inputError("apriori: " + what + " about " + std::to_string(static_cast<int64_t>(bytes)) +
                   " bytes, beyond " + memoryBudget_text(budget) +
                   "; methods 1, 2 and 5 answer the same question without that growth");
}

// Before the pairs of the overlap table become the level of size two.
void checkPairs(const overlapTable& table, const memoryBudget& budget) {
  double pairs = 0;
  for (int32_t i = 0; i < overlapTable_count(table); ++i) {
    for (const int32_t c : overlapTable_row(table, i)) pairs += c > i;
  }
  const double bytes = levelBytes(pairs, 2, 2);
  if (bytes > static_cast<double>(budget.bytes)) {
    stopGrowth("the level of size 2 would hold " + std::to_string(static_cast<int64_t>(pairs)) +
                   " candidates and take",
               bytes, budget);
  }
}

// Before level size (count candidates, grown from a level of previous candidates)
// is joined: what the levels kept take, the join, and the next level if it grows
// as the last one did. Levels that grow stop here, before the join that would not
// fit, not in the middle of it.
void checkJoin(const aprioriLevels& levels, int32_t size, const pointListList& points,
               double previous, const memoryBudget& budget) {
  const double count =
      static_cast<double>(levels.levelTable[static_cast<size_t>(size)].items.size());
  const double pointsNow = pointCount(points);
  const double growth = previous > 0 ? count / previous : 1.0;
  const double next = count * growth;
  const double bytes = keptBytes(levels, pointsNow) +
                       count * static_cast<double>(size) * kJoinBytesPerElement +
                       levelBytes(next, size + 1, pointsNow / count) + next * kStoredUnionBytes;
  if (bytes > static_cast<double>(budget.bytes)) {
    stopGrowth("the level of size " + std::to_string(size) + " holds " +
                   std::to_string(static_cast<int64_t>(count)) +
                   " candidates; joining it, with the levels kept and a level of size " +
                   std::to_string(size + 1) + " that grows as the last one did, would take",
               bytes, budget);
  }
}

}  // namespace

aprioriLevels apriori_growLevels(const stepContext& context, const overlapTable& table,
                                 const circleList& circles) {
  const memoryBudget budget = memoryBudget_current();
  aprioriLevels levels;
  levels.levelTable.resize(2);
  levels.released.resize(2, 0);
  pointListList currentPoints;
  checkPairs(table, budget);
  levels.levelTable.push_back(
      generateSizeTwoCandidate(table, currentPoints, circles, context.sink));
  levels.released.push_back(0);
  int32_t size = 2;
  statistics_updateCandidateSize(context.stat, levels.levelTable[2], size, currentPoints);
  // The circles stand for the level of size one.
  double previous = static_cast<double>(circles.items.size());
  while (mySetSet_count(levels.levelTable[static_cast<size_t>(size)]) > 0) {
    checkJoin(levels, size, currentPoints, previous, budget);
    previous = static_cast<double>(levels.levelTable[static_cast<size_t>(size)].items.size());
    runEvent start;
    start.kind = runEventKind::levelStart;
    start.size = size;
    context.sink.event(start);
    pointListList nextPoints;
    mySetSet next =
        generateSizeGreaterThanTwoCandidate(levels.levelTable[static_cast<size_t>(size)],
                                            currentPoints, nextPoints, circles, kDim, context.sink);
    size += 1;
    const bool releaseBelow = mySetSet_count(next) > context.L;
    levels.levelTable.push_back(std::move(next));
    levels.released.push_back(0);
    // Once a level holds more than L candidates the collection never reaches the
    // level below it.
    if (releaseBelow) {
      levels.levelTable[static_cast<size_t>(size) - 1] = mySetSet{};
      levels.released[static_cast<size_t>(size) - 1] = 1;
    }
    // No level reads the points of the one below it once it is made.
    currentPoints = std::move(nextPoints);
    statistics_updateCandidateSize(context.stat, levels.levelTable[static_cast<size_t>(size)], size,
                                   currentPoints);
  }
  levels.largestSize = size - 1;
  return levels;
}

mySetSet apriori_collectLargest(const aprioriLevels& levels, int32_t L) {
  mySetSet result = mySetSet_new(0);
  int32_t taken = 0;
  size_t j = 0;
  int32_t size = levels.largestSize;
  while (taken < L && size >= 2) {
    const mySetSet& level = levels.levelTable[static_cast<size_t>(size)];
    if (j < level.items.size()) {
      mySetSet_insert(result, std::make_unique<mySet>(*level.items[j]));
      ++j;
      ++taken;
    } else {
      --size;
      j = 0;
    }
  }
  return result;
}

mySetSet apriori_mainStep(const stepContext& context, const overlapTable& table,
                          const circleList& circles) {
  return apriori_collectLargest(apriori_growLevels(context, table, circles), context.L);
}

mySetSet apriori_mainStep(const stepContext& context, const mySetSet& table,
                          const circleList& circles) {
  return apriori_mainStep(context, overlapTable_of(table), circles);
}

}  // namespace maxrnn
