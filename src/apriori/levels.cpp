// The level-wise search: levels grown until one is empty, the release rule, and the
// collection of the largest candidates.

#include "apriori/apriori.h"
#include "driver/statistics.h"

namespace maxrnn {

aprioriLevels apriori_growLevels(const stepContext& context, const mySetSet& overlapTable,
                                 const circleList& circles) {
  aprioriLevels levels;
  levels.levelTable.resize(2);
  levels.released.resize(2, 0);
  pointListList currentPoints;
  levels.levelTable.push_back(generateSizeTwoCandidate(overlapTable, currentPoints, circles, context.sink));
  levels.released.push_back(0);
  int32_t size = 2;
  statistics_updateCandidateSize(context.stat, levels.levelTable[2], size, currentPoints);
  while (mySetSet_count(levels.levelTable[static_cast<size_t>(size)]) > 0) {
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

mySetSet apriori_mainStep(const stepContext& context, const mySetSet& overlapTable,
                          const circleList& circles) {
  return apriori_collectLargest(apriori_growLevels(context, overlapTable, circles), context.L);
}

}  // namespace maxrnn
