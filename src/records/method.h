#pragma once
// One row of the table of methods, as each method module exports it: its run
// function, what its memory takes beyond every run's share, and its flags. The
// table (engine/run.h) lists the rows; nothing else asks a method for its code or
// family, so a new method is one row and one run function.
#include <cstdint>
#include <memory>

#include "containers/set.h"
#include "input/point.h"
#include "records/circleList.h"
#include "records/statistics.h"

namespace maxrnn {

struct runFrame;

// The shape of a method's answer.
enum class resultShape {
  ranks,   // up to L ranked sets
  single,  // one best set
  region,  // a region and its sampled average
};

// What a method holds by the values that size it, beyond what every run holds (the
// points, circles, trees and rows that the budget counts for all). The budget adds
// these up and nothing more, so a method states here whatever grows with them.
struct methodMemory {
  int64_t bytesPerObject = 0;      // per object, beyond every run's share
  int64_t bytesPerResultSlot = 0;  // per each of the L result slots
  // An index whose nodes hold L sets, for L from 1 to indexedSlots: per object and
  // slot; while it stands, the result slots take nothing of their own.
  int32_t indexedSlots = 0;
  int64_t bytesPerIndexedObjectSlot = 0;
  // The most objects the method's 32-bit indices address, and why; 0 for no limit
  // of its own.
  int64_t mostObjects = 0;
  const char* mostObjectsReason = "";
};

// One row of the table of methods.
struct methodInfo {
  int32_t code;
  const char* family;       // "overlap table": codes that share a family share a run
  const char* description;  // what the method does, for people
  void (*runFunction)(runFrame& frame);
  bool earlyStop;  // the iterative step stops at the first row below I_o - 1
  totalStorageRule storage;
  resultShape shape;
  bool usesL;  // whether L changes the answer
  // Whether each set is the answer of one range search at a probe point (apriori's
  // are joined candidates instead).
  bool setsFromOneProbe;
  methodMemory memory;
};

// What a heap block costs beyond what it holds: header and rounding.
constexpr int64_t kHeapBlock = 16;
// A set in a list of sets: its slot, the set, and its elements' block.
constexpr int64_t kListedSetBytes =
    sizeof(std::unique_ptr<mySet>) + sizeof(mySet) + kHeapBlock + 2 * kHeapBlock;
// Each point list is held twice: as read, and as the run's copy with its identifiers.
constexpr int64_t kPointBytes = 2 * sizeof(point);
// Per circle: the probe search's grid (up to 4 cells of 8 bytes and 16
// registrations of 4 bytes) and the per-row work arrays of the iterative step.
constexpr int64_t kSearchBytesPerCircle = 4 * 8 + 16 * 4 + 16;
// What every run holds per object, whatever its method: the points, the circle, its
// row's set and the search's share.
constexpr int64_t kRunBytesPerObject =
    kPointBytes + sizeof(circle) + kListedSetBytes + kSearchBytesPerCircle;

}  // namespace maxrnn
