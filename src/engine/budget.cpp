// The memory a run would take, by the value that sizes each part, against the
// budget; and the counts and M that the structures' 32-bit indices can hold.
#include "engine/budget.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/config.h"
#include "driver/point.h"
#include "maxrnn/circle.h"
#include "planesweep/filterIndex.h"
#include "planesweep/planeSweep.h"
#include "rtree/rtree.h"

namespace maxrnn {
namespace {

constexpr auto add = memoryBudget_add;
constexpr auto mul = memoryBudget_mul;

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
// Per circle of the sweeps (codes 4 and 5): the rhombus, its two rotated intervals,
// their four ends (value, kind, owner) and the visiting orders.
constexpr int64_t kSweepBytesPerCircle =
    sizeof(circle) + 2 * sizeof(interval) + 4 * (sizeof(double) + 2 * sizeof(int32_t)) + 4 * 12;
// The overflow treatment's arrays for the M + 1 entries of a full node: entries,
// order and keys of the reinsertion, entries and order of the split.
constexpr int64_t kScratchBytesPerEntry = 3 * sizeof(int32_t) + sizeof(double) + 2 * 4;
// Code 4: per L, the two axes' intervals and the two regions' corners.
constexpr int64_t kRegionSlotBytes = 2 * sizeof(interval) + 2 * sizeof(fourPoint);
// Codes 1, 2 and 5: per L, a seeded set in the result list; codes 1 and 2 copy it
// into the result's ranks too.
constexpr int64_t kRankBytes = sizeof(rankResult) + sizeof(int32_t) + 2 * kHeapBlock;

// The directory records that rtree_new reserves child slots for, from the entries
// to come: leaves hold at least m entries after their first split.
int64_t reservedDirectories(int64_t entries, int32_t m) {
  return entries / std::max<int32_t>(m, 1) + 2;
}

struct treeMemory {
  int64_t records = 0;    // tree_node records of data and directory nodes
  int64_t slots = 0;      // child slots, in bytes, with the overflow scratch
  int64_t slotCount = 0;  // child slots the reservation addresses
};

treeMemory treeEstimate(int64_t entries, const runParameters& params) {
  const int64_t directories = reservedDirectories(entries, params.m);
  treeMemory tree;
  tree.records = mul(add(entries, directories), sizeof(tree_node));
  tree.slotCount = mul(directories, params.M);
  tree.slots = mul(tree.slotCount, sizeof(int32_t));
  // Only a tree of more than M entries ever overflows a node.
  if (entries > params.M) {
    tree.slots = add(tree.slots, mul(int64_t{params.M} + 1, kScratchBytesPerEntry));
  }
  return tree;
}

// The L slots a method holds at once.
int64_t resultBytes(int32_t method, int64_t L) {
  switch (method) {
    case 1:
    case 2:
      return mul(L, kListedSetBytes + kRankBytes);
    case 3:
      // The levels, not L, decide how many sets the apriori search holds; it
      // checks its levels against the budget as it grows them.
      return 0;
    case 4:
      return mul(L, kRegionSlotBytes);
    default:
      // The filter: a seeded list per group (one at a time) beyond the index's L.
      return L <= kFilterIndexMaxL ? 0 : mul(L, kListedSetBytes);
  }
}

int64_t objectBytes(int32_t method, int64_t objects, int32_t L) {
  int64_t perObject = kPointBytes + sizeof(circle) + kListedSetBytes + kSearchBytesPerCircle;
  if (method == 4 || method == 5) perObject += kSweepBytesPerCircle;
  int64_t bytes = mul(objects, perObject);
  if (method == 5 && L >= 1 && L <= kFilterIndexMaxL) {
    // The group index: sizes and identifiers of L sets at each of 2 x 2^ceil(log2 n)
    // nodes, within 4 x n.
    bytes = add(bytes, mul(mul(4, objects), mul(L, 2 * sizeof(int32_t))));
  }
  return bytes;
}

struct budgetFault {
  int valueIndex;
  int64_t value;
  std::string rule;
};

[[noreturn]] void refuse(const budgetFault& fault, const std::string& confPath) {
  if (!confPath.empty()) config_outOfContract(confPath, fault.valueIndex, fault.value, fault.rule);
  throw InputError(std::string(config_valueName(fault.valueIndex)) + " is " +
                       std::to_string(fault.value) + "; " + fault.rule,
                   false);
}

}  // namespace

runMemory runMemory_estimate(const runParameters& params, int64_t objects, int64_t sites) {
  const treeMemory R_P = treeEstimate(sites, params);
  const treeMemory R_C = treeEstimate(objects, params);
  runMemory memory;
  memory.objects = add(objectBytes(params.method, objects, params.L), R_C.records);
  memory.sites = add(mul(sites, kPointBytes), R_P.records);
  memory.slots = add(R_P.slots, R_C.slots);
  memory.results = resultBytes(params.method, params.L);
  memory.total = add(add(memory.objects, memory.sites), add(memory.slots, memory.results));
  return memory;
}

void checkRunMemory(const runParameters& params, int64_t objects, int64_t sites,
                    const std::string& confPath) {
  const memoryBudget budget = memoryBudget_current();
  const runMemory memory = runMemory_estimate(params, objects, sites);
  if (memory.total > budget.bytes) {
    // The value named is the one that sizes the largest part.
    struct part {
      int64_t bytes;
      int valueIndex;
      int64_t value;
      const char* what;
    };
    const part parts[] = {
        {memory.results, 5, params.L, "the L result slots"},
        {memory.slots, 8, params.M, "the M child slots that the trees reserve per directory node"},
        {memory.objects, 0, objects, "the objects' points, circles, tree records and rows"},
        {memory.sites, 1, sites, "the sites' points and tree records"},
    };
    const part* largest = &parts[0];
    for (const part& p : parts) {
      if (p.bytes > largest->bytes) largest = &p;
    }
    refuse({largest->valueIndex, largest->value,
            "the run would take about " + std::to_string(memory.total) + " bytes, " +
                std::to_string(largest->bytes) + " of them for " + largest->what + ", beyond " +
                memoryBudget_text(budget)},
           confPath);
  }
  // Child blocks are addressed by 32-bit indices into one array per tree.
  for (const int64_t entries : {sites, objects}) {
    const treeMemory tree = treeEstimate(entries, params);
    if (entries > params.M && tree.slotCount > INT32_MAX) {
      refuse({8, params.M,
              "a tree of " + std::to_string(entries) + " entries may take " +
                  std::to_string(tree.slotCount) + " child slots, beyond the " +
                  std::to_string(INT32_MAX) + " that its 32-bit indices address"},
             confPath);
    }
  }
  // The sweeps index the two ends of every object's interval in 32 bits.
  constexpr int64_t kMostSweptObjects = INT32_MAX / 2;
  if ((params.method == 4 || params.method == 5) && objects > kMostSweptObjects) {
    refuse({0, objects,
            "the sweeps index two interval ends per object in 32 bits: at most " +
                std::to_string(kMostSweptObjects) + " objects"},
           confPath);
  }
}

}  // namespace maxrnn
